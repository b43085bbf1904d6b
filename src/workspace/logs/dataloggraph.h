// Stacked graphs of chosen channels of a data log over one shared time
// axis. Each graph has its own scale (the channel's whole range) and shows
// its name with the unit, the value at the cursor and the smallest, largest
// and average value over the visible span. A span wider than the graph has
// pixels is drawn as the smallest and largest value of each pixel column
// (TDataLogEnvelope), so no spike is lost; a narrower one as a line
// through the rows. The log's markers are vertical lines with their word.
//
// The wheel zooms around the pointer; the right or middle button drags the
// span; a left click or drag on the graphs moves the cursor and is reported
// (CursorMoved) so the owner can move the player. The cursor itself is set
// by the owner. A left drag on the time scale selects a range of time,
// shaded over the graphs; a left click on the scale or the graphs clears it
// (RangeChanged either way).
//
// A second log may be laid over the first (SetOverlay), its times moved by
// an offset: every graph of a channel it also has draws it in a second
// colour behind the first, on a scale that holds both.
//
// The log given must outlive the graph or be replaced first. All calls
// come on the GUI thread.
#pragma once

#include "channels/logging/datalogenvelope.h"

#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

class TDataLogReader;

class TDataLogGraph : public QWidget {
  Q_OBJECT

 public:
  // The narrowest span a zoom reaches.
  static constexpr double MinimumSpan = 0.5;  // s

  explicit TDataLogGraph(QWidget* parent = nullptr);
  ~TDataLogGraph() override;

  // Shows `log` (or nothing) over its whole span with no graphs.
  void SetLog(const TDataLogReader* log);
  const TDataLogReader* Log() const { return log_; }
  // The channel columns to graph, top down; columns the log lacks are left out.
  void SetColumns(const std::vector<int>& columns);
  std::vector<int> Columns() const;
  int GraphCount() const { return static_cast<int>(traces_.size()); }
  // The least height of a graph: its figures and a trace that reads.
  static constexpr int MinimumGraphHeight = 56;  // px
  // The scale of a graph as last drawn: its lowest and highest value.
  std::pair<double, double> Scale(int graph) const;

  // The visible span in log seconds; kept inside the log and at least
  // MinimumSpan wide (or the whole log when shorter).
  double ViewStart() const { return viewStart_; }
  double ViewEnd() const { return viewEnd_; }
  void SetView(double start, double end);
  void ShowAll();
  // Narrows (factor < 1) or widens the span around `anchor`, which stays put.
  void Zoom(double factor, double anchor);
  // Moves the span by `seconds`, its width kept.
  void Pan(double seconds);

  // Spans of time (from, to) shaded over the graphs and the time scale, in
  // time order: where a condition holds. A span of one row is a line.
  void SetShadedSpans(std::vector<std::pair<double, double>> spans);
  const std::vector<std::pair<double, double>>& ShadedSpans() const { return shaded_; }

  double Cursor() const { return cursor_; }
  // Places the cursor; the span moves to hold it when it is outside.
  void SetCursor(double seconds);

  // Figures of graph `graph` over the visible span's rows.
  TDataLogSpan VisibleSpan(int graph) const;

  // The selected range in log seconds, kept inside the log; none at first
  // and with each new log.
  bool HasRange() const { return hasRange_; }
  double RangeStart() const { return rangeStart_; }
  double RangeEnd() const { return rangeEnd_; }
  void SetRange(double from, double to);
  void ClearRange();
  // The rows of the range, from its start up to and with its end.
  std::pair<int, int> RangeRows() const;
  // Figures of graph `graph` over the range's rows.
  TDataLogSpan RangeSpan(int graph) const;

  // The second log (or none), drawn `offset` seconds later than its own
  // times; cleared with each new log.
  void SetOverlay(const TDataLogReader* second, double offset);
  const TDataLogReader* Overlay() const { return second_; }
  double OverlayOffset() const { return secondOffset_; }
  // Whether graph `graph` draws the second log too.
  bool Overlays(int graph) const;
  // The colour the second log is drawn in.
  static QColor OverlayColor();
  // A figure as the graphs write it, "-" for none (NaN).
  static QString FigureText(double value, int decimals);
  // Where a graph is drawn, and the time scale below them all.
  QRect GraphRect(int graph) const;
  QRect ScaleRect() const;
  int XOf(double seconds) const;
  double SecondsAt(int x) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // The user clicked or dragged the cursor to `seconds`.
  void CursorMoved(double seconds);
  // The range was selected, changed or cleared.
  void RangeChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  struct TTrace;
  enum class Drag { None, Cursor, Pan, Range };

  QRect PlotArea() const;
  // XOf before rounding.
  double X(double seconds) const;
  // The rows of `log`, drawn `offset` seconds later, from the span's start
  // up to and with its end.
  std::pair<int, int> VisibleRows(const TDataLogReader& log, double offset) const;
  std::pair<int, int> VisibleRows() const { return VisibleRows(*log_, 0.0); }
  void AddOverlayEnvelopes();
  // The first row of each pixel column of the graphs, and the end of the
  // last: the rows of `log`, drawn `offset` seconds later.
  void FillPixelRows(std::vector<int>& rows, const TDataLogReader& log, double offset) const;
  void DrawGraph(QPainter& painter, int graph) const;
  void DrawTrace(QPainter& painter, const TTrace& trace, const QRect& area, bool second) const;
  void DrawRange(QPainter& painter) const;
  void DrawHeader(QPainter& painter, int graph) const;
  void DrawMarkers(QPainter& painter) const;
  void DrawShading(QPainter& painter) const;
  void DrawScale(QPainter& painter) const;
  void MoveCursorTo(int x);

  const TDataLogReader* log_ = nullptr;
  std::vector<std::unique_ptr<TTrace>> traces_;
  // The time axis, taken when the log is set: its first time and its
  // length, at least MinimumSpan so that a one-row log has an axis.
  double origin_ = 0.0;
  double length_ = MinimumSpan;
  double viewStart_ = 0.0;
  double viewEnd_ = 0.0;
  double cursor_ = 0.0;
  std::vector<std::pair<double, double>> shaded_;
  Drag drag_ = Drag::None;
  int dragX_ = 0;
  bool hasRange_ = false;
  double rangeStart_ = 0.0;
  double rangeEnd_ = 0.0;
  double rangeAnchor_ = 0.0;  // where a range drag began
  const TDataLogReader* second_ = nullptr;
  double secondOffset_ = 0.0;
  // FillPixelRows of each log, for the paint under way.
  std::vector<int> pixelRows_, secondPixelRows_;
};
