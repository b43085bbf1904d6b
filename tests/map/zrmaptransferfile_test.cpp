// Map files: layout of both formats, round trips, the reader's statuses on
// damaged files, and the writer's refusals and atomic replacement.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/bytes.h"
#include "map/model/zrmaptransferfile.h"
#include "mapexpect.h"
#include "mapfixtures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// An unreadable or missing file yields no bytes.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Reads a 32-bit word. An offset past the end records a test failure and gives 0, so later
// expectations still run.
std::uint32_t Word(const Bytes& data, std::size_t offset) {
  std::uint32_t value = 0;
  EXPECT_TRUE(bytes::Get(data, offset, value)) << "offset " << offset;
  return value;
}

// Writes a 32-bit word in place. An offset past the end is a fatal assertion inside this helper
// only, so callers carry on with the bytes unchanged.
void PutWord(Bytes& data, std::size_t offset, std::uint32_t value) { ASSERT_TRUE(bytes::Put(data, offset, value)); }

class MapFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name separate folders of different runs and tests; any leftover
    // folder is removed first.
    folder_ = fs::temp_directory_path() / ("veltro-map-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                          "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Path(const std::string& name) const { return folder_ / name; }

  // Each call uses a fresh transfer object on the map, so no state carries over between a save and
  // a load.
  static int Save(TZRMap& map, const fs::path& path) { return TZRMapTransferFile(map).SaveToFile(path.string()); }
  static int Load(TZRMap& map, const fs::path& path) { return TZRMapTransferFile(map).LoadFromFile(path.string()); }

  // Saves the map and returns the file's bytes.
  Bytes Saved(TZRMap& map, const std::string& name = "map.lvm") {
    EXPECT_EQ(Save(map, Path(name)), 0);
    return ReadFile(Path(name));
  }

  // Damaged images always go to damaged.lvm, which is why loaded maps are expected to carry that
  // file name.
  int LoadBytes(const Bytes& data, TZRMap& into) {
    WriteFile(Path("damaged.lvm"), data);
    return Load(into, Path("damaged.lvm"));
  }

  // Names in the folder other than `keep`: a save must leave no temporary file.
  std::vector<std::string> StrayFiles(const std::string& keep) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path folder_;
};

// The map as the reader gives it back: the writer's addresses, Source 1 and
// the file name.
void AsLoaded(TZRMap& map, const std::string& fileName) {
  map.Source = ZRSourceFile;
  map.FileName = fileName;
}

