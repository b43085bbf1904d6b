// Simulated tuning modules on the virtual HID bus.
//
// A `SimBus` serves one bus folder: every USB module added to it is one
// socket in the folder (see sim/bus/virtualhiddevice.h) that speaks the
// modules' report, packet and command protocol. Tests start a bus in a
// temporary folder, point the host stack at it (VELTRO_HID_BUS) and use the
// module handles to unplug and replug, look at and change memory, set live
// values and inject faults.
//
//   auto bus = vsim::SimBus::CreateTemporary();
//   vsim::SimModule& lfc = bus->AddModule({});           // an LFC named "lfc"
//   setenv("VELTRO_HID_BUS", bus->Folder().c_str(), 1);
//   ... host code talks to the module ...
//   lfc.SetFaults({.silent = true});                       // stops answering
//   lfc.FailCommand({.code = 0x0023, .occurrence = 3});    // the third sector erase fails
//   lfc.Unplug(); lfc.Plug();
//
// What a module holds at start (unless a state file says otherwise):
// - identity: hardware type 12 (LFC) or 5 (DO5), firmware version 0x0001040C,
//   compatibility word 0, serial number "LFC000123" / "DO5000456", model
//   number "LFC-2C" / "DO5-4C" with map type 2;
// - the boot block, flash tables and data-memory configuration blocks, all
//   found through the directories as the host reads them;
// - a built-in map: positions 1 and 2, one fuel table each (16 RPM x 10 TPS
//   breakpoints) shared by the headers of output channels 0 and 1, two
//   cylinders, notes "Base map" and "Rich map" on the two positions;
// - an error log of two entries.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vsim {

inline constexpr std::uint16_t kVendorId = 0xF055;
inline constexpr std::uint16_t kProductDo5 = 0x0502;
inline constexpr std::uint16_t kProductBootloader = 0x0503;
inline constexpr std::uint16_t kProductLfc = 0x0506;

inline constexpr std::uint8_t kKindDo5 = 1;
inline constexpr std::uint8_t kKindLfc = 6;
inline constexpr std::uint8_t kKindAf2 = 8;
inline constexpr std::uint8_t kKindDualAf2 = 9;

// A module on the CAN bus of a gateway.
struct CanNodeConfig {
  std::uint8_t kind = kKindAf2;  // kKindDo5 (output module), kKindAf2 or kKindDualAf2
  std::uint8_t node = 0;         // node number 0..15
};

struct ModuleConfig {
  // Socket name in the bus folder; the boot application's interface is
  // named `name` + "-boot". Unique within a bus.
  std::string name = "lfc";
  // kKindLfc, or kKindDo5: an output module on USB that is also the gateway
  // to `canNodes`.
  std::uint8_t kind = kKindLfc;
  std::vector<CanNodeConfig> canNodes;
  // The name of a module already on the bus that this one shares a
  // vehicle with: it sits on that module's engine, and the wide-band
  // modules on its CAN bus read the exhaust of that module's fuel map (an
  // LFC tuned from the AF2 behind a DO5 gateway). Empty: an engine of its
  // own.
  std::string vehicleOf;
  // When set, the module's flash and data memory are loaded from this file
  // at start (when it exists and is valid) and saved at the end of a map
  // write, a configuration reload, a boot-mode session and on Stop.
  std::string stateFile;
  // When set, the map of this map file (".lvm") replaces the module's map
  // at start, after the state file was loaded.
  std::string mapFile;
  // Identity overrides for tests of the host's checks; 0 / empty: default.
  std::uint32_t hardwareType = 0;
  std::uint32_t firmwareVersion = 0;
  std::uint32_t compatibility = 0;
  std::string serialNumber;
  // Start in the boot application (a module that needs recovery).
  bool startInBootloader = false;
  // How the module measures the throttle (the method bits of the System
  // block's interface flags): 1 the sensor voltage, 2 the injector pulse
  // width, 0 neither. Part of the factory image: a state file keeps its own.
  std::uint8_t throttleMethod = 1;
  // Time between one interface leaving and the other appearing when the
  // module switches between its main and boot applications.
  std::chrono::milliseconds switchDelay{300};
};

// A DO5 gateway named "gateway" with an AF2 wide-band module on node 0 of
// its CAN bus, sharing the vehicle of the module named `vehicleOf`.
ModuleConfig WidebandGatewayConfig(std::string vehicleOf);

