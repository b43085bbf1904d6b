// The application's main window: the gauges over the table, the device scan
// and the connect flow, the actions and when they are enabled, the status
// bar and the progress window, the recent files menu, the layout and the
// window placement. It owns the device and channel managers, the map tools
// menu, the map editor, which holds the maps, and the data log manager; the
// map actions call the editor and the tool dialogs are opened from their
// actions.
//
// The connected module belongs to the module session: the window follows
// its states; the transfer controller runs the map transfers as the
// session's jobs and keeps the history, so the window, its gauges and its
// progress stay live while the module works.
// Everything here runs on the GUI thread.
#pragma once

#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "dialogs/enginewatch.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabBar;
class QTimer;
class QTreeWidget;
class TChanManager;
class TLiveValuesQt;
class TChannelWatch;
class TConnectionDoctor;
class TCore;
class TDeviceID;
class TDataLogManager;
class TDevManager;
class TDigitalGauge;
class TEditMenuManager;
class TFormMsg;
class TGaugeManager;
class TMapEditor;
class TMapToolsMenu;
class TGradientPanel;
class TNoAccessProbe;
class TJobContext;
class TQtDispatcher;
class TStringGridPanel;
class THelpKey;
class THistoryDock;
class THistoryStore;
class TTableLineDock;
class TTableSurfaceDock;
class TModuleSessionQt;
class TMapTransferController;
class TZRMap;

class TFormMain : public QMainWindow, public TEngineWatch {
  Q_OBJECT

 public:
  static constexpr int NumGauges = 7;
  static constexpr int StatusSidePanelWidth = 175;

  // `arguments` are the program's arguments without the program itself; the
  // last one may name a map file.
  explicit TFormMain(const QStringList& arguments, QWidget* parent = nullptr);
  ~TFormMain() override;

  // TEngineWatch, for the device update: the connected module's live
  // "engine running" value.
  bool Valid() const override;
  bool EngineRunning() const override;

  void ApplySettings();
  // Switches the cell tracer on with `durationMs` for this run (the demo):
  // stored, so the environment options say what the grid draws, and put
  // back as it was when the window goes, unless changed meanwhile.
  void TraceForThisRun(int durationMs);
  void ApplyTheme();
  void ShowStatus(const QString& text);
  void ShowProgressMessage(const QString& text);
  void ShowProgressValue(double percent);
  void ReceiveProgress(double percent);
  void SendProgress(double percent);
  void RebuildRecentMenu();

  bool DeviceConnected() const { return deviceConnected_; }
  bool BootConnected() const { return bootConnected_; }
  const QString& StartupMapFile() const { return startupMapFile_; }
  // The serial number map backups are named with: the connected module's.
  const QString& BackupSerial() const;
  TDevManager* DevManager() const { return devManager_.get(); }
  TChanManager* ChanManager() const { return chanManager_.get(); }
  TGaugeManager* GaugeManager() const { return gaugeManager_.get(); }
  TChannelWatch* ChannelWatch() const { return channelWatch_.get(); }
  TFormMsg* ProgressForm() const { return progressForm_.get(); }
  TMapEditor* MapEditor() const { return mapEditor_.get(); }
  TModuleSessionQt* Session() const { return session_.get(); }
  TMapTransferController* Transfers() const { return transfers_.get(); }
  // The map history; null when it is off for this run.
  THistoryStore* History() const;
  THistoryDock* HistoryDock() const { return historyDock_; }
  TDataLogManager* DataLogManager() const { return dataLogManager_.get(); }
  TMapToolsMenu* MapToolsMenu() const { return mapToolsMenu_.get(); }
  TEditMenuManager* EditMenu() const { return editMenu_.get(); }
  QLabel* StatusPanel(int index) const { return statusPanels_[static_cast<std::size_t>(index)]; }
  TTableSurfaceDock* SurfaceDock() const { return surfaceDock_; }
  TTableLineDock* LineDock() const { return lineDock_; }
  // The doctor behind the no-access hint of the status bar and Help > Check
  // Connection; the system's by default.
  void SetConnectionDoctor(const TConnectionDoctor& doctor);

