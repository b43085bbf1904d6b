/*
 * Draws channels of a played log as stacked graphs on a shared time axis, with an optional second
 * log overlaid at a time offset, plus a cursor, a selected range, markers and shaded spans. SetLog
 * resets everything and sets the axis from the first row's time to the last's. SetColumns builds
 * one TTrace per valid column, whose envelope answers min/max queries over row ranges. Each paint
 * refits every scale to what is in view, finds each pixel column's rows once per log, then draws
 * in layers. Mouse drags move the cursor, select a range on the time scale or pan; the wheel zooms
 * about the pointer.
 */
#include "workspace/logs/dataloggraph.h"

#include "channels/logging/datalogpair.h"
#include "channels/logging/datalogreader.h"
#include "shell/widgets/core.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr int kLeftMargin = 64;  // the scale's numbers
constexpr int kRightMargin = 8;
constexpr int kGraphGap = 3;
constexpr int kMinimumTickSpacing = 90;  // px between time labels
constexpr double kScalePadding = 0.05;   // of the channel's range, above and below
constexpr double kLongestClock = 1e9;    // s; 31 years
// XOf clamps to this before rounding, so lround and the int cast stay in range when the view is
// zoomed far in.
constexpr double kFarOutside = 1e6;      // px; where drawing outside the graphs stops
constexpr double kLongestAxis = std::numeric_limits<double>::max() / 4;  // s

const QColor kBackground(0x20, 0x22, 0x25);
const QColor kGraphBackground(0x2A, 0x2D, 0x31);
const QColor kGrid(0x3C, 0x40, 0x46);
const QColor kText(0xD8, 0xD8, 0xD8);
const QColor kCursor(0xFF, 0xFF, 0xFF);
const QColor kMarker(0xFF, 0xD5, 0x4F);
// Where a found condition holds: light enough to keep the traces readable.
const QColor kShading(0x40, 0xC0, 0xFF, 0x50);
const QColor kOverlay(0xFF, 0x40, 0xFF);
const QColor kRangeShade(0x90, 0xCA, 0xF9, 0x38);
const QColor kRangeEdge(0x90, 0xCA, 0xF9);
const std::array<QColor, 8> kTraceColors = {QColor(0x4F, 0xC3, 0xF7), QColor(0xFF, 0xB7, 0x4D),
                                            QColor(0x81, 0xC7, 0x84), QColor(0xE5, 0x73, 0x73),
                                            QColor(0xBA, 0x68, 0xC8), QColor(0xFF, 0xF1, 0x76),
                                            QColor(0x4D, 0xB6, 0xAC), QColor(0xF0, 0x62, 0x92)};

// Time-scale steps in seconds, the first that leaves room for its labels.
constexpr std::array<double, 20> kTickSteps = {0.1, 0.2, 0.5,  1,    2,    5,    10,   15,    30,    60,
                                               120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200};

// "1:02:03", "2:03" or, below a second a step, with tenths; a time beyond
// any recording (another program's log) as a plain number.
QString Clock(double seconds, bool tenths) {
  // The negated test also sends NaN here, since every comparison with NaN is false.
  if (!(std::abs(seconds) < kLongestClock)) return QString::number(seconds, 'g', 6);
  const bool negative = seconds < 0;
  const double whole = std::abs(seconds);
  // Rounds to the shown unit before splitting: 62.5 s without tenths gives floor(63.0) = 63, shown
  // "1:03"; with tenths it gives 62 and a tenths digit of 5, shown "1:02.5".
  const auto total = static_cast<long long>(std::floor(whole + (tenths ? 0.05 : 0.5)));
  // E.g. 3723 s splits into 1 hour, 2 minutes and 3 seconds, shown "1:02:03".
  const long long hours = total / 3600, minutes = total / 60 % 60, secs = total % 60;
  QString text = hours > 0 ? QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0'))
                                 .arg(secs, 2, 10, QLatin1Char('0'))
                           : QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
  // The +0.05 absorbs binary error in the fraction (0.3 stored just under it), and % 10 keeps the
  // digit to one place.
  if (tenths) text += QLatin1Char('.') + QString::number(static_cast<int>(std::fmod(whole, 1.0) * 10 + 0.05) % 10);
  return negative ? QLatin1Char('-') + text : text;
}

}  // namespace