// Faults injected on the module's USB link. Rates are probabilities per
// input report (module to host), 0..1.
struct Faults {
  std::chrono::microseconds latency{0};  // every input report arrives this much later
  bool pacing = false;                   // one report per millisecond in each direction
  double dropRate = 0.0;                 // input reports lost
  double corruptRate = 0.0;              // input reports with one payload byte altered
  bool silent = false;                   // requests are taken but never answered
  std::uint32_t seed = 1;                // of the drop and corruption draws
};

// A fault on one command of the module's protocol: the `occurrence`-th
// request with the command `code` (1: the next one), counted from when the
// fault is armed, fails as `mode` says; the requests before and after it
// are served as usual. On USB `code` is a packet code (0x0023 "erase a flash
// sector", 0x0101 "write a boot-area page", 0x0004 "write data memory"...);
// with `canNode` set it is the 11-bit command of a CAN frame that a gateway
// carries to that node (0x106 "write data").
//
//   module.FailCommand({.code = 0x0023, .occurrence = 3, .status = 5});
//   module.FailCommand({.code = 0x0101, .occurrence = 2, .mode = vsim::CommandFault::Mode::Unplug});
struct CommandFault {
  enum class Mode : std::uint8_t {
    Status,  // not carried out; the reply is `status` alone (on CAN: a reply without acknowledge)
    Silent,  // taken, neither carried out nor answered
    Unplug,  // carried out, then the module leaves the bus before it answers (Plug brings it back)
    Altered,  // USB: carried out and answered, the reply's last byte changed (differently at every firing)
  };
  std::uint16_t code = 0;
  std::uint32_t occurrence = 1;  // 0 counts as 1
  Mode mode = Mode::Status;
  std::uint8_t status = 5;  // the module's "flash error"; 2 is "bad address", 3 "bad length"
  std::optional<std::uint8_t> canNode = std::nullopt;
};

// One entry of the module's error log: code word (code number in bits
// 0-26, severity in bits 30-31) and time stamp in milliseconds.
struct ErrorEntry {
  std::uint32_t codeWord = 0;
  std::uint32_t timestamp = 0;
};

struct Counters {
  std::uint64_t reportsIn = 0;   // output reports received from hosts
  std::uint64_t reportsOut = 0;  // input reports sent (after drops)
  std::uint64_t packetsIn = 0;   // complete request packets
  std::uint64_t packetsOut = 0;  // reply and tunnel packets
  std::uint64_t dropped = 0;
  std::uint64_t corrupted = 0;
  std::uint64_t failedCommands = 0;  // command faults that fired
};

// A request packet the module took, numbered as Counters::packetsIn counts
// it (the first is 1).
struct LoggedRequest {
  std::uint64_t serial = 0;
  std::uint16_t code = 0;
  std::vector<std::uint8_t> data;
};
// Requests kept in a module's request log.
inline constexpr std::size_t kRequestLogSize = 4096;

// Direct access to a module's two address spaces, bypassing the protocol.
// Reads outside the space give an empty vector; writes outside it fail and
// change nothing. Flash written here is stored as given (no erase needed).
class MemoryAccess {
 public:
  virtual ~MemoryAccess() = default;
  [[nodiscard]] virtual std::vector<std::uint8_t> ReadData(std::uint32_t address, std::size_t length) const = 0;
  virtual bool WriteData(std::uint32_t address, std::span<const std::uint8_t> bytes) = 0;
  [[nodiscard]] virtual std::vector<std::uint8_t> ReadFlash(std::uint32_t address, std::size_t length) const = 0;
  virtual bool WriteFlash(std::uint32_t address, std::span<const std::uint8_t> bytes) = 0;
};

// One simulated USB module (and, for a gateway, its CAN bus). All
// operations are safe from any thread.
class SimModule : public MemoryAccess {
 public:
  [[nodiscard]] virtual const ModuleConfig& Config() const = 0;

  // Removes / restores the module's interface on the bus (main or boot
  // application, whichever is running). Plug returns false when the socket
  // cannot be created.
  virtual void Unplug() = 0;
  virtual bool Plug() = 0;
  [[nodiscard]] virtual bool IsPlugged() const = 0;
  // Returns once every reply and timed action queued so far (a switch
  // between the applications and the plugging after it) has gone out or
  // run: what a request made before this call started is then over. Not
  // while the bus stops.
  virtual void WaitUntilIdle() = 0;
  [[nodiscard]] virtual bool InBootloader() const = 0;

