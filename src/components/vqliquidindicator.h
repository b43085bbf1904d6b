// A seven-segment style numeric read-out of SignNumber character cells.
//
// In string mode it shows DisplayString as given, right-aligned; a decimal
// point or comma lights the point of the cell before it. A text wider than
// the cells is rounded to fewer decimals; if its whole part still does not
// fit, every cell shows "E" rather than a cut, misleading number.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <array>
#include <functional>

enum class TIndicatorStyle { Thin, Normal, Thick };

// The decimal separator of readings: the user's when it is a comma, a
// point otherwise.
QChar ReadingPoint();
// `x` with `decimals` places, written in the characters the segments can
// show: Latin digits whatever the user's locale, and `point` between the
// whole and the decimals.
QString FormatReading(double x, int decimals, QChar point);

class TVQLiquidIndicator : public QWidget {
  Q_OBJECT

 public:
  enum DisplayKindType { dkValue, dkString };
  static constexpr int MaxAveraging = 20;

  explicit TVQLiquidIndicator(QWidget* parent = nullptr);

  DisplayKindType DisplayKind() const { return kind_; }
  void SetDisplayKind(DisplayKindType kind);
  QString DisplayString() const { return displayString_; }
  void SetDisplayString(const QString& text);
  double DisplayValue() const { return displayValue_; }
  // Stores the value (averaged when averaging is on); in string mode the
  // shown text does not change.
  void SetCurValue(double x);

  int Precision() const { return precision_; }
  void SetPrecision(int precision);
  int SignNumber() const { return signNumber_; }
  void SetSignNumber(int cells);
  // The colour the lit segments are drawn in.
  QColor Color1() const { return color1_; }
  void SetColor1(const QColor& color);
  QColor BackColor() const { return backColor_; }
  void SetBackColor(const QColor& color);
  QColor NumberBackColor() const { return numberBackColor_; }
  void SetNumberBackColor(const QColor& color);
  QColor NumberForeColor() const { return numberForeColor_; }
  void SetNumberForeColor(const QColor& color);
  TIndicatorStyle IndicatorStyle() const { return style_; }
  void SetIndicatorStyle(TIndicatorStyle style);

  bool UseAveraging() const { return useAveraging_; }
  void SetUseAveraging(bool on) { useAveraging_ = on; }
  int Averaging() const { return averaging_; }
  // Accepted only for 1 to 20.
  void SetAveraging(int n);

  // The characters drawn, one per cell, with '.' after a cell whose point is
  // lit: what the person reading the gauge sees.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Glyph {
    QChar ch;
    bool point = false;
    bool operator==(const Glyph&) const = default;
  };
  static QList<Glyph> GlyphsOf(const QString& text);
  QList<Glyph> LayoutGlyphs() const;
  // The glyph of cell `cell` in `glyphs` laid out right-aligned: a blank
  // before them.
  Glyph GlyphIn(const QList<Glyph>& glyphs, int cell) const;
  // Where cell `cell` is drawn; empty when the read-out has no room.
  QRectF CellRect(int cell) const;
  // The pixels the tile of cell `cell` covers: from its rounded corner, its
  // size rounded up.
  QRect CellTileRect(int cell) const;
  // Runs `change`, then repaints only the cells whose glyph it altered: a
  // reading that changes its last digit repaints that digit's cell.
  void RepaintChangedCells(const std::function<void()>& change);
  QString TextToShow() const;
  void DrawGlyph(QPainter& painter, const QRectF& cell, const Glyph& glyph) const;
  // A glyph drawn once on an opaque cell of `cellSize` in the number
  // background and then copied: a live reading repaints many times a
  // second, and its cells repeat.
  const QImage& GlyphTile(const Glyph& glyph, const QSizeF& cellSize) const;

  DisplayKindType kind_ = dkValue;
  QString displayString_ = QStringLiteral("----");
  double displayValue_ = 0.0;
  int precision_ = 1;
  int signNumber_ = 5;
  const QChar point_ = ReadingPoint();
  QColor color1_{0, 255, 0};
  QColor backColor_{0, 0, 0};
  QColor numberBackColor_{56, 55, 50};
  QColor numberForeColor_{0, 255, 0};
  TIndicatorStyle style_ = TIndicatorStyle::Normal;
  bool useAveraging_ = false;
  int averaging_ = 1;
  std::array<double, MaxAveraging> history_{};
  // A drawn glyph: its look (cell size, screen, colours, style), its
  // character and point.
  struct TTileKey {
    QSizeF cellSize;
    qreal ratio = 0;
    QRgb color = 0;
    QRgb background = 0;
    TIndicatorStyle style = TIndicatorStyle::Normal;
    char16_t ch = 0;
    bool point = false;
    bool operator==(const TTileKey&) const = default;
    friend size_t qHash(const TTileKey& key, size_t seed) {
      return qHashMulti(seed, key.cellSize.width(), key.cellSize.height(), key.ratio, key.color, key.background,
                        static_cast<int>(key.style), key.ch, key.point);
    }
  };
};
