// Runs every input of a fuzz target's corpus through the target once, for
// the ordinary (sanitizer) test run: the seeds and every crash input the
// fuzzer ever found stay checked without clang or libFuzzer.
//
//   fuzz_replay_<name> <folder or file>...
//
// Each input is handed over in a buffer of exactly its size, so that a read
// past its end is caught by AddressSanitizer as it is under libFuzzer. A
// target signals a fault by aborting; a folder without inputs fails the run,
// so that a moved corpus is not mistaken for a passing one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The files named, and the files directly inside the folders named, each
// folder's in name order.
bool CollectInputs(int argc, char** argv, std::vector<fs::path>& inputs) {
  for (int i = 1; i < argc; ++i) {
    const fs::path named = argv[i];
    std::error_code error;
    if (!fs::is_directory(named, error)) {
      inputs.push_back(named);
      continue;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(named, error)) {
      if (entry.is_regular_file(error)) files.push_back(entry.path());
    }
    if (error || files.empty()) {
      std::fprintf(stderr, "fuzz replay: no inputs in %s\n", named.c_str());
      return false;
    }
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
  }
  return true;
}

bool Replay(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fuzz replay: cannot open %s\n", path.c_str());
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), data.get());
  std::fprintf(stderr, "fuzz replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
  LLVMFuzzerTestOneInput(data.get(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder or input file>...\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> inputs;
  if (!CollectInputs(argc, argv, inputs)) return 1;
  for (const fs::path& input : inputs) {
    if (!Replay(input)) return 1;
  }
  std::printf("%zu inputs replayed\n", inputs.size());
  return 0;
}
