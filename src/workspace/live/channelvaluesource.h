// Channel values that the gauges and the cell trace show in place of the
// connected module's: a data log played back. The panes read the live
// channel manager while no source is set, so a source replaces the module
// without touching it.
#pragma once

#include <cstdint>

class TChannelValueSource {
 public:
  virtual ~TChannelValueSource() = default;
  // The value of `channel` at the source's current time; NaN when it has
  // none (a channel the log did not record, an empty field).
  [[nodiscard]] virtual double ChannelValue(std::uint32_t channel) const = 0;
};
