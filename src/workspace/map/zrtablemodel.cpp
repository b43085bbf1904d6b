#include "workspace/map/zrtablemodel.h"

#include "map/model/zraxis.h"
#include "map/model/zrcellchange.h"
#include "map/model/zrtabledata.h"
#include "workspace/map/mapdocument.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace {


// Viridis, lightened a fifth of the way toward white so that the grid's bold text
// stays readable on every step; its lightness rises from end to end, which
// keeps the order visible to colour-blind eyes and in grey.
constexpr QRgb kRamp[] = {0x440154, 0x482878, 0x3E4A89, 0x31688E, 0x26828E,
                          0x1F9E89, 0x35B779, 0x6DCD59, 0xFDE725};
constexpr double kLightening = 0.2;

}  // namespace

TZRTableModel::TZRTableModel(TMapDocument* document, QObject* parent)
    : QAbstractTableModel(parent), document_(document), locale_(NumberLocale()) {
  if (document_) connect(document_, &TMapDocument::TableValuesChanged, this, &TZRTableModel::TableValuesChanged);
}

void TZRTableModel::SetTable(TZRTableData* table) {
  beginResetModel();
  table_ = table;
  locale_ = NumberLocale();
  overlay_ = nullptr;
  rangeKnown_ = false;
  endResetModel();
}

void TZRTableModel::SetOverlay(const TZRCellOverlay* overlay) {
  beginResetModel();
  overlay_ = overlay;
  endResetModel();
}

double TZRTableModel::Value(int column, int row) const { return table_ ? table_->GetValue(column, row) : 0.0; }

bool TZRTableModel::SetValue(int column, int row, double value) {
  if (document_ == nullptr || table_ == nullptr || column < 0 || row < 0 || column >= columnCount() ||
      row >= rowCount())
    return false;
  // To the nearest step the table shows, as bulk edits round.
  const double wanted = ZRRoundToDecimals(value, table_->Decimals());
  const TZRCellChange change{column, row, table_->GetValue(column, row), wanted};
  document_->EditCells(*table_, {&change, 1});
  // Compared as shown: a stored value carries the table's own binary steps.
  const double stored = table_->GetValue(column, row);
  if (ZRRoundToDecimals(stored, table_->Decimals()) != wanted) emit ValueLimited(wanted, stored);
  return true;
}

void TZRTableModel::TableValuesChanged(const TZRTableData* table, TZRCellRect cells) {
  if (table != table_) return;
  rangeKnown_ = false;
  // The colours of the heat map follow the range of the whole table.
  if (heatMap_) cells = {0, 0, columnCount() - 1, rowCount() - 1};
  emit dataChanged(index(cells.Top, cells.Left), index(cells.Bottom, cells.Right));
}

void TZRTableModel::SetHeatMap(bool on) {
  if (on == heatMap_) return;
  heatMap_ = on;
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
}

QColor TZRTableModel::DivergingColor(double balance) {
  const double b = std::clamp(std::isfinite(balance) ? balance : 0.0, -1.0, 1.0);
  const QColor end = b < 0 ? QColor(70, 130, 255) : QColor(255, 90, 70);
  const auto channel = [t = std::abs(b)](int to) { return static_cast<int>(std::lround(255.0 + (to - 255.0) * t)); };
  return QColor(channel(end.red()), channel(end.green()), channel(end.blue()));
}

QColor TZRTableModel::HeatColor(double fraction) {
  constexpr int steps = static_cast<int>(std::size(kRamp)) - 1;
  const double at = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0) * steps;
  const int low = std::min(static_cast<int>(at), steps - 1);
  const double t = at - low;
  const QColor a(kRamp[low]), b(kRamp[low + 1]);
  const auto channel = [&](int x, int y) {
    const double mixed = x + (y - x) * t;
    return static_cast<int>(std::lround(mixed + (255.0 - mixed) * kLightening));
  };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

QVariant TZRTableModel::Background(int column, int row) const {
  if (overlay_) {
    const QColor color = overlay_->CellColor(column, row);
    return color.isValid() ? QVariant(color) : QVariant();
  }
  if (!heatMap_) return QVariant();
  if (!rangeKnown_) {
    FindColourRange();
    rangeKnown_ = true;
  }
  // A flat table sits in the middle of the ramp.
  const double span = highest_ - lowest_;
  return HeatColor(span > 0 ? (table_->GetValue(column, row) - lowest_) / span : 0.5);
}

