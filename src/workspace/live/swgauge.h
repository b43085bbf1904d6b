// One gauge of the main window as the gauge manager drives it: the gauge
// control, its slot, the module it shows and the live channel of each of its
// read-outs, kept subscribed in the channel manager. TSWGaugeList holds the
// gauges, guarded by its own lock (the refresh and the GUI both walk it).
#pragma once

#include "common/locklist.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TChanManager;
class TChannelValueSource;
class TDeviceID;
class TDigitalGauge;

class TSWGauge {
 public:
  // The read-out count is the gauge's at this moment; every read-out
  // starts on channel 0. Neither the channel manager nor the gauge is owned.
  TSWGauge(std::uint8_t slot, TChanManager* chanManager, TDigitalGauge* gauge);
  // Unsubscribes the channels of its module.
  ~TSWGauge();
  TSWGauge(const TSWGauge&) = delete;
  TSWGauge& operator=(const TSWGauge&) = delete;

  const std::uint8_t Slot;
  TDigitalGauge* const Gauge;

  const TDeviceID* DeviceID() const { return deviceId_.get(); }
  int IndicatorCount() const { return static_cast<int>(channels_.size()); }
  // Channel of read-out `indicator`; 0 outside the read-outs.
  int Channel(int indicator) const;

  // Shows a copy of `id` (none for null), moving every subscription over.
  void SetDevice(const TDeviceID* id);
  // Puts read-out `indicator` on `channel`; ignored outside the read-outs
  // and for the channel it already shows.
  void SetChannel(int indicator, int channel);
  // Every read-out shows its channel's value while the module's values are
  // current, else the no-value marker.
  void Refresh();
  // Every read-out shows its channel's value from `source` (a log played
  // back), the no-value marker where the source has none.
  void Refresh(const TChannelValueSource& source);
  // Every read-out shows the no-value marker.
  void ShowNoValue();

 private:
  void Subscribe(int channel, bool on);
  void Show(const std::function<double(int channel)>& valueOf);

  TChanManager* chanManager_;
  std::unique_ptr<TDeviceID> deviceId_;
  std::vector<int> channels_;
  // What each read-out was last given (the manager alone writes them):
  // most refreshes find the value of the last poll (every 50 ms) again and
  // need not format it.
  std::vector<double> shown_;
};

class TSWGaugeList : public TLockList<std::unique_ptr<TSWGauge>> {
 public:
  // The first gauge of `slot`, or null.
  TSWGauge* FindBySlot(std::uint8_t slot) const {
    return FindFirst([slot](const TSWGauge& gauge) { return gauge.Slot == slot; });
  }
};
