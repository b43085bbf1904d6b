/*
 * Builds a window laid out like the main workspace, a gauge panel over a map panel with a status
 * bar, fed by a module simulated on a temporary virtual HID bus. The constructor builds the
 * panels, which create the widgets, then the managers that take them, then opens the map and
 * rescans every second. DevicesChanged and Connect point the gauges, channel watch and cell trace
 * at the first LFC found. RunWorkspace runs the window normally or waits for live values and
 * writes three screenshots.
 */
#include "workspacewindow.h"

#include "pictures.h"

#include "channels/devices/channelmanager.h"
#include "components/componentstyle.h"
#include "components/digitalgauge.h"
#include "components/gradientpanel.h"
#include "components/stringgridpanel.h"
#include "device/discovery/devicemanager.h"
#include "device/drivers/records.h"
#include "device/link/hidbackend.h"
#include "dialogs/baseform.h"
#include "map/model/zrmap.h"
#include "map/transfer/zrmapmanager.h"
#include "session/qt/livevaluesqt.h"
#include "shell/widgets/swsetup.h"
#include "simbus.h"
#include "workspace/map/celltracemanager.h"
#include "workspace/live/channelwatch.h"
#include "workspace/map/compareoverlay.h"
#include "dialogs/qtdispatcher.h"
#include "workspace/live/gaugemanager.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/maptreeviewmanager.h"
#include "workspace/map/notesmanager.h"
#include "workspace/map/workspaceimages.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <cstdio>

namespace {

// The main window's gauges: slot, channel, pop-up menu, decimals, digits,
// read-outs, and where it sits in the upper panel (row, column, span).
struct TGaugeSlot {
  int channel;
  bool popup;
  int decimals, digits, indicators;
  int row, column, span;
};
// The array index is the gauge's slot. Row 0 holds engine speed over columns 0–1 and throttle over
// 3–4, leaving column 2 for the logo; row 1 has one gauge per column. Slot 4 has three read-outs:
// the first follows the channel here, the other two are set in Connect.
constexpr std::array<TGaugeSlot, 7> kGaugeSlots{{
    {28, true, 0, 5, 1, 0, 0, 2},    // engine speed
    {197, true, 0, 5, 1, 0, 3, 2},   // throttle
    {277, true, 1, 4, 1, 1, 0, 1},   // pulse width
    {274, true, 1, 4, 1, 1, 1, 1},   // duty cycle
    {242, false, 0, 3, 3, 1, 2, 1},  // the three dial trim knobs
    {27, true, 0, 4, 1, 1, 3, 1},    // map position
    {275, true, 0, 4, 1, 1, 4, 1},   // total trim
}};
constexpr int kScanInterval = 1000;  // ms, as the main window scans
// Handed to the cell trace; RunWorkspace waits 4000 ms before the first shot so a trail is drawn.
constexpr int kTraceDuration = 2000;

// A picture scaled to fit, centred, on the panel's colour.
class TPictureBox : public QWidget {
 public:
  TPictureBox(QImage picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Keeps the aspect ratio and centres: a 400×200 picture in a 300×300 box is drawn 300×150 at
    // (0, 75).
    const QSize size = picture_.size().scaled(this->size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), picture_);
  }

 private:
  QImage picture_;
};

// Spins a local event loop for `ms` so timers, scans, live values and painting keep running while
// the caller blocks.
void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

