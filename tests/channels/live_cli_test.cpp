// veltroctl live and device errors, run as a user runs them, against a
// simulated module served by this test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "device/discovery/modulelock.h"
#include "device/link/hidbackend.h"
#include "moduleimage.h"
#include "processtemp.h"
#include "runcommand.h"
#include "simbus.h"

namespace {

class LiveCommandTest : public ::testing::Test {
 protected:
  LiveCommandTest() : bus_(vsim::SimBus::CreateTemporary()), lfc_(bus_->AddModule({})) {}

  // Runs "veltroctl <words> --bus <folder>" on this test's bus or another;
  // stdout and stderr together.
  CommandResult Veltroctl(const std::string& words) { return Veltroctl(words, bus_->Folder()); }
  static CommandResult Veltroctl(const std::string& words, const std::string& folder) {
    return RunCommand(std::string(VELTROCTL_PATH) + " " + words + " --bus '" + folder + "' 2>&1");
  }

  std::unique_ptr<vsim::SimBus> bus_;
  vsim::SimModule& lfc_;
};

TEST_F(LiveCommandTest, PrintsConvertedValuesByIdAndName) {
  lfc_.SetLive(28, 3456);
  lfc_.SetLive(117, 1234);
  const CommandResult run = Veltroctl("live --count 2 --interval-ms 20 --csv 28 'tps (v)'");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "time_s,Engine RPM,TPS (V)");
  EXPECT_NE(run.out.find(",3456,1.234\n"), std::string::npos) << run.out;
}

TEST_F(LiveCommandTest, SilentModuleShowsMissingValues) {
  lfc_.SetFaults({.silent = true});
  const CommandResult run = Veltroctl("live --count 1 --json 28");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto values = run.out.find("\"values\": [");
  ASSERT_NE(values, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find_first_not_of(" \n", values + 11), run.out.find("null", values)) << run.out;
}

// The output types of the module's two output channels, in its "System" block.
void SetOutputTypes(vsim::SimModule& module, std::uint8_t type0, std::uint8_t type1) {
  const std::vector<std::uint8_t> entry = module.ReadFlash(vsim::layout::kRoTable + 4, 4);
  std::uint32_t system = 0;
  ASSERT_TRUE(bytes::Get(std::span<const std::uint8_t>(entry), 0, system));
  const std::uint8_t types[] = {type0, type1};
  ASSERT_TRUE(module.WriteFlash(system + 11, types));
}

// The "Ch ALL" summaries of an output kind that the layout lacks have no
// source and read 0.0 while the module answers; only a module that does not
// answer shows them missing.
TEST_F(LiveCommandTest, SummariesWithoutSourceReadZeroWhileTheModuleAnswers) {
  constexpr std::uint8_t kIgnition = 2;
  struct Case {
    const char* module;
    std::function<void(vsim::SimModule&)> prepare;
    const char* channels;
    const char* values;  // the CSV reading after its time
  };
  const Case cases[] = {
      {"two fuel outputs", [](vsim::SimModule&) {}, "276", ",0.00"},
      {"two ignition outputs", [](vsim::SimModule& m) { SetOutputTypes(m, kIgnition, kIgnition); },
       "274 275 277 28", ",0.00,0.00,0.000,3456"},
      {"silent", [](vsim::SimModule& m) { m.SetFaults({.silent = true}); }, "276 28", ",,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    const auto bus = vsim::SimBus::CreateTemporary();
    vsim::SimModule& module = bus->AddModule({});
    module.SetLive(28, 3456);
    c.prepare(module);
    const CommandResult run = Veltroctl(std::string("live --count 1 --csv ") + c.channels, bus->Folder());
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string reading = run.out.substr(run.out.find('\n') + 1);
    EXPECT_EQ(reading.substr(reading.find(',')), std::string(c.values) + "\n") << run.out;
  }
}

TEST_F(LiveCommandTest, ListsChannelsAndRefusesUnknownOnes) {
  const CommandResult list = Veltroctl("live --csv");
  ASSERT_EQ(list.status, 0) << list.out;
  EXPECT_NE(list.out.find("\n28,Engine RPM,U16,0\n"), std::string::npos);
  EXPECT_NE(list.out.find("\n282,Sys Flag - Engine Running,flag,0\n"), std::string::npos);

  const CommandResult unknown = Veltroctl("live 'No Such Channel'");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "veltroctl live: the LFC module (kind 6) has no channel 'No Such Channel'\n");
}

