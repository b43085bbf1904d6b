// The distribution of one channel of the played log in a dock: a bar per
// bin with its count (TDataLogHistogram), the mean and the median marked
// and written out, over the whole log or the range selected on the graphs.
// The rows counted may be narrowed further by a row mask (one flag a log
// row: where a condition holds).
//
// The channels are the log's, as the graphs list them. The log and the
// graph are not owned; the owner sets the log again (or null) before it
// goes. All calls come on the GUI thread.
#pragma once

#include "channels/logging/dataloghistogram.h"

#include <QDockWidget>

#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QTimer;
class TDataLogGraph;
class TDataLogReader;

class TDataLogHistogramDock : public QDockWidget {
  Q_OBJECT

 public:
  // What the histogram counts, in the order of SpanBox's items.
  enum class Over { WholeLog, SelectedRange };

  // `graph` gives the selected range; it must outlive the dock.
  explicit TDataLogHistogramDock(TDataLogGraph* graph, QWidget* parent = nullptr);
  ~TDataLogHistogramDock() override;

  void SetLog(const TDataLogReader* log);
  // Only the rows whose flag is set count; empty counts every row. Cleared
  // with each log.
  void SetRowMask(std::vector<std::uint8_t> mask);

  QComboBox* ChannelBox() const { return channelBox_; }
  QComboBox* SpanBox() const { return spanBox_; }
  QLabel* FiguresLabel() const { return figuresLabel_; }
  QWidget* Plot() const;
  [[nodiscard]] const TDataLogHistogram& Histogram() const { return histogram_; }
  // Counts again and writes the figures in the language now chosen. While
  // the dock is hidden, it counts once it is shown.
  void Refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class TPlot;

  void FillChannels();
  void RangeChanged();

  TDataLogGraph* graph_;
  const TDataLogReader* log_ = nullptr;
  std::vector<std::uint8_t> mask_;
  TDataLogHistogram histogram_;
  int decimals_ = 0;
  QComboBox* channelBox_;
  QComboBox* spanBox_;
  QLabel* figuresLabel_;
  TPlot* plot_;
  // A range dragged on the graphs changes with every move of the mouse:
  // the rows are counted once the moves so far are handled.
  QTimer* rangeChanged_;
  bool stale_ = false;
};
