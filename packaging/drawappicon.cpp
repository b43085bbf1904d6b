// Draws the application's icon into a folder laid out as the hicolor icon
// theme wants it: "<size>x<size>/apps/veltro.png" for each size a desktop
// asks for. Run by the build, so the sources hold no pictures; the icon
// repeats the logo: a green "V" in a green ring on a dark face.
//
//   veltro_draw_app_icon DIR
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The logo's green; the face darkens from the top like the gauge panels.
const QColor kGreen(58, 214, 128);
const QColor kFaceTop(58, 62, 66);
const QColor kFaceBottom(12, 12, 12);

// Drawn on a 256-unit square and scaled to the size wanted. Small sizes get
// thicker strokes so that the ring and the "V" stay apart.
void DrawIcon(QPainter& p, int size) {
  const double stroke = size <= 24 ? 30 : size <= 48 ? 24 : 18;
  QLinearGradient face(0, 8, 0, 248);
  face.setColorAt(0, kFaceTop);
  face.setColorAt(1, kFaceBottom);
  p.setPen(Qt::NoPen);
  p.setBrush(face);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kGreen, stroke));
  p.drawEllipse(QPointF(128, 128), 96 - stroke / 2, 96 - stroke / 2);

  QPainterPath v;
  v.moveTo(86, 82);
  v.lineTo(128, 178);
  v.lineTo(170, 82);
  p.setPen(QPen(kGreen, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(v);
}

bool SaveIcon(const QDir& root, int size) {
  const QString folder = QStringLiteral("%1x%1/apps").arg(size);
  if (!root.mkpath(folder)) {
    std::fprintf(stderr, "%s: cannot create the folder\n", qPrintable(root.filePath(folder)));
    return false;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 256.0, size / 256.0);
  DrawIcon(painter, size);
  painter.end();
  const QString path = root.filePath(folder + QStringLiteral("/veltro.png"));
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "%s: cannot write the image\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: veltro_draw_app_icon DIR\n");
    return 2;
  }
  const QDir root(QString::fromLocal8Bit(argv[1]));
  for (int size : kSizes)
    if (!SaveIcon(root, size)) return 1;
  return 0;
}
