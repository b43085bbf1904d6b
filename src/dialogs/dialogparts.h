// Pieces the tool dialogs share: captions in the theme colours, number
// edits, read-outs, and the conversion of a typed number into one of the
// module's integer fields.
#pragma once

#include <QString>

#include <cmath>
#include <concepts>
#include <limits>

class QAbstractItemView;
class QHBoxLayout;
class QLayout;
class QPushButton;
class QLineEdit;
class QWidget;
class TDigitalGauge;
class TShadowLabel;

// A caption in TextColor with its TextShadowColor shadow.
TShadowLabel* ThemeLabel(const QString& text, QWidget* parent);

// A list in the theme: TextColor on the dark background, the selection in
// ListSelectedColor / ListSelectedTextColor.
void StyleThemeList(QAbstractItemView* list);

// An edit for numbers with up to `decimals` decimals, point as separator.
QLineEdit* NumberEdit(QWidget* parent, int decimals);
// The number in an edit; false (and `value` unchanged) when the text is
// not one.
bool ReadNumber(const QLineEdit* edit, double& value);
// The number in an edit, 0 when the text is not one.
double EditNumber(const QLineEdit* edit);
// `value` with `decimals` decimals ("0.000" for 3, "0" for 0).
QString Fixed(double value, int decimals);

// The numbers a setting's edit may take, shown with `Decimals` decimals.
struct TNumberRange {
  double Low;
  double High;
  int Decimals;
};

// What a module Field holds when the shown value is multiplied by `scale`
// (a field of tenths has scale 10).
template <std::integral Field>
TNumberRange FieldRange(double scale, int decimals) {
  return {static_cast<double>(std::numeric_limits<Field>::min()) / scale,
          static_cast<double>(std::numeric_limits<Field>::max()) / scale, decimals};
}

// The number in `edit` when it is one within `range`. Otherwise the edit is
// marked refused and takes the focus, the user is told the range the setting
// `caption` takes, and the result is false: nothing may be written then.
bool ReadInRange(QLineEdit* edit, const QString& caption, const TNumberRange& range, double& value);
// Marks `edit` as holding a refused value, or takes the mark away; typing
// into a number edit takes it away too.
void MarkRefused(QLineEdit* edit, bool refused);
bool IsMarkedRefused(const QLineEdit* edit);

// The dialogs' button row: `left` (when given) at the left edge, OK and
// Cancel at the right.
QHBoxLayout* ButtonRow(QWidget* left, QPushButton* ok, QPushButton* cancel);

// `caption` over `field`, in a layout of their own.
QLayout* Captioned(TShadowLabel* caption, QWidget* field);

// A gauge as the gauge manager sets one up (components/componentstyle.h),
// with a bold title; an empty title leaves it without its title strip.
void StyleDialogGauge(TDigitalGauge* gauge, const QString& title, int indicators, int digits, int precision);

// trunc(value × scale) as a Field, kept within the Field's range. The
// product is moved by one part in 10^12 away from zero first, so that a
// number typed with as many decimals as the scale has (4.611 V in
// millivolts) is not cut to the unit below by its binary rounding.
template <std::integral Field>
Field TruncatedField(double value, double scale) {
  const double scaled = std::trunc(value * scale * (1.0 + 1e-12));
  if (std::isnan(scaled)) return 0;
  if (scaled <= static_cast<double>(std::numeric_limits<Field>::min())) return std::numeric_limits<Field>::min();
  if (scaled >= static_cast<double>(std::numeric_limits<Field>::max())) return std::numeric_limits<Field>::max();
  return static_cast<Field>(scaled);
}
