/*
 * Draws a seven-segment read-out. The value or string is turned into a list of glyphs, each a
 * character plus a lit point, and fitted to the cell count. Each cell is then painted by copying a
 * prerendered tile. Setters that change the shown text go through RepaintChangedCells, which
 * compares the layout before and after and invalidates only the tiles that differ; setters that
 * change the look repaint the whole widget. The tiles come from one cache shared by every
 * read-out, keyed by cell size, pixel ratio, colours, style and glyph.
 */
#include "components/vqliquidindicator.h"

#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <array>
#include <charconv>
#include <cmath>

namespace {

// Segment bits: a top, b upper right, c lower right, d bottom, e lower left,
// f upper left, g middle.
int SegmentsOf(QChar ch) {
  // Letters are matched in upper case, so 'a' to 'f' light as 'A' to 'F'; a space or any unlisted
  // character lights no segment.
  switch (ch.toUpper().unicode()) {
    case '0': return 0x3F;
    case '1': return 0x06;
    case '2': return 0x5B;
    case '3': return 0x4F;
    case '4': return 0x66;
    case '5': return 0x6D;
    case '6': return 0x7D;
    case '7': return 0x07;
    case '8': return 0x7F;
    case '9': return 0x6F;
    case '-': return 0x40;
    case 'A': return 0x77;
    case 'B': return 0x7C;
    case 'C': return 0x39;
    case 'D': return 0x5E;
    case 'E': return 0x79;
    case 'F': return 0x71;
    default: return 0;
  }
}

// A segment from a to b with pointed ends, `t` thick.
QPolygonF Segment(QPointF a, QPointF b, qreal t) {
  // u is the unit vector from a to b and n its normal; a and b must differ, since len divides d.
  const QPointF d = b - a;
  const qreal len = std::hypot(d.x(), d.y());
  const QPointF u = d / len, n(-u.y(), u.x());
  const qreal h = t / 2;
  // The hexagon runs from the tip at a, out by half the thickness to each side, to the tip at b.
  return QPolygonF({a, a + u * h + n * h, b - u * h + n * h, b, b - u * h - n * h, a + u * h - n * h});
}

// The thickness is a fraction of the smaller of the cell width and half its height; DrawGlyph
// keeps it at least 1.5 pixels.
qreal Thickness(TIndicatorStyle style) {
  switch (style) {
    case TIndicatorStyle::Thin: return 0.11;
    case TIndicatorStyle::Thick: return 0.22;
    case TIndicatorStyle::Normal: break;
  }
  return 0.16;
}

// Both '.' and ',' count as a point whatever the locale, so a string in either notation lights the
// point.
bool IsPoint(QChar ch) { return ch == QLatin1Char('.') || ch == QLatin1Char(','); }

}  // namespace

QChar ReadingPoint() {
  // Only a comma is taken from the locale; any other separator becomes '.', since IsPoint knows no
  // others.
  return QLocale().decimalPoint() == QLatin1String(",") ? QLatin1Char(',') : QLatin1Char('.');
}

// Live readings are formatted many times a second: std::to_chars, without
// the locale's machinery.
QString FormatReading(double x, int decimals, QChar point) {
  // A value whose fixed notation does not fit in 64 characters, such as 1e100, makes to_chars
  // fail, and the reading becomes "E".
  std::array<char, 64> digits{};
  const auto [end, error] =
      std::to_chars(digits.data(), digits.data() + digits.size(), x, std::chars_format::fixed, decimals);
  if (error != std::errc()) return QStringLiteral("E");
  QString text = QString::fromLatin1(digits.data(), end - digits.data());
  // to_chars always writes '.', so the point is swapped afterwards: with a comma point, 3.14
  // becomes 3,14.
  if (point != QLatin1Char('.')) text.replace(QLatin1Char('.'), point);
  return text;
}

TVQLiquidIndicator::TVQLiquidIndicator(QWidget* parent) : QWidget(parent) {
  // paintEvent covers every pixel it is asked for with the background, the bevel or a tile, so Qt
  // need not clear the widget first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TVQLiquidIndicator::SetDisplayKind(DisplayKindType kind) {
  kind_ = kind;
  update();
}

void TVQLiquidIndicator::SetDisplayString(const QString& text) {
  // An unchanged text returns early, and no glyph layouts are computed.
  if (text == displayString_) return;
  RepaintChangedCells([&] { displayString_ = text; });
}

