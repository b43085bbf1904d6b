// The digital gauge and its segmented read-outs: formatting, "no value",
// layout of the read-outs and the title, and the read-out's own rules.
#include "components/digitalgauge.h"
#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "components/vqliquidindicator.h"

#include <QLocale>
#include <QtTest>

class GaugeTests : public QObject {
  Q_OBJECT

 private slots:
  // Every row is written for the C locale, with a point for decimals and no group separators; the
  // locale test changes the default and puts C back itself.
  void initTestCase() { QLocale::setDefault(QLocale::c()); }

  void valuesAreFormattedWithThePrecision_data() {
    QTest::addColumn<int>("precision");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("one place") << 1 << 12.345 << "12.3";
    QTest::newRow("three places") << 3 << 12.345 << "12.345";
    QTest::newRow("no places") << 0 << 12.345 << "12";
    QTest::newRow("negative") << 1 << -4.06 << "-4.1";
    QTest::newRow("large, no grouping") << 0 << 12345.0 << "12345";
  }
  void valuesAreFormattedWithThePrecision() {
    QFETCH(int, precision);
    QFETCH(double, value);
    QFETCH(QString, shown);
    TDigitalGauge gauge;
    gauge.SetPrecision(precision);
    gauge.SetValue(0, value);
    QCOMPARE(gauge.Indicator(0)->DisplayString(), shown);
    // GetValue gives back the value as set, not the rounded text, so 12.345 stays 12.345 at every
    // precision.
    QCOMPARE(gauge.GetValue(0), value);
  }

