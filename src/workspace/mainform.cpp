/*
 * The main window. It builds its widgets, actions and menus, then creates the managers in the
 * order each needs the others: device, channel and live values, gauges, data logs, map editor,
 * docks, module session and transfers. The widgets in the central area have no layout; FormResize
 * places each of them by fixed fractions and pixel offsets whenever that area resizes. Session
 * state changes drive the connect and disconnect paths, which set up the gauges, the channel
 * watch, the cell trace and the actions. The destructor tears the managers down roughly in reverse
 * order. The first show restores the placement and the docks, applies the settings, opens a map
 * given on the command line and starts scanning for modules.
 */
#include "workspace/mainform.h"

#include <QAction>
#include <QCloseEvent>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>

#include "channels/devices/channelmanager.h"
#include "components/componentstyle.h"
#include "components/digitalgauge.h"
#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "components/stringgridpanel.h"
#include "device/discovery/devicemanager.h"
#include "dialogs/aboutform.h"
#include "dialogs/accelpumpform.h"
#include "dialogs/baseform.h"
#include "dialogs/checkconnectionform.h"
#include "dialogs/deviceinfoform.h"
#include "dialogs/environmentoptionsform.h"
#include "dialogs/errorinfoform.h"
#include "dialogs/msgform.h"
#include "dialogs/o2form.h"
#include "dialogs/qtdispatcher.h"
#include "dialogs/questions.h"
#include "dialogs/tpsform.h"
#include "dialogs/dialtrimsform.h"
#include "dialogs/updatedeviceform.h"
#include "dialogs/zrmapopendialog.h"
#include "history/historystore.h"
#include "map/edit/zrmapdiff.h"
#include "map/model/zrtabledata.h"
#include "map/model/zrmap.h"
#include "map/transfer/mapbackup.h"
#include "map/transfer/maprestore.h"
#include "map/transfer/mapsendworkflow.h"
#include "map/transfer/zrmaptransferdevice.h"
#include "shell/core/appfolder.h"
#include "shell/core/fileinfo.h"
#include "shell/core/recentfiles.h"
#include "shell/core/swsettings.h"
#include "shell/core/translate.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"
#include "shell/widgets/swsetupform.h"
#include "workspace/map/celltracemanager.h"
#include "workspace/live/channelwatch.h"
#include "workspace/logs/datalogmanager.h"
#include "workspace/logs/dataloggraphdock.h"
#include "workspace/logs/dataloghistogramdock.h"
#include "workspace/logs/datalogscatter.h"
#include "workspace/logs/datalogsecondlog.h"
#include "workspace/logs/livecorrectionsdock.h"
#include "workspace/logs/datalogplayer.h"
#include "workspace/map/editmenumanager.h"
#include "workspace/live/gaugemanager.h"
#include "workspace/helpwindow.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/mapeditor.h"
#include "workspace/history/historydock.h"
#include "workspace/map/maptoolsmenu.h"
#include "workspace/map/maptransfercontroller.h"
#include "workspace/map/maptreeviewmanager.h"
#include "session/qt/livevaluesqt.h"
#include "session/qt/modulesessionqt.h"
#include "workspace/map/notesmanager.h"
#include "workspace/map/tablelinedock.h"
#include "workspace/map/tablesurfacedock.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

namespace {

// The window opens large enough for a table of 16 rows and 10 columns
// beside the tree, at the smallest row height, without scroll bars.
constexpr QSize kOpeningSize(960, 720);
// Room left on the screen for the window frame and title bar.
constexpr QSize kFrameAllowance(16, 48);
// Both the window's minimum size and the floor of its opening size.
constexpr QSize kMinimumSize(640, 480);

// A gauge of the upper panel: the channel its first read-out shows (and
// which names it), whether it offers the gauge pop-up menu, its decimals
// and digits.
struct TGaugeSlot {
  // The channel this slot's first read-out returns to each time a module is watched; its title
  // names the gauge.
  int channel;
  bool popupMenu;
  // Passed both to AddGauge and, on each connect, to the gauge's SetPrecision.
  int decimals;
  int digits;
};

// In slot order; slot 4 is the dial trims gauge, whose three read-outs show
// the three dials.
constexpr std::array<TGaugeSlot, TFormMain::NumGauges> kGaugeSlots{{
    {28, true, 0, 5},
    {197, true, 0, 5},
    {277, true, 1, 4},
    {274, true, 1, 4},
    {242, false, 0, 3},
    {27, true, 0, 4},
    {275, true, 0, 4},
}};
// The index into kGaugeSlots of the dial trims gauge, which gets three read-outs.
constexpr std::uint8_t kTrimPotsSlot = 4;
// Dial 0 is set with the other slots from kGaugeSlots; WatchModule sets dials 1 and 2 from this
// list.
constexpr std::array<int, 3> kTrimPotChannels{242, 244, 246};
// Keeps the slot's design channel and dial 0 the same, so the loop over the slots sets dial 0
// correctly.
static_assert(kGaugeSlots[kTrimPotsSlot].channel == kTrimPotChannels[0]);
// How often the status bar asks whether a module is there without access.
constexpr std::chrono::milliseconds kAccessCheckInterval(3000);

// The window placement's show commands of the stored record.
constexpr std::uint32_t kShowNormal = 1;
// SavePlacement writes one of these two values; RestorePlacement maximizes only on this one.
constexpr std::uint32_t kShowMaximized = 3;
// The settings value that keeps the docks' layout (QMainWindow::saveState).
const QString kDockLayoutValue = QStringLiteral("Dock Layout");

// For example, an available area of 1366 × 768 leaves room for 1350 × 720, so the size stays 960 ×
// 720. An area of 1024 × 600 gives 960 × 552. An area of 600 × 400 would give 584 × 352, which is
// raised to 640 × 480.
QSize OpeningSize(const QScreen* screen) {
  if (screen == nullptr) return kOpeningSize;
  const QSize room = screen->availableGeometry().size() - kFrameAllowance;
  return kOpeningSize.boundedTo(room).expandedTo(kMinimumSize);
}

// An action owned by `owner`, with one shortcut and its starting enabled state.
QAction* MakeAction(QObject* owner, const QString& caption, const QKeySequence& shortcut, bool enabled) {
  auto* action = new QAction(caption, owner);
  action->setShortcut(shortcut);
  action->setEnabled(enabled);
  return action;
}

// The 16 bytes of the serial number as text: up to the first zero byte.
QString SerialText(const std::string& serial) { return QString::fromLatin1(serial.c_str()).left(16); }

}  // namespace

// The order of the calls below matters. The data log manager must exist before the actions and
// menus, which add its actions. The map editor comes before the docks and the transfers, which
// take its document and grid. The session comes before the transfer controller, and the controller
// before the history dock, which reads its store. ConnectDataLogs needs the surface dock.
TFormMain::TFormMain(const QStringList& arguments, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("FormMain"));
  BuildControls();
  core_ = std::make_unique<TCore>();
  // The plain caption for now; UpdateTitle adds the map's name later.
  setWindowTitle(FullCaption());
  // The caption names the application already: the toolkit would append
  // the application's display name to it, and show it twice.
  connect(qApp, &QGuiApplication::applicationDisplayNameChanged, this, [] {
    if (!QGuiApplication::applicationDisplayName().isEmpty()) QGuiApplication::setApplicationDisplayName(QString());
  });
  // Also clears any display name that was set before this window was made.
  QGuiApplication::setApplicationDisplayName(QString());

  dispatcher_ = std::make_unique<TQtDispatcher>();
  // The device manager is given the dispatcher, so the dispatcher is made first.
  devManager_ = std::make_unique<TDevManager>(*dispatcher_);
  // Channel devices read their module's configuration as they are made:
  // in the background, so that the window never waits for a module.
  chanManager_ = std::make_unique<TChanManager>(devManager_.get(), LookupMatching, TDeviceCreation::InBackground);
  // Live values read through the channel manager and post through the dispatcher.
  liveValues_ = std::make_unique<TLiveValuesQt>(*chanManager_, *dispatcher_);
  popupMenuGauges_ = new QMenu(this);
  gaugeManager_ = std::make_unique<TGaugeManager>(popupMenuGauges_, liveValues_.get(), chanManager_.get());
  // Every device change is passed on to the session; the destructor removes this listener while
  // the device manager still exists.
  devManager_->AddChangeListener(TNotifyEvent::Of<&TFormMain::DevicesChanged>(this));
  channelWatch_ = std::make_unique<TChannelWatch>(liveValues_.get());
  connect(channelWatch_.get(), &TChannelWatch::Changed, this, &TFormMain::ShowDeviceErrors);

  // Made before BuildActions and BuildMenus, because the File and View menus add its actions.
  dataLogManager_ = std::make_unique<TDataLogManager>(chanManager_.get(), this);
  BuildActions();
  BuildMenus();
  ApplyTheme();
  RegisterGauges();
  CreateMapEditor();
  CreateSurfaceDock();
  CreateScatterDock();
  CreateLineDock();
  CreateSession();
  CreateTransferController();
  CreateHistoryDock();
  CreateLogDock();
  ConnectDataLogs();
  UpdateMapActions();
  NotesVisibilityChanged();
  ReadCommandLine(arguments);

  // Its checks feed ShowAccessHint; SetConnectionDoctor replaces it.
  accessProbe_ = std::make_unique<TNoAccessProbe>(kAccessCheckInterval);
  timerEnumerate_ = new QTimer(this);
  // Each tick shows the access hint and starts a scan, unless a job holds the module.
  timerEnumerate_->setInterval(1000);
  // Only connected here; FormShow starts the timer.
  connect(timerEnumerate_, &QTimer::timeout, this, &TFormMain::TimerEnumerateTimer);
}

