/*
 * Computes raw live-channel values for a module from the simulated engine and the module's memory.
 * Take builds one Snapshot per read: the engine state from Engine::Now; the knobs, error count and
 * map-writing flag copied under lock_; the map trim, dial trims and wide-band ratio read through
 * pointer chains in flash and FRAM. Read turns each requested id into its low-byte-first bytes,
 * sized by its kind, with counters, overrides and reply lengths from the setters taking
 * precedence. Value reads one id back through Read and sign-extends it.
 */
#include "livechannels.h"

#include <algorithm>
#include <cmath>

#include "common/bytes.h"
#include "moduleimage.h"

namespace vsim {

namespace {

// SizeOf relies on this order: kinds 0–1 are one byte, 2–3 two bytes and 4–5 four bytes. kNone
// gives size 0.
enum ValueKind : int { kNone = -1, kU8 = 0, kS8 = 1, kU16 = 2, kS16 = 3, kU32 = 4, kS32 = 5 };

// Value kinds of the output channel fields, by offset from the channel's base id.
constexpr int kOutputFieldKinds[16] = {kU16, kU32, kU32, kU16, kS16, kNone, kNone, kU32,
                                       kU32, kU32, kU16, kS16, kU32, kNone, kS32, kU32};

// Kinds shared by every module kind. Ids 32–95 are four output channels of 16 fields each. For
// example, id 50 is field (50−32)%16 = 2 of channel 1, a U32. kNone lets ValueSize fall through to
// the per-kind table.
int CommonKind(std::uint8_t id) {
  if (id >= 32 && id < 96) return kOutputFieldKinds[(id - 32) % 16];
  if (id >= 1 && id <= 4) return kU8;
  if (id >= 6 && id <= 9) return kU32;
  if (id >= 13 && id <= 26) return kU16;
  switch (id) {
    case 27: case 193: case 195: return kU8;
    case 28: case 117: case 118: case 120: case 197: return kU16;
    case 112: case 143: case 192: return kU32;
    case 198: return kS16;
    default: return kNone;
  }
}

int LfcKind(std::uint8_t id) {
  switch (id) {
    case 241: case 243: case 245: case 230: case 231: case 232: case 233:
    case 234: case 235: case 236: case 237: case 239: case 240: return kU16;
    case 242: case 244: case 246: case 247: return kS16;
    case 248: case 249: return kU8;
    default: return kNone;
  }
}

// Ids 160–176 are two bytes wide, except 166 and 170, which are one byte.
int Do5Kind(std::uint8_t id) {
  if (id >= 160 && id <= 176) return id == 166 || id == 170 ? kU8 : kU16;
  if (id >= 224 && id <= 229) return kU16;
  switch (id) {
    case 5: case 12: case 30: case 96: case 97: case 100: case 101: case 128: case 129: case 142: return kU32;
    case 29: case 98: case 130: return kU16;
    case 31: case 114: case 124: case 125: return kU8;
    case 113: case 119: case 126: case 127: return kS16;
    case 122: case 123: return kS8;
    default: return kNone;
  }
}

int SizeOf(int kind) { return kind < 0 ? 0 : (kind <= kS8 ? 1 : (kind <= kS16 ? 2 : 4)); }

// Gives 0 when bytes::Get reports failure, so an empty or short read turns every address that
// follows it into 0.
std::uint32_t Word(std::span<const std::uint8_t> buf, std::size_t offset) {
  std::uint32_t v = 0;
  return bytes::Get(buf, offset, v) ? v : 0;
}

template <typename T>
T Field(const std::vector<std::uint8_t>& block, std::size_t offset) {
  T v{};
  return bytes::Get(std::span<const std::uint8_t>(block), offset, v) ? v : T{};
}

// Follows word 20 of the boot block to a table, then word 4 of that table to the 23-byte block
// whose byte 4 Take uses as the channel count.
std::vector<std::uint8_t> ReadSystemBlock(const ModuleMemory& memory) {
  const std::vector<std::uint8_t> boot = memory.ReadFlash(layout::kBootBlock, 24);
  const std::vector<std::uint8_t> table = memory.ReadFlash(Word(boot, 20), 20);
  return memory.ReadFlash(Word(table, 4), 23);
}

// Where `value` lies on a module axis: the breakpoint at or below it and
// the share of the next one; at or beyond an end, the end breakpoint alone.
struct AxisPlace {
  std::size_t index = 0;
  double fraction = 0.0;
};
// Byte 0 is the breakpoint count; the breakpoints are u16 values from byte 4. For an axis
// 0,1000,2000 and value 1500: k=0 gives index 0 with fraction clamped to 1, then k=1 gives index 1
// with fraction 0.5. A value below the first breakpoint breaks at k=0 and stays {0,0}. With a
// count of 1 the loop never runs.
AxisPlace Place(const std::vector<std::uint8_t>& axis, double value) {
  const std::size_t count = axis[0];
  AxisPlace place;
  for (std::size_t k = 0; k + 1 < count; ++k) {
    const double low = Field<std::uint16_t>(axis, 4 + 2 * k), high = Field<std::uint16_t>(axis, 6 + 2 * k);
    if (value < low) break;
    place.index = k;
    place.fraction = high > low ? std::min((value - low) / (high - low), 1.0) : 1.0;
  }
  // A full fraction means the value is at or past the upper breakpoint, so step onto it. For
  // example, 2500 on the axis above yields {2,0}, and trim clamps index 2 to the last column.
  if (place.fraction >= 1.0) {
    ++place.index;
    place.fraction = 0.0;
  }
  return place;
}

// Fuel trim in percent of the fuel table of `position` at the operating
// point, looked up in the module's header block as its firmware does:
// interpolated between the four cells around the point.
std::optional<double> MapTrim(const ModuleMemory& memory, int position, double rpm, double throttle) {
  const std::vector<std::uint8_t> boot = memory.ReadFlash(layout::kBootBlock, 24);
  // Each pointer has its top bit masked off before use.
  const std::vector<std::uint8_t> descriptor = memory.ReadData(Word(boot, 4) & 0x7FFFFFFF, 8);
  const std::uint32_t count = Word(descriptor, 0);
  // A descriptor that could not be read, or a header count outside 1..100, means there is no
  // usable map.
  if (descriptor.empty() || count < 1 || count > 100) return std::nullopt;
  const std::vector<std::uint8_t> headers = memory.ReadData(Word(descriptor, 4) & 0x7FFFFFFF, 16 * count);
  for (std::size_t i = 0; i < headers.size() / 16; ++i) {
    const std::span<const std::uint8_t> h(headers.data() + 16 * i, 16);
    // A header matches when the low six bits of byte 0 equal the position and byte 1 is 0x40.
    // Words 4, 8 and 12 point at the column axis, row axis and cells.
    if ((h[0] & 0x3F) != position || h[1] != 0x40) continue;
    const std::vector<std::uint8_t> columns = memory.ReadData(Word(h, 4) & 0x7FFFFFFF, 196);
    const std::vector<std::uint8_t> rows = memory.ReadData(Word(h, 8) & 0x7FFFFFFF, 196);
    // 196 bytes hold the 4 header bytes plus 96 two-byte breakpoints, hence the limit of 96.
    if (columns.empty() || rows.empty() || columns[0] == 0 || rows[0] == 0 || columns[0] > 96 || rows[0] > 96) return std::nullopt;
    const std::vector<std::uint8_t> cells =
        memory.ReadData(Word(h, 12) & 0x7FFFFFFF, static_cast<std::size_t>(columns[0]) * rows[0]);
    if (cells.size() != static_cast<std::size_t>(columns[0]) * rows[0]) return std::nullopt;
    const auto trim = [&](std::size_t c, std::size_t r) {
      // Cells are one byte each, row-major, biased by 100. The index is clamped, so index+1 at an
      // edge reuses the edge cell. Values above 60 % count double past 60: byte 180 gives 80, then
      // (80−60)·2+60 = 100 %.
      double v = cells[std::min<std::size_t>(c, columns[0] - 1u) + std::min<std::size_t>(r, rows[0] - 1u) * columns[0]] - 100.0;
      return v > 60.0 ? (v - 60.0) * 2.0 + 60.0 : v;
    };
    // Columns are throttle in tenths of a percent (42.5 % becomes 425); rows are RPM.
    const AxisPlace c = Place(columns, throttle * 10.0), r = Place(rows, rpm);
    // Interpolates along the columns on row r and on row r+1, then blends those two by the row
    // fraction.
    const double low = trim(c.index, r.index) + (trim(c.index + 1, r.index) - trim(c.index, r.index)) * c.fraction;
    const double high =
        trim(c.index, r.index + 1) + (trim(c.index + 1, r.index + 1) - trim(c.index, r.index + 1)) * c.fraction;
    return low + (high - low) * r.fraction;
  }
  // No header for this position means the tables count as inactive and the trim is 0.
  return std::nullopt;
}

}  // namespace

// Word 12 of the boot block points at a 68-byte table of block addresses, and tableOffset picks
// one of them. An address of 0 gives an empty block, whose Field and Word reads are all 0.
std::vector<std::uint8_t> ReadFramBlock(const ModuleMemory& memory, std::size_t tableOffset, std::size_t size) {
  const std::vector<std::uint8_t> boot = memory.ReadFlash(layout::kBootBlock, 24);
  const std::vector<std::uint8_t> table = memory.ReadData(Word(boot, 12) & 0x7FFFFFFF, 68);
  const std::uint32_t address = Word(table, tableOffset) & 0x7FFFFFFF;
  return address == 0 ? std::vector<std::uint8_t>{} : memory.ReadData(address, size);
}

// Holds one set of inputs, so every channel in a single Read agrees.
struct LiveChannels::Snapshot {
  EngineState engine;
  int numChannels = 0;
  int position = 1;
  double mapTrim = 0;
  bool tablesActive = false;
  std::array<double, 3> knobVolts{};
  std::array<double, 3> knobPercent{};
  double globalTrim = 0;
  int errorCount = 0;
  bool mapWriting = false;
  double widebandAfr = 0;  // what the output module's wide-band sensors show

