#include "shell/widgets/swsetup.h"

QColor WinColor(quint32 bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

quint32 ToWinColor(const QColor& color) {
  return static_cast<quint32>(color.red()) | (static_cast<quint32>(color.green()) << 8) |
         (static_cast<quint32>(color.blue()) << 16);
}

// Texts are drawn in a lighter shade of the theme's green and the panels'
// light end is a darker grey, so that every text stays at a contrast of at
// least 4.5:1 with what it is drawn on; the green of bevels, selections and
// curves is the theme's own.
TSWSetup::TSWSetup()
    : AppTitle("Veltro Control Vidade"),
      AboutTitle("Veltro Control Vidade"),
      MainCaption("Vantorq - Veltro Control Vidade"),
      ProductName("Veltro"),
      MapFileDescription("Veltro Map File"),
      UpdateFileDescription("Veltro Update File"),
      RegistryKey("\\Software\\Vantorq Research Inc.\\Veltro"),
      TextColor(WinColor(0x008EE000)),
      TextShadowColor(WinColor(0x00000000)),
      BackgroundLightColor(WinColor(0x00404040)),
      BackgroundDarkColor(WinColor(0x00000000)),
      GroupBevelLightColor(WinColor(0x00578A00)),
      GroupBevelShadowColor(WinColor(0x00000000)),
      ButtonColor(WinColor(0x00000000)),
      ButtonTextColor(WinColor(0x008EE000)),
      PanelBevelLightColor(WinColor(0x00578A00)),
      PanelBevelShadowColor(WinColor(0x00C0C0C0)),
      PanelGradientColor(WinColor(0x00404040)),
      GaugeLightColor(WinColor(0x00578A00)),
      GaugeDarkColor(WinColor(0x00000000)),
      GaugeDigitBackColor(WinColor(0x000D0D0D)),
      GaugeDigitForeColor(WinColor(0x00C0C0C0)),
      GaugeTextColor(WinColor(0x00000000)),
      GaugeTextShadowColor(WinColor(0x00808080)),
      WarningTextColor(WinColor(0x00C0C0C0)),
      ListSelectedColor(WinColor(0x00578A00)),
      ListSelectedTextColor(WinColor(0x00000000)),
      GraphTitleColor(WinColor(0x00C0C0C0)),
      GraphScaleColor(WinColor(0x00B0B0B0)),
      GraphCurveColor(WinColor(0x00578A00)) {}
