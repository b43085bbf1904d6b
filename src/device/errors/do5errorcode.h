// One entry of a module's error log, and the list of them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/coretext.h"
#include "common/locklist.h"

class TZR5ErrorCode {
 public:
  TZR5ErrorCode(std::uint32_t codeWord, std::uint32_t timestamp) : CodeWord(codeWord), Timestamp_(timestamp) {}

  // The code number: bits 0-26 of the code word (bits 27-29 are unused).
  [[nodiscard]] int Code() const { return static_cast<int>(CodeWord & 0x7FFFFFFu); }
  // Milliseconds of module time at which the error was logged.
  [[nodiscard]] std::uint32_t Timestamp() const { return Timestamp_; }
  // The fixed text of the code, for the window to translate; "???" for a
  // code not in the table.
  [[nodiscard]] TCoreText Description() const;
  // Bits 30-31: "Low", "Medium", "High", "Fatal".
  [[nodiscard]] TCoreText SeverityText() const;

  std::uint32_t CodeWord;

 private:
  std::uint32_t Timestamp_;
};

// The text of a code number, or "???".
const char* ErrorCodeDescription(int code);

// Size of the module's error-code record: a u32 entry count, then five
// entries of (code word u32, time stamp u32).
inline constexpr std::size_t kErrorRecordSize = 44;
inline constexpr std::uint32_t kErrorRecordEntries = 5;

// The codes read from a module, in the order added; owns them.
class TZR5ErrorCodeList : public TLockList<std::unique_ptr<TZR5ErrorCode>> {
 public:
  // Appends the entries of a module's error-code record from the last to the
  // first. A count above five (the record's room) reads five entries; a
  // record shorter than `kErrorRecordSize` adds nothing.
  void AddFromRecord(std::span<const std::uint8_t> record);
};