  [[nodiscard]] bool Running() const { return engine.rpm > 0; }
  [[nodiscard]] double TotalTrim() const { return mapTrim + globalTrim; }
  // Ranges from 1.5 ms at closed throttle to 11.5 ms at full throttle.
  [[nodiscard]] double PulseWidthInMs() const { return Running() ? 1.5 + 10.0 * engine.throttle / 100.0 : 0.0; }
  // 120/rpm is the seconds per two revolutions, counted in 72 MHz ticks. At 6000 RPM that is 0.02
  // s, or 1,440,000 ticks.
  [[nodiscard]] double PeriodTicks() const { return Running() ? 120.0 / engine.rpm * 72e6 : 0.0; }
};

LiveChannels::LiveChannels(std::uint8_t kind, Engine& engine, const ModuleMemory& memory)
    : kind_(kind), engine_(engine), memory_(memory) {}

namespace {

// The accelerator pump as the module's Feature switch and its Accel Pump
// block (a sub-block of "Feature", at its word 28) set it.
AccelPump ReadAccelPump(const ModuleMemory& memory) {
  // The Feature block sits at FRAM table word 4. Its byte 4 carries the pump flag, and the 10-byte
  // pump block's address is at byte 28.
  constexpr std::size_t kFeatureTable = 4, kFeatureSize = 44, kPumpWord = 28, kPumpSize = 10;
  constexpr std::uint8_t kPumpFlag = 0x10;
  const std::vector<std::uint8_t> feature = ReadFramBlock(memory, kFeatureTable, kFeatureSize);
  const std::uint32_t address = Word(feature, kPumpWord) & 0x7FFFFFFF;
  if ((Field<std::uint8_t>(feature, 4) & kPumpFlag) == 0 || address == 0) return {};
  const std::vector<std::uint8_t> block = memory.ReadData(address, kPumpSize);
  // Trigger, revolutions and adjustment sit at bytes 5, 7 and 9. A short read yields zeros, which
  // make PumpFuel add nothing.
  return {true, static_cast<double>(Field<std::int16_t>(block, 5)), static_cast<double>(Field<std::uint16_t>(block, 7)),
          static_cast<double>(Field<std::int8_t>(block, 9))};
}

}  // namespace

// Uses the trim at the produced operating point, not the current one, so map changes reach the
// sensor one transport delay late.
double LiveChannels::ExhaustAfr(const EngineState& now, int position, bool tablesActive) const {
  const EngineState produced = engine_.Produced(now);
  const std::optional<double> producedTrim = MapTrim(memory_, position, produced.rpm, produced.throttle);
  return engine_.SensorAfr(now, produced, tablesActive ? producedTrim.value_or(0.0) : 0.0, ReadAccelPump(memory_));
}

// Gets the ratio without building a Snapshot. It still advances the engine through Now and holds
// lock_ only to copy mapWriting_. The map position is byte 5 of the block at FRAM table word 60,
// clamped to 0..63, as in Take.
double LiveChannels::SensorAfr() {
  const EngineState now = engine_.Now();
  bool writing = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    writing = mapWriting_;
  }
  const int position = std::clamp<int>(Field<std::uint8_t>(ReadFramBlock(memory_, 60, 16), 5), 0, 63);
  const bool active = MapTrim(memory_, position, now.rpm, now.throttle).has_value() && !writing;
  return ExhaustAfr(now, position, active);
}

