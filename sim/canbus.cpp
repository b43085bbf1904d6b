/*
 * Simulates the CAN bus behind a gateway module. CanBus builds one CanNode per configured node.
 * Under one lock it routes each transmitted frame to the nodes its id addresses, or to every node
 * when the id is 0, collecting their reply frames and applying CommandFaults on the way.
 * StatusFrames gathers the wideband nodes' status frames from the engine state and an optional
 * exhaust reading. ParseTunnel and PackTunnel convert between tunnel packet payloads and frames.
 */
#include "canbus.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "commandfaults.h"
#include "common/bytes.h"
#include "livechannels.h"
#include "moduleimage.h"
#include "modulememory.h"
#include "packetlink.h"

namespace vsim {

namespace {

// Command numbers sit in the low 11 bits of a frame id.
constexpr std::uint16_t kCmdStatus = 0x02B;
constexpr std::uint16_t kCmdEngineRecord = 0x02F;
constexpr std::uint16_t kCmdTpsLow = 0x03D;
constexpr std::uint16_t kCmdTpsHigh = 0x03E;
constexpr std::uint16_t kCmdReadChannels = 0x021;
constexpr std::uint16_t kCmdFirmwareInfo = 0x030;
constexpr std::uint16_t kCmdBeginMapWrite = 0x031;
constexpr std::uint16_t kCmdEndMapWrite = 0x032;
constexpr std::uint16_t kCmdPrepareReload = 0x033;
constexpr std::uint16_t kCmdReload = 0x034;
constexpr std::uint16_t kCmdReadMemory = 0x102;
constexpr std::uint16_t kCmdReadFlash = 0x103;
constexpr std::uint16_t kCmdSetAddress = 0x104;
constexpr std::uint16_t kCmdWriteData = 0x106;
constexpr std::uint16_t kCmdHardwareInfo = 0x110;  // 0x110..0x113
constexpr std::uint16_t kCmdErrorCount = 0x115;    // then 0x116..0x11A
// The largest byte count that one memory or flash read may ask for.
constexpr std::size_t kMaxChunk = 256;

// The 9-bit class carried in bits 20 to 28 of an id; kinds without a CAN class give 0.
std::uint32_t ClassOf(std::uint8_t kind) {
  switch (kind) {
    case kKindDo5: return 0x0C0;
    case kKindAf2: return 0x0D0;
    case kKindDualAf2: return 0x0D2;
    default: return 0;
  }
}

std::vector<std::uint8_t> U32Bytes(std::uint32_t v) {
  bytes::Writer w;
  w.Write(v);
  return w.Take();
}

}  // namespace

class CanNode {
 public:
  CanNode(std::uint8_t kind, std::uint8_t node) : kind_(kind), node_(node) {}
  virtual ~CanNode() = default;

  [[nodiscard]] std::uint8_t Kind() const { return kind_; }
  [[nodiscard]] std::uint8_t Node() const { return node_; }
  // A frame is for this node when its class and its 4-bit node number (bits 16 to 19) both match;
  // bits below 16 are not compared.
  [[nodiscard]] bool Addressed(std::uint32_t id) const {
    return ((id >> 20) & 0x1FF) == ClassOf(kind_) && ((id >> 16) & 0xF) == node_;
  }
  // For a DO5 at node 2 answering command 0x102, the id is the extended flag | 0x0C020102, plus
  // kCanAck for a positive reply.
  [[nodiscard]] CanFrame Reply(std::uint16_t command, bool ack, std::vector<std::uint8_t> data = {}) const {
    const std::uint32_t id = kCanExtended | ClassOf(kind_) << 20 | std::uint32_t{node_} << 16 | (ack ? kCanAck : 0) |
                             (command & 0x7FFu);
    return CanFrame{id, std::move(data)};
  }
  virtual void Handle(std::uint16_t command, std::span<const std::uint8_t> data, std::vector<CanFrame>& out) = 0;
  // `afr`: what the exhaust reads when the bus is given one.
  virtual std::optional<CanFrame> Status(const EngineState&, std::optional<double> /*afr*/) { return std::nullopt; }
  virtual MemoryAccess* Memory() { return nullptr; }

