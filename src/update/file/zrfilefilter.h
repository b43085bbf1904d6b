// The device filter of an update file or of one of its setup records: which
// module kinds, serial numbers, model numbers and map types it is meant for.
// The tests here need no module; the comparison with a connected module
// (reading its serial number and model record) is TZRFileFilterCompare.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TZRFileFilter {
 public:
  // File form: a 1-byte kind-test flag and a 32-bit kind mask; serial and
  // model entries are 16-byte zero-padded texts; map types 32-bit integers.
  static constexpr std::size_t RecordSize = 5;
  static constexpr std::size_t TextEntrySize = 16;
  static constexpr std::size_t MapTypeEntrySize = 4;

  std::vector<std::string> SerialNumbers;  // empty: any
  std::vector<std::string> ModelNumbers;   // empty: any
  std::vector<std::int32_t> MapTypes;      // empty: any
  std::uint8_t KindMask = 0;               // bit 0 kind 1, 1 kind 2, 2 kind 3, 3 kind 6, 4 kind 7, 5 kind 8
  std::uint8_t KindTest = 0;               // 0: the kind test is off

  // Keeps bits 0 to 5 of the file's 32-bit mask.
  void SetKindMask(std::uint32_t flags);
  // Empties the lists and the mask; KindTest stays (every read sets it).
  void Clear();

  // The mask bit of a device kind, or -1 for a kind the mask cannot name.
  static int KindBit(int deviceKind);

  // The four tests, each passing when its list is empty (or the kind test
  // is off). Texts compare ignoring letter case.
  [[nodiscard]] bool AcceptsKind(int deviceKind) const;
  [[nodiscard]] bool AcceptsSerialNumber(std::string_view serialNumber) const;
  [[nodiscard]] bool AcceptsModelNumber(std::string_view modelNumber) const;
  [[nodiscard]] bool AcceptsMapType(std::uint16_t mapType) const;
};
