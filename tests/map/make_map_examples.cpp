// Writes the example map shipped with the project and the seed files of the
// map file fuzzer, from the maps the test fixtures build:
//   map_examples EXAMPLES_DIR CORPUS_DIR
#include <cstdio>
#include <string>

#include "map/model/zrmaptransferfile.h"
#include "mapfixtures.h"

namespace {

bool Write(TZRMap& map, const std::string& path) {
  const int status = TZRMapTransferFile(map).SaveToFile(path);
  if (status != 0) std::fprintf(stderr, "map_examples: %s: cannot write (status %d)\n", path.c_str(), status);
  return status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: map_examples EXAMPLES_DIR CORPUS_DIR\n");
    return 1;
  }
  const std::string examples = argv[1];
  const std::string corpus = argv[2];
  bool ok = Write(*mapfixtures::MakeExampleMap(), examples + "/example.lvm");
  ok = Write(*mapfixtures::MakeExampleMap(), corpus + "/tuner-format3.lvm") && ok;
  ok = Write(*mapfixtures::MakePrimaryMap(), corpus + "/primary-format2.lvm") && ok;
  ok = Write(*mapfixtures::MakeMultiModuleMap(), corpus + "/multi-module-format3.qvm") && ok;
  return ok ? 0 : 1;
}
