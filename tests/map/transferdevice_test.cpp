// Map transfer with a simulated module, through the real stack from HID
// reports upward.
#include <gtest/gtest.h>

#include <tuple>

#include "common/bytes.h"
#include "map/build/mapeditorrules.h"
#include "map/build/zrmapbuilder.h"
#include "map/transfer/zrmapmanager.h"
#include "map/transfer/zrmaptransferdevice.h"
#include "simmodulefixture.h"
#include "transfertestmaps.h"

namespace {

using Progress = std::tuple<int, int, int, int>;

// Reads the 32-bit word at `address` of the simulated module's data memory, decoded from offset 0
// of a four-byte read by bytes::Get; if decoding fails the expectation fails and 0 is returned.
std::uint32_t DataWord(const vsim::MemoryAccess& memory, std::uint32_t address) {
  std::uint32_t value = 0;
  EXPECT_TRUE(bytes::Get(std::span<const std::uint8_t>(memory.ReadData(address, 4)), 0, value));
  return value;
}

// Serializes the words back to back with bytes::Writer, in its byte order, so a test can write a
// descriptor into module memory in the layout the receive reads.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words) {
  bytes::Writer writer;
  for (std::uint32_t w : words) writer.Write(w);
  return writer.Take();
}

// Every header's links point into the device map's own lists.
void ExpectConsistent(const TZRDeviceMap& deviceMap) {
  // Each axis a header names must be in the map's Axes list, and its table must be in the Tables
  // list of the position found by the table's own Position; ASSERT_NE leaves the function at the
  // first table whose position is missing.
  for (int i = 0; i < deviceMap.Headers.Count(); ++i) {
    const TZRHeader& header = *deviceMap.Headers.Items(i);
    for (const TZRAxis* axis : {header.ColumnAxis, header.RowAxis}) {
      if (axis != nullptr) {
        EXPECT_GE(deviceMap.Axes.IndexOf(axis), 0);
      }
    }
    if (header.Table != nullptr) {
      const TZRPosition* position = deviceMap.Positions.Find(header.Table->Position);
      ASSERT_NE(position, nullptr);
      EXPECT_GE(position->Tables.IndexOf(header.Table), 0);
    }
  }
}

// Receive and Send always address the LFC id on the fixture's device manager; a status of 0 means
// success, and the same TZRMapManager holds the progress callbacks that tests set.
class MapTransferDevice : public SimModuleTest {
 protected:
  int Receive(TZRMap& map) { return manager.ReceiveMap(map, *manager_, lfc_); }
  int Send(TZRMap& map) { return manager.SendMap(map, *manager_, lfc_); }

  TZRMapManager manager;
};

TEST_F(MapTransferDevice, ReceivesTheModulesMap) {
  std::vector<Progress> progress;
  // Each header reports twice, before and after its read, as (k, k+1) pairs, so the module's four
  // headers give 8 calls ending at (0, 1, 4, 4).
  manager.OnHeaderProgress = [&](int m, int n, int total, int done) {
    progress.emplace_back(m, n, total, done);
  };
  TZRMap map;
  ASSERT_EQ(Receive(map), 0);
  EXPECT_EQ(map.Source, ZRSourceDevice);
  const TZRDeviceMap& tuner = *map.TunerMap();
  EXPECT_EQ(tuner.MapVersion, 2);
  EXPECT_EQ(tuner.Layout.Cylinders(), 2);
  EXPECT_EQ(tuner.Headers.Count(), 4);
  EXPECT_EQ(tuner.Axes.Count(), 4);
  EXPECT_EQ(tuner.TableCount(), 2);
  EXPECT_EQ(tuner.Positions.Find(1)->Notes, "Base map");
  EXPECT_EQ(tuner.Positions.Find(2)->Notes, "Rich map");
  EXPECT_EQ(tuner.PositionMode(1, ZRKindFuel, ZRAxisRpm, ZRAxisTps), 1);
  EXPECT_EQ(tuner.Positions.Find(2)->Tables.Items(0)->GetValue(0, 0), 2);
  EXPECT_EQ(progress.size(), 8u);
  EXPECT_EQ(progress.back(), Progress(0, 1, 4, 4));
  ExpectConsistent(tuner);
}