void TZRTableModel::FindColourRange() const {
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(rowCount()) * static_cast<std::size_t>(columnCount()));
  for (int r = 0; r < rowCount(); ++r)
    for (int c = 0; c < columnCount(); ++c) values.push_back(table_->GetValue(c, r));
  std::sort(values.begin(), values.end());
  // The ramp spans the 5th to the 95th percentile: one outlier (a typed
  // 250, a module's -100) takes an end colour instead of pressing every
  // other cell into one shade. Cells beyond take the end colours.
  const auto at = [&values](double fraction) {
    return values[static_cast<std::size_t>(std::lround(fraction * static_cast<double>(values.size() - 1)))];
  };
  lowest_ = at(ColourLowPercentile);
  highest_ = at(ColourHighPercentile);
  // Nearly all cells alike: the whole range, so the few others still show.
  if (highest_ <= lowest_) {
    lowest_ = values.front();
    highest_ = values.back();
  }
}

QLocale TZRTableModel::NumberLocale() {
  const QLocale user;
  QLocale plain(user.language(), user.script(), user.territory());
  plain.setNumberOptions(QLocale::OmitGroupSeparator);
  return plain;
}

QString TZRTableModel::FormatValue(double value, int decimals) { return FormatValue(value, decimals, NumberLocale()); }

QString TZRTableModel::FormatValue(double value, int decimals, const QLocale& locale) {
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const auto scaled = static_cast<std::int64_t>(std::trunc(value * static_cast<double>(scale)));
  return locale.toString(value, 'f', scaled % scale != 0 ? decimals : 0);
}

int TZRTableModel::AxisDecimals(const TZRAxis& axis) { return axis.AxisId() == ZRAxisPressure ? 2 : 0; }

QString TZRTableModel::FormatAxisValue(double value, int decimals) {
  return NumberLocale().toString(value, 'f', decimals);
}

bool TZRTableModel::ParseValue(const QString& text, double* value) { return ParseValue(text, QLocale(), value); }

bool TZRTableModel::ParseValue(const QString& text, const QLocale& locale, double* value) {
  bool ok = false;
  const QString trimmed = text.trimmed();
  *value = locale.toDouble(trimmed, &ok);
  if (!ok) *value = trimmed.toDouble(&ok);
  return ok && std::isfinite(*value);
}

int TZRTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return table_ ? std::max(1, table_->RowCount()) : 1;
}

int TZRTableModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return table_ ? std::max(1, table_->ColumnCount()) : 1;
}

QVariant TZRTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || table_ == nullptr) return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
  const double value = table_->GetValue(index.column(), index.row());
  if (role == Qt::DisplayRole) {
    return overlay_ ? overlay_->CellText(index.column(), index.row())
                    : FormatValue(value, table_->Decimals(), locale_);
  }
  if (role == Qt::EditRole) return value;
  if (role == Qt::BackgroundRole) return Background(index.column(), index.row());
  return QVariant();
}

bool TZRTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // The texts of an overlay are no values: a step or a typed key over them
  // must not reach the table.
  if (!index.isValid() || role != Qt::EditRole || overlay_) return false;
  double number = 0;
  if (value.typeId() == QMetaType::QString) {
    if (!ParseValue(value.toString(), &number)) return false;
  } else {
    bool ok = false;
    number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number)) return false;
  }
  return SetValue(index.column(), index.row(), number);
}

QVariant TZRTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  const TZRAxis* axis = table_ ? (orientation == Qt::Horizontal ? table_->ColumnAxis() : table_->RowAxis()) : nullptr;
  if (axis == nullptr || section < 0 || section >= axis->Count()) return QString();
  return FormatAxisValue(axis->GetValue(section), AxisDecimals(*axis));
}

Qt::ItemFlags TZRTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || table_ == nullptr) return Qt::ItemIsEnabled;
  if (overlay_ || document_ == nullptr) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}
