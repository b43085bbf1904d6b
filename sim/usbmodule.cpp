/*
 * Simulates one USB module that shows either its main or its boot interface and answers command
 * packets on it. Each device callback feeds OnReport, which assembles a packet, logs it with the
 * sender, and passes it to Dispatch. Dispatch picks the main or boot command set from inBoot_,
 * applies any armed command fault, and queues the reply on the sender. Application switches and
 * fault unplugs are queued on the same sender, so they run after the reply already queued.
 * stateLock_ guards the mode flags and plugLock_ serialises plugging; when taken together,
 * plugLock_ is taken first. Stop ends the CAN status ticker, unplugs both interfaces and saves the
 * state file.
 */
#include "usbmodule.h"

#include <filesystem>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "common/bytes.h"
#include "mapinstall.h"

namespace vsim {

namespace {

// The main application answers the boot-only codes (exit boot loader, flash write, erase, begin
// programming, boot-area write) with kStatusWrongState; enter boot loader is the only one of them
// that it accepts.
constexpr std::uint16_t kCodeReadMemory = 0x0003;
constexpr std::uint16_t kCodeWriteMemory = 0x0004;
constexpr std::uint16_t kCodeReadChannels = 0x0005;
constexpr std::uint16_t kCodeReadFlash = 0x0006;
constexpr std::uint16_t kCodeExitBootloader = 0x0021;
constexpr std::uint16_t kCodeWriteFlash = 0x0022;
constexpr std::uint16_t kCodeEraseSector = 0x0023;
constexpr std::uint16_t kCodeEnterBootloader = 0x0027;
constexpr std::uint16_t kCodeBeginProgramming = 0x0100;
constexpr std::uint16_t kCodeWriteFlashBoot = 0x0101;
constexpr std::uint16_t kCodeReadErrorCodes = 0x00E8;
constexpr std::uint16_t kCodeHardwareInfo = 0x00EA;
constexpr std::uint16_t kCodeFirmwareInfo = 0x00EB;
constexpr std::uint16_t kCodeReloadConfig = 0x5000;
constexpr std::uint16_t kCodePrepareReload = 0x5001;
constexpr std::uint16_t kCodeBeginMapWrite = 0x5002;
constexpr std::uint16_t kCodeEndMapWrite = 0x5003;
// Caps the byte count of data reads, data writes and flash reads; kMaxFlashChunk caps only flash
// programming.
constexpr std::size_t kMaxMemoryChunk = 256;
constexpr std::size_t kMaxFlashChunk = 4096;
// Time between two rounds of CAN status frames in StatusFrameLoop.
constexpr auto kStatusFramePeriod = std::chrono::milliseconds(50);

// A reply made of a single status byte, as every refusal is.
std::vector<std::uint8_t> StatusOnly(std::uint8_t status) { return {status}; }

// Any kind other than LFC gives the DO5 product; Checked admits only these two kinds.
std::uint16_t ProductOf(std::uint8_t kind) { return kind == kKindLfc ? kProductLfc : kProductDo5; }

// Both interfaces share the folder and vendor id and differ only in name (the boot one adds
// "-boot") and product id.
vhid::DeviceConfig InterfaceConfig(const std::string& folder, const std::string& name, std::uint16_t product) {
  vhid::DeviceConfig c;
  c.folder = folder;
  c.name = name;
  c.vendorId = kVendorId;
  c.productId = product;
  return c;
}

// Takes the config by value and returns it with an empty serial number replaced by the kind's
// default; any other broken rule throws instead.
ModuleConfig Checked(ModuleConfig config) {
  if (config.name.empty() || config.name.find('/') != std::string::npos || config.name.starts_with('.')) {
    throw std::runtime_error("invalid module name \"" + config.name + "\"");
  }
  if (config.kind != kKindLfc && config.kind != kKindDo5) {
    throw std::runtime_error("module kind " + std::to_string(config.kind) + " cannot sit on USB here");
  }
  if (config.kind != kKindDo5 && !config.canNodes.empty()) throw std::runtime_error("only a DO5 module carries a CAN bus");
  if (config.throttleMethod > 2) throw std::runtime_error("throttle method must be 0, 1 or 2");
  if (config.serialNumber.size() > 16) throw std::runtime_error("serial number longer than 16 characters");
  if (config.serialNumber.empty()) config.serialNumber = DefaultSerialNumber(config.kind);
  return config;
}

}  // namespace

// Members are built in their declaration order: config_ is checked before identity_ and channels_
// read it, and engine_ is bound before channels_ and the CAN bus use it.
UsbModule::UsbModule(std::string folder, ModuleConfig config, UsbModule* vehicle)
    : config_(Checked(std::move(config))),
      identity_(MakeIdentity(config_)),
      engine_(vehicle != nullptr ? vehicle->engine_ : ownEngine_),
      channels_(config_.kind, engine_, memory_),
      mainDevice_(InterfaceConfig(folder, config_.name, ProductOf(config_.kind)),
                  [this](std::span<const std::uint8_t> r) { OnReport(false, r); }),
      bootDevice_(InterfaceConfig(folder, config_.name + "-boot", kProductBootloader),
                  [this](std::span<const std::uint8_t> r) { OnReport(true, r); }) {
  // Only a DO5 can have CAN nodes, so an LFC never gets a bus.
  if (!config_.canNodes.empty()) can_ = std::make_unique<CanBus>(config_.canNodes, engine_);
  if (vehicle != nullptr) {
    // The lambda reads the vehicle's sensor AFR on each call, which is why the vehicle must
    // outlive this module.
    const auto exhaust = [vehicle] { return vehicle->channels_.SensorAfr(); };
    channels_.SetExhaust(exhaust);
    if (can_ != nullptr) can_->SetExhaust(exhaust);
  }
  // A missing state file is not an error: the factory image is built instead, and the first
  // SaveState creates the file.
  const bool hasState = !config_.stateFile.empty() && std::filesystem::exists(config_.stateFile);
  if (hasState && !memory_.Load(config_.stateFile, config_.kind)) {
    throw std::runtime_error(config_.stateFile + ": not a state file of this module kind, or damaged");
  }
  if (!hasState) {
    // The factory image counts the wide-band nodes on the CAN bus; without a bus it counts 0.
    BuildFactoryImage(memory_, config_.kind, config_.serialNumber, can_ ? can_->WidebandCount() : 0,
                      config_.throttleMethod);
  }
  // The map file is installed over whichever image was just loaded or built.
  if (!config_.mapFile.empty()) {
    const std::string error = InstallMapFile(memory_, config_.kind, config_.mapFile);
    if (!error.empty()) throw std::runtime_error(error);
  }
  // SetErrorLog also gives the channels the error count.
  SetErrorLog(DefaultErrorLog());
  // Neither interface is plugged here; Plug later picks one from inBoot_.
  inBoot_ = config_.startInBootloader;
  // Only a bus with status senders needs the ticker; Stop wakes and joins it.
  if (can_ && can_->HasStatusSenders()) ticker_ = std::thread([this] { StatusFrameLoop(); });
}

UsbModule::~UsbModule() { Stop(); }

// Setting stopping_ under the lock makes a second call return at once. The ticker is joined before
// the interfaces go away. From then on, Plug refuses and a pending switch does not replug.
void UsbModule::Stop() {
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (stopping_) return;
    stopping_ = true;
  }
  // The ticker waits on stateLock_ with stopping_ as its predicate, so this wakes it out of its 50
  // ms wait at once.
  tickerWake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
  {
    std::lock_guard<std::mutex> guard(plugLock_);
    mainDevice_.Unplug();
    bootDevice_.Unplug();
  }
  (void)SaveState();
}

