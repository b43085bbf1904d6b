/*
 * Implements the device filter's tests. Each list test passes when its list is empty, and
 * otherwise only when an entry matches. The kind test maps a device kind to one of six mask bits
 * through KindBit and always passes while KindTest is zero.
 */
#include "update/file/zrfilefilter.h"

#include <algorithm>
#include <cctype>

namespace {

// The two-range std::equal also compares lengths, so "ab" and "abc" differ. toupper gets unsigned
// char values because a negative char is outside its range.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
  });
}

bool ContainsText(const std::vector<std::string>& list, std::string_view text) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& entry) { return EqualsIgnoringCase(entry, text); });
}

}  // namespace

void TZRFileFilter::SetKindMask(std::uint32_t flags) { KindMask = static_cast<std::uint8_t>(flags & 0x3Fu); }

void TZRFileFilter::Clear() {
  KindMask = 0;
  SerialNumbers.clear();
  ModelNumbers.clear();
  MapTypes.clear();
}

int TZRFileFilter::KindBit(int deviceKind) {
  switch (deviceKind) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 3:
      return 2;
    case 6:
      return 3;
    case 7:
      return 4;
    case 8:
      return 5;
    default:
      return -1;
  }
}

// Example: kind 6 gives bit 3, so it passes only if KindMask has 0x08. Kind 4 gives -1 and fails
// whenever the test is on.
bool TZRFileFilter::AcceptsKind(int deviceKind) const {
  if (KindTest == 0) return true;
  const int bit = KindBit(deviceKind);
  return bit >= 0 && (KindMask & (1u << bit)) != 0;
}

bool TZRFileFilter::AcceptsSerialNumber(std::string_view serialNumber) const {
  return SerialNumbers.empty() || ContainsText(SerialNumbers, serialNumber);
}

bool TZRFileFilter::AcceptsModelNumber(std::string_view modelNumber) const {
  return ModelNumbers.empty() || ContainsText(ModelNumbers, modelNumber);
}

bool TZRFileFilter::AcceptsMapType(std::uint16_t mapType) const {
  return MapTypes.empty() ||
         std::find(MapTypes.begin(), MapTypes.end(), static_cast<std::int32_t>(mapType)) != MapTypes.end();
}
