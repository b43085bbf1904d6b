/*
 * Marks on the table grid the cell at the operating point, taken either from a connected module's
 * live readings or from a value source polled on a timer. The shown table decides which axis
 * channels are watched and the position it belongs to. The grid's trace is on only while tracing
 * is enabled, a module or source is present, and the active position equals the table's. A set
 * source takes over: live changes are then ignored and polling runs instead, while live readings
 * step a fading trail.
 */
#include "workspace/map/celltracemanager.h"

#include "components/stringgridpanel.h"
#include "map/model/zraxis.h"
#include "map/model/zrtabledata.h"
#include "session/qt/livevaluesqt.h"
#include "workspace/live/channelvaluesource.h"
#include "workspace/map/mapdocument.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

int Truncated(double value) {
  return std::isfinite(value) ? static_cast<int>(std::clamp(std::trunc(value), double(INT_MIN), double(INT_MAX))) : 0;
}

}  // namespace

TCellTraceManager::TCellTraceManager(TLiveValuesQt* live, TStringGridPanel* panel, TMapDocument& document,
                                     QObject* parent)
    : QObject(parent), live_(live), panel_(panel), timer_(new QTimer(this)), fadeTimer_(new QTimer(this)) {
  TVQStringGrid* grid = panel_->Grid();
  // The enabled flag starts from the grid's own, so a tracer switched on before this manager
  // existed stays on.
  traceEnabled_ = grid->CellTraceEnabled();
  timer_->setInterval(PollInterval);
  connect(timer_, &QTimer::timeout, this, &TCellTraceManager::PollSource);
  fadeTimer_->setInterval(PollInterval);
  connect(fadeTimer_, &QTimer::timeout, this, &TCellTraceManager::Fade);
  grid->SetTraceUpdateRate(PollInterval);
  connect(&document, &TMapDocument::ShownTableChanged, this, &TCellTraceManager::TableShown);
  if (live_) connect(live_, &TLiveValuesQt::ValuesChanged, this, &TCellTraceManager::ShowChanges);
  // Takes up the table already shown, since the signal only reports later changes.
  TableShown(document.ShownTable());
}

TCellTraceManager::~TCellTraceManager() {
  timer_->stop();
  fadeTimer_->stop();
  // Releases the channels watched on the live values for the current module.
  Watch(false);
}

bool TCellTraceManager::Polling() const { return timer_->isActive(); }

void TCellTraceManager::SetTraceEnabled(bool on) {
  traceEnabled_ = on;
  UpdatePolling();
  // With no source, the current live reading is drawn at once rather than at the next change.
  if (on && !source_) TraceLive();
  UpdateTraceState();
}

void TCellTraceManager::UpdatePolling() {
  fadeTimer_->stop();
  if (traceEnabled_ && source_)
    timer_->start();
  else
    timer_->stop();
}

void TCellTraceManager::SetTraceDuration(int ms) {
  traceDuration_ = ms;
  panel_->Grid()->SetTraceDuration(ms);
}

void TCellTraceManager::SetDevice(const TDeviceID* id) {
  // Unwatching under the old id comes first, or its channels would stay watched; with a null id,
  // Watch does nothing, so the old module is simply let go.
  Watch(false);
  deviceId_ = id ? std::make_unique<TDeviceID>(*id) : nullptr;
  Watch(true);
  if (!source_) TraceLive();
  UpdateTraceState();
}

void TCellTraceManager::SetValueSource(const TChannelValueSource* source) {
  source_ = source;
  UpdatePolling();
  if (!source_) TraceLive();
  UpdateTraceState();
}

// The axis channels (once a table set them) and the active position.
void TCellTraceManager::Watch(bool on) {
  if (deviceId_ == nullptr || live_ == nullptr) return;
  for (int channel : {columnChannel_, rowChannel_, int(ActivePositionChannel)}) {
    // Zero or negative means no axis channel is set yet.
    if (channel <= 0) continue;
    if (on)
      live_->Watch(*deviceId_, static_cast<std::uint32_t>(channel));
    else
      live_->Unwatch(*deviceId_, static_cast<std::uint32_t>(channel));
  }
}

void TCellTraceManager::SetColumnChannel(int channel) {
  // An unchanged channel keeps its watch as it is, with no unwatch and rewatch.
  if (channel == columnChannel_) return;
  Watch(false);
  columnChannel_ = channel;
  Watch(true);
}