// The lock covers only the choice. A switch that runs right after can make the returned interface
// the one no longer in use.
vhid::VirtualHidDevice& UsbModule::Current() {
  std::lock_guard<std::mutex> guard(stateLock_);
  return inBoot_ ? bootDevice_ : mainDevice_;
}

// Clearing wantPlugged_ keeps a pending switch from plugging the module back in after its delay.
void UsbModule::Unplug() {
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    wantPlugged_ = false;
  }
  std::lock_guard<std::mutex> guard(plugLock_);
  mainDevice_.Unplug();
  bootDevice_.Unplug();
}

bool UsbModule::Plug() {
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (stopping_) return false;
    wantPlugged_ = true;
  }
  std::lock_guard<std::mutex> guard(plugLock_);
  // Current takes stateLock_ while plugLock_ is held, the same order ScheduleSwitch uses.
  return Current().Plug();
}

bool UsbModule::IsPlugged() const {
  std::lock_guard<std::mutex> guard(stateLock_);
  // Only the running application's interface counts; the other is always unplugged after a switch.
  return (inBoot_ ? bootDevice_ : mainDevice_).IsPlugged();
}

void UsbModule::WaitUntilIdle() { sender_.WaitUntilIdle(); }

bool UsbModule::InBootloader() const {
  std::lock_guard<std::mutex> guard(stateLock_);
  return inBoot_;
}