TFormMain::~TFormMain() {
  // Stops the scan ticks before any manager goes.
  timerEnumerate_->stop();
  // Placement and dock layout are saved while the window and its docks still exist.
  SavePlacement();
  SaveDockLayout();
  // The user's trace settings come back only if they still hold what TraceForThisRun set. For
  // example, trace off, then a run at 500 ms: if the settings still read on and 500 ms, they go
  // back to off; a change made since then is kept.
  if (traceBeforeRun_ && SWSettings->GetCellTrace() == traceForRun_->enabled &&
      SWSettings->GetCellTraceDuration() == traceForRun_->duration) {
    SWSettings->SetCellTrace(traceBeforeRun_->enabled);
    SWSettings->SetCellTraceDuration(traceBeforeRun_->duration);
  }
  // Closes the progress window if one is open.
  ShowProgressMessage(QString());
  // The session's worker ends first: its last job may still report to the
  // editor.
  session_.reset();
  // The history belongs to the transfer controller, so the data log manager lets go of it before
  // transfers_ is reset.
  dataLogManager_->SetHistory(nullptr);
  transfers_.reset();
  // The rest go in reverse order of their making: each manager before the managers it was given.
  dataLogManager_.reset();
  editMenu_.reset();
  mapEditor_.reset();
  mapToolsMenu_.reset();
  // Removed while the device manager still exists, before it is reset below.
  devManager_->RemoveChangeListener(TNotifyEvent::Of<&TFormMain::DevicesChanged>(this));
  channelWatch_.reset();
  gaugeManager_.reset();
  liveValues_.reset();
  chanManager_.reset();
  devManager_.reset();
  core_.reset();
}

// May be null; CompareWithRevision, OpenRevision and ShowCellHistory check for that.
THistoryStore* TFormMain::History() const { return transfers_->History(); }
const QString& TFormMain::BackupSerial() const { return transfers_->Serial(); }

// The setup's main caption followed by the executable's file version in square brackets.
QString TFormMain::FullCaption() const {
  const QString version =
      TFileInfo::GetFileInfoString(QCoreApplication::applicationFilePath(), QStringLiteral("FileVersion"));
  return SWSetup->MainCaption + QStringLiteral(" [") + version + QStringLiteral("]");
}

// With a map open, the title reads "name * - caption": the file name, or "Module Map" for a map
// not yet saved to a file, with the star while modified.
void TFormMain::UpdateTitle() {
  QString title = FullCaption();
  if (mapEditor_ && mapEditor_->Document().Map() != nullptr) {
    const QString& file = mapEditor_->Document().FileName();
    const QString name = file.isEmpty() ? Translated(QStringLiteral("Module Map")) : QFileInfo(file).fileName();
    title = name + (mapEditor_->Document().Modified() ? QStringLiteral(" *") : QString()) + QStringLiteral(" - ") + title;
  }
  setWindowTitle(title);
}

// When the user cancels the save question, the window stays open.
void TFormMain::closeEvent(QCloseEvent* event) {
  if (mapEditor_->SaveChangesFirst())
    QMainWindow::closeEvent(event);
  else
    event->ignore();
}

// None of these widgets sits in a layout; FormResize sets every geometry, triggered by the event
// filter on the central widget.
void TFormMain::BuildControls() {
  client_ = new QWidget(this);
  setCentralWidget(client_);
  client_->installEventFilter(this);
  // OpeningSize copes with a null screen, in which case it falls back to the plain opening size.
  resize(OpeningSize(screen()));
  setMinimumSize(kMinimumSize);

  panelTop_ = new TGradientPanel(client_);
  panelLogo_ = new QLabel(panelTop_);
  panelLogo_->setAlignment(Qt::AlignCenter);
  const QString logo = FindAppResource(QStringLiteral("Logo.jpg"));
  // Without the file, logo_ stays null and FormResize leaves the logo area empty.
  if (!logo.isEmpty()) logo_ = QPixmap(logo);
  // Made bare here; RegisterGauges sets their read-outs and digits and hands them to the gauge
  // manager.
  for (TDigitalGauge*& gauge : gauges_) gauge = new TDigitalGauge(panelTop_);

  panelBottom_ = new TGradientPanel(client_);
  panelBottom_->SetStyle(TGradientPanel::Style::Vertical);
  treeView_ = new QTreeWidget(panelBottom_);
  treeView_->setHeaderHidden(true);
  treeView_->setIndentation(19);
  treeView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  labelTableTitle_ = new QLabel(panelBottom_);
  labelTableTitle_->setAlignment(Qt::AlignCenter);
  table_ = new TStringGridPanel(panelBottom_);
  StyleAsMainTable(table_);
  table_->SetFixedRows(1);
  table_->SetFixedCols(1);
  tabControlNotes_ = new QTabBar(panelBottom_);
  memoNotes_ = new QPlainTextEdit(tabControlNotes_);
  buttonOpen_ = new QPushButton(panelBottom_);
  buttonSave_ = new QPushButton(panelBottom_);
  buttonGet_ = new QPushButton(panelBottom_);
  buttonSet_ = new QPushButton(panelBottom_);

  // The status bar lies over the foot of the lower panel, as the layout
  // reckons with it.
  statusBar_ = new QStatusBar(client_);
  statusBar_->setSizeGripEnabled(false);
  statusBar_->setAutoFillBackground(true);
  const std::array<QString, 3> initial{Translated(QStringLiteral("No Device Connected")), Translated(QStringLiteral("Status")),
                                       Translated(QStringLiteral("Device Errors: ---"))};
  // Three panels: the device state, the status text and the device errors.
  for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
    statusPanels_[i] = new QLabel(initial[i], statusBar_);
    statusBar_->addWidget(statusPanels_[i]);
  }
  statusPanels_[0]->setAlignment(Qt::AlignCenter);
  // Both side panels have a fixed width; the middle one is sized in FormResize to take the rest.
  statusPanels_[0]->setFixedWidth(StatusSidePanelWidth);
  statusPanels_[2]->setFixedWidth(StatusSidePanelWidth);
}

