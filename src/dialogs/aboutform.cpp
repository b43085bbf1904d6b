/*
 * Builds the about dialog: a fixed-width gradient panel with the logo beside a group box holding
 * the title, a divider and the application version, with a close button below. Labels take their
 * text and shadow colours and fonts from the theme. The version label starts with placeholder text
 * and is filled from the executable's file version each time the dialog is shown.
 */
#include "dialogs/aboutform.h"

#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "shell/core/appfolder.h"
#include "shell/core/fileinfo.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Creates a shadow label in the theme's text and shadow colours with the given point size and
// weight.
TShadowLabel* ThemeLabel(const QString& text, QWidget* parent, int pointSize, bool bold) {
  const TSWSetup& theme = TFormBase::Theme();
  auto* label = new TShadowLabel(text, parent);
  label->SetColors(theme.TextColor, theme.TextShadowColor);
  QFont font = label->font();
  font.setPointSize(pointSize);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

}  // namespace

TFormAbout::TFormAbout(QWidget* owner) : TFormBase(owner) {
  const TSWSetup& theme = Theme();

  auto* logoPanel = new TGradientPanel(PanelMain());
  StyleFramePanel(logoPanel);
  logoPanel->setFixedWidth(150);
  imageLogo_ = new QLabel(logoPanel);
  imageLogo_->setAlignment(Qt::AlignCenter);
  const QString logo = FindAppResource(QStringLiteral("Logo.jpg"));
  // Without a logo file the label stays empty.
  if (!logo.isEmpty()) imageLogo_->setPixmap(QPixmap(logo));
  auto* logoLayout = new QVBoxLayout(logoPanel);
  logoLayout->addWidget(imageLogo_);

  auto* about = new QGroupBox(Translated(QStringLiteral("About")), PanelMain());
  labelTitle_ = ThemeLabel(theme.AboutTitle, about, 11, true);
  auto* shape = new QFrame(about);
  shape->setFixedHeight(2);
  // A 2-pixel frame painted in the theme text colour serves as the divider line.
  shape->setStyleSheet(QStringLiteral("background: %1;").arg(theme.TextColor.name()));
  labelApplication_ = ThemeLabel(QStringLiteral("Application"), about, 9, false);
  labelAppVersion_ = ThemeLabel(QStringLiteral("0.0.0.0"), about, 9, true);
  auto* versionRow = new QHBoxLayout;
  versionRow->addWidget(labelApplication_);
  versionRow->addStretch();
  versionRow->addWidget(labelAppVersion_);
  auto* aboutLayout = new QVBoxLayout(about);
  aboutLayout->addWidget(labelTitle_);
  aboutLayout->addWidget(shape);
  aboutLayout->addLayout(versionRow);
  aboutLayout->addStretch();

  buttonClose_ = new QPushButton(Translated(QStringLiteral("Close")), PanelMain());
  // The button closes the dialog through QDialog::close.
  connect(buttonClose_, &QPushButton::clicked, this, &QDialog::close);
  auto* right = new QVBoxLayout;
  right->addWidget(about, 1);
  right->addWidget(buttonClose_, 0, Qt::AlignRight);

  auto* layout = new QHBoxLayout(PanelMain());
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);
  layout->addWidget(logoPanel);
  layout->addLayout(right, 1);
}

void TFormAbout::showEvent(QShowEvent* event) {
  // Read on every show, before the base class handles the event.
  labelAppVersion_->SetText(
      TFileInfo::GetFileInfoString(QCoreApplication::applicationFilePath(), QStringLiteral("FileVersion")));
  TFormBase::showEvent(event);
}
