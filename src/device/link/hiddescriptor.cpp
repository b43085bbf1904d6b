/*
 * Walks a HID report descriptor item by item and keeps the global report size, count and id, with
 * push and pop, while it sums the bits that each report id declares for input and for output. The
 * longest report in each direction, rounded up to whole bytes plus the id byte, becomes the
 * result.
 */
#include "device/link/hiddescriptor.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/bytes.h"

namespace {

// Report item prefixes: bits 0-1 the data size code, 2-3 the type, 4-7 the tag.
enum ItemType { kMain = 0, kGlobal = 1 };
enum MainTag { kInput = 8, kOutput = 9 };
enum GlobalTag { kReportSize = 7, kReportId = 8, kReportCount = 9, kPush = 10, kPop = 11 };
constexpr std::uint8_t kLongItem = 0xFE;

struct GlobalState {
  std::uint64_t reportSize = 0;
  std::uint64_t reportCount = 0;
  std::uint32_t reportId = 0;
};

struct ReportBits {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
};

// Rounds up to whole bytes and adds the id byte, capped at 65536: 12 bits give 2 + 1 = 3 bytes.
int BytesWithId(std::uint64_t bits) {
  const std::uint64_t bytes = (bits + 7) / 8 + 1;
  return bytes > 65536 ? 65536 : static_cast<int>(bytes);
}

}  // namespace

bool ParseHIDReportLengths(std::span<const std::uint8_t> descriptor, THIDReportLengths& lengths) {
  GlobalState state;
  std::vector<GlobalState> stack;
  std::map<std::uint32_t, ReportBits> reports;
  bool numbered = false;
  std::size_t i = 0;
  while (i < descriptor.size()) {
    const std::uint8_t prefix = descriptor[i];
    if (prefix == kLongItem) {
      // Prefix, data size, tag, then the data.
      const std::size_t left = descriptor.size() - i;
      // Both the three header bytes and the declared data must lie inside the buffer; comparing
      // against left - 3 keeps i + 3 + size from overflowing.
      if (left < 3 || left - 3 < descriptor[i + 1]) return false;
      i += 3 + descriptor[i + 1];
      continue;
    }
    // Size code 3 means four data bytes; codes 0 to 2 are the byte count itself.
    const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    // i is below the size here, so the subtraction cannot wrap; an item cut off at the end makes
    // the parse fail.
    if (descriptor.size() - i - 1 < size) return false;
    std::uint64_t data = 0;
    if (size > 0) (void)bytes::GetUnsigned(descriptor, i + 1, size, data);
    // At most four data bytes were read, so the value fits whole.
    const auto value = static_cast<std::uint32_t>(data);
    const int type = (prefix >> 2) & 3;
    const int tag = prefix >> 4;
    if (type == kGlobal) {
      if (tag == kReportSize) state.reportSize = value;
      if (tag == kReportCount) state.reportCount = value;
      if (tag == kReportId) {
        state.reportId = value;
        // Any report id item marks the reports as numbered, even one with id 0.
        numbered = true;
      }
      if (tag == kPush) stack.push_back(state);
      // A pop with an empty stack leaves the state as it is.
      if (tag == kPop && !stack.empty()) {
        state = stack.back();
        stack.pop_back();
      }
    } else if (type == kMain && (tag == kInput || tag == kOutput)) {
      // Fields declared before any report id item are counted under id 0.
      ReportBits& bits = reports[state.reportId];
      // Each field is capped so that no descriptor can overflow the sum.
      const std::uint64_t fieldBits = std::min<std::uint64_t>(state.reportSize * state.reportCount, 1u << 24);
      (tag == kInput ? bits.input : bits.output) += fieldBits;
    }
    i += 1 + size;
  }
  // Reset here, so a direction without fields stays 0, and an empty descriptor still returns true
  // with both lengths 0.
  lengths = {};
  lengths.Numbered = numbered;
  for (const auto& [id, bits] : reports) {
    if (bits.input) lengths.Input = std::max(lengths.Input, BytesWithId(bits.input));
    if (bits.output) lengths.Output = std::max(lengths.Output, BytesWithId(bits.output));
  }
  return true;
}
