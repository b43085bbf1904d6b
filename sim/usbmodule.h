// A simulated module on USB: an LFC, or a DO5 output module that is also
// the gateway to a CAN bus. It serves its main application's interface or,
// after "enter boot loader", its boot application's interface (product id
// 0x0503) and answers the USB command set of whichever runs.
//
// Every reply carries its request's code. Commands whose reply starts with
// a status byte answer 0 on success, otherwise one of the Status values
// below and nothing else.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "bus/virtualhiddevice.h"
#include "canbus.h"
#include "commandfaults.h"
#include "engine.h"
#include "livechannels.h"
#include "moduleimage.h"
#include "modulememory.h"
#include "packetlink.h"
#include "simbus.h"

namespace vsim {

enum Status : std::uint8_t {
  kStatusOk = 0,
  kStatusUnknownCommand = 1,
  kStatusBadAddress = 2,
  kStatusBadLength = 3,
  kStatusWrongState = 4,  // not in this application, or out of sequence
  kStatusFlashError = 5,  // programmed bytes differ: the sector was not erased
};

class UsbModule final : public SimModule {
 public:
  // Loads the state file or builds the factory image; throws
  // std::runtime_error on an invalid configuration or state file. With
  // `vehicle` (which must outlive this module) the module sits on its engine
  // and the wide-band modules on its CAN bus read its exhaust.
  UsbModule(std::string folder, ModuleConfig config, UsbModule* vehicle = nullptr);
  ~UsbModule() override;

  const ModuleConfig& Config() const override { return config_; }
  void Unplug() override;
  bool Plug() override;
  bool IsPlugged() const override;
  void WaitUntilIdle() override;
  bool InBootloader() const override;

  std::vector<std::uint8_t> ReadData(std::uint32_t address, std::size_t length) const override;
  bool WriteData(std::uint32_t address, std::span<const std::uint8_t> bytes) override;
  std::vector<std::uint8_t> ReadFlash(std::uint32_t address, std::size_t length) const override;
  bool WriteFlash(std::uint32_t address, std::span<const std::uint8_t> bytes) override;

  void SetLive(std::uint8_t channelId, std::int64_t raw) override;
  void ClearLive(std::uint8_t channelId) override;
  void CountLive(std::uint8_t channelId) override;
  std::optional<std::int64_t> LiveValue(std::uint8_t channelId) const override;
  void HoldEngine(double rpm, double throttlePercent) override;
  void ResumeEngine() override;
  void SetTrimKnobs(double volts1, double volts2, double volts3) override;
  void SetChannelReplyLength(std::uint8_t channelId, std::optional<int> bytes) override;
  void SetErrorLog(std::vector<ErrorEntry> entries) override;
  void SetFaults(const Faults& faults) override;
  Faults GetFaults() const override;
  void FailCommand(const CommandFault& fault) override;
  void ClearCommandFaults() override;
  Counters GetCounters() const override;
  [[nodiscard]] std::vector<LoggedRequest> Requests(std::uint64_t after) const override;
  void SetCanNodeSilent(std::uint8_t node, bool silent) override;
  void SetCanStatusFrame(std::uint8_t node, std::optional<std::array<std::uint8_t, 8>> frame) override;
  MemoryAccess* CanNodeMemory(std::uint8_t node) override;
  bool SaveState() override;
  std::string Describe() const override;

  // Unplugs for good and saves the state file.
  void Stop();

 private:
  struct Reply {
    explicit Reply(std::vector<std::uint8_t> bytes, std::optional<bool> switchAfter = std::nullopt)
        : data(std::move(bytes)), switchTo(switchAfter) {}
    std::vector<std::uint8_t> data;
    // After the reply has gone out: switch to the boot (true) or main
    // (false) application.
    std::optional<bool> switchTo;
  };

  void OnReport(bool boot, std::span<const std::uint8_t> report);
  void Dispatch(const Packet& packet);
  Reply MainCommand(const Packet& packet);
  Reply BootCommand(const Packet& packet);
  Reply ReadSpace(const Packet& packet, bool flash) const;
  Reply WriteMemoryCommand(const Packet& packet);
  Reply EraseCommand(const Packet& packet);
  Reply ProgramCommand(const Packet& packet, bool bootArea);
  void Tunnel(const Packet& packet);
  void SendTunnel(const std::vector<CanFrame>& frames);
  void ScheduleSwitch(bool toBoot);
  // Leaves the bus from the sender thread, after what is queued so far.
  void ScheduleUnplug();
  void StatusFrameLoop();
  vhid::VirtualHidDevice& Current();

  ModuleConfig config_;
  Identity identity_;
  ModuleMemory memory_;
  Engine ownEngine_;
  Engine& engine_;  // ownEngine_, or the vehicle's
  mutable LiveChannels channels_;
  std::unique_ptr<CanBus> can_;
  CommandFaults commandFaults_;
  vhid::VirtualHidDevice mainDevice_;
  vhid::VirtualHidDevice bootDevice_;
  PacketAssembler mainAssembler_;
  PacketAssembler bootAssembler_;

  mutable std::mutex stateLock_;  // guards the fields below
  std::vector<ErrorEntry> errors_;
  bool inBoot_ = false;
  bool wantPlugged_ = true;
  bool stopping_ = false;
  bool reloadPrepared_ = false;
  bool programming_ = false;
  std::condition_variable tickerWake_;

  std::mutex plugLock_;  // serialises plugging and unplugging
  ReportSender sender_;  // declared after the devices: it stops first
  std::thread ticker_;
};

}  // namespace vsim
