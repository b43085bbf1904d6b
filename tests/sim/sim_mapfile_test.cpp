// Starting a module from a map file: the file's map is laid out in the
// module's memory as a map written to the module is.
#include <gtest/gtest.h>

#include <filesystem>

#include "map/model/zrmap.h"
#include "map/model/zrmaptransferfile.h"
#include "rawclient.h"
#include "simbus.h"

namespace {

using simtest::AddressCount;
using simtest::RawClient;
using simtest::U32;

// A tuner map of one position: a 3 x 2 fuel table shared by two headers.
std::string WriteMapFile(const std::string& folder) {
  TZRMap map;
  TZRDeviceMap& tuner = *map.TunerMap();
  // Stores the count of values in `Image[0]` and the id in `Image[1]`. Returns the axis as held in
  // the tuner's `Axes` once ownership has been moved in.
  auto addAxis = [&](std::uint8_t id, std::initializer_list<double> values, std::int32_t key) {
    auto axis = std::make_unique<TZRAxis>();
    axis->Position = 1;
    axis->Address = key;
    axis->Image[0] = static_cast<std::uint8_t>(values.size());
    axis->Image[1] = id;
    int i = 0;
    for (double v : values) axis->SetValue(i++, v);
    return tuner.Axes.Items(tuner.Axes.Add(std::move(axis)));
  };
  // Three column values and two row values give the 3 x 2 table.
  TZRAxis* tps = addAxis(197, {0, 50, 100}, 1);
  TZRAxis* rpm = addAxis(28, {1000, 4000}, 2);
  auto table = std::make_unique<TZRTableData>();
  table->Position = 1;
  table->Address = 3;
  table->ModuleId = 6;
  table->SetLayout(&tuner.Layout);
  table->SetKind(0x40);
  table->SetColumnAxis(tps);
  table->SetRowAxis(rpm);
  TZRPosition* position = tuner.Positions.FindOrAdd(1);
  // Notes of 200 characters come back as 127 characters plus a terminator in the 128-byte notes
  // area read below.
  position->Notes = std::string(200, 'n');
  TZRTableData* values = position->Tables.Items(position->Tables.Add(std::move(table)));
  // The first three cells are set to 110, 111 and 112; the test reads them back from data address
  // 0.
  for (int c = 0; c < 3; ++c) values->MutableData()[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(110 + c);
  for (std::uint8_t code : {208, 209}) {
    auto header = std::make_unique<TZRHeader>();
    header->Position = 1;
    header->Address = 10 + code;
    // Record byte 0 (0xC1) is checked in each laid-out record below.
    header->Record = {0xC1, 0x40, 0x00, code};
    header->ColumnAxis = tps;
    header->RowAxis = rpm;
    header->Table = values;
    tuner.Headers.Add(std::move(header));
  }
  const std::string path = folder + "/start.lvm";
  // `SaveToFile` returns 0 on success.
  EXPECT_EQ(TZRMapTransferFile(map).SaveToFile(path), 0);
  return path;
}

TEST(MapFile, ModuleStartsWithTheFilesMap) {
  auto bus = vsim::SimBus::CreateTemporary();
  vsim::ModuleConfig config;
  config.mapFile = WriteMapFile(bus->Folder());
  bus->AddModule(config);
  RawClient client(bus->Folder() + "/lfc.sock");
  ASSERT_TRUE(client.Connected());
  auto read = [&](std::uint32_t address, std::uint16_t count) {
    const auto reply = client.Exchange(0x0003, AddressCount(address, count));
    EXPECT_TRUE(reply && !reply->data.empty() && reply->data[0] == 0);
    return reply ? std::vector<std::uint8_t>(reply->data.begin() + 1, reply->data.end()) : std::vector<std::uint8_t>{};
  };
  const auto descriptor = read(0x6000, 8);
  // The descriptor holds the header count (2) and a pointer to the records at 0x6008 with its top
  // bit set.
  EXPECT_EQ(U32(descriptor, 0), 2u);
  EXPECT_EQ(U32(descriptor, 4), 0x80006008u);
  const auto records = read(0x6008, 32);
  // Axes behind the two records: TPS (4 + 6 bytes) at 0x6028, RPM after it.
  for (std::size_t h = 0; h < 2; ++h) {
    EXPECT_EQ(records[16 * h], 0xC1);
    EXPECT_EQ(U32(records, 16 * h + 4), 0x80006028u);
    EXPECT_EQ(U32(records, 16 * h + 8), 0x80006032u);
    EXPECT_EQ(U32(records, 16 * h + 12), 0x80000000u);
  }
  // The axis image begins with its count of values (3) and its id (197).
  EXPECT_EQ(read(0x6028, 4), (std::vector<std::uint8_t>{3, 197, 0, 0}));
  EXPECT_EQ(read(0, 3), (std::vector<std::uint8_t>{110, 111, 112}));
  const auto notes = read(0x7780 + 128, 128);
  // The `std::string` built from the `char` pointer stops at the terminator after 127 characters.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(notes.data())), std::string(127, 'n'));

  // A second bus in a subfolder shows that naming a map file that does not exist makes `AddModule`
  // throw `std::runtime_error`.
  vsim::SimBus other(bus->Folder() + "/other");
  config.mapFile = bus->Folder() + "/missing.lvm";
  EXPECT_THROW(other.AddModule(config), std::runtime_error);
}

}  // namespace
