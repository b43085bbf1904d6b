// The selected rows or columns of the shown table as lines in a dock: one
// curve per selected row over the column axis (throttle), or one per
// selected column over the row axis (RPM). A step or a dip along a row
// shows at a glance, where the grid's numbers hide it.
//
// The dock follows the document: the table it shows and every edit at
// once; and the table grid's selection. Each curve is
// the whole row or column; the legend names its breakpoint. Hidden, the
// dock does no work. All calls come on the GUI thread.
#pragma once

#include <QDockWidget>

#include <vector>

class QComboBox;
class QLabel;
class TMapDocument;
class TXYGraph;
class TZRStringGridManager;

class TTableLineDock : public QDockWidget {
  Q_OBJECT

 public:
  enum class Curves { Rows, Columns };

  // Follows `document` and `gridManager`'s grid (neither owned).
  TTableLineDock(TMapDocument& document, TZRStringGridManager* gridManager, QWidget* parent = nullptr);
  ~TTableLineDock() override;

  TXYGraph* Graph() const { return graph_; }
  // The graph's least height, so that a dock beside it cannot squeeze it
  // to nothing.
  static constexpr int MinimumGraphHeight = 160;  // px
  // Rows over throttle, or columns over RPM.
  QComboBox* CurvesBox() const { return curvesBox_; }
  QLabel* Legend() const { return legend_; }
  // The graph's curves, first selected row (column) first.
  const std::vector<int>& CurveIds() const { return curveIds_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  Curves Shown() const;
  void Rebuild();

  TMapDocument& document_;
  TZRStringGridManager* gridManager_;
  TXYGraph* graph_;
  QComboBox* curvesBox_;
  QLabel* legend_;
  std::vector<int> curveIds_;
};
