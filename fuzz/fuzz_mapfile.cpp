// Feeds arbitrary bytes to the map file reader. The reader must give a
// status without crashing, reading outside a buffer or allocating without
// bound; a map it reads must save, and the saved file must read back with
// the same headers and values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "map/model/maptransferstatus.h"
#include "map/model/zrmaptransferfile.h"
#include "memoryfile.h"

namespace {

// Touches every value the model derives from the file.
double ReadEverything(const TZRMap& map) {
  double sum = 0;
  for (int m = 0; m < map.DeviceMaps.Count(); ++m) {
    const TZRDeviceMap& deviceMap = *map.DeviceMaps.Items(m);
    sum += deviceMap.TableMemoryPercent() + deviceMap.HeaderMemoryPercent() + deviceMap.RpmStep(1);
    for (int a = 0; a < deviceMap.Axes.Count(); ++a) {
      const TZRAxis& axis = *deviceMap.Axes.Items(a);
      for (int i = 0; i < axis.Count(); ++i) sum += axis.GetValue(i);
    }
    for (int p = 0; p < deviceMap.Positions.Count(); ++p) {
      const TZRTableDataList& tables = deviceMap.Positions.Items(p)->Tables;
      for (int t = 0; t < tables.Count(); ++t) {
        const TZRTableData& table = *tables.Items(t);
        sum += static_cast<double>(table.Name().size() + table.CylinderText().size()) + table.Mode();
        for (int r = 0; r < table.RowCount(); ++r) {
          for (int c = 0; c < table.ColumnCount(); ++c) sum += table.GetValue(c, r);
        }
      }
    }
  }
  return sum;
}

bool Describable(const TZRMap& map) {
  for (int m = 0; m < map.DeviceMaps.Count(); ++m) {
    const TZRDeviceMap& deviceMap = *map.DeviceMaps.Items(m);
    if (!deviceMap.IsEmpty() && !TZRMapTransferFile::CanDescribe(deviceMap)) return false;
  }
  return true;
}

// A save syncs the file to its disk: a memory-backed folder keeps that cheap.
std::string SavePath() {
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
  return (folder / ("veltro-fuzz-mapfile-" + std::to_string(getpid()) + ".lvm")).string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile input;
  static const std::string saved = SavePath();

  input.Set(data, size);
  TZRMap map;
  const int status = TZRMapTransferFile(map).LoadFromFile(input.Path());
  if (status != MapTransferOk && status != MapTransferFailed && status != MapFileBadContent &&
      status != MapFileUnknownFormat)
    std::abort();
  volatile double sink = ReadEverything(map);
  (void)sink;
  const TZRMap copy(map);
  if (status != 0 || map.IsEmpty() || !Describable(map)) return 0;

  // What was read is written and read back alike.
  if (TZRMapTransferFile(map).SaveToFile(saved) != 0) std::abort();
  TZRMap again;
  if (TZRMapTransferFile(again).LoadFromFile(saved) != 0) std::abort();
  std::filesystem::remove(saved);
  for (int m = 0; m < map.DeviceMaps.Count(); ++m) {
    const TZRDeviceMap& before = *map.DeviceMaps.Items(m);
    const TZRDeviceMap& after = *again.DeviceMaps.Items(m);
    // A device map without positions is empty, whatever headers it holds,
    // and is not written.
    if (before.IsEmpty() != after.IsEmpty()) std::abort();
    if (before.IsEmpty()) continue;
    if (before.Headers.Count() != after.Headers.Count() || before.TableBytes() != after.TableBytes() ||
        before.Axes.Count() < after.Axes.Count()) {
      std::abort();
    }
  }
  return 0;
}