// Each interface has its own assembler, so a partial packet on one never mixes with reports from
// the other. A packet is logged by the sender even when the silent fault then drops it.
void UsbModule::OnReport(bool boot, std::span<const std::uint8_t> report) {
  sender_.TakeOutputReport();
  std::optional<Packet> packet = (boot ? bootAssembler_ : mainAssembler_).Add(report);
  if (!packet) return;
  sender_.CountRequest(*packet);
  if (sender_.GetFaults().silent) return;
  Dispatch(*packet);
}

void UsbModule::Dispatch(const Packet& packet) {
  bool boot = false;
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    boot = inBoot_;
  }
  // Tunnel packets bypass command faults; in the boot application or without a bus they get no
  // reply.
  if (packet.code == kCodeCanTunnel || packet.code == kCodeCanTunnelTimed) {
    if (!boot && can_) Tunnel(packet);
    return;  // a module without a CAN bus ignores tunnel packets
  }
  // Silent and Status faults replace the handler: it never runs. Altered and any other mode run
  // the handler first, so its side effects remain.
  const std::optional<CommandFault> fault = commandFaults_.Take(packet.code, std::nullopt);
  if (fault && fault->mode == CommandFault::Mode::Silent) return;
  if (fault && fault->mode == CommandFault::Mode::Status) {
    sender_.SendPacket(&Current(), packet.code, StatusOnly(fault->status));
    return;
  }
  Reply reply = boot ? BootCommand(packet) : MainCommand(packet);
  // For example, with Fired() at 3 the last byte is XORed with 3; at 256 it is XORed with 1 again.
  if (fault && fault->mode == CommandFault::Mode::Altered) {
    // An empty reply gets one byte so there is something to alter.
    if (reply.data.empty()) reply.data.push_back(0);
    // Changed by the count of faults fired so far (never by 0): no two of
    // 255 altered replies in a row alike.
    reply.data.back() ^= static_cast<std::uint8_t>(1 + (commandFaults_.Fired() - 1) % 255);
  } else if (fault) {
    ScheduleUnplug();  // the reply, and any switch it asks for, are lost with the module
    return;
  }
  // The reply goes through the interface in use now; the switch is queued after it, so the reply
  // leaves before that interface disappears.
  sender_.SendPacket(&Current(), packet.code, reply.data);
  if (reply.switchTo) ScheduleSwitch(*reply.switchTo);
}

