/*
 * Decides whether an update file's filter accepts a connected module. It checks the kind first,
 * then the serial number and model information, read from the module only when the filter lists
 * them. Any failed read counts as no match.
 */
#include "update/apply/zrfilefiltercompare.h"

#include <array>
#include <cstring>
#include <string_view>

#include "common/bytes.h"
#include "device/discovery/devicemanager.h"
#include "device/drivers/do5.h"

namespace {

// Byte positions inside the model-information record: a 16-byte model-number text at 4 and a
// two-byte map type at 20.
constexpr std::size_t kModelNumberOffset = 4;
constexpr std::size_t kModelNumberSize = 16;
constexpr std::size_t kMapTypeOffset = 20;

bool KindCanMatch(int kind) {
  return kind == KindDO5 || kind == KindDO5SFM || kind == KindDO5Ignition || kind == KindLFC ||
         kind == KindLFI;
}

// A text field of a module record, up to its first zero byte.
std::string_view TextField(const std::uint8_t* field, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(field);
  return {text, strnlen(text, size)};
}

}  // namespace

bool TZRFileFilterCompare::Matches(TDevManager& manager, const TZRFileFilter& filter, const TDeviceID& id) {
  // The kind is checked before a driver is looked up, so modules of other kinds are never queried.
  if (!KindCanMatch(id.Kind)) return false;
  TZR5* driver = WithCapability(manager.DriverFor(id), TCapability::Records);
  if (driver == nullptr) return false;
  if (!filter.AcceptsKind(id.Kind)) return false;

  // Only filters that list serial numbers cost a serial read.
  if (!filter.SerialNumbers.empty()) {
    std::array<std::uint8_t, TZR5::SerialNumberSize> serial{};
    if (driver->ReadSerialNumber(serial.data()) != 0) return false;
    if (!filter.AcceptsSerialNumber(TextField(serial.data(), serial.size()))) return false;
  }
  // A filter with neither model numbers nor map types matches without reading the model record.
  if (filter.ModelNumbers.empty() && filter.MapTypes.empty()) return true;

  std::array<std::uint8_t, TZR5::ModelInfoSize> model{};
  if (driver->ReadModelInfo(model.data()) != 0) return false;
  if (!filter.AcceptsModelNumber(TextField(model.data() + kModelNumberOffset, kModelNumberSize)))
    return false;
  std::uint16_t mapType = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(model), kMapTypeOffset, mapType);
  return filter.AcceptsMapType(mapType);
}
