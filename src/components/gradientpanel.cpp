/*
 * A Qt widget that paints a two-colour linear gradient over its whole area, then an optional bevel
 * frame. Each setter stores its value and asks for a repaint.
 */
#include "components/gradientpanel.h"

#include <QLinearGradient>
#include <QPainter>

TGradientPanel::TGradientPanel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGradientPanel::SetColors(const QColor& start, const QColor& end) {
  start_ = start;
  end_ = end;
  update();
}

void TGradientPanel::SetStyle(Style style) {
  style_ = style;
  update();
}

void TGradientPanel::SetBevel(Bevel bevel, int width) {
  bevel_ = bevel;
  bevelWidth_ = std::max(0, width);
  update();
}

void TGradientPanel::SetBevelColors(const QColor& light, const QColor& shadow) {
  bevelLight_ = light;
  bevelShadow_ = shadow;
  update();
}

void TGradientPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF r = rect();
  // The gradient runs to the bottom-right corner for TopLeft, to the bottom-left for Vertical (top
  // to bottom), and to the top-right for Horizontal (left to right).
  QPointF to = r.bottomRight();
  if (style_ == Style::Vertical) to = r.bottomLeft();
  if (style_ == Style::Horizontal) to = r.topRight();
  QLinearGradient gradient(r.topLeft(), to);
  gradient.setColorAt(0, start_);
  gradient.setColorAt(1, end_);
  painter.fillRect(rect(), gradient);

  if (bevel_ == Bevel::None || bevelWidth_ == 0) return;
  const QColor topLeft = bevel_ == Bevel::Raised ? bevelLight_ : bevelShadow_;
  const QColor bottomRight = bevel_ == Bevel::Raised ? bevelShadow_ : bevelLight_;
  const int w = width(), h = height();
  // Each pass draws one ring of one-pixel lines, one step further in. The bottom and right lines
  // are drawn last, so they cover the corners. Raised puts the light colour at the top and left,
  // and Lowered swaps the two colours.
  for (int i = 0; i < bevelWidth_; ++i) {
    painter.fillRect(i, i, w - 2 * i, 1, topLeft);
    painter.fillRect(i, i, 1, h - 2 * i, topLeft);
    painter.fillRect(i, h - 1 - i, w - 2 * i, 1, bottomRight);
    painter.fillRect(w - 1 - i, i, 1, h - 2 * i, bottomRight);
  }
}
