/*
 * Reads and writes the breakpoints packed into an axis image. The axis id picks the element type
 * and the decimal places. GetValue and SetValue scale between stored integers and display units.
 * The list's Find matches axes on any mix of position, address and axis id.
 */
#include "map/model/zraxis.h"

#include <cmath>

std::string ZRAxisName(std::uint8_t axisId) {
  switch (axisId) {
    case ZRAxisRpm:
      return "RPM";
    case ZRAxisPressure:
      return "Pressure";
    case ZRAxisTps:
      return "TPS";
    default:
      return "";
  }
}

std::uint8_t TZRAxis::ElementType() const {
  switch (AxisId()) {
    case ZRAxisRpm:
    case ZRAxisTps:
      return ZRElementUnsigned16;
    case ZRAxisPressure:
      return ZRElementSigned16;
    default:
      return 0;
  }
}

int TZRAxis::Decimals() const {
  switch (AxisId()) {
    case ZRAxisTps:
      return 1;
    case ZRAxisPressure:
      return 2;
    default:
      return 0;
  }
}

int TZRAxis::Capacity() const {
  const int size = ZRElementSize(ElementType());
  // 192 is the image less its four head bytes (196 - 4). A zero element size gives 0 instead of
  // dividing by zero.
  return size == 0 ? 0 : 192 / size;
}

int TZRAxis::DataBytes() const { return ZRElementSize(ElementType()) * Count(); }

double TZRAxis::GetValue(int index) const {
  if (index < 0 || index >= Count()) return 0.0;
  const auto offset = ValuesOffset + static_cast<std::size_t>(index) * static_cast<std::size_t>(ZRElementSize(ElementType()));
  // The stored integer is divided by 10 to the power of Decimals: a stored 10132 on the Pressure
  // axis reads 101.32.
  return ZRReadElement(Image, offset, ElementType()) / std::pow(10.0, Decimals());
}

void TZRAxis::SetValue(int index, double value) {
  if (index < 0 || index >= Count()) return;
  const int decimals = Decimals();
  if (decimals > 0) {
    // A small bias away from zero keeps 101.32 (10131.999... when scaled)
    // at 10132, and a breakpoint read and written back at its integer.
    const double bias = 5.0 / std::pow(10.0, decimals + 1);
    // With 2 decimals the bias is 0.005, so 101.32 scales to 10131.999... and is stored from
    // 10132.004...
    value = value * std::pow(10.0, decimals);
    value += value < 0 ? -bias : bias;
  }
  const auto offset = ValuesOffset + static_cast<std::size_t>(index) * static_cast<std::size_t>(ZRElementSize(ElementType()));
  ZRWriteElement(Image, offset, ElementType(), value);
}

TZRAxis* TZRAxisList::Find(unsigned match, std::int32_t position, std::uint8_t axisId, std::int32_t address) const {
  return FindFirst([&](const TZRAxis& axis) {
    // A field left out of match always agrees, so a match of 0 returns the first axis.
    return (!(match & MatchPosition) || axis.Position == position) &&
           (!(match & MatchAddress) || axis.Address == address) && (!(match & MatchAxisId) || axis.AxisId() == axisId);
  });
}
