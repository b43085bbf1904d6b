// The splash window shown while the main window is prepared: borderless,
// on top, centred on the screen, showing "Splash.jpg" of the application
// folder over the frame gradient (only the gradient when the picture is
// missing).
#pragma once

#include <QWidget>

class QLabel;
class TGradientPanel;

class TFormSplash : public QWidget {
  Q_OBJECT

 public:
  explicit TFormSplash(QWidget* owner = nullptr);

  QLabel* Image() const { return image_; }
  bool HasPicture() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TGradientPanel* panel_;
  QLabel* image_;
};
