// A fake sysfs/devfs tree for the connection doctor: hidraw interfaces as
// the kernel lists them under sys/class/hidraw, their nodes under dev/ and
// the udev rule folders, in a temporary folder removed afterwards.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "device/discovery/connectiondoctor.h"

class TFakeHidTree {
 public:
  static constexpr std::filesystem::perms Open =
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  static constexpr std::filesystem::perms Closed = std::filesystem::perms::none;

  TFakeHidTree() {
    std::string pattern = "/tmp/vdoctor-XXXXXX";
    root_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root_ + "/sys/class/hidraw");
    std::filesystem::create_directories(root_ + "/dev");
  }
  ~TFakeHidTree() { std::filesystem::remove_all(root_); }
  TFakeHidTree(const TFakeHidTree&) = delete;
  TFakeHidTree& operator=(const TFakeHidTree&) = delete;

  [[nodiscard]] const std::string& Root() const { return root_; }

  // An interface with the kernel's HID_ID ("0003:0000F055:00000506"); its
  // node with `mode`, or none. Returns the node's path.
  std::string AddInterface(const std::string& name, const std::string& hidId,
                           std::optional<std::filesystem::perms> mode) {
    WriteFile(root_ + "/sys/class/hidraw/" + name + "/device/uevent",
              "DRIVER=hid-generic\nHID_ID=" + hidId + "\nHID_NAME=Vantorq module\n");
    const std::string node = root_ + "/dev/" + name;
    if (mode) {
      WriteFile(node, "");
      std::filesystem::permissions(node, *mode);
    }
    return node;
  }
  // A module's interface by its product id in hex ("0506").
  std::string AddModule(const std::string& name, const char* product,
                        std::optional<std::filesystem::perms> mode) {
    return AddInterface(name, std::string("0003:0000F055:0000") + product, mode);
  }
  void InstallRule(const std::string& folder) {
    WriteFile(root_ + folder + "/70-veltro.rules", UdevRuleText);
  }

  [[nodiscard]] TConnectionDoctor Doctor() const { return TConnectionDoctor(root_, OpenAsUser); }

  // Tests may run as root, who opens every node whatever its mode. There the
  // refusal a user without rights meets is played from the node's owner
  // bits; as any other user the real check runs.
  static int OpenAsUser(const std::string& path) {
    if (::geteuid() != 0) return OpenNodeForReadWrite(path);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno;
    if ((info.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR)) return EACCES;
    return OpenNodeForReadWrite(path);
  }

  static void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

 private:
  std::string root_;
};
