// The map editor's rules for map files and for sending, without any user
// interface: which files it opens and how imported maps are reduced to the
// tuner's fuel tables, when a map must be demoted before it is saved or
// sent, how a single-position map file is merged into the module's map, the
// module's memory limits, and the progress of a transfer in percent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "map/model/zrmap.h"

class TZRMapBuilder;
class TDemoteTableSelectionList;

// What a map file is, by its extension (compared without regard to case).
enum TMapFileKind : int {
  MapFileNone = 0,     // not a map file: nothing is opened
  MapFileOlder = 1,    // ".qvm": a map file of the older product line
  MapFileOwn = 2,      // ".lvm"
  MapFileForeign = 3,  // ".vqm": imported
};

// Chooses, for one position being demoted to `targetMode`, the old tables
// that fill each new table; `current` is the map before demotion. Returns
// null when the user cancels.
using TDemoteChooser = std::function<std::unique_ptr<TDemoteTableSelectionList>(
    std::int32_t position, std::uint8_t targetMode, const TZRMap& current)>;

class TMapEditorRules {
 public:
  // Fuel tables of the tuner maps are over RPM rows and TPS columns.
  static constexpr std::uint8_t FuelKind = 0x40;
  static constexpr std::int32_t RowAxisId = 28;
  static constexpr std::int32_t ColumnAxisId = 197;
  // Positions a header record can name.
  static constexpr std::int32_t PositionLimit = 64;

  static TMapFileKind FileKind(const std::string& path);

  // Reduces an opened or imported map to the tuner's fuel tables over RPM
  // rows and TPS columns. For older and foreign maps the tuner device map
  // first becomes a copy of the primary one. Every other device map is
  // emptied.
  static void ImportPostProcess(TZRMap& map, TMapFileKind kind, TZRMapBuilder& builder);

  // True when some tuner position has fuel tables split by gear.
  static bool NeedsDemotion(const TZRMap& map);
  // Cylinder Advanced for a position split by cylinder and gear, else Basic.
  static std::uint8_t DemotionTargetMode(const TZRMap& map, std::int32_t position);
  // A copy of the map with every tuner position's fuel tables rebuilt in its
  // target mode and filled from the chooser's selections; null when the
  // chooser cancels.
  static std::unique_ptr<TZRMap> DemoteMap(const TZRMap& map, TZRMapBuilder& builder,
                                           const TDemoteChooser& chooser);

  // A copy of the map holding only position `position`, renumbered 1: how
  // every map file and backup holds a position.
  static std::unique_ptr<TZRMap> SinglePositionCopy(const TZRMap& map, std::int32_t position,
                                                    TZRMapBuilder& builder);

  // The number of the only tuner position of a map read from a file; -1
  // when the map is not such a map. A send merges such a map into the
  // module's map instead of replacing it.
  static std::int32_t SinglePositionOfFileMap(const TZRMap& map);
  static bool IsValidTargetPosition(std::int32_t position) {
    return position >= 0 && position < PositionLimit;
  }
  static bool PositionOccupied(const TZRMap& deviceMap, std::int32_t position);
  // Replaces position `target` of the module's map (everywhere) by the only
  // tuner position `source` of the file map.
  static void MergeSinglePosition(TZRMap& deviceMap, const TZRMap& fileMap, std::int32_t source,
                                  std::int32_t target, TZRMapBuilder& builder);

  // True when the tuner device map's table and header memory use are both
  // at most 100 percent.
  static bool FitsDeviceMemory(const TZRMap& map);

  // Percent done of module `module` of `modules`, with `done` of `total`
  // items of that module transferred.
  static double TransferProgress(int module, int modules, int total, int done);
};
