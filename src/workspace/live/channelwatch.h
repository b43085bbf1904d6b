// Watches two status channels of the connected module: its device error
// count, shown in the status bar, and whether its engine is running, which
// the device update checks. Their readings are pushed by the live values.
//
// All calls come on the GUI thread.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class TDeviceID;
class TLiveValuesQt;
struct TLiveChange;

class TChannelWatch : public QObject {
  Q_OBJECT

 public:
  static constexpr std::uint32_t ErrorCountChannel = 195;
  static constexpr std::uint32_t EngineRunningChannel = 282;

  // The live values are not owned; null watches nothing.
  explicit TChannelWatch(TLiveValuesQt* live, QObject* parent = nullptr);
  // Lets the module go.
  ~TChannelWatch() override;

  // Watches a copy of `id`, or nothing for null. The same module set again
  // is watched again.
  void SetDevice(const TDeviceID* id);
  const TDeviceID* DeviceID() const { return deviceId_.get(); }

  // The module delivers an error count. While it does not, ErrorCount and
  // EngineRunning keep their last values.
  bool Valid() const { return valid_; }
  int ErrorCount() const { return errorCount_; }
  bool EngineRunning() const { return engineRunning_; }
  // The status bar's device error panel: "Device Errors: " and the count,
  // or "-----" while there is no valid count.
  QString DeviceErrorsText() const;

 signals:
  // Valid, ErrorCount or EngineRunning changed.
  void Changed();

 private:
  void Watch(bool on);
  void ShowChanges(const std::vector<TLiveChange>& changes);
  void Take(std::uint32_t channel, const std::optional<double>& value);
  [[nodiscard]] std::tuple<bool, int, bool> State() const { return {valid_, errorCount_, engineRunning_}; }

  TLiveValuesQt* live_;
  std::unique_ptr<TDeviceID> deviceId_;
  bool valid_ = false;
  int errorCount_ = 0;
  bool engineRunning_ = false;
};
