/*
 * Connects the main window's gauges to live channel values or to a played-back log, and builds
 * each gauge's channel menu. AddGauge styles a digital gauge and wraps it in a TSWGauge held in
 * gauges_. SetDevice records the module and its System block, and fills choices_ with the fixed
 * channels plus the three channels of each cylinder's fuel output. Pushed live changes reach every
 * gauge through ShowChanges unless a value source is set; while one is set, a timer reads it at
 * the display interval instead. A right-click rebuilds the shared pop-up menu for that gauge, and
 * picking an item moves the gauge's first read-out and redraws it through ShowAgain.
 */
#include "workspace/live/gaugemanager.h"

#include "channels/devices/channelmanager.h"
#include "channels/logging/datalogrecorder.h"
#include "session/qt/livevaluesqt.h"
#include "components/componentstyle.h"
#include "components/digitalgauge.h"
#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "dialogs/baseform.h"
#include "shell/widgets/core.h"
#include "workspace/live/gaugetitlefont.h"

#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <array>

namespace {

// The live channels of each output (0-3) of the module.
struct TOutputChannels {
  int PulseWidth, DutyCycle, TotalTrim;
};
// Indexed by the output number that FuelOutputFor gives for a cylinder, and by AssocCylinder's
// index in GetChannelTitle. SetDevice indexes it unchecked, so that number must stay within 0-3.
constexpr std::array<TOutputChannels, 4> kOutputs{{{259, 42, 46}, {263, 58, 62}, {267, 74, 78}, {271, 90, 94}}};
// Offered whatever the module's outputs: engine speed, throttle, pulse
// width, duty cycle, map position, total trim.
constexpr int kFixedChoices[] = {28, 197, 277, 274, 27, 275};

// Channels read with one decimal: the pulse widths and duty cycles.
bool ShowsOneDecimal(int channel) {
  // 277 and 274 are the fixed pulse width and duty cycle. The per-output ones come from kOutputs.
  // Total trims and every other channel get no decimals.
  if (channel == 277 || channel == 274) return true;
  return std::any_of(kOutputs.begin(), kOutputs.end(),
                     [channel](const TOutputChannels& o) { return channel == o.PulseWidth || channel == o.DutyCycle; });
}

}  // namespace

TGaugeManager::TGaugeManager(QMenu* popupMenu, TLiveValuesQt* live, TChanManager* chanManager, QObject* parent)
    : QObject(parent),
      popupMenu_(popupMenu),
      live_(live),
      chanManager_(chanManager),
      sourceTimer_(new QTimer(this)) {
  // The timer uses the same interval as live values are displayed at, so a played-back log updates
  // at the live rate.
  sourceTimer_->setInterval(static_cast<int>(TLiveValues::DisplayInterval.count()));
  connect(sourceTimer_, &QTimer::timeout, this, &TGaugeManager::ShowSource);
  // Without live values nothing is pushed. The gauges then show a value source, or their last
  // readings, which are empty.
  if (live_) connect(live_, &TLiveValuesQt::ValuesChanged, this, &TGaugeManager::ShowChanges);
  // Starts in the no-module state: no choices and a default System block, which GetChannelTitle
  // can read before any SetDevice.
  ReleaseDevice();
}

TGaugeManager::~TGaugeManager() {
  // Stopped before the gauges go. Clearing the list destroys each TSWGauge, and each one unwatches
  // its channels as it goes.
  sourceTimer_->stop();
  ReleaseDevice();
  gauges_.Clear();
}