  // Silent nodes neither answer Transmit nor send status frames.
  bool silent = false;
  // Replaces the data of the node's status frame and keeps its id; it only has an effect for kinds
  // whose Status returns a frame.
  std::optional<std::array<std::uint8_t, 8>> statusOverride;

 private:
  std::uint8_t kind_;
  std::uint8_t node_;
};

namespace {

// An output module on the CAN bus: memory, live channels, identity and
// error log as on USB, reached through the CAN command set.
class CanOutputModule : public CanNode {
 public:
  // channels_ is given memory_, which is declared first and so is built before it. Node 2 gets the
  // serial "DO5C00002".
  CanOutputModule(std::uint8_t node, Engine& engine)
      : CanNode(kKindDo5, node), channels_(kKindDo5, engine, memory_) {
    ModuleConfig config;
    config.kind = kKindDo5;
    identity_ = MakeIdentity(config);
    BuildFactoryImage(memory_, kKindDo5, "DO5C0000" + std::to_string(node), 0);
    errors_ = DefaultErrorLog();
    channels_.SetErrorCount(static_cast<int>(errors_.size()));
  }

  MemoryAccess* Memory() override { return &memory_; }

  void Handle(std::uint16_t command, std::span<const std::uint8_t> data, std::vector<CanFrame>& out) override {
    // Hardware info comes in four 8-byte slices: command 0x110 + k gives bytes 8k to 8k+7, so
    // 0x112 gives bytes 16 to 23.
    if (command >= kCmdHardwareInfo && command < kCmdHardwareInfo + 4) {
      const auto record = HardwareInfoRecord(identity_);
      const std::size_t at = 8u * (command - kCmdHardwareInfo);
      out.push_back(Reply(command, true, {record.begin() + static_cast<std::ptrdiff_t>(at), record.begin() + static_cast<std::ptrdiff_t>(at + 8)}));
      return;
    }
    // 0x115 gives the first 4 bytes of the error record, and 0x116 to 0x11A give 8 bytes each from
    // byte 4 on; for example, 0x118 gives bytes 20 to 27.
    if (command >= kCmdErrorCount && command <= kCmdErrorCount + 5) {
      const auto record = ErrorRecord(errors_);
      const std::size_t at = command == kCmdErrorCount ? 0 : 4 + 8u * (command - kCmdErrorCount - 1);
      const std::size_t n = command == kCmdErrorCount ? 4 : 8;
      out.push_back(Reply(command, true, {record.begin() + static_cast<std::ptrdiff_t>(at), record.begin() + static_cast<std::ptrdiff_t>(at + n)}));
      return;
    }
    switch (command) {
      case kCmdReadChannels: ReadChannels(data, out); return;
      case kCmdFirmwareInfo: {
        const auto record = FirmwareInfoRecord(identity_);
        out.push_back(Reply(command, true, {record.begin(), record.end()}));
        return;
      }
      case kCmdBeginMapWrite: case kCmdEndMapWrite:
        channels_.SetMapWriting(command == kCmdBeginMapWrite);
        out.push_back(Reply(command, true));
        return;
      case kCmdPrepareReload:
        prepared_ = true;
        out.push_back(Reply(command, true));
        return;
      // A reload is acknowledged only after a PrepareReload. The flag clears either way, so each
      // reload needs its own prepare.
      case kCmdReload:
        out.push_back(Reply(command, prepared_));
        prepared_ = false;
        return;
      case kCmdReadMemory: case kCmdReadFlash: Read(command, data, out); return;
      case kCmdSetAddress: SetAddress(data, out); return;
      case kCmdWriteData: WriteData(data, out); return;
      // Any other command gets a negative reply with no data.
      default: out.push_back(Reply(command, false)); return;
    }
  }

 private:
  // Each known id gets one reply whose data is the id followed by its value; unknown ids and an
  // empty request bring no reply.
  void ReadChannels(std::span<const std::uint8_t> ids, std::vector<CanFrame>& out) {
    for (std::uint8_t id : ids) {
      if (channels_.ValueSize(id) == 0) continue;  // unknown ids get no answer
      const std::uint8_t one[] = {id};
      std::vector<std::uint8_t> value = channels_.Read(one);
      value.insert(value.begin(), id);
      out.push_back(Reply(kCmdReadChannels, true, std::move(value)));
    }
  }