TEST_F(MapTransferDevice, SendingBackUnchangedGivesTheSameMap) {
  TZRMap first;
  ASSERT_EQ(Receive(first), 0);
  std::vector<Progress> progress;
  manager.OnTableProgress = [&](int m, int n, int total, int done) {
    progress.emplace_back(m, n, total, done);
  };
  ASSERT_EQ(Send(first), 0);
  // Tables report the same way: two tables give four calls, done going 0, 1, 1, 2.
  EXPECT_EQ(progress, (std::vector<Progress>{{0, 1, 2, 0}, {0, 1, 2, 1}, {0, 1, 2, 1}, {0, 1, 2, 2}}));

  // The tables are packed from 0 and the records name them with bit 31 set.
  EXPECT_EQ(DataWord(*module_, 0x6000), 4u);
  // The descriptor at 0x6000 holds the header count, then the records' address with bit 31 set;
  // records start at 0x6008 and are 16 bytes each, with the table word at offset 12.
  EXPECT_EQ(DataWord(*module_, 0x6004), 0x80006008u);
  EXPECT_EQ(DataWord(*module_, 0x6008 + 12), 0x80000000u);
  // Record 2, at 0x6008 + 32, names the second table, packed 160 bytes after the first at 0.
  EXPECT_EQ(DataWord(*module_, 0x6008 + 2 * 16 + 12), 0x80000000u + 160);

  TZRMap second;
  ASSERT_EQ(Receive(second), 0);
  // Describe covers headers, axes, table bytes and notes, so equal text means the send changed
  // nothing the receive reads.
  EXPECT_EQ(Describe(*second.TunerMap()), Describe(*first.TunerMap()));
}

TEST_F(MapTransferDevice, ASentChangeArrivesAndLeavesOtherPositionsAlone) {
  TZRMap module;
  ASSERT_EQ(Receive(module), 0);
  TZRMapBuilder builder;
  // Position 1 as received before the merge, to prove afterwards that sending position 2 left it
  // untouched.
  const std::string firstPosition =
      Describe(*TMapEditorRules::SinglePositionCopy(module, 1, builder)->TunerMap());

  // A one-position file map merged into position 2, as the editor sends it.
  auto file = TMapEditorRules::SinglePositionCopy(module, 2, builder);
  file->Source = ZRSourceFile;
  // The change goes into the file map's position 1, which the merge below writes into the module's
  // position 2.
  file->TunerMap()->Positions.Find(1)->Tables.Items(0)->SetValue(3, 4, 42);
  file->TunerMap()->Positions.Find(1)->Notes = std::string(200, 'n');
  TMapEditorRules::MergeSinglePosition(module, *file, 1, 2, builder);
  ASSERT_EQ(Send(module), 0);

  TZRMap after;
  ASSERT_EQ(Receive(after), 0);
  const TZRDeviceMap& tuner = *after.TunerMap();
  EXPECT_EQ(tuner.Positions.Find(2)->Tables.Items(0)->GetValue(3, 4), 42);
  EXPECT_EQ(tuner.Positions.Find(2)->Tables.Items(0)->GetValue(4, 4), 5) << "its neighbour is as it was";
  // The 200-character note comes back cut to 127 characters.
  EXPECT_EQ(tuner.Positions.Find(2)->Notes, std::string(127, 'n'));
  // Notes sit in 128-byte slots from 0x7780, so position 2's slot ends at 0x7780 + 256 + 127, and
  // that last byte is the terminating zero.
  EXPECT_EQ(module_->ReadData(0x7780 + 2 * 128 + 127, 1), std::vector<std::uint8_t>{0});
  EXPECT_EQ(Describe(*TMapEditorRules::SinglePositionCopy(after, 1, builder)->TunerMap()), firstPosition);
}

// Three records name the same two axes and the same table at 0, so the receive must share them
// rather than read copies.
TEST_F(MapTransferDevice, ThreeHeadersSharingOneTable) {
  // Axes at 0x6040 (TPS, 2 breakpoints) and 0x6050 (RPM, 2), one table at 0.
  (void)module_->WriteData(0x6000, Words({3, 0x80006008}));
  bytes::Writer records;
  // Each record is 16 bytes: four record bytes, then the column axis, row axis and table words,
  // bit 31 set; the three end at 0x6038, before the axes.
  for (std::uint8_t code : {208, 209, 210}) {
    records.Write<std::uint8_t>(0xC1);
    records.Write<std::uint8_t>(0x40);
    records.Write<std::uint8_t>(0x3F);
    records.Write(code);
    records.Write<std::uint32_t>(0x80006040);
    records.Write<std::uint32_t>(0x80006050);
    records.Write<std::uint32_t>(0x80000000);
  }
  (void)module_->WriteData(0x6008, records.Data());
  (void)module_->WriteData(0x6040, std::vector<std::uint8_t>{2, 197, 0, 0, 0, 0, 0xE8, 0x03});
  (void)module_->WriteData(0x6050, std::vector<std::uint8_t>{2, 28, 0, 0, 0xE8, 0x03, 0xD0, 0x07});

  std::vector<Progress> progress;
  manager.OnHeaderProgress = [&](int m, int n, int total, int done) {
    progress.emplace_back(m, n, total, done);
  };
  TZRMap map;
  ASSERT_EQ(Receive(map), 0);
  const TZRDeviceMap& tuner = *map.TunerMap();
  EXPECT_EQ(tuner.Headers.Count(), 3);
  // Shared addresses are read once: three headers, but only two axes and one table.
  EXPECT_EQ(tuner.Axes.Count(), 2);
  EXPECT_EQ(tuner.TableCount(), 1);
  EXPECT_EQ(tuner.Positions.Count(), 1);
  EXPECT_EQ(progress,
            (std::vector<Progress>{
                {0, 1, 3, 0}, {0, 1, 3, 1}, {0, 1, 3, 1}, {0, 1, 3, 2}, {0, 1, 3, 2}, {0, 1, 3, 3}}));
}

