/*
 * Gives the table grid panel and the gauges their fixed look by calling only the components' own
 * setters. The grid gets its line options, colours, cell sizes and bold fonts. A gauge gets its
 * read-out count, segment style, digits, precision, title font and theme colours.
 */
#include "components/componentstyle.h"

#include "components/digitalgauge.h"
#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "components/stringgridpanel.h"

void StyleAsMainTable(TStringGridPanel* panel) {
  // Grid lines in both the fixed and the ordinary cells, and selection of a range of cells.
  panel->SetOptions(TVQStringGrid::goFixedVertLine | TVQStringGrid::goFixedHorzLine | TVQStringGrid::goVertLine |
                    TVQStringGrid::goHorzLine | TVQStringGrid::goRangeSelect);
  // Selected 4087902 and blend 8893622 as Windows colour values (0x00BBGGRR).
  panel->SetColors(QColor(0, 0, 0), QColor(94, 96, 62), QColor(182, 180, 135), QColor(255, 255, 0), QColor(0, 255, 0),
                   QColor(192, 192, 192));
  panel->SetFixedColor(QColor(31, 31, 31));
  panel->SetPanelColor(QColor(0, 0, 0));
  panel->SetDefaultRowHeight(24);
  panel->SetDefaultColWidth(64);
  // The font getters return copies, so each font is changed and then set back.
  QFont gridFont = panel->GridFont();
  gridFont.setBold(true);
  panel->SetGridFont(gridFont);
  QFont axisFont = panel->AxisFont();
  axisFont.setBold(true);
  axisFont.setPointSize(10);
  panel->SetAxisFont(axisFont, QColor(255, 255, 0));
}

void StyleGauge(TDigitalGauge* gauge, const QString& title, int indicators, int precision, int digits,
                const TGaugeColors& colors) {
  // The count is set first because SetNumIndicators rebuilds the read-outs. A count outside 1 to 9
  // is ignored there, and the loop at the end then passes indices that SetValue ignores.
  gauge->SetNumIndicators(indicators);
  gauge->SetIndicatorStyle(TIndicatorStyle::Thin);
  gauge->SetNumDigits(digits);
  gauge->SetPrecision(precision);
  QFont titleFont = gauge->EditLabel()->font();
  // The second family is used when the first is not installed.
  titleFont.setFamilies({QStringLiteral("Venus Rising"), QStringLiteral("DejaVu Sans")});
  titleFont.setItalic(true);
  gauge->EditLabel()->setFont(titleFont);
  gauge->SetTitleLabel(title);
  gauge->FillObject()->SetColors(colors.Light, colors.Dark);
  gauge->SetGaugeBackColor(colors.Dark);
  gauge->SetDigitBackColor(colors.DigitBack);
  gauge->SetDigitForeColor(colors.DigitFore);
  gauge->EditLabel()->SetColors(colors.Text, colors.TextShadow);
  for (int i = 0; i < indicators; ++i) gauge->SetValue(i, TDigitalGauge::NoValue);
}
