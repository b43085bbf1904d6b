/*
 * Draws a dock with a scatter plot of one log channel against another. Each point is coloured by a
 * third channel, or by a measured AFR's error to a target. The fuel table's breakpoints are drawn
 * as a grid, with the log's markers and the played row's cross hairs on top. SetLog fills the
 * three channel boxes. Refresh recomputes the per-row colours, the grid and the scales, then
 * invalidates the plot. TPlot redraws its point image only after it has been cleared or resized,
 * and paints everything else on every paint. The channel and target choices are kept in the
 * settings by channel name and restored for each new log.
 */
#include "workspace/logs/datalogscatter.h"

#include "channels/logging/datalogreader.h"
#include "map/build/zrcellcorrections.h"
#include "map/model/zraxis.h"
#include "map/model/zrcelllookup.h"
#include "map/model/zrtabledata.h"
#include "shell/core/swsettings.h"
#include "shell/widgets/core.h"
#include "workspace/logs/dataloganalysisform.h"
#include "workspace/map/zrtablemodel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// Marks rows that have no colour value; DrawScatterPoints paints such rows kNoColourValue.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Number of entries in the colour ramp; colour values are scaled to indices 0 to 255.
constexpr int kPaletteSize = 256;
// The error to target is coloured up to this far either way (AFR), less
// when the log stays closer; beyond it the colour stays at its end.
constexpr double kLargestErrorScale = 3.0;
constexpr double kSmallestErrorScale = 0.5;
// Grey, for points whose colour value is NaN or infinite.
const QRgb kNoColourValue = qRgb(128, 128, 128);

// Item data of the colour box: the column, and whether it is the column's
// error to target rather than its value.
constexpr int kErrorRole = Qt::UserRole + 1;

// The kept choices: channels by name, so that any log with them takes them.
const QString kAcrossKey = QStringLiteral("Log Scatter/Across");
const QString kUpKey = QStringLiteral("Log Scatter/Up");
const QString kColourKey = QStringLiteral("Log Scatter/Colour");
const QString kTargetKey = QStringLiteral("Log Scatter/Target AFR");

// Null when there is no settings object; every caller checks for that and then keeps or restores
// nothing.
QSettings* Settings() { return SWSettings ? SWSettings->Accessor() : nullptr; }

// A measured air/fuel ratio: a channel named AFR that is not a target.
bool IsMeasuredAfr(const TDataLogColumn& column) {
  // Judged by the name alone, case-sensitively; e.g. "AFR 1" counts, while "Target AFR" and "AFR
  // Target" do not.
  return column.Name.find("AFR") != std::string::npos && column.Name.find("Target") == std::string::npos;
}

