// Common ground of the map model: the base of every object that lives at an
// address of a module's memory or a map file, the owning lists the model is
// made of, the value codecs by element type, and the two configuration
// records that a device map carries along.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/locklist.h"

// Element types of table values and axis breakpoints.
enum ZRElementType : std::uint8_t {
  ZRElementUnsigned8 = 1,
  ZRElementSigned8 = 2,
  ZRElementFuelByte = 3,
  ZRElementUnsigned16 = 4,
  ZRElementSigned16 = 5,
  ZRElementUnsigned32 = 6,
  ZRElementSigned32 = 7,
  ZRElementFloat = 8,
  ZRElementWide = 9,  // eight bytes of storage, no conversion
};

// Bytes one element of the type occupies; 0 for types without storage.
int ZRElementSize(std::uint8_t elementType);

// The stored number at `offset`, by element type (a fuel byte reads as its raw
// code). 0 when the element lies outside the buffer or the type has no
// conversion.
double ZRReadElement(std::span<const std::uint8_t> buffer, std::size_t offset, std::uint8_t elementType);

// Stores `value` at `offset`: truncated toward zero and cut to the element's
// width for the integer types, as a float for type 8. Writes nothing outside
// the buffer or for a type without conversion.
void ZRWriteElement(std::span<std::uint8_t> buffer, std::size_t offset, std::uint8_t elementType, double value);

// Base of axes, headers and tables: where the object's image lies.
class TZRMapObj {
 public:
  // Map position number the object belongs to.
  std::int32_t Position = 0;
  // Address of the image in the module's memory or in the map file it was
  // read from; for objects made in memory, a key unique among objects of the
  // same class and position within the device map.
  std::int32_t Address = 0;
};

// Layout record: bytes 4 to 14 of the module's "System" block.
struct TZRLayout {
  static constexpr std::size_t RecordSize = 11;
  std::array<std::uint8_t, RecordSize> Bytes{};

  [[nodiscard]] std::uint8_t Channels() const { return Bytes[0]; }
  [[nodiscard]] std::uint8_t Cylinders() const { return Bytes[1]; }
  [[nodiscard]] std::uint8_t Gears() const { return Bytes[2]; }
  // 0-based cylinder of output channel 0 to 3; 0 for other channels.
  [[nodiscard]] std::uint8_t AssociatedCylinder(int channel) const;
  // 1 = fuel, 2 = ignition; 0 for channels beyond 3.
  [[nodiscard]] std::uint8_t ChannelType(int channel) const;
};

// Wideband record: the module's whole "Wideband" block. Only the sensor
// count and the two cylinder masks are interpreted.
struct TZRWideband {
  static constexpr std::size_t RecordSize = 15;
  std::array<std::uint8_t, RecordSize> Bytes{};

  [[nodiscard]] std::uint8_t SensorModules() const { return Bytes[4]; }
  // Bit i set: sensor module `sensor` (0 or 1) watches output channel i.
  [[nodiscard]] std::uint8_t CylinderMask(int sensor) const;
};

// A list that owns its items, with a re-entrant lock taken around every
// single operation (TLockList). Items keep their place until deleted, so
// plain pointers to them stay valid while they are in the list.
template <typename T>
class TZRList : public TLockList<std::unique_ptr<T>> {
 public:
  // The item at `index`, or null.
  [[nodiscard]] T* Items(int index) const { return this->Get(index); }
};