  // Live values. By default every channel follows the module's engine
  // model; a DO5's wide-band channels ("AF2 - AFR 0" 224 and the rest of
  // 224-229) answer the fuel trim its map gives at the operating point
  // against a fuel requirement of the engine's own (engine.h), so a map
  // corrected from a log brings them to the target. SetLive pins one
  // channel (id < 256) to a raw value (the integer the module sends, as in
  // the channel tables), ClearLive releases it.
  virtual void SetLive(std::uint8_t channelId, std::int64_t raw) = 0;
  virtual void ClearLive(std::uint8_t channelId) = 0;
  // Channel `channelId` answers how often it has been read (1 on the first
  // read from now on, LiveValue's reads included) until ClearLive: a value
  // that tells one poll from the next.
  virtual void CountLive(std::uint8_t channelId) = 0;
  // Raw value the module would send now; none for an id it does not have.
  [[nodiscard]] virtual std::optional<std::int64_t> LiveValue(std::uint8_t channelId) const = 0;
  // Holds the engine at one operating point (RPM, throttle percent) instead
  // of its sweep; ResumeEngine restarts the sweep.
  virtual void HoldEngine(double rpm, double throttlePercent) = 0;
  virtual void ResumeEngine() = 0;
  // Positions of the three dial trim knobs, in volts (0..5).
  virtual void SetTrimKnobs(double volts1, double volts2, double volts3) = 0;
  // A fault of the channel replies: channel `channelId` is answered with
  // `bytes` bytes (its value cut or padded with zeros) instead of its size;
  // none restores it.
  virtual void SetChannelReplyLength(std::uint8_t channelId, std::optional<int> bytes) = 0;

  virtual void SetErrorLog(std::vector<ErrorEntry> entries) = 0;

  virtual void SetFaults(const Faults& faults) = 0;
  [[nodiscard]] virtual Faults GetFaults() const = 0;
  // Arms one more command fault; each fires once. SetFaults leaves them
  // alone; ClearCommandFaults disarms those that have not fired.
  virtual void FailCommand(const CommandFault& fault) = 0;
  virtual void ClearCommandFaults() = 0;
  [[nodiscard]] virtual Counters GetCounters() const = 0;
  // The newest requests of the request log whose serial is above `after`,
  // oldest first: GetCounters().packetsIn before an action, then
  // Requests(that) shows what the host asked since.
  [[nodiscard]] virtual std::vector<LoggedRequest> Requests(std::uint64_t after) const = 0;

  // CAN bus of a gateway. A silent node answers nothing (no discovery
  // answer, no status frames). A status frame override replaces the
  // wideband module's generated 8-byte status frame; none restores it.
  virtual void SetCanNodeSilent(std::uint8_t node, bool silent) = 0;
  virtual void SetCanStatusFrame(std::uint8_t node, std::optional<std::array<std::uint8_t, 8>> frame) = 0;
  // Memory of an output module on the CAN bus; null for other nodes.
  [[nodiscard]] virtual MemoryAccess* CanNodeMemory(std::uint8_t node) = 0;

  // Saves the state file now (no-op without one). False on a write error.
  virtual bool SaveState() = 0;
  // One line per served interface, for the program's start-up message.
  [[nodiscard]] virtual std::string Describe() const = 0;
};

class SimBus {
 public:
  // Serves `folder`, which is created when missing.
  explicit SimBus(std::string folder);
  // A bus in a new temporary folder that is removed with the bus.
  static std::unique_ptr<SimBus> CreateTemporary();
  ~SimBus();
  SimBus(const SimBus&) = delete;
  SimBus& operator=(const SimBus&) = delete;

  // Creates the module and plugs it. Throws std::runtime_error when the
  // configuration is invalid (vehicleOf naming no module on the bus among
  // it) or the socket cannot be created.
  SimModule& AddModule(ModuleConfig config);
  [[nodiscard]] SimModule* Find(const std::string& name);
  [[nodiscard]] std::vector<SimModule*> Modules();
  [[nodiscard]] const std::string& Folder() const { return folder_; }

  // Unplugs every module and saves the state files. Called by the
  // destructor, which then destroys the modules newest first (a module
  // outlives those that share its vehicle).
  void Stop();

 private:
  std::string folder_;
  bool removeFolder_ = false;
  std::vector<std::unique_ptr<SimModule>> modules_;
};

}  // namespace vsim
