// Feeds arbitrary bytes to the data log reader. The reader must give a
// status without crashing or allocating without bound; a log it reads has
// rows in time order within its limits, markers in its rows, and every
// value reads.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "channels/logging/datalogreader.h"
#include "memoryfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile input;
  input.Set(data, size);
  TDataLogReader log;
  const TDataLogStatus status = log.Read(input.Path());
  if (status != DataLogOk) {
    if (status != DataLogMalformed && status != DataLogTooLarge) std::abort();
    if (log.RowCount() != 0 || log.ColumnCount() != 0 || log.Message().empty()) std::abort();
    return 0;
  }
  if (static_cast<std::size_t>(log.ColumnCount()) > datalog::kMaxColumns ||
      log.MemoryUse() > datalog::kMaxMemory || log.LeftOut().size() > TDataLogReader::kMaxLineErrors ||
      log.LeftOut().size() > log.LeftOutCount()) {
    std::abort();
  }
  for (const int row : log.MarkerRows())
    if (row < 0 || row >= log.RowCount()) std::abort();
  double sum = 0;
  for (int row = 0; row < log.RowCount(); ++row) {
    if (!std::isfinite(log.Time(row)) || (row > 0 && log.Time(row) < log.Time(row - 1))) std::abort();
    for (int column = 0; column < log.ColumnCount(); ++column) {
      const double value = log.Value(row, column);
      if (std::isinf(value)) std::abort();
      if (!std::isnan(value)) sum += value;
    }
  }
  volatile double sink = sum;
  (void)sink;
  return 0;
}