// The device actions start disabled and UpdateDeviceActions enables them once a module is ready;
// the map and file actions start enabled.
void TFormMain::BuildActions() {
  ActionOpenMap = MakeAction(this, Translated(QStringLiteral("Open Map")), QKeySequence(Qt::CTRL | Qt::Key_O), true);
  ActionImportMap = MakeAction(this, Translated(QStringLiteral("Import Torvane Map")), {}, true);
  ActionSaveMap = MakeAction(this, Translated(QStringLiteral("Save Map")), QKeySequence(Qt::CTRL | Qt::Key_S), true);
  ActionSaveMapAs = MakeAction(this, Translated(QStringLiteral("Save Map As...")),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), true);
  ActionCloseMap = MakeAction(this, Translated(QStringLiteral("Close Map")), {}, true);
  ActionGetMap = MakeAction(this, Translated(QStringLiteral("Get Map")), {}, true);
  ActionSetMap = MakeAction(this, Translated(QStringLiteral("Send Map")), QKeySequence(Qt::Key_Insert), true);
  // Replaces the single shortcut with both the main and the keypad Insert keys.
  ActionSetMap->setShortcuts({QKeySequence(Qt::Key_Insert), QKeySequence(Qt::KeypadModifier | Qt::Key_Insert)});
  // Disabled until UpdateMapActions finds a ready module.
  ActionRestoreBackup = MakeAction(this, Translated(QStringLiteral("Restore Newest Backup")), {}, false);
  ActionToggleNotes =
      MakeAction(this, Translated(QStringLiteral("Show Notes")), QKeySequence(Qt::CTRL | Qt::Key_N), true);
  ActionDeviceInformation =
      MakeAction(this, Translated(QStringLiteral("Device Information")), QKeySequence(Qt::CTRL | Qt::Key_I), false);
  ActionErrorInformation = MakeAction(this, Translated(QStringLiteral("Device Error Information")), {}, false);
  ActionEnvironmentOptions =
      MakeAction(this, Translated(QStringLiteral("Environment Options")), QKeySequence(Qt::CTRL | Qt::Key_E), true);
  ActionCalibrateTPS =
      MakeAction(this, Translated(QStringLiteral("Calibrate Throttle")), QKeySequence(Qt::CTRL | Qt::Key_T), false);
  ActionO2 = MakeAction(this, Translated(QStringLiteral("Closed Loop Adjustment")),
                        QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O), false);
  ActionDialTrims =
      MakeAction(this, Translated(QStringLiteral("Adjust Dial Trims")), QKeySequence(Qt::CTRL | Qt::Key_D), false);
  ActionAccelPumpOptions = MakeAction(this, Translated(QStringLiteral("Accel Pump Options")), {}, false);
  ActionUpdateDevice =
      MakeAction(this, Translated(QStringLiteral("Update Device")), QKeySequence(Qt::CTRL | Qt::Key_U), false);
  ActionHelp = MakeAction(this, Translated(QStringLiteral("Help")), QKeySequence(Qt::Key_F1), true);
  helpKey_ = std::make_unique<THelpKey>(this);
  ActionAbout = MakeAction(this, Translated(QStringLiteral("About...")), {}, true);
  ActionCheckConnection = MakeAction(this, Translated(QStringLiteral("Check Connection")), {}, true);
  ActionCancelTransfer =
      MakeAction(this, Translated(QStringLiteral("Cancel Transfer")), QKeySequence(Qt::Key_Escape), false);

  // The window holds every action, so that each shortcut works wherever
  // the focus is, also for an action that no visible menu shows.
  addActions({ActionOpenMap, ActionImportMap, ActionSaveMap, ActionSaveMapAs, ActionCloseMap, ActionGetMap, ActionSetMap,
              ActionToggleNotes, ActionDeviceInformation, ActionErrorInformation, ActionEnvironmentOptions,
              ActionCalibrateTPS, ActionO2, ActionDialTrims, ActionAccelPumpOptions, ActionUpdateDevice, ActionHelp,
              ActionAbout, ActionCheckConnection, ActionCancelTransfer});
  // Applies to each action the window holds at this point.
  for (QAction* action : actions()) action->setShortcutContext(Qt::WindowShortcut);

  connect(ActionOpenMap, &QAction::triggered, this, &TFormMain::ActionOpenMapExecute);
  connect(ActionImportMap, &QAction::triggered, this, &TFormMain::ActionImportMapExecute);
  connect(ActionSaveMap, &QAction::triggered, this, &TFormMain::ActionSaveMapExecute);
  connect(ActionSaveMapAs, &QAction::triggered, this, &TFormMain::ActionSaveMapAsExecute);
  connect(ActionCloseMap, &QAction::triggered, this, &TFormMain::ActionCloseMapExecute);
  connect(ActionGetMap, &QAction::triggered, this, &TFormMain::ActionGetMapExecute);
  connect(ActionSetMap, &QAction::triggered, this, &TFormMain::ActionSetMapExecute);
  connect(ActionRestoreBackup, &QAction::triggered, this, &TFormMain::ActionRestoreBackupExecute);
  connect(ActionToggleNotes, &QAction::triggered, this, &TFormMain::ActionToggleNotesExecute);
  connect(ActionDeviceInformation, &QAction::triggered, this, &TFormMain::ActionDeviceInformationExecute);
  connect(ActionErrorInformation, &QAction::triggered, this, &TFormMain::ActionErrorInformationExecute);
  connect(ActionEnvironmentOptions, &QAction::triggered, this, &TFormMain::ActionEnvironmentOptionsExecute);
  connect(ActionCalibrateTPS, &QAction::triggered, this, &TFormMain::ActionCalibrateTPSExecute);
  connect(ActionO2, &QAction::triggered, this, &TFormMain::ActionO2Execute);
  connect(ActionDialTrims, &QAction::triggered, this, &TFormMain::ActionDialTrimsExecute);
  connect(ActionAccelPumpOptions, &QAction::triggered, this, &TFormMain::ActionAccelPumpOptionsExecute);
  connect(ActionUpdateDevice, &QAction::triggered, this, &TFormMain::ActionUpdateDeviceExecute);
  connect(ActionHelp, &QAction::triggered, this, &TFormMain::ActionHelpExecute);
  connect(ActionAbout, &QAction::triggered, this, &TFormMain::ActionAboutExecute);
  connect(ActionCheckConnection, &QAction::triggered, this, &TFormMain::ActionCheckConnectionExecute);
  // Goes straight to the controller; the action stays disabled until OfferCancel enables it during
  // a transfer.
  connect(ActionCancelTransfer, &QAction::triggered, this, [this] { transfers_->Cancel(); });

  // Each button mirrors its action's text and enabled state, and a click triggers the action.
  // Disabling or retranslating the action therefore changes the button too; the first follow()
  // syncs them now.
  const auto bind = [](QPushButton* button, QAction* action) {
    const auto follow = [button, action] {
      button->setText(action->text());
      button->setEnabled(action->isEnabled());
    };
    follow();
    QObject::connect(action, &QAction::changed, button, follow);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
  };
  bind(buttonOpen_, ActionOpenMap);
  bind(buttonSave_, ActionSaveMap);
  bind(buttonGet_, ActionGetMap);
  bind(buttonSet_, ActionSetMap);
}

void TFormMain::BuildMenus() {
  menuFile_ = menuBar()->addMenu(Translated(QStringLiteral("File")));
  menuFile_->addAction(ActionOpenMap);
  menuOpenRecent_ = menuFile_->addMenu(Translated(QStringLiteral("Open Recent")));
  menuFile_->addSeparator();
  menuFile_->addAction(ActionImportMap);
  menuFile_->addSeparator();
  menuFile_->addAction(ActionSaveMap);
  menuFile_->addAction(ActionSaveMapAs);
  menuFile_->addSeparator();
  menuFile_->addAction(ActionCloseMap);
  menuFile_->addSeparator();
  menuFile_->addAction(ActionGetMap);
  menuFile_->addAction(ActionSetMap);
  menuFile_->addAction(ActionRestoreBackup);
  menuFile_->addAction(ActionCancelTransfer);
  menuFile_->addSeparator();
  // The recording, log and marker actions come from the data log manager, which owns them.
  menuFile_->addAction(dataLogManager_->ActionStartStopLog);
  menuFile_->addAction(dataLogManager_->ActionLogChannels);
  menuFile_->addAction(dataLogManager_->ActionOpenLog);
  menuFile_->addAction(dataLogManager_->ActionCloseLog);
  menuFile_->addAction(dataLogManager_->SecondLog()->ActionOverlayLog);
  menuFile_->addAction(dataLogManager_->SecondLog()->ActionCloseOverlay);
  menuFile_->addAction(dataLogManager_->ActionAddMarker);
  menuFile_->addAction(dataLogManager_->ActionAddMarkerWord);
  menuFile_->addSeparator();
  // Closing goes through closeEvent, which asks to save changes first.
  menuFile_->addAction(Translated(QStringLiteral("Exit")), this, &QWidget::close);
  menuEdit_ = menuBar()->addMenu(Translated(QStringLiteral("Edit")));

  QMenu* view = menuBar()->addMenu(Translated(QStringLiteral("View")));
  menuView_ = view;
  view->addAction(ActionDeviceInformation);
  view->addAction(ActionErrorInformation);
  view->addAction(ActionToggleNotes);
  view->addAction(dataLogManager_->ActionLogAnalysis);
  view->addAction(dataLogManager_->ActionLogFormulas);

  menuBar()->addMenu(Translated(QStringLiteral("Options")))->addAction(ActionEnvironmentOptions);
  menuMapTools_ = menuBar()->addMenu(Translated(QStringLiteral("Map Tools")));

  menuDevice_ = menuBar()->addMenu(Translated(QStringLiteral("Device Tools")));
  menuDevice_->addAction(ActionCalibrateTPS);
  menuDevice_->addAction(ActionO2);
  // UpdateO2Menu shows or hides this action from the connected module's facts.
  menuO2_ = ActionO2;
  menuDevice_->addAction(ActionDialTrims);
  menuDialTrims_ = ActionDialTrims;
  // Hidden until FormShow finds the override setting on.
  menuDialTrims_->setVisible(false);
  menuDevice_->addAction(ActionAccelPumpOptions);
  menuDevice_->addAction(ActionUpdateDevice);

  QMenu* help = menuBar()->addMenu(Translated(QStringLiteral("Help")));
  help->addAction(ActionHelp);
  help->addAction(ActionCheckConnection);
  help->addAction(ActionAbout);

  QMenu* colors = menuBar()->addMenu(Translated(QStringLiteral("Colors")));
  // The menu is kept but not shown in the bar; its Edit item opens the theme editor.
  colors->menuAction()->setVisible(false);
  colors->addAction(Translated(QStringLiteral("Edit")), this, &TFormMain::Edit1Click);
}

// Slot 4 gets three read-outs and every other slot one. Each title comes from the slot's design
// channel.
void TFormMain::RegisterGauges() {
  for (std::size_t slot = 0; slot < kGaugeSlots.size(); ++slot) {
    const TGaugeSlot& s = kGaugeSlots[slot];
    TDigitalGauge* gauge = gauges_[slot];
    gauge->SetNumIndicators(slot == kTrimPotsSlot ? static_cast<int>(kTrimPotChannels.size()) : 1);
    gauge->SetNumDigits(s.digits);
    gaugeManager_->AddGauge(static_cast<std::uint8_t>(slot), gauge, s.popupMenu, s.decimals,
                            gaugeManager_->GetChannelTitle(s.channel));
  }
}

// Only the last argument counts. It is resolved against the current folder and kept only if it is
// an existing file ending in ".lvm", in any case. FormShow opens it.
void TFormMain::ReadCommandLine(const QStringList& arguments) {
  if (arguments.isEmpty()) return;
  const QFileInfo file(QDir::current().absoluteFilePath(arguments.last()));
  if (file.suffix().compare(QStringLiteral("lvm"), Qt::CaseInsensitive) == 0 && file.isFile())
    startupMapFile_ = QDir::cleanPath(file.absoluteFilePath());
}

