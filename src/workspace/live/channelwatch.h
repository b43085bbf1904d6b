// Watches two status channels of the connected module: its device error
// count, shown in the status bar, and whether its engine is running, which
// the device update checks. Polls the channel manager every 50 ms.
//
// All calls come on the GUI thread.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>

class QTimer;
class TChanManager;
class TDeviceID;

class TChannelWatch : public QObject {
  Q_OBJECT

 public:
  static constexpr int PollInterval = 50;  // ms
  static constexpr std::uint32_t ErrorCountChannel = 195;
  static constexpr std::uint32_t EngineRunningChannel = 282;

  // The channel manager is not owned. Polling starts at once.
  explicit TChannelWatch(TChanManager* chanManager, QObject* parent = nullptr);
  // Stops polling and lets the module go.
  ~TChannelWatch() override;

  // Watches a copy of `id`, or nothing for null. The same module set again
  // is subscribed again.
  void SetDevice(const TDeviceID* id);
  const TDeviceID* DeviceID() const { return deviceId_.get(); }

  // The channel manager has current values for the module. While it has
  // not, ErrorCount and EngineRunning keep their last values.
  bool Valid() const { return valid_; }
  int ErrorCount() const { return errorCount_; }
  bool EngineRunning() const { return engineRunning_; }
  // The status bar's device error panel: "Device Errors: " and the count,
  // or "-----" while there is no valid count.
  QString DeviceErrorsText() const;

 signals:
  // After a poll that changed Valid, ErrorCount or EngineRunning.
  void Changed();

 private:
  void Subscribe(bool on);
  void Poll();

  TChanManager* chanManager_;
  QTimer* timer_;
  std::unique_ptr<TDeviceID> deviceId_;
  bool valid_ = false;
  int errorCount_ = 0;
  bool engineRunning_ = false;
};
