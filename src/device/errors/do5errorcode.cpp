/*
 * Turns the entries a module logs into text and keeps them in a list. A code number's text is
 * found by binary search in a table sorted by code, and a severity name comes from the top two
 * bits of the code word. The list owns its entries and takes its mutex in every method here. One
 * thread may fill it from a module's error-code record while another counts or reads it.
 * AddFromRecord appends under a single lock, so a reader sees either none or all of one record's
 * entries.
 */
#include "device/errors/do5errorcode.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/bytes.h"

namespace {

// Pairs a code number with its fixed text; the table below is an array of these, kept in ascending
// order of code so that it can be searched by halves.
struct CodeText {
  // Must increase strictly from entry to entry; a number out of order can make the search in
  // ErrorCodeDescription miss it or its neighbours.
  int code;
  // A string literal with static storage, so ErrorCodeDescription can hand the pointer out with no
  // owner needed to free it.
  const char* text;
};

// Sorted by code number.
constexpr CodeText kDescriptions[] = {
    {1, "Read Only Flash - Invalid Table"},
    {2, "Read Only Flash - Invalid Table Size"},
    {3, "System Configuration - Invalid Address"},
    {4, "System Configuration - Invalid Num Channels"},
    {5, "System Configuration - Invalid Num Cylinders"},
    {6, "System Configuration - Invalid Num Gears"},
    {7, "System Configuration - Invalid Associated Cylinders"},
    {8, "System Configuration - Invalid Channel Type"},
    {9, "ADC Configuration - Invalid Address"},
    {10, "ADC Configuration - Invalid Mode"},
    {11, "ADC Configuration - Invalid HW Channel"},
    {12, "ADC Configuration - Invalid Min Ticks"},
    {13, "ADC Configuration - Invalid Max Ticks"},
    {14, "Read/Write - Invalid Table"},
    {15, "Read/Write - Invalid Table Size"},
    {16, "Device Configuration - Invalid Address"},
    {17, "Device Configuration - Invalid RPM Source"},
    {18, "Device Configuration - Invalid Dual Slope Threshold"},
    {19, "Device Configuration - Invalid Dual Slope Step Size"},
    {20, "Device Configuration - Invalid Map"},
    {21, "Device Configuration - Invalid Max Fuel Enrich"},
    {22, "Device Configuration - Invalid Max Fuel Enlean"},
    {23, "Device Configuration - Invalid Max Ignition Advance"},
    {24, "Device Configuration - Invalid Max Ignition Retard"},
    {25, "VR Configuration - Invalid Address"},
    {26, "VR Configuration - Invalid System Cfg"},
    {27, "VR Configuration - Invalid Trigger Edge"},
    {28, "VR Configuration - Invalid Decay Rate"},
    {29, "VR Configuration - Invalid Num Sections"},
    {30, "VR Configuration - Invalid RPM Multiplier"},
    {31, "VR Configuration - Invalid Timeout"},
    {32, "VR Configuration - Invalid Output Width"},
    {33, "VR Configuration - Invalid Output Offset"},
    {34, "VR Configuration - Invalid Output Accel"},
    {35, "Channel Configuration - Invalid Address"},
    {36, "Channel Configuration - Invalid Start Count"},
    {37, "Channel Configuration - Invalid Timeout"},
    {38, "Channel Configuration - Invalid Toggle On Time"},
    {39, "Channel Configuration - Invalid Toggle Off Time"},
    {40, "Base Configuration - Invalid Boot Info"},
    {41, "Base Configuration - Invalid Default Cfg Address"},
    {42, "Base Configuration - Invalid FRAM Cfg Address"},
    {43, "Feature Configuration - Invalid Address"},
    {44, "Map Switch Configuration - Invalid Address"},
    {45, "Map Switch Configuration - Invalid Digital Input"},
    {46, "Map Switch Configuration - Invalid Trigger State"},
    {47, "Map Switch Configuration - Invalid Map Position"},
    {48, "Map Switch Configuration - Invalid Filter Time"},
    {49, "Quick Shift Configuration - Invalid Address"},
    {50, "Quick Shift Configuration - Invalid Digital Input"},
    {51, "Quick Shift Configuration - Invalid Trigger Edge"},
    {52, "Quick Shift Configuration - Invalid Mode"},
    {53, "Quick Shift Configuration - Invalid Minimum RPM"},
    {54, "Quick Shift Configuration - Invalid Filter Time"},
    {55, "Quick Shift Configuration - Invalid Kill Time"},
    {56, "Rev Limit Configuration - Invalid Address"},
    {57, "Rev Limit Configuration - Invalid Mode"},
    {58, "Rev Limit Configuration - Invalid RPM"},
    {59, "Rev Limit Configuration - Invalid Offset"},
    {60, "Rev Overrun Configuration - Invalid Address"},
    {61, "Rev Overrun Configuration - Rev Limit Not Enabled"},
    {62, "Rev Overrun Configuration - Invalid Hysteresis"},
    {63, "Rev Overrun Configuration - Invalid Takeover"},
    {64, "Start Fuel Configuration - Invalid Address"},
    {65, "Start Fuel Configuration - Invalid Mode"},
    {66, "Start Fuel Configuration - Invalid Run Time"},
    {67, "Start Fuel Configuration - Invalid Adjustment"},
    {68, "Start Fuel Configuration - Invalid Table Size"},
    {69, "Accel Pump Configuration - Invalid Address"},
    {70, "Accel Pump Configuration - Invalid Mode"},
    {71, "Accel Pump Configuration - Invalid Number of Revs"},
    {72, "Accel Pump Configuration - Invalid Adjustment"},
    {73, "Auto Tune Configuration - Invalid Address"},
    {74, "Auto Tune Configuration - Invalid Required Run Time"},
    {75, "Auto Tune Configuration - Invalid Required  Engine Temp"},
    {76, "Auto Tune Configuration - Invalid Max Enrichment"},
    {77, "Auto Tune Configuration - Invalid Max Enleanment"},
    {78, "Auto Tune Configuration - Invalid Integrator Step Size"},
    {79, "Auto Tune Configuration - Invalid Max Target AFR"},
    {80, "Auto Tune Configuration - Invalid Min Target AFR"},
    {81, "Auto Tune Configuration - Invalid Max Sample AFR"},
    {82, "Auto Tune Configuration - Invalid Min Sample AFR"},
    {83, "Auto Tune Configuration - Invalid Min Rate"},
    {84, "Auto Tune Configuration - Invalid Control Rate"},
    {85, "Auto Tune Configuration - Invalid Enrichment Min Integrator Step Size"},
    {86, "Auto Tune Configuration - Invalid Enrichment Max Integrator Step Size"},
    {87, "Auto Tune Configuration - Invalid Enrichment Threshold"},
    {88, "Auto Tune Configuration - Invalid Enrichment Slope"},
    {89, "Auto Tune Configuration - Invalid Enleanment Min Integrator Step Size"},
    {90, "Auto Tune Configuration - Invalid Enleanment Min Integrator Step Size"},
    {91, "Auto Tune Configuration - Invalid Enleanment Threshold"},
    {92, "Auto Tune Configuration - Invalid Enleanment Slope"},
    {93, "Auto Tune Configuration - Invalid TPS Filter Accel"},
    {94, "Auto Tune Configuration - Invalid TPS Filter Decel"},
    {95, "Auto Tune Configuration - Invalid TPS Filter Time"},
    {96, "Auto Tune Configuration - Invalid Sensor Check RPM Range"},
    {97, "Auto Tune Configuration - Invalid Sensor Check TPS Range"},
    {98, "Auto Tune Configuration - Invalid Sensor Check Percent Adjustment"},
    {99, "Auto Tune Configuration - Invalid Sensor Check Percent Correction"},
    {100, "Auto Tune Configuration - Invalid Switch Digital Input"},
    {101, "Auto Tune Configuration - Invalid Switch State"},
    {102, "Auto Tune Configuration - Invalid Switch Filter Time"},
    {103, "TPS Configuration - Invalid Address"},
    {104, "TPS Configuration - Invalid Mode"},
    {105, "TPS Configuration - Invalid Analog Channel"},
    {106, "TPS Configuration - Invalid Table Size"},
    {107, "TPS Configuration - Invalid Sample Rate"},
    {108, "TPS Configuration - Invalid Average Count"},
    {109, "TPS Configuration - Invalid Rate Of Change Rate"},
    {110, "Speed/Gear Configuration - Invalid Address"},
    {111, "Speed/Gear Configuration - Invalid Speed Mode"},
    {112, "Speed/Gear Configuration - Invalid Speed Trigger Edge"},
    {113, "Speed/Gear Configuration - Invalid Speed Sample Rate"},
    {114, "Speed/Gear Configuration - Invalid Speed Hardware Average Count"},
    {115, "Speed/Gear Configuration - Invalid Speed Software Average Count"},
    {116, "Speed/Gear Configuration - Invalid Speed Timeout"},
    {117, "Speed/Gear Configuration - Invalid Gear Mode"},
    {118, "Speed/Gear Configuration - Invalid Gear Stability Time"},
    {119, "Speed/Gear Configuration - Invalid Gear Sample Rate"},
    {120, "Speed/Gear Configuration - Invalid Gear Analog Channel"},
    {121, "Speed/Gear Configuration - Invalid Gear Analog Average Count"},
    {122, "J1850 Configuration - Invalid Address"},
    {123, "J1850 Configuration - Invalid Sample Rate"},
    {124, "Wideband Configuration - Invalid Address"},
    {125, "Wideband Configuration - Invalid Number Of Modules"},
    {126, "Wideband Configuration - Invalid Timeout"},
    {127, "Engine Temp Configuration - Invalid Address"},
    {128, "Engine Temp Configuration - Invalid Mode"},
    {129, "Engine Temp Configuration - Invalid Analog Channel"},
    {130, "Engine Temp Configuration - Invalid Table Size"},
    {131, "Engine Temp Configuration - Invalid Sample Rate"},
    {132, "Engine Temp Configuration - Invalid Analog Average Count"},
    {133, "Pressure Configuration - Invalid Address"},
    {134, "Pressure Configuration - Invalid Mode"},
    {135, "Pressure Configuration - Invalid Analog Channel"},
    {136, "Pressure Configuration - Invalid Table Size"},
    {137, "Pressure Configuration - Invalid Sample Rate"},
    {138, "Pressure Configuration - Invalid Analog Average Count"},
    {139, "System Voltage Configuration - Invalid Address"},
    {140, "System Voltage Configuration - Invalid Mode"},
    {141, "System Voltage Configuration - Invalid Analog Channel"},
    {142, "System Voltage Configuration - Invalid Sample Rate"},
    {143, "System Voltage Configuration - Invalid Analog Average Count"},
    {144, "CAN Rx Configuration - Invalid Address"},
    {145, "CAN Rx Configuration - Invalid Number Of Channels"},
    {146, "CAN Rx Configuration - Invalid Data Offset"},
    {147, "CAN Rx Configuration - Invalid Input Data Type"},
    {148, "CAN Rx Configuration - Invalid Output Data Type"},
    {149, "CAN Rx Configuration - Invalid Offset/Size"},
    {150, "CAN Tx Configuration - Invalid Address"},
    {151, "CAN Tx Configuration - Invalid Rate"},
    {152, "HV Flyback Configuration - Invalid Address"},
    {155, "Launch Control Configuration - Invalid Address"},
    {156, "Launch Control Configuration - Invalid Flags"},
    {157, "Launch Control Configuration - Invalid Digital Input"},
    {158, "Launch Control Configuration - Invalid Switch State"},
    {159, "Launch Control Configuration - Invalid RPM"},
    {160, "Launch Control Configuration - Invalid Mode"},
    {161, "Launch Control Configuration - Invalid Offset"},
    {162, "Launch Control Configuration - Invalid Switch Filter Time"},
    {163, "Launch Control Configuration - Invalid Time"},
    {164, "Launch Control Configuration - Invalid CAN Mode"},
    {165, "Speed Limiter Configuration - Invalid Address"},
    {166, "Speed Limiter Configuration - Invalid Flags"},
    {167, "Speed Limiter Configuration - Invalid Digital Input"},
    {168, "Speed Limiter Configuration - Invalid Switch State"},
    {169, "Speed Limiter Configuration - Invalid Switch Filter Time"},
    {170, "Speed Limiter Configuration - Invalid Speed"},
    {171, "Speed Limiter Configuration - Invalid Mode"},
    {172, "Speed Limiter Configuration - Invalid Offset"},
    {173, "Speed Limiter Configuration - Invalid Gear Selection"},
    {174, "Speed Limiter Configuration - Invalid RPM"},
    {304, "Table Module - No Table Headers"},
    {305, "Table Module - Invalid Number Of Table Headers"},
    {306, "Table Module - Invalid Number Of Table Headers Per Map"},
    {307, "Table Module - Invalid Table Header Address"},
    {308, "Table Module - Invalid X Axis Element Count"},
    {309, "Table Module - Invalid Y Axis Element Count"},
    {310, "Table Module - Invalid Header Cache Pointer"},
    {2303, "VR Module - Signal Unsync'd"},
    {3000, "O2 Configuration - Invalid Address"},
    {3001, "O2 Configuration - Invalid Num Channels"},
    {3002, "O2 Configuration - Invalid Sample Rate"},
    {3003, "O2 Configuration - Invalid Num Analog Average Count"},
    {3050, "Global Trim Configuration - Invalid Address"},
    {3051, "Global Trim Configuration - Invalid Trim Adjustment"},
    {3052, "Global Trim Configuration - Invalid Trim Mode"},
    {3100, "Trim Pot Configuration - Invalid Num Trim Pots"},
    {3101, "Trim Pot Configuration - Invalid Percent"},
    {3102, "Trim Pot Configuration - Invalid Voltage"},
    {3103, "Trim Pot Configuration - Invalid Address"},
    {3150, "Mutiple Map Switch Configuration - Invalid Address"},
    {3151, "Mutiple Map Switch Configuration - Invalid Switch Mode"},
    {3200, "DAC Configuration - Invalid Mode"},
    {3201, "DAC Configuration - Invalid Hardware Channel"},
    {3202, "DAC Configuration - Invalid Minimum Ticks"},
    {3203, "DAC Configuration - Invalid Maximum Ticks"},
    {3204, "DAC Configuration - Invalid Address"},
    {3250, "Pulse Width Tuning Configuration - Invalid Mode"},
    {3251, "Pulse Width Tuning Configuration - Invalid Channel"},
    {3252, "Pulse Width Tuning Configuration - Invalid Sample Rate"},
    {3253, "Pulse Width Tuning Configuration - Invalid Average Count"},
    {3254, "Pulse Width Tuning Configuration - Invalid Table Size"},
    {3255, "Pulse Width Tuning Configuration - Invalid Address"},
    {3400, "EX Configuration - Invalid TP Low"},
    {3401, "EX Configuration - Invalid TP High"},
    {3402, "EX Configuration - Invalid RPM Low"},
    {3403, "EX Configuration - Invalid RPM High"},
    {3404, "EX Configuration - Invalid Address"},
};

// Indexed by the top two bits of a code word, which for a 32-bit word can only be 0 to 3, so the
// index never runs past these four names.
constexpr std::array<const char*, 4> kSeverities = {"Low", "Medium", "High", "Fatal"};

}  // namespace