TEST_F(LiveCommandTest, LogRecordsTheDataLogFormat) {
  lfc_.HoldEngine(3456, 12.5);
  const std::string path = ProcessTempPath("live-log.csv");
  const CommandResult run = Veltroctl("live --count 10 --log '" + path + "' 28 'tps (%)'");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "10 rows recorded into " + path + "\n");
  std::ifstream in(path);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "Time (s),Engine RPM [28],TPS (%) [197]");
  // Rows before the module's first answer (on a loaded machine) are empty.
  int rows = 0, withValues = 0;
  while (std::getline(in, line)) {
    ++rows;
    withValues += line.ends_with(",3456,12.5");
    EXPECT_TRUE(line.ends_with(",3456,12.5") || line.ends_with(",,")) << line;
  }
  EXPECT_EQ(rows, 10);
  EXPECT_GT(withValues, 0);
  std::remove(path.c_str());

  const CommandResult unwritable = Veltroctl("live --count 1 --log /nonexistent-folder/log.csv 28");
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.out,
            "veltroctl live: the log file cannot be created: /nonexistent-folder/log.csv (No such file or directory)\n");
  EXPECT_EQ(Veltroctl("live --log x.csv --csv 28").out, "veltroctl live: --log writes a file; it excludes --csv and --json\n");
}

TEST_F(LiveCommandTest, DeviceErrorsInManagerOrder) {
  lfc_.SetErrorLog({{0x80000005, 12345}, {0x00000001, 500}});
  const CommandResult run = Veltroctl("device errors --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto first = run.out.find("\"code\": 1,");
  const auto second = run.out.find("\"code\": 5,");
  ASSERT_NE(first, std::string::npos) << run.out;
  ASSERT_NE(second, std::string::npos) << run.out;
  EXPECT_LT(first, second);
  EXPECT_NE(run.out.find("\"description\": \"System Configuration - Invalid Num Cylinders\""), std::string::npos);
  EXPECT_NE(run.out.find("\"severity\": \"High\""), std::string::npos);
  EXPECT_NE(run.out.find("\"timestamp\": 12345"), std::string::npos);

  lfc_.SetErrorLog({});
  EXPECT_EQ(Veltroctl("device errors").out, "None\n");
}

// A module that goes away during the readings and comes back held by
// another program (here a lock of this test): the readings end with the
// holder named, as a start would have been refused.
TEST_F(LiveCommandTest, AModuleThatComesBackHeldByAnotherProgramEndsTheReadings) {
  SetHIDBusFolder(bus_->Folder());
  const std::string path = ModuleHIDPath(TDeviceID(KindLFC, TransportUSB, ProductIdOfKind(KindLFC)));
  SetHIDBusFolder("");
  ASSERT_FALSE(path.empty());
  // A read-out that goes on to its count (a minute) is a failure, not a
  // hang.
  constexpr int kCount = 3000;
  const std::string command = std::string(VELTROCTL_PATH) + " live 28 --count " + std::to_string(kCount) +
                              " --interval-ms 20 --bus '" + bus_->Folder() + "' 2>&1";
  FILE* live = popen(command.c_str(), "r");
  ASSERT_NE(live, nullptr);
  char line[512];
  // The header comes once the read-out holds the module.
  ASSERT_NE(fgets(line, sizeof line, live), nullptr);

  lfc_.Unplug();
  // The read-out lets the module go at its next scan.
  std::string refusal;
  std::unique_ptr<TModuleLock> other;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(other = TModuleLock::Acquire(path, "veltroctl", refusal)) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(other, nullptr) << refusal;
  ASSERT_TRUE(lfc_.Plug());

  std::string out;
  int lines = 0;
  for (; fgets(line, sizeof line, live) != nullptr; ++lines) out = line;
  const int status = pclose(live);
  EXPECT_LT(lines, kCount) << "the readings went on to their count";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
  EXPECT_EQ(out, "veltroctl live: the module is in use by veltroctl, process " + std::to_string(getpid()) + "\n");
}

}  // namespace
