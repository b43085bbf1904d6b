// The data log panes on the example map: a drive logged at 20 rows a
// second (made up here in the shape a recording has: RPM, throttle, map
// position and a wide-band AFR that runs a little off the map's target
// here and there) played back in the table grid, with the statistics and
// suggestions window beside it.
#pragma once

#include <QTemporaryDir>
#include <QWidget>

#include <memory>

class QTreeWidget;
class QLabel;
class TCellTraceManager;
class TDataLogManager;
class TMapDocument;
class TMapTreeViewManager;
class TStringGridPanel;
class TZRStringGridManager;

class TLogWindow : public QWidget {
  Q_OBJECT

 public:
  // Opens `mapFile` and plays the made-up log over its first table.
  explicit TLogWindow(const QString& mapFile);
  ~TLogWindow() override;

  TDataLogManager& Logs() const { return *logs_; }

 private:
  QString WriteDriveLog();

  QTemporaryDir folder_;
  std::unique_ptr<TMapDocument> document_;
  QTreeWidget* treeView_;
  QLabel* tableTitle_;
  TStringGridPanel* table_;
  std::unique_ptr<TMapTreeViewManager> treeManager_;
  std::unique_ptr<TZRStringGridManager> gridManager_;
  std::unique_ptr<TCellTraceManager> cellTrace_;
  std::unique_ptr<TDataLogManager> logs_;
};

// Shows the log window; with `screenshots` set, writes log-statistics.png
// (the statistics in the grid) and log-suggestions.png (the suggested
// values) there and returns.
int RunLogWindow(const QString& mapFile, const QString& screenshots);