UsbModule::Reply UsbModule::MainCommand(const Packet& p) {
  switch (p.code) {
    case kCodeReadMemory: return ReadSpace(p, false);
    case kCodeReadFlash: return ReadSpace(p, true);
    case kCodeWriteMemory: return WriteMemoryCommand(p);
    case kCodeReadChannels: {
      std::vector<std::uint8_t> values = channels_.Read(p.data);
      // A request whose values do not fit one reply gets an empty one.
      if (values.size() > kMaxReplyData) values.clear();
      return Reply(std::move(values));
    }
    // Hardware info is prefixed with a status byte, but firmware info below is sent as the bare
    // record.
    case kCodeHardwareInfo: {
      const auto record = HardwareInfoRecord(identity_);
      std::vector<std::uint8_t> data{kStatusOk};
      data.insert(data.end(), record.begin(), record.end());
      return Reply(std::move(data));
    }
    case kCodeFirmwareInfo: {
      const auto record = FirmwareInfoRecord(identity_);
      return Reply(std::vector<std::uint8_t>(record.begin(), record.end()));
    }
    case kCodeReadErrorCodes: {
      // SetErrorLog may replace errors_ from another thread.
      std::lock_guard<std::mutex> guard(stateLock_);
      const auto record = ErrorRecord(errors_);
      return Reply(std::vector<std::uint8_t>(record.begin(), record.end()));
    }
    // Reload takes two steps. Each prepare allows exactly one reload, since std::exchange consumes
    // the flag; a reload without a prepare answers kStatusWrongState and saves nothing.
    case kCodePrepareReload: {
      std::lock_guard<std::mutex> guard(stateLock_);
      reloadPrepared_ = true;
      return Reply(StatusOnly(kStatusOk));
    }
    case kCodeReloadConfig: {
      bool prepared = false;
      {
        std::lock_guard<std::mutex> guard(stateLock_);
        prepared = std::exchange(reloadPrepared_, false);
      }
      // A failed save is not reported: the reply is still OK.
      if (prepared) (void)SaveState();
      return Reply(StatusOnly(prepared ? kStatusOk : kStatusWrongState));
    }
    case kCodeBeginMapWrite:
      channels_.SetMapWriting(true);
      return Reply(StatusOnly(kStatusOk));
    // The end of a map write saves the state file, so the new map survives a restart.
    case kCodeEndMapWrite:
      channels_.SetMapWriting(false);
      (void)SaveState();
      return Reply(StatusOnly(kStatusOk));
    // The switch to the boot application follows once this OK has gone out.
    case kCodeEnterBootloader:
      return Reply(StatusOnly(kStatusOk), true);
    case kCodeExitBootloader: case kCodeWriteFlash: case kCodeEraseSector:
    case kCodeBeginProgramming: case kCodeWriteFlashBoot:
      return Reply(StatusOnly(kStatusWrongState));
    default:
      return Reply(StatusOnly(kStatusUnknownCommand));
  }
}

// Flash can be read here but data memory cannot: those codes answer kStatusUnknownCommand. Info
// requests are answered exactly as in the main application.
UsbModule::Reply UsbModule::BootCommand(const Packet& p) {
  switch (p.code) {
    case kCodeReadFlash: return ReadSpace(p, true);
    case kCodeHardwareInfo: case kCodeFirmwareInfo: return MainCommand(p);
    case kCodeEraseSector: return EraseCommand(p);
    case kCodeWriteFlash: return ProgramCommand(p, false);
    case kCodeWriteFlashBoot: return ProgramCommand(p, true);
    // The single data byte is required but its value is unused. The programming_ flag it sets
    // allows boot-area writes until the next switch clears it.
    case kCodeBeginProgramming: {
      if (p.data.size() != 1) return Reply(StatusOnly(kStatusBadLength));
      std::lock_guard<std::mutex> guard(stateLock_);
      programming_ = true;
      return Reply(StatusOnly(kStatusOk));
    }
    case kCodeExitBootloader:
      return Reply(StatusOnly(kStatusOk), false);
    // Entering the boot loader again while in it answers OK with no switch.
    case kCodeEnterBootloader:
      return Reply(StatusOnly(kStatusOk));
    default:
      return Reply(StatusOnly(kStatusUnknownCommand));
  }
}