TSWGauge* TGaugeManager::AddGauge(std::uint8_t slot, TDigitalGauge* gauge, bool withPopupMenu, int decimals,
                                  const QString& title) {
  // Every read-out of the new TSWGauge starts on channel 0. The NoValue loop below is therefore
  // what the control first shows.
  auto made = std::make_unique<TSWGauge>(slot, live_, gauge);
  gauge->SetIndicatorStyle(TIndicatorStyle::Thin);
  QFont titleFont = gauge->EditLabel()->font();
  titleFont.setFamilies(GaugeTitleFamilies());
  titleFont.setItalic(true);
  titleFont.setBold(false);
  titleFont.setPointSize(16);
  gauge->EditLabel()->setFont(titleFont);
  gauge->SetTitleLabel(title);
  gauge->SetPrecision(decimals);
  if (withPopupMenu) {
    gauge->setContextMenuPolicy(Qt::CustomContextMenu);
    // Captures the control, not the TSWGauge; BuildChannelMenu finds the TSWGauge again. The menu
    // is rebuilt on each request because all gauges share it.
    connect(gauge, &QWidget::customContextMenuRequested, this, [this, gauge](const QPoint& at) {
      BuildChannelMenu(gauge);
      popupMenu_->popup(gauge->mapToGlobal(at));
    });
  }
  // Sets the control directly, past ShowAt. The TSWGauge's shown_ cache also starts at NoValue, so
  // the two agree.
  for (int i = 0; i < gauge->NumIndicators(); ++i) gauge->SetValue(i, TDigitalGauge::NoValue);
  // Pointer taken before the move; from here on the list owns the gauge.
  TSWGauge* added = made.get();
  gauges_.Add(std::move(made));
  // Recolours every gauge, not only the new one.
  ApplyColours();
  return added;
}

void TGaugeManager::ApplyColours() {
  const TGaugeColors colors = TFormBase::GaugeColors();
  for (TSWGauge* gauge : gauges_.Hold()) {
    TDigitalGauge* control = gauge->Gauge;
    control->FillObject()->SetColors(colors.Light, colors.Dark);
    control->SetGaugeBackColor(colors.Dark);
    control->SetDigitBackColor(colors.DigitBack);
    control->SetDigitForeColor(colors.DigitFore);
    control->EditLabel()->SetColors(colors.Text, colors.TextShadow);
  }
}

void TGaugeManager::ReleaseDevice() {
  deviceId_.reset();
  // Reset as well because GetChannelTitle reads AssocCylinder from it.
  system_ = blocks::SystemBlock{};
  choices_.clear();
}

// Example: a 2-cylinder block whose FuelOutputFor gives 0 and 1 yields the six fixed channels,
// then 259, 42, 46, then 263, 58, 62. Two cylinders on one output add its channels once. The
// gauges themselves are not moved to the module here; SetGaugeDevice does that per slot.
void TGaugeManager::SetDevice(const TDeviceID& id, const blocks::SystemBlock& system) {
  deviceId_ = std::make_unique<TDeviceID>(id);
  system_ = system;
  choices_.clear();
  for (int channel : kFixedChoices) AddChoice(channel);
  for (int cylinder = 0; cylinder < system_.NumCylinders; ++cylinder) {
    const TOutputChannels& output = kOutputs[static_cast<std::size_t>(system_.FuelOutputFor(cylinder))];
    AddChoice(output.PulseWidth);
    AddChoice(output.DutyCycle);
    AddChoice(output.TotalTrim);
  }
}

void TGaugeManager::AddChoice(int channel) {
  // A linear search that keeps first-found order, which ChannelChoices reports. The list holds at
  // most six fixed channels plus three per output.
  if (std::find(choices_.begin(), choices_.end(), channel) == choices_.end()) choices_.push_back(channel);
}

void TGaugeManager::SetGaugeDevice(std::uint8_t slot, const TDeviceID& id) {
  // An unknown slot is ignored. TSWGauge::SetDevice takes its own copy of `id`.
  if (TSWGauge* gauge = gauges_.FindBySlot(slot)) gauge->SetDevice(&id);
}

void TGaugeManager::SetGaugeChannel(std::uint8_t slot, int indicator, int channel) {
  if (TSWGauge* gauge = gauges_.FindBySlot(slot)) gauge->SetChannel(indicator, channel);
}

