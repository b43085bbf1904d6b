/*
 * Picks the HID backend from the bus folder: an override kept under a mutex comes first, then the
 * VELTRO_HID_BUS environment variable, and an empty result selects hidapi instead of the virtual
 * bus.
 */
#include "device/link/hidbackend.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

std::mutex busFolderLock;
std::optional<std::string> busFolderOverride;

}  // namespace

std::string HIDBusFolder() {
  {
    std::lock_guard<std::mutex> guard(busFolderLock);
    if (busFolderOverride) return *busFolderOverride;
  }
  const char* folder = std::getenv("VELTRO_HID_BUS");
  return folder ? folder : "";
}

void SetHIDBusFolder(const std::string& folder) {
  std::lock_guard<std::mutex> guard(busFolderLock);
  // An empty folder drops the override, so the environment variable applies again.
  if (folder.empty()) {
    busFolderOverride.reset();
  } else {
    busFolderOverride = folder;
  }
}

std::unique_ptr<THIDBackend> MakeHIDBackend() {
  const std::string folder = HIDBusFolder();
  // Decided anew on every call, so a changed setting reaches the next enumeration or open.
  return folder.empty() ? MakeHidapiBackend() : MakeVirtualHIDBusBackend(folder);
}
