// Disabled buttons look disabled: the windows colour their buttons with
// style sheets that give one text colour for every state, so a disabled
// "Save" or "Send" would look as if it could be pressed. TDisabledLook
// watches the application's buttons and draws a disabled one faded.
#pragma once

#include <QObject>

class QAbstractButton;

class TDisabledLook : public QObject {
  Q_OBJECT

 public:
  // How much of a disabled button is drawn.
  static constexpr double DisabledOpacity = 0.4;

  // Watches every button of the running application (GUI thread).
  explicit TDisabledLook(QObject* parent = nullptr);
  ~TDisabledLook() override;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static void Apply(QAbstractButton* button);
};
