// Keeps writing revisions into the history store named on the command line,
// each a map that differs from the one before, and prints each revision's
// id once it is committed; the crash test kills it part way.
#include <cstdio>
#include <memory>
#include <optional>

#include "history/historystore.h"
#include "mapfixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: history_writer LOCATION\n");
    return 2;
  }
  THistoryStore store;
  if (!store.Open(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "%s\n", qPrintable(store.ErrorText()));
    return 1;
  }
  std::unique_ptr<TZRMap> map = mapfixtures::MakeExampleMap();
  TZRTableData& fuel = *map->TunerMap()->Positions.Find(1)->Tables.Items(0);
  std::optional<qint64> parent;
  for (int i = 0; i < 1'000'000; ++i) {
    fuel.SetValue(i % fuel.ColumnCount(), (i / fuel.ColumnCount()) % fuel.RowCount(), (i % 50) - 20);
    parent = store.Record(*map, QStringLiteral("WRITER"), historyevent::Received, parent);
    if (!parent) {
      std::fprintf(stderr, "%s\n", qPrintable(store.ErrorText()));
      return 1;
    }
    std::printf("%lld\n", static_cast<long long>(*parent));
    std::fflush(stdout);
  }
  return 0;
}