TWorkspaceWindow::TWorkspaceWindow(const QString& mapFile)
    : bus_(vsim::SimBus::CreateTemporary()),
      dispatcher_(std::make_unique<TQtDispatcher>()),
      document_(std::make_unique<TMapDocument>()) {
  // The module runs the same map, so it drives its live trims from it.
  vsim::ModuleConfig module;
  // A missing file leaves mapFile unset in the module's config.
  if (QFileInfo::exists(mapFile)) module.mapFile = mapFile.toStdString();
  bus_->AddModule(module);
  // The folder is set before the device manager exists; the channel manager and live values are
  // then built on top of it in that order.
  SetHIDBusFolder(bus_->Folder());
  devManager_ = std::make_unique<TDevManager>(*dispatcher_);
  chanManager_ = std::make_unique<TChanManager>(devManager_.get(), LookupMatching);
  liveValues_ = std::make_unique<TLiveValuesQt>(*chanManager_, *dispatcher_);

  setWindowTitle(QStringLiteral("Veltro workspace"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Both panels must be built here, before any manager below, because they create gauges_,
  // gaugeMenu_ and the tree, table, title and notes widgets the managers take. 255 to 745 gives
  // the gauges about a quarter of the height.
  layout->addWidget(MakeGaugePanel(), 255);
  layout->addWidget(MakeMapPanel(), 745);
  auto* statusBar = new QStatusBar(this);
  statusBar->setStyleSheet(QStringLiteral("QStatusBar { background: #181818; } QLabel { color: silver; }"));
  deviceState_ = new QLabel(QStringLiteral("No Device Connected"));
  deviceState_->setFixedWidth(175);
  deviceState_->setAlignment(Qt::AlignCenter);
  status_ = new QLabel(QStringLiteral("Status"));
  deviceErrors_ = new QLabel;
  deviceErrors_->setFixedWidth(175);
  statusBar->addWidget(deviceState_);
  statusBar->addWidget(status_, 1);
  statusBar->addPermanentWidget(deviceErrors_);
  layout->addWidget(statusBar);

  gaugeManager_ = std::make_unique<TGaugeManager>(gaugeMenu_, liveValues_.get(), chanManager_.get());
  for (std::size_t slot = 0; slot < kGaugeSlots.size(); ++slot) {
    const TGaugeSlot& s = kGaugeSlots[slot];
    gaugeManager_->AddGauge(static_cast<std::uint8_t>(slot), gauges_[slot], s.popup, s.decimals,
                            gaugeManager_->GetChannelTitle(s.channel));
  }
  channelWatch_ = std::make_unique<TChannelWatch>(liveValues_.get());
  deviceErrors_->setText(channelWatch_->DeviceErrorsText());
  connect(channelWatch_.get(), &TChannelWatch::Changed, this,
          [this] { deviceErrors_->setText(channelWatch_->DeviceErrorsText()); });

  treeManager_ = std::make_unique<TMapTreeViewManager>(treeView_, *document_);
  treeManager_->SetImportImageIndex(ImageImportedMap);
  treeManager_->SetFolderImageIndex(ImageFolder);
  gridManager_ = std::make_unique<TZRStringGridManager>(table_, *document_);
  gridManager_->SetTitleLabel(tableTitle_);
  gridManager_->Model()->SetHeatMap(true);
  connect(gridManager_.get(), &TZRStringGridManager::StatusText, status_, &QLabel::setText);
  notesManager_ = std::make_unique<TNotesManager>(notesTabs_, notesMemo_);
  connect(notesManager_.get(), &TNotesManager::NotesEdited, this, &TWorkspaceWindow::StoreNotes);
  cellTrace_ = std::make_unique<TCellTraceManager>(liveValues_.get(), table_, *document_);
  connect(document_.get(), &TMapDocument::ShownTableChanged, this, &TWorkspaceWindow::ShowNotesOfTable);
  cellTrace_->SetTraceDuration(kTraceDuration);
  cellTrace_->SetTraceEnabled(true);

  const struct {
    const char* text;
    QKeySequence keys;
    void (TZRStringGridManager::*command)();
  } tableCommands[] = {{"Select All", QKeySequence::SelectAll, &TZRStringGridManager::SelectAllCells},
                       {"Copy", QKeySequence::Copy, &TZRStringGridManager::CopyCells},
                       {"Paste", QKeySequence::Paste, &TZRStringGridManager::PasteCells}};
  // Each command becomes an action on the grid; WidgetWithChildrenShortcut makes its keys work
  // only with focus in the grid, and ActionsContextMenu offers the same actions on right-click.
  for (const auto& c : tableCommands) {
    auto* action = new QAction(QString::fromLatin1(c.text), table_->Grid());
    action->setShortcut(c.keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, gridManager_.get(), c.command);
    table_->Grid()->addAction(action);
  }
  table_->Grid()->setContextMenuPolicy(Qt::ActionsContextMenu);

  // Opened only after the managers exist, since OpenMap hands the map to the notes and tree
  // managers and writes to status_.
  OpenMap(mapFile);
  // The listener is registered before the first scan so the first connection is seen; the timer
  // then rescans every second.
  devManager_->AddChangeListener(TNotifyEvent::Of<&TWorkspaceWindow::DevicesChanged>(this));
  scanTimer_ = new QTimer(this);
  connect(scanTimer_, &QTimer::timeout, this, [this] { devManager_->StartScan(); });
  scanTimer_->start(kScanInterval);
  devManager_->StartScan();
}

TWorkspaceWindow::~TWorkspaceWindow() {
  // The timer and device listener are cut off first so no scan or DevicesChanged reaches a window
  // whose managers are being destroyed; the bus goes before the folder is cleared.
  scanTimer_->stop();
  devManager_->RemoveChangeListener(TNotifyEvent::Of<&TWorkspaceWindow::DevicesChanged>(this));
  cellTrace_.reset();
  notesManager_.reset();
  gridManager_.reset();
  compare_.reset();
  treeManager_.reset();
  channelWatch_.reset();
  gaugeManager_.reset();
  liveValues_.reset();
  chanManager_.reset();
  devManager_.reset();
  bus_.reset();
  SetHIDBusFolder("");
}

QWidget* TWorkspaceWindow::MakeGaugePanel() {
  auto* panel = new QWidget(this);
  panel->setAutoFillBackground(true);
  QPalette dark = panel->palette();
  dark.setColor(QPalette::Window, TFormBase::Theme().BackgroundDarkColor);
  panel->setPalette(dark);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  gaugeMenu_ = new QMenu(panel);
  for (const TGaugeSlot& s : kGaugeSlots) {
    auto* gauge = new TDigitalGauge(panel);
    gauge->SetNumIndicators(s.indicators);
    gauge->SetNumDigits(s.digits);
    grid->addWidget(gauge, s.row, s.column, 1, s.span);
    // Pushed in kGaugeSlots order, so gauges_[slot] is the widget the constructor hands to
    // AddGauge for that slot.
    gauges_.push_back(gauge);
  }
  grid->addWidget(new TPictureBox(DrawLogo(), panel), 0, 2);
  // Columns stretch 31, 31, 38, 31, 31 out of 162, a little wider for the logo column; rows split
  // 655 to 345.
  for (int column : {0, 1, 3, 4}) grid->setColumnStretch(column, 31);
  grid->setColumnStretch(2, 38);
  grid->setRowStretch(0, 655);
  grid->setRowStretch(1, 345);
  return panel;
}

QWidget* TWorkspaceWindow::MakeMapPanel() {
  const TSWSetup& theme = TFormBase::Theme();
  auto* panel = new TGradientPanel(this);
  panel->SetStyle(TGradientPanel::Style::Vertical);
  panel->SetColors(theme.BackgroundLightColor, theme.BackgroundDarkColor);
  panel->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: bold; }"
                                      "QTabBar::tab { background: #202020; color: %1; padding: 3px 14px; }"
                                      "QTabBar::tab:selected { background: #3c3c3c; }"
                                      "QPlainTextEdit { background: black; color: white; border: 1px solid #404040; }")
                           .arg(theme.ButtonTextColor.name()));
  auto* columns = new QHBoxLayout(panel);
  columns->setContentsMargins(8, 8, 8, 8);
  columns->setSpacing(8);
  treeView_ = new QTreeWidget(panel);
  treeView_->setFixedWidth(277);
  treeView_->setIndentation(19);
  columns->addWidget(treeView_);

  auto* right = new QVBoxLayout;
  right->setSpacing(4);
  tableTitle_ = new QLabel(panel);
  table_ = new TStringGridPanel(panel);
  StyleAsMainTable(table_);
  notesTabs_ = new QTabBar(panel);
  notesTabs_->setDrawBase(false);
  notesTabs_->setExpanding(false);
  notesMemo_ = new QPlainTextEdit(panel);
  notesMemo_->setFixedHeight(90);
  right->addWidget(tableTitle_);
  right->addWidget(table_, 1);
  right->addWidget(notesTabs_);
  right->addWidget(notesMemo_);
  columns->addLayout(right, 1);
  return panel;
}