// The request is a 4-byte address and a 2-byte count, exactly 6 bytes, with a count from 1 to 256.
// For example, a count of 16 gives a 17-byte reply: status 0, then the 16 bytes. An empty read
// means the range is invalid.
UsbModule::Reply UsbModule::ReadSpace(const Packet& p, bool flash) const {
  std::uint32_t address = 0;
  std::uint16_t count = 0;
  if (p.data.size() != 6 || !bytes::Get(std::span<const std::uint8_t>(p.data), 0, address) ||
      !bytes::Get(std::span<const std::uint8_t>(p.data), 4, count) || count == 0 || count > kMaxMemoryChunk) {
    return Reply(StatusOnly(kStatusBadLength));
  }
  std::vector<std::uint8_t> bytes = flash ? memory_.ReadFlash(address, count) : memory_.ReadData(address, count);
  if (bytes.empty()) return Reply(StatusOnly(kStatusBadAddress));
  bytes.insert(bytes.begin(), kStatusOk);
  return Reply(std::move(bytes));
}

// The request is address, count, then exactly count bytes, so subspan(6) holds the whole payload.
// Unlike a read, a count of 0 (6 bytes in all) passes to WriteData.
UsbModule::Reply UsbModule::WriteMemoryCommand(const Packet& p) {
  std::uint32_t address = 0;
  std::uint16_t count = 0;
  const std::span<const std::uint8_t> data(p.data);
  if (!bytes::Get(data, 0, address) || !bytes::Get(data, 4, count) || data.size() != 6u + count || count > kMaxMemoryChunk) {
    return Reply(StatusOnly(kStatusBadLength));
  }
  return Reply(StatusOnly(memory_.WriteData(address, data.subspan(6)) ? kStatusOk : kStatusBadAddress));
}

UsbModule::Reply UsbModule::EraseCommand(const Packet& p) {
  if (p.data.size() != 1) return Reply(StatusOnly(kStatusBadLength));
  const int sector = p.data[0];
  // Sectors from the boot loader sector up are refused before ModuleMemory is asked.
  if (sector >= kBootLoaderSector) return Reply(StatusOnly(kStatusBadAddress));
  return Reply(StatusOnly(memory_.EraseSector(sector) ? kStatusOk : kStatusBadAddress));
}

// The request is laid out as in a data write, with a count from 1 to 4096; for example, 6 + 4096
// bytes is the largest request. Both variants pass the same range check against the start of the
// boot loader sector.
UsbModule::Reply UsbModule::ProgramCommand(const Packet& p, bool bootArea) {
  std::uint32_t address = 0;
  std::uint16_t count = 0;
  const std::span<const std::uint8_t> data(p.data);
  if (!bytes::Get(data, 0, address) || !bytes::Get(data, 4, count) || data.size() != 6u + count || count == 0 ||
      count > kMaxFlashChunk) {
    return Reply(StatusOnly(kStatusBadLength));
  }
  if (bootArea) {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (!programming_) return Reply(StatusOnly(kStatusWrongState));
  }
  const std::uint32_t protectedBegin = FlashSector(kBootLoaderSector)->begin;
  if (!InRange(address, count, protectedBegin)) return Reply(StatusOnly(kStatusBadAddress));
  // A failed ProgramFlash answers kStatusFlashError, not kStatusBadAddress.
  return Reply(StatusOnly(memory_.ProgramFlash(address, data.subspan(6)) ? kStatusOk : kStatusFlashError));
}

void UsbModule::Tunnel(const Packet& packet) {
  std::vector<CanFrame> frames = ParseTunnel(packet.data);
  // Timed tunnel packets from the host are parsed but dropped.
  if (packet.code == kCodeCanTunnelTimed) return;  // only the module sends time-stamped tunnel packets
  bool unplug = false;
  const std::vector<CanFrame> replies = can_->Transmit(frames, commandFaults_, unplug);
  // A fault that unplugs the module discards the replies.
  if (unplug)
    ScheduleUnplug();
  else
    SendTunnel(replies);
}