TEST_F(MapFileTest, PrimaryOnlyMapIsFormat2WithoutGaps) {
  auto map = mapfixtures::MakePrimaryMap();
  const Bytes file = Saved(*map);
  const TZRDeviceMap& primary = *map->PrimaryMap();
  // Header records start at 56 and take 16 bytes each, so the axes begin at 120. Two 196-byte axes
  // put the values at 512, and three 30-byte tables put the notes at 602, making a 858-byte file.
  const std::uint32_t headers = 4, axesAt = 56 + 16 * headers, valuesAt = axesAt + 2 * 196, notesAt = valuesAt + 3 * 30;

  EXPECT_EQ(Word(file, 0), 2u);
  EXPECT_EQ(Word(file, 4), 0x0102u);
  EXPECT_EQ(Word(file, 8), 48u);
  EXPECT_EQ(Word(file, 12), 256u);
  EXPECT_EQ(Word(file, 16), notesAt);
  // Bytes 20 to 30 hold the 11 layout bytes, and 31 to 45 the 15 wideband bytes.
  EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 31), Bytes(primary.Layout.Bytes.begin(), primary.Layout.Bytes.end()));
  EXPECT_EQ(Bytes(file.begin() + 31, file.begin() + 46), Bytes(primary.Wideband.Bytes.begin(), primary.Wideband.Bytes.end()));
  EXPECT_EQ(Word(file, 48), headers);
  EXPECT_EQ(Word(file, 52), 56u);
  EXPECT_EQ(file.size(), notesAt + 256);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[notesAt])), "Base map, street exhaust");

  // Shared objects are written once and every record points at them with bit 31 set.
  EXPECT_EQ(Word(file, 56 + 4), axesAt | 0x80000000u);
  // Each record holds its column axis at +4, its row axis at +8 and its table at +12.
  EXPECT_EQ(Word(file, 56 + 8), (axesAt + 196) | 0x80000000u);
  EXPECT_EQ(Word(file, 56 + 12), valuesAt | 0x80000000u);
  // The second header points to the same table block as the first.
  EXPECT_EQ(Word(file, 56 + 16 + 12), valuesAt | 0x80000000u);
  EXPECT_EQ(Word(file, 56 + 32 + 12), (valuesAt + 30) | 0x80000000u);
  // Saving writes each axis's file offset back into the in-memory axis.
  EXPECT_EQ(primary.Axes.Items(1)->Address, static_cast<std::int32_t>(axesAt + 196)) << "save gives axes their offsets";

  TZRMap loaded;
  ASSERT_EQ(Load(loaded, Path("map.lvm")), 0);
  // The original is adjusted to what a load reports before the two maps are compared.
  AsLoaded(*map, "map.lvm");
  mapexpect::ExpectSameMap(*map, loaded);
  const TZRDeviceMap& back = *loaded.PrimaryMap();
  EXPECT_EQ(back.Headers.Items(0)->Table, back.Headers.Items(1)->Table);
  EXPECT_EQ(back.Headers.Items(0)->Table->CylinderText(), "Cylinder 1,2") << "union of both headers' marks";
  EXPECT_EQ(back.Positions.Items(0)->SfmMode, 0) << "format 2 carries no SFM mask";
}

TEST_F(MapFileTest, TunerMapIsFormat3WithOneModuleRecord) {
  auto map = mapfixtures::MakeExampleMap();
  const Bytes file = Saved(*map, "example.lvm");
  EXPECT_EQ(Word(file, 0), 3u);
  // Format 3 has one module record here, and the records start at byte 20.
  EXPECT_EQ(Word(file, 12), 1u);
  EXPECT_EQ(Word(file, 16), 20u);
  // Word 7 of the record, at 20 + 28, is the notes offset, checked against the file size below.
  const std::uint32_t expectedRecord[] = {3, 6, 3, 60, 2, 5, 64 + 26};
  for (std::size_t i = 0; i < std::size(expectedRecord); ++i) EXPECT_EQ(Word(file, 20 + 4 * i), expectedRecord[i]) << i;
  EXPECT_EQ(Word(file, 20 + 32), 256u);
  EXPECT_EQ(Word(file, 20 + 36), 64u) << "layout record right after the one module record";
  // 75 is 64 plus the 11 layout bytes.
  EXPECT_EQ(Word(file, 20 + 40), 75u);
  EXPECT_EQ(file.size(), Word(file, 20 + 28) + 256);

  TZRMap loaded;
  ASSERT_EQ(Load(loaded, Path("example.lvm")), 0);
  AsLoaded(*map, "example.lvm");
  mapexpect::ExpectSameMap(*map, loaded);
}

TEST_F(MapFileTest, SeveralModulesRoundTripWithSfmMaskAndSharedWideband) {
  auto map = mapfixtures::MakeMultiModuleMap();
  const Bytes file = Saved(*map, "multi.qvm");
  EXPECT_EQ(Word(file, 0), 3u);
  // In format 3 word 4 is the SFM mask, with bit n for position n.
  EXPECT_EQ(Word(file, 4), 1u << 1) << "SFM bit of position 1";
  EXPECT_EQ(Word(file, 12), 3u);

  TZRMap loaded;
  ASSERT_EQ(Load(loaded, Path("multi.qvm")), 0);
  AsLoaded(*map, "multi.qvm");
  map->SecondaryMap()->Wideband = map->PrimaryMap()->Wideband;  // the reader shares the primary's sensors
  mapexpect::ExpectSameMap(*map, loaded);
  EXPECT_EQ(loaded.SecondaryMap()->Headers.Items(2)->Table->GetValue(4, 8),
            map->SecondaryMap()->Headers.Items(2)->Table->GetValue(4, 8));

  Bytes cleared = file;
  // With the mask word cleared, the primary's position 1 is expected to load as mode 1 and the
  // secondary's as 0.
  PutWord(cleared, 4, 0);
  TZRMap withoutBit;
  ASSERT_EQ(LoadBytes(cleared, withoutBit), 0);
  EXPECT_EQ(withoutBit.PrimaryMap()->Positions.Find(1)->SfmMode, 1);
  EXPECT_EQ(withoutBit.SecondaryMap()->Positions.Find(1)->SfmMode, 0) << "only the primary has an SFM mask";
}