// One graphed channel: its envelope, name, scale and colour; the envelope
// of the same channel of the second log where it has one.
struct TDataLogGraph::TTrace {
  TDataLogEnvelope Envelope;
  // Null without a second log or when that log has no matching column; set only by
  // AddOverlayEnvelopes.
  std::unique_ptr<TDataLogEnvelope> Second;
  QString Name;
  int Decimals = 0;
  // Low and High are the vertical scale, refit to the visible values on every paint.
  double Low = 0.0;
  double High = 1.0;
  QColor Color;

  TTrace(const TDataLogReader& log, int column, QColor color)
      : Envelope(log, column),
        Name(QString::fromStdString(log.Columns()[static_cast<std::size_t>(column)].Name)),
        Decimals(log.Columns()[static_cast<std::size_t>(column)].Decimals),
        Color(color) {
    // A first scale over the whole channel; paintEvent refits it to the view.
    Fit(Envelope.Whole());
  }

  // The scale over `span`'s values, padded; unchanged for a span without
  // values.
  void Fit(const TDataLogSpan& span) {
    if (span.Count == 0) return;
    const double range = span.Max - span.Min;
    // A flat span is padded by 5% of its magnitude, at least 1: a constant 50 gives 47.5 to 52.5,
    // a constant 0 gives -1 to 1.
    const double padding = range > 0 ? range * kScalePadding : std::max(1.0, std::abs(span.Max) * kScalePadding);
    Low = span.Min - padding;
    High = span.Max + padding;
    // Values near the largest double: no room to pad.
    if (!std::isfinite(Low) || !std::isfinite(High)) {
      // For a flat span nextafter puts Low one step below High, so Y's divisor is never zero.
      Low = span.Max > span.Min ? span.Min : std::nextafter(span.Min, -std::numeric_limits<double>::infinity());
      High = span.Max;
    }
  }

  // Halves, so that a scale over the whole range of doubles does not
  // overflow; a value far off the scale stays just off the graph.
  [[nodiscard]] double Y(double value, const QRect& area) const {
    // Halving each term first keeps the difference finite: with High at the largest double and Low
    // at its negative, High - Low would be infinite, while the halves sum to exactly the largest
    // double.
    double share = (value * 0.5 - Low * 0.5) / (High * 0.5 - Low * 0.5);
    // NaN lands mid-graph; the clamp to -1..2 keeps a far value at most one graph height beyond
    // the area, which the clip in DrawGraph then hides.
    share = std::isnan(share) ? 0.5 : std::clamp(share, -1.0, 2.0);
    // Share 0 is the bottom row and 1 the top, since y grows downward.
    return area.bottom() - share * (area.height() - 1);
  }
};

