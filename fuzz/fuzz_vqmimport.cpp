// Feeds arbitrary bytes to the import of older ".vqm" maps and to the map
// editor's reduction of the result. Both must end without crashing, reading
// outside a buffer or allocating beyond what the file holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "map/mapeditorrules.h"
#include "map/zrmapimport.h"

namespace {

// The input lives in an in-memory file, so each run costs no disk access.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("veltro-vqm", 0)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }

  void Set(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    if (size > 0 && pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  }

  [[nodiscard]] const std::string& Path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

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