TEST_F(MapFileTest, RecordsWithBit31ClearLoadTheSame) {
  auto map = mapfixtures::MakePrimaryMap();
  Bytes file = Saved(*map);
  // Bytes 7, 11 and 15 of each 16-byte record are the top bytes of the little-endian words at +4,
  // +8 and +12, so clearing 0x80 clears bit 31 of each address.
  for (std::size_t record = 56; record < 56 + 4 * 16; record += 16) {
    for (std::size_t field = 7; field <= 15; field += 4) file[record + field] &= 0x7F;
  }
  TZRMap loaded;
  ASSERT_EQ(LoadBytes(file, loaded), 0);
  for (int i = 0; i < loaded.PrimaryMap()->Headers.Count(); ++i) {
    TZRHeader& header = *loaded.PrimaryMap()->Headers.Items(i);
    // The loaded records keep the bytes they were read with. Rewriting the addresses restores bit
    // 31 so the records compare equal to the saved map.
    header.SetRecordAddresses(header.ColumnAxisAddress(), header.RowAxisAddress(), header.TableAddress());
  }
  AsLoaded(*map, "damaged.lvm");
  mapexpect::ExpectSameMap(*map, loaded);
}

TEST_F(MapFileTest, NotesKeepTheirFirst255Characters) {
  auto map = mapfixtures::MakeExampleMap();
  // Of the 300 characters, 255 are expected back.
  map->TunerMap()->Positions.Find(1)->Notes = std::string(300, 'n');
  Saved(*map);
  TZRMap loaded;
  ASSERT_EQ(Load(loaded, Path("map.lvm")), 0);
  EXPECT_EQ(loaded.TunerMap()->Positions.Find(1)->Notes, std::string(255, 'n'));
}

TEST_F(MapFileTest, UnreadableTableLeavesTheHeaderWithoutTable) {
  auto map = mapfixtures::MakePrimaryMap();
  Bytes file = Saved(*map);
  // 56 + 2 * 16 + 12 is the table word of the third record.
  PutWord(file, 56 + 2 * 16 + 12, 0xFFFFFFF0);  // third header's table beyond the end
  TZRMap loaded;
  ASSERT_EQ(LoadBytes(file, loaded), 0);
  const TZRDeviceMap& primary = *loaded.PrimaryMap();
  EXPECT_EQ(primary.Headers.Count(), 4);
  EXPECT_EQ(primary.Headers.Items(2)->Table, nullptr);
  EXPECT_NE(primary.Headers.Items(2)->ColumnAxis, nullptr);
  // Three tables become two, since the first two headers share one.
  EXPECT_EQ(primary.TableCount(), 2);

  // Saved again, the missing table stays missing.
  Saved(loaded, "again.lvm");
  TZRMap again;
  ASSERT_EQ(Load(again, Path("again.lvm")), 0);
  EXPECT_EQ(again.PrimaryMap()->Headers.Items(2)->Table, nullptr);
  EXPECT_EQ(again.PrimaryMap()->TableCount(), 2);
}

