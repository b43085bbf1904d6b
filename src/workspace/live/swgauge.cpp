#include "workspace/live/swgauge.h"

#include "channels/devices/channelmanager.h"
#include "components/digitalgauge.h"
#include "workspace/live/channelvaluesource.h"

#include <cmath>

TSWGauge::TSWGauge(std::uint8_t slot, TChanManager* chanManager, TDigitalGauge* gauge)
    : Slot(slot),
      Gauge(gauge),
      chanManager_(chanManager),
      channels_(static_cast<std::size_t>(gauge->NumIndicators()), 0),
      shown_(channels_.size(), TDigitalGauge::NoValue) {}

TSWGauge::~TSWGauge() { SetDevice(nullptr); }

int TSWGauge::Channel(int indicator) const {
  return indicator >= 0 && indicator < IndicatorCount() ? channels_[static_cast<std::size_t>(indicator)] : 0;
}

void TSWGauge::Subscribe(int channel, bool on) {
  if (deviceId_ == nullptr) return;
  if (on)
    chanManager_->Subscribe(*deviceId_, static_cast<std::uint32_t>(channel));
  else
    chanManager_->Unsubscribe(*deviceId_, static_cast<std::uint32_t>(channel));
}

void TSWGauge::SetDevice(const TDeviceID* id) {
  for (int channel : channels_) Subscribe(channel, false);
  deviceId_ = id ? std::make_unique<TDeviceID>(*id) : nullptr;
  for (int channel : channels_) Subscribe(channel, true);
}

void TSWGauge::SetChannel(int indicator, int channel) {
  if (indicator < 0 || indicator >= IndicatorCount() || channel == Channel(indicator)) return;
  Subscribe(Channel(indicator), false);
  channels_[static_cast<std::size_t>(indicator)] = channel;
  Subscribe(channel, true);
}

void TSWGauge::Refresh() {
  const bool current = deviceId_ && chanManager_->IsUpdating(*deviceId_);
  Show([this, current](int channel) {
    return current ? chanManager_->GetValue(*deviceId_, static_cast<std::uint32_t>(channel)) : TDigitalGauge::NoValue;
  });
}

void TSWGauge::Refresh(const TChannelValueSource& source) {
  Show([&source](int channel) {
    const double value = channel > 0 ? source.ChannelValue(static_cast<std::uint32_t>(channel)) : NAN;
    return std::isnan(value) ? TDigitalGauge::NoValue : value;
  });
}

void TSWGauge::ShowNoValue() {
  Show([](int) { return TDigitalGauge::NoValue; });
}

void TSWGauge::Show(const std::function<double(int channel)>& valueOf) {
  for (int i = 0; i < IndicatorCount(); ++i) {
    const double value = valueOf(Channel(i));
    double& shown = shown_[static_cast<std::size_t>(i)];
    // The gauge re-formats a reading itself when its precision changes, but
    // turns the no-value dashes into a 0 then: those are put back.
    const bool dashesShown = value == TDigitalGauge::NoValue && !Gauge->HasValue(i);
    if (value == shown && (value != TDigitalGauge::NoValue || dashesShown)) continue;
    shown = value;
    Gauge->SetValue(i, value);
  }
}
