/*
 * Converts dual wideband lambda ticks into lambda and AFR, chosen by channel id.
 */
#include "channels/model/swchandualaf2.h"

double LambdaFromTicks(double ticks) {
  double x = ticks;
  // Ticks up to 32768 are used as they are: 1000 ticks read lambda 1.0.
  if (x > 32768.0) x = (x - 29492.0) * 10.0;
  return x * 0.001;
}

double TSWChanDualAF2::GetValue() const {
  switch (Id) {
    case 2:
    case 12:
      return Source1 ? LambdaFromTicks(Source1->GetValue()) : 0.0;
    case 3:
    case 13:
      return Source1 ? Source1->GetValue() * kStoichiometricAfr : 0.0;
    default:
      return TRawChannel::GetValue();
  }
}