  void Read(std::uint16_t command, std::span<const std::uint8_t> data, std::vector<CanFrame>& out) {
    std::uint32_t address = 0;
    std::uint16_t count = 0;
    // The request must be exactly 6 bytes: a u32 address and a u16 count from 1 to 256.
    if (data.size() != 6 || !bytes::Get(data, 0, address) || !bytes::Get(data, 4, count) || count == 0 || count > kMaxChunk) {
      out.push_back(Reply(command, false));
      return;
    }
    const std::vector<std::uint8_t> bytes =
        command == kCmdReadMemory ? memory_.ReadData(address, count) : memory_.ReadFlash(address, count);
    if (bytes.empty()) {
      out.push_back(Reply(command, false));
      return;
    }
    // The bytes go out 8 to a frame, in order; 20 bytes go as frames of 8, 8 and 4.
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
      const std::size_t n = std::min<std::size_t>(8, bytes.size() - at);
      out.push_back(Reply(command, true, {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)}));
    }
  }

  void SetAddress(std::span<const std::uint8_t> data, std::vector<CanFrame>& out) {
    std::uint32_t address = 0;
    // The address must fall inside the data area. The reply carries the new address, or on failure
    // the one that was kept.
    const bool ok = data.size() == 4 && bytes::Get(data, 0, address) && address < ModuleMemory::kDataSize;
    if (ok) writeAddress_ = address;
    out.push_back(Reply(kCmdSetAddress, ok, U32Bytes(ok ? address : writeAddress_)));
  }

  void WriteData(std::span<const std::uint8_t> data, std::vector<CanFrame>& out) {
    // Each write advances the address by the bytes written, so successive writes continue where
    // the last one ended: address 0x100 plus 8 bytes replies 0x108. An empty or failed write
    // leaves the address as it was and is answered negatively.
    const bool ok = !data.empty() && memory_.WriteData(writeAddress_, data);
    if (ok) writeAddress_ += static_cast<std::uint32_t>(data.size());
    out.push_back(Reply(kCmdWriteData, ok, U32Bytes(writeAddress_)));
  }

  ModuleMemory memory_;
  LiveChannels channels_;
  Identity identity_;
  std::vector<ErrorEntry> errors_;
  bool prepared_ = false;
  std::uint32_t writeAddress_ = 0;
};

// Wideband air/fuel module: status frame (lambda, analog input, RPM
// period, flags), engine record and throttle calibration.
class Af2Module : public CanNode {
 public:
  static constexpr std::uint8_t kCylinders = 2;
  // Fixed answers to the throttle calibration commands: input 100 reads as 0 and input 900 as
  // 1000.
  static constexpr std::uint16_t kInLow = 100, kOutLow = 0, kInHigh = 900, kOutHigh = 1000;

  explicit Af2Module(std::uint8_t node) : CanNode(kKindAf2, node) {}

  void Handle(std::uint16_t command, std::span<const std::uint8_t>, std::vector<CanFrame>& out) override {
    bytes::Writer w;
    switch (command) {
      // The engine record is 8 bytes, all zero except the cylinder count at byte 6.
      case kCmdEngineRecord:
        w.WriteZeros(6);
        w.Write(kCylinders);
        w.WriteZeros(1);
        break;
      case kCmdTpsLow: w.Write(kInLow); w.Write(kOutLow); break;
      case kCmdTpsHigh: w.Write(kInHigh); w.Write(kOutHigh); break;
      default: out.push_back(Reply(command, false)); return;
    }
    out.push_back(Reply(command, true, w.Take()));
  }

  std::optional<CanFrame> Status(const EngineState& e, std::optional<double> afr) override {
    // The period is 22,500,000 / (2 × rpm), so 3000 rpm gives 3750. It is capped at 65535, which
    // is also sent when rpm is 0.
    const double period = e.rpm > 0 ? 22'500'000.0 / (kCylinders * e.rpm) : 65535.0;
    bytes::Writer w;
    w.Write(static_cast<std::uint16_t>(std::lround(Lambda(e, afr) * 1000.0)));
    // Throttle maps linearly onto 100..900, so 50 % gives 500.
    w.Write(static_cast<std::uint16_t>(std::lround(kInLow + e.throttle / 100.0 * (kInHigh - kInLow))));
    w.Write(static_cast<std::uint16_t>(std::lround(std::min(period, 65535.0))));
    w.Write(static_cast<std::uint16_t>(e.seconds > 2.0 ? 0x09 : 0x00));  // sensor ready, O2 output connected
    return Reply(kCmdStatus, true, w.Take());
  }