TEST_F(MapFileTest, TableWithoutValuesDoesNotTakeOverTheNextTable) {
  auto map = mapfixtures::MakePrimaryMap();
  Bytes file = Saved(*map);
  // Both axis words of the third record are spoiled.
  PutWord(file, 56 + 2 * 16 + 4, 0xFFFFFFF0);  // third header: neither axis can be read,
  PutWord(file, 56 + 2 * 16 + 8, 0xFFFFFFF0);  // so its table has no storage
  TZRMap loaded;
  ASSERT_EQ(LoadBytes(file, loaded), 0);
  ASSERT_EQ(loaded.PrimaryMap()->Headers.Items(2)->Table->Size(), 0);

  Saved(loaded, "again.lvm");
  TZRMap again;
  ASSERT_EQ(Load(again, Path("again.lvm")), 0);
  const TZRTableData* ignition = again.PrimaryMap()->Headers.Items(3)->Table;
  ASSERT_NE(ignition, nullptr);
  EXPECT_EQ(ignition->Kind(), ZRKindIgnition);
  const TZRTableData& original = *map->PrimaryMap()->Headers.Items(3)->Table;
  // After a resave the empty table must occupy no bytes, or the fourth header would read another
  // table's values.
  EXPECT_EQ(Bytes(ignition->Data().begin(), ignition->Data().end()), Bytes(original.Data().begin(), original.Data().end()));
  EXPECT_EQ(again.PrimaryMap()->TableCount(), 3);
}

TEST_F(MapFileTest, DamagedFilesGiveTheirStatus) {
  auto primaryOnly = mapfixtures::MakePrimaryMap();
  const Bytes format2 = Saved(*primaryOnly, "format2.lvm");
  auto multi = mapfixtures::MakeMultiModuleMap();
  const Bytes format3 = Saved(*multi, "format3.lvm");
  // The second module record starts after the 20-byte file header and one 44-byte record. Within a
  // record, +4 holds the module id, +20 the header count and +36 the layout offset.
  const std::size_t secondRecord = 20 + 44;

  struct Case {
    const char* what;
    Bytes file;
    int status;
  };
  std::vector<Case> cases;
  // Each case patches its own copy, leaving the saved images intact for the next case.
  const auto patched = [](Bytes file, std::size_t offset, std::uint32_t value) {
    PutWord(file, offset, value);
    return file;
  };
  cases.push_back({"format number 4", patched(format2, 0, 4), MapFileUnknownFormat});
  cases.push_back({"empty file", {}, MapFileUnknownFormat});
  cases.push_back({"three bytes", {2, 0, 0}, MapFileUnknownFormat});
  cases.push_back({"format 2, no header records", patched(format2, 48, 0), MapFileBadContent});
  cases.push_back({"format 2, 101 header records", patched(format2, 48, 101), MapFileBadContent});
  cases.push_back({"format 2, cut short", Bytes(format2.begin(), format2.begin() + 100), MapTransferFailed});
  cases.push_back({"format 2, notes beyond the end", patched(format2, 16, 0x10000), MapTransferFailed});
  cases.push_back({"format 2, descriptor beyond the end", patched(format2, 8, 0xFFFFFFFF), MapTransferFailed});
  cases.push_back({"format 3, 10 module records", patched(format3, 12, 10), MapTransferFailed});
  cases.push_back({"format 3, no module records", patched(format3, 12, 0), MapTransferFailed});
  cases.push_back({"format 3, module 5", patched(format3, secondRecord + 4, 5), MapFileBadContent});
  cases.push_back({"format 3, no header records", patched(format3, secondRecord + 20, 0), MapTransferFailed});
  cases.push_back({"format 3, 101 header records", patched(format3, secondRecord + 20, 101), MapTransferFailed});
  cases.push_back({"format 3, layout beyond the end", patched(format3, secondRecord + 36, 0x7FFFFFF0), MapTransferFailed});
  cases.push_back({"format 3, records beyond the end", patched(format3, 16, 0xFFFFFFF0), MapTransferFailed});
  cases.push_back({"format 3, cut inside the header", Bytes(format3.begin(), format3.begin() + 12), MapTransferFailed});

  for (const Case& c : cases) {
    TZRMap map;
    EXPECT_EQ(LoadBytes(c.file, map), c.status) << c.what;
    // Source and FileName are set even when the load fails.
    EXPECT_EQ(map.Source, ZRSourceFile) << c.what;
    EXPECT_EQ(map.FileName, "damaged.lvm") << c.what;
  }
  TZRMap map;
  EXPECT_EQ(Load(map, Path("missing.lvm")), MapTransferFailed);
  EXPECT_EQ(Load(map, folder_), MapTransferFailed) << "a folder is not a map file";
}