// Runs once at build time and again on every Apply of the theme editor.
void TFormMain::ApplyTheme() {
  panelTop_->SetColors(SWSetup->BackgroundDarkColor, SWSetup->BackgroundDarkColor);
  panelBottom_->SetColors(SWSetup->BackgroundLightColor, SWSetup->BackgroundDarkColor);
  gaugeManager_->ApplyColours();
  const QString buttonStyle = QStringLiteral("QPushButton { background: %1; color: %2; }")
                                  .arg(SWSetup->ButtonColor.name(), SWSetup->ButtonTextColor.name());
  for (QPushButton* button : {buttonOpen_, buttonSave_, buttonGet_, buttonSet_})
    button->setStyleSheet(buttonStyle);
  const QString textStyle = QStringLiteral("color: %1;").arg(SWSetup->ButtonTextColor.name());
  tabControlNotes_->setStyleSheet(textStyle);
  labelTableTitle_->setStyleSheet(textStyle);
  table_->SetAxisFont(table_->AxisFont(), SWSetup->ButtonTextColor);
}

void TFormMain::Edit1Click() {
  TFormSWSetup editor(this, SWSetup);
  // Apply may fire more than once while the editor is open; each time repaints with the new
  // colours.
  connect(&editor, &TFormSWSetup::Apply, this, &TFormMain::ApplyTheme);
  editor.exec();
}

// First show ------------------------------------------------------------------

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Later shows, such as coming back from minimized, skip the first-show work.
  if (firstShowDone_) return;
  firstShowDone_ = true;
  FormShow();
}

void TFormMain::FormShow() {
  // Placement comes first, so the dock layout is restored into the window's final size.
  RestorePlacement();
  RestoreDockLayout();
  if (SWSettings->OverrideDialTrims()) menuDialTrims_->setVisible(true);
  RebuildRecentMenu();
  // Applied before any map opens, so the grid already has its row height and language.
  ApplySettings();
  if (!startupMapFile_.isEmpty() && QFileInfo(startupMapFile_).isFile())
    mapEditor_->OpenMapFile(startupMapFile_);
  // Sent after the command-line map was opened and before scanning starts.
  emit FirstShown();
  devManager_->StartScan();
  // Scanning starts with the window: a module found under the splash would
  // run the connect flow, its questions and its map read, before the window
  // the flow reports in has shown.
  timerEnumerate_->start();
}