TEST_F(MapTransferDevice, PositionsZeroAndTenShareTheirNotes) {
  TZRMap map;
  ASSERT_EQ(Receive(map), 0);
  TZRMapBuilder builder;
  // Position 1 is copied into position 0 and position 2 into position 10; only position 10's notes
  // are set.
  builder.CopyPositionBetweenMaps(map, map, 1, 0);
  builder.CopyPositionBetweenMaps(map, map, 2, 10);
  map.TunerMap()->Positions.Find(10)->Notes = "shared slot";
  ASSERT_EQ(Send(map), 0);
  // Position 10's slot is 0x7780 + 10 × 128 = 0x7C80; the eleven characters are followed by a
  // zero.
  EXPECT_EQ(module_->ReadData(0x7C80, 12),
            (std::vector<std::uint8_t>{'s', 'h', 'a', 'r', 'e', 'd', ' ', 's', 'l', 'o', 't', 0}));
  TZRMap after;
  ASSERT_EQ(Receive(after), 0);
  // Position 0 was never given these notes, so reading them back shows that it shares slot 0x7C80
  // with position 10.
  EXPECT_EQ(after.TunerMap()->Positions.Find(0)->Notes, "shared slot");
  EXPECT_EQ(after.TunerMap()->Positions.Find(10)->Notes, "shared slot");
}

TEST_F(MapTransferDevice, AFailingWidebandReadStillReceives) {
  // The FRAM table's Wideband entry points outside the FRAM window.
  (void)module_->WriteData(0x6800 + 32, Words({0}));
  TZRMap map;
  ASSERT_EQ(Receive(map), 0);
  EXPECT_EQ(map.TunerMap()->Wideband.Bytes, TZRWideband().Bytes);
  EXPECT_EQ(map.TunerMap()->Headers.Count(), 4);
}

TEST_F(MapTransferDevice, ABadHeaderBlockFailsAfterTheLayout) {
  struct Case {
    const char* name;
    std::uint32_t descriptorAddress;
    std::uint32_t count;
    int status;
  };
  // 0x5FF0 lies below the header area at 0x6000; a count of 0 means no map, and 101 headers is
  // damaged.
  const Case cases[] = {{"descriptor below the area", 0x5FF0, 4, MapTransferDamaged},
                        {"no headers", 0x6000, 0, MapTransferNoMap},
                        {"101 headers", 0x6000, 101, MapTransferDamaged}};
  // The boot record is read once, and each case patches a fresh copy at offset 4, so a case never
  // inherits an earlier case's descriptor address.
  const auto boot = module_->ReadFlash(0x5000, 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto patched = boot;
    (void)bytes::Put(std::span<std::uint8_t>(patched), 4, c.descriptorAddress);
    (void)module_->WriteFlash(0x5000, patched);
    (void)module_->WriteData(0x6000, Words({c.count}));
    TZRMap map;
    EXPECT_EQ(Receive(map), c.status);
    // The layout is read before the header block, so it survives every bad case while no headers
    // are kept.
    EXPECT_EQ(map.TunerMap()->Layout.Cylinders(), 2);
    EXPECT_EQ(map.TunerMap()->Headers.Count(), 0);
  }
}

