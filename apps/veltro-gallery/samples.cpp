#include "samples.h"

#include "components/digitalgauge.h"
#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "components/stringgridpanel.h"
#include "dialogs/baseform.h"
#include "shell/widgets/swsetup.h"

#include <cmath>

void FillFuelTable(TVQStringGrid* grid, int cols, int rows) {
  grid->SetColCount(cols);
  grid->SetRowCount(rows);
  for (int c = 1; c < cols; ++c) grid->SetCells(c, 0, QString::number(std::lround(100.0 * (c - 1) / (cols - 2))));
  for (int r = 1; r < rows; ++r) grid->SetCells(0, r, QString::number(1000 + (r - 1) * (11000 / (rows - 2))));
  for (int r = 1; r < rows; ++r) {
    for (int c = 1; c < cols; ++c) {
      const double rpm = (r - 1.0) / (rows - 2), tps = (c - 1.0) / (cols - 2);
      const double trim = 9 * std::sin(rpm * 3.1) * tps - 4 * (1 - tps) * (1 - rpm) + 3 * std::cos(rpm * 7) * tps * tps;
      grid->SetCells(c, r, QString::number(std::lround(trim)));
    }
  }
}

void StyleAsMainTable(TStringGridPanel* panel) {
  panel->SetOptions(TVQStringGrid::goFixedVertLine | TVQStringGrid::goFixedHorzLine | TVQStringGrid::goVertLine |
                    TVQStringGrid::goHorzLine | TVQStringGrid::goRangeSelect);
  panel->SetColors(QColor(0, 0, 0), WinColor(4087902), WinColor(8893622), QColor(255, 255, 0), QColor(0, 255, 0),
                   QColor(192, 192, 192));
  panel->SetFixedColor(WinColor(2039583));
  panel->SetPanelColor(QColor(0, 0, 0));
  panel->SetDefaultRowHeight(24);
  panel->SetDefaultColWidth(64);
  QFont gridFont = panel->GridFont();
  gridFont.setBold(true);
  panel->SetGridFont(gridFont);
  QFont axisFont = panel->AxisFont();
  axisFont.setBold(true);
  axisFont.setPointSize(10);
  panel->SetAxisFont(axisFont, QColor(255, 255, 0));
}

void StyleGauge(TDigitalGauge* gauge, const QString& title, int indicators, int precision, int digits) {
  const TSWSetup& theme = TFormBase::Theme();
  gauge->SetNumIndicators(indicators);
  gauge->SetIndicatorStyle(TIndicatorStyle::Thin);
  gauge->SetNumDigits(digits);
  gauge->SetPrecision(precision);
  QFont titleFont = gauge->EditLabel()->font();
  titleFont.setFamilies({QStringLiteral("Venus Rising"), QStringLiteral("DejaVu Sans")});
  titleFont.setItalic(true);
  gauge->EditLabel()->setFont(titleFont);
  gauge->SetTitleLabel(title);
  gauge->FillObject()->SetColors(theme.GaugeLightColor, theme.GaugeDarkColor);
  gauge->SetGaugeBackColor(theme.GaugeDarkColor);
  gauge->SetDigitBackColor(theme.GaugeDigitBackColor);
  gauge->SetDigitForeColor(theme.GaugeDigitForeColor);
  gauge->EditLabel()->SetColors(theme.GaugeTextColor, theme.GaugeTextShadowColor);
  for (int i = 0; i < indicators; ++i) gauge->SetValue(i, TDigitalGauge::NoValue);
}

void SampleOperatingPoint(int t, double* throttle, double* rpm) {
  // A pull through the gears: throttle opens, RPM climbs, a shift drops it.
  const double phase = std::fmod(t * 0.05, 4.0);
  *throttle = std::clamp(15 + 70 * std::sin(std::min(phase, 1.5)) + 5 * std::sin(t * 0.3), 0.0, 100.0);
  *rpm = 2500 + 2600 * phase + 300 * std::sin(t * 0.17);
}