// Nothing stored: the window keeps its opening size.
void TFormMain::RestorePlacement() {
  if (!SWSettings->HasWindowPlacement()) return;
  const TWindowPlacement& p = *SWSettings->ReadWindowPlacement();
  // The stored right and bottom edges lie one past the window, while QRect's corner points are
  // inclusive. For example, left 100 and right 1060 give a width of 960.
  const QRect normal(QPoint(p.normalLeft, p.normalTop), QPoint(p.normalRight - 1, p.normalBottom - 1));
  // An invalid stored rectangle leaves the geometry as it was.
  if (normal.isValid()) setGeometry(normal);
  if (p.showCmd == kShowMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TFormMain::SavePlacement() {
  TWindowPlacement p;
  p.length = TWindowPlacement::Size;
  // Any state other than maximized is saved as normal.
  p.showCmd = isMaximized() ? kShowMaximized : kShowNormal;
  // normalGeometry keeps the unmaximized rectangle; while it is invalid, the current geometry is
  // used.
  const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
  p.normalLeft = normal.left();
  p.normalTop = normal.top();
  // Stored one past the edge, the inverse of RestorePlacement.
  p.normalRight = normal.right() + 1;
  p.normalBottom = normal.bottom() + 1;
  SWSettings->WriteWindowPlacement(p);
}

void TFormMain::ApplySettings() {
  Translator->SetLanguage(static_cast<std::uint16_t>(SWSettings->GetLangID()));
  struct TRowHeight {
    int height;
    int fontSize;
  };
  // Choices 0 to 2 map to these row heights and font sizes; any other choice leaves the grid as it
  // is.
  constexpr std::array<TRowHeight, 3> kRowHeights{{{15, 10}, {20, 12}, {30, 16}}};
  const int choice = SWSettings->GetTableRowHeight();
  if (choice >= 0 && choice < static_cast<int>(kRowHeights.size())) {
    table_->SetDefaultRowHeight(kRowHeights[static_cast<std::size_t>(choice)].height);
    QFont font = table_->GridFont();
    font.setPointSize(kRowHeights[static_cast<std::size_t>(choice)].fontSize);
    table_->SetGridFont(font);
  }
  table_->update();
  mapEditor_->GridManager()->AdjustColumnWidths();
  // A new row height changes how much room the grid and the notes need.
  FormResize();
  mapEditor_->CellTraceManager()->SetTraceEnabled(SWSettings->GetCellTrace());
  mapEditor_->CellTraceManager()->SetTraceDuration(SWSettings->GetCellTraceDuration());
  mapEditor_->GridManager()->Model()->SetHeatMap(SWSettings->GetHeatMap());
  TranslateMenus();
  ShowDeviceErrors();
  // The transfer controller follows the history setting as it now stands.
  transfers_->FollowHistorySetting();
}

void TFormMain::TraceForThisRun(int durationMs) {
  // Only the first call saves the user's settings, so later calls within a run never overwrite
  // them with a run's own values.
  if (!traceBeforeRun_)
    traceBeforeRun_ = TTraceSettings{SWSettings->GetCellTrace(), SWSettings->GetCellTraceDuration()};
  traceForRun_ = TTraceSettings{true, durationMs};
  SWSettings->SetCellTrace(true);
  SWSettings->SetCellTraceDuration(durationMs);
  // The new settings reach the cell trace manager through ApplySettings.
  ApplySettings();
}

// Fixed texts are translated where they stand; menus whose items carry
// numbers or file names are built again in the new language.
void TFormMain::TranslateMenus() {
  RetranslateTexts(this);
  // Shadow labels keep their own text, so each is retranslated by hand.
  for (TShadowLabel* label : findChildren<TShadowLabel*>()) label->SetText(Retranslated(label->Text()));
  RebuildRecentMenu();
  mapEditor_->GridManager()->RetranslateTitles();
  mapEditor_->TreeManager()->Retranslate();
  dataLogManager_->Retranslate();
  // Rebuilds the map tools menu, whose texts carry the map's names.
  mapToolsMenu_->SetMap(mapEditor_->Document().Map());
  mapEditor_->NotesManager()->TranslateTabs();
  // The edit menu's actions, whose texts depend on the undo state, are set again.
  editMenu_->UpdateActions();
  NotesVisibilityChanged();
  UpdateTitle();
}

// Layout ----------------------------------------------------------------------

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  // The central widget's resize is the only trigger for the hand-made layout.
  if (watched == client_ && event->type() == QEvent::Resize) FormResize();
  return QMainWindow::eventFilter(watched, event);
}

// For example, with a central area of 960 × 720: the top panel is 183 high, the logo area is 364 ×
// 119 at x 298, each side gauge is 298 wide, and the row beneath is 64 high.
void TFormMain::FormResize() {
  const int w = client_->width();
  const int h = client_->height();
  // Truncates toward zero, so 0.255 × 720 = 183.6 becomes 183.
  const auto part = [](double factor, int length) { return static_cast<int>(factor * length); };

  panelTop_->setGeometry(0, 0, w, part(0.255, h));
  const int logoWidth = part(0.38, w);
  const int logoHeight = part(0.655, panelTop_->height());
  // Centres the logo area across the top panel.
  const int logoLeft = static_cast<int>(0.5 * panelTop_->width() - 0.5 * logoWidth);
  panelLogo_->setGeometry(logoLeft, 0, logoWidth, logoHeight);
  if (!logo_.isNull()) {
    // A roomy area shows the picture at its own size, unless that would
    // cut it off; otherwise it is scaled down to fit, whole.
    const bool roomy = logoWidth >= 320 && logoHeight >= 95;
    // For example, a 300 × 90 picture in a 364 × 119 area is roomy and fits, so it shows unscaled;
    // in a 300 × 100 area it is scaled down, keeping its proportions.
    const bool fits = logo_.width() <= logoWidth && logo_.height() <= logoHeight;
    panelLogo_->setPixmap(roomy && fits ? logo_
                                        : logo_.scaled(logoWidth, logoHeight, Qt::KeepAspectRatio,
                                                       Qt::SmoothTransformation));
  }
  panelBottom_->setGeometry(0, panelTop_->height(), w, h - panelTop_->height());

  // Slots 0 and 1 sit on each side of the logo, as high as the logo area.
  TDigitalGauge* rpm = gauges_[0];
  TDigitalGauge* tps = gauges_[1];
  const int logoRight = logoLeft + logoWidth;
  rpm->setGeometry(0, 0, logoLeft, logoHeight);
  tps->setGeometry(logoRight, 0, w - logoRight, logoHeight);
  const int rowTop = logoHeight;
  const int rowHeight = panelTop_->height() - logoHeight;
  // The dial trims gauge sits in the row under the logo, as wide as the logo.
  gauges_[kTrimPotsSlot]->setGeometry(logoLeft, rowTop, logoWidth, rowHeight);
  // Slots 2 and 3 split the width under slot 0, and slots 5 and 6 split the width under slot 1.
  // The second gauge of each pair takes any odd pixel; for example, 299 is split into 149 and 150.
  gauges_[2]->setGeometry(0, rowTop, rpm->width() / 2, rowHeight);
  gauges_[3]->setGeometry(gauges_[2]->width(), rowTop, rpm->width() - gauges_[2]->width(), rowHeight);
  gauges_[5]->setGeometry(tps->x(), rowTop, tps->width() / 2, rowHeight);
  gauges_[6]->setGeometry(tps->x() + gauges_[5]->width(), rowTop, tps->width() - gauges_[5]->width(),
                          rowHeight);

  const int bottomHeight = panelBottom_->height();
  const int statusHeight = statusBar_->sizeHint().height();
  // The tree has a fixed width of 277 and leaves 180 pixels at the foot for the four buttons.
  treeView_->setGeometry(8, 8, 277, bottomHeight - 8 - 180);
  const int treeRight = treeView_->x() + treeView_->width();
  const int tableLeft = treeRight + 8;
  const int tableWidth = w - tableLeft - 8;
  const int labelHeight = labelTableTitle_->sizeHint().height();
  labelTableTitle_->setGeometry(tableLeft, 4, tableWidth, labelHeight);
  const int tableTop = 4 + labelHeight;
  if (SWSettings->GetShowNotes()) {
    tabControlNotes_->show();
    // The grid takes the room first: while its rows need more than its
    // usual share, the notes give theirs up, down to a few lines.
    const int room = bottomHeight - tableTop - statusHeight - 8;
    // Room for the tab bar and three lines of text.
    const int notesMinimum =
        tabControlNotes_->sizeHint().height() + 3 * QFontMetrics(memoNotes_->font()).lineSpacing() + 8;
    const int usual = bottomHeight - tableTop - 180;
    // For example, with the lower panel 537 high, the grid at 24, a status bar of 22 and notes
    // needing 100: room is 483 and the cap is 375. All rows needing 400 gives 375. All rows
    // needing 300 gives 300, and the usual 333 is kept instead.
    const int wanted = std::min(table_->HeightForAllRows(), room - 8 - notesMinimum);
    // Never less than the usual share, so a short table does not give room to the notes.
    table_->setGeometry(tableLeft, tableTop, tableWidth, std::max(usual, wanted));
    const int notesTop = table_->y() + table_->height() + 8;
    const int notesHeight = bottomHeight - notesTop - statusHeight - 8;
    tabControlNotes_->setGeometry(tableLeft, notesTop, tableWidth, notesHeight);
    const int tabsHeight = tabControlNotes_->sizeHint().height();
    // Inside the tab bar, under its tabs.
    memoNotes_->setGeometry(0, tabsHeight, tableWidth, notesHeight - tabsHeight);
  } else {
    tabControlNotes_->hide();
    // Without the notes, the grid reaches down to the status bar.
    table_->setGeometry(tableLeft, tableTop, tableWidth, bottomHeight - tableTop - statusHeight - 8);
  }

  // Two buttons across the tree's 277 pixels with an 8-pixel gap: (277 - 8) / 2 = 134 each, in
  // integer division.
  const int buttonWidth = (277 - 8) / 2;
  const int buttonHeight = 25;
  // The rows of buttons lie within the 180 pixels the tree leaves free at the foot.
  buttonOpen_->setGeometry(8, bottomHeight - 160, buttonWidth, buttonHeight);
  buttonSave_->setGeometry(8 + buttonWidth + 8, bottomHeight - 160, buttonWidth, buttonHeight);
  buttonGet_->setGeometry(8, buttonOpen_->y() + buttonHeight + 20, buttonWidth, buttonHeight);
  buttonSet_->setGeometry(buttonSave_->x(), buttonGet_->y(), buttonWidth, buttonHeight);

  statusBar_->setGeometry(0, h - statusHeight, w, statusHeight);
  // The middle panel takes the width left by the side panels, and never goes below zero in a
  // narrow window.
  statusPanels_[1]->setFixedWidth(std::max(0, w - statusPanels_[0]->minimumWidth() - StatusSidePanelWidth));
}

// Status and progress -----------------------------------------------------------

void TFormMain::ShowStatus(const QString& text) {
  statusPanels_[1]->setText(text);
  // Painted at once, so the text shows even while the GUI thread stays busy.
  statusBar_->repaint();
}

// An empty text closes the progress window; the first non-empty text opens it, and later texts
// reuse it.
void TFormMain::ShowProgressMessage(const QString& text) {
  if (text.isEmpty()) {
    progressForm_.reset();
    return;
  }
  if (!progressForm_) {
    progressForm_ = std::make_unique<TFormMsg>(this);
    connect(progressForm_.get(), &TFormMsg::CancelClicked, ActionCancelTransfer, &QAction::trigger);
    // transfers_ does not exist yet while the window is being built.
    progressForm_->OfferCancel(transfers_ && transfers_->Running(), ActionCancelTransfer->isEnabled());
  }
  progressForm_->SetMessage(text);
}

void TFormMain::ShowProgressValue(double percent) {
  if (progressForm_) progressForm_->SetProgress(percent);
}

void TFormMain::ReceiveProgress(double percent) {
  // The text shows the rounded percent; the bar gets the exact value.
  const QString text = Translated(QStringLiteral("Receiving Map... [%1%]")).arg(std::lround(percent));
  ShowStatus(text);
  ShowProgressMessage(text);
  ShowProgressValue(percent);
}

void TFormMain::SendProgress(double percent) {
  const QString text = Translated(QStringLiteral("Sending Map... [%1%]")).arg(std::lround(percent));
  ShowStatus(text);
  ShowProgressMessage(text);
  ShowProgressValue(percent);
}

// Recent files -------------------------------------------------------------------

void TFormMain::RebuildRecentMenu() {
  // Rebuilt from scratch on each change and each new language.
  menuOpenRecent_->clear();
  TRecentFilesList* recent = SWSettings->RecentFiles();
  for (int i = 0; i < recent->Count(); ++i) {
    // The path is the caption as it stands: no accelerator letters.
    QString caption = recent->GetFileName(i);
    // For example, "R&D.lvm" becomes "R&&D.lvm", so the ampersand is shown as it is.
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* item = menuOpenRecent_->addAction(caption);
    // Takes Open Map's enabled state at the time the menu is rebuilt.
    item->setEnabled(ActionOpenMap->isEnabled());
    // The path is captured at build time, so a later change to the list does not alter what an
    // item opens.
    connect(item, &QAction::triggered, this, [this, path = recent->GetFileName(i)] { OpenRecentFile(path); });
  }
  if (recent->Count() > 0) {
    menuOpenRecent_->addSeparator();
    menuOpenRecent_->addAction(Translated(QStringLiteral("Clear All Recent Files")), this, [this] {
      SWSettings->RecentFiles()->ClearRecentFiles();
      RebuildRecentMenu();
    });
  } else {
    menuOpenRecent_->addAction(Translated(QStringLiteral("No Recent Files")))->setEnabled(false);
  }
}

// Device scan and connection --------------------------------------------------------

void TFormMain::TimerEnumerateTimer() {
  // The hint is checked on every tick, even while a job holds the module.
  ShowAccessHint();
  // A job's exchanges are left to run; the scan after it sees what changed.
  if (!ModuleFree()) return;
  // Modules that refused earlier are tried again, then a new scan starts.
  session_->Session().RetryRefused();
  devManager_->StartScan();
}

// The module is free when the session has no job running.
bool TFormMain::ModuleFree() const { return !session_->Session().Busy(); }

void TFormMain::DevicesChanged(void* /*sender*/) { session_->Session().DevicesChanged(); }

void TFormMain::CreateSession() {
  session_ = std::make_unique<TModuleSessionQt>(*devManager_, *dispatcher_, "veltro");
  connect(session_.get(), &TModuleSessionQt::StateChanged, this, &TFormMain::SessionStateChanged);
  connect(session_.get(), &TModuleSessionQt::BusyChanged, this, &TFormMain::UpdateDeviceActions);
  // Recording uses the session's module.
  dataLogManager_->SetSession(&session_->Session());
}

// The transfers answer to the session and the editor; the window shows what
// they say and offers Cancel (the progress window's button, or Escape)
// while one can still stop.
void TFormMain::CreateTransferController() {
  // Needs both the session and the map editor, so it is made after them.
  transfers_ = std::make_unique<TMapTransferController>(*session_, *mapEditor_);
  // After the controller took the connect's map, the actions follow.
  connect(session_.get(), &TModuleSessionQt::Connected, this, &TFormMain::UpdateDeviceActions);
  connect(transfers_.get(), &TMapTransferController::Status, this, &TFormMain::ShowStatus);
  connect(transfers_.get(), &TMapTransferController::Progress, this, &TFormMain::TransferProgress);
  connect(transfers_.get(), &TMapTransferController::Failed, this, [this](const QString& text) {
    ShowProgressMessage(text);
    ShowProgressValue(0);
    ShowStatus(text);
  });
  connect(transfers_.get(), &TMapTransferController::Finished, this, [this] { ShowProgressMessage(QString()); });
  connect(transfers_.get(), &TMapTransferController::CancellableChanged, this, &TFormMain::OfferCancel);
  // When the store changes, the history dock and the data log manager follow. historyDock_ is
  // still null while OpenHistory runs below, which is why it is checked here.
  connect(transfers_.get(), &TMapTransferController::HistoryChanged, this, [this] {
    if (historyDock_ != nullptr) historyDock_->SetStore(transfers_->History());
    dataLogManager_->SetHistory(transfers_->History());
  });
  connect(transfers_.get(), &TMapTransferController::RevisionRecorded, this, [this] { historyDock_->Refresh(); });
  connect(transfers_.get(), &TMapTransferController::ModuleMapRecorded, this,
          [this](const QString& hash) { dataLogManager_->SetModuleMapHash(hash.toStdString()); });
  // Runs after the connections above, so its HistoryChanged reaches the data log manager;
  // CreateHistoryDock gives the dock the store itself.
  transfers_->OpenHistory();
}

void TFormMain::OfferCancel(bool cancellable) {
  ActionCancelTransfer->setEnabled(cancellable);
  // The progress window, if open, follows the new cancel state too.
  if (progressForm_) progressForm_->OfferCancel(transfers_->Running(), cancellable);
}

void TFormMain::SessionStateChanged() {
  const TModuleSession& session = session_->Session();
  switch (session.State()) {
    case TSessionState::ReadingMap:
      // The gauges move while the map is read; the read shows its progress
      // when it brings the map into the window.
      WatchModule();
      break;
    case TSessionState::Ready:
      SetDeviceConnected(true);
      break;
    case TSessionState::Identifying:
      break;
    case TSessionState::Refused:
      SetDeviceConnected(false);
      TellRefusal();
      break;
    case TSessionState::Absent:
    case TSessionState::Boot:
    case TSessionState::Lost:
      SetDeviceConnected(false);
      break;
  }
  // The boot state and the actions are updated on every state change, whatever the state.
  SetBootConnected(session.BootModule() != nullptr);
  UpdateDeviceActions();
  ShowAccessHint();
}

// A module whose node this user may not open never connects: while none
// is connected, the first panel says so and points to the check that tells
// why, widened to hold that text.
void TFormMain::ShowAccessHint() {
  const QString hintText = Translated(QStringLiteral("Module found, no access — Help > Check Connection"));
  const bool absent = session_->Session().State() == TSessionState::Absent && !bootConnected_;
  // The hint shows only with no module connected, no boot connection and the probe reporting a
  // module it cannot open.
  const bool hint = absent && accessProbe_->ModuleWithoutAccess();
  if (hint)
    statusPanels_[0]->setText(hintText);
  else if (statusPanels_[0]->text() == hintText)
    statusPanels_[0]->setText(Translated(QStringLiteral("No Device Connected")));
  const int width =
      hint ? std::max(StatusSidePanelWidth, statusPanels_[0]->sizeHint().width()) : StatusSidePanelWidth;
  // An unchanged width needs no new layout.
  if (statusPanels_[0]->minimumWidth() == width) return;
  statusPanels_[0]->setFixedWidth(width);
  // FormResize gives the middle panel the width left over.
  FormResize();
}

void TFormMain::SetConnectionDoctor(const TConnectionDoctor& doctor) {
  // A new probe with the given doctor replaces the old one; the Check Connection form uses the
  // same doctor.
  accessProbe_ = std::make_unique<TNoAccessProbe>(kAccessCheckInterval, doctor);
}

void TFormMain::TellRefusal() {
  const TModuleSession& session = session_->Session();
  switch (session.Refusal()) {
    case TSessionRefusal::NewerSoftwareNeeded:
      TQuestions::Current().Inform(
          Translated(QStringLiteral("Warning - The device connected requires a newer version of software.")) +
              QStringLiteral("\r\n") +
              Translated(QStringLiteral("The software must be updated before a connection can be made.")),
          TQuestions::Tone::Warning);
      break;
    case TSessionRefusal::InUse:
      // The first panel names the refusal and the middle panel gives the session's reason.
      statusPanels_[0]->setText(Translated(QStringLiteral("Device In Use")));
      ShowStatus(QString::fromStdString(session.RefusalText()));
      break;
    case TSessionRefusal::None:
    case TSessionRefusal::Unsupported:
    case TSessionRefusal::NoReply:
      break;
  }
}

void TFormMain::TransferProgress(int stage, double percent) {
  // Every stage other than receiving is shown as sending.
  if (stage == MapStageReceiving)
    ReceiveProgress(percent);
  else
    SendProgress(percent);
}

void TFormMain::SetDeviceConnected(bool connected) {
  // Repeated states change nothing, so the connect and disconnect work runs once per change.
  if (connected == deviceConnected_) return;
  deviceConnected_ = connected;
  UpdateMapActions();
  if (connected)
    SetDeviceConnectedOn();
  else
    SetDeviceConnectedOff();
}

void TFormMain::SetDeviceConnectedOff() {
  ReleaseModule();
  historyDock_->SetSerial(QString());
  // While a boot connection stands, the panel keeps "Boot Connected".
  if (!bootConnected_) statusPanels_[0]->setText(Translated(QStringLiteral("No Device Connected")));
  dataLogManager_->SetDevice(nullptr);
  UpdateDeviceActions();
}

void TFormMain::SetDeviceConnectedOn() {
  ActionUpdateDevice->setText(Translated(QStringLiteral("Update Device")));
  // Whether dial trims may be adjusted is fixed at connect time from the settings.
  dialTrimsAllowed_ = SWSettings->OverrideDialTrims();
  statusPanels_[0]->setText(Translated(QStringLiteral("Device Connected")));
  WatchModule();
  UpdateBackupSerial();
  UpdateO2Menu();
  UpdateAccelPumpAction();
  UpdateDeviceActions();
  dataLogManager_->SetDevice(session_->Session().Module());
  // A fresh connection marks a backup as due.
  mapEditor_->SetBackupPending(true);
}

void TFormMain::WatchModule() {
  // Needs a module: it runs only in ReadingMap and on a connect, when the session holds one.
  const TDeviceID& id = *session_->Session().Module();
  gaugeManager_->SetDevice(id, session_->Session().Facts().System);
  for (std::size_t slot = 0; slot < kGaugeSlots.size(); ++slot) {
    const auto s = static_cast<std::uint8_t>(slot);
    const TGaugeSlot& design = kGaugeSlots[slot];
    gaugeManager_->SetGaugeDevice(s, id);
    gaugeManager_->SetGaugeChannel(s, 0, design.channel);
    // A channel picked from the gauge menu before is replaced: the title
    // and decimals go back with it.
    gauges_[slot]->SetTitleLabel(gaugeManager_->GetChannelTitle(design.channel));
    gauges_[slot]->SetPrecision(design.decimals);
  }
  // Dial 0 was set by the loop above from the slot's design channel.
  for (std::size_t dial = 1; dial < kTrimPotChannels.size(); ++dial)
    gaugeManager_->SetGaugeChannel(kTrimPotsSlot, static_cast<int>(dial), kTrimPotChannels[dial]);
  channelWatch_->SetDevice(&id);
  mapEditor_->CellTraceManager()->SetDevice(&id);
}

void TFormMain::ReleaseModule() {
  gaugeManager_->ReleaseDevice();
  // Every gauge, also those with a channel picked from the menu, lets go of the module.
  for (TSWGauge* gauge : gaugeManager_->Gauges().Hold()) gauge->SetDevice(nullptr);
  channelWatch_->SetDevice(nullptr);
  mapEditor_->CellTraceManager()->SetDevice(nullptr);
}

void TFormMain::ShowDeviceErrors() {
  const QString text = channelWatch_->DeviceErrorsText();
  // The text is set only when it differs.
  if (statusPanels_[2]->text() != text) statusPanels_[2]->setText(text);
}

void TFormMain::SetBootConnected(bool boot) {
  // Only a change updates the panel and the actions.
  if (boot == bootConnected_) return;
  bootConnected_ = boot;
  if (boot) {
    ActionUpdateDevice->setText(Translated(QStringLiteral("Recover Device")));
    statusPanels_[0]->setText(Translated(QStringLiteral("Boot Connected")));
  } else if (!deviceConnected_) {
    statusPanels_[0]->setText(Translated(QStringLiteral("No Device Connected")));
  }
  UpdateDeviceActions();
}

void TFormMain::UpdateBackupSerial() {
  // The module's serial number, cut at its first zero byte, keys the backups, the transfers and
  // the history.
  const QString serial = SerialText(session_->Session().Facts().SerialNumber);
  transfers_->SetSerial(serial);
  mapEditor_->MapBackup()->SerialNumber = serial.toStdString();
  historyDock_->SetSerial(serial);
}

void TFormMain::UpdateO2Menu() { menuO2_->setVisible(session_->Session().Facts().ClosedLoop); }

void TFormMain::UpdateAccelPumpAction() {
  ActionAccelPumpOptions->setVisible(session_->Session().Facts().AccelPump);
}

void TFormMain::UpdateDeviceActions() {
  const bool free = ModuleFree();
  // Ready means connected and free: a job on the module disables every device tool.
  const bool ready = session_->Session().Connected() && free;
  const TModuleFacts& facts = session_->Session().Facts();
  ActionCalibrateTPS->setEnabled(ready);
  ActionAccelPumpOptions->setEnabled(ready && facts.AccelPump);
  ActionDeviceInformation->setEnabled(ready);
  ActionErrorInformation->setEnabled(ready);
  ActionDialTrims->setEnabled(ready && dialTrimsAllowed_);
  ActionO2->setEnabled(ready && facts.ClosedLoop);
  // A boot connection lets Update Device (shown as Recover Device) run without a normal
  // connection.
  ActionUpdateDevice->setEnabled((ready || (bootConnected_ && free)));
  UpdateMapActions();
}

void TFormMain::UpdateMapActions() {
  // Called during construction before the session or the editor exists, so both are checked.
  const bool ready = session_ && session_->Session().Connected() && ModuleFree();
  const bool mapOpen = mapEditor_ && mapEditor_->Document().Map() != nullptr;
  ActionSaveMap->setEnabled(mapOpen);
  ActionSaveMapAs->setEnabled(mapOpen);
  ActionCloseMap->setEnabled(mapOpen);
  ActionGetMap->setEnabled(ready);
  // Sending needs both a ready module and an open map.
  ActionSetMap->setEnabled(ready && mapOpen);
  ActionRestoreBackup->setEnabled(ready);
}

// Map actions -------------------------------------------------------------------------

void TFormMain::CreateMapEditor() {
  // The map tools menu is built before the editor, which is given it.
  mapToolsMenu_ = std::make_unique<TMapToolsMenu>(menuMapTools_);
  mapEditor_ =
      std::make_unique<TMapEditor>(mapToolsMenu_.get(), labelTableTitle_, memoNotes_,
                                   tabControlNotes_, table_, treeView_, liveValues_.get(), this);
  TMapDocument* document = &mapEditor_->Document();
  connect(document, &TMapDocument::MapReplaced, this, &TFormMain::UpdateMapActions);
  // The tree's pop-up menu needs the editor, so it is built here.
  BuildTreePopup();
  // The notes tabs come and go with the map; the memo goes under them. The
  // notes give the grid the room its rows need, table by table.
  connect(document, &TMapDocument::MapReplaced, this, &TFormMain::FormResize);
  connect(mapEditor_->GridManager(), &TZRStringGridManager::TableChanged, this, &TFormMain::FormResize);
  connect(mapEditor_.get(), &TMapEditor::MapOpened, this, &TFormMain::MapOpened);
  connect(mapEditor_.get(), &TMapEditor::MapSaved, this, &TFormMain::MapSaved);
  // The title follows map, file and modified changes alike.
  for (const auto signal : {&TMapDocument::MapReplaced, &TMapDocument::FileChanged, &TMapDocument::ModifiedChanged})
    connect(document, signal, this, &TFormMain::UpdateTitle);
  editMenu_ = std::make_unique<TEditMenuManager>(menuEdit_, mapEditor_.get(), this);
  // Pending grid edits reach the map before the tools work on it.
  connect(menuMapTools_, &QMenu::aboutToShow, this, [this] {
    mapEditor_->GridManager()->StoreCells();
    mapToolsMenu_->Rebuild(mapEditor_->Document().Map());
  });
}

// The log's trace and statistics follow the map editor's grid and map, and
// its suggestions are applied through the editor; a log played drives the
// gauges and the trace, and a recording takes the channels they and the
// channel watch use.
void TFormMain::ConnectDataLogs() {
  // The data log manager works through the editor's managers and this window's gauge and channel
  // watch, set once here.
  dataLogManager_->SetCellTraceManager(mapEditor_->CellTraceManager());
  dataLogManager_->SetGaugeManager(gaugeManager_.get());
  dataLogManager_->SetChannelWatch(channelWatch_.get());
  dataLogManager_->SetGridManager(mapEditor_->GridManager());
  connect(&mapEditor_->Document(), &TMapDocument::MapReplaced, this,
          [this] { dataLogManager_->SetMap(mapEditor_->Document().Map()); });
  connect(&mapEditor_->Document(), &TMapDocument::DeviceMapChanged, this,
          [this] { dataLogManager_->SetModuleCopy(mapEditor_->Document().DeviceMap()); });
  connect(dataLogManager_.get(), &TDataLogManager::StatusChanged, this, &TFormMain::ShowStatus);
  connect(dataLogManager_.get(), &TDataLogManager::LogChanged, surfaceDock_, &TTableSurfaceDock::SetLog);
  // Applied suggestions are one edit of the map, undone as one.
  connect(dataLogManager_.get(), &TDataLogManager::ApplySuggestions, this,
          [this](TZRTableData* table, const std::vector<TZRCellChange>& changes) {
            // A null table or a refused change records no revision.
            if (!table || !mapEditor_->Document().ApplyChanges(QStringLiteral("Apply Suggestions"), *table, changes))
              return;
            const TDataLogPlayer* log = dataLogManager_->Player();
            // The revision notes the played log's file name when a log is playing.
            transfers_->RecordRevision(mapEditor_->Document().Map(), QString(),
                           historyevent::SuggestionsApplied(log ? QFileInfo(log->FileName()).fileName() : QString()));
          });
}

void TFormMain::BuildTreePopup() {
  popupMenuTreeView_ = new QMenu(treeView_);
  // Pop-up items act on the editor's tree manager.
  popupMenuTreeView_->addAction(Translated(QStringLiteral("Expand All")), this,
                                [this] { mapEditor_->TreeManager()->ExpandAll(); });
  popupMenuTreeView_->addAction(Translated(QStringLiteral("CollapseAll")), this,
                                [this] { mapEditor_->TreeManager()->CollapseAll(); });
  treeView_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(treeView_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popupMenuTreeView_->popup(treeView_->viewport()->mapToGlobal(at)); });
}

