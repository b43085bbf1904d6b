/*
 * Ties one gauge control's read-outs to live channels of one module. channels_ holds each
 * read-out's channel, and every nonzero one is watched for deviceId_. shown_ caches what each
 * read-out was last given. SetDevice and SetChannel move the watches and then fill the read-outs
 * from the last readings. The live change, live-readings, source and no-value paths all end in
 * ShowAt, which skips a value already shown.
 */
#include "workspace/live/swgauge.h"

#include "components/digitalgauge.h"
#include "session/qt/livevaluesqt.h"
#include "workspace/live/channelvaluesource.h"

#include <cmath>

namespace {

double Displayed(const TLiveReading& reading) { return reading ? *reading : TDigitalGauge::NoValue; }

}  // namespace

TSWGauge::TSWGauge(std::uint8_t slot, TLiveValuesQt* live, TDigitalGauge* gauge)
    : Slot(slot),
      Gauge(gauge),
      live_(live),
      channels_(static_cast<std::size_t>(gauge->NumIndicators()), 0),
      shown_(channels_.size(), TDigitalGauge::NoValue) {}

// SetDevice(nullptr) unwatches every channel of the module.
TSWGauge::~TSWGauge() { SetDevice(nullptr); }

int TSWGauge::Channel(int indicator) const {
  return indicator >= 0 && indicator < IndicatorCount() ? channels_[static_cast<std::size_t>(indicator)] : 0;
}

void TSWGauge::Watch(int channel, bool on) {
  // Channel 0 marks an unused read-out; it is never watched or read.
  if (deviceId_ == nullptr || live_ == nullptr || channel <= 0) return;
  if (on)
    live_->Watch(*deviceId_, static_cast<std::uint32_t>(channel));
  else
    live_->Unwatch(*deviceId_, static_cast<std::uint32_t>(channel));
}

TLiveReading TSWGauge::LastReading(int channel) const {
  if (deviceId_ == nullptr || live_ == nullptr || channel <= 0) return {};
  return live_->Reading(*deviceId_, static_cast<std::uint32_t>(channel));
}

void TSWGauge::SetDevice(const TDeviceID* id) {
  // Unwatched under the old module before the copy is replaced, since each watch is named by
  // module and channel.
  for (int channel : channels_) Watch(channel, false);
  deviceId_ = id ? std::make_unique<TDeviceID>(*id) : nullptr;
  for (int channel : channels_) Watch(channel, true);
  ShowLive();
}

void TSWGauge::SetChannel(int indicator, int channel) {
  // Example: SetChannel(0, 28) on a read-out at 0 skips the unwatch of 0, watches 28 and shows its
  // last reading.
  if (indicator < 0 || indicator >= IndicatorCount() || channel == Channel(indicator)) return;
  Watch(Channel(indicator), false);
  channels_[static_cast<std::size_t>(indicator)] = channel;
  Watch(channel, true);
  ShowAt(indicator, Displayed(LastReading(channel)));
}

void TSWGauge::Show(const TLiveChange& change) {
  if (deviceId_ == nullptr || !change.Module.Equals(*deviceId_)) return;
  for (int i = 0; i < IndicatorCount(); ++i)
    if (Channel(i) == static_cast<int>(change.Channel)) ShowAt(i, Displayed(change.Value));
}

void TSWGauge::ShowLive() {
  ShowEach([this](int channel) { return Displayed(LastReading(channel)); });
}

void TSWGauge::Show(const TChannelValueSource& source) {
  ShowEach([&source](int channel) {
    // Channel 0, or a NaN from the source, shows the no-value marker.
    const double value = channel > 0 ? source.ChannelValue(static_cast<std::uint32_t>(channel)) : NAN;
    return std::isnan(value) ? TDigitalGauge::NoValue : value;
  });
}

void TSWGauge::ShowNoValue() {
  ShowEach([](int) { return TDigitalGauge::NoValue; });
}

void TSWGauge::ShowEach(const std::function<double(int channel)>& valueOf) {
  for (int i = 0; i < IndicatorCount(); ++i) ShowAt(i, valueOf(Channel(i)));
}

void TSWGauge::ShowAt(int indicator, double value) {
  double& shown = shown_[static_cast<std::size_t>(indicator)];
  // The gauge re-formats a reading itself when its precision changes, but
  // turns the no-value dashes into a 0 then: those are put back.
  const bool dashesShown = value == TDigitalGauge::NoValue && !Gauge->HasValue(indicator);
  // Repeats are skipped, except a no-value whose dashes the control no longer shows; that one is
  // sent again.
  if (value == shown && (value != TDigitalGauge::NoValue || dashesShown)) return;
  shown = value;
  Gauge->SetValue(indicator, value);
}
