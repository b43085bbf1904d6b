#include "workspace/map/celltracemanager.h"

#include "channels/devices/channelmanager.h"
#include "components/stringgridpanel.h"
#include "map/model/zraxis.h"
#include "map/model/zrtabledata.h"
#include "workspace/live/channelvaluesource.h"
#include "workspace/map/mapdocument.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

int Truncated(double value) {
  return std::isfinite(value) ? static_cast<int>(std::clamp(std::trunc(value), double(INT_MIN), double(INT_MAX))) : 0;
}

}  // namespace

TCellTraceManager::TCellTraceManager(TChanManager* chanManager, TStringGridPanel* panel,
                                     TMapDocument& document, QObject* parent)
    : QObject(parent), chanManager_(chanManager), panel_(panel), timer_(new QTimer(this)) {
  TVQStringGrid* grid = panel_->Grid();
  traceEnabled_ = grid->CellTraceEnabled();
  timer_->setInterval(PollInterval);
  connect(timer_, &QTimer::timeout, this, &TCellTraceManager::Poll);
  if (traceEnabled_) timer_->start();
  grid->SetTraceUpdateRate(PollInterval);
  connect(&document, &TMapDocument::ShownTableChanged, this, &TCellTraceManager::TableShown);
  TableShown(document.ShownTable());
}

TCellTraceManager::~TCellTraceManager() {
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
  deviceId_ = id ? std::make_unique<TDeviceID>(*id) : nullptr;
  Subscribe(true);
  UpdateTraceState();
}

void TCellTraceManager::SetValueSource(const TChannelValueSource* source) {
  source_ = source;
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

void TCellTraceManager::TableShown(const TZRTableData* table) {
  if (table == nullptr) return;
  if (const TZRAxis* axis = table->ColumnAxis()) SetColumnChannel(axis->AxisId());
  if (const TZRAxis* axis = table->RowAxis()) SetRowChannel(axis->AxisId());
  tablePosition_ = table->Position;
  UpdateTraceState();
}

void TCellTraceManager::Poll() {
  if (source_) {
    PollSource();
    return;
  }
  if (deviceId_ == nullptr) return;
  SetActivePosition(Truncated(chanManager_->GetValue(*deviceId_, ActivePositionChannel)));
  // Without current values the channel manager's values are traced as they
  // are (0.0 before the first poll).
  const auto value = [this](int channel) {
    return channel > 0 ? chanManager_->GetValue(*deviceId_, static_cast<std::uint32_t>(channel)) : 0.0;
  };
  panel_->Grid()->SetTraceValues(value(columnChannel_), value(rowChannel_));
}

void TCellTraceManager::PollSource() {
  const double position = source_->ChannelValue(ActivePositionChannel);
  SetActivePosition(std::isnan(position) ? tablePosition_ : Truncated(position));
  const auto value = [this](int channel) {
    return channel > 0 ? source_->ChannelValue(static_cast<std::uint32_t>(channel)) : 0.0;
  };
  const double column = value(columnChannel_);
  const double row = value(rowChannel_);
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
  if (grid->CellTraceEnabled() != on) grid->SetCellTraceEnabled(on);
}
