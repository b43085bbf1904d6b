/*
 * Draws the shown table's selected rows or columns as curves on an XY graph, with a coloured
 * legend below. Rebuild is the only path: it reads the document's shown table, the grid's
 * selection and the curves box, then clears and refills the graph, the legend and curveIds_. The
 * shown table changing, edits to that table, the grid's selection, the curves choice and showing
 * the dock each trigger it; while the dock is hidden, it returns at once. The x values come from
 * the other axis's breakpoints, with the point's index standing in where there is none.
 */
#include "workspace/map/tablelinedock.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

#include "components/stringgridpanel.h"
#include "components/xygraph.h"
#include "map/model/zraxis.h"
#include "map/model/zrcellchange.h"
#include "map/model/zrcelllookup.h"
#include "map/model/zrtabledata.h"
#include "shell/widgets/core.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

namespace {

// Okabe and Ito's colours, told apart by colour-blind eyes too, all bright
// enough on the dock's black.
constexpr QRgb kCurveColours[] = {0xE69F00, 0x56B4E9, 0x009E73, 0xF0E442,
                                  0x0072B2, 0xD55E00, 0xCC79A7, 0xFFFFFF};
constexpr QSize kPreferredSize(460, 340);
// Space above and below the lines, as a share of the values' range.
constexpr double kValueMargin = 0.05;

// With no axis, the curve is named by its one-based index; the third row becomes "3".
QString CurveName(const TZRAxis* axis, int index) {
  if (axis == nullptr) return QString::number(index + 1);
  return QString::fromStdString(ZRAxisName(axis->AxisId())) + QStringLiteral(" ") +
         TZRTableModel::FormatAxisValue(axis->GetValue(index), axis->Decimals());
}

}  // namespace

// The body's palette paints black behind the graph and the legend, with white label text.
TTableLineDock::TTableLineDock(TMapDocument& document, TZRStringGridManager* gridManager, QWidget* parent)
    : QDockWidget(Translated(QStringLiteral("2-D Graph")), parent), document_(document), gridManager_(gridManager) {
  setObjectName(QStringLiteral("TableLineDock"));
  auto* body = new QWidget(this);
  body->setAutoFillBackground(true);
  QPalette dark = body->palette();
  dark.setColor(QPalette::Window, Qt::black);
  dark.setColor(QPalette::WindowText, Qt::white);
  body->setPalette(dark);
  auto* layout = new QVBoxLayout(body);
  auto* choice = new QHBoxLayout;
  auto* curvesLabel = new QLabel(Translated(QStringLiteral("Curves:")), body);
  curvesBox_ = new QComboBox(body);
  curvesBox_->addItem(Translated(QStringLiteral("One per selected row, over throttle")));
  curvesBox_->addItem(Translated(QStringLiteral("One per selected column, over RPM")));
  curvesLabel->setBuddy(curvesBox_);
  choice->addWidget(curvesLabel);
  choice->addWidget(curvesBox_, 1);
  layout->addLayout(choice);
  graph_ = new TXYGraph(body);
  graph_->SetColors(QColor(128, 128, 128), Qt::white);
  graph_->setMinimumHeight(MinimumGraphHeight);
  layout->addWidget(graph_, 1);
  legend_ = new QLabel(body);
  legend_->setWordWrap(true);
  legend_->setTextFormat(Qt::RichText);
  layout->addWidget(legend_);
  setWidget(body);

  // Every source of change calls the same full Rebuild; nothing is updated piece by piece.
  const auto rebuild = [this] { Rebuild(); };
  connect(&document_, &TMapDocument::ShownTableChanged, this, rebuild);
  connect(&document_, &TMapDocument::TableValuesChanged, this, [this](const TZRTableData* table) {
    // Edits to any other table are ignored.
    if (table == document_.ShownTable()) Rebuild();
  });
  connect(gridManager_->Panel()->Grid()->selectionModel(), &QItemSelectionModel::selectionChanged, this, rebuild);
  connect(curvesBox_, &QComboBox::currentIndexChanged, this, rebuild);
}

