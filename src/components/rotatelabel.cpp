/*
 * Paints its background colour, then its caption rotated about the caption's own top-left corner
 * and shifted so the text lands centred. Each setter stores its value and repaints.
 */
#include "components/rotatelabel.h"

#include <QPainter>

#include <cmath>

TRotateLabel::TRotateLabel(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TRotateLabel::SetOrientation(int tenths) {
  orientation_ = tenths;
  update();
}

void TRotateLabel::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TRotateLabel::SetFont(const QFont& font) {
  setFont(font);
  update();
}

void TRotateLabel::SetColors(const QColor& background, const QColor& text) {
  background_ = background;
  text_ = text;
  update();
}

void TRotateLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background_);
  // A caption of "0" shows only the background.
  if (caption_ == QLatin1String("0")) return;
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font());
  painter.setPen(text_);
  const QFontMetrics fm(font());
  const double th = fm.height();
  const double tw = fm.horizontalAdvance(caption_);
  // Tenths are dropped by integer division, so 905 gives 90 degrees; 0.01745 converts degrees to
  // radians.
  const int degrees = orientation_ / 10;
  const double s = std::sin(degrees * 0.01745), c = std::cos(degrees * 0.01745);
  // The caption's top-left corner, placed so that the rotated text is centred.
  const int x = static_cast<int>((width() - (tw * c + th * s)) * 0.5);
  const int y = static_cast<int>((tw * s - th * c + height()) * 0.5);
  // At 90 degrees, x is half of the width minus the text height, and y is half of the text width
  // plus the height. The text therefore starts low and reads upwards.
  painter.translate(x, y);
  painter.rotate(-degrees);
  painter.drawText(QPointF(0, fm.ascent()), caption_);
}