// The save question comes only after a file was chosen, so cancelling the dialog asks nothing.
void TFormMain::OpenWithDialog(const QString& title, const QString& filter) {
  TZRMapOpenDialog dialog(this);
  if (!title.isEmpty()) dialog.setWindowTitle(title);
  // Starts in the Maps folder under the application folder.
  dialog.setDirectory(QDir(AppFolder()).filePath(QStringLiteral("Maps")));
  dialog.setNameFilter(filter);
  const int answer = TQuestions::Current().Run(dialog);
  ReturnKeyboard(this);
  if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  if (!mapEditor_->SaveChangesFirst()) return;
  mapEditor_->OpenMapFile(dialog.selectedFiles().constFirst());
}

void TFormMain::ActionOpenMapExecute() {
  OpenWithDialog(
      Translated(QStringLiteral("Open Map File...")),
      SWSetup->MapFileDescription + QStringLiteral(" (.lvm) (*.lvm);;Torvane Map (.qvm;.vqm) (*.qvm *.vqm)"));
}

void TFormMain::ActionImportMapExecute() {
  // The import dialog keeps its own title.
  OpenWithDialog(QString(), QStringLiteral("Torvane Map (.qvm;.vqm) (*.qvm *.vqm)"));
}

void TFormMain::OpenRecentFile(const QString& path) {
  // A recent file that no longer exists is silently ignored.
  if (QFileInfo(path).isFile() && mapEditor_->SaveChangesFirst()) mapEditor_->OpenMapFile(path);
}