void UsbModule::SendTunnel(const std::vector<CanFrame>& frames) {
  // Engine time in whole milliseconds, e.g. 12.3456 s gives 12345; the cast wraps after about 49.7
  // days of simulated time.
  const auto now = static_cast<std::uint32_t>(engine_.Now().seconds * 1000.0);
  for (const std::vector<std::uint8_t>& data : PackTunnel(frames, now)) {
    // Always sent on the main interface, since tunnel traffic exists only in the main application.
    sender_.SendPacket(&mainDevice_, kCodeCanTunnelTimed, data);
  }
}

void UsbModule::StatusFrameLoop() {
  // stateLock_ is held while waiting and while testing the conditions, and is released around the
  // send. wait_for returns true only once stopping_ is set, which ends the loop.
  std::unique_lock<std::mutex> lock(stateLock_);
  while (!tickerWake_.wait_for(lock, kStatusFramePeriod, [this] { return stopping_; })) {
    // No frames go out in the boot application, while unplugged, or with no open connection.
    if (inBoot_ || !mainDevice_.IsPlugged() || mainDevice_.ConnectionCount() == 0) continue;
    lock.unlock();
    if (!sender_.GetFaults().silent) SendTunnel(can_->StatusFrames());
    lock.lock();
  }
}

void UsbModule::ScheduleUnplug() {
  // Going through Unplug clears wantPlugged_, so the module stays off until Plug is called.
  sender_.Schedule(std::chrono::milliseconds(0), [this] { Unplug(); });
}

void UsbModule::ScheduleSwitch(bool toBoot) {
  // Called after the reply was queued: the reply goes out first, then the
  // running interface disappears and, after the switch delay, the other
  // one appears.
  sender_.Schedule(std::chrono::milliseconds(0), [this, toBoot] {
    // The plugging is queued before the switch shows: whoever sees the
    // switch and then waits until the module is idle sees it done.
    sender_.Schedule(config_.switchDelay, [this] {
      // plugLock_ is taken before stateLock_, as everywhere else.
      std::lock_guard<std::mutex> plug(plugLock_);
      bool plugIn = false;
      {
        std::lock_guard<std::mutex> guard(stateLock_);
        // An Unplug or Stop during the delay wins over the replug.
        plugIn = wantPlugged_ && !stopping_;
      }
      // Current already reads the new inBoot_, so the target application is plugged.
      if (plugIn) (void)Current().Plug();
    });
    // The old interface is unplugged and inBoot_ flips while plugLock_ is held, so a concurrent
    // Plug sees either the old or the new state, never a mix.
    std::lock_guard<std::mutex> plug(plugLock_);
    (toBoot ? mainDevice_ : bootDevice_).Unplug();
    std::lock_guard<std::mutex> guard(stateLock_);
    inBoot_ = toBoot;
    // After any switch, boot-area writes need a fresh begin-programming.
    programming_ = false;
  });
  // The save runs here on the dispatching thread when leaving the boot loader, before the queued
  // switch executes.
  if (!toBoot) (void)SaveState();
}

// These accessors reach memory directly, without the packet checks, faults or request log.
std::vector<std::uint8_t> UsbModule::ReadData(std::uint32_t address, std::size_t length) const { return memory_.ReadData(address, length); }
bool UsbModule::WriteData(std::uint32_t address, std::span<const std::uint8_t> bytes) { return memory_.WriteData(address, bytes); }
std::vector<std::uint8_t> UsbModule::ReadFlash(std::uint32_t address, std::size_t length) const { return memory_.ReadFlash(address, length); }
bool UsbModule::WriteFlash(std::uint32_t address, std::span<const std::uint8_t> bytes) { return memory_.WriteFlash(address, bytes); }