QRgb Blend(QColor from, QColor to, double fraction) {
  // A linear mix per colour channel, rounded; e.g. red going from 40 to 245 at fraction 0.5 gives
  // 142.5, which lround turns into 143.
  const auto mix = [fraction](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * fraction)); };
  return qRgb(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

// Diverging: from the rich blue at index 0, through near-white in the middle, to the lean red at
// 255, for errors centred on zero. Otherwise the table model's heat colours run across the whole
// span.
std::array<QRgb, kPaletteSize> Palette(bool diverging) {
  std::array<QRgb, kPaletteSize> palette{};
  const QColor rich(40, 90, 255), onTarget(245, 245, 245), lean(255, 40, 30);
  for (int i = 0; i < kPaletteSize; ++i) {
    // The fraction is 0 at index 0 and exactly 1 at index 255.
    const double fraction = i / double(kPaletteSize - 1);
    // Index 127 gives fraction 0.498 and blends rich toward onTarget at 0.996; index 128 starts
    // the lean half at about 0.004, so no entry is exactly onTarget.
    if (!diverging)
      palette[static_cast<std::size_t>(i)] = TZRTableModel::HeatColor(fraction).rgb();
    else if (fraction < 0.5)
      palette[static_cast<std::size_t>(i)] = Blend(rich, onTarget, fraction * 2.0);
    else
      palette[static_cast<std::size_t>(i)] = Blend(onTarget, lean, fraction * 2.0 - 1.0);
  }
  return palette;
}

// The smallest and largest finite value of a column, or of `values`.
TScatterRange RangeOf(const TDataLogReader& log, int column) {
  // Starts at +inf and -inf, so a column with no finite value comes back with Min above Max;
  // Covering turns that into 0 to 1.
  TScatterRange range{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (int row = 0; row < log.RowCount(); ++row) {
    const double value = log.Value(row, column);
    if (!std::isfinite(value)) continue;
    range.Min = std::min(range.Min, value);
    range.Max = std::max(range.Max, value);
  }
  return range;
}

// The same for the per-row colours, whose NaN rows are skipped.
TScatterRange RangeOf(const std::vector<double>& values) {
  TScatterRange range{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const double value : values) {
    if (!std::isfinite(value)) continue;
    range.Min = std::min(range.Min, value);
    range.Max = std::max(range.Max, value);
  }
  return range;
}

// Widened to hold `points` and kept from being empty or a single value.
TScatterRange Covering(TScatterRange range, const std::vector<double>& points) {
  // The grid's breakpoints widen the range, so every grid line falls inside the plot.
  for (const double point : points) {
    range.Min = std::min(range.Min, point);
    range.Max = std::max(range.Max, point);
  }
  // No finite data and no points: a default scale of 0 to 1.
  if (!std::isfinite(range.Min) || !std::isfinite(range.Max)) return {0.0, 1.0};
  // A constant channel, e.g. always 14.7, becomes 13.7 to 15.7, so the scalings that divide by Max
  // - Min never divide by zero.
  if (range.Max - range.Min < 1e-9) return {range.Min - 1.0, range.Max + 1.0};
  return range;
}

// The breakpoints of the table's axis whose channel is `channelId`.
std::vector<double> AxisBreakpointsOf(const TZRTableData& table, std::int64_t channelId) {
  std::vector<double> breakpoints;
  // Both axes are checked, so one helper serves a channel used across or up; when both axes match,
  // the row axis wins because it is checked last.
  for (const TZRAxis* axis : {table.ColumnAxis(), table.RowAxis()})
    if (axis != nullptr && axis->AxisId() == channelId) breakpoints = ZRAxisBreakpoints(axis);
  // Non-finite breakpoints are dropped before they reach the grid lines and Covering.
  std::erase_if(breakpoints, [](double value) { return !std::isfinite(value); });
  return breakpoints;
}

}  // namespace

// Writes each drawn row as a single pixel straight into the buffer, and later rows overwrite
// earlier ones on the same pixel. The scale maps values onto 0 to size - 1, with y turned so that
// larger values sit higher.
QImage DrawScatterPoints(const TDataLogReader& log, int xColumn, int yColumn, std::span<const double> colours,
                         const TScatterScale& scale, QSize size, std::span<const std::uint8_t> rows) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // A null image (from a zero size) or a missing channel returns the transparent image as it is.
  if (image.isNull() || xColumn < 0 || yColumn < 0) return image;
  const std::array<QRgb, kPaletteSize> palette = Palette(scale.Diverging);
  const int width = image.width(), height = image.height();
  // Pixels per unit; e.g. 0 to 100 across 401 pixels gives 4 px per unit.
  const double sx = (width - 1) / (scale.X.Max - scale.X.Min);
  const double sy = (height - 1) / (scale.Y.Max - scale.Y.Min);
  const double colourSpan = scale.Colour.Max - scale.Colour.Min;
  // A colour span of zero gives sc 0, so every finite colour value lands on palette entry 0.
  const double sc = colourSpan > 0.0 ? (kPaletteSize - 1) / colourSpan : 0.0;
  auto* pixels = reinterpret_cast<QRgb*>(image.bits());
  // The row stride in pixels, which can exceed the width when lines are padded.
  const qsizetype stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  // colours may be shorter than the log, and is empty when no colour channel is chosen; rows past
  // its end are not drawn at all.
  const int count = std::min<int>(log.RowCount(), static_cast<int>(colours.size()));
  for (int row = 0; row < count; ++row) {
    // An empty filter means every row. Otherwise only rows whose flag is non-zero are drawn, and
    // rows beyond the filter's length are left out.
    if (!rows.empty() && (static_cast<std::size_t>(row) >= rows.size() || rows[static_cast<std::size_t>(row)] == 0))
      continue;
    const double x = (log.Value(row, xColumn) - scale.X.Min) * sx;
    const double y = (log.Value(row, yColumn) - scale.Y.Min) * sy;
    // Also false for NaN.
    if (!(x >= 0.0 && x <= width - 1 && y >= 0.0 && y <= height - 1)) continue;
    const double index = (colours[static_cast<std::size_t>(row)] - scale.Colour.Min) * sc;
    // Out-of-range colours clamp to the ramp's ends; e.g. an error of 5 on a ±3 scale takes entry
    // 255. The clamped double is truncated into an index.
    const QRgb rgb = std::isfinite(index)
                         ? palette[static_cast<std::size_t>(std::clamp(index, 0.0, double(kPaletteSize - 1)))]
                         : kNoColourValue;
    const auto px = static_cast<qsizetype>(std::lround(x));
    // Image rows count downward, so y is flipped: a value at the scale's minimum lands on the
    // bottom row, height - 1.
    const auto py = static_cast<qsizetype>(height - 1 - std::lround(y));
    pixels[py * stride + px] = rgb;
  }
  return image;
}

