// Feeds arbitrary bytes to the update-file reader. Update files come from
// outside; none may crash the reader or make it allocate without bound.
#include <cstddef>
#include <cstdint>

#include "memoryfile.h"
#include "update/file/qvufile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile input;

  input.Set(data, size);
  TQVUFile file;
  const bool loaded = file.Load(input.Path());
  // An image is never larger than the file it came from, and nothing of a
  // file that failed to load is kept.
  if (file.Image.size() > size || static_cast<std::size_t>(file.ImageSize) != file.Image.size())
    __builtin_trap();
  if (!loaded && (!file.Image.empty() || file.SetupFiles.Count() != 0)) __builtin_trap();
  return 0;
}
