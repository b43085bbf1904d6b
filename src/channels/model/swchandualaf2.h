// Channels of the dual wideband module: lambda and air/fuel ratio computed
// from the sensors' lambda ticks.
#pragma once

#include "channels/model/swchannel.h"

// Lambda from the module's lambda ticks: thousandths, with the upper range
// (above 32768) stored compressed by ten.
double LambdaFromTicks(double ticks);

// Stoichiometric air/fuel ratio of petrol: AFR at lambda 1.
inline constexpr double kStoichiometricAfr = 14.71;

class TSWChanDualAF2 : public TSWChannel {
 public:
  using TSWChannel::TSWChannel;

  // Ids 2 and 12: lambda of their source; 3 and 13: AFR of their lambda
  // source; any other id: the raw value. No decimal scaling.
  [[nodiscard]] double GetValue() const override;
};
