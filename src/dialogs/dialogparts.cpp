/*
 * Helpers shared by the tool dialogs: captions and lists in the theme colours, number edits that
 * parse and format in the C locale, and a "refused" mark. The mark is kept as a dynamic property
 * on the edit and shown as a red border. ReadInRange ties these together: it parses, checks the
 * range, marks the edit, focuses it and explains the range to the user. Because parsing,
 * validation and formatting all use QLocale::c(), the decimal point is always the separator,
 * whatever the system locale.
 */
#include "dialogs/dialogparts.h"

#include "components/componentstyle.h"
#include "components/digitalgauge.h"
#include "components/shadowlabel.h"
#include "dialogs/baseform.h"
#include "dialogs/questions.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

#include <QAbstractItemView>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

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
  // The validator is a child of the edit and uses the same C locale as ReadNumber, so typed input
  // matches what is parsed later. StandardNotation refuses exponents.
  auto* validator = new QDoubleValidator(edit);
  validator->setLocale(QLocale::c());
  validator->setNotation(QDoubleValidator::StandardNotation);
  validator->setDecimals(decimals);
  edit->setValidator(validator);
  edit->setAlignment(Qt::AlignRight);
  // textEdited fires only for typing by the user, not for setText, so text filled in by the
  // program leaves the mark as it is.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] { MarkRefused(edit, false); });
  return edit;
}

bool ReadNumber(const QLineEdit* edit, double& value) {
  bool ok = false;
  // The text is trimmed, so spaces around a number do not make it unreadable.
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

namespace {

const char* const kRefusedProperty = "refused";

}  // namespace

void MarkRefused(QLineEdit* edit, bool refused) {
  // Nothing changes when the mark already matches. Note that clearing the mark sets an empty style
  // sheet, which also drops any other style set directly on the edit.
  if (IsMarkedRefused(edit) == refused) return;
  edit->setProperty(kRefusedProperty, refused);
  // A frame in the theme's warning red: the field stays readable and the
  // mark does not rest on colour alone, the message names the field.
  edit->setStyleSheet(refused ? QStringLiteral("QLineEdit { border: 2px solid #c00000; }") : QString());
}

bool IsMarkedRefused(const QLineEdit* edit) { return edit->property(kRefusedProperty).toBool(); }

bool ReadInRange(QLineEdit* edit, const QString& caption, const TNumberRange& range, double& value) {
  double read = 0;
  // Both ends are allowed. Any value below Low or above High is refused, and so is a NaN, because
  // every comparison with it is false.
  if (ReadNumber(edit, read) && read >= range.Low && read <= range.High) {
    MarkRefused(edit, false);
    value = read;
    return true;
  }
  MarkRefused(edit, true);
  edit->setFocus();
  edit->selectAll();
  // The ends as they can be typed: -327.68 with no decimals is -327.
  const double unit = std::pow(10.0, range.Decimals);
  // The 1e-9 keeps an end that is exact in decimals from moving a step inward when its binary
  // product lands just off the integer. For example, Low 0.3 with one decimal gives 0.3 × 10 =
  // 2.9999999999999996, which becomes 3, not 4.
  const double low = std::ceil(range.Low * unit - 1e-9) / unit, high = std::floor(range.High * unit + 1e-9) / unit;
  TQuestions::Current().Inform(Translated(QStringLiteral("The setting '%1' must be a number from %2 to %3."))
                                   .arg(caption, Fixed(low, range.Decimals), Fixed(high, range.Decimals)),
                               TQuestions::Tone::Error);
  return false;
}

QLayout* Captioned(TShadowLabel* caption, QWidget* field) {
  auto* layout = new QVBoxLayout;
  layout->setSpacing(2);
  layout->addWidget(caption);
  layout->addWidget(field);
  return layout;
}

void StyleDialogGauge(TDigitalGauge* gauge, const QString& title, int indicators, int digits, int precision) {
  StyleGauge(gauge, title, indicators, precision, digits, TFormBase::GaugeColors());
  // With an empty title the strip is collapsed to zero height and the title font is left as
  // StyleGauge set it.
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
  // Without a left widget the row holds only the stretch and the two buttons.
  if (left != nullptr) row->addWidget(left);
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}
