// Channels of the output modules (DO5 kinds and the LFC): raw numbers scaled
// by their decimal places, and the computed pulse-width, adjustment and
// summary channels.
#pragma once

#include "channels/model/swchannel.h"

class TSWChanDO5Base : public TSWChannel {
 public:
  using TSWChannel::TSWChannel;

  // By `Id`: ids below 256 or above 279 are raw; 256..279 are computed from
  // the sources (a missing source reads 0.0). Then divided by 10^`Decimals`
  // and, when `Clamp` is set, limited to [`Min`, `Max`].
  [[nodiscard]] double GetValue() const override;

 private:
  [[nodiscard]] double Convert() const;
};
