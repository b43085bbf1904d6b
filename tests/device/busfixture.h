// A temporary virtual HID bus folder for tests: created empty, selected as
// the HID layer's bus for the fixture's life, removed afterwards.
#pragma once

#include <string>

class TemporaryHidBus {
 public:
  TemporaryHidBus();
  ~TemporaryHidBus();
  TemporaryHidBus(const TemporaryHidBus&) = delete;
  TemporaryHidBus& operator=(const TemporaryHidBus&) = delete;

  [[nodiscard]] const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};
