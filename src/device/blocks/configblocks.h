// Typed records of the configuration blocks that the tool dialogs and the
// gauges read and edit. A record decodes the block's bytes into named
// fields and encodes them back into the bytes it was decoded from, so every
// byte that no field covers is written back exactly as read. Each field
// names, in its comment, the configuration catalogue's item it stands for.
//
// Read a record through a driver with ReadRecord
// (device/drivers/records.h); the windows read and write records as
// jobs of the module session (session/recordjobs.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/blocks/memoryblocks.h"

namespace blocks {

// What every record shares: the block it is, the bytes it was decoded from,
// and the two directions of its codec.
template <class Record, BlockId RecordBlock>
struct ConfigRecord {
  static constexpr BlockId Id = RecordBlock;
  using Bytes = std::array<std::uint8_t, static_cast<std::size_t>(SizeOf(RecordBlock))>;

  // The named fields of `bytes`; the bytes themselves are kept in Raw.
  static Record Decode(const Bytes& bytes);
  // Raw with the named fields put in.
  [[nodiscard]] Bytes Encode() const;

  Bytes Raw{};
};

// How the module measures the throttle position.
enum class TpsMethod : std::uint8_t { None = 0, Voltage = 1, PulseWidth = 2 };

// "System" (read-only flash): the outputs and the interfaces the module has.
struct SystemBlock : ConfigRecord<SystemBlock, BlockId::System> {
  // Bits of InterfaceFlags.
  static constexpr std::uint32_t ClosedLoopFlag = 0x00000008;     // byte 15, value 8
  static constexpr std::uint32_t TpsVoltageFlag = 0x00001000;     // byte 16, value 16
  static constexpr std::uint32_t TpsPulseWidthFlag = 0x02000000;  // byte 18, value 2
  // ChannelType of an output that injects fuel.
  static constexpr std::uint8_t FuelOutput = 1;

  std::uint8_t NumCylinders = 0;                // "Num Cylinders"
  std::array<std::uint8_t, 4> AssocCylinder{};  // "Assoc Cylinder 0-3": the cylinder (0-based) of output n
  std::array<std::uint8_t, 4> ChannelType{};    // "Channel Type 0-3": the function of output n
  std::uint32_t InterfaceFlags = 0;             // "Interface Flags"

  // The module has narrow-band oxygen sensors for closed-loop control.
  [[nodiscard]] bool ClosedLoop() const { return (InterfaceFlags & ClosedLoopFlag) != 0; }
  // Pulse width when both bits are set.
  [[nodiscard]] TpsMethod Throttle() const;
  // The first fuel output serving `cylinder`, or output 0 when none does.
  [[nodiscard]] int FuelOutputFor(int cylinder) const;
};

// "TPS": the throttle sensor's two calibration points, in millivolts.
struct TPSBlock : ConfigRecord<TPSBlock, BlockId::TPS> {
  std::uint16_t Minimum = 0;  // "Volts 0": throttle closed
  std::uint16_t Maximum = 0;  // "Volts 1": throttle wide open
};

// "Pulse Width Tuning": the throttle read from the injector pulse width,
// its two calibration points in microseconds.
struct PulseWidthTuningBlock : ConfigRecord<PulseWidthTuningBlock, BlockId::PulseWidthTuning> {
  std::uint32_t Minimum = 0;  // "Pulse Width 0": throttle closed
  std::uint32_t Maximum = 0;  // "Pulse Width 1": throttle wide open
};

// "Trim Pot": the trim range of each of the three dial-trim knobs, in
// hundredths of a percent.
struct TrimPotBlock : ConfigRecord<TrimPotBlock, BlockId::TrimPot> {
  struct Knob {
    std::int16_t MaxTrim = 0;  // "Percent Low n": the trim at the knob's low-voltage end
    std::int16_t MinTrim = 0;  // "Percent High n": the trim at its high-voltage end
  };
  std::array<Knob, 3> Knobs{};  // low, middle and high RPM zone
};

// "Global Trim": where the dial-trim zones meet, in RPM.
struct GlobalTrimBlock : ConfigRecord<GlobalTrimBlock, BlockId::GlobalTrim> {
  std::uint16_t LowRpm = 0;    // "RPM Low"
  std::uint16_t SlopeRpm = 0;  // "RPM Width": the ramp centred on each break point
  std::uint16_t HighRpm = 0;   // "RPM High"
};

// "O2": the targets of the narrow-band oxygen sensors.
struct O2Block : ConfigRecord<O2Block, BlockId::O2> {
  struct Sensor {
    std::uint16_t Target = 0;     // "Base Target n"
    std::uint16_t Reference = 0;  // "Factory Base Target n": the target shown as 0
  };
  std::uint8_t NumSensors = 0;  // "Num Channels"
  std::array<Sensor, 2> Sensors{};
  std::uint16_t TargetMinimum = 0;  // "Minimum Base Target"
  std::uint16_t TargetMaximum = 0;  // "Maximum Base Target"
};

// "Accel Pump": extra fuel for a number of revolutions after a quick
// throttle opening.
struct AccelPumpBlock : ConfigRecord<AccelPumpBlock, BlockId::AccelPump> {
  std::int16_t Trigger = 0;    // "Trigger ROC": tenths of a percent of throttle change
  std::uint16_t Revs = 0;      // "Num Revs": duration in engine revolutions
  std::int8_t Adjustment = 0;  // "Adjustment": percent of fuel
};

// "Feature": the feature switches. Its other words list the feature blocks
// and are kept as read.
struct FeatureBlock : ConfigRecord<FeatureBlock, BlockId::Feature> {
  static constexpr std::uint32_t AccelPumpFlag = 0x10;  // byte 4, value 16

  std::uint32_t Flags = 0;  // "Flags"

  [[nodiscard]] bool AccelPumpEnabled() const { return (Flags & AccelPumpFlag) != 0; }
  void SetAccelPumpEnabled(bool enabled) { Flags = enabled ? Flags | AccelPumpFlag : Flags & ~AccelPumpFlag; }
};

// Decode and Encode are defined once, in configblocks.cpp.
extern template struct ConfigRecord<SystemBlock, BlockId::System>;
extern template struct ConfigRecord<TPSBlock, BlockId::TPS>;
extern template struct ConfigRecord<PulseWidthTuningBlock, BlockId::PulseWidthTuning>;
extern template struct ConfigRecord<TrimPotBlock, BlockId::TrimPot>;
extern template struct ConfigRecord<GlobalTrimBlock, BlockId::GlobalTrim>;
extern template struct ConfigRecord<O2Block, BlockId::O2>;
extern template struct ConfigRecord<AccelPumpBlock, BlockId::AccelPump>;
extern template struct ConfigRecord<FeatureBlock, BlockId::Feature>;

}  // namespace blocks
