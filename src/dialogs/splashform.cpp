/*
 * Fills a fixed 604 by 292 splash window with the frame gradient. When the picture is found in the
 * application folder, it is centred in a label on the gradient. showEvent centres the window on
 * the screen's available area.
 */
#include "dialogs/splashform.h"

#include "components/gradientpanel.h"
#include "dialogs/baseform.h"
#include "shell/core/appfolder.h"

#include <QLabel>
#include <QPixmap>
#include <QScreen>

TFormSplash::TFormSplash(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  resize(604, 292);
  panel_ = new TGradientPanel(this);
  TFormBase::StyleFramePanel(panel_);
  panel_->setGeometry(rect());
  image_ = new QLabel(panel_);
  const QString picture = FindAppResource(QStringLiteral("Splash.jpg"));
  // An empty path gives a null pixmap, so the label stays empty and HasPicture is false.
  const QPixmap pixmap = picture.isEmpty() ? QPixmap() : QPixmap(picture);
  if (!pixmap.isNull()) {
    image_->setPixmap(pixmap);
    image_->resize(pixmap.size());
    const QPoint centred = rect().center() - image_->rect().center();
    // A picture larger than the window is pinned to the top-left corner instead of starting at a
    // negative offset.
    image_->move(std::max(0, centred.x()), std::max(0, centred.y()));
  }
}

bool TFormSplash::HasPicture() const { return !image_->pixmap().isNull(); }

void TFormSplash::showEvent(QShowEvent* event) {
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  QWidget::showEvent(event);
}