// Size 0 marks an id as unknown; Read then skips it and Value returns nullopt.
int LiveChannels::ValueSize(std::uint8_t id) const {
  int kind = CommonKind(id);
  if (kind == kNone) kind = kind_ == kKindLfc ? LfcKind(id) : Do5Kind(id);
  return SizeOf(kind);
}

LiveChannels::Snapshot LiveChannels::Take() {
  Snapshot s;
  // Now runs once per Take, so each Read advances the revolution count once. Memory is read
  // outside lock_.
  s.engine = engine_.Now();
  {
    std::lock_guard<std::mutex> guard(lock_);
    s.knobVolts = knobs_;
    s.errorCount = errorCount_;
    s.mapWriting = mapWriting_;
  }
  // Capped at 4 to match the four output channels of ids 32–95.
  s.numChannels = std::min<int>(4, Field<std::uint8_t>(ReadSystemBlock(memory_), 4));
  const std::vector<std::uint8_t> mms = ReadFramBlock(memory_, 60, 16);
  s.position = std::clamp<int>(Field<std::uint8_t>(mms, 5), 0, 63);
  const std::optional<double> trim = MapTrim(memory_, s.position, s.engine.rpm, s.engine.throttle);
  s.tablesActive = trim.has_value() && !s.mapWriting;
  s.mapTrim = s.tablesActive ? *trim : 0.0;
  // Only LFC modules have dial trims; the other kinds keep globalTrim at 0 and read the wide-band
  // ratio from exhaust_ when it is set.
  if (kind_ != kKindLfc) {
    s.widebandAfr = exhaust_ ? exhaust_() : ExhaustAfr(s.engine, s.position, s.tablesActive);
    return s;
  }

  // Dial trims: each knob maps its voltage linearly from (volts low ->
  // first percent) to (volts high -> second percent); the three knobs
  // cover the low, middle and high RPM zones of the "Global Trim" block.
  const std::vector<std::uint8_t> pots = ReadFramBlock(memory_, 40, 41);
  // Each knob has a 12-byte group with volts in millivolts and percents in hundredths. With
  // 1.0–4.0 V mapped to −10..+10 %, a knob at 2.5 V gives f = 0.5, so 0 %. If vHigh is not above
  // vLow, f is 0 and the knob gives pLow.
  for (std::size_t n = 0; n < 3; ++n) {
    const double vLow = Field<std::uint16_t>(pots, 5 + 12 * n) / 1000.0;
    const double vHigh = Field<std::uint16_t>(pots, 7 + 12 * n) / 1000.0;
    const double pLow = Field<std::int16_t>(pots, 9 + 12 * n) / 100.0;
    const double pHigh = Field<std::int16_t>(pots, 11 + 12 * n) / 100.0;
    const double f = vHigh > vLow ? std::clamp((s.knobVolts[n] - vLow) / (vHigh - vLow), 0.0, 1.0) : 0.0;
    s.knobPercent[n] = pLow + f * (pHigh - pLow);
  }
  const std::vector<std::uint8_t> global = ReadFramBlock(memory_, 64, 25);
  // The low, slope and high RPM values are read from bytes 4, 6 and 8.
  const double low = Field<std::uint16_t>(global, 4), slope = Field<std::uint16_t>(global, 6), high = Field<std::uint16_t>(global, 8);
  // Blends across a band `slope` RPM wide, centred on `centre`. For example, with centre 2000 and
  // slope 400, 1900 RPM gives f = 0.25. A slope of 0 makes it a step.
  auto ramp = [&](double centre, double from, double to) {
    if (slope <= 0) return s.engine.rpm < centre ? from : to;
    const double f = std::clamp((s.engine.rpm - (centre - slope / 2)) / slope, 0.0, 1.0);
    return from + f * (to - from);
  };
  // Below the midpoint of low and high (3500 for 2000 and 5000), the low and middle knobs ramp
  // around `low`; above it, the middle and high knobs ramp around `high`.
  s.globalTrim = s.engine.rpm < (low + high) / 2 ? ramp(low, s.knobPercent[0], s.knobPercent[1])
                                                 : ramp(high, s.knobPercent[1], s.knobPercent[2]);
  return s;
}