QString TGaugeManager::GetChannelTitle(int channel) const {
  switch (channel) {
    case 27:
      return Translated(QStringLiteral("Map"));
    case 28:
      return Translated(QStringLiteral("Engine RPM"));
    case 197:
      return Translated(QStringLiteral("Throttle (%)"));
    // These three share one title. BuildChannelMenu keeps only the first channel per title, so
    // only one of them could be listed.
    case 242:
    case 244:
    case 246:
      return Translated(QStringLiteral("Dial Fuel Trims (%)"));
    case 274:
      return Translated(QStringLiteral("Duty Cycle"));
    case 275:
      return Translated(QStringLiteral("Total Trim"));
    case 277:
      return Translated(QStringLiteral("Pulse Width"));
    default:
      break;
  }
  for (std::size_t k = 0; k < kOutputs.size(); ++k) {
    const TOutputChannels& output = kOutputs[k];
    // One-based cylinder of output k. Example: AssocCylinder[1] == 2 titles channel 263 "Pulse
    // Width 3".
    const QString cylinder = QString::number(system_.AssocCylinder[k] + 1);
    if (channel == output.PulseWidth) return Translated(QStringLiteral("Pulse Width")) + QLatin1Char(' ') + cylinder;
    if (channel == output.DutyCycle) return Translated(QStringLiteral("Duty Cycle")) + QLatin1Char(' ') + cylinder;
    if (channel == output.TotalTrim) return Translated(QStringLiteral("Total Trim")) + QLatin1Char(' ') + cylinder;
  }
  return QString();
}

void TGaugeManager::BuildChannelMenu(TDigitalGauge* control) {
  // Maps the clicked control back to its TSWGauge; a control not added here gets no menu.
  TSWGauge* gauge = gauges_.FindFirst([control](const TSWGauge& g) { return g.Gauge == control; });
  if (gauge == nullptr) return;
  // Sorted by title; a title met a second time keeps its first channel.
  std::vector<std::pair<QString, int>> entries;
  for (int channel : choices_) {
    const QString title = GetChannelTitle(channel);
    // Inserts into a vector kept sorted by case-insensitive title. Example: "Engine RPM",
    // "Throttle (%)", then "Map" leave the order Engine RPM, Map, Throttle (%).
    const auto at = std::lower_bound(entries.begin(), entries.end(), title, [](const auto& entry, const QString& t) {
      return entry.first.compare(t, Qt::CaseInsensitive) < 0;
    });
    // A title already present drops the later channel. For example, two outputs tied to the same
    // cylinder both title as "Pulse Width n".
    if (at != entries.end() && at->first.compare(title, Qt::CaseInsensitive) == 0) continue;
    entries.insert(at, {title, channel});
  }
  // Clears the items and sub-menus left from the previous gauge.
  popupMenu_->clear();
  for (const auto& [title, channel] : entries) {
    QAction* item = popupMenu_->addAction(title);
    item->setCheckable(true);
    // Checked only while the gauge shows this module. A gauge on another module using the same
    // channel number stays unchecked here.
    item->setChecked(channel == gauge->Channel(0) && ShowsOwnModule(*gauge));
    item->setData(channel);
    // The structured binding is copied into the lambda by name.
    connect(item, &QAction::triggered, this, [this, gauge, channel = channel] { ChooseChannel(gauge, channel); });
  }
  AddModuleMenus(gauge);
}

