// The About box: the product logo, the product title and the application's
// file version.
#pragma once

#include "dialogs/baseform.h"

class QLabel;
class QPushButton;
class TShadowLabel;

class TFormAbout : public TFormBase {
  Q_OBJECT

 public:
  explicit TFormAbout(QWidget* owner);

  QLabel* ImageLogo() const { return imageLogo_; }
  TShadowLabel* LabelTitle() const { return labelTitle_; }
  TShadowLabel* LabelAppVersion() const { return labelAppVersion_; }
  QPushButton* ButtonClose() const { return buttonClose_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* imageLogo_;
  TShadowLabel* labelTitle_;
  TShadowLabel* labelApplication_;
  TShadowLabel* labelAppVersion_;
  QPushButton* buttonClose_;
};
