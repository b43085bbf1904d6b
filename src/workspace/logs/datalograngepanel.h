// The figures of the range selected on a log's graphs, under the graphs:
// where it starts and ends, and per graphed channel the smallest, largest
// and average value of its rows; hidden while no range is selected.
// "Export Range..." writes the range's rows, with every channel of the log,
// as a log of its own, the same file `veltroctl log cut` writes.
//
// All calls come on the GUI thread.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;
class TDataLogGraph;
class TDataLogPlayer;

class TDataLogRangePanel : public QWidget {
  Q_OBJECT

 public:
  // The graph and the player are not owned and must outlive the panel.
  TDataLogRangePanel(TDataLogGraph* graph, TDataLogPlayer* player, QWidget* parent = nullptr);

  QLabel* SpanLabel() const { return spanLabel_; }
  // One row per graph: the channel, its minimum, maximum and average.
  QTableWidget* Figures() const { return figures_; }
  QPushButton* ExportButton() const { return exportButton_; }

  // Writes the range to `path`; false, after telling the user why, when it
  // cannot be written (the played log's own file is never replaced).
  bool ExportRange(const QString& path);
  // Shows the range's figures, in the language now chosen.
  void Refresh();

 private:
  void ExportClicked();

  TDataLogGraph* graph_;
  TDataLogPlayer* player_;
  QLabel* spanLabel_;
  QTableWidget* figures_;
  QPushButton* exportButton_;
};
