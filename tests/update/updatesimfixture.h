// A simulated LFC on a temporary virtual HID bus, a device manager that
// keeps scanning while an update waits, and a display that records what it
// shows. Update files are built with the writer in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/link/hidbackend.h"
#include "simbus.h"
#include "tempfiles.h"
#include "update/apply/qvufileloader.h"
#include "update/file/qvufilewriter.h"
#include "update/apply/qvuloaddisplay.h"

// Keeps every status text and log line.
class RecordingView : public TQVULoadView {
 public:
  void SetStatus(const std::string& text) override {
    if (!text.empty()) statuses.push_back(text);
  }
  void SetProgress(int percent) override { progress.push_back(percent); }
  void AppendLog(const std::string& line) override { log.push_back(line); }
  void ClearLog() override { log.clear(); }

  std::vector<std::string> statuses;
  std::vector<int> progress;
  std::vector<std::string> log;
};

class UpdateSimTest : public ::testing::Test {
 protected:
  explicit UpdateSimTest(std::chrono::milliseconds switchDelay = std::chrono::milliseconds(50))
      : bus_(vsim::SimBus::CreateTemporary()) {
    SetHIDBusFolder(bus_->Folder());
    vsim::ModuleConfig config;
    config.switchDelay = switchDelay;
    module_ = &bus_->AddModule(config);
    Scan();
  }
  ~UpdateSimTest() override {
    manager_.reset();
    SetHIDBusFolder("");
  }

  void Scan() {
    manager_->StartScan();
    for (int i = 0; i < 200 && manager_->Scanning(); ++i) calls_.WaitAndRun(50);
    ASSERT_FALSE(manager_->Scanning());
  }

  // What the owner's event loop does while an update waits: scans go on and
  // their ends run here.
  void KeepScanning() {
    if (!manager_->Scanning()) manager_->StartScan();
    calls_.RunPending();
  }

  // A loader and display as the device update form makes them, with the
  // waits that do not matter to a test shortened.
  std::unique_ptr<TQVUFileLoader> MakeLoader(const TDeviceID& id) {
    auto loader = std::make_unique<TQVUFileLoader>(*manager_, id);
    loader->MinimumFirmwareVersion = TQVUFileLoader::FormMinimumFirmwareVersion;
    loader->SettleMs = 0;
    loader->OnIdle = [this](TQVUFileLoader&) { KeepScanning(); };
    display_.PauseMs = 0;
    display_.Attach(*loader);
    display_.Reset();
    return loader;
  }

  std::string Pack(const TQVUFileDescription& description) {
    std::string error;
    const std::string path = folder_.File("update.lvu");
    EXPECT_TRUE(TQVUFileWriter::Save(description, path, error)) << error;
    return path;
  }

  std::uint32_t DataWord(std::uint32_t address) const {
    std::uint32_t value = 0;
    EXPECT_TRUE(bytes::Get(std::span<const std::uint8_t>(module_->ReadData(address, 4)), 0, value));
    return value;
  }

  std::uint32_t FlashWord(std::uint32_t address) const {
    std::uint32_t value = 0;
    EXPECT_TRUE(bytes::Get(std::span<const std::uint8_t>(module_->ReadFlash(address, 4)), 0, value));
    return value;
  }

  const TDeviceID lfc_{KindLFC, TransportUSB, 0x0506};
  std::unique_ptr<vsim::SimBus> bus_;
  vsim::SimModule* module_ = nullptr;
  TCallQueue calls_;
  std::unique_ptr<TDevManager> manager_ = std::make_unique<TDevManager>(calls_);
  RecordingView view_;
  TQVULoadDisplay display_{view_};
  TempFolder folder_;
};
