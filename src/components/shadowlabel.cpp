/*
 * Draws its text twice inside its area, shrunk by the shadow depth: first in the shadow colour,
 * shifted by the depth, then in the text colour. It fills no background.
 */
#include "components/shadowlabel.h"

#include <QPainter>

TShadowLabel::TShadowLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {}

void TShadowLabel::SetText(const QString& text) {
  // Text equal to the current text changes nothing; new text changes sizeHint, hence the call to
  // updateGeometry.
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void TShadowLabel::SetColors(const QColor& text, const QColor& shadow) {
  color_ = text;
  shadow_ = shadow;
  update();
}

void TShadowLabel::SetAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void TShadowLabel::SetShadowDepth(int pixels) {
  depth_ = std::max(0, pixels);
  update();
}

QSize TShadowLabel::sizeHint() const {
  const QFontMetrics fm(font());
  // Room for the text and the shadow's offset, plus two pixels of width.
  return QSize(fm.horizontalAdvance(text_) + depth_ + 2, fm.height() + depth_);
}

void TShadowLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  const QRect r = rect().adjusted(0, 0, -depth_, -depth_);
  if (depth_ > 0) {
    painter.setPen(shadow_);
    painter.drawText(r.translated(depth_, depth_), static_cast<int>(alignment_), text_);
  }
  painter.setPen(color_);
  painter.drawText(r, static_cast<int>(alignment_), text_);
}
