/*
 * Builds, once per process, the names used to describe configuration edits: numbered action and
 * operator names, one name per block type, and for most block types a list of configuration items,
 * each with a number, a name, a byte offset in the block and a value type. The item lists come
 * from the constant row tables below, one per block type: RowsOf picks a table by type and
 * BuildItems expands it, turning a repeating row into one item per repetition. The constructor
 * does this for each type from 1 to BlockTypeCount, and Instance hands out the single read-only
 * result; BlockSize and Group bypass the catalogue and read the memory-block descriptors.
 */
#include "update/file/qvscatalogue.h"

#include <span>

#include "device/blocks/memoryblocks.h"

namespace {

// The constructor numbers these from 1 in array order, so Create is 1 and Delete is 3.
constexpr std::array<const char*, 3> kActions{"Create", "Modify", "Delete"};
// Likewise numbered 1 to 7 in this order, so reordering the array renumbers every operator.
constexpr std::array<const char*, 7> kOperators{"Equal [=]",   "Add [+=]", "Subtract [-=]", "Multiply [*=]",
                                                "Divide [/=]", "OR [|=]",  "AND [&=]"};

// One row of a block's item table. A row with count > 0 stands for `count`
// items: number + n × numberStep, named "<name> <n>", at offset + n × offsetStep.
struct Row {
  // Item number of the first, or only, item the row yields.
  int number;
  // Added to the number per repetition; the rows of one repeated record share this step, so their
  // numbers interleave record by record.
  int numberStep;
  // Base name; each repeated item appends a space and its zero-based repetition index.
  const char* name;
  // Byte offset of the first item within the block.
  int offset;
  // Added to the offset per repetition, which makes it the size in bytes of one repeated record.
  int offsetStep;
  // Zero gives a single item named exactly `name`, and both steps are then ignored.
  int count;
  // Value type, passed unchanged to TQVSCfgItem.
  std::uint8_t type;
};

// A single item: count 0 makes BuildItems emit it once with no suffix.
constexpr Row One(int number, const char* name, int offset, std::uint8_t type) {
  return {number, 0, name, offset, 0, 0, type};
}

// A repeated item. Example: Many(2, 6, "Mode", 4, 10, 6) yields items 2, 8, ..., 32, named "Mode
// 0" to "Mode 5", at offsets 4, 14, ..., 54.
constexpr Row Many(int number, int numberStep, const char* name, int offset, int offsetStep, int count,
                   std::uint8_t type) {
  return {number, numberStep, name, offset, offsetStep, count, type};
}

// Every table starts with this row, so item 1 is the 32-bit block size at offset 0 and the fields
// proper begin at offset 4.
constexpr Row kSize = One(1, "Size", 0, ItemU32);

// Four associated cylinders, then four channel types, one byte each at offsets 7 to 14, take items
// 5 to 12; the two flag words follow as items 13 and 14.
constexpr Row kSystem[] = {kSize,
                           One(2, "Num Channels", 4, ItemU8),
                           One(3, "Num Cylinders", 5, ItemU8),
                           One(4, "Num Gears", 6, ItemU8),
                           Many(5, 1, "Assoc Cylinder", 7, 1, 4, ItemU8),
                           Many(9, 1, "Channel Type", 11, 1, 4, ItemU8),
                           One(13, "Interface Flags", 15, ItemU32),
                           One(14, "Feature Flags", 19, ItemU32)};

// Six records of 10 bytes (1 + 1 + 2 + 2 + 2 + 2) from offset 4. Each record has six fields, hence
// the number step of 6: channel 1 uses items 8 to 13.
constexpr Row kAdc[] = {kSize,
                        Many(2, 6, "Mode", 4, 10, 6, ItemU8),
                        Many(3, 6, "HW Channel", 5, 10, 6, ItemU8),
                        Many(4, 6, "Min Ticks", 6, 10, 6, ItemU16),
                        Many(5, 6, "Max Ticks", 8, 10, 6, ItemU16),
                        Many(6, 6, "Min Volts", 10, 10, 6, ItemU16),
                        Many(7, 6, "Max Volts", 12, 10, 6, ItemU16)};

// Two records of 14 bytes from offset 9, six items each; the second record's Mode is item 10 at
// offset 23.
constexpr Row kDac[] = {kSize,
                        One(2, "Rate", 4, ItemU32),
                        One(3, "Num Chan", 8, ItemU8),
                        Many(4, 6, "Mode", 9, 14, 2, ItemU8),
                        Many(5, 6, "HW Channel", 10, 14, 2, ItemU8),
                        Many(6, 6, "Min Ticks", 11, 14, 2, ItemU32),
                        Many(7, 6, "Max Ticks", 15, 14, 2, ItemU32),
                        Many(8, 6, "Min Volts", 19, 14, 2, ItemU16),
                        Many(9, 6, "Max Volts", 21, 14, 2, ItemU16)};

// Fixed fields only; the four limits are signed 32-bit values.
constexpr Row kDevice[] = {kSize,
                           One(2, "RPM Source", 4, ItemU8),
                           One(3, "Default Map Position", 5, ItemU8),
                           One(4, "DS Threshold", 6, ItemU8),
                           One(5, "DS Slope", 7, ItemU8),
                           One(6, "Max Fuel Enrichment", 8, ItemS32),
                           One(7, "Max Fuel Enleanment", 12, ItemS32),
                           One(8, "Max Ignition Advance", 16, ItemS32),
                           One(9, "Max Ignition Retard", 20, ItemS32)};

// Four records of 25 bytes from offset 4, 13 items each, so record n numbers its fields 2 + 13n to
// 14 + 13n. The list keeps row order, so in each record item 11 comes before item 10.
constexpr Row kChannel[] = {kSize,
                            Many(2, 13, "Mode", 4, 25, 4, ItemU8),
                            Many(3, 13, "Offset", 5, 25, 4, ItemU16),
                            Many(4, 13, "Clamp", 7, 25, 4, ItemU16),
                            Many(5, 13, "Delay", 9, 25, 4, ItemU16),
                            Many(6, 13, "Start Count", 11, 25, 4, ItemU8),
                            Many(7, 13, "RPM Multiplier", 12, 25, 4, ItemU8),
                            Many(8, 13, "Input Filter", 13, 25, 4, ItemU8),
                            Many(9, 13, "Timeout", 14, 25, 4, ItemU16),
                            Many(11, 13, "Toggle ON Time", 18, 25, 4, ItemU16),
                            Many(10, 13, "Toggle OFF Time", 16, 25, 4, ItemU16),
                            Many(12, 13, "Base Trim", 20, 25, 4, ItemS8),
                            Many(13, 13, "Degree TDC", 21, 25, 4, ItemU32),
                            Many(14, 13, "Flags", 25, 25, 4, ItemU32)};

// Ten sections of 7 bytes from offset 15, four items each (numbers 9 to 48, the last ending at
// offset 84); the output fields then resume at item 49, offset 85.
constexpr Row kVr[] = {kSize,
                       One(2, "Flags", 4, ItemU32),
                       One(3, "Trigger Edge", 8, ItemU8),
                       One(4, "Decay Rate", 9, ItemU8),
                       One(5, "Sync Retry", 10, ItemU8),
                       One(6, "RPM Multiplier", 11, ItemU8),
                       One(7, "Timeout", 12, ItemU16),
                       One(8, "Num Sections", 14, ItemU8),
                       Many(9, 4, "Num Elements", 15, 7, 10, ItemU8),
                       Many(10, 4, "Min Filter", 16, 7, 10, ItemU16),
                       Many(11, 4, "Max Filter", 18, 7, 10, ItemU16),
                       Many(12, 4, "Divider", 20, 7, 10, ItemU16),
                       One(49, "Output Pulse Width", 85, ItemU16),
                       One(50, "Output Max Offset", 87, ItemU16),
                       One(51, "Output Max Acceleration", 89, ItemU16)};

// Ten volt and ten percent entries of two bytes each, in two runs at offsets 12 and 32. Numbers
// alternate, volts even (8 to 26) and percents odd (9 to 27), pairing entry n of each run.
constexpr Row kTps[] = {kSize,
                        One(2, "Mode", 4, ItemU8),
                        One(3, "Analog Channel", 5, ItemU8),
                        One(4, "Sample Rate", 6, ItemU16),
                        One(5, "Average Count", 8, ItemU8),
                        One(6, "ROC Rate", 9, ItemU16),
                        One(7, "Table Size", 11, ItemU8),
                        Many(8, 2, "Volts", 12, 2, 10, ItemU16),
                        Many(9, 2, "Percent", 32, 2, 10, ItemU16)};

// With a number step of 1, each run of six gear bounds takes six consecutive numbers: 14 to 19, 20
// to 25, 26 to 31 and 32 to 37.
constexpr Row kSpeedGear[] = {kSize,
                              One(2, "Speed Mode", 4, ItemU8),
                              One(3, "Speed Trigger Edge", 5, ItemU8),
                              One(4, "Speed Pulses Per Distance", 6, ItemU32),
                              One(5, "Speed Zero Timeout", 10, ItemU16),
                              One(6, "Speed Sample Rate", 12, ItemU16),
                              One(7, "Speed Hardware Average Count", 14, ItemU8),
                              One(8, "Speed Software Average Count", 15, ItemU8),
                              One(9, "Gear Mode", 16, ItemU8),
                              One(10, "Gear Stability Time", 17, ItemU16),
                              One(11, "Gear Sample Rate", 19, ItemU16),
                              One(12, "Gear Analog Channel", 21, ItemU8),
                              One(13, "Gear Average Count", 22, ItemU8),
                              Many(14, 1, "Gear Lower Ratio", 23, 4, 6, ItemU32),
                              Many(20, 1, "Gear Upper Ratio", 47, 4, 6, ItemU32),
                              Many(26, 1, "Gear Lower Voltage", 71, 2, 6, ItemU16),
                              Many(32, 1, "Gear Upper Voltage", 83, 2, 6, ItemU16)};

constexpr Row kJ1850[] = {kSize, One(2, "Flags", 4, ItemU32), One(3, "Sample Rate", 8, ItemU16),
                          One(4, "Channels", 10, ItemU32)};

constexpr Row kSystemVoltage[] = {kSize, One(2, "Mode", 4, ItemU8), One(3, "Analog Channel", 5, ItemU8),
                                  One(4, "Sample Rate", 6, ItemU16), One(5, "Average Count", 8, ItemU8)};

// A ten-point table: voltages are items 7 to 16 at offsets 10 to 28, and signed temperatures are
// items 17 to 26 at offsets 30 to 48.
constexpr Row kEngineTemp[] = {kSize,
                               One(2, "Mode", 4, ItemU8),
                               One(3, "Analog Channel", 5, ItemU8),
                               One(4, "Sample Rate", 6, ItemU16),
                               One(5, "Average Count", 8, ItemU8),
                               One(6, "Table Size", 9, ItemU8),
                               Many(7, 1, "Voltage", 10, 2, 10, ItemU16),
                               Many(17, 1, "Temperature", 30, 2, 10, ItemS16)};

// Two sensors with the same 46-byte layout, sensor 1 starting at offset 50 and item 27; the sensor
// count comes last, as item 52 at offset 96.
constexpr Row kPressure[] = {kSize,
                             One(2, "Sensor Flags 0", 4, ItemU8),
                             One(3, "Sensor Analog 0", 5, ItemU8),
                             One(4, "Sensor Sample Rate 0", 6, ItemU16),
                             One(5, "Sensor Average Count 0", 8, ItemU8),
                             One(6, "Sensor Table Size 0", 9, ItemU8),
                             Many(7, 1, "Sensor 0 Voltage", 10, 2, 10, ItemU16),
                             Many(17, 1, "Sensor 0 Pressure", 30, 2, 10, ItemS16),
                             One(27, "Sensor Flags 1", 50, ItemU8),
                             One(28, "Sensor Analog 1", 51, ItemU8),
                             One(29, "Sensor Sample Rate 1", 52, ItemU16),
                             One(30, "Sensor Average Count 1", 54, ItemU8),
                             One(31, "Sensor Table Size 1", 55, ItemU8),
                             Many(32, 1, "Sensor 1 Voltage", 56, 2, 10, ItemU16),
                             Many(42, 1, "Sensor 1 Pressure", 76, 2, 10, ItemS16),
                             One(52, "Num Sensors", 96, ItemU32)};

// Two module records of 4 bytes from offset 7, three items each.
constexpr Row kWideband[] = {kSize,
                             One(2, "Num Modules", 4, ItemU8),
                             One(3, "Stoich", 5, ItemU16),
                             Many(4, 3, "Extended ID", 7, 4, 2, ItemU8),
                             Many(5, 3, "Timeout", 8, 4, 2, ItemU16),
                             Many(6, 3, "Cylinder Flags", 10, 4, 2, ItemU8)};

constexpr Row kFeature[] = {kSize, One(2, "Flags", 4, ItemU32)};

constexpr Row kMapSwitch[] = {kSize, One(2, "Digital Input", 4, ItemU8), One(3, "Switch State", 5, ItemU8),
                              One(4, "Filter Time", 6, ItemU16), One(5, "Map Position", 8, ItemU8)};

// Five 4-byte kill times from offset 11 take the odd numbers 7 to 15, and four one-byte channel
// modes from offset 31 take the even numbers 8 to 14.
constexpr Row kQuickShift[] = {kSize,
                               One(2, "Digital Input", 4, ItemU8),
                               One(3, "Trigger Edge", 5, ItemU8),
                               One(4, "Mode", 6, ItemU8),
                               One(5, "Minimum RPM", 7, ItemU16),
                               Many(7, 2, "Kill Time", 11, 4, 5, ItemU32),
                               Many(8, 2, "Channel Mode", 31, 1, 4, ItemU8)};

// Four modes, then four RPM offsets: items 3 to 6 at offsets 6 to 9 and items 7 to 10 at offsets
// 10 to 16.
constexpr Row kRevLimit[] = {kSize, One(2, "RPM", 4, ItemU16), Many(3, 1, "Mode", 6, 1, 4, ItemU8),
                             Many(7, 1, "RPM Offset", 10, 2, 4, ItemU16)};

// Ten 3-byte pairs from offset 15: the TPS values are items 7, 9, ..., 25 and the factors are
// items 8, 10, ..., 26.
constexpr Row kRevOverrun[] = {kSize,
                               One(2, "Flags", 4, ItemU32),
                               One(3, "Hysteresis RPM", 8, ItemU16),
                               One(4, "VR Hysteresis RPM", 10, ItemU16),
                               One(5, "Takeover RPM", 12, ItemU16),
                               One(6, "Fuel Scalar", 14, ItemU8),
                               Many(7, 2, "Corr Table TPS", 15, 3, 10, ItemU16),
                               Many(8, 2, "Corr Table Factor", 17, 3, 10, ItemU8)};

// Ten 3-byte pairs from offset 11, a signed temperature followed by a signed trim.
constexpr Row kStartFuel[] = {kSize,
                              One(2, "Mode", 4, ItemU8),
                              One(3, "Run Time", 5, ItemU32),
                              One(4, "Run Time Adjustment", 9, ItemS8),
                              One(5, "Temperature Table Size", 10, ItemU8),
                              Many(6, 2, "Temperature Table Temp", 11, 3, 10, ItemS16),
                              Many(7, 2, "Temperature Table Trim", 13, 3, 10, ItemS8)};

constexpr Row kAccelPump[] = {kSize, One(2, "Mode", 4, ItemU8), One(3, "Trigger ROC", 5, ItemS16),
                              One(4, "Num Revs", 7, ItemU16), One(5, "Adjustment", 9, ItemS8)};

// Thirty fixed fields whose offsets follow their sizes; for example, Engine Run Time at offset 10
// takes four bytes, so Engine Temperature starts at 14.
constexpr Row kAutoTune[] = {kSize,
                             One(2, "Flags", 4, ItemU32),
                             One(3, "Control Rate", 8, ItemU8),
                             One(4, "Min Rate", 9, ItemU8),
                             One(5, "Engine Run Time", 10, ItemU32),
                             One(6, "Engine Temperature", 14, ItemS16),
                             One(7, "Max Enrichment", 16, ItemS8),
                             One(8, "Max Enleanment", 17, ItemS8),
                             One(9, "Max Target AFR", 18, ItemU8),
                             One(10, "Min Target AFR", 19, ItemU8),
                             One(11, "Max Sample AFR", 20, ItemU8),
                             One(12, "Min Sample AFR", 21, ItemU8),
                             One(13, "TPS Filter Max Accel", 22, ItemS16),
                             One(14, "TPS Filter Max Decel", 24, ItemS16),
                             One(15, "TPS Filter Time", 26, ItemU16),
                             One(16, "Enrich Min Integrator Step", 28, ItemU8),
                             One(17, "Enrich Max Integrator Step", 29, ItemU8),
                             One(18, "Enrich Threshold", 30, ItemU8),
                             One(19, "Enrich Slope", 31, ItemU8),
                             One(20, "Enlean Min Integrator Step", 32, ItemU8),
                             One(21, "Enlean Max Integrator Step", 33, ItemU8),
                             One(22, "Enlean Threshold", 34, ItemU8),
                             One(23, "Enlean Slope", 35, ItemU8),
                             One(24, "Sensor Check RPM Range", 36, ItemU16),
                             One(25, "Sensor Check TPS Range", 38, ItemU16),
                             One(26, "Sensor Check Percent Adjustment", 40, ItemU8),
                             One(27, "Sensor Check Percent Correction", 41, ItemU8),
                             One(28, "Switch Digital Input", 42, ItemU8),
                             One(29, "Switch State", 43, ItemU8),
                             One(30, "Switch Filter Time", 44, ItemU16)};

// Two SFM mode words (items 2 and 3 at offsets 4 and 8), then a count and ten one-byte module IDs
// as items 5 to 14 from offset 13.
constexpr Row kNetwork[] = {kSize, Many(2, 1, "SFM Mode", 4, 4, 2, ItemU32),
                            One(4, "Num Modules", 12, ItemU8), Many(5, 1, "Module ID", 13, 1, 10, ItemU8)};

// Eight channel words from offset 10, items 4 to 11.
constexpr Row kCanTx[] = {kSize, One(2, "Event Flags", 4, ItemU32), One(3, "Rate", 8, ItemU16),
                          Many(4, 1, "Channels", 10, 4, 8, ItemU32)};

// Sixteen channel records of 46 bytes from offset 9, 15 items each. Record n numbers its fields 4
// + 15n to 18 + 15n, so the last record ends at item 243 and byte 744.
constexpr Row kCanRx[] = {kSize,
                          One(2, "Event Flags", 4, ItemU32),
                          One(3, "Num Channels", 8, ItemU8),
                          Many(4, 15, "Channel Mask ID", 9, 46, 16, ItemU32),
                          Many(5, 15, "Channel Mask Data A", 13, 46, 16, ItemU32),
                          Many(6, 15, "Channel Mask Data B", 17, 46, 16, ItemU32),
                          Many(7, 15, "Channel Filter ID", 21, 46, 16, ItemU32),
                          Many(8, 15, "Channel Filter Data A", 25, 46, 16, ItemU32),
                          Many(9, 15, "Channel Filter Data B", 29, 46, 16, ItemU32),
                          Many(10, 15, "Channel Offset", 33, 46, 16, ItemU8),
                          Many(11, 15, "Channel Input Type", 34, 46, 16, ItemU8),
                          Many(12, 15, "Channel Output Type", 35, 46, 16, ItemU8),
                          Many(13, 15, "Channel ID", 36, 46, 16, ItemU8),
                          Many(14, 15, "Channel Input Minimum", 37, 46, 16, ItemS32),
                          Many(15, 15, "Channel Input Maximum", 41, 46, 16, ItemS32),
                          Many(16, 15, "Channel Output Minimum", 45, 46, 16, ItemS32),
                          Many(17, 15, "Channel Output Maximum", 49, 46, 16, ItemS32),
                          Many(18, 15, "Channel Timeout", 53, 46, 16, ItemU16)};

// Two 26-byte channel records from offset 11, 13 items each (7 to 19 and 20 to 32); the trailing
// fields start at item 33, offset 63 = 11 + 2 × 26.
constexpr Row kO2[] = {kSize,
                       One(2, "Num Channels", 4, ItemU8),
                       One(3, "Temp Sample Rate", 5, ItemU16),
                       One(4, "Temp Average Count", 7, ItemU8),
                       One(5, "O2 Voltage Sample Rate", 8, ItemU16),
                       One(6, "O2 Voltage Average Count", 10, ItemU8),
                       Many(7, 13, "Cold Offset", 11, 26, 2, ItemU16),
                       Many(8, 13, "Hot Offset", 13, 26, 2, ItemU16),
                       Many(9, 13, "High Temp Volts", 15, 26, 2, ItemU16),
                       Many(10, 13, "Low Temp Volts", 17, 26, 2, ItemU16),
                       Many(11, 13, "Hysteresis", 19, 26, 2, ItemU16),
                       Many(12, 13, "Lean Slope", 21, 26, 2, ItemU16),
                       Many(13, 13, "Rich Slope", 23, 26, 2, ItemU16),
                       Many(14, 13, "ECU Target", 25, 26, 2, ItemU16),
                       Many(15, 13, "Base Target", 27, 26, 2, ItemU16),
                       Many(16, 13, "Output Low Volts", 29, 26, 2, ItemU16),
                       Many(17, 13, "Output High Volts", 31, 26, 2, ItemU16),
                       Many(18, 13, "Sensor Ready Volts", 33, 26, 2, ItemU16),
                       Many(19, 13, "Factory Base Target", 35, 26, 2, ItemU16),
                       One(33, "Resistor", 63, ItemU32),
                       One(34, "Minimum Base Target", 67, ItemU16),
                       One(35, "Maximum Base Target", 69, ItemU16)};

// Three 12-byte channel records from offset 5, seven items each: 3 to 9, 10 to 16 and 17 to 23.
constexpr Row kTrimPot[] = {kSize,
                            One(2, "Num Channels", 4, ItemU8),
                            Many(3, 7, "Volts Low", 5, 12, 3, ItemU16),
                            Many(4, 7, "Volts High", 7, 12, 3, ItemU16),
                            Many(5, 7, "Percent Low", 9, 12, 3, ItemS16),
                            Many(6, 7, "Percent High", 11, 12, 3, ItemS16),
                            Many(7, 7, "Interval", 13, 12, 3, ItemU16),
                            Many(8, 7, "Average Count", 15, 12, 3, ItemU8),
                            Many(9, 7, "Analog Channel", 16, 12, 3, ItemU8)};

// Ten 4-byte pulse widths (offsets 10 to 46) paired with ten 2-byte percents from offset 50;
// numbers alternate as in the TPS table.
constexpr Row kPulseWidthTuning[] = {kSize,
                                     One(2, "Mode", 4, ItemU8),
                                     One(3, "Input Channel", 5, ItemU8),
                                     One(4, "Sample Rate", 6, ItemU16),
                                     One(5, "Average Count", 8, ItemU8),
                                     One(6, "Table Size", 9, ItemU8),
                                     Many(7, 2, "Pulse Width", 10, 4, 10, ItemU32),
                                     Many(8, 2, "Percent", 50, 2, 10, ItemU16)};

constexpr Row kGlobalTrim[] = {kSize,
                               One(2, "RPM Low", 4, ItemU16),
                               One(3, "RPM Width", 6, ItemU16),
                               One(4, "RPM High", 8, ItemU16),
                               One(5, "Low Trim Value", 10, ItemS16),
                               One(6, "Mid Trim Value", 12, ItemS16),
                               One(7, "High Trim Value", 14, ItemS16),
                               One(8, "Dont Trim RPM Low", 16, ItemU16),
                               One(9, "Dont Trim RPM High", 18, ItemU16),
                               One(10, "Dont Trim TPS Low", 20, ItemU16),
                               One(11, "Dont Trim TPS High", 22, ItemU16),
                               One(12, "Mode", 24, ItemU8)};

// Ten one-byte user positions, items 4 to 13 at offsets 6 to 15.
constexpr Row kMultipleMapSwitch[] = {kSize, One(2, "Mode", 4, ItemU8), One(3, "Map Position", 5, ItemU8),
                                      Many(4, 1, "User Position", 6, 1, 10, ItemU8)};

// Maps a block type to its row table. The arrays have static storage, so the returned span stays
// valid. Types 1, 5 and 9, and any other value not listed here, get an empty span.
std::span<const Row> RowsOf(int type) {
  switch (type) {
    case 2:
      return kSystem;
    case 3:
      return kAdc;
    case 4:
      return kDac;
    case 6:
      return kDevice;
    case 7:
      return kChannel;
    case 8:
      return kVr;
    case 10:
      return kTps;
    case 11:
      return kSpeedGear;
    case 12:
      return kJ1850;
    case 13:
      return kSystemVoltage;
    case 14:
      return kEngineTemp;
    case 15:
      return kPressure;
    case 16:
      return kWideband;
    case 17:
      return kFeature;
    case 18:
      return kMapSwitch;
    case 19:
      return kQuickShift;
    case 20:
      return kRevLimit;
    case 21:
      return kRevOverrun;
    case 22:
      return kStartFuel;
    case 23:
      return kAccelPump;
    case 24:
      return kAutoTune;
    case 25:
      return kNetwork;
    case 26:
      return kCanTx;
    case 27:
      return kCanRx;
    case 28:
      return kO2;
    case 29:
      return kTrimPot;
    case 30:
      return kPulseWidthTuning;
    case 31:
      return kGlobalTrim;
    case 32:
      return kMultipleMapSwitch;
    default:
      return {};
  }
}

// Expands rows in order into a new list. All repetitions of one row stay together, so the items of
// interleaved records are not in number order.
std::unique_ptr<TQVSCfgItemList> BuildItems(std::span<const Row> rows) {
  auto list = std::make_unique<TQVSCfgItemList>();
  for (const Row& row : rows) {
    // The single-item form: its name gets no index suffix.
    if (row.count == 0) {
      list->Add(std::make_unique<TQVSCfgItem>(row.number, row.name, row.offset, row.type));
      continue;
    }
    for (int n = 0; n < row.count; ++n) {
      // For n = 1 of the wideband Extended ID row this gives item 7, "Extended ID 1", at offset
      // 11.
      list->Add(std::make_unique<TQVSCfgItem>(row.number + n * row.numberStep,
                                              std::string(row.name) + " " + std::to_string(n),
                                              row.offset + n * row.offsetStep, row.type));
    }
  }
  return list;
}

// The block-type range the catalogue covers; ItemsOf uses it to keep its index inside items_.
bool IsBlockType(int type) { return type >= 1 && type <= TQVSCatalogue::BlockTypeCount; }

// The memory group of the blocks a directory lists.
int GroupListedIn(blocks::Directory directory) {
  // Read-only tables map to group 1, read-write tables to 2, FRAM and feature blocks to 3, and
  // hardware info and boot block to 0.
  switch (directory) {
    case blocks::Directory::ROTable:
      return 1;
    case blocks::Directory::RWTable:
      return 2;
    case blocks::Directory::FramTable:
    case blocks::Directory::Feature:
      return 3;
    case blocks::Directory::HardwareInfo:
    case blocks::Directory::BootBlock:
      return 0;
  }
  // Reached only for a directory value outside the enumerators, since the switch has no default.
  return 0;
}

}  // namespace

