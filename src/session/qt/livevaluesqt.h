// The live values for the windows: owns a TLiveValues over the
// application's channel manager and signals its changes, which arrive on the
// GUI thread at most once per display interval. The gauges, the cell trace
// and the channel watch listen to ValuesChanged instead of polling.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

#include "session/livevalues.h"

class TChanManager;
class TDispatcher;

class TLiveValuesQt : public QObject {
  Q_OBJECT

 public:
  // The dispatcher posts into the GUI thread's event loop; the channel
  // manager outlives this object.
  TLiveValuesQt(TChanManager& channels, TDispatcher& owner, QObject* parent = nullptr);
  ~TLiveValuesQt() override;

  // As TLiveValues.
  void Watch(const TDeviceID& module, std::uint32_t channel) { live_->Watch(module, channel); }
  void Unwatch(const TDeviceID& module, std::uint32_t channel) { live_->Unwatch(module, channel); }
  [[nodiscard]] TLiveReading Reading(const TDeviceID& module, std::uint32_t channel) const {
    return live_->Reading(module, channel);
  }

 signals:
  // Watched channels whose reading changed; a view picks its own.
  void ValuesChanged(const std::vector<TLiveChange>& changes);

 private:
  std::unique_ptr<TLiveValues> live_;
};
