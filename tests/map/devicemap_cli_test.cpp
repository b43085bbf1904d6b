// veltroctl device get / send and map convert of older maps, run as a user
// runs them, against a simulated module served by this test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "map/transfer/zrmapmanager.h"
#include "runcommand.h"
#include "simbus.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes so that two map files can be compared byte for byte. A file
// that cannot be opened reads as an empty string, because the stream yields no characters.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The values and notes of a map file's position; an axis image carries
// bytes beyond its breakpoints that depend on where the module kept it.
std::string ValuesAndNotes(const std::string& path) {
  // The load check is EXPECT, not ASSERT, so a failed load is reported and the function still
  // returns. The caller then compares whatever text was built.
  TZRMap map;
  EXPECT_EQ(TZRMapManager().LoadFile(map, path), 0) << path;
  std::string text;
  // Only position 1 is looked at. Without it, the result is just the empty text, so two such maps
  // compare equal. For tables whose bytes are {7, 62} and notes "x", the text is "7 62 x".
  const TZRPosition* position = map.TunerMap()->Positions.Find(1);
  if (position == nullptr) return text;
  for (int t = 0; t < position->Tables.Count(); ++t) {
    for (std::uint8_t value : position->Tables.Items(t)->Data()) text += std::to_string(value) + ' ';
  }
  return text + position->Notes;
}

class DeviceMapCommands : public ::testing::Test {
 protected:
  // lfc_ refers to a module owned by bus_. It works only because bus_ is declared first, and
  // members are initialised in declaration order. dir_ is used only in the body, after every
  // member is initialised.
  DeviceMapCommands() : bus_(vsim::SimBus::CreateTemporary()), lfc_(bus_->AddModule({})) {
    fs::create_directories(dir_);
  }
  // Removing the folder after each test keeps one test's files out of the next. Every test of this
  // process uses the same folder name.
  ~DeviceMapCommands() override { fs::remove_all(dir_); }