TEST_F(MapTransferDevice, NoDeviceMapForTheKindReadsNothing) {
  TZRMap map;
  // Without a tuner device map, receive and send both fail before any packet reaches the module.
  // The DO5 id fails too, since no DO5 is plugged in yet.
  map.DeviceMaps.Remove(map.TunerMap());
  const auto packets = module_->GetCounters().packetsIn;
  EXPECT_EQ(Receive(map), MapTransferNoModule);
  EXPECT_EQ(Send(map), MapTransferNoModule);
  EXPECT_EQ(module_->GetCounters().packetsIn, packets);
  TZRMap other;
  EXPECT_EQ(manager.ReceiveMap(other, *manager_, TDeviceID(KindDO5, TransportUSB, 0x0502)),
            MapTransferNoModule);
}

TEST_F(MapTransferDevice, APrimaryModuleGivesItsNotesAndSfmMask) {
  vsim::ModuleConfig config;
  config.name = "do5";
  config.kind = vsim::kKindDo5;
  // A DO5 is plugged in and the bus rescanned, so the manager connects it before the receive.
  bus_->AddModule(config);
  Scan();
  TZRMap map;
  ASSERT_EQ(manager.ReceiveMap(map, *manager_, TDeviceID(KindDO5, TransportUSB, 0x0502)), 0);
  const TZRDeviceMap& primary = *map.PrimaryMap();
  EXPECT_TRUE(map.TunerMap()->IsEmpty());
  ASSERT_EQ(primary.Positions.Count(), 2);
  EXPECT_EQ(primary.Positions.Find(1)->Notes, "Base map");
  EXPECT_EQ(primary.Positions.Find(2)->Notes, "Rich map");
  EXPECT_NE(primary.Positions.Find(1)->SfmMode, 0) << "the SFM mask was read";
}

// Adds a fuel table of rows x columns on axes of its own to position p.
void AddTable(TZRDeviceMap& tuner, std::int32_t p, int rows, int columns) {
  // Image[0] holds the breakpoint count, so the rpm axis sets rows and the tps axis sets columns.
  TZRAxis* rpm = testmaps::AddAxis(tuner, p, ZRAxisRpm, {});
  TZRAxis* tps = testmaps::AddAxis(tuner, p, ZRAxisTps, {});
  rpm->Image[0] = static_cast<std::uint8_t>(rows);
  tps->Image[0] = static_cast<std::uint8_t>(columns);
  auto header = std::make_unique<TZRHeader>();
  header->Record = {static_cast<std::uint8_t>(0xC0 | p), ZRKindFuel, 0x3F, 208};
  header->Position = p;
  header->ColumnAxis = tps;
  header->RowAxis = rpm;
  auto table = std::make_unique<TZRTableData>();
  table->SetKind(ZRKindFuel);
  table->SetColumnAxis(tps);
  table->SetRowAxis(rpm);
  // 5000 plus the table count gives each added table its own address.
  table->Address = 5000 + tuner.TableCount();
  table->Position = p;
  TZRPosition* position = tuner.Positions.FindOrAdd(p);
  // The header points at the table held in the position's list, as ExpectConsistent requires.
  header->Table = position->Tables.Items(position->Tables.Add(std::move(table)));
  tuner.Headers.Add(std::move(header));
}

TEST_F(MapTransferDevice, MapsThatDoNotFitAreRefusedBeforeAnythingIsWritten) {
  auto tooManyTableBytes = std::make_unique<TZRMap>();
  // Three 96 × 96 tables, 9,216 values each.
  for (int p = 1; p <= 3; ++p) AddTable(*tooManyTableBytes->TunerMap(), p, 96, 96);
  // 100 headers (1,600 bytes) and axes of 196 + 196 + 36 + 16 bytes: 2,044
  // bytes, within the 100 % the editor allows but beyond the 2,040 bytes the
  // header area holds after its descriptor.
  auto headerBlockTooLong = std::make_unique<TZRMap>();
  TZRDeviceMap& tuner = *headerBlockTooLong->TunerMap();
  AddTable(tuner, 1, 96, 96);
  AddTable(tuner, 2, 16, 6);
  const TZRHeader& first = *tuner.Headers.Items(0);
  // Copies of the first header that keep its axes and table, up to 100 headers.
  while (tuner.Headers.Count() < 100) {
    auto header = std::make_unique<TZRHeader>(first);
    header->ColumnAxis = first.ColumnAxis;
    header->RowAxis = first.RowAxis;
    header->Table = first.Table;
    tuner.Headers.Add(std::move(header));
  }
  // 8 descriptor bytes plus 100 × 16 = 1,600 bytes of records, plus axes of 4 + 2 bytes per
  // breakpoint: 96 gives 196, 16 gives 36, 6 gives 16.
  ASSERT_EQ(TZRMapTransferDevice::HeaderAreaUse(tuner), 8 + 2044);
  // The editor's fit check passes, so only the transfer's own check can refuse this map.
  ASSERT_TRUE(TMapEditorRules::FitsDeviceMemory(*headerBlockTooLong));

  // The whole map memory and the packet count are taken first, to prove that nothing at all
  // reached the module.
  const auto memoryBefore = module_->ReadData(0, 0x7D00);
  const auto packets = module_->GetCounters().packetsIn;
  for (TZRMap* map : {tooManyTableBytes.get(), headerBlockTooLong.get()})
    EXPECT_EQ(Send(*map), MapTransferDoesNotFit);
  EXPECT_EQ(module_->GetCounters().packetsIn, packets) << "not even BeginMapWrite";
  EXPECT_EQ(module_->ReadData(0, 0x7D00), memoryBefore);
}

