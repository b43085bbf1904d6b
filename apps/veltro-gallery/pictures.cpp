/*
 * Paints the logo and the splash with QPainter on fixed-size RGB32 images: 130×150 for the logo
 * and 600×288 for the splash. DrawMark paints the round badge that both share. Each Draw function
 * returns its finished image for the caller to save.
 */
#include "pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

const QColor kGreen(0, 0x8A, 0x57);
const QColor kBrightGreen(60, 220, 140);

// Pen widths scale with the radius: the ring is 8% of it and the V stroke 16%. At radius 48 that
// is about 3.8 and 7.7 pixels.
void DrawMark(QPainter& p, QPointF centre, double radius) {
  QRadialGradient disc(centre, radius);
  disc.setColorAt(0, QColor(40, 40, 40));
  disc.setColorAt(1, QColor(5, 5, 5));
  p.setPen(QPen(kGreen, radius * 0.08));
  p.setBrush(disc);
  p.drawEllipse(centre, radius, radius);
  // A "V" drawn as a rising fuel curve.
  QPainterPath v;
  v.moveTo(centre + QPointF(-radius * 0.55, -radius * 0.45));
  v.lineTo(centre + QPointF(0, radius * 0.5));
  v.lineTo(centre + QPointF(radius * 0.55, -radius * 0.45));
  p.setPen(QPen(kBrightGreen, radius * 0.16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(v);
}

}  // namespace

QImage DrawLogo() {
  QImage image(130, 150, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(image.rect(), QColor(8, 8, 8));
  DrawMark(p, QPointF(65, 58), 48);
  QFont font(QStringLiteral("DejaVu Sans"), 14, QFont::Bold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
  p.setFont(font);
  p.setPen(QColor(200, 200, 200));
  p.drawText(QRect(0, 112, 130, 30), Qt::AlignCenter, QStringLiteral("VELTRO"));
  return image;
}

QImage DrawSplash() {
  QImage image(600, 288, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient back(0, 0, 600, 288);
  back.setColorAt(0, QColor(60, 60, 60));
  back.setColorAt(1, QColor(0, 0, 0));
  p.fillRect(image.rect(), back);

  // A fuel map surface in perspective, as a wire frame.
  p.setPen(QPen(QColor(0, 0x8A, 0x57, 110), 1));
  // Maps lattice point (i, j) of a 16 by 12 grid onto the image: x and y run from 0 to 1, and z
  // lifts the point upward. For example (15, 0) gives x = 1, y = 0, z = 0, which lands at (580,
  // 250).
  auto point = [](int i, int j) {
    const double x = i / 15.0, y = j / 11.0;
    const double z = 30 * std::sin(y * 3.1) * x + 12 * std::cos(x * 5) * y;
    return QPointF(250 + x * 330 - y * 120, 250 - y * 110 - z);
  };
  // Draws the rows first and then the columns: each of the 12 rows has 15 segments and each of the
  // 16 columns has 11.
  for (int j = 0; j <= 11; ++j)
    for (int i = 0; i < 15; ++i) p.drawLine(point(i, j), point(i + 1, j));
  for (int i = 0; i <= 15; ++i)
    for (int j = 0; j < 11; ++j) p.drawLine(point(i, j), point(i, j + 1));

  DrawMark(p, QPointF(90, 95), 50);
  QFont title(QStringLiteral("DejaVu Sans"), 40, QFont::Bold);
  title.setLetterSpacing(QFont::AbsoluteSpacing, 6);
  p.setFont(title);
  // Drawing the title first in black, 3 pixels right and down, leaves a shadow behind the light
  // copy drawn over it.
  p.setPen(QColor(0, 0, 0));
  p.drawText(QPointF(163, 113), QStringLiteral("VELTRO"));
  p.setPen(QColor(225, 225, 225));
  p.drawText(QPointF(160, 110), QStringLiteral("VELTRO"));
  QFont subtitle(QStringLiteral("DejaVu Sans"), 15);
  subtitle.setLetterSpacing(QFont::AbsoluteSpacing, 4);
  p.setFont(subtitle);
  p.setPen(kBrightGreen);
  p.drawText(QPointF(164, 142), QStringLiteral("CONTROL VIDADE"));
  QFont small(QStringLiteral("DejaVu Sans"), 8);
  p.setFont(small);
  p.setPen(QColor(150, 150, 150));
  p.drawText(QRect(0, 262, 588, 20), Qt::AlignRight, QStringLiteral("Vantorq Research Inc."));
  return image;
}
