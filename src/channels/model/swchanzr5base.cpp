/*
 * Computes the output modules' channel values from their sources by id, then scales them by
 * decimals and optionally clamps them in GetValue.
 */
#include "channels/model/swchanzr5base.h"

#include <cmath>

namespace {

// Pulse widths come in ticks of 1/72 microsecond.
constexpr double kTicksPerMicrosecond = 72.0;

bool IsPulseWidthId(std::uint32_t id) {
  switch (id) {
    case 258: case 259: case 262: case 263: case 266: case 267:
    case 270: case 271: case 278: case 279:
      return true;
    default:
      return false;
  }
}

bool IsPulseAdjustmentId(std::uint32_t id) { return id == 260 || id == 264 || id == 268 || id == 272; }
bool IsDegreeAdjustmentId(std::uint32_t id) { return id == 261 || id == 265 || id == 269 || id == 273; }

// Output degrees minus input degrees, wrapped into -180..180.
double DegreeDifference(double in, double out) {
  // For example, in 350 and out 10 give 10 − 350 = −340, which wraps to 20.
  double d = out - in;
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return d;
}

}  // namespace

double TSWChanDO5Base::Convert() const {
  if (Id < 256 || Id > 279) return TRawChannel::GetValue();
  if (!Source1) return 0.0;
  const double src1 = Source1->GetValue();
  // Ids 256 and 257 pass source 1 through unchanged.
  if (Id == 256 || Id == 257) return src1;
  if (IsPulseWidthId(Id)) return src1 * (1.0 / kTicksPerMicrosecond);
  if (Id == 274 || Id == 275 || Id == 276) return src1 * 100.0;
  if (Id == 277) return src1 * 1000.0;
  // The remaining computed ids compare the two sources, so they read 0.0 without a second source.
  if (!Source2) return 0.0;
  const double src2 = Source2->GetValue();
  // The change of source 2 relative to source 1 in percent, times 100; a source 1 of zero reads
  // 0.0. For example, 200 and 210 give 10/200·100·100 = 500.
  if (IsPulseAdjustmentId(Id)) return src1 == 0.0 ? 0.0 : (src2 - src1) / src1 * 100.0 * 100.0;
  if (IsDegreeAdjustmentId(Id)) return DegreeDifference(src1, src2) * 100.0;
  return 0.0;
}

double TSWChanDO5Base::GetValue() const {
  double value = Convert();
  // For example, 500 with Decimals 2 reads 5.0.
  if (Decimals != 0) value /= std::pow(10.0, Decimals);
  // The clamp comes after scaling, so Min and Max are in scaled units.
  if (Clamp) {
    if (value < Min) {
      value = Min;
    } else if (value > Max) {
      value = Max;
    }
  }
  return value;
}
