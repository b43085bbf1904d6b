/*
 * Builds the live gallery window from three demo panels: a row of digital gauges, a fuel-table
 * grid with a cell trace, and two throttle indicators. Beside them sits a column of buttons that
 * open dialogs. A 50 ms timer in TGalleryWindow raises a shared tick and passes it to each panel's
 * Show. Each Show turns the tick into a throttle and RPM pair through SampleOperatingPoint and
 * pushes values derived from them into its widgets. The panels share no state with each other, so
 * main.cpp can build any one of them alone and call Show with a fixed tick for a screenshot.
 */
#include "gallerywindow.h"

#include "components/componentstyle.h"
#include "components/digitalgauge.h"
#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "components/stringgridpanel.h"
#include "dialogs/aboutform.h"
#include "dialogs/baseform.h"
#include "dialogs/msgform.h"
#include "dialogs/positionindicator.h"
#include "dialogs/splashform.h"
#include "samples.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"
#include "shell/widgets/swsetupform.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

// Each gauge's title, indicator count, decimal precision, digit count and layout stretch come from
// the setups table. autoFillBackground is what makes the widget paint the palette's Window colour;
// without it the dark colour set here would not be drawn.
TGaugeRow::TGaugeRow(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, TFormBase::Theme().BackgroundDarkColor);
  setPalette(p);
  struct GaugeSetup {
    const char* title;
    int indicators, precision, digits, stretch;
  };
  // The order of the entries fixes the gauges_ indices that Show writes to: index 0 is RPM and
  // index 6 is the three-indicator trim gauge. The stretches 3, 3, 2, 2, 1, 2, 4 add to 17, so the
  // trim gauge takes about 4/17 of the free row width.
  const GaugeSetup setups[] = {{"Engine RPM", 1, 0, 5, 3},  {"Throttle (%)", 1, 1, 5, 3}, {"Pulse Width", 1, 1, 4, 2},
                        {"Duty Cycle", 1, 1, 4, 2},  {"Map", 1, 0, 2, 1},          {"Total Trim", 1, 0, 3, 2},
                        {"Dial Fuel Trims (%)", 3, 0, 3, 4}};
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);
  const TGaugeColors colors = TFormBase::GaugeColors();
  for (const GaugeSetup& s : setups) {
    auto* gauge = new TDigitalGauge(this);
    StyleGauge(gauge, QString::fromLatin1(s.title), s.indicators, s.precision, s.digits, colors);
    layout->addWidget(gauge, s.stretch);
    gauges_.push_back(gauge);
  }
}

void TGaugeRow::Show(int tick) {
  double throttle = 0, rpm = 0;
  SampleOperatingPoint(tick, &throttle, &rpm);
  // Pulse width is 1.2 plus 0.11 per throttle percent, so 50% throttle gives 6.7. Duty cycle
  // scales that by rpm/1200, so 6.7 at 3600 RPM reads 20.1.
  const double pulse = 1.2 + throttle * 0.11;
  gauges_[0]->SetValue(0, rpm);
  gauges_[1]->SetValue(0, throttle);
  gauges_[2]->SetValue(0, pulse);
  gauges_[3]->SetValue(0, pulse * rpm / 1200.0);
  // Integer division makes this gauge step every 200 ticks through 1 to 4. Ticks 0–199 show 1,
  // ticks 200–399 show 2, and tick 800 wraps back to 1.
  gauges_[4]->SetValue(0, 1 + tick / 200 % 4);
  // Swings between -6 and 6 in whole steps, with one full cycle about every 126 ticks (2π / 0.05).
  gauges_[5]->SetValue(0, std::round(6 * std::sin(tick * 0.05)));
  // The dial trims are constants, so only the first six gauges move with the tick.
  gauges_[6]->SetValue(0, -4);
  gauges_[6]->SetValue(1, 2);
  gauges_[6]->SetValue(2, TDigitalGauge::NoValue);  // its knob reads nothing
}

TGridDemo::TGridDemo(QWidget* parent) : QWidget(parent) {
  panel_ = new TStringGridPanel(this);
  StyleAsMainTable(panel_);
  // The 16 by 13 size includes the header row and column, leaving 15 throttle columns by 12 RPM
  // rows of values.
  FillFuelTable(panel_->Grid(), 16, 13);
  panel_->SetXAxisTitle(QStringLiteral("Throttle (%)"));
  panel_->SetYAxisTitle(QStringLiteral("Engine RPM"));
  panel_->SetDefaultColWidth(54);
  panel_->SetDefaultRowHeight(22);
  panel_->SetEditEnabled(true);
  TVQStringGrid* grid = panel_->Grid();
  grid->SetTraceUpdateRate(50);
  grid->SetTraceDuration(2000);
  grid->SetCellTraceEnabled(true);
  grid->SetSelection(TGridRect{9, 3, 11, 4});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel_);
}

// Passes the tick's throttle and RPM to the grid as the trace position. Finding the cell under
// that point is left to the grid.
void TGridDemo::Show(int tick) {
  double throttle = 0, rpm = 0;
  SampleOperatingPoint(tick, &throttle, &rpm);
  panel_->Grid()->SetTraceValues(throttle, rpm);
}