  static double Lambda(const EngineState& e, std::optional<double> afr) {
    // Without an exhaust reading, lambda falls from 1.0 at closed throttle to 0.85 at full
    // throttle, sent as 850 in thousandths.
    return afr ? *afr / kStoichiometricAfr : 1.0 - 0.15 * e.throttle / 100.0;
  }
};

class DualAf2Module : public CanNode {
 public:
  explicit DualAf2Module(std::uint8_t node) : CanNode(kKindDualAf2, node) {}

  // Every command is refused; this kind only sends status frames.
  void Handle(std::uint16_t command, std::span<const std::uint8_t>, std::vector<CanFrame>& out) override {
    out.push_back(Reply(command, false));
  }

  std::optional<CanFrame> Status(const EngineState& e, std::optional<double> afr) override {
    const double lambda = Af2Module::Lambda(e, afr);
    const std::uint8_t ready = e.seconds > 2.0 ? 0x01 : 0x00;
    bytes::Writer w;
    w.Write(static_cast<std::uint16_t>(std::lround(lambda * 1000.0)));
    // Two lambda channels, the second 0.02 higher: lambda 1.0 sends 1000 and 1020. Then come two
    // zero bytes and one ready byte per channel, 8 bytes in all.
    w.Write(static_cast<std::uint16_t>(std::lround((lambda + 0.02) * 1000.0)));
    w.WriteZeros(2);
    w.Write(ready);
    w.Write(ready);
    return Reply(kCmdStatus, true, w.Take());
  }
};

}  // namespace

