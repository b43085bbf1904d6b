// What a build of the application is: product texts, the settings key and
// the theme colours. Filled with fixed values at construction; only the
// hidden colour editor changes colours, for the running process only.
#pragma once

#include <QColor>
#include <QString>

// Colours of the design are Windows colour values 0x00BBGGRR.
QColor WinColor(quint32 bgr);
quint32 ToWinColor(const QColor& color);

class TSWSetup {
 public:
  TSWSetup();

  QString AppTitle;
  QString AboutTitle;
  QString MainCaption;
  QString ProductName;
  QString MapFileDescription;
  QString UpdateFileDescription;
  QString RegistryKey;

  QColor TextColor;
  QColor TextShadowColor;
  QColor BackgroundLightColor;
  QColor BackgroundDarkColor;
  QColor GroupBevelLightColor;
  QColor GroupBevelShadowColor;
  QColor ButtonColor;
  QColor ButtonTextColor;
  QColor PanelBevelLightColor;
  QColor PanelBevelShadowColor;
  QColor PanelGradientColor;
  QColor GaugeLightColor;
  QColor GaugeDarkColor;
  QColor GaugeDigitBackColor;
  QColor GaugeDigitForeColor;
  QColor GaugeTextColor;
  QColor GaugeTextShadowColor;
  QColor WarningTextColor;
  QColor ListSelectedColor;
  QColor ListSelectedTextColor;
  QColor GraphTitleColor;
  QColor GraphScaleColor;
  QColor GraphCurveColor;
};