const char* ErrorCodeDescription(int code) {
  const auto* end = std::end(kDescriptions);
  // The comparator takes the table entry first and the searched number second, the order
  // lower_bound uses for its element-to-value test.
  const auto* it = std::lower_bound(std::begin(kDescriptions), end, code,
                                    [](const CodeText& entry, int c) { return entry.code < c; });
  // Both tests are needed: `it` may be the end of the table, and an entry that is not the end may
  // hold a larger code than the one asked for.
  return it != end && it->code == code ? it->text : "???";
}

// Code() masks the word to its low 27 bits before the lookup, so the severity bits never reach it:
// word 0xC0000005 looks up 5. The returned C string is copied into the result.
std::string TZR5ErrorCode::Description() const { return ErrorCodeDescription(Code()); }

// An unsigned 32-bit shift by 30 leaves 0 to 3: word 0x80000001 gives 2, "High", and 0xC0000005
// gives 3, "Fatal".
std::string TZR5ErrorCode::SeverityText() const { return kSeverities[CodeWord >> 30]; }

// Takes ownership of the entry, which lives until Clear or the list's destruction. The lock orders
// this append against concurrent calls of the other methods here.
void TZR5ErrorCodeList::Add(std::unique_ptr<TZR5ErrorCode> code) {
  std::lock_guard hold(mutex_);
  items_.push_back(std::move(code));
}