TDataLogGraph::TDataLogGraph(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent always fills the whole rectangle first, so Qt need not clear the widget before
  // painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TDataLogGraph::~TDataLogGraph() = default;

QSize TDataLogGraph::sizeHint() const { return {720, 200}; }

// Every graph keeps a readable height: with many the dock scrolls them.
QSize TDataLogGraph::minimumSizeHint() const {
  const int graphs = std::max(1, GraphCount());
  // Graph count times (minimum height plus gap), plus the time scale's height, at least 120 px;
  // with no graphs one is counted.
  return {240, std::max(120, graphs * (MinimumGraphHeight + kGraphGap) + fontMetrics().height() + 8)};
}

std::pair<double, double> TDataLogGraph::Scale(int graph) const {
  // Out-of-range graphs get a neutral 0..1 scale.
  if (graph < 0 || graph >= GraphCount()) return {0.0, 1.0};
  const TTrace& trace = *traces_[static_cast<std::size_t>(graph)];
  return {trace.Low, trace.High};
}

void TDataLogGraph::SetLog(const TDataLogReader* log) {
  traces_.clear();
  second_ = nullptr;
  hasRange_ = false;
  // A log without rows counts as none, so Time(0) and the last row's time below are only read when
  // rows exist.
  log_ = log != nullptr && log->RowCount() > 0 ? log : nullptr;
  origin_ = log_ ? log_->Time(0) : 0.0;
  // At least MinimumSpan long even for a one-row log, so SetView always has a positive width to
  // clamp to.
  length_ = log_ ? std::max(MinimumSpan, log_->Time(log_->RowCount() - 1) - origin_) : MinimumSpan;
  // Times from near the lowest to near the highest double: an axis that
  // stops short of the end rather than one of infinite length.
  length_ = std::min(length_, kLongestAxis);
  cursor_ = origin_;
  // Must follow the setting of length_, since SetView clamps the view to the axis.
  ShowAll();
  update();
  // Emitted because the range was cleared above.
  emit RangeChanged();
}

void TDataLogGraph::SetColumns(const std::vector<int>& columns) {
  traces_.clear();
  // Columns outside the log are skipped; colour goes by position among kept traces, so the ninth
  // trace reuses the first colour (8 % 8 = 0).
  if (log_ != nullptr)
    for (const int column : columns)
      if (column >= 0 && column < log_->ColumnCount())
        traces_.push_back(
            std::make_unique<TTrace>(*log_, column, kTraceColors[traces_.size() % kTraceColors.size()]));
  // The overlay envelopes belong to each trace, so they are rebuilt whenever the traces are.
  AddOverlayEnvelopes();
  // minimumSizeHint depends on the graph count, so the layout must ask again.
  updateGeometry();
  update();
  emit RangeChanged();
}

void TDataLogGraph::SetOverlay(const TDataLogReader* second, double offset) {
  // An overlay is kept only with a main log and a second log with rows; otherwise the offset is
  // reset to 0.
  second_ = log_ != nullptr && second != nullptr && second->RowCount() > 0 ? second : nullptr;
  secondOffset_ = second_ ? offset : 0.0;
  AddOverlayEnvelopes();
  update();
}

void TDataLogGraph::AddOverlayEnvelopes() {
  for (const auto& trace : traces_) {
    trace->Second.reset();
    if (second_ == nullptr) continue;
    // Finds the second log's column matching the main column's descriptor; a negative result
    // leaves that trace without an overlay.
    const int column = datalog::MatchingColumn(
        *second_, log_->Columns()[static_cast<std::size_t>(trace->Envelope.Column())]);
    if (column >= 0) trace->Second = std::make_unique<TDataLogEnvelope>(*second_, column);
  }
}

bool TDataLogGraph::Overlays(int graph) const {
  return graph >= 0 && graph < GraphCount() && traces_[static_cast<std::size_t>(graph)]->Second != nullptr;
}

QColor TDataLogGraph::OverlayColor() { return kOverlay; }

QString TDataLogGraph::FigureText(double value, int decimals) {
  // Decimals are clamped to 0..6; a missing value shows as "-".
  return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'f', std::clamp(decimals, 0, 6));
}

std::vector<int> TDataLogGraph::Columns() const {
  std::vector<int> columns;
  for (const auto& trace : traces_) columns.push_back(trace->Envelope.Column());
  return columns;
}

void TDataLogGraph::SetView(double start, double end) {
  // Width is held between MinimumSpan and the axis length, then the start is kept inside the axis:
  // with origin 0 and length 100, SetView(90, 120) gives width 30, start 70, view 70..100. An
  // unchanged view returns without a repaint.
  const double width = std::clamp(end - start, MinimumSpan, length_);
  start = std::clamp(start, origin_, origin_ + length_ - width);
  if (start == viewStart_ && start + width == viewEnd_) return;
  viewStart_ = start;
  viewEnd_ = start + width;
  update();
}

void TDataLogGraph::ShowAll() {
  SetView(origin_, origin_ + length_);
}

void TDataLogGraph::Zoom(double factor, double anchor) {
  // Keeps the anchor at the same screen place: view 0..100, anchor 50, factor 0.8 gives start 10
  // and end 90.
  const double start = anchor - (anchor - viewStart_) * factor;
  SetView(start, start + (viewEnd_ - viewStart_) * factor);
}

