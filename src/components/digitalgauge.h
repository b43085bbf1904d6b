// A live number display: a title strip on top and one to nine segmented
// read-outs side by side below it. The largest double means "no value" and
// shows dashes. The gauge knows nothing about channels; its users write
// values into it.
#pragma once

#include "components/liquidindicatorlist.h"
#include "components/vqliquidindicator.h"

#include <QColor>
#include <QWidget>

#include <limits>

class TGradientPanel;
class TShadowLabel;

class TDigitalGauge : public QWidget {
  Q_OBJECT

 public:
  static constexpr double NoValue = std::numeric_limits<double>::max();
  static constexpr int MaxIndicators = 9;

  explicit TDigitalGauge(QWidget* parent = nullptr);
  ~TDigitalGauge() override;

  // An index outside the read-outs is ignored (GetValue gives 0.0).
  void SetValue(int index, double x);
  double GetValue(int index) const;
  // The read-out shows a value rather than the no-value dashes.
  bool HasValue(int index) const;

  int Precision() const { return precision_; }
  void SetPrecision(int p);
  int NumDigits() const { return numDigits_; }
  void SetNumDigits(int n);
  int NumIndicators() const { return indicators_.Count(); }
  // Ignored unless 1 to 9 and different from the current count.
  void SetNumIndicators(int n);
  QColor DigitForeColor() const { return digitForeColor_; }
  void SetDigitForeColor(const QColor& c);
  QColor DigitBackColor() const { return digitBackColor_; }
  void SetDigitBackColor(const QColor& c);
  QColor GaugeBackColor() const { return gaugeBackColor_; }
  void SetGaugeBackColor(const QColor& c);
  TIndicatorStyle IndicatorStyle() const { return indicatorStyle_; }
  void SetIndicatorStyle(TIndicatorStyle s);
  int IndicatorSpacing() const { return indicatorSpacing_; }
  void SetIndicatorSpacing(int n);
  double TitleSize() const { return titleSize_; }
  void SetTitleSize(double x);
  // Copies a caption into the title label.
  void SetTitleLabel(const QString& caption);

  TVQLiquidIndicator* Indicator(int index) const { return indicators_.Get(index); }
  // The title strip; its gradient colours are the users' to set.
  TGradientPanel* FillObject() const { return titleStrip_; }
  TShadowLabel* EditLabel() const { return titleLabel_; }

  void Refresh();
  void DoResize();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void CreateIndicators(int n);

  double titleSize_ = 0.25;
  QColor digitForeColor_{0, 0, 0};
  QColor digitBackColor_{0, 0, 0};
  QColor gaugeBackColor_{0, 0, 0};
  int numDigits_ = 0;
  int precision_ = 1;
  // The user's decimal separator, looked up once: readings are formatted
  // many times a second.
  const QChar point_ = ReadingPoint();
  TIndicatorStyle indicatorStyle_ = TIndicatorStyle::Normal;
  int indicatorSpacing_ = 5;
  TLiquidIndicatorList indicators_;
  TGradientPanel* titleStrip_;
  TShadowLabel* titleLabel_;
};