TQVSCatalogue::TQVSCatalogue() {
  // Each number is the array position plus one.
  for (std::size_t i = 0; i < kActions.size(); ++i)
    actions_.Add(std::make_unique<TQVSItem>(static_cast<std::int32_t>(i + 1), kActions[i]));
  for (std::size_t i = 0; i < kOperators.size(); ++i)
    operators_.Add(std::make_unique<TQVSItem>(static_cast<std::int32_t>(i + 1), kOperators[i]));
  for (int type = 1; type <= BlockTypeCount; ++type) {
    // Each type from 1 to BlockTypeCount is named from its memory-block descriptor, so the
    // constructor relies on BySectionType finding one for every such type.
    blocks_.Add(std::make_unique<TQVSItem>(type, std::string(blocks::BySectionType(type)->name)));
    const std::span<const Row> rows = RowsOf(type);
    // Types with an empty table keep a null item list.
    if (!rows.empty()) items_[static_cast<std::size_t>(type)] = BuildItems(rows);
  }
}

// Built on first use; a function-local static is initialised once even when first calls run at the
// same time, and the catalogue is read-only afterwards.
const TQVSCatalogue& TQVSCatalogue::Instance() {
  static const TQVSCatalogue catalogue;
  return catalogue;
}

// Read from the memory-block descriptors, not from the catalogue; 0 for a type with no descriptor.
int TQVSCatalogue::BlockSize(int type) {
  const blocks::BlockDescriptor* block = blocks::BySectionType(type);
  return block != nullptr ? block->size : 0;
}

// Returns 0 both for a type without a descriptor and for blocks in the hardware-info or boot-block
// directories.
int TQVSCatalogue::Group(int type) {
  const blocks::BlockDescriptor* block = blocks::BySectionType(type);
  return block != nullptr ? GroupListedIn(block->directory) : 0;
}

// Looked up by number among the names the constructor built, so any type outside 1 to
// BlockTypeCount reads "Invalid".
std::string TQVSCatalogue::BlockName(int type) const {
  const TQVSItem* block = blocks_.FindByNumber(type);
  return block != nullptr ? block->Name : "Invalid";
}

// Null for types out of range and for in-range types RowsOf does not list; the returned list stays
// owned by the catalogue.
const TQVSCfgItemList* TQVSCatalogue::ItemsOf(int type) const {
  return IsBlockType(type) ? items_[static_cast<std::size_t>(type)].get() : nullptr;
}