  // Controls, for the layout and for tests.
  TGradientPanel* PanelTop() const { return panelTop_; }
  TGradientPanel* PanelBottom() const { return panelBottom_; }
  QLabel* PanelLogo() const { return panelLogo_; }
  TDigitalGauge* Gauge(int slot) const { return gauges_[static_cast<std::size_t>(slot)]; }
  QTreeWidget* TreeView() const { return treeView_; }
  QLabel* LabelTableTitle() const { return labelTableTitle_; }
  TStringGridPanel* Table() const { return table_; }
  QTabBar* TabControlNotes() const { return tabControlNotes_; }
  QPlainTextEdit* MemoNotes() const { return memoNotes_; }
  QPushButton* ButtonOpen() const { return buttonOpen_; }
  QPushButton* ButtonSave() const { return buttonSave_; }
  QPushButton* ButtonGet() const { return buttonGet_; }
  QPushButton* ButtonSet() const { return buttonSet_; }
  QStatusBar* StatusBar() const { return statusBar_; }
  QMenu* MenuOpenRecent() const { return menuOpenRecent_; }
  QMenu* PopupMenuGauges() const { return popupMenuGauges_; }
  QMenu* PopupMenuTreeView() const { return popupMenuTreeView_; }
  QMenu* MenuDevice() const { return menuDevice_; }

  QAction* ActionOpenMap = nullptr;
  QAction* ActionImportMap = nullptr;
  QAction* ActionSaveMap = nullptr;
  QAction* ActionSaveMapAs = nullptr;
  QAction* ActionCloseMap = nullptr;
  QAction* ActionGetMap = nullptr;
  QAction* ActionSetMap = nullptr;
  QAction* ActionRestoreBackup = nullptr;
  QAction* ActionToggleNotes = nullptr;
  QAction* ActionDeviceInformation = nullptr;
  QAction* ActionErrorInformation = nullptr;
  QAction* ActionEnvironmentOptions = nullptr;
  QAction* ActionCalibrateTPS = nullptr;
  QAction* ActionO2 = nullptr;
  QAction* ActionDialTrims = nullptr;
  QAction* ActionAccelPumpOptions = nullptr;
  QAction* ActionUpdateDevice = nullptr;
  QAction* ActionHelp = nullptr;
  QAction* ActionAbout = nullptr;
  QAction* ActionCheckConnection = nullptr;
  // Escape: stops a receive, or a send before its first write.
  QAction* ActionCancelTransfer = nullptr;

 signals:
  // At the end of the first show: the splash may go.
  void FirstShown();

 protected:
  void showEvent(QShowEvent* event) override;
  // File > Exit and the window's close button: a modified map is saved or
  // discarded first, or the window stays.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildActions();
  void BuildMenus();
  void RegisterGauges();
  void ReadCommandLine(const QStringList& arguments);
  void FormShow();
  void FormResize();
  void RestorePlacement();
  void SavePlacement();
  void TranslateMenus();

  // Device scan and connection: the module session runs the connect and
  // tells its states.
  void TimerEnumerateTimer();
  void DevicesChanged(void* sender);
  void CreateSession();
  void CreateTransferController();
  void SessionStateChanged();
  void TransferProgress(int stage, double percent);
  // The progress window's Cancel and Escape, while a transfer can stop.
  void OfferCancel(bool cancellable);
  void TellRefusal();
  void CreateSurfaceDock();
  void CreateLogDock();
  // Where the docks and toolbars stand, kept across runs.
  void SaveDockLayout();
  void RestoreDockLayout();
  void CreateScatterDock();
  void CreateLineDock();
  void ShowAccessHint();
  void ActionCheckConnectionExecute();
  void SetDeviceConnected(bool connected);
  void SetBootConnected(bool boot);
  void SetDeviceConnectedOn();
  void SetDeviceConnectedOff();
  // The gauges, the channel watch and the cell trace take the connected
  // module on, or let it go.
  void WatchModule();
  void ReleaseModule();
  void ShowDeviceErrors();
  void UpdateBackupSerial();
  void UpdateO2Menu();
  void UpdateAccelPumpAction();
  // Enables the device actions by the connection state, and disables them
  // all while the module is busy.
  void UpdateDeviceActions();
  void UpdateMapActions();
  [[nodiscard]] bool ModuleFree() const;

