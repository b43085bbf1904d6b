// Feeds arbitrary bytes to the import of older ".vqm" maps and to the map
// editor's reduction of the result. Both must end without crashing, reading
// outside a buffer or allocating beyond what the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "map/build/mapeditorrules.h"
#include "map/build/zrmapimport.h"
#include "memoryfile.h"

namespace {

double ReadEverything(const TZRMap& map) {
  double sum = 0;
  for (int m = 0; m < map.DeviceMaps.Count(); ++m) {
    const TZRDeviceMap& deviceMap = *map.DeviceMaps.Items(m);
    sum += deviceMap.TableMemoryPercent() + deviceMap.HeaderMemoryPercent();
    for (int p = 0; p < deviceMap.Positions.Count(); ++p) {
      const TZRTableDataList& tables = deviceMap.Positions.Items(p)->Tables;
      for (int t = 0; t < tables.Count(); ++t) {
        const TZRTableData& table = *tables.Items(t);
        for (int r = 0; r < table.RowCount(); ++r) {
          for (int c = 0; c < table.ColumnCount(); ++c) sum += table.GetValue(c, r);
        }
      }
    }
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile input;
  input.Set(data, size);
  std::unique_ptr<TZRMap> map = TZRMapImport().Import(input.Path());
  if (!map) return 0;
  volatile double sink = ReadEverything(*map);
  TZRMapBuilder builder;
  TMapEditorRules::ImportPostProcess(*map, MapFileForeign, builder);
  sink = sink + ReadEverything(*map);
  (void)sink;
  return 0;
}
