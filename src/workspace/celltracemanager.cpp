/*
 * Marks the grid cell at the module's operating point. A timer polls the channel manager for the
 * active-position channel and for the two axis channels, and hands the axis values to the grid.
 * The trace is shown only while it is enabled, a device is set and the active position equals the
 * shown table's position; UpdateTraceState recomputes that after each of those changes.
 * Subscriptions follow the device and the axis channels, and the old set is always unsubscribed
 * before the new one is taken.
 */
#include "workspace/celltracemanager.h"

#include "channels/devices/channelmanager.h"
#include "components/stringgridpanel.h"
#include "map/model/zraxis.h"
#include "map/model/zrtabledata.h"
#include "workspace/zrstringgridmanager.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Cuts towards zero and clamps to the int range, so NaN or infinity gives 0 and 1e12 gives INT_MAX
// instead of an undefined cast.
int Truncated(double value) {
  return std::isfinite(value) ? static_cast<int>(std::clamp(std::trunc(value), double(INT_MIN), double(INT_MAX))) : 0;
}

}  // namespace

TCellTraceManager::TCellTraceManager(TChanManager* chanManager, TStringGridPanel* panel,
                                     TZRStringGridManager* gridManager, QObject* parent)
    : QObject(parent), chanManager_(chanManager), panel_(panel), timer_(new QTimer(this)) {
  TVQStringGrid* grid = panel_->Grid();
  traceEnabled_ = grid->CellTraceEnabled();
  timer_->setInterval(PollInterval);
  connect(timer_, &QTimer::timeout, this, &TCellTraceManager::Poll);
  if (traceEnabled_) timer_->start();
  grid->SetTraceUpdateRate(PollInterval);
  connect(gridManager, &TZRStringGridManager::TableChanged, this, &TCellTraceManager::GridTableChanged);
}

TCellTraceManager::~TCellTraceManager() {
  // SetDevice(nullptr) drops every subscription with the current id before the id is released.
  SetDevice(nullptr);
  timer_->stop();
}

bool TCellTraceManager::Polling() const { return timer_->isActive(); }

void TCellTraceManager::SetTraceEnabled(bool on) {
  traceEnabled_ = on;
  if (on)
    timer_->start();
  else
    timer_->stop();
  UpdateTraceState();
}

void TCellTraceManager::SetTraceDuration(int ms) {
  traceDuration_ = ms;
  panel_->Grid()->SetTraceDuration(ms);
}

void TCellTraceManager::SetDevice(const TDeviceID* id) {
  Subscribe(false);
  // The old subscriptions were dropped just above with the old id, because Subscribe always uses
  // deviceId_.
  deviceId_ = id ? std::make_unique<TDeviceID>(*id) : nullptr;
  Subscribe(true);
  UpdateTraceState();
}

// The axis channels (once a table set them) and the active position.
void TCellTraceManager::Subscribe(bool on) {
  if (deviceId_ == nullptr) return;
  for (int channel : {columnChannel_, rowChannel_, int(ActivePositionChannel)}) {
    if (channel <= 0) continue;
    if (on)
      chanManager_->Subscribe(*deviceId_, static_cast<std::uint32_t>(channel));
    else
      chanManager_->Unsubscribe(*deviceId_, static_cast<std::uint32_t>(channel));
  }
}

void TCellTraceManager::SetColumnChannel(int channel) {
  // An unchanged channel returns early, so a table change with the same axes causes no unsubscribe
  // and resubscribe.
  if (channel == columnChannel_) return;
  Subscribe(false);
  columnChannel_ = channel;
  Subscribe(true);
}

void TCellTraceManager::SetRowChannel(int channel) {
  if (channel == rowChannel_) return;
  Subscribe(false);
  rowChannel_ = channel;
  Subscribe(true);
}

void TCellTraceManager::GridTableChanged(TZRTableData* table) {
  if (table) {
    if (const TZRAxis* axis = table->ColumnAxis()) SetColumnChannel(axis->AxisId());
    if (const TZRAxis* axis = table->RowAxis()) SetRowChannel(axis->AxisId());
    tablePosition_ = table->Position;
    UpdateTraceState();
  }
  emit TableChanged(table);
}

void TCellTraceManager::Poll() {
  if (deviceId_ == nullptr) return;
  const int active = Truncated(chanManager_->GetValue(*deviceId_, ActivePositionChannel));
  // UpdateTraceState runs only when the position changes, not on every poll.
  if (active != activePosition_) {
    activePosition_ = active;
    UpdateTraceState();
  }
  // Without current values the channel manager's values are traced as they
  // are (0.0 before the first poll).
  const auto value = [this](int channel) {
    return channel > 0 ? chanManager_->GetValue(*deviceId_, static_cast<std::uint32_t>(channel)) : 0.0;
  };
  panel_->Grid()->SetTraceValues(value(columnChannel_), value(rowChannel_));
}

void TCellTraceManager::UpdateTraceState() {
  // Without a module there is no operating point: nothing is marked.
  const bool on = traceEnabled_ && deviceId_ != nullptr && activePosition_ == tablePosition_;
  TVQStringGrid* grid = panel_->Grid();
  if (grid->CellTraceEnabled() != on) grid->SetCellTraceEnabled(on);
}
