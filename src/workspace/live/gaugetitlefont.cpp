/*
 * Builds the font families to ask for gauge titles. The shipped face is registered once and listed
 * only when its registration yielded a family.
 */
#include "workspace/live/gaugetitlefont.h"

#include <QFontDatabase>

namespace {

QString ShippedFamily() {
  const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/veltro/fonts/FerriteCoreDX-Black.otf"));
  return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
}

}  // namespace

QStringList GaugeTitleFamilies() {
  static const QString shipped = ShippedFamily();
  QStringList families{QStringLiteral("Venus Rising")};
  if (!shipped.isEmpty()) families << shipped;
  families << QStringLiteral("DejaVu Sans");
  return families;
}
