// An update that fails at one step is finished by the command veltroctl
// prints for it: for every step, the module's whole flash and data memory
// afterwards equal those of a module updated in one clean run. The file
// adds to its items, so a change applied twice would show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simbus.h"
#include "tempfiles.h"
#include "update/file/qvsfilesection.h"
#include "update/file/qvufilewriter.h"
#include "veltroctlrun.h"

namespace {

using Mode = vsim::CommandFault::Mode;

struct Memory {
  std::vector<std::uint8_t> flash;
  std::vector<std::uint8_t> data;
  bool operator==(const Memory&) const = default;
};

Memory Read(const vsim::SimModule& module) {
  return {module.ReadFlash(0, 0x7D000), module.ReadData(0, 0x10000)};
}

// A three-page firmware image; 4 cylinders more in "System" and one more in
// an item of "Device" (both flash), 5 more on the "TPS" and 7 more on the
// "J1850" sample rate (data, written in this order).
std::string WriteUpdateFile(const TempFolder& folder) {
  TQVUFileDescription d;
  d.FirmwareVersion = 66571;
  d.Image.resize(10000);
  for (std::size_t i = 0; i < d.Image.size(); ++i) d.Image[i] = static_cast<std::uint8_t>(i * 29 + 3);
  d.SetupFiles.resize(1);
  d.SetupFiles[0].Sections = {{ActionModify, 2, 3, OperatorAdd, 4},
                              {ActionModify, 6, 3, OperatorAdd, 1},
                              {ActionModify, 10, 4, OperatorAdd, 5},
                              {ActionModify, 12, 3, OperatorAdd, 7}};
  std::string error;
  const std::string path = folder.File("update.lvu");
  EXPECT_TRUE(TQVUFileWriter::Save(d, path, error)) << error;
  return path;
}

// The command after "next: ", up to the end of its line, without a closing
// "again"; empty when there is none.
std::string PrintedStep(const std::string& errors) {
  const std::size_t next = errors.find("next: ");
  if (next == std::string::npos) return {};
  const std::size_t start = errors.find("veltroctl update", next);
  const std::size_t end = errors.find('\n', next);
  if (start == std::string::npos || start > end) return {};
  std::string command = errors.substr(start, end - start);
  if (command.ends_with(" again")) command.resize(command.size() - 6);
  return command.substr(std::string("veltroctl ").size());
}

struct FaultPoint {
  const char* name;
  std::vector<vsim::CommandFault> faults;
  bool inBootAfterwards;
  int printedSteps;  // commands run until the update is finished
};

const FaultPoint kFaultPoints[] = {
    {"SwitchToBootRefused", {{.code = 0x0027}}, false, 1},
    {"EraseFails", {{.code = 0x0023, .occurrence = 3}}, true, 1},
    {"FirmwareWriteFails", {{.code = 0x0101, .occurrence = 2}}, true, 1},
    {"UnpluggedWhileWritingFirmware", {{.code = 0x0101, .occurrence = 2, .mode = Mode::Unplug}}, true, 1},
    // The kept sector is written back, then the rest of the update.
    {"ConfigurationSectorWriteFails", {{.code = 0x0022, .occurrence = 1}}, true, 2},
    {"ReturnToMainFails", {{.code = 0x0021, .occurrence = 1}}, true, 1},
    // Written once more in the same run.
    {"DataBlockWriteFails", {{.code = 0x0004, .occurrence = 1, .status = 2}}, false, 0},
    // "TPS" is written, "J1850" fails, and so does the write once more.
    {"DataBlockWriteFailsTwice",
     {{.code = 0x0004, .occurrence = 2, .status = 2}, {.code = 0x0004, .occurrence = 3, .status = 2}},
     false,
     1},
};

class UpdateRecoveryTest : public ::testing::TestWithParam<FaultPoint> {
 protected:
  static void SetUpTestSuite() {
    TempFolder folder;
    auto bus = vsim::SimBus::CreateTemporary();
    vsim::SimModule& module = bus->AddModule({});
    std::string out, errors;
    ASSERT_EQ(RunVeltroctl(folder, "update '" + WriteUpdateFile(folder) + "' --bus '" + bus->Folder() + "'", out,
                           errors),
              0)
        << out << errors;
    clean_ = new Memory(Read(module));
  }
  static void TearDownTestSuite() {
    delete clean_;
    clean_ = nullptr;
  }

  static Memory* clean_;
};

Memory* UpdateRecoveryTest::clean_ = nullptr;

void PrintTo(const FaultPoint& point, std::ostream* out) { *out << point.name; }

TEST_P(UpdateRecoveryTest, PrintedStepFinishesTheUpdateAsACleanRunDoes) {
  ASSERT_NE(clean_, nullptr);
  const FaultPoint& point = GetParam();
  TempFolder folder;
  auto bus = vsim::SimBus::CreateTemporary();
  vsim::SimModule& module = bus->AddModule({});
  const std::string busOption = " --bus '" + bus->Folder() + "'";
  const std::string path = WriteUpdateFile(folder);

  for (const vsim::CommandFault& fault : point.faults) module.FailCommand(fault);
  std::string out, errors;
  const int status = RunVeltroctl(
      folder, "update '" + path + "' --backup-dir '" + folder.File("Backups") + "'" + busOption, out, errors);
  EXPECT_EQ(module.GetCounters().failedCommands, point.faults.size());
  EXPECT_EQ(module.InBootloader(), point.inBootAfterwards);
  if (point.faults.front().mode == Mode::Unplug) {
    ASSERT_TRUE(module.Plug());
  }
  if (point.printedSteps == 0) {
    EXPECT_EQ(status, 0) << out << errors;
  } else {
    EXPECT_EQ(status, 1) << out << errors;
    EXPECT_EQ(out.find("File Load Completed Successfully"), std::string::npos) << out;
    EXPECT_TRUE(Read(module) != *clean_);
  }

  for (int step = 0; step < point.printedSteps; ++step) {
    const std::string command = PrintedStep(errors);
    ASSERT_FALSE(command.empty()) << errors;
    const bool last = step + 1 == point.printedSteps;
    EXPECT_EQ(RunVeltroctl(folder, command + busOption, out, errors), last ? 0 : 1)
        << command << "\n" << out << errors;
    if (!last) {
      EXPECT_NE(out.find("Configuration Update Not Finished"), std::string::npos) << out;
    }
  }
  EXPECT_NE(out.find("File Load Completed Successfully"), std::string::npos) << out;
  EXPECT_FALSE(module.InBootloader());
  EXPECT_TRUE(Read(module) == *clean_);
}

INSTANTIATE_TEST_SUITE_P(Steps, UpdateRecoveryTest, ::testing::ValuesIn(kFaultPoints),
                         [](const ::testing::TestParamInfo<FaultPoint>& info) { return info.param.name; });

}  // namespace