  // Handlers of the map actions and of the map editor's events.
  void CreateMapEditor();
  // The tree's pop-up menu: "Expand All" and "CollapseAll".
  void BuildTreePopup();
  void ConnectDataLogs();
  void ActionOpenMapExecute();
  void ActionImportMapExecute();
  void ActionSaveMapExecute();
  void ActionSaveMapAsExecute();
  void ActionCloseMapExecute();
  void ActionGetMapExecute();
  void ActionSetMapExecute();
  // Sends the newest backup of the connected module as its whole map (a
  // map left damaged by an interrupted send comes back), after asking.
  void ActionRestoreBackupExecute();
  void OpenWithDialog(const QString& title, const QString& filter);
  void OpenRecentFile(const QString& path);
  void MapOpened();
  void MapSaved();
  void RememberMapFile(const QString& verb, const QString& fileName);
  void CreateHistoryDock();
  void CompareWithRevision(qint64 revision);
  void OpenRevision(qint64 revision);
  void ShowCellHistory();

  // Handlers of the tool actions.
  void ActionCalibrateTPSExecute();
  void ActionAccelPumpOptionsExecute();
  void ActionDeviceInformationExecute();
  void ActionErrorInformationExecute();
  void ActionDialTrimsExecute();
  void ActionO2Execute();
  void ActionUpdateDeviceExecute();
  void ActionAboutExecute();
  void ActionEnvironmentOptionsExecute();
  void ActionHelpExecute();
  void ActionToggleNotesExecute();
  void NotesVisibilityChanged();
  void Edit1Click();

  QString FullCaption() const;
  // The designed caption, after the map's file name and, while the map is
  // modified, a "*".
  void UpdateTitle();

  std::unique_ptr<TCore> core_;
  std::unique_ptr<TQtDispatcher> dispatcher_;
  std::unique_ptr<TDevManager> devManager_;
  std::unique_ptr<TChanManager> chanManager_;
  std::unique_ptr<TLiveValuesQt> liveValues_;
  std::unique_ptr<TGaugeManager> gaugeManager_;
  std::unique_ptr<TChannelWatch> channelWatch_;
  std::unique_ptr<TModuleSessionQt> session_;
  std::unique_ptr<TMapTransferController> transfers_;
  std::unique_ptr<TFormMsg> progressForm_;
  std::unique_ptr<TMapToolsMenu> mapToolsMenu_;
  std::unique_ptr<TMapEditor> mapEditor_;
  std::unique_ptr<TDataLogManager> dataLogManager_;
  std::unique_ptr<TEditMenuManager> editMenu_;
  std::unique_ptr<TNoAccessProbe> accessProbe_;
  std::unique_ptr<THelpKey> helpKey_;
  QString startupMapFile_;
  // The tracer settings before TraceForThisRun, and what it stored.
  struct TTraceSettings {
    bool enabled;
    int duration;
  };
  std::optional<TTraceSettings> traceBeforeRun_, traceForRun_;
  bool deviceConnected_ = false;
  bool bootConnected_ = false;
  bool firstShowDone_ = false;
  bool dialTrimsAllowed_ = false;

  QWidget* client_ = nullptr;
  TGradientPanel* panelTop_ = nullptr;
  QLabel* panelLogo_ = nullptr;
  QPixmap logo_;  // at its own size
  std::array<TDigitalGauge*, NumGauges> gauges_{};
  TGradientPanel* panelBottom_ = nullptr;
  QTreeWidget* treeView_ = nullptr;
  QLabel* labelTableTitle_ = nullptr;
  TStringGridPanel* table_ = nullptr;
  QTabBar* tabControlNotes_ = nullptr;
  QPlainTextEdit* memoNotes_ = nullptr;
  QPushButton* buttonOpen_ = nullptr;
  QPushButton* buttonSave_ = nullptr;
  QPushButton* buttonGet_ = nullptr;
  QPushButton* buttonSet_ = nullptr;
  QStatusBar* statusBar_ = nullptr;
  std::array<QLabel*, 3> statusPanels_{};
  QTimer* timerEnumerate_ = nullptr;
  QMenu* popupMenuGauges_ = nullptr;
  QMenu* popupMenuTreeView_ = nullptr;
  QMenu* menuFile_ = nullptr;
  QMenu* menuOpenRecent_ = nullptr;
  QMenu* menuEdit_ = nullptr;
  QMenu* menuMapTools_ = nullptr;
  QMenu* menuDevice_ = nullptr;
  QMenu* menuView_ = nullptr;
  THistoryDock* historyDock_ = nullptr;
  TTableSurfaceDock* surfaceDock_ = nullptr;
  TTableLineDock* lineDock_ = nullptr;
  QAction* menuO2_ = nullptr;
  QAction* menuDialTrims_ = nullptr;
};
