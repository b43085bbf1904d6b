/*
 * Creates a unique, short-named folder under /tmp and selects it as the HID bus folder. The
 * destructor clears that selection before deleting the folder and everything in it.
 */
#include "busfixture.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "device/link/hidbackend.h"

TemporaryHidBus::TemporaryHidBus() {
  // Socket paths are limited to 107 bytes: keep the folder short.
  std::string pattern = "/tmp/vhid-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) throw std::runtime_error("cannot create a temporary bus folder");
  folder_ = buffer.data();
  SetHIDBusFolder(folder_);
}

TemporaryHidBus::~TemporaryHidBus() {
  SetHIDBusFolder("");
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}