std::vector<std::uint8_t> LiveChannels::Read(std::span<const std::uint8_t> ids) {
  const Snapshot s = Take();
  bytes::Writer w;
  for (std::uint8_t id : ids) {
    const int size = ValueSize(id);
    if (size == 0) continue;
    std::int64_t raw = 0;
    int length = size;
    {
      std::lock_guard<std::mutex> guard(lock_);
      const auto pinned = overrides_.find(id);
      const auto counted = counted_.find(id);
      // A counter beats an override, and an override beats Compute. The counter is
      // pre-incremented, so the first read after SetCounting gives 1. A nullopt from Compute is
      // sent as 0.
      if (counted != counted_.end())
        raw = ++counted->second;
      else
        raw = pinned != overrides_.end() ? pinned->second : Compute(id, s).value_or(0);
      // A reply length replaces the kind's size: shorter truncates, 0 drops the value, and longer
      // pads.
      if (const auto faulty = replyLengths_.find(id); faulty != replyLengths_.end()) length = faulty->second;
    }
    const auto u = static_cast<std::uint64_t>(raw);
    // Bytes beyond the eighth are zero, which also keeps the shift below 64 bits.
    for (int i = 0; i < length; ++i) w.Write(static_cast<std::uint8_t>(i < 8 ? u >> (8 * i) : 0));
  }
  return w.Take();
}