void TCellTraceManager::SetRowChannel(int channel) {
  if (channel == rowChannel_) return;
  Watch(false);
  rowChannel_ = channel;
  Watch(true);
}

void TCellTraceManager::TableShown(const TZRTableData* table) {
  // A null table keeps the previous channels and position.
  if (table == nullptr) return;
  if (const TZRAxis* axis = table->ColumnAxis()) SetColumnChannel(axis->AxisId());
  if (const TZRAxis* axis = table->RowAxis()) SetRowChannel(axis->AxisId());
  tablePosition_ = table->Position;
  UpdateTraceState();
}

void TCellTraceManager::ShowChanges(const std::vector<TLiveChange>& changes) {
  // A played source, no module, or tracing off: live changes draw nothing.
  if (source_ || deviceId_ == nullptr || !traceEnabled_) return;
  const bool ours = std::any_of(changes.begin(), changes.end(), [this](const TLiveChange& change) {
    const int channel = static_cast<int>(change.Channel);
    return (channel == columnChannel_ || channel == rowChannel_ || change.Channel == ActivePositionChannel) &&
           change.Module.Equals(*deviceId_);
  });
  if (ours) TraceLive();
}

// No reading of the active position is no operating point: nothing is
// marked. Without a reading of an axis the trace keeps the cell it marked.
void TCellTraceManager::TraceLive() {
  if (deviceId_ == nullptr || live_ == nullptr) return;
  const TLiveReading position = live_->Reading(*deviceId_, ActivePositionChannel);
  SetActivePosition(position ? Truncated(*position) : 0);
  const auto reading = [this](int channel) {
    return channel > 0 ? live_->Reading(*deviceId_, static_cast<std::uint32_t>(channel)) : TLiveReading{};
  };
  const TLiveReading column = reading(columnChannel_);
  const TLiveReading row = reading(rowChannel_);
  // A trace needs both axes.
  if (!column || !row) return;
  liveColumn_ = *column;
  liveRow_ = *row;
  panel_->Grid()->SetTraceValues(liveColumn_, liveRow_);
  // The trail length in cells is how many intervals the same point may be marked again.
  fadeSteps_ = panel_->Grid()->NumTraceCells();
  steppedThisInterval_ = true;
  if (!fadeTimer_->isActive()) fadeTimer_->start();
}

// The trail steps once per interval, as long as it is: a reading that came
// within the interval was its step. While the operating point holds still
// (no reading changes), the same point is marked again until the trail has
// faded into it, and then nothing runs until a reading changes.
void TCellTraceManager::Fade() {
  // Clears the flag; an interval that already had a reading skips its own step.
  if (std::exchange(steppedThisInterval_, false)) return;
  // The fade also ends once a source takes over or tracing is switched off.
  if (--fadeSteps_ <= 0 || source_ || !traceEnabled_) {
    fadeTimer_->stop();
    return;
  }
  panel_->Grid()->SetTraceValues(liveColumn_, liveRow_);
}

void TCellTraceManager::PollSource() {
  const double position = source_->ChannelValue(ActivePositionChannel);
  // A NaN position falls back to the table's own position, so a source without that channel still
  // traces the shown table.
  SetActivePosition(std::isnan(position) ? tablePosition_ : Truncated(position));
  const auto value = [this](int channel) {
    // A missing axis reads as 0.0, not NaN, so a table with one axis is still traced.
    return channel > 0 ? source_->ChannelValue(static_cast<std::uint32_t>(channel)) : 0.0;
  };
  const double column = value(columnChannel_);
  const double row = value(rowChannel_);
  // A NaN on either axis keeps the cell marked before.
  if (!std::isnan(column) && !std::isnan(row)) panel_->Grid()->SetTraceValues(column, row);
}

void TCellTraceManager::SetActivePosition(int position) {
  if (position == activePosition_) return;
  activePosition_ = position;
  UpdateTraceState();
}

void TCellTraceManager::UpdateTraceState() {
  // Without a module or a log played there is no operating point: nothing
  // is marked.
  const bool on = traceEnabled_ && (deviceId_ != nullptr || source_ != nullptr) && activePosition_ == tablePosition_;
  TVQStringGrid* grid = panel_->Grid();
  // The grid is only told when its flag actually changes.
  if (grid->CellTraceEnabled() != on) grid->SetCellTraceEnabled(on);
}
