// Draws the workspace's images into a folder, as "<index>.png" (16 x 16) and
// "<index>@2x.png" (32 x 32) for screens with twice the pixel density. Run
// by the build; the indices are those of workspaceimages.h.
//
//   veltro_draw_workspace_images DIR
#include "workspace/map/workspaceimages.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&)>;

// A page with a folded corner and a coloured band across it: a map file.
void DrawFile(QPainter& p, const QColor& band) {
  QPainterPath page;
  page.moveTo(3, 1.5);
  page.lineTo(10, 1.5);
  page.lineTo(13, 4.5);
  page.lineTo(13, 14.5);
  page.lineTo(3, 14.5);
  page.closeSubpath();
  p.setPen(QPen(QColor(40, 40, 40), 1));
  p.setBrush(QColor(236, 236, 228));
  p.drawPath(page);
  p.setBrush(QColor(190, 190, 182));
  p.drawPolygon(QPolygonF({QPointF(10, 1.5), QPointF(10, 4.5), QPointF(13, 4.5)}));
  p.setPen(Qt::NoPen);
  p.setBrush(band);
  p.drawRect(QRectF(4.5, 7, 7, 2.5));
  p.setBrush(QColor(120, 120, 120));
  p.drawRect(QRectF(4.5, 11, 7, 1));
}

// A module: a dark case with a lime face and pins on both sides.
void DrawModule(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(170, 170, 170));
  for (int y : {4, 7, 10}) {
    p.drawRect(QRectF(0.5, y, 2, 1.5));
    p.drawRect(QRectF(13.5, y, 2, 1.5));
  }
  p.setPen(QPen(QColor(20, 20, 20), 1));
  p.setBrush(QColor(48, 52, 56));
  p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 230, 0));
  p.drawRect(QRectF(5, 5, 6, 3));
  p.setBrush(QColor(255, 210, 0));
  p.drawEllipse(QPointF(6, 10.5), 1.2, 1.2);
  p.drawEllipse(QPointF(10, 10.5), 1.2, 1.2);
}

// A table: axis labels shaded along the top and left, cells in white.
void DrawTable(QPainter& p) {
  const QColor axis(90, 90, 70), cell(246, 246, 246), live(255, 230, 0);
  p.setPen(Qt::NoPen);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const bool header = r == 0 || c == 0;
      p.setBrush(header ? axis : (r == 2 && c == 2 ? live : cell));
      p.drawRect(QRectF(1.5 + 3.25 * c, 1.5 + 3.25 * r, 2.75, 2.75));
    }
  }
}

// A folder: the back with its tab, the front a shade lighter.
void DrawFolder(QPainter& p) {
  p.setPen(QPen(QColor(120, 86, 10), 1));
  p.setBrush(QColor(214, 160, 36));
  QPainterPath back;
  back.moveTo(1.5, 3.5);
  back.lineTo(6, 3.5);
  back.lineTo(7.5, 5);
  back.lineTo(14.5, 5);
  back.lineTo(14.5, 13.5);
  back.lineTo(1.5, 13.5);
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(QColor(246, 200, 72));
  p.drawRect(QRectF(1.5, 7, 13, 6.5));
}

bool Save(const QDir& dir, int index, const Draw& draw) {
  for (int scale : {1, 2}) {
    QImage image(16 * scale, 16 * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    draw(painter);
    painter.end();
    const QString name = scale == 1 ? QStringLiteral("%1.png").arg(index) : QStringLiteral("%1@2x.png").arg(index);
    if (!image.save(dir.filePath(name), "PNG")) {
      std::fprintf(stderr, "%s: cannot write the image\n", qPrintable(dir.filePath(name)));
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: veltro_draw_workspace_images DIR\n");
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "%s: cannot create the folder\n", argv[1]);
    return 1;
  }
  const bool ok = Save(dir, ImageMap, DrawModule) &&
                  Save(dir, ImageImportedMap, [](QPainter& p) { DrawFile(p, QColor(40, 120, 220)); }) &&
                  Save(dir, ImageForeignMap, [](QPainter& p) { DrawFile(p, QColor(230, 120, 20)); }) &&
                  Save(dir, ImageTable, DrawTable) && Save(dir, ImageFolder, DrawFolder);
  return ok ? 0 : 1;
}
