/*
 * Shows the shown table as a heat-coloured 3-D surface, with a red marker above the grid's traced
 * cell and white dots on the cells that log rows fall in. The data proxy, series and marker are
 * made at construction; the Q3DSurface is made only on first show, and only if an OpenGL context
 * can be made current, otherwise a message label stands in its place. Rebuild refills the proxy
 * from the table; ValuesChanged patches small regions point by point. The surface's selected point
 * and the grid's current cell follow each other, and followingGrid_ breaks the loop between them.
 * The camera is saved per table kind in the settings and restored after each table change.
 */
#include "workspace/map/tablesurfacedock.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMainWindow>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/Q3DTheme>
#include <QtDataVisualization/QCustom3DItem>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtDataVisualization/QValue3DAxis>
#include <algorithm>
#include <cmath>

#include "channels/logging/datalogreader.h"
#include "components/stringgridpanel.h"
#include "logmaps/logfuelsuggestion.h"
#include "map/build/zrcellstatistics.h"
#include "map/model/zraxis.h"
#include "map/model/zrtabledata.h"
#include "shell/core/swsettings.h"
#include "shell/widgets/core.h"
#include "map/model/zrcellchange.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

namespace {

// A region of at most this many cells is changed point by point; a larger
// one (a bulk edit, an undo) replaces the whole array at once.
constexpr int kPointwiseCells = 64;
// Stops of the heat-map ramp along the surface's value range.
constexpr int kGradientStops = 10;
// The marker's size, as a share of the graph.
constexpr float kMarkerScale = 0.14f;
// The marker stands this share of the value range above its point, so that
// the surface does not hide it.
constexpr float kMarkerLift = 0.06f;
// Up to this many breakpoints each way the cells' edges are drawn as a
// wireframe; on larger tables the lines run together into a mesh that hides
// the colours and doubles the drawing.
constexpr int kWireframeBreakpoints = 32;
// A hit dot's size, as a share of the graph: the cell with the most rows
// gets the largest, one with a single row the smallest.
constexpr float kHitScaleMin = 0.025f;
constexpr float kHitScaleMax = 0.07f;
// The labels' font size; the graph scales its labels with the view, and the
// theme's own size reads too small in a dock.
constexpr int kLabelPointSize = 56;
// The opening view: from the front right, a little above.
constexpr float kDefaultXRotation = -40.0f;
constexpr float kDefaultYRotation = 30.0f;
constexpr float kDefaultZoom = 115.0f;
// Narrower than this, the surface is too small to read.
constexpr QSize kMinimumGraphSize(380, 320);
constexpr QSize kPreferredSize(560, 480);

// Eleven stops, at 0, 0.1 up to 1, each taking TZRTableModel::HeatColor at that fraction of the
// range.
QLinearGradient HeatGradient() {
  QLinearGradient gradient;
  for (int stop = 0; stop <= kGradientStops; ++stop) {
    const double at = static_cast<double>(stop) / kGradientStops;
    gradient.setColorAt(at, TZRTableModel::HeatColor(at));
  }
  return gradient;
}

// A tiny single-colour image gives a custom item a flat colour.
QImage PlainTexture(const QColor& color) {
  QImage texture(2, 2, QImage::Format_RGB32);
  texture.fill(color);
  return texture;
}

// One mesh serves both the trace marker and the hit dots, scaled differently.
const QString kMarkerMesh = QStringLiteral(":/veltro/surface/surfacemarker.obj");

// Breakpoints that rise or fall throughout place the points; anything else
// (a fresh table's zero axis) spreads them evenly.
QList<float> AxisPositions(const TZRAxis* axis, int count) {
  QList<float> positions(count);
  for (int i = 0; i < count; ++i) positions[i] = static_cast<float>(i);
  if (axis == nullptr || axis->Count() != count || count < 2) return positions;
  QList<float> values(count);
  for (int i = 0; i < count; ++i) values[i] = static_cast<float>(axis->GetValue(i));
  bool rising = true, falling = true;
  for (int i = 1; i < count; ++i) {
    rising = rising && values[i] > values[i - 1];
    falling = falling && values[i] < values[i - 1];
  }
  return rising || falling ? values : positions;
}

// The kind is written as two hex digits, so kind 10 gives the key ending "0a".
QString ViewKey(std::uint8_t kind) {
  return QStringLiteral("Surface View %1").arg(kind, 2, 16, QLatin1Char('0'));
}

// With no settings, views are neither saved nor restored.
QSettings* Settings() { return SWSettings ? SWSettings->Accessor() : nullptr; }

}  // namespace

