// The look the application gives its display components: the main window's
// table grid and the gauges as the gauge manager sets them up. Shared by the
// main window, the tool dialogs and the component gallery.
#pragma once

#include <QColor>
#include <QString>

class TDigitalGauge;
class TStringGridPanel;

// The theme colours of a gauge.
struct TGaugeColors {
  QColor Light, Dark;          // the title strip's gradient, from Light to Dark; Dark is the back colour
  QColor DigitBack, DigitFore;  // the read-outs' cells and segments
  QColor Text, TextShadow;      // the title
};

// The settings of the main window's table grid ("Table").
void StyleAsMainTable(TStringGridPanel* panel);

// A gauge with `indicators` read-outs of `digits` cells and `precision`
// decimals: thin segments, an italic title, the theme colours, and every
// read-out showing no value.
void StyleGauge(TDigitalGauge* gauge, const QString& title, int indicators, int precision, int digits,
                const TGaugeColors& colors);
