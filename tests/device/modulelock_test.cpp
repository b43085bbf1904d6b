// The module lock within one process: refusal naming the holder, release,
// file names, damaged holder files and a lock folder that is not private.
// Two programs against the simulator: veltroctl_lock_test.sh.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device/discovery/modulelock.h"
#include "simfixture.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened reads as empty.
std::string Content(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each test has a runtime folder of its own.
class ModuleLock : public SimBusTest {
 protected:
  // mkdtemp makes a folder unique to this test, and pointing XDG_RUNTIME_DIR at it puts the lock
  // folder at runtime_/veltro, away from the user's real runtime folder.
  ModuleLock() {
    char pattern[] = "/tmp/vlocktest-XXXXXX";
    runtime_ = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  // Unsets the variable before removing the folder it names.
  ~ModuleLock() override {
    unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(runtime_);
  }

  std::string runtime_;
};

// All takers are in this process, so the refusal names this process's own pid; the holder file
// holds the program name and the pid on two lines.
TEST_F(ModuleLock, ASecondTakerIsRefusedWithTheHolderUntilItIsReleased) {
  const std::string module = bus_->Folder() + "/lfc.sock";
  std::string refusal;
  auto held = TModuleLock::Acquire(module, "veltro", refusal);
  ASSERT_NE(held, nullptr) << refusal;
  EXPECT_EQ(held->LockFilePath(), runtime_ + "/veltro/" + TModuleLock::LockFileName(module));
  EXPECT_EQ(Content(held->LockFilePath()), "veltro\n" + std::to_string(getpid()) + "\n");

  EXPECT_EQ(TModuleLock::Acquire(module, "veltroctl", refusal), nullptr);
  EXPECT_EQ(refusal, "the module is in use by veltro, process " + std::to_string(getpid()));
  // Another module is not affected.
  EXPECT_NE(TModuleLock::Acquire(bus_->Folder() + "/gw.sock", "veltroctl", refusal), nullptr);

  const std::string file = held->LockFilePath();
  // Releasing the holder empties or removes its file, and the module can then be taken again.
  held.reset();
  EXPECT_EQ(Content(file), "");
  EXPECT_NE(TModuleLock::Acquire(module, "veltroctl", refusal), nullptr) << refusal;
}

TEST_F(ModuleLock, EveryPathHasAFileNameOfItsOwn) {
  const std::string folder = bus_->Folder();
  // One interface named two ways shares one file.
  EXPECT_EQ(TModuleLock::LockFileName(folder + "/lfc.sock"), TModuleLock::LockFileName(folder + "/./x/../lfc.sock"));
  // Paths that a plain replacement of '/' would give one name.
  EXPECT_NE(TModuleLock::LockFileName("/dev/a_b"), TModuleLock::LockFileName("/dev/a/b"));
  // Each '/' is written as _2F.
  EXPECT_EQ(TModuleLock::LockFileName("/dev/hidraw3"), "_2Fdev_2Fhidraw3.lock");
  const std::string longPath = "/" + std::string(400, 'p');
  const std::string longName = TModuleLock::LockFileName(longPath);
  // A 401-character path still gives a name under the usual 255-byte file name limit, and one more
  // character still changes that name.
  EXPECT_LT(longName.size(), 255u);
  EXPECT_NE(longName, TModuleLock::LockFileName(longPath + "q"));

  std::string refusal;
  // An empty path stands for a module without an interface and is refused.
  EXPECT_EQ(TModuleLock::Acquire("", "veltro", refusal), nullptr);
  EXPECT_EQ(refusal, "the module is not connected");
  // Locking works for the long path as well, so the shortened name is usable as a file.
  EXPECT_NE(TModuleLock::Acquire(longPath, "veltro", refusal), nullptr) << refusal;
}

// A holder file that does not hold a program name and a process number
// names nobody; the refusal stands.
TEST_F(ModuleLock, AHolderFileThatCannotBeReadNamesNobody) {
  const std::string module = bus_->Folder() + "/lfc.sock";
  // The cases are: empty, a name without a pid, a pid containing a letter, an empty name, a tab in
  // the name, a 100-character name, and an 11-digit pid.
  for (const std::string& damaged :
       {std::string(), std::string("veltro"), std::string("veltro\n12x\n"), std::string("\n12\n"),
        std::string("vel\ttro\n12\n"), std::string(100, 'n') + "\n12\n", std::string("veltro\n12345678901\n")}) {
    std::string refusal;
    // Each round's lock is released when held goes out of scope at the end of the loop body, so
    // this Acquire succeeds.
    auto held = TModuleLock::Acquire(module, "veltro", refusal);
    ASSERT_NE(held, nullptr) << refusal;
    // Overwrites the holder file while the lock is still held.
    std::ofstream(held->LockFilePath(), std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_EQ(TModuleLock::Acquire(module, "veltroctl", refusal), nullptr);
    EXPECT_EQ(refusal, "the module is in use by another program") << damaged;
  }
}

TEST_F(ModuleLock, ALockFolderOthersCanWriteIsNotUsed) {
  const std::string folder = runtime_ + "/veltro";
  // chmod follows mkdir because the umask may strip bits from the mode given to mkdir.
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  std::string refusal;
  EXPECT_EQ(TModuleLock::Acquire(bus_->Folder() + "/lfc.sock", "veltro", refusal), nullptr);
  EXPECT_EQ(refusal, "the module cannot be locked: " + folder + ": not a folder private to this user");

  // A symlink in place of the folder is refused too, even though it points at a folder this user
  // owns.
  fs::remove(folder);
  fs::create_directory_symlink(runtime_, folder);
  EXPECT_EQ(TModuleLock::Acquire(bus_->Folder() + "/lfc.sock", "veltro", refusal), nullptr);
  EXPECT_EQ(refusal, "the module cannot be locked: " + folder + ": not a folder private to this user");
}

// ModuleHIDPath gives a USB module its own interface and a CAN module behind a gateway the
// gateway's interface. A bootloader id and a CAN id without a gateway give an empty path, which
// Acquire refuses.
TEST_F(ModuleLock, AModuleIsLockedThroughItsOwnInterfaceOrItsGateways) {
  bus_->AddModule({});
  vsim::ModuleConfig gatewayConfig;
  gatewayConfig.name = "gw";
  gatewayConfig.kind = vsim::kKindDo5;
  bus_->AddModule(gatewayConfig);
  const TDeviceID lfc(KindLFC, TransportUSB, vsim::kProductLfc);
  const auto gateway = std::make_shared<TDeviceID>(KindDO5, TransportUSB, vsim::kProductDo5);
  const TDeviceID behindGateway(KindAF2, TransportCAN, 1, gateway);
  EXPECT_EQ(ModuleHIDPath(lfc), bus_->Folder() + "/lfc.sock");
  EXPECT_EQ(ModuleHIDPath(behindGateway), bus_->Folder() + "/gw.sock");
  EXPECT_EQ(ModuleHIDPath(TDeviceID(KindDO5Bootloader, TransportUSB, vsim::kProductBootloader)), "");
  EXPECT_EQ(ModuleHIDPath(TDeviceID(KindAF2, TransportCAN, 1)), "");
}

}  // namespace
