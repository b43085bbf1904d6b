// Feeds arbitrary bytes to the update-file reader. Update files come from
// outside; none may crash the reader or make it allocate without bound.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "update/file/qvufile.h"

namespace {

const std::string& ScratchPath() {
  static const std::string path = "/tmp/veltro-fuzz-updatefile-" + std::to_string(getpid()) + ".lvu";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(ScratchPath().c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  TQVUFile file;
  const bool loaded = file.Load(ScratchPath());
  // An image is never larger than the file it came from, and nothing of a
  // file that failed to load is kept.
  if (file.Image.size() > size || static_cast<std::size_t>(file.ImageSize) != file.Image.size())
    __builtin_trap();
  if (!loaded && (!file.Image.empty() || file.SetupFiles.Count() != 0)) __builtin_trap();
  return 0;
}