void UsbModule::SetLive(std::uint8_t channelId, std::int64_t raw) { channels_.SetOverride(channelId, raw); }
void UsbModule::ClearLive(std::uint8_t channelId) { channels_.ClearOverride(channelId); }
void UsbModule::CountLive(std::uint8_t channelId) { channels_.SetCounting(channelId); }
std::optional<std::int64_t> UsbModule::LiveValue(std::uint8_t channelId) const { return channels_.Value(channelId); }
void UsbModule::HoldEngine(double rpm, double throttlePercent) { engine_.Hold(rpm, throttlePercent); }
void UsbModule::ResumeEngine() { engine_.Resume(); }
void UsbModule::SetTrimKnobs(double v1, double v2, double v3) { channels_.SetKnobs({v1, v2, v3}); }
void UsbModule::SetChannelReplyLength(std::uint8_t channelId, std::optional<int> bytes) {
  channels_.SetReplyLength(channelId, bytes);
}

// The error count given to the channels is capped at 5; seven entries give 5.
void UsbModule::SetErrorLog(std::vector<ErrorEntry> entries) {
  std::lock_guard<std::mutex> guard(stateLock_);
  errors_ = std::move(entries);
  channels_.SetErrorCount(static_cast<int>(std::min<std::size_t>(errors_.size(), 5)));
}

void UsbModule::SetFaults(const Faults& faults) { sender_.SetFaults(faults); }
Faults UsbModule::GetFaults() const { return sender_.GetFaults(); }
void UsbModule::FailCommand(const CommandFault& fault) { commandFaults_.Arm(fault); }
void UsbModule::ClearCommandFaults() { commandFaults_.Clear(); }

std::vector<LoggedRequest> UsbModule::Requests(std::uint64_t after) const { return sender_.Requests(after); }

Counters UsbModule::GetCounters() const {
  Counters counters = sender_.GetCounters();
  // The sender knows nothing of command faults, so their count is filled in here.
  counters.failedCommands = commandFaults_.Fired();
  return counters;
}

// Without a CAN bus the CAN setters do nothing and CanNodeMemory returns null.
void UsbModule::SetCanNodeSilent(std::uint8_t node, bool silent) {
  if (can_) can_->SetSilent(node, silent);
}

void UsbModule::SetCanStatusFrame(std::uint8_t node, std::optional<std::array<std::uint8_t, 8>> frame) {
  if (can_) can_->SetStatusFrame(node, frame);
}

MemoryAccess* UsbModule::CanNodeMemory(std::uint8_t node) { return can_ ? can_->Memory(node) : nullptr; }

// Without a state file there is nothing to write, which counts as success.
bool UsbModule::SaveState() { return config_.stateFile.empty() || memory_.Save(config_.stateFile, config_.kind); }

std::string UsbModule::Describe() const {
  // Indexed by CAN node kind; only kinds 1, 8 and 9 have names.
  static const char* const kCanKinds[] = {"", "DO5", "", "", "", "", "", "", "AF2", "Dual AF2"};
  std::ostringstream out;
  // The vendor id is printed in unpadded hex; the product id is padded to four hex digits.
  out << config_.name << ": " << (config_.kind == kKindLfc ? "LFC" : "DO5") << " (kind " << int{config_.kind}
      << "), USB " << std::hex << kVendorId << ':' << std::setfill('0') << std::setw(4) << ProductOf(config_.kind)
      << std::dec << ", serial " << config_.serialNumber << ", socket " << mainDevice_.SocketPath()
      << " (boot loader: " << bootDevice_.SocketPath() << ")";
  if (can_) {
    for (const auto& [kind, node] : can_->Nodes()) {
      out << "\n  CAN node " << int{node} << ": " << kCanKinds[kind] << " (kind " << int{kind} << ")";
    }
  }
  if (!config_.stateFile.empty()) out << "\n  state file " << config_.stateFile;
  return out.str();
}

}  // namespace vsim