void TVQLiquidIndicator::SetCurValue(double x) {
  if (useAveraging_) {
    // The history is shifted one slot towards the end, dropping the oldest, and the newest reading
    // goes first; the mean is taken over the first averaging_ slots. Slots not yet filled are
    // zero. With averaging_ 4 and a first reading of 8, the mean is (8 + 0 + 0 + 0) / 4 = 2.
    std::copy_backward(history_.begin(), history_.end() - 1, history_.end());
    history_[0] = x;
    double sum = 0;
    for (int i = 0; i < averaging_; ++i) sum += history_[i];
    x = sum / averaging_;
  }
  // A read-out that shows its string keeps the value only to be asked for it.
  if (kind_ == dkString) {
    displayValue_ = x;
    return;
  }
  RepaintChangedCells([&] { displayValue_ = x; });
}

TVQLiquidIndicator::Glyph TVQLiquidIndicator::GlyphIn(const QList<Glyph>& glyphs, int cell) const {
  // Glyphs are right-aligned. With 5 cells and 3 glyphs, first is 2, so cells 0 and 1 are blank
  // and cell 4 shows glyphs[2]. LayoutGlyphs never returns more glyphs than cells.
  const qsizetype first = signNumber_ - glyphs.size();
  return cell >= first ? glyphs[cell - first] : Glyph{QLatin1Char(' '), false};
}

QRectF TVQLiquidIndicator::CellRect(int cell) const {
  // A 3-pixel margin keeps the cells clear of the bevel, which is drawn one pixel inside the edge.
  const QRectF area = QRectF(rect()).adjusted(3, 3, -3, -3);
  if (area.width() <= 0 || area.height() <= 0) return {};
  const qreal spacing = 2;
  // The cells share the width left after 2-pixel gaps. A 110-pixel widget has a 104-pixel area,
  // and with 5 cells each is (104 - 8) / 5 = 19.2 wide.
  const qreal cellWidth = (area.width() - spacing * (signNumber_ - 1)) / signNumber_;
  return {area.left() + cell * (cellWidth + spacing), area.top(), cellWidth, area.height()};
}

QRect TVQLiquidIndicator::CellTileRect(int cell) const {
  const QRectF area = CellRect(cell);
  // The same rectangle both invalidates a cell and places its tile in paintEvent, so a one-cell
  // update redraws exactly where its tile is copied.
  return {area.topLeft().toPoint(), QSize(qCeil(area.width()), qCeil(area.height()))};
}

void TVQLiquidIndicator::RepaintChangedCells(const std::function<void()>& change) {
  const QList<Glyph> before = LayoutGlyphs();
  change();
  const QList<Glyph> after = LayoutGlyphs();
  for (int i = 0; i < signNumber_; ++i)
    if (!(GlyphIn(before, i) == GlyphIn(after, i))) update(CellTileRect(i));
}

void TVQLiquidIndicator::SetPrecision(int precision) {
  // A negative precision is stored as 0 decimals.
  precision_ = std::max(0, precision);
  update();
}

void TVQLiquidIndicator::SetSignNumber(int cells) {
  // At least one cell, which also keeps the division in CellRect away from zero.
  signNumber_ = std::max(1, cells);
  update();
}

void TVQLiquidIndicator::SetColor1(const QColor& color) {
  color1_ = color;
  update();
}

void TVQLiquidIndicator::SetBackColor(const QColor& color) {
  backColor_ = color;
  update();
}

void TVQLiquidIndicator::SetNumberBackColor(const QColor& color) {
  numberBackColor_ = color;
  update();
}

void TVQLiquidIndicator::SetNumberForeColor(const QColor& color) {
  numberForeColor_ = color;
  update();
}

void TVQLiquidIndicator::SetIndicatorStyle(TIndicatorStyle style) {
  style_ = style;
  update();
}

void TVQLiquidIndicator::SetAveraging(int n) {
  // Values outside 1 to MaxAveraging are ignored, so the mean never reads beyond history_.
  if (n >= 1 && n <= MaxAveraging) averaging_ = n;
}

QString TVQLiquidIndicator::TextToShow() const {
  if (kind_ == dkString) return displayString_;
  return FormatReading(displayValue_, precision_, point_);
}

