#include "workspace/live/channelwatch.h"

#include "channels/devices/channelmanager.h"
#include "shell/widgets/core.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

TChannelWatch::TChannelWatch(TChanManager* chanManager, QObject* parent)
    : QObject(parent), chanManager_(chanManager), timer_(new QTimer(this)) {
  connect(timer_, &QTimer::timeout, this, &TChannelWatch::Poll);
  timer_->start(PollInterval);
}

TChannelWatch::~TChannelWatch() {
  timer_->stop();
  SetDevice(nullptr);
}

void TChannelWatch::SetDevice(const TDeviceID* id) {
  Subscribe(false);
  deviceId_ = id ? std::make_unique<TDeviceID>(*id) : nullptr;
  Subscribe(true);
}

void TChannelWatch::Subscribe(bool on) {
  if (deviceId_ == nullptr) return;
  for (std::uint32_t channel : {ErrorCountChannel, EngineRunningChannel}) {
    if (on)
      chanManager_->Subscribe(*deviceId_, channel);
    else
      chanManager_->Unsubscribe(*deviceId_, channel);
  }
}

void TChannelWatch::Poll() {
  const bool valid = deviceId_ && chanManager_->IsUpdating(*deviceId_);
  int errorCount = errorCount_;
  bool engineRunning = engineRunning_;
  if (valid) {
    const double count = std::trunc(chanManager_->GetValue(*deviceId_, ErrorCountChannel));
    errorCount = std::isfinite(count) ? static_cast<int>(std::clamp(count, double(INT_MIN), double(INT_MAX))) : 0;
    engineRunning = chanManager_->GetValue(*deviceId_, EngineRunningChannel) != 0.0;
  }
  const bool changed = valid != valid_ || errorCount != errorCount_ || engineRunning != engineRunning_;
  valid_ = valid;
  errorCount_ = errorCount;
  engineRunning_ = engineRunning;
  if (changed) emit Changed();
}

QString TChannelWatch::DeviceErrorsText() const {
  return Translated(QStringLiteral("Device Errors: ")) +
         (valid_ ? QString::number(errorCount_) : QStringLiteral("-----"));
}