void TDataLogGraph::Pan(double seconds) { SetView(viewStart_ + seconds, viewEnd_ + seconds); }

void TDataLogGraph::SetCursor(double seconds) {
  cursor_ = seconds;
  // A cursor outside the view recentres it at the same width; SetView clamps that at the axis
  // ends.
  if (seconds < viewStart_ || seconds > viewEnd_) {
    const double half = (viewEnd_ - viewStart_) / 2;
    SetView(seconds - half, seconds + half);
  }
  update();
}

TDataLogSpan TDataLogGraph::VisibleSpan(int graph) const {
  if (log_ == nullptr || graph < 0 || graph >= GraphCount()) return {};
  const auto [first, end] = VisibleRows();
  return traces_[static_cast<std::size_t>(graph)]->Envelope.Span(first, end);
}

std::pair<int, int> TDataLogGraph::VisibleRows(const TDataLogReader& log, double offset) const {
  // The offset shifts the view into the given log's own times; nextafter just past the view end
  // makes a row exactly at viewEnd_ count as visible.
  return {datalog::RowsBefore(log, viewStart_ - offset),
          datalog::RowsBefore(log, std::nextafter(viewEnd_ - offset, std::numeric_limits<double>::infinity()))};
}

// Found once a paint for all graphs of a log.
void TDataLogGraph::FillPixelRows(std::vector<int>& rows, const TDataLogReader& log, double offset) const {
  // rows[p] to rows[p + 1] are the rows under pixel column p, so the vector has one more entry
  // than columns. E.g. 400 px over a 0..40 s view steps 0.1 s: rows[1] is found at 0.1 s. The ends
  // are pinned to the visible rows.
  const int pixels = PlotArea().width();
  const auto [first, end] = VisibleRows(log, offset);
  const double step = (viewEnd_ - viewStart_) / std::max(1, pixels);
  rows.resize(static_cast<std::size_t>(std::max(0, pixels)) + 1);
  rows.front() = first;
  for (int pixel = 1; pixel < pixels; ++pixel)
    rows[static_cast<std::size_t>(pixel)] = datalog::RowsBefore(log, viewStart_ - offset + pixel * step);
  rows.back() = end;
}

// Range ----------------------------------------------------------------------------------

void TDataLogGraph::SetRange(double from, double to) {
  if (log_ == nullptr) return;
  // Either drag direction works; both ends are clamped to the axis.
  if (from > to) std::swap(from, to);
  rangeStart_ = std::clamp(from, origin_, origin_ + length_);
  rangeEnd_ = std::clamp(to, origin_, origin_ + length_);
  hasRange_ = true;
  update();
  emit RangeChanged();
}

void TDataLogGraph::ClearRange() {
  // Nothing to clear means no repaint and no signal.
  if (!hasRange_) return;
  hasRange_ = false;
  update();
  emit RangeChanged();
}

std::pair<int, int> TDataLogGraph::RangeRows() const {
  // An empty {0, 0} row range when there is no range.
  if (log_ == nullptr || !hasRange_) return {0, 0};
  return {datalog::RowsBefore(*log_, rangeStart_),
          datalog::RowsBefore(*log_, std::nextafter(rangeEnd_, std::numeric_limits<double>::infinity()))};
}

TDataLogSpan TDataLogGraph::RangeSpan(int graph) const {
  if (log_ == nullptr || !hasRange_ || graph < 0 || graph >= GraphCount()) return {};
  const auto [first, end] = RangeRows();
  return traces_[static_cast<std::size_t>(graph)]->Envelope.Span(first, end);
}

// Layout ---------------------------------------------------------------------------------

QRect TDataLogGraph::PlotArea() const {
  // The widget less both side margins and the time-scale strip at the bottom.
  return rect().adjusted(kLeftMargin, 0, -kRightMargin, -ScaleRect().height());
}

QRect TDataLogGraph::ScaleRect() const {
  // The time scale is a text line plus 8 px tall.
  const int height = fontMetrics().height() + 8;
  return {kLeftMargin, this->height() - height, width() - kLeftMargin - kRightMargin, height};
}