// A file far longer than any map file is refused from its length, before
// anything of it is read; a table cut off by the end of the file is a
// truncation, while one that lies wholly beyond it is a missing table.
TEST_F(MapFileTest, HugeAndTruncatedFilesAreNamedSo) {
  auto map = mapfixtures::MakePrimaryMap();
  Bytes file = Saved(*map, "huge.lvm");
  // Growing the file to 1 GiB adds zero bytes without writing them out. The reader is expected to
  // refuse it from the size alone.
  fs::resize_file(Path("huge.lvm"), 1ull << 30);
  TZRMap loaded;
  TZRMapTransferFile huge(loaded);
  EXPECT_EQ(huge.LoadFromFile(Path("huge.lvm").string()), MapTransferFailed);
  EXPECT_EQ(huge.FailureText(), "the file is 1073741824 bytes; a map file is at most 16 MiB");

  // The notes field moved to the front keeps the file whole while the last
  // table is cut off.
  PutWord(file, 16, 0);
  // Masking off bit 31 leaves the byte offset of the fourth header's table.
  const std::size_t lastTable = Word(file, 56 + 3 * 16 + 12) & 0x7FFFFFFF;
  // The file now ends ten bytes into that table.
  file.resize(lastTable + 10);
  WriteFile(Path("cut.lvm"), file);
  TZRMapTransferFile cut(loaded);
  EXPECT_EQ(cut.LoadFromFile(Path("cut.lvm").string()), MapTransferFailed);
  EXPECT_EQ(cut.FailureText(), "truncated map file: the file ends at byte " + std::to_string(file.size()) +
                                   ", inside an axis or table of header record 3 of module 1 (bytes " +
                                   std::to_string(lastTable) + " to " +
                                   std::to_string(lastTable + map->PrimaryMap()->Headers.Items(3)->Table->Size() - 1) +
                                   ")");
  // Ending exactly where the table begins leaves none of it in the file.
  file.resize(lastTable);
  WriteFile(Path("cut.lvm"), file);
  EXPECT_EQ(Load(loaded, Path("cut.lvm")), 0) << "a table wholly beyond the end is a missing table";
  EXPECT_EQ(loaded.PrimaryMap()->Headers.Items(3)->Table, nullptr);
}

TEST_F(MapFileTest, LoadClearsWhatTheMapHeldBefore) {
  auto map = mapfixtures::MakeMultiModuleMap();
  Saved(*mapfixtures::MakeExampleMap(), "example.lvm");
  // Loading into a map that held three modules leaves only the file's tuner module.
  ASSERT_EQ(Load(*map, Path("example.lvm")), 0);
  EXPECT_EQ(map->NonEmptyCount(), 1);
  EXPECT_EQ(map->TunerMap()->Headers.Count(), 5);
}

// Every single damaged byte gives a status, never a crash, an access
// outside a buffer (the sanitizers watch) or an unbounded allocation.
TEST_F(MapFileTest, EveryDamagedByteIsHandled) {
  auto map = mapfixtures::MakeMultiModuleMap();
  const Bytes file = Saved(*map, "damaged.lvm");
  // The byte is changed in place: rewriting the whole file each time costs
  // far more than the load under test.
  std::fstream damaged(Path("damaged.lvm"), std::ios::binary | std::ios::in | std::ios::out);
  const auto poke = [&](std::size_t offset, std::uint8_t value) {
    damaged.seekp(static_cast<std::streamoff>(offset));
    damaged.put(static_cast<char>(value));
    // Flushing makes the change visible to the load, which opens the file separately.
    damaged.flush();
  };
  for (std::size_t offset = 0; offset < file.size(); ++offset) {
    for (std::uint8_t flip : {std::uint8_t{0xFF}, std::uint8_t{0x80}}) {
      poke(offset, static_cast<std::uint8_t>(file[offset] ^ flip));
      TZRMap loaded;
      const int status = Load(loaded, Path("damaged.lvm"));
      ASSERT_TRUE(status == 0 || status == MapTransferFailed || status == MapFileBadContent ||
                  status == MapFileUnknownFormat)
          << "offset " << offset;
      // Even a load that gives up midway must leave at most 100 headers in each device map.
      for (int m = 0; m < loaded.DeviceMaps.Count(); ++m) ASSERT_LE(loaded.DeviceMaps.Items(m)->Headers.Count(), 100);
    }
    poke(offset, file[offset]);
  }
}

