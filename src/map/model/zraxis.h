// An axis of breakpoints (RPM, throttle or pressure) as the module stores it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "map/model/zrmapobj.h"

enum ZRAxisId : std::uint8_t {
  ZRAxisRpm = 28,
  ZRAxisPressure = 119,
  ZRAxisTps = 197,
};

// "RPM", "Pressure" or "TPS"; the empty text for any other id.
std::string ZRAxisName(std::uint8_t axisId);

class TZRAxis : public TZRMapObj {
 public:
  // Image layout: byte 0 breakpoints in use, byte 1 axis id, bytes 2-3 kept
  // as read, breakpoints packed from byte 4 in the axis id's element type.
  static constexpr std::size_t ImageSize = 196;
  static constexpr std::size_t ValuesOffset = 4;

  std::array<std::uint8_t, ImageSize> Image{};

  [[nodiscard]] std::uint8_t Count() const { return Image[0]; }
  [[nodiscard]] std::uint8_t AxisId() const { return Image[1]; }
  // 4 for RPM and TPS, 5 for Pressure, 0 for other ids.
  [[nodiscard]] std::uint8_t ElementType() const;
  // 0 for RPM, 1 for TPS, 2 for Pressure.
  [[nodiscard]] int Decimals() const;
  // Breakpoints the image can hold: 192, 96 or 48 by element size; 0 without storage.
  [[nodiscard]] int Capacity() const;
  // Bytes of breakpoint values in use: element size × Count().
  [[nodiscard]] int DataBytes() const;

  // Breakpoint `index` in display units; 0 at or beyond Count() and for
  // breakpoints that would lie outside the image.
  [[nodiscard]] double GetValue(int index) const;
  // Stores a breakpoint given in display units; ignored at or beyond Count().
  void SetValue(int index, double value);
};

class TZRAxisList : public TZRList<TZRAxis> {
 public:
  // Fields that Find compares; combine with |.
  enum Match : unsigned { MatchPosition = 1, MatchAddress = 2, MatchAxisId = 4 };

  // First axis that agrees in every field named in `match`; null when none.
  [[nodiscard]] TZRAxis* Find(unsigned match, std::int32_t position, std::uint8_t axisId,
                              std::int32_t address) const;
};
