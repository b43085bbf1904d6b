// Compare mode of the table grid: the cells show, for the table shown, each
// cell's difference to the same table (same identity) of another map: the
// module's or a file's. Equal cells show 0 on a neutral background; a cell
// higher here shows "+n" on orange, one lower "-n" on blue (a pair that
// colour-blind eyes tell apart). A table the other map lacks shows dashes.
//
// The overlay owns a copy of the other map; the table shown belongs to the
// editor's map and must be set again (SetTable) before that map goes. The
// differences are computed as the cells are drawn, so edits show at once.
// GUI thread only.
#pragma once

#include <QString>
#include <memory>

#include "workspace/map/zrtablemodel.h"

class TZRMap;
class TZRMapDiff;
class TZRTableData;

class TCompareOverlay : public TZRCellOverlay {
 public:
  explicit TCompareOverlay(std::unique_ptr<TZRMap> other);
  ~TCompareOverlay() override;

  // Points the overlay at `table` of `map` (null for none) and finds its
  // counterpart in the other map.
  void SetTable(const TZRMap* map, const TZRTableData* table);

  QString CellText(int column, int row) const override;
  QColor CellColor(int column, int row) const override;

  // The positions and tables that differ, one per line, for the user; at
  // most `maxLines` lines and a last one that counts the rest. `label`
  // names the other map: "the module", "tune.lvm".
  static QString Summary(const TZRMapDiff& diff, const QString& label, int maxLines = 20);

 private:
  [[nodiscard]] bool Comparable() const;

  std::unique_ptr<TZRMap> other_;
  const TZRTableData* table_ = nullptr;
  const TZRTableData* counterpart_ = nullptr;
};