// Goes through Read, so counters advance here too. Only the first `size` bytes are used, and any
// missing bytes read as 0.
std::optional<std::int64_t> LiveChannels::Value(std::uint8_t id) {
  const int size = ValueSize(id);
  if (size == 0) return std::nullopt;
  const std::uint8_t ids[] = {id};
  const std::vector<std::uint8_t> bytes = Read(ids);
  std::uint64_t u = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(size) && i < bytes.size(); ++i)
    u |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  // Sign-extend the signed kinds so that callers see the value as sent.
  const int kind = CommonKind(id) != kNone ? CommonKind(id) : (kind_ == kKindLfc ? LfcKind(id) : Do5Kind(id));
  const bool isSigned = kind == kS8 || kind == kS16 || kind == kS32;
  // For example, S16 0xFFF6 fills the upper bits with ones and becomes −10.
  if (isSigned && size < 8 && (u >> (8 * size - 1)) & 1) u |= ~0ull << (8 * size);
  return static_cast<std::int64_t>(u);
}

std::optional<std::int64_t> LiveChannels::OutputChannel(int n, int field, const Snapshot& s) const {
  // Channels beyond numChannels read 0. Fields without a case return nullopt, which Read sends as
  // 0.
  if (n >= s.numChannels) return 0;
  // The pulse width in 72 MHz ticks: at 50 % throttle, 6.5 ms × 72000 = 468000.
  const double pwIn = s.PulseWidthInMs() * 72000.0;
  const double pwOut = pwIn * (1.0 + s.TotalTrim() / 100.0);
  const double period = s.PeriodTicks();
  // One injection event per two revolutions.
  const auto events = static_cast<std::int64_t>(s.engine.revolutions / 2.0);
  switch (field) {
    case 0: return std::llround(s.engine.rpm);
    case 1: return std::llround(pwIn);
    case 2: case 9: return std::llround(period);
    // The duty cycle in hundredths of a percent: 10000 means 100.00 %.
    case 3: return period > 0 ? std::llround(pwIn / period * 10000.0) : 0;
    case 4: case 11: return 12000;  // injection at 120.00 degrees after TDC
    case 7: case 12: return events;
    case 8: return std::llround(pwOut);
    case 10: return period > 0 ? std::llround(pwOut / period * 10000.0) : 0;
    case 14: return std::llround(s.TotalTrim() * 100.0);
    case 15: return s.Running() ? 0x01 : 0x03;  // enabled; timed out while the engine stands
    default: return std::nullopt;
  }
}