// Each entry is a flags byte whose low 4 bits give the data length, then a u32 id and that many
// data bytes. Fewer than 5 bytes left end the parse, and a short data part drops its frame and
// stops. A length above 8 keeps the frame with no data and reads on from the next byte.
std::vector<CanFrame> ParseTunnel(std::span<const std::uint8_t> data) {
  std::vector<CanFrame> frames;
  bytes::Reader r(data);
  while (r.Remaining() >= 5) {
    const auto flags = r.Read<std::uint8_t>();
    CanFrame frame{r.Read<std::uint32_t>(), {}};
    const std::size_t length = flags & 0x0F;
    if (length <= 8 && !r.ReadBytes(length, frame.data)) break;
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Each packet starts with the u32 timestamp. Each frame then adds the timestamp's low byte, the
// data length, the u32 id and the data, so 6 + length bytes; a frame with 8 data bytes takes 14. A
// frame that would push a packet past kMaxReplyData starts the next packet. No frames give no
// packets.
std::vector<std::vector<std::uint8_t>> PackTunnel(const std::vector<CanFrame>& frames, std::uint32_t timestampMs) {
  std::vector<std::vector<std::uint8_t>> packets;
  bytes::Writer w;
  for (const CanFrame& frame : frames) {
    const std::size_t entry = 1 + 5 + frame.data.size();
    // The Size() > 0 test keeps a first entry in its packet even when that entry alone exceeds the
    // limit.
    if (w.Size() > 0 && w.Size() + entry > kMaxReplyData) packets.push_back(w.Take());
    if (w.Size() == 0) {
      w = bytes::Writer();
      w.Write(timestampMs);
    }
    w.Write(static_cast<std::uint8_t>(timestampMs & 0xFF));
    w.Write(static_cast<std::uint8_t>(frame.data.size()));
    w.Write(frame.id);
    w.WriteBytes(frame.data);
  }
  if (w.Size() > 0) packets.push_back(w.Take());
  return packets;
}

CanBus::CanBus(const std::vector<CanNodeConfig>& nodes, Engine& engine) : engine_(engine) {
  for (const CanNodeConfig& c : nodes) {
    // Node numbers fill the 4-bit node field, and each kind may use a number once. The same number
    // on two kinds is allowed, since their classes differ.
    if (c.node > 15) throw std::runtime_error("CAN node number above 15");
    for (const auto& existing : nodes_) {
      if (existing->Kind() == c.kind && existing->Node() == c.node) throw std::runtime_error("CAN node listed twice");
    }
    switch (c.kind) {
      case kKindDo5: nodes_.push_back(std::make_unique<CanOutputModule>(c.node, engine)); break;
      case kKindAf2: nodes_.push_back(std::make_unique<Af2Module>(c.node)); break;
      case kKindDualAf2: nodes_.push_back(std::make_unique<DualAf2Module>(c.node)); break;
      default: throw std::runtime_error("unsupported CAN module kind " + std::to_string(c.kind));
    }
  }
}

CanBus::~CanBus() = default;

std::vector<CanFrame> CanBus::Transmit(const std::vector<CanFrame>& frames, CommandFaults& faults,
                                       bool& unplug) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<CanFrame> replies;
  unplug = false;
  for (const CanFrame& frame : frames) {
    // The extended flag and any bits above the 29-bit id are masked off before routing.
    const std::uint32_t id = frame.id & 0x1FFFFFFF;
    for (const auto& node : nodes_) {
      if (node->silent) continue;
      // Id 0 is the discovery broadcast: each non-silent node acknowledges it with command 0 and
      // empty data.
      if (id == 0) {
        replies.push_back(node->Reply(0, true));
        continue;
      }
      if (!node->Addressed(id)) continue;
      const auto command = static_cast<std::uint16_t>(id & 0x7FF);
      // A fault is looked up only for a node that the frame addresses, by command and node number.
      const std::optional<CommandFault> fault = faults.Take(command, node->Node());
      if (fault && fault->mode == CommandFault::Mode::Status) {
        replies.push_back(node->Reply(command, false));
      } else if (!fault) {
        node->Handle(command, frame.data, replies);
      } else if (fault->mode == CommandFault::Mode::Unplug) {
        node->Handle(command, frame.data, replies);
        unplug = true;
        return {};
      }
    }
  }
  return replies;
}

std::vector<CanFrame> CanBus::StatusFrames() {
  const EngineState engine = engine_.Now();
  // The engine state and the exhaust reading are taken before the lock, so the exhaust callback
  // runs without it.
  const std::optional<double> afr = exhaust_ ? std::optional<double>(exhaust_()) : std::nullopt;
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<CanFrame> frames;
  for (const auto& node : nodes_) {
    if (node->silent) continue;
    std::optional<CanFrame> frame = node->Status(engine, afr);
    if (!frame) continue;
    if (node->statusOverride) frame->data.assign(node->statusOverride->begin(), node->statusOverride->end());
    frames.push_back(std::move(*frame));
  }
  return frames;
}

// Only AF2 and dual AF2 nodes send status frames, so having one of them means having a status
// sender.
bool CanBus::HasStatusSenders() const { return WidebandCount() > 0; }

int CanBus::WidebandCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(std::count_if(nodes_.begin(), nodes_.end(), [](const auto& n) {
    return n->Kind() == kKindAf2 || n->Kind() == kKindDualAf2;
  }));
}

// Matches by node number alone, so every kind at that number is affected.
void CanBus::SetSilent(std::uint8_t node, bool silent) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& n : nodes_) {
    if (n->Node() == node) n->silent = silent;
  }
}

// Applies to every node with that number; nullopt brings back the computed data.
void CanBus::SetStatusFrame(std::uint8_t node, std::optional<std::array<std::uint8_t, 8>> frame) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& n : nodes_) {
    if (n->Node() == node) n->statusOverride = frame;
  }
}

// Returns the first node with that number that has memory; only output modules have it.
MemoryAccess* CanBus::Memory(std::uint8_t node) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& n : nodes_) {
    if (n->Node() == node && n->Memory() != nullptr) return n->Memory();
  }
  return nullptr;
}

// Pairs of kind and node number, in configuration order.
std::vector<std::pair<std::uint8_t, std::uint8_t>> CanBus::Nodes() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::pair<std::uint8_t, std::uint8_t>> list;
  for (const auto& n : nodes_) list.emplace_back(n->Kind(), n->Node());
  return list;
}

}  // namespace vsim