QRect TDataLogGraph::GraphRect(int graph) const {
  const QRect area = PlotArea();
  const int count = std::max(1, GraphCount());
  // Equal heights separated by gaps: a 300 px plot with 3 graphs gives (300 - 6) / 3 = 98, so
  // graph 1 starts at top + 101; leftover pixels stay below the last graph.
  const int height = (area.height() - kGraphGap * (count - 1)) / count;
  return {area.left(), area.top() + graph * (height + kGraphGap), area.width(), std::max(1, height)};
}

int TDataLogGraph::XOf(double seconds) const {
  return static_cast<int>(std::lround(std::clamp(X(seconds), -kFarOutside, kFarOutside)));
}

double TDataLogGraph::X(double seconds) const {
  const QRect area = PlotArea();
  // Scaling by width - 1 maps viewEnd_ onto area.right(); SecondsAt uses the same factor as the
  // inverse.
  return area.left() + (seconds - viewStart_) / (viewEnd_ - viewStart_) * std::max(1, area.width() - 1);
}

double TDataLogGraph::SecondsAt(int x) const {
  const QRect area = PlotArea();
  return viewStart_ + (x - area.left()) * (viewEnd_ - viewStart_) / std::max(1, area.width() - 1);
}

// Drawing --------------------------------------------------------------------------------

void TDataLogGraph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  if (log_ == nullptr) return;
  // Each scale fits what is in view of both logs, so that a zoomed-in
  // stretch fills its graph.
  for (int graph = 0; graph < GraphCount(); ++graph) {
    TTrace& trace = *traces_[static_cast<std::size_t>(graph)];
    TDataLogSpan span = VisibleSpan(graph);
    if (trace.Second != nullptr) {
      const auto [first, end] = VisibleRows(*second_, secondOffset_);
      const TDataLogSpan second = trace.Second->Span(first, end);
      if (span.Count == 0) {
        span = second;
      } else if (second.Count > 0) {
        span.Min = std::min(span.Min, second.Min);
        span.Max = std::max(span.Max, second.Max);
      }
    }
    // A span without values leaves the previous scale.
    trace.Fit(span);
  }
  DrawScale(painter);
  // Must come before the graphs, since DrawTrace reads these per-column row boundaries instead of
  // searching for them again.
  FillPixelRows(pixelRows_, *log_, 0.0);
  if (second_ != nullptr) FillPixelRows(secondPixelRows_, *second_, secondOffset_);
  for (int graph = 0; graph < GraphCount(); ++graph) DrawGraph(painter, graph);
  // Translucent layers after the traces so these tint them rather than being covered.
  DrawShading(painter);
  DrawRange(painter);
  DrawMarkers(painter);
  // Drawn only while the cursor time is in view.
  if (cursor_ >= viewStart_ && cursor_ <= viewEnd_) {
    const int x = XOf(cursor_);
    painter.setPen(QPen(kCursor, 1));
    painter.drawLine(x, PlotArea().top(), x, PlotArea().bottom());
  }
  // Last, so that no line crosses the figures.
  for (int graph = 0; graph < GraphCount(); ++graph) DrawHeader(painter, graph);
}

void TDataLogGraph::DrawGraph(QPainter& painter, int graph) const {
  const TTrace& trace = *traces_[static_cast<std::size_t>(graph)];
  const QRect area = GraphRect(graph);
  painter.fillRect(area, kGraphBackground);
  painter.setPen(kText);
  const int textHeight = fontMetrics().height();
  // The scale's High is labelled at the graph's top and Low at its bottom, in the left margin.
  painter.drawText(QRect(0, area.top(), kLeftMargin - 4, textHeight), Qt::AlignRight | Qt::AlignVCenter,
                   FigureText(trace.High, trace.Decimals));
  painter.drawText(QRect(0, area.bottom() - textHeight, kLeftMargin - 4, textHeight),
                   Qt::AlignRight | Qt::AlignVCenter, FigureText(trace.Low, trace.Decimals));
  painter.save();
  // Clipping keeps points clamped off the scale, and the overlay, inside this graph.
  painter.setClipRect(area);
  // The overlay goes first so the main trace is drawn over it.
  if (trace.Second != nullptr) DrawTrace(painter, trace, area, true);
  DrawTrace(painter, trace, area, false);
  painter.restore();
}

