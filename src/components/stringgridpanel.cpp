/*
 * A Qt widget that holds a string grid, a plain label as the X title and a rotated label as the Y
 * title. It forwards most grid settings and lays out the three parts. The title band is the axis
 * font's height plus 4 pixels. The X title spans the top, the Y title the left edge, and the grid
 * the rest, so the two titles overlap in the top-left square.
 */
#include "components/stringgridpanel.h"

#include "components/rotatelabel.h"

#include <QLabel>
#include <QPainter>

TStringGridPanel::TStringGridPanel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  grid_ = new TVQStringGrid(this);
  xTitle_ = new QLabel(QStringLiteral("X AXIS"), this);
  xTitle_->setAlignment(Qt::AlignCenter);
  xTitle_->setAutoFillBackground(true);
  yTitle_ = new TRotateLabel(this);
  yTitle_->SetOrientation(900);
  yTitle_->SetCaption(QStringLiteral("Y AXIS"));
  // A signal-to-signal connection: the grid's edit event is sent on again from the panel.
  connect(grid_, &TVQStringGrid::SetEditText, this, &TStringGridPanel::SetEditText);
  // Sets axisFont_ from the widget's font and gives both titles their colours.
  SetAxisFont(font(), axisColor_);
}

void TStringGridPanel::SetEditEnabled(bool on) {
  grid_->SetEditEnabled(on);
  update();
}

void TStringGridPanel::SetPanelColor(const QColor& c) {
  color_ = c;
  // The titles use the panel colour as their background, so they are styled again.
  SetAxisFont(axisFont_, axisColor_);
  update();
}

void TStringGridPanel::SetAxisFont(const QFont& font, const QColor& color) {
  axisFont_ = font;
  axisColor_ = color;
  xTitle_->setFont(font);
  QPalette palette = xTitle_->palette();
  palette.setColor(QPalette::Window, color_);
  palette.setColor(QPalette::WindowText, color);
  xTitle_->setPalette(palette);
  yTitle_->SetFont(font);
  yTitle_->SetColors(color_, color);
  // The height of the title band follows the font, so the layout is redone.
  DoResize();
}

QString TStringGridPanel::XAxisTitle() const { return xTitle_->text(); }

void TStringGridPanel::SetXAxisTitle(const QString& title) {
  xTitle_->setText(title);
  DoResize();
}

QString TStringGridPanel::YAxisTitle() const { return yTitle_->Caption(); }

void TStringGridPanel::SetYAxisTitle(const QString& title) {
  yTitle_->SetCaption(title);
  DoResize();
}

int TStringGridPanel::TitleHeight() const { return QFontMetrics(axisFont_).height() + 4; }

int TStringGridPanel::HeightForAllRows() const { return TitleHeight() + grid_->HeightForAllRows(); }

void TStringGridPanel::DoResize() {
  const int h = TitleHeight();
  xTitle_->setGeometry(0, 0, width(), h);
  yTitle_->setGeometry(0, 0, h, height());
  // Clamped at zero, so a panel smaller than the title band gives the grid no negative size.
  grid_->setGeometry(h, h, std::max(0, width() - h), std::max(0, height() - h));
}

void TStringGridPanel::resizeEvent(QResizeEvent*) { DoResize(); }

void TStringGridPanel::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), color_); }
