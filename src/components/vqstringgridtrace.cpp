// The cell trace of the table grid: a fading trail of the cells in which
// the engine has been running.
#include "components/vqstringgrid.h"

#include "components/vqgridparts.h"

#include <QHeaderView>

void TVQStringGrid::SetCellTraceEnabled(bool on) {
  cellTraceEnabled_ = on;
  viewport()->update();
  horizontalHeader()->viewport()->update();
  verticalHeader()->viewport()->update();
}

void TVQStringGrid::SetTraceDuration(int ms) {
  if (ms == traceDuration_) return;
  traceDuration_ = ms;
  UpdateNumTraceCells();
}

void TVQStringGrid::SetTraceUpdateRate(int ms) {
  if (ms == traceUpdateRate_) return;
  traceUpdateRate_ = ms;
  UpdateNumTraceCells();
}

void TVQStringGrid::UpdateNumTraceCells() {
  int n = 0;
  if (traceUpdateRate_ > 0) {
    const int perSecond = 1000 / traceUpdateRate_;
    if (perSecond > 0) n = traceDuration_ <= 0 ? 1 : static_cast<int>(perSecond * traceDuration_ * 0.001);
  }
  SetNumTraceCells(n);
}

void TVQStringGrid::SetNumTraceCells(int n) {
  n = std::max(0, n);
  std::lock_guard lock(traceLock_);
  if (n == NumTraceCells()) return;
  trace_.assign(static_cast<std::size_t>(n), TTraceEntry{});
  traceMapValid_ = false;
}

TTraceEntry TVQStringGrid::TraceEntry(int index) const {
  std::lock_guard lock(traceLock_);
  return index >= 0 && index < NumTraceCells() ? trace_[static_cast<std::size_t>(index)] : TTraceEntry{};
}

void TVQStringGrid::SetTraceValues(double xValue, double yValue) {
  // Only what the trace changes is repainted: its cells, the frame just
  // outside the live one, the cell that leaves it and the live axis labels.
  // A cell's neighbours are left alone: a margin into them would repaint
  // each of them with every step of the trail.
  QRegion dirty;
  auto addTraceCells = [&] {
    for (const TTraceEntry& e : trace_) dirty += CellRect(e.Col, e.Row);
    dirty += CellRect(traceCol_, traceRow_).adjusted(-2, -2, 2, 2);
  };
  const int oldRow = traceRow_, oldCol = traceCol_;
  {
    std::lock_guard lock(traceLock_);
    addTraceCells();
    const int n = NumTraceCells();
    // Also wraps a position left beyond a list that has since shrunk.
    if (++tracePos_ >= n) tracePos_ = 0;
    if (tracePos_ < n) {
      TTraceEntry& newest = trace_[static_cast<std::size_t>(tracePos_)];
      newest.Col = LookupCol(xValue);
      newest.Row = LookupRow(yValue);
      traceRow_ = newest.Row;
      traceCol_ = newest.Col;
    }
    for (int i = 0; i < n; ++i) {
      double& t = trace_[static_cast<std::size_t>(i)].Intensity;
      if (i == tracePos_) t = 1;
      else if (i > tracePos_) t = static_cast<double>(i - tracePos_) / n;
      else t = static_cast<double>(n + i - tracePos_) / n;
    }
    addTraceCells();
    traceMapValid_ = false;
  }
  viewport()->update(dirty);
  if (oldRow != traceRow_ || oldCol != traceCol_) {
    for (int row : {oldRow, traceRow_}) static_cast<TVQGridHeader*>(verticalHeader())->UpdateSection(row - fixedRows_);
    for (int col : {oldCol, traceCol_})
      static_cast<TVQGridHeader*>(horizontalHeader())->UpdateSection(col - fixedCols_);
  }
}

void TVQStringGrid::RebuildTraceMap() const {
  traceMapCols_ = ColCount();
  traceMapRows_ = RowCount();
  traceMap_.assign(static_cast<std::size_t>(traceMapCols_) * traceMapRows_, -1.0);
  const int n = NumTraceCells();
  // Oldest first, so that a cell's most recent visit is the one kept.
  for (int k = 1; k <= n; ++k) {
    const TTraceEntry& e = trace_[static_cast<std::size_t>((tracePos_ + k) % n)];
    if (e.Col >= 0 && e.Row >= 0 && e.Col < traceMapCols_ && e.Row < traceMapRows_)
      traceMap_[static_cast<std::size_t>(e.Row) * traceMapCols_ + e.Col] = e.Intensity;
  }
  traceMapValid_ = true;
}

QColor TVQStringGrid::TraceColor(int col, int row, const QColor& base) const {
  std::lock_guard lock(traceLock_);
  if (col < 0 || row < 0 || NumTraceCells() == 0) return base;
  if (!traceMapValid_) RebuildTraceMap();
  if (col >= traceMapCols_ || row >= traceMapRows_) return base;
  const double visit = traceMap_[static_cast<std::size_t>(row) * traceMapCols_ + col];
  if (visit < 0) return base;
  const double t = std::min(1.0, visit);
  auto mix = [t](int yellow, int b) { return static_cast<int>(yellow * t + b * (1 - t)); };
  return QColor(mix(255, base.red()), mix(255, base.green()), mix(0, base.blue()));
}