// Shaded over the graphs and the time scale, with its edges drawn.
void TDataLogGraph::DrawRange(QPainter& painter) const {
  // Skipped when the range lies wholly outside the view; the shaded part is clipped to the plot's
  // width and runs down through the time scale.
  if (!hasRange_ || rangeEnd_ < viewStart_ || rangeStart_ > viewEnd_) return;
  const QRect area = PlotArea();
  const int left = std::max(area.left(), XOf(rangeStart_));
  const int right = std::min(area.right(), XOf(rangeEnd_));
  const int bottom = ScaleRect().bottom();
  painter.fillRect(QRect(QPoint(left, area.top()), QPoint(right, bottom)), kRangeShade);
  painter.setPen(QPen(kRangeEdge, 1));
  // Edge lines only for the ends inside the view.
  for (const double edge : {rangeStart_, rangeEnd_})
    if (edge >= viewStart_ && edge <= viewEnd_) painter.drawLine(XOf(edge), area.top(), XOf(edge), bottom);
}

// More rows than pixel columns: one vertical line per column from its
// smallest to its largest value, stretched to meet the previous column's
// so the trace stays joined. Otherwise a line through the rows, broken
// where a row has no value. The `second` log's trace is its own rows moved
// by the offset, in the second colour.
void TDataLogGraph::DrawTrace(QPainter& painter, const TTrace& trace, const QRect& area, bool second) const {
  const TDataLogReader& log = second ? *second_ : *log_;
  const TDataLogEnvelope& envelope = second ? *trace.Second : trace.Envelope;
  const double offset = second ? secondOffset_ : 0.0;
  painter.setPen(QPen(second ? kOverlay : trace.Color, 1));
  const int column = envelope.Column();
  const auto [first, end] = VisibleRows(log, offset);
  const std::vector<int>& pixelRows = second ? secondPixelRows_ : pixelRows_;
  // The pixel column count set by FillPixelRows for this log.
  const int pixels = static_cast<int>(pixelRows.size()) - 1;
  // E.g. 10,000 visible rows over 600 px take the per-column branch; 300 rows take the polyline.
  if (end - first > pixels) {
    QList<QLine> lines;
    lines.reserve(pixels);
    int previousTop = 0, previousBottom = 0;
    bool joined = false;  // the previous column has values
    for (int pixel = 0; pixel < pixels; ++pixel) {
      const TDataLogSpan span =
          envelope.Span(pixelRows[static_cast<std::size_t>(pixel)], pixelRows[static_cast<std::size_t>(pixel) + 1]);
      // An empty column breaks the join, so the column after a gap is not stretched across it.
      joined = joined && span.Count > 0;
      if (span.Count == 0) continue;
      int top = static_cast<int>(trace.Y(span.Max, area));
      int bottom = static_cast<int>(trace.Y(span.Min, area));
      if (joined) {
        // With y growing downward, a previous column spanning 50..60 and this one 80..90 gives top
        // min(80, 60) = 60 and bottom max(90, 50) = 90, a line that meets the previous one.
        top = std::min(top, previousBottom);
        bottom = std::max(bottom, previousTop);
      }
      lines.append(QLine(area.left() + pixel, top, area.left() + pixel, bottom));
      previousTop = top;
      previousBottom = bottom;
      joined = true;
    }
    painter.drawLines(lines);
    return;
  }
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPolygonF line;
  // One row beyond each end of the view, so the line runs off the edges instead of stopping short
  // of them; bounded by the log's rows.
  const int last = std::min(log.RowCount(), end + 1);
  for (int row = std::max(0, first - 1); row < last; ++row) {
    const double value = log.Value(row, column);
    // A missing value ends the current polyline; the next value starts a new one.
    if (std::isnan(value)) {
      painter.drawPolyline(line);
      line.clear();
      continue;
    }
    // X is clamped so far-off rows still give coordinates the painter can take.
    line.append(QPointF(std::clamp(X(log.Time(row) + offset), -kFarOutside, kFarOutside), trace.Y(value, area)));
  }
  painter.drawPolyline(line);
  // Reset because the same painter draws the later layers.
  painter.setRenderHint(QPainter::Antialiasing, false);
}