void TWorkspaceWindow::OpenMap(const QString& fileName) {
  // Loads into a fresh map so a failed load leaves the document untouched; a non-zero result from
  // LoadFile means failure.
  auto map = std::make_unique<TZRMap>();
  TZRMapManager files;
  if (files.LoadFile(*map, fileName.toStdString()) != 0) {
    status_->setText(QStringLiteral("Cannot open the map file '%1'").arg(fileName));
    return;
  }
  document_->OpenMap(std::move(map), fileName);
  notesManager_->SetMap(document_->Map());
  treeManager_->SelectFirstTable();
  status_->setText(QStringLiteral("Opened Map File '%1'").arg(QFileInfo(fileName).fileName()));
}

void TWorkspaceWindow::StoreNotes() {
  // Copies every tuner position's note from the notes manager into the document; does nothing
  // without a map or tuner map.
  if (const TZRDeviceMap* tuner = document_->Map() ? document_->Map()->TunerMap() : nullptr)
    for (const TZRPosition* position : tuner->Positions.Hold())
      document_->SetNotes(position->Number, notesManager_->GetNote(position->Number).toStdString());
}

void TWorkspaceWindow::ShowNotesOfTable() {
  if (const TZRTableData* table = document_->ShownTable()) notesManager_->SelectPositionTab(table->Position);
}