TEST_F(MapTransferDevice, HeadersTheModuleCouldNotFollowAreRefusedBeforeAnythingIsWritten) {
  // A header the module cannot follow would name address 0 (the first
  // table) or a stale address, and read back linked to another table.
  struct Case {
    const char* name;
    void (*breakMap)(TZRDeviceMap&);
  };
  const Case cases[] = {
      {"a header without a table", [](TZRDeviceMap& m) { m.Headers.Items(3)->Table = nullptr; }},
      {"a header without a row axis", [](TZRDeviceMap& m) { m.Headers.Items(2)->RowAxis = nullptr; }},
      {"a table without values",
       [](TZRDeviceMap& m) {
         m.Headers.Items(3)->Table->SetColumnAxis(nullptr);
         m.Headers.Items(3)->Table->SetRowAxis(nullptr);
       }},
      {"an axis beyond its image", [](TZRDeviceMap& m) { m.Headers.Items(3)->RowAxis->Image[0] = 97; }},
  };
  const auto memoryBefore = module_->ReadData(0, 0x7D00);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZRMap map;
    // Each case breaks a freshly received map, so one breakage never hides another.
    ASSERT_EQ(Receive(map), 0);
    c.breakMap(*map.TunerMap());
    const auto packets = module_->GetCounters().packetsIn;
    EXPECT_EQ(Send(map), MapTransferDoesNotFit);
    EXPECT_EQ(module_->GetCounters().packetsIn, packets);
    EXPECT_EQ(module_->ReadData(0, 0x7D00), memoryBefore);
  }
}

TEST_F(MapTransferDevice, UnpluggedDuringAReceiveFailsAndRecovers) {
  TZRMap expected;
  ASSERT_EQ(Receive(expected), 0);
  manager.OnHeaderProgress = [&](int, int, int, int done) {
    // The module is unplugged after the first header; the partial map must still link consistently
    // and be marked as coming from the device.
    if (done == 1) module_->Unplug();
  };
  TZRMap map;
  EXPECT_NE(Receive(map), 0);
  ExpectConsistent(*map.TunerMap());
  EXPECT_EQ(map.Source, ZRSourceDevice);

  manager.OnHeaderProgress = nullptr;
  // After replugging, a rescan is needed before the manager can reach the module again.
  ASSERT_TRUE(module_->Plug());
  Scan();
  TZRMap again;
  ASSERT_EQ(Receive(again), 0);
  EXPECT_EQ(Describe(*again.TunerMap()), Describe(*expected.TunerMap()));
}

TEST_F(MapTransferDevice, ASilentModuleFailsTheReceive) {
  manager.OnHeaderProgress = [&](int, int, int, int done) {
    // The module stops answering after two headers; the receive reports no reply and keeps fewer
    // than four headers.
    if (done == 2) module_->SetFaults({.silent = true});
  };
  TZRMap map;
  EXPECT_EQ(Receive(map), DriverNoReply);
  EXPECT_LT(map.TunerMap()->Headers.Count(), 4);
}

TEST_F(MapTransferDevice, UnpluggedDuringASendFailsAndTheNextReceiveWorks) {
  TZRMap map;
  ASSERT_EQ(Receive(map), 0);
  manager.OnTableProgress = [&](int, int, int, int done) {
    // The send is cut off after its first table; after replugging and a rescan, the same map sends
    // whole and reads back equal.
    if (done == 1) module_->Unplug();
  };
  EXPECT_NE(Send(map), 0);

  manager.OnTableProgress = nullptr;
  ASSERT_TRUE(module_->Plug());
  Scan();
  ASSERT_EQ(Send(map), 0);
  TZRMap again;
  ASSERT_EQ(Receive(again), 0);
  EXPECT_EQ(Describe(*again.TunerMap()), Describe(*map.TunerMap()));
}

}  // namespace