// "TPS (%)  45.2   min 0.0  max 100.0  avg 34.1": the value at the cursor
// and the figures of the visible span.
void TDataLogGraph::DrawHeader(QPainter& painter, int graph) const {
  const TTrace& trace = *traces_[static_cast<std::size_t>(graph)];
  const QRect area = GraphRect(graph);
  // The value shown is the main log's at the row nearest the cursor; the average gets one more
  // decimal than the channel.
  const int cursorRow = datalog::NearestRow(*log_, cursor_);
  const TDataLogSpan span = VisibleSpan(graph);
  const QString text =
      Translated(QStringLiteral("%1  %2    min %3  max %4  avg %5"))
          .arg(trace.Name, FigureText(log_->Value(cursorRow, trace.Envelope.Column()), trace.Decimals),
               FigureText(span.Min, trace.Decimals), FigureText(span.Max, trace.Decimals),
               FigureText(span.Average, trace.Decimals + 1));
  // A dark box sized to the text, clipped to its graph so a long header does not spill onto the
  // next one.
  const QRect box(area.left() + 4, area.top() + 2, fontMetrics().horizontalAdvance(text) + 8,
                  fontMetrics().height());
  painter.save();
  painter.setClipRect(area);
  painter.fillRect(box, QColor(0, 0, 0, 200));
  painter.setPen(trace.Color);
  painter.drawText(box.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
  painter.restore();
}

// Lines through every graph; the words under the first graph's header,
// each where the one before left room.
void TDataLogGraph::DrawMarkers(QPainter& painter) const {
  const std::vector<TDataLogMarker>& markers = log_->Markers();
  // lower_bound needs the markers ordered by time; the loop then stops at the first marker past
  // the view.
  const auto from = std::lower_bound(markers.begin(), markers.end(), viewStart_,
                                     [](const TDataLogMarker& marker, double time) { return marker.Time < time; });
  const QRect area = PlotArea();
  const int wordTop = area.top() + fontMetrics().height() + 4;
  int lastX = -1, wordsEnd = -1;
  for (auto marker = from; marker != markers.end() && marker->Time <= viewEnd_; ++marker) {
    const int x = XOf(marker->Time);
    // Markers that round to the same pixel column are drawn once.
    if (x == lastX) continue;
    lastX = x;
    painter.setPen(QPen(kMarker, 1, Qt::DashLine));
    painter.drawLine(x, area.top(), x, area.bottom());
    // A word is left out if it would start within the previous word's extent, which includes 6 px
    // of spacing.
    if (marker->Word.empty() || x <= wordsEnd) continue;
    const QString word = QString::fromStdString(marker->Word);
    painter.setPen(kMarker);
    painter.drawText(x + 3, wordTop + fontMetrics().ascent(), word);
    wordsEnd = x + 3 + fontMetrics().horizontalAdvance(word) + 6;
  }
}

void TDataLogGraph::SetShadedSpans(std::vector<std::pair<double, double>> spans) {
  shaded_ = std::move(spans);
  update();
}

// Only the spans in view; those that fall into the same pixel columns are
// drawn once.
void TDataLogGraph::DrawShading(QPainter& painter) const {
  const auto from = std::lower_bound(shaded_.begin(), shaded_.end(), viewStart_,
                                     [](const std::pair<double, double>& span, double time) { return span.second < time; });
  const QRect area = PlotArea().united(ScaleRect());
  int drawnTo = -1;
  for (auto span = from; span != shaded_.end() && span->first <= viewEnd_; ++span) {
    // Starting past the last drawn column keeps overlapping translucent fills from stacking into a
    // darker band.
    const int left = std::max(XOf(span->first), drawnTo + 1);
    const int right = std::max(XOf(span->second), left);
    if (left > right) continue;
    painter.fillRect(QRect(left, area.top(), right - left + 1, area.height()), kShading);
    drawnTo = right;
  }
}

void TDataLogGraph::DrawScale(QPainter& painter) const {
  const QRect scale = ScaleRect();
  const double span = viewEnd_ - viewStart_;
  const double perPixel = span / std::max(1, scale.width());
  // The first step at least 90 px wide wins: a 600 s view over 600 px is 1 s per pixel, so 120 s
  // is chosen.
  double step = kTickSteps.back();
  for (const double candidate : kTickSteps)
    if (candidate / perPixel >= kMinimumTickSpacing) {
      step = candidate;
      break;
    }
  // Beyond half a day a step, by tens (another program's log may span years).
  while (step / perPixel < kMinimumTickSpacing) step *= 10;
  const bool tenths = step < 1.0;
  const QRect area = PlotArea();
  // The first tick is the first multiple of the step at or after the view start; ticks counts the
  // further ones still in view.
  const double first = std::ceil(viewStart_ / step) * step;
  const int ticks = static_cast<int>((viewEnd_ - first) / step);
  for (int i = 0; i <= ticks; ++i) {
    const double tick = first + i * step;
    const int x = XOf(tick);
    painter.setPen(kGrid);
    painter.drawLine(x, area.top(), x, scale.top() + 3);
    painter.setPen(kText);
    // Each label sits in a 90 px box centred on its tick.
    painter.drawText(QRect(x - kMinimumTickSpacing / 2, scale.top() + 4, kMinimumTickSpacing, scale.height() - 4),
                     Qt::AlignHCenter | Qt::AlignTop, Clock(tick, tenths));
  }
}

// Mouse ----------------------------------------------------------------------------------

void TDataLogGraph::MoveCursorTo(int x) {
  if (log_ == nullptr) return;
  // Clamped to the view, so dragging past an edge leaves the cursor at that edge.
  const double seconds = std::clamp(SecondsAt(x), viewStart_, viewEnd_);
  cursor_ = seconds;
  update();
  emit CursorMoved(seconds);
}

void TDataLogGraph::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  dragX_ = at.x();
  // A left press in the plot drags the cursor and clears any range; one on the time scale starts a
  // range from that time; any other button pans.
  if (event->button() == Qt::LeftButton && PlotArea().contains(at)) {
    drag_ = Drag::Cursor;
    ClearRange();
    MoveCursorTo(at.x());
  } else if (event->button() == Qt::LeftButton && ScaleRect().contains(at)) {
    drag_ = Drag::Range;
    rangeAnchor_ = std::clamp(SecondsAt(at.x()), viewStart_, viewEnd_);
  } else if (event->button() != Qt::NoButton) {
    drag_ = Drag::Pan;
  }
  event->accept();
}