bool TWorkspaceWindow::Live() const { return deviceId_ && chanManager_->IsUpdating(*deviceId_); }

// Takes the first connected LFC and returns; it reconnects only when that id differs from the
// current one, so repeated notifications leave a working connection alone. With no LFC the device
// is dropped and the gauges released.
void TWorkspaceWindow::DevicesChanged(void*) {
  for (const TDeviceID& id : devManager_->ConnectedIds().Snapshot()) {
    if (id.Kind != KindLFC) continue;
    if (!deviceId_ || !deviceId_->Equals(id)) Connect(id);
    return;
  }
  deviceId_.reset();
  gaugeManager_->ReleaseDevice();
  deviceState_->setText(QStringLiteral("No Device Connected"));
}

void TWorkspaceWindow::Connect(const TDeviceID& id) {
  deviceId_ = std::make_unique<TDeviceID>(id);
  deviceState_->setText(QStringLiteral("Device Connected"));
  // The gauges' channel menu by the module's cylinders, from its "System"
  // block (the window's session reads it with the connect).
  blocks::SystemBlock system;
  // The read's result is ignored: without the Records capability or on a failed read, the gauges
  // get a default-constructed system block.
  if (TZR5* driver = WithCapability(devManager_->DriverFor(id), TCapability::Records))
    (void)blocks::ReadRecord(*driver, system);
  gaugeManager_->SetDevice(id, system);
  for (std::size_t slot = 0; slot < kGaugeSlots.size(); ++slot) {
    gaugeManager_->SetGaugeDevice(static_cast<std::uint8_t>(slot), id);
    // Indicator 0 of each slot gets its table channel; slot 4's other two indicators follow below.
    gaugeManager_->SetGaugeChannel(static_cast<std::uint8_t>(slot), 0, kGaugeSlots[slot].channel);
  }
  gaugeManager_->SetGaugeChannel(4, 1, 244);
  gaugeManager_->SetGaugeChannel(4, 2, 246);
  channelWatch_->SetDevice(&id);
  cellTrace_->SetDevice(&id);
}