std::optional<std::int64_t> LiveChannels::Compute(std::uint8_t id, const Snapshot& s) const {
  // The throttle sensor voltage: 500 mV closed to 4500 mV open.
  const double tpsMilliVolts = 500.0 + 40.0 * s.engine.throttle;
  if (id >= 32 && id < 96) return OutputChannel((id - 32) / 16, (id - 32) % 16, s);
  if (id >= 1 && id <= 4) return id == 1 ? 1 : 0;
  if (id >= 6 && id <= 9) return static_cast<std::int64_t>(s.engine.seconds * 10.0);
  // Two groups of five inputs: 13–17 as 10-bit counts of 5 V, 18–22 in millivolts. Input 0 is the
  // throttle, 1–3 the knobs and 4 a fixed 2760 mV. For example, 2500 mV becomes 2500/5000·1023 =
  // 511.5, rounded to 512.
  if (id >= 13 && id <= 22) {
    const int input = (id - 13) % 5;
    const double mv = input == 0 ? tpsMilliVolts : (input <= 3 ? s.knobVolts[static_cast<std::size_t>(input - 1)] * 1000.0 : 2760.0);
    return id < 18 ? std::llround(mv / 5000.0 * 1023.0) : std::llround(mv);
  }
  switch (id) {
    case 23: case 24: return 512;
    case 25: case 26: return 2500;
    case 27: return s.position;
    case 28: return std::llround(s.engine.rpm);
    case 112: return static_cast<std::int64_t>(s.engine.seconds * 1000.0);
    case 117: return std::llround(tpsMilliVolts);
    case 118: return std::llround(tpsMilliVolts / 5000.0 * 1023.0);
    case 197: return std::llround(s.engine.throttle * 10.0);
    case 198: return std::llround(s.engine.throttleRate * 10.0);
    // Swings 40 either side of 13800 as the seconds advance.
    case 120: return 13800 + static_cast<std::int64_t>(std::lround(40.0 * std::sin(s.engine.seconds)));
    // Bit 0 is always set. The other bits show more than two channels, running, map writing and
    // tables active.
    case 143: return (1 << 0) | (s.numChannels > 2 ? 1 << 1 : 0) | (s.Running() ? 1 << 2 : 0) |
                     (s.mapWriting ? 1 << 3 : 0) | (s.tablesActive ? 1 << 4 : 0);
    case 192: return static_cast<std::int64_t>(s.engine.seconds * 1000.0);
    case 193: return 20 + static_cast<std::int64_t>(s.engine.throttle / 10.0);
    case 195: return s.errorCount;
    default: break;
  }
  if (kind_ == kKindLfc) {
    // Ids 241, 243 and 245 map to knobs 0, 1 and 2 in millivolts; 242, 244 and 246 give their
    // percents in hundredths.
    if (id == 241 || id == 243 || id == 245) return std::llround(s.knobVolts[static_cast<std::size_t>((id - 241) / 2)] * 1000.0);
    if (id == 242 || id == 244 || id == 246) return std::llround(s.knobPercent[static_cast<std::size_t>((id - 242) / 2)] * 100.0);
    if (id == 247) return std::llround(s.globalTrim * 100.0);
    if (id == 248) return 0;
    if (id == 249) return s.position;
    // Narrow-band oxygen sensors: switching rich and lean about once a second.
    const double sensorMv = std::sin(s.engine.seconds * 6.0) > 0 ? 800.0 : 150.0;
    const bool ready = s.engine.seconds > 2.0;
    // Bit 0 means ready (after 2 s) and bit 1 means rich (above 450 mV).
    if (id == 230 || id == 231) return (ready ? 1 : 0) | (sensorMv > 450.0 ? 2 : 0);
    if (id == 232 || id == 233) return std::llround(sensorMv);
    if (id == 234 || id == 235) return 1200;
    if (id == 236 || id == 237) return 0;
    if (id == 239 || id == 240) return std::llround(sensorMv);
    return std::nullopt;
  }
  // The wide-band sensors on the module's bus ("AF2 - AFR", "AF2 - Lambda",
  // "AF2 - Flags" of sensors 0 and 1), both in the one exhaust: the ratio
  // follows the fuel the module's map gave where the exhaust was produced.
  if (id >= 224 && id <= 229) {
    const double afr = s.widebandAfr;
    const int field = (id - 224) % 3;
    // Each sensor's fields are the ratio in hundredths, lambda in thousandths and flags fixed at
    // 1. For example, 13.23 gives 1323 and lambda 900. Both sensors show the same value.
    return field == 0 ? std::llround(afr * 100.0) : (field == 1 ? std::llround(afr / kStoichiometricAfr * 1000.0) : 1);
  }
  switch (id) {
    case 98: case 130: return std::llround(s.engine.rpm);
    case 101: return s.Running() ? 1 : 2;
    case 113: return 850;  // 85.0 degrees
    case 160: return std::llround(s.engine.rpm);
    case 166: return 138;
    // Unlike the LFC branch, unknown ids here compute to 0 rather than nullopt.
    default: return 0;
  }
}

