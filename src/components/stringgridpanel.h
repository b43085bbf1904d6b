// The table grid with its axis titles: the X title above the grid, the Y
// title rotated to its left, and the grid filling the rest. Republishes the
// grid's settings; setting a colour or EditEnabled repaints.
#pragma once

#include "components/vqstringgrid.h"

#include <QWidget>

class QLabel;
class TRotateLabel;

class TStringGridPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TStringGridPanel(QWidget* parent = nullptr);

  TVQStringGrid* Grid() const { return grid_; }
  QLabel* XTitle() const { return xTitle_; }
  TRotateLabel* YTitle() const { return yTitle_; }

  bool EditEnabled() const { return grid_->EditEnabled(); }
  void SetEditEnabled(bool on);
  int Options() const { return grid_->Options(); }
  void SetOptions(int options) { grid_->SetOptions(options); }
  void SetColors(const QColor& fixedHighlight, const QColor& selected, const QColor& selectedBlend,
                 const QColor& textHighlight, const QColor& textFixedHighlight, const QColor& textFixed) {
    grid_->SetColors(fixedHighlight, selected, selectedBlend, textHighlight, textFixedHighlight, textFixed);
  }
  QColor FixedColor() const { return grid_->FixedColor(); }
  void SetFixedColor(const QColor& c) { grid_->SetFixedColor(c); }
  QColor PanelColor() const { return color_; }
  void SetPanelColor(const QColor& c);
  QFont GridFont() const { return grid_->font(); }
  void SetGridFont(const QFont& font) { grid_->SetGridFont(font); }
  QFont AxisFont() const { return axisFont_; }
  void SetAxisFont(const QFont& font, const QColor& color);
  QString XAxisTitle() const;
  void SetXAxisTitle(const QString& title);
  QString YAxisTitle() const;
  void SetYAxisTitle(const QString& title);
  int ColCount() const { return grid_->ColCount(); }
  void SetColCount(int n) { grid_->SetColCount(n); }
  int RowCount() const { return grid_->RowCount(); }
  void SetRowCount(int n) { grid_->SetRowCount(n); }
  int FixedRows() const { return grid_->FixedRows(); }
  void SetFixedRows(int n) { grid_->SetFixedRows(n); }
  int FixedCols() const { return grid_->FixedCols(); }
  void SetFixedCols(int n) { grid_->SetFixedCols(n); }
  int DefaultRowHeight() const { return grid_->DefaultRowHeight(); }
  void SetDefaultRowHeight(int h) { grid_->SetDefaultRowHeight(h); }
  int DefaultColWidth() const { return grid_->DefaultColWidth(); }
  void SetDefaultColWidth(int w) { grid_->SetDefaultColWidth(w); }

  void DoResize();
  // The panel's height that shows every row of the grid: its axis title
  // and TVQStringGrid::HeightForAllRows.
  int HeightForAllRows() const;

 signals:
  // The grid's edit event, forwarded unchanged (same sender and cell).
  void SetEditText(TVQStringGrid* sender, int col, int row, const QString& value);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int TitleHeight() const;
  TVQStringGrid* grid_;
  QLabel* xTitle_;
  TRotateLabel* yTitle_;
  QFont axisFont_;
  QColor axisColor_{255, 255, 0};
  QColor color_{0, 0, 0};
};
