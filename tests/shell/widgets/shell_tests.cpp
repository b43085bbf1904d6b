// The shell's widgets part: the application-wide objects, the texts of the
// core in the window's language and the hidden colour editor.
#include "shell/core/swsettings.h"
#include "shell/core/translate.h"
#include "shell/widgets/core.h"
#include "shell/widgets/coretexts.h"
#include "shell/widgets/disabledlook.h"
#include "shell/widgets/swsetup.h"
#include "shell/widgets/swsetupform.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

// Relative luminance of an sRGB colour, 0 for black to 1 for white.
double Luminance(const QColor& colour) {
  // Turns one channel, from 0 to 1, from its gamma-encoded value into linear light; values up to
  // 0.04045 use the straight segment.
  const auto linear = [](double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  // Weights the linear channels by how bright each appears: pure green gives 0.7152, pure blue
  // only 0.0722.
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// Ratio of the lighter to the darker luminance, each raised by 0.05. It runs from 1 for equal
// colours to 21 for white on black, and the argument order does not matter. For 0x777777 on white,
// 0x77/255 ≈ 0.467 becomes about 0.1845, so the ratio is 1.05 / 0.2345 ≈ 4.48.
double ContrastRatio(const QColor& a, const QColor& b) {
  const double lighter = std::max(Luminance(a), Luminance(b)), darker = std::min(Luminance(a), Luminance(b));
  return (lighter + 0.05) / (darker + 0.05);
}

}  // namespace

// QTEST_MAIN runs the private slots in order, initTestCase first; each _data slot feeds its test
// one row at a time.
class ShellTests : public QObject {
  Q_OBJECT

 private:
  // Holds every user-scope native setting written during the run and lives as long as the test
  // object.
  QTemporaryDir configDir_;

 private slots:
  void initTestCase() {
    // If initTestCase fails, Qt Test skips all the other tests.
    QVERIFY(configDir_.isValid());
    // Redirects user native settings into the temporary folder;
    // colourEditorAppliesToTheRunningProcessOnly checks that nothing lands there.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir_.path());
  }

  // TCore sets the globals SWSetup, SWSettings and Translator; the inner block makes its
  // destructor run before the last check.
  void coreCreatesAndClearsTheSharedObjects() {
    {
      TCore core;
      QVERIFY(SWSetup && SWSettings && Translator);
      QCOMPARE(SWSetup->AppTitle, QString("Veltro Control Vidade"));
      // Together with the next check, this pins the packed layout: QColor(0, 0xE0, 0x8E) packs as
      // 0x008EE000, with red in the low byte, green in the next and blue in the third.
      QCOMPARE(ToWinColor(SWSetup->TextColor), 0x008EE000u);
      QCOMPARE(SWSetup->TextColor, QColor(0, 0xE0, 0x8E));
      QCOMPARE(SWSettings->KeyPath(), SWSetup->RegistryKey);
    }
    // Destroying the core resets all three pointers to null.
    QVERIFY(!SWSetup && !SWSettings && !Translator);
  }

  // A text of the core reads in the chosen language: its template, and the
  // arguments that are texts of the table; other arguments stay as given.
  void textsOfTheCoreFollowTheLanguage_data() {
    // Languages are numeric locale identifiers, cast to 16 bits before SetLanguage.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("pressureTable");
    QTest::addColumn<QString>("failedStep");
    QTest::newRow("English") << 1033 << "Map Position 3" << "Fuel (Pressure)"
                             << "Failed While erasing the firmware: no reply";
    QTest::newRow("German") << 1031 << "Kennfeldposition 3" << "Kraftstoff (Druck)"
                            << "Fehler im Schritt \"Löschen der Firmware\": no reply";
    QTest::newRow("French") << 1036 << "Position de cartographie 3" << "Carburant (Pression)"
                            << "Échec à l'étape « effacement du micrologiciel » : no reply";
    QTest::newRow("Spanish") << 1034 << "Posición del mapa 3" << "Combustible (Presión)"
                             << "Error en el paso «borrado del firmware»: no reply";
  }
  void textsOfTheCoreFollowTheLanguage() {
    QFETCH(int, language);
    QFETCH(QString, position);
    QFETCH(QString, pressureTable);
    QFETCH(QString, failedStep);
    // Translator exists only while a core is alive; without it the next line would dereference
    // null.
    TCore core;
    Translator->SetLanguage(static_cast<std::uint16_t>(language));
    QCOMPARE(Tr(TCoreText("Map Position %1", {"3"})), position);
    QCOMPARE(Tr(TCoreText("%1 (%2)", {"Fuel", "Pressure"})), pressureTable);
    // Only the first argument is a table text; "no reply" passes through in every row.
    QCOMPARE(Tr(TCoreText("Failed While %1: %2", {"erasing the firmware", "no reply"})), failedStep);
  }

  // No core is created: the form edits the local TSWSetup given to it.
  void colourEditorAppliesToTheRunningProcessOnly() {
    TSWSetup setup;
    TFormSWSetup form(nullptr, &setup);
    // Colours are addressed by index. Index 5 reads GaugeDigitForeColor, and the checks below show
    // that index 0 is BackgroundLightColor and index 7 is GaugeTextShadowColor.
    QCOMPARE(form.SelectedColor(5), setup.GaugeDigitForeColor);
    form.SetSelectedColor(0, Qt::red);
    form.SetSelectedColor(7, Qt::blue);
    // Two spies on the same signal check that one click emits Apply exactly once and that every
    // connection receives it.
    QSignalSpy first(&form, &TFormSWSetup::Apply);
    QSignalSpy second(&form, &TFormSWSetup::Apply);
    QTest::mouseClick(form.ButtonApply(), Qt::LeftButton);
    QCOMPARE(first.count(), 1);
    QCOMPARE(second.count(), 1);
    QCOMPARE(first.at(0).at(0).value<TFormSWSetup*>(), &form);
    QCOMPARE(setup.BackgroundLightColor, QColor(Qt::red));
    QCOMPARE(setup.GaugeTextShadowColor, QColor(Qt::blue));
    // A colour that was not edited reads WinColor(0) after Apply.
    QCOMPARE(setup.BackgroundDarkColor, WinColor(0));
    // The settings folder stays empty: Apply changes only the setup object in this process.
    QVERIFY(QSettings(QSettings::NativeFormat, QSettings::UserScope, "Vantorq Research Inc.", "Veltro")
                .allKeys()
                .isEmpty());
  }
  // Rows come from a default-constructed TSWSetup, so the test checks the built-in theme.
  void everyThemeTextIsReadable_data() {
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("background");
    const TSWSetup theme;
    // Each text colour on every colour it is drawn over: the frame panels
    // run from the light to the dark background colour.
    const std::pair<const char*, std::pair<QColor, QColor>> pairs[] = {
        {"text on light panel", {theme.TextColor, theme.BackgroundLightColor}},
        {"text on dark panel", {theme.TextColor, theme.BackgroundDarkColor}},
        {"text on panel gradient", {theme.TextColor, theme.PanelGradientColor}},
        {"button text on button", {theme.ButtonTextColor, theme.ButtonColor}},
        {"button text on light panel", {theme.ButtonTextColor, theme.BackgroundLightColor}},
        {"button text on dark panel", {theme.ButtonTextColor, theme.BackgroundDarkColor}},
        {"gauge digits", {theme.GaugeDigitForeColor, theme.GaugeDigitBackColor}},
        {"gauge title", {theme.GaugeTextColor, theme.GaugeLightColor}},
        {"warning on button", {theme.WarningTextColor, theme.ButtonColor}},
        {"warning on light panel", {theme.WarningTextColor, theme.BackgroundLightColor}},
        {"selected list item", {theme.ListSelectedTextColor, theme.ListSelectedColor}},
        {"graph title on light panel", {theme.GraphTitleColor, theme.BackgroundLightColor}},
        {"graph scale on light panel", {theme.GraphScaleColor, theme.BackgroundLightColor}},
        {"graph scale on dark panel", {theme.GraphScaleColor, theme.BackgroundDarkColor}},
    };
    for (const auto& [name, colours] : pairs) QTest::newRow(name) << colours.first << colours.second;
  }
  void everyThemeTextIsReadable() {
    QFETCH(QColor, text);
    QFETCH(QColor, background);
    const double ratio = ContrastRatio(text, background);
    // A ratio below 4.5 fails, and the message gives both colours as #rrggbb together with the
    // ratio reached.
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1").arg(text.name(), background.name()).arg(ratio)));
  }

  void contrastRatioAsDefined() {
    // An exact compare holds because white and black have luminance exactly 1 and 0, giving 1.05 /
    // 0.05 = 21.
    QCOMPARE(ContrastRatio(Qt::white, Qt::black), 21.0);
    QVERIFY(std::abs(ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white) - 4.48) < 0.01);
  }

  // The test never installs an effect itself: it creates the core, disables a button and expects a
  // QGraphicsOpacityEffect to be present.
  void disabledButtonsAreDrawnFaded() {
    TCore core;
    QWidget window;
    QPalette dark = window.palette();
    // With a black window and a black button background, the brightest pixel is the text in the
    // theme's button text colour.
    dark.setColor(QPalette::Window, Qt::black);
    window.setPalette(dark);
    window.setAutoFillBackground(true);
    auto* send = new QPushButton(QStringLiteral("Send"), &window);
    send->setStyleSheet(QStringLiteral("QPushButton { background: black; color: %1; }").arg(SWSetup->ButtonTextColor.name()));
    send->setEnabled(false);
    window.show();
    // Grabbing before the window is exposed could capture nothing useful.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window's picture: an effect applies when the parent draws the button.
    const auto brightest = [&window, send] {
      // Measures the highest pixel luminance within the button's rectangle of the window's
      // picture.
      const QImage picture = window.grab(send->geometry()).toImage();
      double most = 0;
      for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) most = std::max(most, Luminance(picture.pixelColor(x, y)));
      return most;
    };
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(send->graphicsEffect());
    QVERIFY(fade != nullptr);
    QCOMPARE(fade->opacity(), TDisabledLook::DisabledOpacity);
    // Enabling removes the effect entirely rather than setting its opacity back to 1.
    window.setEnabled(true);
    send->setEnabled(true);
    QVERIFY(send->graphicsEffect() == nullptr);
    const double enabled = brightest();
    window.setEnabled(false);  // a button disabled with its window fades too
    QVERIFY(send->graphicsEffect() != nullptr);
    // Disabling the whole window must add the effect again and at least halve the brightest
    // luminance.
    QVERIFY2(brightest() < enabled / 2, "the disabled button's text is not dimmed");
  }
};

// QTEST_MAIN creates the QApplication that the widgets need. The moc include supplies the
// meta-object code for the Q_OBJECT class in this .cpp file.
QTEST_MAIN(ShellTests)
#include "shell_tests.moc"