void TFormMain::ActionSaveMapExecute() { mapEditor_->SaveMap(); }
void TFormMain::ActionSaveMapAsExecute() { mapEditor_->SaveMapAs(); }

void TFormMain::ActionCloseMapExecute() {
  if (!mapEditor_->SaveChangesFirst()) return;
  // Closes the map after the user saved or discarded their changes.
  mapEditor_->Document().SetMap(nullptr);
  ShowStatus(Translated(QStringLiteral("Closed Map File.")));
}

void TFormMain::ActionGetMapExecute() { transfers_->GetMap(); }

void TFormMain::ActionSetMapExecute() {
  // Tables change under a running engine while the map is written.
  if (channelWatch_->Valid() && channelWatch_->EngineRunning() &&
      !TQuestions::Current().Ask(Translated(QStringLiteral("The engine is running. Send the map anyway?"))))
    return;
  // The controller runs the send, with its progress and cancel, through the signals connected in
  // CreateTransferController.
  transfers_->SendMap();
}

void TFormMain::ActionRestoreBackupExecute() { transfers_->RestoreNewestBackup(); }

void TFormMain::MapOpened() {
  RememberMapFile(Translated(QStringLiteral("Opened Map File '")), mapEditor_->Document().FileName());
  // An opened file starts a line of its own.
  transfers_->ForgetShownRevision();
  // Opening a map records it as a revision.
  transfers_->RecordRevision(mapEditor_->Document().Map(), QString(),
                             historyevent::Opened(QFileInfo(mapEditor_->Document().FileName()).fileName()));
}

void TFormMain::MapSaved() {
  RememberMapFile(Translated(QStringLiteral("Saved Map File '")), mapEditor_->SavedFile());
  // The revision records the map as saved, under the saved file's name.
  transfers_->RecordRevision(mapEditor_->SavedMap(), QString(),
                             historyevent::SavedAs(QFileInfo(mapEditor_->SavedFile()).fileName()));
}

// The history ---------------------------------------------------------------------