// Rebuild and CountLogHits fill the proxy and the hit list now, while graph_ is still null, so
// axis titles and dots wait until CreateGraph.
TTableSurfaceDock::TTableSurfaceDock(TMapDocument& document, TZRStringGridManager* gridManager, QWidget* parent)
    : QDockWidget(Translated(QStringLiteral("3-D View")), parent),
      document_(document),
      panel_(gridManager->Panel()),
      proxy_(new QSurfaceDataProxy),
      traceTimer_(new QTimer(this)) {
  setObjectName(QStringLiteral("TableSurfaceDock"));
  setWidget(new QWidget(this));
  new QVBoxLayout(widget());
  widget()->layout()->setContentsMargins(0, 0, 0, 0);

  series_ = new QSurface3DSeries(proxy_, this);
  series_->setBaseGradient(HeatGradient());
  series_->setColorStyle(Q3DTheme::ColorStyleRangeGradient);
  series_->setItemLabelFormat(QStringLiteral("@xLabel, @zLabel: @yLabel"));
  // Parented to the dock, the marker exists before the graph; it stays hidden until a traced cell
  // is live.
  marker_ = new QCustom3DItem(kMarkerMesh, {}, QVector3D(kMarkerScale, kMarkerScale, kMarkerScale), {},
                              PlainTexture(QColor(255, 32, 32)), this);
  marker_->setVisible(false);

  connect(&document_, &TMapDocument::ShownTableChanged, this, &TTableSurfaceDock::TableShown);
  connect(&document_, &TMapDocument::TableValuesChanged, this, &TTableSurfaceDock::ValuesChanged);
  TVQStringGrid* grid = panel_->Grid();
  // The surface follows the grid's current cell, not its selection range.
  connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TTableSurfaceDock::FollowGridCell);
  connect(series_, &QSurface3DSeries::selectedPointChanged, this, &TTableSurfaceDock::SelectGridCell);
  // The traced cell is polled by this timer, started in showEvent and stopped in hideEvent.
  traceTimer_->setInterval(TraceInterval);
  connect(traceTimer_, &QTimer::timeout, this, &TTableSurfaceDock::UpdateTraceMarker);
  Rebuild();
  CountLogHits();
}

TTableSurfaceDock::~TTableSurfaceDock() = default;

// The context and the offscreen surface are temporary and go on return; a context that cannot be
// made current counts as no OpenGL.
bool TTableSurfaceDock::OpenGLAvailable() {
  QOpenGLContext context;
  if (!context.create()) return false;
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
  context.doneCurrent();
  return true;
}

void TTableSurfaceDock::showEvent(QShowEvent* event) {
  QDockWidget::showEvent(event);
  // Only the first show builds the graph or the message, and neither is replaced later; later
  // shows only resume the trace.
  if (graph_ == nullptr && message_ == nullptr) {
    // A main window gives a dock its minimum width; the surface wants more.
    if (auto* window = qobject_cast<QMainWindow*>(parentWidget()))
      window->resizeDocks({this}, {kPreferredSize.width()}, Qt::Horizontal);
    if (OpenGLAvailable())
      CreateGraph();
    else
      ShowMessage();
  }
  // Places the marker at once rather than one timer interval later.
  UpdateTraceMarker();
  traceTimer_->start();
}

void TTableSurfaceDock::hideEvent(QHideEvent* event) {
  traceTimer_->stop();
  // Saving on hide keeps the current kind's view when the dock is closed.
  SaveView();
  QDockWidget::hideEvent(event);
}

QSize TTableSurfaceDock::sizeHint() const { return kPreferredSize; }

