/*
 * Builds the compare overlay's cell texts and colours and the user summary of a map diff. SetTable
 * pairs the shown table with its counterpart in the owned other map. CellText and CellColor then
 * subtract the counterpart from the shown cell each time a cell is asked for. They fall back to a
 * dash and grey when the two tables differ in size. Summary lists the differing positions first,
 * then the differing tables.
 */
#include "workspace/map/compareoverlay.h"

#include <QStringList>

#include "map/edit/zrmapdiff.h"
#include "map/model/zrmap.h"
#include "map/model/zrtabledata.h"
#include "shell/widgets/core.h"

namespace {

// Background for a cell whose difference to the counterpart is exactly zero; kHigher and kLower
// follow the sign of this cell minus the other map's.
const QColor kEqual(236, 236, 236);
const QColor kHigher(240, 190, 110);  // orange: this map holds more
const QColor kLower(130, 190, 235);   // blue: this map holds less
const QColor kMissing(200, 200, 200);

// A position present in both maps falls through the switch and is reported as differing in its
// notes.
QString PositionText(const TZRPositionDifference& position, const QString& label) {
  const QString name = Translated(QStringLiteral("Map Position %1")).arg(position.Position);
  switch (position.Presence) {
    case TZRPresence::OnlyThis:
      return name + Translated(QStringLiteral(": not in ")) + label;
    case TZRPresence::OnlyOther:
      return name + Translated(QStringLiteral(": only in ")) + label;
    case TZRPresence::Both:
      break;
  }
  return name + Translated(QStringLiteral(": notes differ"));
}

QString TableText(const TZRTableDifference& table, const QString& label) {
  const QString name =
      Translated(QStringLiteral("Map %1 - %2")).arg(table.Position).arg(QString::fromStdString(table.Name));
  // The checks run in order, so the first that holds describes the table: missing on one side,
  // then another size, then the count of differing cells, with other breakpoints added to that
  // count line.
  if (table.Presence == TZRPresence::OnlyThis) return name + Translated(QStringLiteral(": not in ")) + label;
  if (table.Presence == TZRPresence::OnlyOther) return name + Translated(QStringLiteral(": only in ")) + label;
  if (table.ShapeDiffers) return name + Translated(QStringLiteral(": other size"));
  QString text = name + Translated(QStringLiteral(": %1 cell(s) differ")).arg(table.Cells.size());
  if (table.AxesDiffer) text += Translated(QStringLiteral(", other breakpoints"));
  return text;
}

}  // namespace

TCompareOverlay::TCompareOverlay(std::unique_ptr<TZRMap> other) : other_(std::move(other)) {}

TCompareOverlay::~TCompareOverlay() = default;

void TCompareOverlay::SetTable(const TZRMap* map, const TZRTableData* table) {
  table_ = table;
  // If either argument is null there is no counterpart, and Comparable then fails for every cell.
  counterpart_ =
      map != nullptr && table != nullptr ? TZRMapDiff::Counterpart(*map, *table, *other_) : nullptr;
}

bool TCompareOverlay::Comparable() const {
  // Column, row and cell counts must all match, because cells are paired by the same column and
  // row.
  return table_ != nullptr && counterpart_ != nullptr &&
         table_->ColumnCount() == counterpart_->ColumnCount() &&
         table_->RowCount() == counterpart_->RowCount() && table_->CellCount() == counterpart_->CellCount();
}

QString TCompareOverlay::CellText(int column, int row) const {
  if (!Comparable()) return QStringLiteral("-");
  const double difference = table_->GetValue(column, row) - counterpart_->GetValue(column, row);
  const QString text = TZRTableModel::FormatValue(difference, table_->Decimals());
  // Only a positive difference gets a plus and zero shows unsigned; for example 12.5 here against
  // 10.0 there gives "+2.5" at one decimal.
  return difference > 0 ? QStringLiteral("+") + text : text;
}

QColor TCompareOverlay::CellColor(int column, int row) const {
  if (!Comparable()) return kMissing;
  const double difference = table_->GetValue(column, row) - counterpart_->GetValue(column, row);
  if (difference > 0) return kHigher;
  return difference < 0 ? kLower : kEqual;
}

QString TCompareOverlay::Summary(const TZRMapDiff& diff, const QString& label, int maxLines) {
  if (diff.Equal()) return Translated(QStringLiteral("The map equals ")) + label + QStringLiteral(".");
  QStringList lines;
  for (const TZRPositionDifference& position : diff.Positions) lines << PositionText(position, label);
  for (const TZRTableDifference& table : diff.Tables) lines << TableText(table, label);
  const qsizetype total = lines.size();
  // With 25 lines and maxLines 20, the first 20 are kept and "... and 5 more" follows them.
  if (total > maxLines) {
    lines = lines.mid(0, maxLines);
    lines << Translated(QStringLiteral("... and %1 more")).arg(total - maxLines);
  }
  return Translated(QStringLiteral("Differences to ")) + label + QStringLiteral(":\n") + lines.join(QLatin1Char('\n'));
}
