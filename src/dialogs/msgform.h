// The progress message window: a message over a progress bar, borderless,
// on top, centred on its owner. Setting the message or the progress shows
// the window when it is hidden; it is never modal.
#pragma once

#include <QWidget>

class QProgressBar;
class QPushButton;
class TGradientPanel;
class TShadowLabel;

class TFormMsg : public QWidget {
  Q_OBJECT

 public:
  explicit TFormMsg(QWidget* owner = nullptr);

  void SetMessage(const QString& text);
  // Percent, truncated to a whole number and kept within 0 to 100.
  void SetProgress(double percent);
  // A Cancel button under the bar while `offered`; greyed, with the reason
  // as its tip, once the work can no longer stop.
  void OfferCancel(bool offered, bool enabled);

  QPushButton* ButtonCancel() const { return buttonCancel_; }

 signals:
  void CancelClicked();

 public:
  TShadowLabel* LabelMsg() const { return labelMsg_; }
  QProgressBar* ProgressBar() const { return progressBar_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowIfHidden();

  TGradientPanel* panel_;
  TShadowLabel* labelMsg_;
  QProgressBar* progressBar_;
  QPushButton* buttonCancel_;
};