QList<TVQLiquidIndicator::Glyph> TVQLiquidIndicator::GlyphsOf(const QString& text) {
  QList<Glyph> glyphs;
  // A point attaches to the glyph before it unless that glyph already has one. Otherwise it takes
  // a blank cell of its own with the point lit: "1.5" gives '1' with a point, then '5', and ".5"
  // gives a blank with a point, then '5'.
  for (QChar ch : text) {
    if (IsPoint(ch) && !glyphs.isEmpty() && !glyphs.last().point)
      glyphs.last().point = true;
    else
      glyphs.append(Glyph{IsPoint(ch) ? QLatin1Char(' ') : ch, IsPoint(ch)});
  }
  return glyphs;
}

QList<TVQLiquidIndicator::Glyph> TVQLiquidIndicator::LayoutGlyphs() const {
  const QString text = TextToShow();
  const QList<Glyph> glyphs = GlyphsOf(text);
  // A layout that fits is returned unchanged.
  if (glyphs.size() <= signNumber_) return glyphs;

  const bool allDashes = std::all_of(glyphs.begin(), glyphs.end(), [](const Glyph& g) {
    return g.ch == QLatin1Char('-') && !g.point;
  });
  // A text of dashes only, like the default "----", is cut to the cell count instead of becoming
  // "E".
  if (allDashes) return glyphs.mid(0, signNumber_);

  // Too wide: round to fewer decimals (cutting them would show 0.9 for
  // 0.96), then give up with "E".
  qsizetype pointAt = -1;
  // The last point sets where the decimals start.
  for (qsizetype i = 0; i < glyphs.size(); ++i)
    if (glyphs[i].point) pointAt = i;
  bool isNumber = false;
  // A comma is turned into a point and the text is parsed in the C locale, so both notations read
  // as numbers.
  const double value = QLocale::c().toDouble(QString(text).replace(QLatin1Char(','), QLatin1Char('.')), &isNumber);
  if (isNumber && pointAt >= 0) {
    // The first try has one decimal fewer than shown. For "123.456" in 5 cells there are 6 glyphs
    // and pointAt is 2, so decimals starts at 2, and "123.46" fits. For "123456.7" even 0 decimals
    // gives "123457", 6 glyphs, so the loop ends.
    for (qsizetype decimals = glyphs.size() - pointAt - 2; decimals >= 0; --decimals) {
      const QList<Glyph> rounded = GlyphsOf(FormatReading(value, static_cast<int>(decimals), point_));
      if (rounded.size() <= signNumber_) return rounded;
    }
  }
  // Every cell shows "E" when no rounding fits, and for a string that is no number or has no
  // point.
  return QList<Glyph>(signNumber_, Glyph{QLatin1Char('E'), false});
}

QString TVQLiquidIndicator::ShownText() const {
  QString out;
  // A lit point is written as '.' whatever the reading point, and a point alone in its cell comes
  // out as " .".
  for (const Glyph& g : LayoutGlyphs()) {
    out.append(g.ch);
    if (g.point) out.append(QLatin1Char('.'));
  }
  return out;
}

void TVQLiquidIndicator::DrawGlyph(QPainter& painter, const QRectF& cell, const Glyph& glyph) const {
  const qreal w = cell.width(), h = cell.height();
  const qreal t = std::max(1.5, std::min(w, h / 2) * Thickness(style_));
  // The gap keeps the pointed tips of neighbouring segments apart.
  const qreal gap = t * 0.35;
  // The right edge sits further in than the left, to leave room for the point at the digit's lower
  // right.
  const qreal L = cell.left() + w * 0.18, R = cell.right() - w * 0.26;
  const qreal T = cell.top() + h * 0.12, B = cell.bottom() - h * 0.12, M = (T + B) / 2;
  // The segments are listed in bit order a to g, so bit s of SegmentsOf lights ends[s].
  const QPointF ends[7][2] = {
      {{L + gap, T}, {R - gap, T}}, {{R, T + gap}, {R, M - gap}}, {{R, M + gap}, {R, B - gap}},
      {{L + gap, B}, {R - gap, B}}, {{L, M + gap}, {L, B - gap}}, {{L, T + gap}, {L, M - gap}},
      {{L + gap, M}, {R - gap, M}}};

  // A slight slant, as on the real read-outs.
  QTransform slant;
  // The shear is applied about the cell's centre, so the glyph leans without drifting sideways.
  // With y pointing down, the negative factor moves the top to the right.
  slant.translate(cell.center().x(), cell.center().y());
  slant.shear(-0.08, 0);
  slant.translate(-cell.center().x(), -cell.center().y());

  const int lit = SegmentsOf(glyph.ch);
  QColor unlit = color1_;
  // Unlit segments are drawn in the lit colour at 8% opacity, as a faint ghost of the digit.
  unlit.setAlphaF(0.08);
  for (int s = 0; s < 7; ++s) {
    const QPolygonF segment = slant.map(Segment(ends[s][0], ends[s][1], t));
    painter.setBrush((lit >> s) & 1 ? color1_ : unlit);
    painter.drawPolygon(segment);
  }
  const qreal dot = t * 1.1;
  painter.setBrush(glyph.point ? color1_ : unlit);
  // The point sits right of the digit's right edge, near its bottom, and is drawn, faintly when
  // unlit, in every cell.
  painter.drawEllipse(slant.map(QPointF(R + t * 1.4, B - dot / 4)), dot / 2, dot / 2);
}

