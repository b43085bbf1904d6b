// The shown table as a 3-D surface in a dock: the column axis across, the
// row axis in depth, the values as height, coloured with the grid's heat-map
// ramp from the lowest value to the highest (with the cells' edges as a
// wireframe on tables small enough to read them). A step, a hole or a ridge in a
// fuel table shows at a glance.
//
// The surface follows the document: the table it shows and every edit at
// once; and the table grid: its current cell (a clicked
// vertex selects its cell in the grid) and the cell trace, whose live cell
// carries a marker. With a data log set, every cell its rows fell into
// carries a dot, the larger the more rows, so the surface shows where the
// engine ran. The right mouse button turns the view, the wheel zooms,
// R resets it; each table kind keeps its own view in the settings (saved
// when the table changes and when the dock is hidden, the window closing
// included).
//
// The surface needs OpenGL. Where no context can be made, the dock shows a
// message in its place; the data it would draw is kept all the same.
// All calls come on the GUI thread.
#pragma once

#include <QDockWidget>
#include <QPointer>
#include <QtDataVisualization/QSurfaceDataProxy>
#include <cstdint>
#include <vector>

class QCustom3DItem;
class QLabel;
class QSurface3DSeries;
class QTimer;
class Q3DSurface;
class TDataLogReader;
class TMapDocument;
class TStringGridPanel;
class TZRStringGridManager;
class TZRTableData;
struct TZRCellRect;

class TTableSurfaceDock : public QDockWidget {
  Q_OBJECT

 public:
  // How often the live cell is looked up while the dock is shown.
  static constexpr int TraceInterval = 50;  // ms

  // Follows `document` and `gridManager`'s grid (neither owned).
  TTableSurfaceDock(TMapDocument& document, TZRStringGridManager* gridManager, QWidget* parent = nullptr);
  ~TTableSurfaceDock() override;

  // Whether this process can make an OpenGL context.
  static bool OpenGLAvailable();

  // The graph, once the dock was shown with OpenGL; null before and without.
  Q3DSurface* Graph() const { return graph_; }
  // In the graph's place where there is no OpenGL; null otherwise.
  QLabel* Message() const { return message_; }
  QSurface3DSeries* Series() const { return series_; }
  QSurfaceDataProxy* Proxy() const { return proxy_; }
  // The live cell's marker; hidden while there is no live cell.
  QCustom3DItem* TraceMarker() const { return marker_; }

  // A cell of the shown table the log's rows fell into, with their count.
  struct THitCell {
    int Column = 0;
    int Row = 0;
    int Count = 0;
  };

  // The log whose rows show as dots, or none. Not owned: set again (or
  // null) before it goes.
  void SetLog(const TDataLogReader* log);
  [[nodiscard]] const std::vector<THitCell>& LogHits() const { return hits_; }
  // One dot per hit cell, in the order of LogHits(), while a graph draws.
  [[nodiscard]] const std::vector<QCustom3DItem*>& HitDots() const { return hitDots_; }

  // The view of a table kind as first shown, and after R.
  void ResetView();
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateGraph();
  void ShowMessage();
  void Rebuild();
  void TableShown();
  void ValuesChanged(const TZRTableData* table, const TZRCellRect& cells);
  // The surface point of a table cell.
  QSurfaceDataItem Point(int column, int row) const;
  void UpdateTraceMarker();
  float MarkerLift() const;
  void CountLogHits();
  void DrawHitDots();
  void PlaceHitDots();
  void FollowGridCell();
  void SelectGridCell(const QPoint& position);
  void SaveView() const;
  void RestoreView();

  TMapDocument& document_;
  QPointer<TStringGridPanel> panel_;
  QSurface3DSeries* series_;
  QSurfaceDataProxy* proxy_;
  QCustom3DItem* marker_;
  Q3DSurface* graph_ = nullptr;
  QLabel* message_ = nullptr;
  QTimer* traceTimer_;
  const TDataLogReader* log_ = nullptr;
  std::vector<THitCell> hits_;
  // Owned by the graph once added.
  std::vector<QCustom3DItem*> hitDots_;
  // The axis positions of the columns and rows: the breakpoints when they
  // rise or fall throughout, else the indexes.
  QList<float> columnAt_, rowAt_;
  // The kind of the table shown, whose view is kept; 0 without a table.
  std::uint8_t kind_ = 0;
  bool followingGrid_ = false;
};