// Per row, the measured AFR minus its target, or NaN where that cannot be known. Without a fuel or
// target table, every row is compared with the constant. With both tables, each row's fuel table
// cell is found from the log channels of the fuel table's axes, and CellTargets supplies that
// cell's target.
std::vector<double> ScatterErrorToTarget(const TDataLogReader& log, int afrColumn, const TZRTableData* fuel,
                                         const TZRTableData* target, double constant) {
  std::vector<double> errors(static_cast<std::size_t>(log.RowCount()), kNaN);
  // An invalid AFR column leaves every row NaN.
  if (afrColumn < 0 || afrColumn >= log.ColumnCount()) return errors;
  if (fuel == nullptr || target == nullptr) {
    for (int row = 0; row < log.RowCount(); ++row)
      errors[static_cast<std::size_t>(row)] = log.Value(row, afrColumn) - constant;
    return errors;
  }
  const int columnInput = fuel->ColumnAxis() ? log.FindColumn(fuel->ColumnAxis()->AxisId()) : -1;
  const int rowInput = fuel->RowAxis() ? log.FindColumn(fuel->RowAxis()->AxisId()) : -1;
  // When the log lacks either axis channel, no cell can be found: every row stays NaN, with no
  // fallback to the constant.
  if (columnInput < 0 || rowInput < 0) return errors;
  const TZRCellLookup lookup(*fuel);
  const std::vector<double> targets = TZRCellCorrections::CellTargets(*fuel, target, constant);
  for (int row = 0; row < log.RowCount(); ++row) {
    const TZRCell cell = lookup.Find(log.Value(row, columnInput), log.Value(row, rowInput));
    // Rows whose inputs fall in no cell stay NaN.
    if (!cell.Valid()) continue;
    // The targets are read row by row using the lookup's column count; in a 16-column table, cell
    // row 2, column 3 is at 2 × 16 + 3 = 35.
    const auto at = static_cast<std::size_t>(cell.Row) * static_cast<std::size_t>(lookup.ColumnCount()) +
                    static_cast<std::size_t>(cell.Column);
    // An index past the end of the targets is skipped, leaving that row NaN.
    if (at < targets.size()) errors[static_cast<std::size_t>(row)] = log.Value(row, afrColumn) - targets[at];
  }
  return errors;
}

