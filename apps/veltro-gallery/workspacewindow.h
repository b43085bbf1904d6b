// The workspace panes wired as the main window wires them, to look at them
// before the main window exists: the seven gauges, the map tree, the table
// grid with its cell trace, the notes and the status bar's device error
// panel, on a map file and a simulated module served in-process on a
// temporary virtual HID bus.
#pragma once

#include "device/discovery/deviceid.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabBar;
class QTimer;
class QTreeWidget;
class TCellTraceManager;
class TChanManager;
class TChannelWatch;
class TDevManager;
class TDigitalGauge;
class TQtDispatcher;
class TGaugeManager;
class TMapTreeViewManager;
class TNotesManager;
class TStringGridPanel;
class TZRMap;
class TZRStringGridManager;
namespace vsim {
class SimBus;
}

class TWorkspaceWindow : public QWidget {
  Q_OBJECT

 public:
  // Opens `mapFile` (none when it cannot be read) and starts the module.
  explicit TWorkspaceWindow(const QString& mapFile);
  ~TWorkspaceWindow() override;

  // Whether the module is connected and its values are current.
  bool Live() const;

 private:
  QWidget* MakeGaugePanel();
  QWidget* MakeMapPanel();
  void OpenMap(const QString& fileName);
  void StoreNotes();
  void ShowNotesOfTable();
  void DevicesChanged(void* sender);
  void Connect(const TDeviceID& id);

  // Declared in the order they are needed; destroyed in reverse, the
  // managers first, while the channel manager and the widgets still exist.
  std::unique_ptr<vsim::SimBus> bus_;
  std::unique_ptr<TQtDispatcher> dispatcher_;
  std::unique_ptr<TDevManager> devManager_;
  std::unique_ptr<TChanManager> chanManager_;
  std::unique_ptr<TZRMap> map_;
  std::unique_ptr<TDeviceID> deviceId_;

  std::vector<TDigitalGauge*> gauges_;
  QMenu* gaugeMenu_;
  QTreeWidget* treeView_;
  QLabel* tableTitle_;
  TStringGridPanel* table_;
  QTabBar* notesTabs_;
  QPlainTextEdit* notesMemo_;
  QLabel* deviceState_;
  QLabel* status_;
  QLabel* deviceErrors_;
  QTimer* scanTimer_;

  std::unique_ptr<TGaugeManager> gaugeManager_;
  std::unique_ptr<TChannelWatch> channelWatch_;
  std::unique_ptr<TMapTreeViewManager> treeManager_;
  std::unique_ptr<TZRStringGridManager> gridManager_;
  std::unique_ptr<TNotesManager> notesManager_;
  std::unique_ptr<TCellTraceManager> cellTrace_;
};

// Shows the workspace window; with `screenshot` set, waits until the module
// is live and the trace has a trail, writes the window there as PNG and
// returns.
int RunWorkspace(const QString& mapFile, const QString& screenshot);