void LiveChannels::SetOverride(std::uint8_t id, std::int64_t raw) {
  std::lock_guard<std::mutex> guard(lock_);
  overrides_[id] = raw;
}

void LiveChannels::SetCounting(std::uint8_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  // Restarts at 0, so the next Read sends 1.
  counted_[id] = 0;
}

void LiveChannels::ClearOverride(std::uint8_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  overrides_.erase(id);
  // Removes both the pinned value and the counter, returning the id to Compute.
  counted_.erase(id);
}

void LiveChannels::SetKnobs(const std::array<double, 3>& volts) {
  std::lock_guard<std::mutex> guard(lock_);
  knobs_ = volts;
}

void LiveChannels::SetErrorCount(int count) {
  std::lock_guard<std::mutex> guard(lock_);
  errorCount_ = count;
}

void LiveChannels::SetReplyLength(std::uint8_t id, std::optional<int> bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  if (bytes)
    replyLengths_[id] = std::max(0, *bytes);
  else
    replyLengths_.erase(id);
}

void LiveChannels::SetMapWriting(bool writing) {
  std::lock_guard<std::mutex> guard(lock_);
  // While set, Take and SensorAfr treat the tables as inactive, so the map trim is 0.
  mapWriting_ = writing;
}

}  // namespace vsim