  void readingsUseDigitsTheSegmentsCanShow_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("shown");
    // Only the decimal separator follows the locale: the comma survives for German, while the
    // Arabic and Bengali rows still expect Latin digits and a point.
    QTest::newRow("decimal comma") << QLocale(QLocale::German, QLocale::Germany) << "-1234,6";
    QTest::newRow("native digits") << QLocale(QLocale::Arabic, QLocale::Egypt) << "-1234.6";
    QTest::newRow("native digits, Bengali") << QLocale(QLocale::Bengali, QLocale::Bangladesh) << "-1234.6";
  }
  void readingsUseDigitsTheSegmentsCanShow() {
    QFETCH(QLocale, locale);
    QFETCH(QString, shown);
    // C is restored before any QCOMPARE, because a failing compare returns from the test and would
    // leave this locale in place for every later test.
    QLocale::setDefault(locale);
    TDigitalGauge gauge;
    gauge.SetNumDigits(5);
    gauge.SetValue(0, -1234.56);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(gauge.Indicator(0)->DisplayString(), shown);
    // The sign takes a cell and the point none, so in five cells -1234.6 has no room for its
    // decimal and is rounded to the whole -1235.
    QCOMPARE(gauge.Indicator(0)->ShownText(), QString("-1235"));
  }

  void noValueShowsDashesUntilReformatted() {
    TDigitalGauge gauge;
    gauge.SetNumDigits(5);
    gauge.SetValue(0, 7.5);
    gauge.SetValue(0, TDigitalGauge::NoValue);
    // The stored string is sixteen dashes, while the shown text is cut to the five cells; the
    // value reads back as 0.
    QCOMPARE(gauge.Indicator(0)->DisplayString(), QString(16, '-'));
    QCOMPARE(gauge.Indicator(0)->ShownText(), QString("-----"));
    QCOMPARE(gauge.GetValue(0), 0.0);
    // A new precision reformats the stored 0 as 0.0 and replaces the dashes.
    gauge.SetPrecision(1);
    QCOMPARE(gauge.Indicator(0)->DisplayString(), QString("0.0"));

    gauge.SetValue(0, std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(gauge.Indicator(0)->DisplayString(), QString(16, '-'));
  }

  void indexOutsideTheReadOutsIsIgnored() {
    TDigitalGauge gauge;
    // A fresh gauge has one read-out, so 1 and -1 both lie outside it; neither call changes
    // anything, and the read-out keeps its four dashes.
    gauge.SetValue(1, 3.0);
    gauge.SetValue(-1, 3.0);
    QCOMPARE(gauge.GetValue(1), 0.0);
    QCOMPARE(gauge.GetValue(-1), 0.0);
    QCOMPARE(gauge.Indicator(0)->DisplayString(), QString("----"));
  }

  void numberOfReadOutsStaysWithinOneToNine() {
    TDigitalGauge gauge;
    gauge.SetDigitForeColor(Qt::red);
    gauge.SetNumDigits(4);
    // Ten and zero each leave one read-out here; neither is clamped to nine.
    gauge.SetNumIndicators(10);
    QCOMPARE(gauge.NumIndicators(), 1);
    gauge.SetNumIndicators(0);
    QCOMPARE(gauge.NumIndicators(), 1);
    gauge.SetNumIndicators(3);
    QCOMPARE(gauge.NumIndicators(), 3);
    // Read-outs added after the colour and digit count were set still take both.
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(gauge.Indicator(i)->NumberForeColor(), QColor(Qt::red));
      QCOMPARE(gauge.Indicator(i)->Color1(), QColor(Qt::red));
      QCOMPARE(gauge.Indicator(i)->SignNumber(), 4);
    }
  }

  void readOutsShareTheWidthExactly() {
    TDigitalGauge gauge;
    gauge.SetNumIndicators(3);
    gauge.SetIndicatorSpacing(12);
    gauge.resize(313, 80);
    gauge.DoResize();
    // Two gaps of 12 leave 313 - 24 = 289 pixels: 96 each, with the remaining 1 going to the last
    // read-out, and lefts stepping by 96 + 12 = 108. The read-outs sit under the 20-pixel strip
    // and fill the other 60.
    const int widths[] = {96, 96, 97}, lefts[] = {0, 108, 216};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(gauge.Indicator(i)->geometry(), QRect(lefts[i], 20, widths[i], 60));
    }
    QCOMPARE(gauge.FillObject()->geometry(), QRect(0, 0, 313, 20));
  }

  void titleFontShrinksOnTallStrips_data() {
    QTest::addColumn<QSize>("gauge");
    QTest::addColumn<int>("stripHeight");
    QTest::addColumn<int>("fontHeight");
    // In each row the strip is a quarter of the gauge height (68/4 = 17, 112/4 = 28, 200/4 = 50);
    // in the last row, 15 equals 0.3 x 50, the floor its name gives.
    QTest::newRow("245 x 17, flat") << QSize(245, 68) << 17 << 15;
    QTest::newRow("117 x 28, tall") << QSize(117, 112) << 28 << 18;
    QTest::newRow("very tall, floor at 0.3") << QSize(40, 200) << 50 << 15;
  }
  void titleFontShrinksOnTallStrips() {
    QFETCH(QSize, gauge);
    QFETCH(int, stripHeight);
    QFETCH(int, fontHeight);
    TDigitalGauge g;
    g.resize(gauge);
    g.DoResize();
    QCOMPARE(g.FillObject()->height(), stripHeight);
    QCOMPARE(g.EditLabel()->font().pixelSize(), fontHeight);
    QCOMPARE(g.EditLabel()->objectName(), QString("SubLabel"));
  }

  void readOutShowsWhatFitsItsCells_data() {
    QTest::addColumn<int>("cells");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("fits") << 5 << "12.3" << "12.3";
    QTest::newRow("point needs no cell") << 4 << "-12.3" << "-12.3";
    QTest::newRow("decimals rounded away") << 5 << "1234.56" << "1234.6";
    QTest::newRow("point dropped with them") << 4 << "1234.4" << "1234";
    // Digits come before decimals: 0.96 needs three cells, so it is rounded to one place as 1.0,
    // not cut to 0.9.
    QTest::newRow("rounded, not cut") << 2 << "0.96" << "1.0";
    // One place would give 100.0 in four cells, so 99.96 falls back to the whole 100.
    QTest::newRow("rounding carries into the whole part") << 3 << "99.96" << "100";
    QTest::newRow("negative, rounded") << 3 << "-1.96" << "-2.0";
    // When even the whole part cannot fit, every cell shows E.
    QTest::newRow("whole part too wide") << 3 << "1234" << "EEE";
    QTest::newRow("dashes cut to the cells") << 3 << "--------" << "---";
  }
  void readOutShowsWhatFitsItsCells() {
    QFETCH(int, cells);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    TVQLiquidIndicator r;
    r.SetDisplayKind(TVQLiquidIndicator::dkString);
    r.SetSignNumber(cells);
    r.SetDisplayString(text);
    QCOMPARE(r.ShownText(), shown);
  }

  void averagingIsOffUnlessAsked() {
    TVQLiquidIndicator r;
    r.SetCurValue(10);
    r.SetCurValue(20);
    QCOMPARE(r.DisplayValue(), 20.0);
    // 21 is refused and the averaging stays at 1; with 2 and averaging on, (30 + 50) / 2 = 40,
    // while before that only the last value, 20, counted.
    r.SetAveraging(21);
    QCOMPARE(r.Averaging(), 1);
    r.SetAveraging(2);
    r.SetUseAveraging(true);
    r.SetCurValue(30);
    r.SetCurValue(50);
    QCOMPARE(r.DisplayValue(), 40.0);
  }
};

QTEST_MAIN(GaugeTests)
#include "gauge_tests.moc"
