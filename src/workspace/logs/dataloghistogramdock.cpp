/*
 * Shows a histogram of one log channel in a dock: two combo boxes (channel and span), a label of
 * figures and the TPlot that paints histogram_. Refresh is the only place that counts again. It
 * runs on a change of either box, on SetLog, on SetRowMask and, through the single-shot
 * rangeChanged_, after the graph's RangeChanged while Selected Range is chosen. While the dock is
 * hidden, Refresh only marks it stale, and showEvent counts once the dock appears. TPlot reads
 * histogram_ and decimals_ through its owner and scales every bar to the largest count.
 */
#include "workspace/logs/dataloghistogramdock.h"

#include "channels/logging/datalogreader.h"
#include "shell/widgets/core.h"
#include "workspace/logs/dataloggraph.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QColor kBackground(24, 26, 30);
const QColor kArea(12, 13, 16);
const QColor kBar(0x4F, 0xC3, 0xF7);
const QColor kText(210, 210, 210);
const QColor kMean(0xFF, 0xB7, 0x4D);
const QColor kMedian(0x81, 0xC7, 0x84);
constexpr int kMinimumLabelSpacing = 60;  // px between the edges' labels

}  // namespace

// The bars inside margins for the scales, the mean and the median as lines.
class TDataLogHistogramDock::TPlot : public QWidget {
 public:
  // paintEvent fills the whole widget itself, so Qt need not clear the background before each
  // paint.
  explicit TPlot(TDataLogHistogramDock* owner) : QWidget(owner), owner_(owner) {
    setMinimumSize(320, 200);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  // The margins leave room for the count labels on the left and the bin edge labels below.
  static constexpr int kLeft = 58, kRight = 16, kTop = 10, kBottom = 28;
  QRect Area() const { return rect().adjusted(kLeft, kTop, -kRight, -kBottom); }
  double X(double value) const;
  void PaintLine(QPainter& painter, double value, QColor color) const;

  TDataLogHistogramDock* owner_;
};

// Maps a value linearly from First..First + Width * BinCount onto the area's width. With First 0,
// Width 10, 20 bins and an area 400 px wide starting at x 58, the value 50 gives 58 + 50 / 200 *
// 400 = 158.
double TDataLogHistogramDock::TPlot::X(double value) const {
  const TDataLogHistogram& histogram = owner_->histogram_;
  const QRect area = Area();
  const double span = histogram.Width * histogram.BinCount();
  return area.left() + (value - histogram.First) / span * area.width();
}

void TDataLogHistogramDock::TPlot::PaintLine(QPainter& painter, double value, QColor color) const {
  // A NaN mean or median (nothing counted) draws no line.
  if (!std::isfinite(value)) return;
  const QRect area = Area();
  painter.setPen(QPen(color, 2));
  painter.drawLine(QPointF(X(value), area.top()), QPointF(X(value), area.bottom()));
}

void TDataLogHistogramDock::TPlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  const QRect area = Area();
  painter.fillRect(area, kArea);
  painter.setPen(kText);
  const TDataLogHistogram& histogram = owner_->histogram_;
  const std::size_t largest = histogram.Largest();
  // With no counts, the text replaces the plot, which also keeps the division by `largest` below
  // from dividing by zero.
  if (largest == 0 || area.width() < 2 || area.height() < 2) {
    painter.drawText(rect(), Qt::AlignCenter, Translated(QStringLiteral("No values to count")));
    return;
  }
  // Bars share the area's width exactly, in fractional pixels. Each bar is drawn 1 px narrower to
  // leave a gap, but never narrower than 1 px.
  const double barWidth = double(area.width()) / histogram.BinCount();
  for (int bin = 0; bin < histogram.BinCount(); ++bin) {
    const double share = double(histogram.Counts[static_cast<std::size_t>(bin)]) / double(largest);
    // Heights are in proportion to the largest count. With a count of 30, a largest of 120 and an
    // area 161 px high, the bar is 0.25 * 160 = 40 px.
    const double height = share * (area.height() - 1);
    painter.fillRect(QRectF(area.left() + bin * barWidth + 0.5, area.bottom() - height, std::max(1.0, barWidth - 1),
                            height),
                     kBar);
  }
  PaintLine(painter, histogram.Mean, kMean);
  PaintLine(painter, histogram.Median, kMedian);
  // The count scale, and bin edges that leave room for their labels.
  painter.setPen(kText);
  const QFontMetrics metrics = painter.fontMetrics();
  painter.drawText(QRect(0, area.top(), kLeft - 6, metrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(largest));
  painter.drawText(QRect(0, area.bottom() - metrics.height(), kLeft - 6, metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
  // Only every n-th edge gets a label, so labels sit at least 60 px apart. With bars 12 px wide,
  // ceil(60 / 12) = 5; with bars 80 px wide, every edge gets one.
  const int every = std::max(1, static_cast<int>(std::ceil(kMinimumLabelSpacing / barWidth)));
  // Enough decimals for the edges of narrow bins.
  const int widthDecimals = histogram.Width < 1 ? static_cast<int>(std::ceil(-std::log10(histogram.Width))) : 0;
  const int decimals = std::max(owner_->decimals_, widthDecimals);
  // The loop runs up to and including BinCount, so the right end of the area is labelled whenever
  // `every` divides the bin count.
  for (int edge = 0; edge <= histogram.BinCount(); edge += every) {
    const double x = area.left() + edge * barWidth;
    painter.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() + 3));
    painter.drawText(QRectF(x - kMinimumLabelSpacing / 2.0, area.bottom() + 4, kMinimumLabelSpacing, metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop, TDataLogGraph::FigureText(histogram.Lower(edge), decimals));
  }
}

TDataLogHistogramDock::TDataLogHistogramDock(TDataLogGraph* graph, QWidget* parent)
    : QDockWidget(parent),
      graph_(graph),
      channelBox_(new QComboBox(this)),
      spanBox_(new QComboBox(this)),
      figuresLabel_(new QLabel(this)),
      plot_(new TPlot(this)),
      rangeChanged_(new QTimer(this)) {
  setObjectName(QStringLiteral("LogHistogramDock"));
  setWindowTitle(Translated(QStringLiteral("Log Histogram")));
  channelBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  spanBox_->addItem(Translated(QStringLiteral("Whole Log")));
  spanBox_->addItem(Translated(QStringLiteral("Selected Range")));
  auto* body = new QWidget(this);
  auto* controls = new QHBoxLayout;
  controls->addWidget(new QLabel(Translated(QStringLiteral("Channel")), body));
  controls->addWidget(channelBox_);
  controls->addWidget(new QLabel(Translated(QStringLiteral("Over")), body));
  controls->addWidget(spanBox_);
  controls->addStretch();
  auto* layout = new QVBoxLayout(body);
  layout->addLayout(controls);
  layout->addWidget(figuresLabel_);
  layout->addWidget(plot_, 1);
  setWidget(body);
  // Both boxes count again on any change. FillChannels blocks the channel box's signals so that
  // refilling it does not do the same.
  connect(channelBox_, &QComboBox::currentIndexChanged, this, &TDataLogHistogramDock::Refresh);
  connect(spanBox_, &QComboBox::currentIndexChanged, this, &TDataLogHistogramDock::Refresh);
  // Starting the single shot again while it waits only restarts it. A burst of RangeChanged during
  // a drag therefore ends in one Refresh, after the events queued so far are handled.
  rangeChanged_->setSingleShot(true);
  connect(rangeChanged_, &QTimer::timeout, this, &TDataLogHistogramDock::Refresh);
  connect(graph_, &TDataLogGraph::RangeChanged, this, &TDataLogHistogramDock::RangeChanged);
  // The dock is usually hidden at this point, so this only marks it stale.
  Refresh();
}

TDataLogHistogramDock::~TDataLogHistogramDock() = default;

QWidget* TDataLogHistogramDock::Plot() const { return plot_; }

void TDataLogHistogramDock::SetLog(const TDataLogReader* log) {
  log_ = log;
  // The mask's flags belong to the old log's rows, so it is dropped. FillChannels runs before
  // Refresh, so the box's index is a column of the new log.
  mask_.clear();
  FillChannels();
  Refresh();
}

void TDataLogHistogramDock::SetRowMask(std::vector<std::uint8_t> mask) {
  mask_ = std::move(mask);
  Refresh();
}

// The channel shown before stays chosen where the new log has it.
void TDataLogHistogramDock::FillChannels() {
  // findText gives -1 when the new log lacks the earlier channel, and max turns that into 0, the
  // log's first channel.
  const QString chosen = channelBox_->currentText();
  const QSignalBlocker quiet(channelBox_);
  channelBox_->clear();
  if (log_ == nullptr) return;
  for (const TDataLogColumn& column : log_->Columns()) channelBox_->addItem(QString::fromStdString(column.Name));
  channelBox_->setCurrentIndex(std::max(0, channelBox_->findText(chosen)));
}

void TDataLogHistogramDock::showEvent(QShowEvent* event) {
  QDockWidget::showEvent(event);
  if (stale_) Refresh();
}

void TDataLogHistogramDock::RangeChanged() {
  // With Whole Log chosen, a range change does not alter the count, so nothing is queued.
  if (spanBox_->currentIndex() == static_cast<int>(Over::SelectedRange)) rangeChanged_->start(0);
}

// Over the range while one is selected; the whole log without one.
void TDataLogHistogramDock::Refresh() {
  // A count waiting on the timer is dropped, because this call counts now.
  rangeChanged_->stop();
  stale_ = !isVisible();
  if (stale_) return;
  // The graph's range counts only while the graph shows this same log; otherwise its rows would
  // belong to another log.
  const bool range = graph_->HasRange() && graph_->Log() == log_;
  // -1 when there is no log, or the box is empty (its currentIndex is then -1). Either way an
  // empty histogram is shown.
  const int column = log_ != nullptr ? channelBox_->currentIndex() : -1;
  histogram_ = {};
  decimals_ = 0;
  if (column >= 0) {
    // Selected Range with no range falls back to the whole log, rows 0 to RowCount.
    const auto [first, end] = range && spanBox_->currentIndex() == static_cast<int>(Over::SelectedRange)
                                  ? graph_->RangeRows()
                                  : std::pair{0, log_->RowCount()};
    histogram_ = DataLogHistogram(*log_, column, first, end, mask_);
    decimals_ = log_->Columns()[static_cast<std::size_t>(column)].Decimals;
  }
  const auto figure = [](double value, int decimals) { return TDataLogGraph::FigureText(value, decimals); };
  // The mean and median get one decimal more than the minimum and maximum, which are written with
  // the channel's own decimals.
  figuresLabel_->setText(Translated(QStringLiteral("Rows %1    Mean %2    Median %3    Minimum %4    Maximum %5"))
                             .arg(histogram_.Total)
                             .arg(figure(histogram_.Mean, decimals_ + 1), figure(histogram_.Median, decimals_ + 1),
                                  figure(histogram_.Min, decimals_), figure(histogram_.Max, decimals_)));
  plot_->update();
}