// The other modules' channels by their table names, the module as the
// sub-menu's title.
void TGaugeManager::AddModuleMenus(TSWGauge* gauge) {
  // The own module is told apart by deviceId_, so without it, or without a channel manager, no
  // sub-menus are added.
  if (chanManager_ == nullptr || deviceId_ == nullptr) return;
  bool first = true;
  for (const TChannelDevice* device : chanManager_->Devices.Hold()) {
    if (device->Identifies(*deviceId_)) continue;
    // Only one separator, before the first other module.
    if (first) popupMenu_->addSeparator();
    first = false;
    const QString module = QString::fromStdString(TDataLogRecorder::ModuleName(device->DeviceID));
    QMenu* menu = popupMenu_->addMenu(module);
    const bool showsModule = gauge->DeviceID() != nullptr && gauge->DeviceID()->Equals(device->DeviceID);
    for (const TRawChannel* channel : device->Channels.Hold()) {
      const QString name = QString::fromStdString(channel->Name);
      QAction* item = menu->addAction(name);
      item->setCheckable(true);
      item->setChecked(showsModule && static_cast<int>(channel->Id) == gauge->Channel(0));
      // The module ID, channel, title and decimals are copied when the menu is built, so the item
      // needs nothing else when it fires.
      connect(item, &QAction::triggered, this,
              [this, gauge, id = device->DeviceID, channelId = channel->Id, title = module + QLatin1Char(' ') + name,
               decimals = channel->Decimals] { ChooseModuleChannel(gauge, id, channelId, title, decimals); });
    }
  }
}

void TGaugeManager::ChooseModuleChannel(TSWGauge* gauge, const TDeviceID& module, std::uint32_t channel,
                                        const QString& title, int decimals) {
  gauge->SetDevice(&module);
  gauge->SetChannel(0, static_cast<int>(channel));
  // At most two decimals: a channel listing 4 shows 2.
  gauge->Gauge->SetPrecision(std::min(decimals, 2));
  gauge->Gauge->SetTitleLabel(title);
  ShowAgain(*gauge);
}

bool TGaugeManager::ShowsOwnModule(const TSWGauge& gauge) const {
  // True when either side has no module. With nothing set here, or on a gauge never given one, the
  // gauge counts as showing the own module.
  return deviceId_ == nullptr || gauge.DeviceID() == nullptr || gauge.DeviceID()->Equals(*deviceId_);
}

void TGaugeManager::ChooseChannel(TSWGauge* gauge, int channel) {
  // A gauge on another module moves back first, and the channel is set even if its number matches,
  // since that number meant another module's channel. On the own module, picking the current
  // channel does nothing.
  if (!ShowsOwnModule(*gauge)) gauge->SetDevice(deviceId_.get());
  else if (channel == gauge->Channel(0)) return;
  gauge->SetChannel(0, channel);
  // Precision and title are set before ShowAgain, so the redrawn reading uses them.
  gauge->Gauge->SetPrecision(ShowsOneDecimal(channel) ? 1 : 0);
  gauge->Gauge->SetTitleLabel(GetChannelTitle(channel));
  ShowAgain(*gauge);
}

void TGaugeManager::SetValueSource(const TChannelValueSource* source) {
  source_ = source;
  if (source_) {
    // Shown at once rather than one interval later.
    sourceTimer_->start();
    ShowSource();
    return;
  }
  sourceTimer_->stop();
  // Each gauge shows its channels' last live readings again.
  for (TSWGauge* gauge : gauges_.Hold()) gauge->ShowLive();
}

// While a log is played back the gauges show it, and the pushed values
// wait until it stops.
void TGaugeManager::ShowChanges(const std::vector<TLiveChange>& changes) {
  if (source_ != nullptr) return;
  // Each gauge keeps only the changes of its own module and channels.
  for (TSWGauge* gauge : gauges_.Hold())
    for (const TLiveChange& change : changes) gauge->Show(change);
}

void TGaugeManager::ShowSource() {
  for (TSWGauge* gauge : gauges_.Hold()) ShowFromSource(*gauge);
}

void TGaugeManager::ShowFromSource(TSWGauge& gauge) {
  // A gauge on another module shows the no-value marker.
  if (ShowsOwnModule(gauge))
    gauge.Show(*source_);
  else
    gauge.ShowNoValue();
}

// The gauge re-formats its reading when its precision changes: what it
// shows is put right at once, not at the next change.
void TGaugeManager::ShowAgain(TSWGauge& gauge) {
  if (source_ != nullptr)
    ShowFromSource(gauge);
  else
    gauge.ShowLive();
}
