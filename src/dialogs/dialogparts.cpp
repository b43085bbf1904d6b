#include "dialogs/dialogparts.h"

#include "components/componentstyle.h"
#include "components/digitalgauge.h"
#include "components/shadowlabel.h"
#include "dialogs/baseform.h"
#include "shell/widgets/swsetup.h"

#include <QAbstractItemView>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TShadowLabel* ThemeLabel(const QString& text, QWidget* parent) {
  const TSWSetup& theme = TFormBase::Theme();
  auto* label = new TShadowLabel(text, parent);
  label->SetColors(theme.TextColor, theme.TextShadowColor);
  return label;
}

void StyleThemeList(QAbstractItemView* list) {
  const TSWSetup& theme = TFormBase::Theme();
  list->setStyleSheet(QStringLiteral("QAbstractItemView { color: %1; background: %2; }"
                                     "QAbstractItemView::item:selected { background: %3; color: %4; }")
                          .arg(theme.TextColor.name(), theme.BackgroundDarkColor.name(),
                               theme.ListSelectedColor.name(), theme.ListSelectedTextColor.name()));
}

QLineEdit* NumberEdit(QWidget* parent, int decimals) {
  auto* edit = new QLineEdit(parent);
  auto* validator = new QDoubleValidator(edit);
  validator->setLocale(QLocale::c());
  validator->setNotation(QDoubleValidator::StandardNotation);
  validator->setDecimals(decimals);
  edit->setValidator(validator);
  edit->setAlignment(Qt::AlignRight);
  return edit;
}

bool ReadNumber(const QLineEdit* edit, double& value) {
  bool ok = false;
  const double read = QLocale::c().toDouble(edit->text().trimmed(), &ok);
  if (ok) value = read;
  return ok;
}

double EditNumber(const QLineEdit* edit) {
  double value = 0;
  ReadNumber(edit, value);
  return value;
}

QString Fixed(double value, int decimals) { return QLocale::c().toString(value, 'f', decimals); }

QLayout* Captioned(TShadowLabel* caption, QWidget* field) {
  auto* layout = new QVBoxLayout;
  layout->setSpacing(2);
  layout->addWidget(caption);
  layout->addWidget(field);
  return layout;
}

void StyleDialogGauge(TDigitalGauge* gauge, const QString& title, int indicators, int digits, int precision) {
  StyleGauge(gauge, title, indicators, precision, digits, TFormBase::GaugeColors());
  if (title.isEmpty()) {
    gauge->SetTitleSize(0);
    return;
  }
  QFont titleFont = gauge->EditLabel()->font();
  titleFont.setItalic(false);
  titleFont.setBold(true);
  gauge->EditLabel()->setFont(titleFont);
}

QHBoxLayout* ButtonRow(QWidget* left, QPushButton* ok, QPushButton* cancel) {
  auto* row = new QHBoxLayout;
  if (left != nullptr) row->addWidget(left);
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}
