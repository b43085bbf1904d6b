// The shell's widgets part: the application-wide objects and the hidden
// colour editor.
#include "shell/core/swsettings.h"
#include "shell/core/translate.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"
#include "shell/widgets/swsetupform.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class ShellTests : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir configDir_;

 private slots:
  void initTestCase() {
    QVERIFY(configDir_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir_.path());
  }

  void coreCreatesAndClearsTheSharedObjects() {
    {
      TCore core;
      QVERIFY(SWSetup && SWSettings && Translator);
      QCOMPARE(SWSetup->AppTitle, QString("Veltro Control Vidade"));
      QCOMPARE(ToWinColor(SWSetup->TextColor), 0x00578A00u);
      QCOMPARE(SWSetup->TextColor, QColor(0, 0x8A, 0x57));
      QCOMPARE(SWSettings->KeyPath(), SWSetup->RegistryKey);
    }
    QVERIFY(!SWSetup && !SWSettings && !Translator);
  }

  void colourEditorAppliesToTheRunningProcessOnly() {
    TSWSetup setup;
    TFormSWSetup form(nullptr, &setup);
    QCOMPARE(form.SelectedColor(5), setup.GaugeDigitForeColor);
    form.SetSelectedColor(0, Qt::red);
    form.SetSelectedColor(7, Qt::blue);
    QSignalSpy first(&form, &TFormSWSetup::Apply);
    QSignalSpy second(&form, &TFormSWSetup::Apply);
    QTest::mouseClick(form.ButtonApply(), Qt::LeftButton);
    QCOMPARE(first.count(), 1);
    QCOMPARE(second.count(), 1);
    QCOMPARE(first.at(0).at(0).value<TFormSWSetup*>(), &form);
    QCOMPARE(setup.BackgroundLightColor, QColor(Qt::red));
    QCOMPARE(setup.GaugeTextShadowColor, QColor(Qt::blue));
    QCOMPARE(setup.BackgroundDarkColor, WinColor(0));
    QVERIFY(QSettings(QSettings::NativeFormat, QSettings::UserScope, "Vantorq Research Inc.", "Veltro")
                .allKeys()
                .isEmpty());
  }
};

QTEST_MAIN(ShellTests)
#include "shell_tests.moc"
