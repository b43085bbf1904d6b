/*
 * A Qt widget that lays out a gradient title strip over a row of segmented read-outs and keeps the
 * settings they share. Each setter stores its value in a field and copies it to every read-out, so
 * SetNumIndicators can rebuild the read-outs and apply the stored fields again. Most setters end
 * in Refresh, which redoes the layout and repaints. Values go in through SetValue, which formats
 * them with the stored precision and decimal point, or shows sixteen dashes for no value.
 */
#include "components/digitalgauge.h"

#include "components/gradientpanel.h"
#include "components/shadowlabel.h"

#include <QPainter>

#include <cmath>

TDigitalGauge::TDigitalGauge(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  titleStrip_ = new TGradientPanel(this);
  titleStrip_->SetColors(QColor(0, 255, 0), QColor(0, 0, 0));
  titleStrip_->SetStyle(TGradientPanel::Style::Vertical);
  titleLabel_ = new TShadowLabel(QStringLiteral("Title"), titleStrip_);
  titleLabel_->setObjectName(QStringLiteral("SubLabel"));
  titleLabel_->SetAlignment(Qt::AlignCenter);
  QFont bold = titleLabel_->font();
  bold.setBold(true);
  titleLabel_->setFont(bold);
  // The gauge starts with one read-out, and SetNumIndicators never lets the count fall to zero.
  CreateIndicators(1);
  DoResize();
}

// Deletes the read-outs through the list and leaves the list empty, before QWidget's destructor
// deletes the remaining children.
TDigitalGauge::~TDigitalGauge() { indicators_.Clear(); }

void TDigitalGauge::CreateIndicators(int n) {
  for (int i = 0; i < n; ++i) {
    auto* indicator = new TVQLiquidIndicator(this);
    indicator->SetDisplayKind(TVQLiquidIndicator::dkString);
    indicator->show();
    indicators_.Add(indicator);
  }
}

void TDigitalGauge::SetValue(int index, double x) {
  TVQLiquidIndicator* r = indicators_.Get(index);
  if (!r) return;
  // A value that is not a number shows as none, like the largest double.
  if (x == NoValue || !std::isfinite(x)) {
    r->SetCurValue(0);
    // These sixteen dashes are the marker that HasValue tests for, and the value is set to 0.
    r->SetDisplayString(QString(16, QLatin1Char('-')));
    return;
  }
  r->SetCurValue(x);
  r->SetDisplayString(FormatReading(x, precision_, point_));
}

double TDigitalGauge::GetValue(int index) const {
  const TVQLiquidIndicator* r = indicators_.Get(index);
  return r ? r->DisplayValue() : 0.0;
}

bool TDigitalGauge::HasValue(int index) const {
  const TVQLiquidIndicator* r = indicators_.Get(index);
  return r && r->DisplayString() != QString(16, QLatin1Char('-'));
}

void TDigitalGauge::SetPrecision(int p) {
  precision_ = std::max(0, p);
  // Writes each read-out's value back through SetValue, so it is formatted again with the new
  // precision.
  for (int i = 0; i < NumIndicators(); ++i) SetValue(i, GetValue(i));
}

void TDigitalGauge::SetNumDigits(int n) {
  numDigits_ = n;
  for (int i = 0; i < NumIndicators(); ++i)
    if (indicators_.Get(i)->SignNumber() != n) indicators_.Get(i)->SetSignNumber(n);
  Refresh();
}

void TDigitalGauge::SetNumIndicators(int n) {
  if (n == NumIndicators() || n <= 0 || n > MaxIndicators) return;
  indicators_.Lock();
  // The new read-outs start with their own defaults, so every stored setting is applied to them
  // again below.
  indicators_.Clear();
  CreateIndicators(n);
  indicators_.Unlock();
  SetGaugeBackColor(gaugeBackColor_);
  SetDigitBackColor(digitBackColor_);
  SetDigitForeColor(digitForeColor_);
  SetIndicatorStyle(indicatorStyle_);
  SetNumDigits(numDigits_);
  SetPrecision(precision_);
  Refresh();
}

void TDigitalGauge::SetDigitForeColor(const QColor& c) {
  digitForeColor_ = c;
  for (int i = 0; i < NumIndicators(); ++i) {
    indicators_.Get(i)->SetNumberForeColor(c);
    indicators_.Get(i)->SetColor1(c);
  }
  Refresh();
}

void TDigitalGauge::SetDigitBackColor(const QColor& c) {
  digitBackColor_ = c;
  for (int i = 0; i < NumIndicators(); ++i) indicators_.Get(i)->SetNumberBackColor(c);
  Refresh();
}

void TDigitalGauge::SetGaugeBackColor(const QColor& c) {
  gaugeBackColor_ = c;
  for (int i = 0; i < NumIndicators(); ++i) indicators_.Get(i)->SetBackColor(c);
  Refresh();
}

void TDigitalGauge::SetIndicatorStyle(TIndicatorStyle s) {
  indicatorStyle_ = s;
  for (int i = 0; i < NumIndicators(); ++i) indicators_.Get(i)->SetIndicatorStyle(s);
  Refresh();
}

void TDigitalGauge::SetIndicatorSpacing(int n) {
  if (n == indicatorSpacing_) return;
  indicatorSpacing_ = n;
  Refresh();
}

void TDigitalGauge::SetTitleSize(double x) {
  if (x == titleSize_) return;
  titleSize_ = x;
  DoResize();
}

void TDigitalGauge::SetTitleLabel(const QString& caption) { titleLabel_->SetText(caption); }

void TDigitalGauge::Refresh() {
  DoResize();
  update();
}

void TDigitalGauge::DoResize() {
  const int w = width(), h = height();
  const int t = static_cast<int>(h * titleSize_);
  titleStrip_->setGeometry(0, 0, w, t);
  titleLabel_->setGeometry(0, 0, w, t);

  const int n = NumIndicators();
  // The spacing is taken out first. Each read-out then gets the remaining width divided by the
  // number of read-outs still to place, so any leftover pixels go to the last ones. For example,
  // width 101, three read-outs and spacing 5 leave 91 pixels: widths 30, 30 and 31 at x 0, 35 and
  // 70.
  int remaining = w - (n - 1) * indicatorSpacing_;
  int x = 0;
  for (int i = 0; i < n; ++i) {
    const int iw = remaining / (n - i);
    indicators_.Get(i)->setGeometry(x, t, iw, h - t);
    x += iw + indicatorSpacing_;
    remaining -= iw;
  }

  // Wide, flat strips get the full height; taller ones a smaller share.
  double f = 0.9;
  if (w != 0) {
    const double ratio = static_cast<double>(t) / w;
    // For example, height 100 and title size 0.25 give t 25. At width 100 the ratio is 0.25, so f
    // is 0.9 - 0.25 = 0.65 and the font is 16 pixels. From a ratio of 0.425 up, f stays at 0.3.
    if (ratio > 0.125) f = 0.9 - std::min(0.6, (ratio - 0.125) * 2);
  }
  const int fontHeight = static_cast<int>(t * f);
  if (fontHeight > 0) {
    QFont font = titleLabel_->font();
    font.setPixelSize(fontHeight);
    titleLabel_->setFont(font);
  }
}

void TDigitalGauge::resizeEvent(QResizeEvent*) { DoResize(); }

void TDigitalGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The widget is marked opaque, so it fills its whole area itself; the strip and the read-outs
  // paint over this fill.
  painter.fillRect(rect(), gaugeBackColor_);
}