// The plot: the point image inside margins for the scales, the grid, the
// markers and the colour legend painted over it.
class TDataLogScatter::TPlot : public QWidget {
 public:
  // Opaque painting, since paintEvent fills every pixel of the widget itself.
  explicit TPlot(TDataLogScatter* owner) : QWidget(owner), owner_(owner) {
    setMinimumSize(320, 240);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  // The points are drawn again at the next paint.
  void Invalidate() {
    // Clearing the image makes its size differ from the area's, which is what paintEvent checks
    // before drawing the points again.
    points_ = QImage();
    update();
  }
  // Where a value pair is drawn.
  QPointF At(double x, double y) const;

 protected:
  // Dropped on resize for the same reason; the resize itself brings the repaint.
  void resizeEvent(QResizeEvent*) override { points_ = QImage(); }
  void paintEvent(QPaintEvent*) override;

 private:
  // Margins around the point area: on the left for the up labels and name, on the right for the
  // colour legend, at the bottom for the across labels and name.
  static constexpr int kLeft = 58, kRight = 64, kTop = 10, kBottom = 40;

  QRect Area() const { return rect().adjusted(kLeft, kTop, -kRight, -kBottom); }
  void PaintGrid(QPainter& painter) const;
  void PaintScales(QPainter& painter) const;
  void PaintMarkers(QPainter& painter) const;
  void PaintPlayed(QPainter& painter) const;
  void PaintLegend(QPainter& painter) const;

  TDataLogScatter* owner_;
  QImage points_;
};

// The same mapping as DrawScatterPoints but in widget coordinates, so grid lines, markers and
// cross hairs land on the drawn pixels; e.g. with X from 0 to 100 in a 401 px area starting at 58,
// x 50 goes to 58 + 0.5 × 400 = 258.
QPointF TDataLogScatter::TPlot::At(double x, double y) const {
  const TScatterScale& scale = owner_->scale_;
  const QRect area = Area();
  return {area.left() + (x - scale.X.Min) / (scale.X.Max - scale.X.Min) * (area.width() - 1),
          area.bottom() - (y - scale.Y.Min) / (scale.Y.Max - scale.Y.Min) * (area.height() - 1)};
}

void TDataLogScatter::TPlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(24, 26, 30));
  const QRect area = Area();
  painter.fillRect(area, QColor(12, 13, 16));
  painter.setPen(QColor(210, 210, 210));
  const TDataLogReader* log = owner_->log_;
  const int xColumn = owner_->ChosenColumn(owner_->xBox_), yColumn = owner_->ChosenColumn(owner_->yBox_);
  // With no log or no channels, or an area under 2 px, only a hint is shown over the filled
  // background.
  if (log == nullptr || xColumn < 0 || yColumn < 0 || area.width() < 2 || area.height() < 2) {
    painter.drawText(rect(), Qt::AlignCenter, Translated(QStringLiteral("Open a log to plot it")));
    return;
  }
  // The point image costs a pass over every row, so it is redrawn only after Invalidate or a
  // resize has cleared it; a change of played row repaints over the kept image.
  if (points_.size() != area.size())
    points_ = DrawScatterPoints(*log, xColumn, yColumn, owner_->colours_, owner_->scale_, area.size(),
                                owner_->rowFilter_);
  // The order sets what covers what: the grid lies under the points, and the scales, markers,
  // played row and legend lie above them.
  PaintGrid(painter);
  painter.drawImage(area.topLeft(), points_);
  PaintScales(painter);
  PaintMarkers(painter);
  PaintPlayed(painter);
  PaintLegend(painter);
}

// Cross hairs through the played row's point, over everything else.
void TDataLogScatter::TPlot::PaintPlayed(QPainter& painter) const {
  const std::optional<QPointF> point = owner_->PlayedPoint();
  if (!point) return;
  const QRect area = Area();
  painter.save();
  painter.setClipRect(area);
  painter.setPen(QPen(QColor(255, 255, 255, 110), 1, Qt::DashLine));
  painter.drawLine(QPointF(area.left(), point->y()), QPointF(area.right(), point->y()));
  painter.drawLine(QPointF(point->x(), area.top()), QPointF(point->x(), area.bottom()));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(*point, 5, 5);
  painter.restore();
}

// The breakpoints as lines, or a few even steps without them.
void TDataLogScatter::TPlot::PaintGrid(QPainter& painter) const {
  const QRect area = Area();
  painter.save();
  painter.setPen(QPen(QColor(90, 96, 110), 1));
  // Each across breakpoint is a vertical line through the whole area; only the x coordinate of At
  // is used, so the 0 passed for y does not matter.
  for (const double x : owner_->gridX_) painter.drawLine(QPointF(At(x, 0).x(), area.top()), QPointF(At(x, 0).x(), area.bottom()));
  for (const double y : owner_->gridY_) painter.drawLine(QPointF(area.left(), At(0, y).y()), QPointF(area.right(), At(0, y).y()));
  painter.setPen(QColor(140, 140, 140));
  // The frame is drawn one pixel in from the right and bottom edges, so it stays inside the area.
  painter.drawRect(area.adjusted(0, 0, -1, -1));
  painter.restore();
}

namespace {

// Values to label a scale with: the breakpoints where there are some, else
// five even steps.
std::vector<double> Ticks(const std::vector<double>& grid, const TScatterRange& range) {
  if (!grid.empty()) return grid;
  std::vector<double> ticks;
  // E.g. a range of 0 to 8000 gives 0, 2000, 4000, 6000 and 8000.
  for (int i = 0; i <= 4; ++i) ticks.push_back(range.Min + (range.Max - range.Min) * i / 4.0);
  return ticks;
}

// At most five significant digits, with trailing zeros dropped; e.g. 14.6999 shows as 14.7.
QString Label(double value) { return QString::number(value, 'g', 5); }

}  // namespace