void TDataLogGraph::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  if (drag_ == Drag::Cursor) {
    MoveCursorTo(x);
  } else if (drag_ == Drag::Pan) {
    // Pans by the time between the last and the current x so the content follows the pointer;
    // dragX_ then moves on.
    Pan(SecondsAt(dragX_) - SecondsAt(x));
    dragX_ = x;
  } else if (drag_ == Drag::Range && (hasRange_ || std::abs(x - dragX_) >= QApplication::startDragDistance())) {
    SetRange(rangeAnchor_, std::clamp(SecondsAt(x), viewStart_, viewEnd_));
  }
}

// A click on the time scale that selected nothing clears the range.
void TDataLogGraph::mouseReleaseEvent(QMouseEvent* event) {
  if (drag_ == Drag::Range && std::abs(event->position().toPoint().x() - dragX_) < QApplication::startDragDistance())
    ClearRange();
  drag_ = Drag::None;
}

void TDataLogGraph::wheelEvent(QWheelEvent* event) {
  // 120 units per notch; each notch forward shrinks the view to 0.8 of its width and each back
  // widens it by 1.25, e.g. two notches give 0.64.
  const double notches = event->angleDelta().y() / 120.0;
  // Purely horizontal scrolling has no y delta and is left to the parent.
  if (notches == 0 || log_ == nullptr) return;
  Zoom(std::pow(0.8, notches), SecondsAt(event->position().toPoint().x()));
  event->accept();
}