TTableLineDock::~TTableLineDock() = default;

QSize TTableLineDock::sizeHint() const { return kPreferredSize; }

void TTableLineDock::showEvent(QShowEvent* event) {
  QDockWidget::showEvent(event);
  Rebuild();
}

TTableLineDock::Curves TTableLineDock::Shown() const {
  return curvesBox_->currentIndex() == 1 ? Curves::Columns : Curves::Rows;
}

void TTableLineDock::Rebuild() {
  // Changes made while hidden are not lost, because showEvent rebuilds on the next show.
  if (!isVisible()) return;
  graph_->Reset();
  curveIds_.clear();
  legend_->clear();
  const TZRTableData* table = document_.ShownTable();
  // The cleared graph is still repainted, so that the old curves disappear.
  if (table == nullptr || table->CellCount() == 0) {
    graph_->update();
    return;
  }
  const TVQStringGrid* grid = gridManager_->Panel()->Grid();
  const TGridRect s = grid->Selection();
  const bool rows = Shown() == Curves::Rows;
  // Along the curves: the breakpoints of the other axis.
  const TZRAxis* along = rows ? table->ColumnAxis() : table->RowAxis();
  const TZRAxis* named = rows ? table->RowAxis() : table->ColumnAxis();
  const std::vector<double> xs = ZRAxisBreakpoints(along);
  const int points = rows ? ZRCellColumns(*table) : ZRCellRows(*table);
  const int curves = rows ? ZRCellRows(*table) : ZRCellColumns(*table);
  // The selection is in grid coordinates, so the fixed header rows or columns are subtracted, and
  // clamping keeps the range inside the table. With one fixed row and grid rows 3 to 5 selected,
  // the curves are table rows 2 to 4; a header cell clamps to 0.
  const int first = std::clamp(rows ? s.Top - grid->FixedRows() : s.Left - grid->FixedCols(), 0, curves - 1);
  const int last = std::clamp(rows ? s.Bottom - grid->FixedRows() : s.Right - grid->FixedCols(), 0, curves - 1);

  // Past the axis's breakpoints, or with no axis, the point's index stands in as its x.
  const auto x = [&xs](int point) { return point < static_cast<int>(xs.size()) ? xs[static_cast<std::size_t>(point)] : point; };
  // Starting at the extremes lets the first value set both bounds.
  double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
  QStringList legend;
  for (int curve = first; curve <= last; ++curve) {
    // Colours count from the first selected curve and repeat after eight, so the ninth curve
    // reuses the first colour.
    const QColor colour(kCurveColours[static_cast<std::size_t>(curve - first) % std::size(kCurveColours)]);
    const QString name = CurveName(named, curve);
    const int id = graph_->AddCurve(name, colour);
    curveIds_.push_back(id);
    for (int point = 0; point < points; ++point) {
      const double value = rows ? table->GetValue(point, curve) : table->GetValue(curve, point);
      low = std::min(low, value);
      high = std::max(high, value);
      graph_->AddPoint(id, x(point), value);
    }
    // The name is escaped because the legend is rich text.
    legend << QStringLiteral("<span style=\"color:%1\">&#9632; %2</span>").arg(colour.name(), name.toHtmlEscaped());
  }
  legend_->setText(legend.join(QStringLiteral("&nbsp;&nbsp; ")));
  // A flat line sits in the middle of a range of two.
  const double margin = high > low ? (high - low) * kValueMargin : 1.0;
  graph_->SetYAxis(low - margin, high + margin);
  // The max keeps the x range at least one unit wide: a single point at x 0 gets 0 to 1.
  graph_->SetXAxis(x(0), std::max(x(points - 1), x(0) + 1));
  // A table without that axis looks up the title for id 0.
  const int alongId = along ? along->AxisId() : 0;
  graph_->SetAxisTitles(TZRStringGridManager::AxisTitle(alongId), QString::fromStdString(table->Name()));
  graph_->SetDecimals(along ? TZRTableModel::AxisDecimals(*along) : 0, table->Decimals());
  graph_->update();
}