// Labels that would overlap the one before are left out.
void TDataLogScatter::TPlot::PaintScales(QPainter& painter) const {
  const QRect area = Area();
  const QFontMetrics metrics = painter.fontMetrics();
  // The right end of the last across label drawn; it starts far to the left so the first label
  // always fits.
  double lastRight = -1e9;
  for (const double x : Ticks(owner_->gridX_, owner_->scale_.X)) {
    const QString text = Label(x);
    const double centre = At(x, 0).x();
    const int width = metrics.horizontalAdvance(text);
    // A label is skipped when it would start within 4 px of the previous label's end; e.g. 30 px
    // labels on breakpoints 20 px apart show every other one.
    if (centre - width / 2.0 < lastRight + 4) continue;
    painter.drawText(QPointF(centre - width / 2.0, area.bottom() + metrics.ascent() + 3), text);
    lastRight = centre + width / 2.0;
  }
  // Ticks rise up the plot as their values grow, so each up label must end at least 2 px below the
  // top of the last one drawn.
  double lastTop = 1e9;
  for (const double y : Ticks(owner_->gridY_, owner_->scale_.Y)) {
    const QString text = Label(y);
    const double middle = At(0, y).y();
    if (middle + metrics.height() / 2.0 > lastTop - 2) continue;
    painter.drawText(QPointF(area.left() - metrics.horizontalAdvance(text) - 4, middle + metrics.ascent() / 2.0), text);
    lastTop = middle - metrics.height() / 2.0;
  }
  // The across channel's name, centred under the area along the widget's bottom edge.
  painter.drawText(QRect(area.left(), rect().bottom() - metrics.height(), area.width(), metrics.height()),
                   Qt::AlignCenter, owner_->xBox_->currentText());
  painter.save();
  // The up channel's name is turned a quarter turn to the left and centred on the area's height,
  // near the left edge.
  painter.translate(metrics.height() / 2.0 + 2, area.center().y());
  painter.rotate(-90);
  painter.drawText(QRect(-area.height() / 2, -metrics.height() / 2, area.height(), metrics.height()),
                   Qt::AlignCenter, owner_->yBox_->currentText());
  painter.restore();
}

