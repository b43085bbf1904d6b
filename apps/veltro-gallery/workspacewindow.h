// The workspace panes wired as the main window wires them, to look at them
// before the main window exists: the seven gauges, the map tree, the table
// grid with its cell trace, the notes and the status bar's device error
// panel, on a map file and a simulated module served in-process on a
// temporary virtual HID bus. The table shows heat-map colours, as the main
// window does by default; compare mode can be shown against a copy of the
// map with some cells changed.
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
class TCompareOverlay;
class TChanManager;
class TLiveValuesQt;
class TChannelWatch;
class TDevManager;
class TDigitalGauge;
class TQtDispatcher;
class TGaugeManager;
class TMapTreeViewManager;
class TNotesManager;
class TStringGridPanel;
class TMapDocument;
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
  TStringGridPanel* Table() const { return table_; }
  // Selects cells of the table shown, in table coordinates.
  void SelectCells(int left, int top, int right, int bottom);
  // Compare mode against a copy of the open map tuned richer in the
  // mid-range and leaner at full throttle; false without a map.
  bool CompareWithSample();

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
  std::unique_ptr<TLiveValuesQt> liveValues_;
  std::unique_ptr<TMapDocument> document_;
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
  std::unique_ptr<TCompareOverlay> compare_;
};

// Shows the workspace window; with `screenshots` (a folder) set, waits until
// the module is live and the trace has a trail, writes the window there as
// workspace.png, the table with a selection as heatmap.png and in compare
// mode as compare.png, and returns.
int RunWorkspace(const QString& mapFile, const QString& screenshots);
