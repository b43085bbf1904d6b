// A simulated LFC on a temporary virtual HID bus, a device manager that
// keeps scanning while an update waits, and a display that records what it
// shows. Update files are built with the writer in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/drivers/do5.h"
#include "device/link/hidbackend.h"
#include "simbus.h"
#include "tempfiles.h"
#include "update/apply/qvufileloader.h"
#include "update/file/qvufilewriter.h"
#include "update/apply/qvuloaddisplay.h"

// Keeps every status text and log line.
class RecordingView : public TQVULoadView {
 public:
  void SetStatus(const TCoreText& text) override {
    if (!text.Empty()) statuses.push_back(text.English());
  }
  void SetProgress(int percent) override { progress.push_back(percent); }
  void AppendLog(const std::string& stamp, const TCoreText& text) override { log.push_back(stamp + text.English()); }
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
    WaitForModule(lfc_);
  }
  ~UpdateSimTest() override {
    manager_.reset();
    SetHIDBusFolder("");
  }

  // One whole scan that starts now: a scan already running is finished
  // first, as it may have looked at the bus before the module left or came.
  void Scan() {
    FinishScan();
    manager_->StartScan();
    FinishScan();
  }

  // Scans until `id` is connected and answers, as a loaded machine may keep
  // the module from saying hello within one scan.
  void WaitForModule(const TDeviceID& id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      Scan();
      if (manager_->IsConnected(id) && Answers(id)) return;
    } while (std::chrono::steady_clock::now() < deadline);
    FAIL() << "the module did not come as " << id.KindName();
  }

  void FinishScan() {
    for (int i = 0; i < 400 && manager_->Scanning(); ++i) calls_.WaitAndRun(50);
    ASSERT_FALSE(manager_->Scanning());
  }

  bool Answers(const TDeviceID& id) {
    auto* driver = manager_->DriverFor(id);
    std::array<std::uint8_t, TZR5::FirmwareInfoSize> info{};
    return driver != nullptr && driver->ReadFirmwareInfo(info.data()) == 0;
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
    // A new loader may take the address of one destroyed before it.
    display_.Loader = nullptr;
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

  // Where the module lists each block: in flash (RO, RW tables) or in data
  // memory (Fram table, and "Feature" for its sub-blocks).
  struct Listing {
    std::uint8_t type;
    int size;
    char directory;  // 'O' RO table, 'W' RW table, 'F' Fram table, 'S' Feature
    std::uint32_t offset;
  };
  static constexpr Listing kListings[] = {
      {2, 23, 'O', 4},   {3, 64, 'O', 8},    {4, 37, 'O', 12},  {6, 24, 'W', 4},    {7, 104, 'W', 8},
      {8, 93, 'W', 12},  {17, 44, 'F', 4},   {10, 52, 'F', 8},  {11, 95, 'F', 12},  {12, 14, 'F', 16},
      {14, 50, 'F', 20}, {15, 100, 'F', 24}, {13, 9, 'F', 28},  {16, 15, 'F', 32},  {28, 71, 'F', 36},
      {29, 41, 'F', 40}, {30, 70, 'F', 44},  {25, 23, 'F', 48}, {27, 745, 'F', 52}, {26, 42, 'F', 56},
      {32, 16, 'F', 60}, {31, 25, 'F', 64},  {18, 9, 'S', 8},   {19, 36, 'S', 12},  {20, 18, 'S', 16},
      {21, 45, 'S', 20}, {22, 41, 'S', 24},  {23, 10, 'S', 28}, {24, 46, 'S', 32},
  };

  // Address of a block as the module's directories list it (0: absent).
  std::uint32_t AddressOf(std::uint8_t type) const {
    for (const Listing& l : kListings) {
      if (l.type != type) continue;
      switch (l.directory) {
        case 'O':
          return FlashWord(0x7000 + l.offset);
        case 'W':
          return FlashWord(0x8000 + l.offset);
        case 'F':
          return DataWord(0x6800 + l.offset);
        default: {
          const std::uint32_t feature = AddressOf(17);
          return feature == 0 ? 0 : DataWord(feature + l.offset);
        }
      }
    }
    return 0;
  }

  // Every listed block's bytes, by type; "Feature" only with its flags
  // word, as its other words are the addresses of its sub-blocks.
  std::map<int, std::vector<std::uint8_t>> Blocks() const {
    std::map<int, std::vector<std::uint8_t>> blocks;
    for (const Listing& l : kListings) {
      const std::uint32_t address = AddressOf(l.type);
      if (address == 0) continue;
      const bool flash = l.directory == 'O' || l.directory == 'W';
      const int size = l.type == 17 ? 8 : l.size;
      blocks[l.type] = flash ? module_->ReadFlash(address, size) : module_->ReadData(address, size);
    }
    return blocks;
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