// Draws a ring for each log marker at its row's across and up values, with the marker's word
// beside it. Markers whose values are not finite are skipped, and the clip keeps rings from
// spilling into the margins.
void TDataLogScatter::TPlot::PaintMarkers(QPainter& painter) const {
  const TDataLogReader& log = *owner_->log_;
  const int xColumn = owner_->ChosenColumn(owner_->xBox_), yColumn = owner_->ChosenColumn(owner_->yBox_);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(Area());
  for (std::size_t i = 0; i < log.Markers().size(); ++i) {
    // MarkerRows is read in step with Markers, one row per marker.
    const int row = log.MarkerRows()[i];
    const double x = log.Value(row, xColumn), y = log.Value(row, yColumn);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    const QPointF point = At(x, y);
    painter.setPen(QPen(QColor(255, 0, 220), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(point, 6, 6);
    const QString word = QString::fromStdString(log.Markers()[i].Word);
    if (word.isEmpty()) continue;
    painter.setPen(QColor(255, 170, 245));
    painter.drawText(point + QPointF(9, -6), word);
  }
  painter.restore();
}

// The colour ramp at the right with its ends and what it shows.
void TDataLogScatter::TPlot::PaintLegend(QPainter& painter) const {
  const QRect area = Area();
  const QRect bar(area.right() + 12, area.top() + 16, 14, area.height() - 32);
  // When the plot is too short, no legend is drawn at all.
  if (bar.height() < 20) return;
  const std::array<QRgb, kPaletteSize> palette = Palette(owner_->scale_.Diverging);
  for (int y = 0; y < bar.height(); ++y) {
    // The top pixel row gets the last palette entry and the bottom row the first; e.g. a 201 px
    // bar maps row 0 to 200 × 255 / 200 = 255 and row 200 to 0.
    const int index = (bar.height() - 1 - y) * (kPaletteSize - 1) / std::max(1, bar.height() - 1);
    painter.setPen(QColor(palette[static_cast<std::size_t>(index)]));
    painter.drawLine(bar.left(), bar.top() + y, bar.right(), bar.top() + y);
  }
  painter.setPen(QColor(210, 210, 210));
  const TScatterRange& colour = owner_->scale_.Colour;
  painter.drawText(QPointF(bar.left() - 4, bar.top() - 4), Label(colour.Max));
  painter.drawText(QPointF(bar.left() - 4, bar.bottom() + painter.fontMetrics().ascent() + 2), Label(colour.Min));
}

// The dock -------------------------------------------------------------------------------

TDataLogScatter::TDataLogScatter(QWidget* parent) : QDockWidget(parent) {
  // QMainWindow::saveState needs a dock's object name to keep the dock's place.
  setObjectName(QStringLiteral("LogScatterDock"));
  setWindowTitle(Translated(QStringLiteral("Log Scatter Plot")));
  BuildControls();
}

TDataLogScatter::~TDataLogScatter() = default;

QWidget* TDataLogScatter::Plot() const { return plot_; }

void TDataLogScatter::BuildControls() {
  auto* body = new QWidget(this);
  xBox_ = new QComboBox(body);
  yBox_ = new QComboBox(body);
  colourBox_ = new QComboBox(body);
  for (QComboBox* box : {xBox_, yBox_, colourBox_}) box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  targetTableButton_ = new QRadioButton(Translated(QStringLiteral("Target AFR Table")), body);
  targetConstantButton_ = new QRadioButton(Translated(QStringLiteral("Constant")), body);
  // Constant is the target until SetTable finds a target table.
  targetConstantButton_->setChecked(true);
  targetSpin_ = new QDoubleSpinBox(body);
  targetSpin_->setRange(5.0, 25.0);
  targetSpin_->setDecimals(1);
  targetSpin_->setSingleStep(0.1);
  // Starts at the correction options' default target AFR; any kept value replaces it below.
  targetSpin_->setValue(TZRCorrectionOptions{}.TargetAfr);
  plot_ = new TPlot(this);

  auto* channels = new QHBoxLayout;
  channels->addWidget(new QLabel(Translated(QStringLiteral("Across")), body));
  channels->addWidget(xBox_);
  channels->addWidget(new QLabel(Translated(QStringLiteral("Up")), body));
  channels->addWidget(yBox_);
  channels->addWidget(new QLabel(Translated(QStringLiteral("Colour")), body));
  channels->addWidget(colourBox_);
  channels->addStretch();
  auto* target = new QHBoxLayout;
  target->addWidget(new QLabel(Translated(QStringLiteral("Target AFR")), body));
  target->addWidget(targetTableButton_);
  target->addWidget(targetConstantButton_);
  target->addWidget(targetSpin_);
  target->addStretch();
  auto* layout = new QVBoxLayout(body);
  layout->addLayout(channels);
  layout->addLayout(target);
  layout->addWidget(plot_, 1);
  setWidget(body);

  if (QSettings* settings = Settings(); settings != nullptr && settings->contains(kTargetKey))
    targetSpin_->setValue(settings->value(kTargetKey).toDouble());
  // Only the user's changes are kept: filling the boxes blocks their signals.
  for (QComboBox* box : {xBox_, yBox_, colourBox_}) {
    // Refresh is connected before SaveChoices, so a change is drawn first and then kept.
    connect(box, &QComboBox::currentIndexChanged, this, &TDataLogScatter::Refresh);
    connect(box, &QComboBox::currentIndexChanged, this, &TDataLogScatter::SaveChoices);
  }
  // Only the table button's toggle is watched; because the two buttons exclude each other,
  // switching between them fires it either way.
  connect(targetTableButton_, &QRadioButton::toggled, this, &TDataLogScatter::Refresh);
  connect(targetSpin_, &QDoubleSpinBox::valueChanged, this, &TDataLogScatter::Refresh);
  connect(targetSpin_, &QDoubleSpinBox::valueChanged, this, &TDataLogScatter::SaveChoices);
}

void TDataLogScatter::SaveChoices() const {
  QSettings* settings = Settings();
  // Nothing is kept without a log, because the boxes are then empty and would overwrite the kept
  // names with empty text.
  if (settings == nullptr || log_ == nullptr) return;
  settings->setValue(kAcrossKey, xBox_->currentText());
  settings->setValue(kUpKey, yBox_->currentText());
  settings->setValue(kColourKey, colourBox_->itemText(colourBox_->currentIndex()));
  settings->setValue(kTargetKey, targetSpin_->value());
}

// Each kept channel the log has; the others stay as chosen by default.
void TDataLogScatter::RestoreChoices() {
  const QSettings* settings = Settings();
  if (settings == nullptr) return;
  for (const auto& [box, key] : {std::pair{xBox_, kAcrossKey}, std::pair{yBox_, kUpKey}, std::pair{colourBox_, kColourKey}}) {
    // findText gives -1 for a name this log lacks, and then the box stays as FillChannels set it.
    const int index = box->findText(settings->value(key).toString());
    if (index >= 0) box->setCurrentIndex(index);
  }
}

void TDataLogScatter::SetPlayedRow(int row) {
  // Only a repaint: the cross hairs are painted over the kept point image.
  playedRow_ = row;
  plot_->update();
}

std::optional<QPointF> TDataLogScatter::PlayedPoint() const {
  const int xColumn = ChosenColumn(xBox_), yColumn = ChosenColumn(yBox_);
  // ChosenColumn is -1 without a log, so log_ is read only once a log is set.
  if (xColumn < 0 || yColumn < 0 || playedRow_ < 0 || playedRow_ >= log_->RowCount()) return std::nullopt;
  const double x = log_->Value(playedRow_, xColumn), y = log_->Value(playedRow_, yColumn);
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return plot_->At(x, y);
}

void TDataLogScatter::SetRowFilter(std::vector<std::uint8_t> rows) {
  // One flag per row, non-zero to draw that row; unlike the played row, a new filter means the
  // points must be drawn again.
  rowFilter_ = std::move(rows);
  plot_->Invalidate();
}

void TDataLogScatter::SetLog(const TDataLogReader* log) {
  log_ = log;
  // Back to row 0, so the cross hairs never point past the end of a shorter new log.
  playedRow_ = 0;
  // The boxes are filled with their signals blocked, so Refresh is called here directly.
  FillChannels();
  Refresh();
}

void TDataLogScatter::SetTable(const TZRTableData* table, const TZRDeviceMap* deviceMap) {
  table_ = table;
  deviceMap_ = deviceMap;
  // The position's own target where it has one.
  const QSignalBlocker quietTable(targetTableButton_), quietConstant(targetConstantButton_);
  (TargetTable() ? targetTableButton_ : targetConstantButton_)->setChecked(true);
  Refresh();
}

const TZRTableData* TDataLogScatter::TargetTable() const {
  if (deviceMap_ == nullptr || table_ == nullptr) return nullptr;
  return TZRCellCorrections::TargetAfrTable(*deviceMap_, *table_);
}

// The table's axis channels across and up where the log has them, and the
// wide-band AFR's error as the colour.
void TDataLogScatter::FillChannels() {
  const QSignalBlocker quietX(xBox_), quietY(yBox_), quietColour(colourBox_);
  xBox_->clear();
  yBox_->clear();
  colourBox_->clear();
  if (log_ == nullptr) return;
  const std::vector<TDataLogColumn>& columns = log_->Columns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const QString name = QString::fromStdString(columns[i].Name);
    // Item data holds the log column index, which ChosenColumn reads back; for these first entries
    // the box index equals the column index.
    xBox_->addItem(name, static_cast<int>(i));
    yBox_->addItem(name, static_cast<int>(i));
    colourBox_->addItem(name, static_cast<int>(i));
  }
  int afr = -1;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!IsMeasuredAfr(columns[i])) continue;
    colourBox_->addItem(QString::fromStdString(columns[i].Name) + Translated(QStringLiteral(" - target")),
                        static_cast<int>(i));
    colourBox_->setItemData(colourBox_->count() - 1, true, kErrorRole);
    // The first measured AFR is taken, unless a later one carries the analysis form's default
    // channel.
    if (afr < 0 || columns[i].ChannelId == TDataLogAnalysisForm::DefaultChannel) afr = colourBox_->count() - 1;
  }
  const auto choose = [this, &columns](QComboBox* box, std::int64_t channel, int otherwise) {
    const int column = log_->FindColumn(channel);
    // When the channel is missing, the box falls back to `otherwise`, clamped to the last column;
    // e.g. a one-column log puts both across and up on column 0.
    box->setCurrentIndex(column >= 0 ? column : std::min(otherwise, static_cast<int>(columns.size()) - 1));
  };
  // Across takes the fuel table's column axis channel, or else ZRAxisTps; up takes the row axis
  // channel, or else ZRAxisRpm.
  choose(xBox_, table_ && table_->ColumnAxis() ? table_->ColumnAxis()->AxisId() : std::uint8_t{ZRAxisTps}, 0);
  choose(yBox_, table_ && table_->RowAxis() ? table_->RowAxis()->AxisId() : std::uint8_t{ZRAxisRpm}, 1);
  // Without an AFR, the first channel that is neither across nor up.
  int other = 0;
  // E.g. across 0 and up 1 give colour 2; the loop stops at the last column even if that column is
  // taken.
  while (other < static_cast<int>(columns.size()) - 1 &&
         (other == xBox_->currentIndex() || other == yBox_->currentIndex()))
    ++other;
  colourBox_->setCurrentIndex(afr >= 0 ? afr : other);
  RestoreChoices();
}