void TTableSurfaceDock::CreateGraph() {
  // Q3DSurface is a window, not a widget; createWindowContainer below embeds it in the dock.
  graph_ = new Q3DSurface;
  graph_->activeTheme()->setType(Q3DTheme::ThemeEbony);
  QFont font = graph_->activeTheme()->font();
  font.setPointSize(kLabelPointSize);
  graph_->activeTheme()->setFont(font);
  graph_->setSelectionMode(QAbstract3DGraph::SelectionItem);
  // Shadows add a drawing pass and show nothing a tuner reads.
  graph_->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
  // As deep as wide: the row axis reads as well as the column axis.
  graph_->setHorizontalAspectRatio(1.0);
  graph_->axisX()->setTitleVisible(true);
  graph_->axisZ()->setTitleVisible(true);
  graph_->axisX()->setLabelFormat(QStringLiteral("%.0f"));
  graph_->axisZ()->setLabelFormat(QStringLiteral("%.0f"));
  graph_->axisY()->setLabelFormat(QStringLiteral("%.1f"));
  graph_->addSeries(series_);
  graph_->addCustomItem(marker_);
  // The filter goes on the graph window, where the key presses arrive.
  graph_->installEventFilter(this);
  QWidget* container = QWidget::createWindowContainer(graph_, widget());
  // StrongFocus lets a click give the container focus, so keys reach the graph.
  container->setFocusPolicy(Qt::StrongFocus);
  container->setMinimumSize(kMinimumGraphSize);
  widget()->layout()->addWidget(container);
  container->show();
  // Rebuilt again so the new axes get their titles; then the hits counted at construction get
  // their dots, and the saved view returns.
  Rebuild();
  DrawHitDots();
  RestoreView();
}

void TTableSurfaceDock::ShowMessage() {
  message_ = new QLabel(Translated(QStringLiteral("The 3-D view needs OpenGL, which is not available here. "
                                                  "The table grid shows every value.")),
                        widget());
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignCenter);
  message_->setMargin(12);
  widget()->layout()->addWidget(message_);
  message_->show();
}

// R is consumed; every other event goes on as usual.
bool TTableSurfaceDock::eventFilter(QObject* watched, QEvent* event) {
  if (watched == graph_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_R) {
    ResetView();
    return true;
  }
  return QDockWidget::eventFilter(watched, event);
}

void TTableSurfaceDock::ResetView() {
  if (graph_ == nullptr) return;
  Q3DCamera* camera = graph_->scene()->activeCamera();
  camera->setCameraPosition(kDefaultXRotation, kDefaultYRotation, kDefaultZoom);
  // An empty target centres the camera again.
  camera->setTarget({});
}

// The view of the table kind shown until now is kept before the next
// table's shows.
void TTableSurfaceDock::TableShown() {
  // SaveView must come first: Rebuild replaces kind_ with the new table's kind.
  SaveView();
  Rebuild();
  CountLogHits();
  RestoreView();
}

void TTableSurfaceDock::Rebuild() {
  const TZRTableData* table = document_.ShownTable();
  // Kind 0 stands for no table; SaveView and RestoreView skip it.
  kind_ = table ? table->Kind() : 0;
  const int columns = table ? ZRCellColumns(*table) : 0;
  const int rows = table ? ZRCellRows(*table) : 0;
  columnAt_ = AxisPositions(table ? table->ColumnAxis() : nullptr, columns);
  rowAt_ = AxisPositions(table ? table->RowAxis() : nullptr, rows);
  // A 16 by 16 table gets the wireframe; 40 columns with 16 rows draw the surface only.
  const bool wireframe = columns <= kWireframeBreakpoints && rows <= kWireframeBreakpoints;
  series_->setDrawMode(wireframe ? QSurface3DSeries::DrawSurfaceAndWireframe : QSurface3DSeries::DrawSurface);
  // Proxy row i holds table row i, one item per column.
  auto* array = new QSurfaceDataArray;
  array->reserve(rows);
  for (int row = 0; row < rows; ++row) {
    auto* line = new QSurfaceDataRow(columns);
    for (int column = 0; column < columns; ++column) (*line)[column] = Point(column, row);
    array->append(line);
  }
  proxy_->resetArray(array);
  // Titles are set only once the graph exists; the grid panel's titles keep the two views labelled
  // alike, with the table's rows along Z.
  if (graph_ && panel_) {
    graph_->axisX()->setTitle(panel_->XAxisTitle());
    graph_->axisZ()->setTitle(panel_->YAxisTitle());
  }
  // With the array replaced, the selection and the trace marker are placed again against it.
  FollowGridCell();
  UpdateTraceMarker();
}