// Returns a borrowed pointer, or null for an index outside 0 to Count()-1. The lock covers only
// the lookup, so the pointer stays valid only until Clear destroys the entry.
TZR5ErrorCode* TZR5ErrorCodeList::Get(int index) {
  std::lock_guard hold(mutex_);
  // The sign test comes first, because the cast to size_t would turn a negative index into a very
  // large one.
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

// A snapshot only: another thread may add or clear entries as soon as the lock is released, so
// Count followed by Get can still yield null.
int TZR5ErrorCodeList::Count() {
  std::lock_guard hold(mutex_);
  return static_cast<int>(items_.size());
}

// Destroys every entry the list owns; pointers obtained earlier from Get no longer point to live
// objects.
void TZR5ErrorCodeList::Clear() {
  std::lock_guard hold(mutex_);
  items_.clear();
}

// Appends to what the list already holds and does not clear it first. The layout is a u32 count at
// offset 0, then entry k's code word at 4+8k and its time stamp at 8+8k. The fifth entry (k=4)
// therefore ends at byte 44, the record size.
void TZR5ErrorCodeList::AddFromRecord(std::span<const std::uint8_t> record) {
  std::uint32_t count = 0;
  // The size test puts every offset read below inside the record, which is why the later Get
  // results are ignored. A short record, or a count that cannot be read, adds nothing.
  if (record.size() < kErrorRecordSize || !bytes::Get(record, 0, count)) return;
  // A count above the record's room is capped: a count of 9 reads the five entries that are there.
  count = std::min(count, kErrorRecordEntries);
  // One lock for the whole batch, so no other caller of the list sees a record half appended.
  std::lock_guard hold(mutex_);
  // Walks k from count-1 down to 0, so the list receives the record's last entry first. For count
  // 3, entries 2, 1 and 0 are read from offsets 20/24, 12/16 and 4/8. With count 0 the first test
  // fails at once, and the wrapped unsigned k is never used.
  for (std::uint32_t k = count; k-- > 0;) {
    std::uint32_t codeWord = 0;
    std::uint32_t timestamp = 0;
    (void)bytes::Get(record, 4 + 8 * k, codeWord);
    (void)bytes::Get(record, 8 + 8 * k, timestamp);
    // Every entry read is kept, whatever its code word, each as a newly owned object.
    items_.push_back(std::make_unique<TZR5ErrorCode>(codeWord, timestamp));
  }
}