TIndicatorDemo::TIndicatorDemo(QWidget* parent) : QWidget(parent) {
  auto* frame = new TGradientPanel(this);
  TFormBase::StyleFramePanel(frame);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame);
  const TSWSetup& theme = TFormBase::Theme();
  auto* title = new TShadowLabel(QStringLiteral("Throttle Position Sensor (V)"), frame);
  title->SetColors(theme.TextColor, theme.TextShadowColor);
  title->setGeometry(16, 10, 360, 22);
  range_ = new TRangeIndicator(frame);
  position_ = new TPositionIndicator(frame);
  // The cast lets one initializer list hold both indicators; it compiles only because
  // TPositionIndicator derives from TRangeIndicator. Giving both the same left, width, height and
  // 0–5 scale stacks them in one aligned column on the frame.
  for (TRangeIndicator* indicator : {range_, static_cast<TRangeIndicator*>(position_)}) {
    indicator->SetLeft(16);
    indicator->SetWidth(360);
    indicator->SetHeight(24);
    indicator->SetScaleMin(0);
    indicator->SetScaleMax(5);
  }
  range_->SetTop(40);
  position_->SetTop(76);
}

// Runs before the QWidget base destructor removes the frame, so both indicators are deleted while
// the frame they were placed on still exists.
TIndicatorDemo::~TIndicatorDemo() {
  delete position_;
  delete range_;
}

void TIndicatorDemo::Show(int tick) {
  double throttle = 0, rpm = 0;
  SampleOperatingPoint(tick, &throttle, &rpm);
  // Maps throttle percent onto the sensor span: 0% gives 0.55 V and 100% gives 4.45 V (0.55 + 100
  // × 0.039). The range's high end stays at 3.9 V until throttle passes about 86%, and only then
  // does it follow the voltage.
  const double volts = 0.55 + throttle * 0.039;
  range_->SetRangeLow(0.55);
  range_->SetRangeHigh(std::max(volts, 3.9));
  position_->SetRangeLow(0.55);
  position_->SetRangeHigh(4.45);
  position_->SetPosition(volts);
}

TGalleryWindow::TGalleryWindow() {
  setWindowTitle(QStringLiteral("Veltro component gallery"));
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0, 0, 0));
  setPalette(p);
  setAutoFillBackground(true);

  gauges_ = new TGaugeRow(this);
  gauges_->setMinimumHeight(100);
  grid_ = new TGridDemo(this);
  indicators_ = new TIndicatorDemo(this);
  // The fixed 392×112 matches the size main.cpp uses when it grabs this panel alone. The panel
  // goes into the button column under the stretch, so it sits at the bottom right.
  indicators_->setFixedSize(392, 112);

  auto* buttons = new QVBoxLayout;
  // Each button is connected with this window as the context object, so its slot is dropped when
  // the window is destroyed.
  auto addButton = [&](const QString& text, auto&& onClick) {
    auto* button = new QPushButton(text, this);
    connect(button, &QPushButton::clicked, this, onClick);
    buttons->addWidget(button);
  };
  addButton(QStringLiteral("About"), [this] { TFormAbout(this).Execute(); });
  // With no parent the splash opens as its own top-level window. WA_DeleteOnClose frees it when
  // the 2 s single-shot closes it. Because the timer's context is the splash, the timer is also
  // dropped if the splash is closed and deleted first.
  addButton(QStringLiteral("Splash"), [] {
    auto* splash = new TFormSplash;
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    QTimer::singleShot(2000, splash, &QWidget::close);
  });
  addButton(QStringLiteral("Progress"), [this] {
    auto* msg = new TFormMsg(this);
    msg->setAttribute(Qt::WA_DeleteOnClose);
    // Queues 21 single-shots at 100 ms steps from 0 to 2000 ms. Step i shows "Reading Table i of
    // 20" at i × 5 percent, so step 10 is 50%. The last step closes the form, and WA_DeleteOnClose
    // then deletes it. Using msg as the context drops any timers still pending if the form goes
    // away earlier.
    for (int i = 0; i <= 20; ++i)
      QTimer::singleShot(i * 100, msg, [msg, i] {
        msg->SetMessage(QStringLiteral("Reading Table %1 of 20").arg(i));
        msg->SetProgress(i * 5);
        if (i == 20) msg->close();
      });
  });
  addButton(QStringLiteral("Colors"), [this] {
    TFormSWSetup form(this, SWSetup);
    form.exec();
  });
  buttons->addStretch();
  buttons->addWidget(indicators_);

  auto* lower = new QHBoxLayout;
  lower->addWidget(grid_, 1);
  lower->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gauges_);
  layout->addLayout(lower, 1);
  resize(1280, 620);

  // Fires 20 times a second. tick_ starts at 0, so the first values shown belong to tick 1, and
  // until then the panels keep their constructor state.
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &TGalleryWindow::Tick);
  timer_->start(50);
}

void TGalleryWindow::Tick() {
  ++tick_;
  gauges_->Show(tick_);
  grid_->Show(tick_);
  indicators_->Show(tick_);
}
