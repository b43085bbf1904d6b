/*
 * Draws the chart. PlotArea sizes the plot rectangle from the font so that titles and scale labels
 * fit around it. ToPixels maps data into that rectangle, PaintGrid lays out the grid and labels
 * through MainStep, SubStep and Ticks, and PaintTitles writes both axis titles. paintEvent then
 * draws each curve on top. Every setter only stores its values and calls update(). Handles come
 * from nextId_, which starts at 1 and only grows, so a deleted handle is never handed out again.
 */
#include "components/xygraph.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMargin = 6;
constexpr double kMainDivisions = 6.0;

// A step of 1, 2 or 5 times a power of ten giving about kMainDivisions
// divisions of `span`.
double MainStep(double span) {
  const double raw = span / kMainDivisions;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double residual = raw / magnitude;
  if (residual < 1.5) return magnitude;
  if (residual < 3.0) return 2.0 * magnitude;
  if (residual < 7.0) return 5.0 * magnitude;
  return 10.0 * magnitude;
}

// The sub grid divides a main step of 2 into four, one of 1 or 5 into five.
double SubStep(double step) {
  // mantissa is 1, 2 or 5, because a step of 10·magnitude reads as 1 of the next power. Example:
  // step 20 gives 5; step 50 gives 10.
  const long mantissa = std::lround(step / std::pow(10.0, std::floor(std::log10(step))));
  return step / (mantissa == 2 ? 4.0 : 5.0);
}

// Values of multiples of `step` within [minimum, maximum].
std::vector<double> Ticks(double minimum, double maximum, double step) {
  std::vector<double> ticks;
  // The negated tests also return nothing for NaN limits.
  if (!(maximum > minimum) || !(step > 0)) return ticks;
  // The 1e-9 slack keeps ticks that sit on a bound despite rounding. Example: 0.3 to 1 by 0.2
  // starts at k = 2 and gives 0.4, 0.6, 0.8 and 1.0.
  for (double k = std::ceil(minimum / step - 1e-9); k * step <= maximum + step * 1e-9; ++k) ticks.push_back(k * step);
  return ticks;
}

}  // namespace