void TTableSurfaceDock::ValuesChanged(const TZRTableData* table, const TZRCellRect& changed) {
  if (table == nullptr || table != document_.ShownTable()) return;
  // A changed size forces a full rebuild and a fresh hit count, because hit cells are indexed by
  // row and column.
  if (proxy_->rowCount() != ZRCellRows(*table) || proxy_->columnCount() != ZRCellColumns(*table)) {
    Rebuild();
    CountLogHits();
    return;
  }
  // Rows 2 to 5 by columns 0 to 15 give 4 × 16 = 64 cells, still point by point; one more row
  // means a full rebuild.
  const int cells = (changed.Bottom - changed.Top + 1) * (changed.Right - changed.Left + 1);
  if (cells > kPointwiseCells) {
    Rebuild();
    // The dots follow the new heights; the hit list itself is kept.
    PlaceHitDots();
    return;
  }
  for (int row = changed.Top; row <= changed.Bottom; ++row)
    for (int column = changed.Left; column <= changed.Right; ++column)
      proxy_->setItem(row, column, Point(column, row));
  UpdateTraceMarker();
  PlaceHitDots();
}

// Needs a shown table, with column and row inside columnAt_ and rowAt_. X is the column's place, Y
// the cell's value, Z the row's place.
QSurfaceDataItem TTableSurfaceDock::Point(int column, int row) const {
  return QSurfaceDataItem(
      QVector3D(columnAt_[column], static_cast<float>(document_.ShownTable()->GetValue(column, row)), rowAt_[row]));
}

void TTableSurfaceDock::UpdateTraceMarker() {
  const TVQStringGrid* grid = panel_ ? panel_->Grid() : nullptr;
  // Trace coordinates include the fixed headers; subtracting them gives table cells, and -1 with
  // no grid.
  const int column = grid ? grid->TraceCol() - grid->FixedCols() : -1;
  const int row = grid ? grid->TraceRow() - grid->FixedRows() : -1;
  const bool live = grid && grid->CellTraceEnabled() && column >= 0 && row >= 0 && row < proxy_->rowCount() &&
                    column < proxy_->columnCount();
  if (live) marker_->setPosition(proxy_->itemAt(row, column)->position() + QVector3D(0, MarkerLift(), 0));
  // Visibility is set only on a change, since the timer calls this again and again.
  if (marker_->isVisible() != live) marker_->setVisible(live);
}

float TTableSurfaceDock::MarkerLift() const {
  if (graph_ == nullptr) return 0;
  // A Y axis from 0 to 20 gives a lift of 0.06 × 20 = 1.2; before the graph exists, the lift is 0.
  return kMarkerLift * (graph_->axisY()->max() - graph_->axisY()->min());
}

// The log is not owned; null clears the dots.
void TTableSurfaceDock::SetLog(const TDataLogReader* log) {
  log_ = log;
  CountLogHits();
}

void TTableSurfaceDock::CountLogHits() {
  hits_.clear();
  const TZRTableData* table = document_.ShownTable();
  if (log_ != nullptr && table != nullptr && table->RowAxis() != nullptr) {
    // Every row placed in a cell has its RPM, so the RPM's column counts them.
    const int rpmColumn = logmaps::AxisColumn(*log_, table->RowAxis());
    const TZRCellStatistics statistics = logmaps::CellStatistics(*log_, *table, rpmColumn);
    // Clipped to the proxy's size, so counts beyond the surface are dropped.
    const int rows = std::min(statistics.RowCount(), static_cast<int>(proxy_->rowCount()));
    const int columns = std::min(statistics.ColumnCount(), static_cast<int>(proxy_->columnCount()));
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < columns; ++column)
        if (const int count = statistics.Count(column, row); count > 0) hits_.push_back({column, row, count});
  }
  DrawHitDots();
}