void TFormMain::CreateHistoryDock() {
  historyDock_ = new THistoryDock(this);
  addDockWidget(Qt::RightDockWidgetArea, historyDock_);
  // Hidden until View shows it; View holds its toggle action.
  historyDock_->hide();
  historyDock_->SetStore(transfers_->History());
  menuView_->addAction(historyDock_->toggleViewAction());
  connect(historyDock_, &THistoryDock::CompareRequested, this, &TFormMain::CompareWithRevision);
  connect(historyDock_, &THistoryDock::OpenRequested, this, &TFormMain::OpenRevision);
  connect(historyDock_, &THistoryDock::CellHistoryRequested, this, &TFormMain::ShowCellHistory);
}

void TFormMain::CompareWithRevision(qint64 revision) {
  THistoryStore* history = transfers_->History();
  if (history == nullptr) return;
  // A revision that cannot be loaded shows the store's error text in the status bar.
  std::unique_ptr<TZRMap> map = history->LoadMap(revision);
  if (!map) {
    ShowStatus(history->ErrorText());
    return;
  }
  // The editor takes the loaded map and a label naming the revision.
  mapEditor_->CompareWithMap(std::move(map),
                             Translated(QStringLiteral("revision")) + QStringLiteral(" ") + QString::number(revision));
}

void TFormMain::OpenRevision(qint64 revision) {
  THistoryStore* history = transfers_->History();
  // Changes are saved or discarded before the revision replaces the map.
  if (history == nullptr || !mapEditor_->SaveChangesFirst()) return;
  const std::unique_ptr<TZRMap> map = history->LoadMap(revision);
  if (!map) {
    ShowStatus(history->ErrorText());
    return;
  }
  mapEditor_->OpenMap(*map);
  ShowStatus(Translated(QStringLiteral("Opened revision")) + QStringLiteral(" ") + QString::number(revision));
}

// The revisions in which the grid's selected cell changed.
void TFormMain::ShowCellHistory() {
  const TZRTableData* table = mapEditor_->GridManager()->Table();
  THistoryStore* history = transfers_->History();
  if (history == nullptr || table == nullptr) return;
  // table_ here is the window's grid panel, not the table looked up above.
  const TVQStringGrid* grid = table_->Grid();
  const TGridRect selection = grid->Selection();
  // The grid's fixed row and column hold the axes, so they are subtracted. For example, selection
  // column 3 with one fixed column is table column 2.
  const int col = selection.Left - grid->FixedCols();
  const int row = selection.Top - grid->FixedRows();
  const TRevisionCell cell{table->ModuleId, table->Position, TZRMapDiff::TableName(*table), col, row};
  std::vector<THistoryCellEvent> events;
  // With no limit passed, every revision in which the cell changed is returned.
  if (!history->CellHistory(cell, std::nullopt, events)) {
    ShowStatus(history->ErrorText());
    return;
  }
  historyDock_->ShowCellHistory(QString::fromStdString(cell.Table) + QStringLiteral(", ") +
                                    Translated(QStringLiteral("position")) + QStringLiteral(" ") +
                                    QString::number(cell.Position) + QStringLiteral(", ") +
                                    grid->Cells(0, selection.Top) + QStringLiteral(" × ") +
                                    grid->Cells(selection.Left, 0),
                                events);
}

void TFormMain::RememberMapFile(const QString& verb, const QString& fileName) {
  ShowStatus(verb + QFileInfo(fileName).fileName() + QStringLiteral("'"));
  // The file goes to the front of the recent list, and the menu is rebuilt.
  SWSettings->RecentFiles()->AddRecentFile(fileName);
  RebuildRecentMenu();
}

bool TFormMain::Valid() const { return channelWatch_->Valid(); }

bool TFormMain::EngineRunning() const { return channelWatch_->EngineRunning(); }

// Tool actions ----------------------------------------------------------------------

namespace {

// Each tool form is made with the window, the session and the given managers, runs, and is gone
// when the call returns.
template <class Form, class... Managers>
void RunToolDialog(QWidget* owner, TModuleSessionQt& session, Managers*... managers) {
  Form form(owner, session, managers...);
  form.Execute();
}

}  // namespace

void TFormMain::ActionCalibrateTPSExecute() {
  RunToolDialog<TFormTPS>(this, *session_, chanManager_.get());
}

void TFormMain::ActionAccelPumpOptionsExecute() {
  RunToolDialog<TFormAccelPump>(this, *session_, chanManager_.get());
}

void TFormMain::ActionDeviceInformationExecute() {
  RunToolDialog<TFormDeviceInfo>(this, *session_);
}

void TFormMain::ActionErrorInformationExecute() {
  RunToolDialog<TFormErrorInfo>(this, *session_);
}

void TFormMain::ActionDialTrimsExecute() {
  RunToolDialog<TFormTrimPots>(this, *session_, chanManager_.get());
}

void TFormMain::ActionO2Execute() {
  RunToolDialog<TFormO2>(this, *session_);
}

void TFormMain::ActionUpdateDeviceExecute() {
  // The update form also gets this window as its second argument.
  TFormUpdateDevice form(this, this, session_.get());
  form.Execute();
}

void TFormMain::ActionAboutExecute() {
  TFormAbout form(this);
  form.Execute();
}

// The table's 3-D view, docked at the right and hidden until View > 3-D
// View shows it.
void TFormMain::CreateSurfaceDock() {
  // Follows the editor's document and grid.
  surfaceDock_ = new TTableSurfaceDock(mapEditor_->Document(), mapEditor_->GridManager(), this);
  addDockWidget(Qt::RightDockWidgetArea, surfaceDock_);
  surfaceDock_->hide();
  menuView_->addAction(surfaceDock_->toggleViewAction());
}

// The played log's graphs and play bar, docked at the foot and shown while
// a log is open.
void TFormMain::CreateLogDock() {
  // The data log manager owns the dock; the window only places it.
  TDataLogGraphDock* dock = dataLogManager_->GraphDock();
  addDockWidget(Qt::BottomDockWidgetArea, dock);
  dock->hide();
  menuView_->addAction(dock->toggleViewAction());
}

void TFormMain::SaveDockLayout() {
  SWSettings->Accessor()->setValue(kDockLayoutValue, saveState());
}

// The log dock comes back in its place, but only with a log.
void TFormMain::RestoreDockLayout() {
  // An empty or missing stored state leaves the docks where they were made.
  restoreState(SWSettings->Accessor()->value(kDockLayoutValue).toByteArray());
  // The log dock is shown only while a log is open.
  dataLogManager_->GraphDock()->setVisible(dataLogManager_->LogOpen());
}

// The played log's scatter plot, docked at the right under the 3-D view
// and hidden until View > Log Scatter Plot shows it. The window holds the
// marker actions, so that their keys work wherever the focus is.
void TFormMain::CreateScatterDock() {
  // The scatter plot and histogram docks belong to the data log manager and start hidden, each
  // with its toggle in View.
  addDockWidget(Qt::RightDockWidgetArea, dataLogManager_->Scatter());
  dataLogManager_->Scatter()->hide();
  menuView_->addAction(dataLogManager_->Scatter()->toggleViewAction());
  addDockWidget(Qt::RightDockWidgetArea, dataLogManager_->Histogram());
  dataLogManager_->Histogram()->hide();
  menuView_->addAction(dataLogManager_->Histogram()->toggleViewAction());
  // The corrections of the recording so far, hidden until View shows them;
  // their Send Map is the window's.
  TLiveCorrectionsDock* live = dataLogManager_->LiveCorrections();
  addDockWidget(Qt::RightDockWidgetArea, live);
  live->hide();
  menuView_->addAction(live->toggleViewAction());
  // The dock's Send Map goes through the same engine-running question as the menu's.
  connect(live, &TLiveCorrectionsDock::SendMapRequested, this, &TFormMain::ActionSetMapExecute);
  addActions({dataLogManager_->ActionAddMarker, dataLogManager_->ActionAddMarkerWord});
}

// The selected rows or columns as lines, docked at the right and hidden
// until View > 2-D Graph.
void TFormMain::CreateLineDock() {
  lineDock_ = new TTableLineDock(mapEditor_->Document(), mapEditor_->GridManager(), this);
  addDockWidget(Qt::RightDockWidgetArea, lineDock_);
  lineDock_->hide();
  QAction* toggle = lineDock_->toggleViewAction();
  // Ctrl+G shows or hides the 2-D graph.
  toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  menuView_->addAction(toggle);
}

void TFormMain::ActionCheckConnectionExecute() {
  // The check uses the same doctor as the access probe.
  TFormCheckConnection form(this, accessProbe_->Doctor());
  form.Execute();
}

void TFormMain::ActionEnvironmentOptionsExecute() {
  TFormEnvironmentOptions form(this);
  // Settings are applied again only when the options form is accepted.
  if (form.Execute()) ApplySettings();
}

void TFormMain::ActionHelpExecute() { helpKey_->ShowHelpFor(this); }

void TFormMain::ActionToggleNotesExecute() {
  // The setting is toggled; NotesVisibilityChanged updates the action's text and the layout.
  SWSettings->SetShowNotes(!SWSettings->GetShowNotes());
  NotesVisibilityChanged();
}

void TFormMain::NotesVisibilityChanged() {
  ActionToggleNotes->setText(
      Translated(SWSettings->GetShowNotes() ? QStringLiteral("Hide Notes") : QStringLiteral("Show Notes")));
  FormResize();
}