// Mouse events pass through to the widgets beneath the chart.
TXYGraph::TXYGraph(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void TXYGraph::SetXAxis(double minimum, double maximum) {
  xMin_ = minimum;
  xMax_ = maximum;
  update();
}

void TXYGraph::SetYAxis(double minimum, double maximum) {
  yMin_ = minimum;
  yMax_ = maximum;
  update();
}

void TXYGraph::SetAxisTitles(const QString& x, const QString& y) {
  xTitle_ = x;
  yTitle_ = y;
  update();
}

void TXYGraph::SetDecimals(int x, int y) {
  xDecimals_ = x;
  yDecimals_ = y;
  update();
}

void TXYGraph::SetColors(const QColor& scale, const QColor& title) {
  scaleColor_ = scale;
  titleColor_ = title;
  update();
}

int TXYGraph::AddCurve(const QString& name, const QColor& color) {
  curves_.push_back(Curve{nextId_, name, color, {}});
  update();
  // Hands out the current id, then advances the counter for the next curve.
  return nextId_++;
}

void TXYGraph::DeleteCurve(int id) {
  std::erase_if(curves_, [id](const Curve& curve) { return curve.id == id; });
  update();
}

void TXYGraph::AddPoint(int id, double x, double y) {
  for (Curve& curve : curves_) {
    if (curve.id == id) curve.points.emplace_back(x, y);
  }
  // Repaints even when no curve has this id.
  update();
}

void TXYGraph::Reset() {
  curves_.clear();
  update();
}

const TXYGraph::Curve* TXYGraph::FindCurve(int id) const {
  const auto found = std::find_if(curves_.begin(), curves_.end(), [id](const Curve& curve) { return curve.id == id; });
  return found != curves_.end() ? &*found : nullptr;
}

QRectF TXYGraph::PlotArea() const {
  const QFontMetrics metrics(font());
  const auto label = [&](double v, int decimals) { return metrics.horizontalAdvance(QString::number(v, 'f', decimals)); };
  const int yLabels = std::max(label(yMin_, yDecimals_), label(yMax_, yDecimals_));
  const int xLabel = label(xMax_, xDecimals_);
  // Left room holds the rotated y title, the wider of the two y end labels and three margins. Only
  // the end labels are measured, not the ticks between them.
  const double left = kMargin + metrics.height() + kMargin + yLabels + kMargin;
  // Bottom room holds one row for the x labels and one for the x title.
  const double bottom = kMargin + 2 * metrics.height() + kMargin;
  const double top = kMargin + metrics.height() / 2.0;
  // Half of the x maximum's label is reserved, so that label, centred on the right edge, still
  // fits.
  const double right = std::max(kMargin, xLabel / 2 + 2);
  return QRectF(left, top, std::max(1.0, width() - left - right), std::max(1.0, height() - top - bottom));
}

QPointF TXYGraph::ToPixels(const QRectF& area, double x, double y) const {
  const double xSpan = xMax_ - xMin_, ySpan = yMax_ - yMin_;
  const double px = xSpan != 0 ? (x - xMin_) / xSpan : 0.0;
  const double py = ySpan != 0 ? (y - yMin_) / ySpan : 0.0;
  // y is inverted because screen y grows downward. A zero span puts every point on the left or
  // bottom edge. Example: x from 0 to 10 in an area at left 50 and 200 wide maps x = 5 to 150.
  return {area.left() + px * area.width(), area.bottom() - py * area.height()};
}

void TXYGraph::PaintGrid(QPainter& painter, const QRectF& area) const {
  QColor sub = scaleColor_;
  sub.setAlpha(70);
  QColor main = scaleColor_;
  main.setAlpha(160);
  const QFontMetrics metrics(font());
  for (const bool isX : {true, false}) {
    const double minimum = isX ? xMin_ : yMin_, maximum = isX ? xMax_ : yMax_;
    if (!(maximum > minimum)) continue;
    const double step = MainStep(maximum - minimum);
    const double subStep = SubStep(step);
    // An X line is vertical, from yMin_ to yMax_; a Y line is horizontal.
    const auto line = [&](double v) {
      return isX ? QLineF(ToPixels(area, v, yMin_), ToPixels(area, v, yMax_))
                 : QLineF(ToPixels(area, xMin_, v), ToPixels(area, xMax_, v));
    };
    painter.setPen(QPen(sub, 1, Qt::DotLine));
    // Sub lines are drawn first so the main lines cover them where they coincide.
    for (double v : Ticks(minimum, maximum, subStep)) painter.drawLine(line(v));
    for (double v : Ticks(minimum, maximum, step)) {
      painter.setPen(QPen(main, 1, Qt::SolidLine));
      painter.drawLine(line(v));
      painter.setPen(scaleColor_);
      const QString text = QString::number(v, 'f', isX ? xDecimals_ : yDecimals_);
      const QPointF at = line(v).p1();
      const int w = metrics.horizontalAdvance(text);
      // X labels sit centred below their line. Y labels are right-aligned against the area and
      // centred vertically on their line.
      if (isX)
        painter.drawText(QPointF(at.x() - w / 2.0, area.bottom() + kMargin + metrics.ascent()), text);
      else
        painter.drawText(QPointF(area.left() - kMargin - w, at.y() + metrics.ascent() / 2.0 - 1), text);
    }
  }
  painter.setPen(QPen(scaleColor_, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area);
}

void TXYGraph::PaintTitles(QPainter& painter, const QRectF& area) const {
  const QFontMetrics metrics(font());
  painter.setPen(titleColor_);
  const QRectF xTitle(area.left(), height() - kMargin - metrics.height(), area.width(), metrics.height());
  painter.drawText(xTitle, Qt::AlignCenter, xTitle_);
  painter.save();
  // After the -90° rotation the text rectangle runs along the left margin, centred on the area's
  // middle.
  painter.translate(kMargin, area.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-area.height() / 2, 0, area.height(), metrics.height()), Qt::AlignCenter, yTitle_);
  painter.restore();
}

void TXYGraph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF area = PlotArea();
  PaintGrid(painter, area);
  PaintTitles(painter, area);
  // Antialiasing is switched on only here, so the grid and text above stay unsmoothed.
  painter.setRenderHint(QPainter::Antialiasing);
  // The clip is one pixel wider than the area so lines along the frame are not cut in half.
  painter.setClipRect(area.adjusted(-1, -1, 1, 1));
  for (const Curve& curve : curves_) {
    // A curve needs two points to make a segment; a single point draws nothing.
    if (curve.points.size() < 2) continue;
    QPainterPath path(ToPixels(area, curve.points.front().x(), curve.points.front().y()));
    for (std::size_t i = 1; i < curve.points.size(); ++i)
      path.lineTo(ToPixels(area, curve.points[i].x(), curve.points[i].y()));
    painter.setPen(QPen(curve.color, 1, Qt::SolidLine));
    painter.drawPath(path);
  }
}
