/*
 * Converts element bytes to and from doubles by element type, and reads single fields of the
 * layout and wideband records. Reads widen the stored value; writes truncate through a saturating
 * 64-bit step and keep only the element's low bytes, so out-of-range integers wrap rather than
 * clamp. Channel and sensor lookups outside their ranges give 0.
 */
#include "map/model/zrmapobj.h"

#include <cmath>
#include <limits>

#include "common/bytes.h"

namespace {

// Truncates toward zero; values beyond the 64-bit range saturate and NaN
// gives 0, so that no conversion is undefined. The element keeps the
// low-order bytes of the result.
std::int64_t TruncateToInteger(double value) {
  if (std::isnan(value)) return 0;
  // This literal rounds to 2^63 as a double, so the comparison catches every value whose cast to
  // int64 would overflow.
  constexpr double limit = 9223372036854775807.0;
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

template <typename T>
double ReadAs(std::span<const std::uint8_t> buffer, std::size_t offset) {
  T value{};
  return bytes::Get(buffer, offset, value) ? static_cast<double>(value) : 0.0;
}

template <typename T>
void WriteAs(std::span<std::uint8_t> buffer, std::size_t offset, T value) {
  (void)bytes::Put(buffer, offset, value);
}

}  // namespace

int ZRElementSize(std::uint8_t elementType) {
  switch (elementType) {
    case ZRElementUnsigned8:
    case ZRElementSigned8:
    case ZRElementFuelByte:
      return 1;
    case ZRElementUnsigned16:
    case ZRElementSigned16:
      return 2;
    case ZRElementUnsigned32:
    case ZRElementSigned32:
    case ZRElementFloat:
      return 4;
    // Type 9 has a size but no case in read or write, so its elements read as 0 and are never
    // written.
    case ZRElementWide:
      return 8;
    default:
      return 0;
  }
}

double ZRReadElement(std::span<const std::uint8_t> buffer, std::size_t offset, std::uint8_t elementType) {
  switch (elementType) {
    case ZRElementUnsigned8:
    case ZRElementFuelByte:
      return ReadAs<std::uint8_t>(buffer, offset);
    case ZRElementSigned8:
      return ReadAs<std::int8_t>(buffer, offset);
    case ZRElementUnsigned16:
      return ReadAs<std::uint16_t>(buffer, offset);
    case ZRElementSigned16:
      return ReadAs<std::int16_t>(buffer, offset);
    case ZRElementUnsigned32:
      return ReadAs<std::uint32_t>(buffer, offset);
    case ZRElementSigned32:
      return ReadAs<std::int32_t>(buffer, offset);
    case ZRElementFloat:
      return ReadAs<float>(buffer, offset);
    default:
      return 0.0;
  }
}

void ZRWriteElement(std::span<std::uint8_t> buffer, std::size_t offset, std::uint8_t elementType, double value) {
  if (elementType == ZRElementFloat) {
    WriteAs(buffer, offset, static_cast<float>(value));
    return;
  }
  // Example: -1.7 truncates to -1, which becomes all ones here, so unsigned 16 stores 0xFFFF;
  // 300.0 as unsigned 8 stores 44.
  const auto integer = static_cast<std::uint64_t>(TruncateToInteger(value));
  switch (ZRElementSize(elementType)) {
    case 1:
      WriteAs(buffer, offset, static_cast<std::uint8_t>(integer));
      break;
    case 2:
      WriteAs(buffer, offset, static_cast<std::uint16_t>(integer));
      break;
    case 4:
      WriteAs(buffer, offset, static_cast<std::uint32_t>(integer));
      break;
    default:
      break;  // type 9 and unknown types have no conversion
  }
}

std::uint8_t TZRLayout::AssociatedCylinder(int channel) const {
  // Channel c reads Bytes[3 + c], so channels 0 to 3 cover record bytes 3 to 6; ChannelType uses
  // bytes 7 to 10 the same way.
  return channel >= 0 && channel < 4 ? Bytes[static_cast<std::size_t>(3 + channel)] : 0;
}

std::uint8_t TZRLayout::ChannelType(int channel) const {
  return channel >= 0 && channel < 4 ? Bytes[static_cast<std::size_t>(7 + channel)] : 0;
}

std::uint8_t TZRWideband::CylinderMask(int sensor) const {
  if (sensor == 0) return Bytes[10];
  if (sensor == 1) return Bytes[14];
  return 0;
}