int TDataLogScatter::ChosenColumn(const QComboBox* box) const {
  return log_ != nullptr && box->currentIndex() >= 0 ? box->currentData().toInt() : -1;
}

// Only the added " - target" entries carry this role; every other entry reads false.
bool TDataLogScatter::ColourIsError() const { return colourBox_->currentData(kErrorRole).toBool(); }

void TDataLogScatter::Refresh() {
  const bool byTable = TargetTable() != nullptr && targetTableButton_->isChecked();
  // The target controls matter only for error colouring, and the table button also needs a target
  // table.
  targetTableButton_->setEnabled(ColourIsError() && TargetTable() != nullptr);
  targetConstantButton_->setEnabled(ColourIsError());
  targetSpin_->setEnabled(ColourIsError() && !byTable);
  colours_.clear();
  const int colourColumn = ChosenColumn(colourBox_);
  if (colourColumn >= 0 && ColourIsError()) {
    // With Constant chosen, the target passed is null, so every row is compared with the spin box
    // value.
    colours_ = ScatterErrorToTarget(*log_, colourColumn, table_, byTable ? TargetTable() : nullptr,
                                    targetSpin_->value());
  } else if (colourColumn >= 0) {
    // Plain colouring: each row's own value, NaN rows included.
    colours_.resize(static_cast<std::size_t>(log_->RowCount()));
    for (int row = 0; row < log_->RowCount(); ++row)
      colours_[static_cast<std::size_t>(row)] = log_->Value(row, colourColumn);
  }
  // The grid comes before the scale because UpdateScale widens each scale to take in the grid's
  // breakpoints.
  UpdateGrid();
  UpdateScale();
  plot_->Invalidate();
}