void TWorkspaceWindow::SelectCells(int left, int top, int right, int bottom) {
  TVQStringGrid* grid = table_->Grid();
  // Table coordinates skip the fixed header cells: with one fixed column and row, (3, 8)–(6, 14)
  // becomes (4, 9)–(7, 15).
  grid->SetSelection({left + grid->FixedCols(), top + grid->FixedRows(), right + grid->FixedCols(),
                      bottom + grid->FixedRows()});
}

bool TWorkspaceWindow::CompareWithSample() {
  TZRTableData* shown = gridManager_->Table();
  if (shown == nullptr) return false;
  // Edits a copy, so the open map stays as it is; only the first table of the first tuner position
  // is changed.
  auto other = std::make_unique<TZRMap>(*document_->Map());
  const TZRDeviceMap* tuner = other->TunerMap();
  TZRTableData* fuel = tuner != nullptr ? tuner->Positions.Items(0)->Tables.Items(0) : nullptr;
  if (fuel == nullptr) return false;
  for (int r = 0; r < fuel->RowCount(); ++r) {
    for (int c = 0; c < fuel->ColumnCount(); ++c) {
      const double value = fuel->GetValue(c, r);
      // Rows 8–14, columns 3–6 rise by 2 to 4: at (3, 8), (3 + 8) % 3 = 2 gives +4; at (4, 8) it
      // gives +2. Both rules start from the original value, so a cell matching both ends at value
      // − 4.
      if (r >= 8 && r <= 14 && c >= 3 && c <= 6) fuel->SetValue(c, r, value + 2 + (c + r) % 3);
      if (c == fuel->ColumnCount() - 1 && r >= 12) fuel->SetValue(c, r, value - 4);
    }
  }
  // The grid model gets only a pointer, so the overlay lives in compare_, reset after the grid
  // manager in the destructor.
  compare_ = std::make_unique<TCompareOverlay>(std::move(other));
  compare_->SetTable(document_->Map(), shown);
  gridManager_->Model()->SetOverlay(compare_.get());
  status_->setText(QStringLiteral("Comparing with tune-before.lvm"));
  return true;
}

namespace {

bool SaveShot(QWidget& widget, const QString& path) {
  if (!widget.grab().save(path, "PNG")) {
    std::fprintf(stderr, "%s: cannot write the screenshot\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int RunWorkspace(const QString& mapFile, const QString& screenshots) {
  TWorkspaceWindow window(mapFile);
  window.resize(1280, 800);
  window.show();
  if (screenshots.isEmpty()) return QApplication::exec();
  const QDir folder(screenshots);
  QElapsedTimer waited;
  waited.start();
  while (!window.Live() && waited.elapsed() < 20000) Wait(50);
  // The loop above polls every 50 ms for up to 20 s; if the module still is not live, no
  // screenshot is written.
  if (!window.Live()) {
    std::fprintf(stderr, "the simulated module did not come up\n");
    return 1;
  }
  Wait(4000);  // the trace draws its trail
  bool ok = SaveShot(window, folder.filePath(QStringLiteral("workspace.png")));
  // The same cells CompareWithSample raises, so heatmap.png shows the region compare.png changes.
  window.SelectCells(3, 8, 6, 14);
  Wait(200);
  ok &= SaveShot(*window.Table(), folder.filePath(QStringLiteral("heatmap.png")));
  window.SelectCells(0, 0, 0, 0);
  ok &= window.CompareWithSample();
  Wait(200);
  ok &= SaveShot(*window.Table(), folder.filePath(QStringLiteral("compare.png")));
  return ok ? 0 : 1;
}