TEST_F(MapFileTest, RefusesMapsItCannotDescribe) {
  struct Case {
    const char* what;
    void (*spoil)(TZRMap&);
  };
  const Case cases[] = {
      {"empty map", [](TZRMap& m) { m.Clear(); }},
      {"header of position 2",
       [](TZRMap& m) {
         TZRDeviceMap& d = *m.TunerMap();
         TZRAxis* tps = mapfixtures::AddAxis(d, 2, ZRAxisTps, {0, 100});
         TZRAxis* rpm = mapfixtures::AddRpmAxis(d, 2, 1000, 2000, 1000);
         mapfixtures::AddHeader(d, *mapfixtures::AddTable(d, 2, ZRKindFuel, tps, rpm), 208);
       }},
      {"no position 1",
       [](TZRMap& m) {
         TZRDeviceMap& d = *m.TunerMap();
         // Renumbering the only position leaves the map without a position 1.
         d.Positions.Items(0)->Number = 4;
       }},
      {"101 headers",
       [](TZRMap& m) {
         TZRDeviceMap& d = *m.TunerMap();
         while (d.Headers.Count() <= 100) mapfixtures::AddHeader(d, *d.Headers.Items(0)->Table, 208);
       }},
      {"positions without headers", [](TZRMap& m) { m.PrimaryMap()->Positions.FindOrAdd(1); }},
      {"header naming another device map's table",
       [](TZRMap& m) {
         TZRDeviceMap& secondary = *m.SecondaryMap();
         // A table that belongs to the secondary map, pointed at by a tuner header.
         TZRTableData* foreign = mapfixtures::AddTable(secondary, 1, ZRKindFuel, nullptr, nullptr);
         mapfixtures::AddHeader(secondary, *foreign, 208);
         m.TunerMap()->Headers.Items(0)->Table = foreign;
       }},
  };
  for (const Case& c : cases) {
    auto map = mapfixtures::MakeExampleMap();
    c.spoil(*map);
    // A file already in place must survive a refused save byte for byte.
    WriteFile(Path("kept.lvm"), {1, 2, 3});
    // The first axis address is read before saving, because a save assigns offsets. A refused save
    // must not change it.
    const std::int32_t axisAddress = map->TunerMap()->Axes.Count() ? map->TunerMap()->Axes.Items(0)->Address : 0;
    EXPECT_EQ(Save(*map, Path("kept.lvm")), MapTransferFailed) << c.what;
    EXPECT_EQ(ReadFile(Path("kept.lvm")), (Bytes{1, 2, 3})) << c.what;
    // A save must leave no temporary file.
    EXPECT_TRUE(StrayFiles("kept.lvm").empty()) << c.what;
    if (map->TunerMap()->Axes.Count()) {
      EXPECT_EQ(map->TunerMap()->Axes.Items(0)->Address, axisAddress) << c.what;
    }
  }
}

// Fails the n-th write of a save, as a full disk or a pulled stick would.
class FailingTransfer : public TZRMapTransferFile {
 public:
  // Counts every WriteImage call and fails only call number failAt, counting from 0; every other
  // call goes to the real write.
  FailingTransfer(TZRMap& map, int failAt) : TZRMapTransferFile(map), failAt_(failAt) {}
  int WriteImage(std::uint32_t offset, std::span<const std::uint8_t> buffer) override {
    return writes_++ == failAt_ ? -1 : TZRMapTransferFile::WriteImage(offset, buffer);
  }
  int writes_ = 0;