void TDataLogScatter::UpdateGrid() {
  gridX_.clear();
  gridY_.clear();
  const int xColumn = ChosenColumn(xBox_), yColumn = ChosenColumn(yBox_);
  if (table_ == nullptr || xColumn < 0 || yColumn < 0 || table_->ColumnAxis() == nullptr ||
      table_->RowAxis() == nullptr)
    return;
  const std::int64_t across = log_->Columns()[static_cast<std::size_t>(xColumn)].ChannelId;
  const std::int64_t up = log_->Columns()[static_cast<std::size_t>(yColumn)].ChannelId;
  const std::int64_t columnAxis = table_->ColumnAxis()->AxisId(), rowAxis = table_->RowAxis()->AxisId();
  // The grid is drawn only when across and up are the table's two axis channels, in either order.
  const bool axes = (across == columnAxis && up == rowAxis) || (across == rowAxis && up == columnAxis);
  // across == up means both boxes show one channel, or the table's two axes share a channel.
  if (!axes || across == up) return;
  gridX_ = AxisBreakpointsOf(*table_, across);
  gridY_ = AxisBreakpointsOf(*table_, up);
}

void TDataLogScatter::UpdateScale() {
  const int xColumn = ChosenColumn(xBox_), yColumn = ChosenColumn(yBox_);
  // Without channels the last scale stays as it was; paintEvent shows the hint instead.
  if (xColumn < 0 || yColumn < 0) return;
  scale_.X = Covering(RangeOf(*log_, xColumn), gridX_);
  scale_.Y = Covering(RangeOf(*log_, yColumn), gridY_);
  scale_.Diverging = ColourIsError();
  const TScatterRange colour = RangeOf(colours_);
  if (scale_.Diverging) {
    // Symmetric about zero, from the largest error on either side: errors from -1.2 to +0.7 give
    // ±1.2. No finite error gives 0, which clamps to ±0.5, and errors beyond ±3 clamp to ±3.
    const double largest = std::isfinite(colour.Min) ? std::max(std::fabs(colour.Min), std::fabs(colour.Max)) : 0.0;
    const double reach = std::clamp(largest, kSmallestErrorScale, kLargestErrorScale);
    scale_.Colour = {-reach, reach};
  } else {
    // With no points, Covering only guards against an empty or single-value range.
    scale_.Colour = Covering(colour, {});
  }
}