void TTableSurfaceDock::DrawHitDots() {
  if (graph_ == nullptr) return;
  // Old dots leave the graph before the new ones are made.
  for (QCustom3DItem* dot : hitDots_) graph_->removeCustomItem(dot);
  hitDots_.clear();
  // most starts at 1, so the ratio below never divides by zero.
  int most = 1;
  for (const THitCell& hit : hits_) most = std::max(most, hit.Count);
  const QImage texture = PlainTexture(Qt::white);
  for (const THitCell& hit : hits_) {
    // With most at 100, a cell of 25 gives sqrt(0.25) = 0.5 and a scale of 0.025 + 0.045 × 0.5 =
    // 0.0475.
    const float scale =
        kHitScaleMin + (kHitScaleMax - kHitScaleMin) * std::sqrt(static_cast<float>(hit.Count) / most);
    auto* dot = new QCustom3DItem(kMarkerMesh, {}, QVector3D(scale, scale, scale), {}, texture);
    graph_->addCustomItem(dot);
    hitDots_.push_back(dot);
  }
  PlaceHitDots();
}

void TTableSurfaceDock::PlaceHitDots() {
  // Half the live marker's lift: the dots sit on the surface, the marker above them.
  const QVector3D lift(0, MarkerLift() / 2, 0);
  for (std::size_t i = 0; i < hitDots_.size(); ++i)
    hitDots_[i]->setPosition(proxy_->itemAt(hits_[i].Row, hits_[i].Column)->position() + lift);
}

void TTableSurfaceDock::FollowGridCell() {
  const TVQStringGrid* grid = panel_ ? panel_->Grid() : nullptr;
  if (grid == nullptr) return;
  // The series' point is (row, column), so x holds the table row and y the column, headers
  // subtracted.
  const QPoint point(grid->Row() - grid->FixedRows(), grid->Col() - grid->FixedCols());
  const bool inside =
      point.x() >= 0 && point.y() >= 0 && point.x() < proxy_->rowCount() && point.y() < proxy_->columnCount();
  // The flag keeps SelectGridCell from sending this change back to the grid.
  followingGrid_ = true;
  // A header cell, outside the table, clears the surface's selection.
  series_->setSelectedPoint(inside ? point : QSurface3DSeries::invalidSelectionPosition());
  followingGrid_ = false;
}

void TTableSurfaceDock::SelectGridCell(const QPoint& position) {
  TVQStringGrid* grid = panel_ ? panel_->Grid() : nullptr;
  // Ignored while following the grid, and on a cleared selection.
  if (followingGrid_ || grid == nullptr || position == QSurface3DSeries::invalidSelectionPosition()) return;
  // position.x is the table row and y the column; adding the headers gives grid coordinates again.
  const int column = position.y() + grid->FixedCols();
  const int row = position.x() + grid->FixedRows();
  grid->SetCurrentCell(column, row);
  // The selection narrows to that one cell.
  grid->SetSelection(TGridRect{column, row, column, row});
}

void TTableSurfaceDock::SaveView() const {
  QSettings* settings = Settings();
  // Nothing is saved before the graph exists, for kind 0, or with no settings.
  if (graph_ == nullptr || kind_ == 0 || settings == nullptr) return;
  const Q3DCamera* camera = graph_->scene()->activeCamera();
  // Three numbers separated by spaces, the default view giving "-40 30 115".
  settings->setValue(
      ViewKey(kind_),
      QStringLiteral("%1 %2 %3").arg(camera->xRotation()).arg(camera->yRotation()).arg(camera->zoomLevel()));
}

void TTableSurfaceDock::RestoreView() {
  if (graph_ == nullptr) return;
  QSettings* settings = Settings();
  const QStringList view = settings && kind_ != 0
                               ? settings->value(ViewKey(kind_)).toString().split(QLatin1Char(' '))
                               : QStringList();
  // A kind never saved, or any missing or unreadable number, falls back to the default view.
  bool ok[3] = {false, false, false};
  const float x = view.size() == 3 ? view[0].toFloat(&ok[0]) : 0;
  const float y = view.size() == 3 ? view[1].toFloat(&ok[1]) : 0;
  const float zoom = view.size() == 3 ? view[2].toFloat(&ok[2]) : 0;
  if (ok[0] && ok[1] && ok[2])
    graph_->scene()->activeCamera()->setCameraPosition(x, y, zoom);
  else
    ResetView();
}