// A changed digit repaints its cell alone: the cell's tile is copied over
// it; the background and the bevel are drawn only where the region reaches
// beyond the cells.
void TVQLiquidIndicator::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  QRegion cells;
  for (int i = 0; i < signNumber_; ++i) cells += CellTileRect(i);
  // The tiles are opaque, so the background is filled only where the dirty region lies outside
  // every tile.
  for (const QRect& rest : event->region() - cells) painter.fillRect(rest, backColor_);

  // Sunken bevel around the cells.
  const QRect frame = rect().adjusted(1, 1, -1, -1);
  // The bevel lies on the outer ring of pixels; an update confined inside it, such as a single
  // cell, skips the bevel.
  if (!frame.adjusted(1, 1, -1, -1).contains(event->rect())) {
    painter.setPen(backColor_.lighter(180));
    painter.drawLine(frame.bottomLeft(), frame.bottomRight());
    painter.drawLine(frame.topRight(), frame.bottomRight());
    painter.setPen(backColor_.darker(200));
    painter.drawLine(frame.topLeft(), frame.topRight());
    painter.drawLine(frame.topLeft(), frame.bottomLeft());
  }

  // Under a clip of one rectangle the tiles are copied as they are; under
  // a clip of several they would be blended span by span.
  const QList<Glyph> glyphs = LayoutGlyphs();
  for (const QRect& area : event->region()) {
    painter.setClipRect(area);
    for (int i = 0; i < signNumber_; ++i) {
      const QRectF cell = CellRect(i);
      // All cells share one size, so an empty cell means there is no room for any, and painting
      // stops.
      if (cell.isEmpty()) return;
      const QRect tile = CellTileRect(i);
      if (tile.intersects(area)) painter.drawImage(tile.topLeft(), GlyphTile(GlyphIn(glyphs, i), cell.size()));
    }
  }
}

// The tiles are shared by all read-outs: the gauges of a window mostly
// look alike. A cache grown past what a window's looks need is started
// again.
const QImage& TVQLiquidIndicator::GlyphTile(const Glyph& glyph, const QSizeF& cellSize) const {
  // A function-local static: it lives for the whole program and is shared by every read-out,
  // whatever its window.
  static QHash<TTileKey, QImage> tiles;
  const TTileKey key{cellSize, devicePixelRatioF(), color1_.rgba(), numberBackColor_.rgba(), style_,
                     glyph.ch.unicode(), glyph.point};
  const auto found = tiles.constFind(key);
  if (found != tiles.cend()) return *found;
  // Past 1024 tiles the cache is emptied whole rather than pruned. The new tile is inserted after
  // the clear, so the reference returned still points into the cache.
  if (tiles.size() > 1024) tiles.clear();
  // The pixel size is the cell size times the device pixel ratio, rounded up; with that ratio set,
  // the tile is drawn at the cell's logical size.
  QImage tile(QSize(qCeil(cellSize.width() * key.ratio), qCeil(cellSize.height() * key.ratio)),
              QImage::Format_RGB32);
  tile.setDevicePixelRatio(key.ratio);
  // RGB32 has no alpha, so the tile is filled in the number background before the glyph goes on.
  tile.fill(numberBackColor_);
  QPainter painter(&tile);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  DrawGlyph(painter, QRectF(QPointF(0, 0), cellSize), glyph);
  painter.end();
  return *tiles.insert(key, std::move(tile));
}
