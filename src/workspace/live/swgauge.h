// One gauge of the main window as the gauge manager drives it: the gauge
// control, its slot, the module it shows and the live channel of each of its
// read-outs, kept watched in the live values. TSWGaugeList holds the gauges,
// guarded by its own lock.
#pragma once

#include "common/locklist.h"
#include "session/livevalues.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TChannelValueSource;
class TDeviceID;
class TDigitalGauge;
class TLiveValuesQt;

class TSWGauge {
 public:
  // The read-out count is the gauge's at this moment; every read-out
  // starts on channel 0. Neither the live values (may be null: no module
  // values) nor the gauge is owned.
  TSWGauge(std::uint8_t slot, TLiveValuesQt* live, TDigitalGauge* gauge);
  // Stops watching the channels of its module.
  ~TSWGauge();
  TSWGauge(const TSWGauge&) = delete;
  TSWGauge& operator=(const TSWGauge&) = delete;

  const std::uint8_t Slot;
  TDigitalGauge* const Gauge;

  const TDeviceID* DeviceID() const { return deviceId_.get(); }
  int IndicatorCount() const { return static_cast<int>(channels_.size()); }
  // Channel of read-out `indicator`; 0 outside the read-outs.
  int Channel(int indicator) const;

  // Shows a copy of `id` (none for null), moving every watch over, and
  // its channels' last readings.
  void SetDevice(const TDeviceID* id);
  // Puts read-out `indicator` on `channel` and shows its last reading;
  // ignored outside the read-outs and for the channel it already shows.
  void SetChannel(int indicator, int channel);
  // The read-outs on `change`'s channel of this gauge's module show its
  // reading; dashes for none.
  void Show(const TLiveChange& change);
  // Every read-out shows its channel's last reading from the live values.
  void ShowLive();
  // Every read-out shows its channel's value from `source` (a log played
  // back), the no-value marker where the source has none.
  void Show(const TChannelValueSource& source);
  // Every read-out shows the no-value marker.
  void ShowNoValue();

 private:
  void Watch(int channel, bool on);
  [[nodiscard]] TLiveReading LastReading(int channel) const;
  void ShowEach(const std::function<double(int channel)>& valueOf);
  void ShowAt(int indicator, double value);

  TLiveValuesQt* live_;
  std::unique_ptr<TDeviceID> deviceId_;
  std::vector<int> channels_;
  // What each read-out was last given, so that a reading met again is not
  // formatted again.
  std::vector<double> shown_;
};

class TSWGaugeList : public TLockList<std::unique_ptr<TSWGauge>> {
 public:
  // The first gauge of `slot`, or null.
  TSWGauge* FindBySlot(std::uint8_t slot) const {
    return FindFirst([slot](const TSWGauge& gauge) { return gauge.Slot == slot; });
  }
};
