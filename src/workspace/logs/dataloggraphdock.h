// The played data log in a dock of the main window: the channels chosen
// (the first four of the log at first) as stacked graphs, and the play bar
// under them. The graphs' cursor follows the player; a click or drag on
// them moves the player, and with it the gauges and the cell trace.
//
// Keys while the dock has the focus (on the graphs or the slider):
// Left/Right one second, Shift+Left/Right one minute, Ctrl+Left/Right the
// previous/next marker, Page Up/Down a tenth of the log, Home/End its ends,
// +/- zoom around the cursor, Space play or pause, Escape clears the
// selected range. Anywhere in the dock: Ctrl+F the find bar's condition,
// F3/Shift+F3 the next/previous span where it holds (TDataLogFindBar),
// whose spans the graphs shade.
//
// The figures of the selected range show under the graphs
// (TDataLogRangePanel).
//
// All calls come on the GUI thread.
#pragma once

#include <QDockWidget>

#include <vector>

class QMenu;
class QToolButton;
class TDataLogFindBar;
class TDataLogGraph;
class TDataLogPlayBar;
class TDataLogPlayer;
class TDataLogRangePanel;

class TDataLogGraphDock : public QDockWidget {
  Q_OBJECT

 public:
  // How many of the log's channels are graphed when it opens.
  static constexpr int DefaultGraphs = 4;

  // The player is not owned and must outlive the dock.
  explicit TDataLogGraphDock(TDataLogPlayer* player, QWidget* parent = nullptr);

  TDataLogGraph* Graph() const { return graph_; }
  TDataLogPlayBar* PlayBar() const { return playBar_; }
  TDataLogFindBar* FindBar() const { return findBar_; }
  // The log's columns changed (its formula channels): the channel menu
  // again, the channels ticked before kept ticked by name.
  void ChannelsChanged();
  TDataLogRangePanel* RangePanel() const { return rangePanel_; }
  // The checkable list of the log's channels.
  QMenu* ChannelMenu() const { return channelMenu_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Takes on a newly opened log: its channels, the default graphs.
  void Reload();
  void ChannelsChosen();
  bool TickedInMenu(QEvent* event);
  bool Handles(int key) const;
  void KeyPressed(int key, Qt::KeyboardModifiers modifiers);

  TDataLogPlayer* player_;
  TDataLogGraph* graph_;
  TDataLogPlayBar* playBar_;
  TDataLogFindBar* findBar_;
  TDataLogRangePanel* rangePanel_;
  QToolButton* channelButton_;
  QMenu* channelMenu_;
  // A mouse button went down on the open channel menu.
  bool pressedInMenu_ = false;
};