  // Runs "veltroctl <words> [--bus <folder>]" with no terminal; stdout and
  // stderr together.
  CommandResult Veltroctl(const std::string& words, bool onBus = true) {
    // Passing onBus as false drops --bus, which map convert uses because it touches no module.
    const std::string bus = onBus ? " --bus '" + bus_->Folder() + "'" : "";
    // With stdin at end of input, any question the command asks gets no answer instead of waiting.
    // Merging stderr lets the checks find error messages in out.
    const std::string command = std::string(VELTROCTL_PATH) + " " + words + bus + " </dev/null 2>&1";
    return RunCommand(command);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::unique_ptr<vsim::SimBus> bus_;
  vsim::SimModule& lfc_;
  // The process id in the name keeps test processes that run at once out of each other's folders.
  const fs::path dir_ = fs::temp_directory_path() / ("devicemap_cli_" + std::to_string(getpid()));
};

TEST_F(DeviceMapCommands, GetAndSendAPositionRoundTrip) {
  // --all writes one file per position into the folder. The fixture module holds positions 1 and
  // 2, which is why exactly those two files are expected.
  const CommandResult all = Veltroctl("device get --all '" + Path("first") + "' --json");
  ASSERT_EQ(all.status, 0) << all.out;
  EXPECT_NE(all.out.find("Receiving map: 100%"), std::string::npos) << all.out;
  ASSERT_TRUE(fs::exists(Path("first/position-1.lvm")));
  ASSERT_TRUE(fs::exists(Path("first/position-2.lvm")));

  // Position 3 is free, so this send needs no --yes. The backup lands in a subfolder named after
  // the module's serial number.
  const CommandResult send = Veltroctl("device send '" + Path("first/position-2.lvm") +
                                       "' --position 3 --backup-dir '" + Path("backups") + "' --json");
  ASSERT_EQ(send.status, 0) << send.out;
  EXPECT_NE(send.out.find("\"positions\": 3"), std::string::npos) << send.out;
  EXPECT_TRUE(fs::exists(Path("backups/Veltro Serial Number LFC000123")));

  // Getting position 3 back must give the very bytes that were sent, closing the round trip.
  const CommandResult again = Veltroctl("device get '" + Path("third.lvm") + "' --position 3");
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(Contents(Path("third.lvm")), Contents(Path("first/position-2.lvm")));
}

TEST_F(DeviceMapCommands, RefusalsNameTheReason) {
  // one.lvm is fetched first so that the send cases below have a real map file to refuse.
  ASSERT_EQ(Veltroctl("device get '" + Path("one.lvm") + "' --position 1").status, 0);
  struct Case {
    std::string words;
    std::string message;
  };
  // A send to the occupied position 2 is refused because it lacks --yes; the interrupted-send test
  // passes --yes to overwrite position 1.
  const Case cases[] = {
      {"device get '" + Path("x.lvm") + "'", "has positions 1, 2; choose one"},
      {"device get '" + Path("x.lvm") + "' --position 7", "has no position 7"},
      {"device send '" + Path("one.lvm") + "' --position 2", "position 2 of the module's map is occupied"},
      {"device send '" + Path("one.lvm") + "' --position 64", "from 0 to 63"},
      {"device send '" + Path("missing.lvm") + "' --position 3", "no such file"},
  };
  for (const Case& c : cases) {
    const CommandResult run = Veltroctl(c.words);
    EXPECT_EQ(run.status, 1) << c.words;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
  }
  // The refused send left position 2 (its notes) as it was.
  EXPECT_EQ(lfc_.ReadData(0x7780 + 2 * 128, 9),
            (std::vector<std::uint8_t>{'R', 'i', 'c', 'h', ' ', 'm', 'a', 'p', 0}));
}

TEST_F(DeviceMapCommands, ABackupThatCannotBeWrittenStopsTheSend) {
  ASSERT_EQ(Veltroctl("device get '" + Path("one.lvm") + "' --position 1").status, 0);
  // A plain file at this path makes the backup folder beneath it impossible to create.
  std::ofstream(Path("plain-file")) << "not a folder";
  // The same memory range is read again after the refused send, so any write into it fails the
  // test.
  const auto memoryBefore = lfc_.ReadData(0, 0x7D00);

  const CommandResult send = Veltroctl("device send '" + Path("one.lvm") + "' --position 3 --backup-dir '" +
                                       Path("plain-file/backups") + "'");
  EXPECT_EQ(send.status, 1) << send.out;
  EXPECT_NE(send.out.find("cannot create the backup folder"), std::string::npos) << send.out;
  EXPECT_NE(send.out.find("nothing was sent"), std::string::npos) << send.out;
  EXPECT_EQ(send.out.find("backed up"), std::string::npos) << send.out;
  EXPECT_EQ(lfc_.ReadData(0, 0x7D00), memoryBefore);
}

TEST_F(DeviceMapCommands, AFailingTransferIsExplainedWithItsStatus) {
  // A silent module never replies, so the first request, reading the identity, times out. The
  // numeric status is printed beside the message.
  lfc_.SetFaults({.silent = true});
  const CommandResult get = Veltroctl("device get '" + Path("x.lvm") + "' --position 1");
  EXPECT_EQ(get.status, 1) << get.out;
  EXPECT_NE(get.out.find("reading the module's identity failed: the module did not answer in time"),
            std::string::npos)
      << get.out;
  EXPECT_NE(get.out.find("(status -5)"), std::string::npos) << get.out;
}

// A send cut off after the module took some of its writes, as a pulled
// cable leaves it: the send names the half-written map and the backup, a
// get refuses the damaged map, and a restore of the backup brings the map
// back.
TEST_F(DeviceMapCommands, AnInterruptedSendIsNamedAndRestored) {
  ASSERT_EQ(Veltroctl("device get --all '" + Path("before") + "'").status, 0);
  // The fault unplugs the module the fourth time it receives this command, so the earlier writes
  // of the send have already landed.
  lfc_.FailCommand({.code = 0x0004, .occurrence = 4, .mode = vsim::CommandFault::Mode::Unplug});
  // --yes allows overwriting position 1, which already holds a map.
  const CommandResult send = Veltroctl("device send '" + Path("before/position-2.lvm") +
                                       "' --position 1 --yes --backup-dir '" + Path("backups") + "'");
  EXPECT_EQ(send.status, 1) << send.out;
  EXPECT_NE(
      send.out.find("the map on the module is half-written; a backup of its map exists: " + Path("backups")),
      std::string::npos)
      << send.out;
  EXPECT_NE(send.out.find("veltroctl device restore"), std::string::npos) << send.out;

  // The module must be plugged back in before anything can read the half-written map.
  ASSERT_TRUE(lfc_.Plug());
  const CommandResult get = Veltroctl("device get --all '" + Path("damaged") + "'");
  EXPECT_EQ(get.status, 1) << get.out;
  EXPECT_NE(get.out.find("the module's map is damaged — probably an interrupted send"), std::string::npos)
      << get.out;
  EXPECT_FALSE(fs::exists(Path("damaged"))) << "nothing of a damaged map is saved";

  // The restore takes the backup the failed send wrote. --verbose makes it print the count of
  // repeated requests, which must be zero.
  const CommandResult restore =
      Veltroctl("device restore --backup-dir '" + Path("backups") + "' --json --verbose");
  ASSERT_EQ(restore.status, 0) << restore.out;
  EXPECT_NE(restore.out.find("\"retries\": 0"), std::string::npos) << restore.out;
  EXPECT_NE(restore.out.find("veltroctl: 0 requests repeated for want of an answer"), std::string::npos)
      << restore.out;
  ASSERT_EQ(Veltroctl("device get --all '" + Path("after") + "'").status, 0);
  // Both positions must match the files fetched before the interrupted send.
  for (const char* file : {"position-1.lvm", "position-2.lvm"})
    EXPECT_EQ(Contents(Path("after/") + file), Contents(Path("before/") + file)) << file;
}

TEST_F(DeviceMapCommands, AModuleWithoutAMapIsNamedAsSuch) {
  ASSERT_EQ(Veltroctl("device get '" + Path("one.lvm") + "' --position 1").status, 0);
  ASSERT_TRUE(lfc_.WriteData(0x6000, std::vector<std::uint8_t>(4, 0)));  // a header block of no headers
  // The send stops on the empty header block. The check for "did not answer" is absent so the
  // refusal is not mistaken for a timeout.
  const CommandResult send = Veltroctl("device send '" + Path("one.lvm") + "' --position 1");
  EXPECT_EQ(send.status, 1) << send.out;
  EXPECT_NE(send.out.find("nothing was sent: the module holds no map (its header block is empty)"),
            std::string::npos)
      << send.out;
  EXPECT_EQ(send.out.find("did not answer"), std::string::npos) << send.out;

  // A restore from a file still writes position 3 even though the module held no map.
  const CommandResult restore = Veltroctl("device restore '" + Path("one.lvm") + "' --positions 3");
  ASSERT_EQ(restore.status, 0) << restore.out;
  const CommandResult get = Veltroctl("device get '" + Path("three.lvm") + "' --position 3");
  ASSERT_EQ(get.status, 0) << get.out;
  // Values and notes are compared instead of raw bytes, because axis images differ with where the
  // module stored them.
  EXPECT_EQ(ValuesAndNotes(Path("three.lvm")), ValuesAndNotes(Path("one.lvm")));
}

TEST_F(DeviceMapCommands, ConvertTurnsAVqmMapIntoATunerMap) {
  const CommandResult run =
      Veltroctl("map convert '" + std::string(VQM_SAMPLE) + "' '" + Path("imported.lvm") + "'", false);
  ASSERT_EQ(run.status, 0) << run.out;
  TZRMap map;
  ASSERT_EQ(TZRMapManager().LoadFile(map, Path("imported.lvm")), 0);
  // Exactly one device map is filled, and every table in its single position is a fuel table with
  // ten columns.
  EXPECT_EQ(map.NonEmptyCount(), 1);
  const TZRDeviceMap& tuner = *map.TunerMap();
  ASSERT_EQ(tuner.Positions.Count(), 1);
  for (int t = 0; t < tuner.Positions.Items(0)->Tables.Count(); ++t) {
    const TZRTableData& table = *tuner.Positions.Items(0)->Tables.Items(t);
    EXPECT_EQ(table.Kind(), ZRKindFuel);
    EXPECT_EQ(table.ColumnCount(), 10);
  }
}

}  // namespace
