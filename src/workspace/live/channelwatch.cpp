/*
 * Follows one module's error-count and engine-running channels in the live values, and emits
 * Changed only when State() differs before and after an update. SetDevice moves the watch from the
 * old module to the new one and loads the new module's last readings at once.
 */
#include "workspace/live/channelwatch.h"

#include "session/qt/livevaluesqt.h"
#include "shell/widgets/core.h"

#include <algorithm>
#include <climits>
#include <cmath>

TChannelWatch::TChannelWatch(TLiveValuesQt* live, QObject* parent) : QObject(parent), live_(live) {
  if (live_) connect(live_, &TLiveValuesQt::ValuesChanged, this, &TChannelWatch::ShowChanges);
}

// Without a signal: whoever listens may be going too.
TChannelWatch::~TChannelWatch() { Watch(false); }

void TChannelWatch::SetDevice(const TDeviceID* id) {
  Watch(false);
  deviceId_ = id ? std::make_unique<TDeviceID>(*id) : nullptr;
  Watch(true);
  // A module watched before shows its last readings at once.
  const auto before = State();
  // Cleared so that a module with no error-count reading shows "-----" instead of the previous
  // module's count.
  valid_ = false;
  if (deviceId_ && live_)
    for (std::uint32_t channel : {ErrorCountChannel, EngineRunningChannel})
      Take(channel, live_->Reading(*deviceId_, channel));
  if (State() != before) emit Changed();
}

void TChannelWatch::Watch(bool on) {
  if (deviceId_ == nullptr || live_ == nullptr) return;
  for (std::uint32_t channel : {ErrorCountChannel, EngineRunningChannel}) {
    if (on)
      live_->Watch(*deviceId_, channel);
    else
      live_->Unwatch(*deviceId_, channel);
  }
}

void TChannelWatch::ShowChanges(const std::vector<TLiveChange>& changes) {
  if (deviceId_ == nullptr) return;
  const auto before = State();
  for (const TLiveChange& change : changes)
    if (change.Module.Equals(*deviceId_)) Take(change.Channel, change.Value);
  if (State() != before) emit Changed();
}

void TChannelWatch::Take(std::uint32_t channel, const std::optional<double>& value) {
  if (channel == ErrorCountChannel) {
    valid_ = value.has_value();
    if (!value) return;
    const double count = std::trunc(*value);
    // The reading is cut to a whole number and kept within int: 3.7 gives 3, 1e12 gives INT_MAX,
    // and NaN or infinity gives 0.
    errorCount_ = std::isfinite(count) ? static_cast<int>(std::clamp(count, double(INT_MIN), double(INT_MAX))) : 0;
  } else if (channel == EngineRunningChannel && value) {
    // Any non-zero value means running; a missing value keeps the previous one.
    engineRunning_ = *value != 0.0;
  }
}

QString TChannelWatch::DeviceErrorsText() const {
  return Translated(QStringLiteral("Device Errors: ")) +
         (valid_ ? QString::number(errorCount_) : QStringLiteral("-----"));
}
