/*
 * A frameless, on-top tool window: a themed label, a progress bar from 0 to 100 and a hidden
 * Cancel button, all in a gradient panel. SetMessage and SetProgress repaint at once and show the
 * window if it is hidden. repaint paints immediately instead of waiting for the event loop.
 * OfferCancel toggles the button and resizes the window to fit. showEvent centres the window on
 * its owner's frame, or on the screen when there is no owner.
 */
#include "dialogs/msgform.h"

#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "dialogs/baseform.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

TFormMsg::TFormMsg(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  resize(308, 63);
  const TSWSetup& theme = TFormBase::Theme();
  panel_ = new TGradientPanel(this);
  TFormBase::StyleFramePanel(panel_);
  labelMsg_ = new TShadowLabel(QStringLiteral("Status Message"), panel_);
  labelMsg_->SetAlignment(Qt::AlignCenter);
  labelMsg_->SetColors(theme.TextColor, theme.TextShadowColor);
  QFont bold = labelMsg_->font();
  bold.setBold(true);
  labelMsg_->setFont(bold);
  progressBar_ = new QProgressBar(panel_);
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(true);
  progressBar_->setFormat(QStringLiteral("%p%"));
  // The chunk and the border share the text colour. The percentage is drawn in the warning colour
  // over the button colour.
  progressBar_->setStyleSheet(
      QStringLiteral("QProgressBar { background: %1; color: %2; border: 1px solid %3; text-align: center; }"
                     "QProgressBar::chunk { background: %3; }")
          .arg(theme.ButtonColor.name(), theme.WarningTextColor.name(), theme.TextColor.name()));

  buttonCancel_ = new QPushButton(Translated(QStringLiteral("Cancel")), panel_);
  // NoFocus keeps the button from taking the keyboard focus. It stays hidden until OfferCancel
  // asks for it.
  buttonCancel_->setFocusPolicy(Qt::NoFocus);
  buttonCancel_->hide();
  connect(buttonCancel_, &QPushButton::clicked, this, &TFormMsg::CancelClicked);

  auto* inner = new QVBoxLayout(panel_);
  inner->setContentsMargins(8, 5, 8, 7);
  inner->setSpacing(3);
  inner->addWidget(labelMsg_, 1);
  inner->addWidget(progressBar_);
  inner->addWidget(buttonCancel_, 0, Qt::AlignHCenter);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel_);
}

void TFormMsg::ShowIfHidden() {
  if (isVisible()) return;
  show();
  // repaint draws at once, so the window appears even before control returns to the event loop.
  repaint();
}

void TFormMsg::SetMessage(const QString& text) {
  labelMsg_->SetText(text);
  labelMsg_->repaint();
  ShowIfHidden();
}

void TFormMsg::SetProgress(double percent) {
  // NaN fails every comparison, so std::clamp would pass it through; it is read as 0 instead.
  // Examples: 57.9 shows 57, -3 shows 0, and 140 shows 100.
  const double clamped = std::isnan(percent) ? 0 : std::clamp(percent, 0.0, 100.0);
  progressBar_->setValue(static_cast<int>(clamped));
  progressBar_->repaint();
  ShowIfHidden();
}

void TFormMsg::OfferCancel(bool offered, bool enabled) {
  buttonCancel_->setEnabled(enabled);
  buttonCancel_->setToolTip(enabled ? QString()
                                    : Translated(QStringLiteral("The map is being written to the module: stopping now "
                                                                "would leave it half-written.")));
  // When the visibility already matches, nothing changes. Otherwise adjustSize grows or shrinks
  // the window around the button. Example: offered with the button hidden gives true against
  // false, so the button is shown.
  if (offered == !buttonCancel_->isHidden()) return;
  buttonCancel_->setVisible(offered);
  adjustSize();
}

void TFormMsg::showEvent(QShowEvent* event) {
  // The owner's top-level frame comes first, then the screen's available area. An invalid area
  // leaves the position unchanged.
  const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  const QRect area = owner ? owner->frameGeometry() : (screen() ? screen()->availableGeometry() : QRect());
  if (area.isValid()) move(area.center() - rect().center());
  QWidget::showEvent(event);
}