 private:
  int failAt_;
};

TEST_F(MapFileTest, FailedSaveLeavesTheExistingFile) {
  auto map = mapfixtures::MakeMultiModuleMap();
  const Bytes original = Saved(*mapfixtures::MakeExampleMap(), "tune.lvm");
  // failAt moves forward one write at a time until it passes the number of writes a save makes,
  // which means nothing failed.
  for (int failAt = 0;; ++failAt) {
    FailingTransfer transfer(*map, failAt);
    const int status = transfer.SaveToFile(Path("tune.lvm").string());
    if (failAt >= transfer.writes_) {
      EXPECT_EQ(status, 0);
      // Three modules at seven writes each, plus the file header, is 22 writes.
      EXPECT_EQ(failAt, 3 * 7 + 1) << "seven writes per module and the file header";
      break;
    }
    EXPECT_EQ(status, MapTransferFailed) << "write " << failAt;
    // After each failure the old file is still there unchanged and no temporary file is left.
    EXPECT_EQ(ReadFile(Path("tune.lvm")), original) << "write " << failAt;
    EXPECT_TRUE(StrayFiles("tune.lvm").empty()) << "write " << failAt;
  }
  TZRMap loaded;
  EXPECT_EQ(Load(loaded, Path("tune.lvm")), 0);
  EXPECT_EQ(loaded.NonEmptyCount(), 3);

  // The new file is expected to keep the owner-only rights of the file it replaces.
  fs::permissions(Path("tune.lvm"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Save(*map, Path("tune.lvm")), 0);
  EXPECT_EQ(fs::status(Path("tune.lvm")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
      << "the saved file keeps the rights of the one it replaces";
  EXPECT_EQ(Save(*map, folder_ / "no-such-folder" / "x.lvm"), MapTransferFailed);
}

TEST(MaskBits, PositionsZeroTo63) {
  // Positions 0 to 31 use word 0 and 32 to 63 word 1. Value 2 sets a bit, value 1 clears it, and
  // positions outside 0 to 63 are ignored.
  TZRPositionMask mask{};
  TZRMapTransfer::SetMaskBit(mask, 0, 2);
  TZRMapTransfer::SetMaskBit(mask, 33, 2);
  TZRMapTransfer::SetMaskBit(mask, 63, 2);
  TZRMapTransfer::SetMaskBit(mask, 64, 2);
  TZRMapTransfer::SetMaskBit(mask, -1, 2);
  EXPECT_EQ(mask[0], 1u);
  EXPECT_EQ(mask[1], (1u << 1) | (1u << 31));
  TZRMapTransfer::SetMaskBit(mask, 33, 1);
  EXPECT_EQ(mask[1], 1u << 31);
  // Reading gives 2 for a set bit, 1 for a clear bit, and 0 outside 0 to 63.
  EXPECT_EQ(TZRMapTransfer::MaskBit(mask, 0), 2);
  EXPECT_EQ(TZRMapTransfer::MaskBit(mask, 1), 1);
  EXPECT_EQ(TZRMapTransfer::MaskBit(mask, 64), 0);
  EXPECT_EQ(TZRMapTransfer::MaskBit(mask, -3), 0);
}

TEST(MapTransferBase, EveryOperationFailsUntilATransferImplementsIt) {
  TZRMap map;
  // The base transfer answers Unsupported to every image and file operation.
  TZRMapTransfer transfer(map);
  std::uint8_t buffer[4]{};
  EXPECT_EQ(transfer.ReadImage(0, buffer), MapTransferUnsupported);
  EXPECT_EQ(transfer.WriteImage(0, buffer), MapTransferUnsupported);
  EXPECT_EQ(transfer.LoadFromFile("x.lvm"), MapTransferUnsupported);
  EXPECT_EQ(transfer.SaveToFile("x.lvm"), MapTransferUnsupported);
  const std::array<std::uint8_t, 16> record{};
  EXPECT_EQ(transfer.ReadHeader(0, record), MapTransferFailed) << "no device map to read into";
}

}  // namespace
