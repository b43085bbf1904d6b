// The command line of veltro-sim.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "commands.h"
#include "options.h"
#include "simbus.h"

namespace {

TEST(SimOptions, ModulesStateAndMapFiles) {
  // `--gateway` makes module 0 a DO5 with three CAN nodes from the `kind:node` list; `--map` and
  // `--state` apply to module 0. `--lfc tuner` adds module 1; `--pace`, `--drop` and
  // `--latency-us` set bus-wide faults.
  const SimOptions o = ParseSimOptions({"--bus", "/tmp/b", "--state", "s.bin", "--gateway", "gw", "--can",
                                        "af2:1,dualaf2:15,do5:0", "--map", "gw.lvm", "--lfc", "tuner", "--pace",
                                        "--drop", "0.25", "--latency-us", "1500"});
  ASSERT_EQ(o.modules.size(), 2u);
  EXPECT_EQ(o.modules[0].kind, vsim::kKindDo5);
  ASSERT_EQ(o.modules[0].canNodes.size(), 3u);
  EXPECT_EQ(o.modules[0].canNodes[1].kind, vsim::kKindDualAf2);
  EXPECT_EQ(o.modules[0].canNodes[1].node, 15);
  EXPECT_EQ(o.modules[0].stateFile, "s.bin");
  EXPECT_EQ(o.modules[0].mapFile, "gw.lvm");
  // The added module's state file is the base state file with "." and its name appended.
  EXPECT_EQ(o.modules[1].stateFile, "s.bin.tuner");
  EXPECT_TRUE(o.modules[1].mapFile.empty());
  EXPECT_TRUE(o.faults.pacing);
  EXPECT_DOUBLE_EQ(o.faults.dropRate, 0.25);
  EXPECT_EQ(o.faults.latency, std::chrono::microseconds(1500));

  // Option order does not matter. Without `--gateway`, a single LFC module receives the map file.
  const SimOptions plain = ParseSimOptions({"--map", "m.lvm", "--bus", "/tmp/b"});
  ASSERT_EQ(plain.modules.size(), 1u);
  EXPECT_EQ(plain.modules[0].kind, vsim::kKindLfc);
  EXPECT_EQ(plain.modules[0].mapFile, "m.lvm");
}

TEST(SimOptions, BadInputIsRefusedWithItsReason) {
  // In order, the refused inputs are: no arguments, `--bus` without a value, `--can` without
  // `--gateway`, node 16 (15 is accepted above), an LFC on CAN, a missing node, a drop rate above
  // 1, a NaN corrupt rate, a negative latency and an unknown option.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--bus"},
      {"--bus", "b", "--can", "af2:1"},
      {"--bus", "b", "--gateway", "g", "--can", "af2:16"},
      {"--bus", "b", "--gateway", "g", "--can", "lfc:1"},
      {"--bus", "b", "--gateway", "g", "--can", "af2"},
      {"--bus", "b", "--drop", "1.5"},
      {"--bus", "b", "--corrupt", "nan"},
      {"--bus", "b", "--latency-us", "-3"},
      {"--bus", "b", "--frobnicate"},
  };
  for (const auto& args : bad) {
    // The failure message names the last argument, or "(none)" when there are no arguments.
    EXPECT_THROW(ParseSimOptions(args), std::invalid_argument) << (args.empty() ? "(none)" : args.back());
  }
  // `--help` on its own is accepted without `--bus`.
  EXPECT_TRUE(ParseSimOptions({"--help"}).help);
}

TEST(SimOptions, CommandFaultsFromTheCommandLine) {
  using Mode = vsim::CommandFault::Mode;
  // The words are code, occurrence, mode and, for status mode, the status byte. Codes may be hex
  // or decimal, as the 257 on the next line shows.
  const vsim::CommandFault status = ParseCommandFault({"0x0023", "3", "status", "5"});
  EXPECT_EQ(status.code, 0x23);
  EXPECT_EQ(status.occurrence, 3u);
  EXPECT_EQ(status.mode, Mode::Status);
  EXPECT_EQ(status.status, 5);
  EXPECT_FALSE(status.canNode);
  EXPECT_EQ(ParseCommandFault({"257", "1", "silent"}).mode, Mode::Silent);
  // A trailing "node N" sets `canNode`; without it, `canNode` stays empty.
  const vsim::CommandFault can = ParseCommandFault({"0x106", "2", "unplug", "node", "3"});
  EXPECT_EQ(can.code, 0x106);
  EXPECT_EQ(can.mode, Mode::Unplug);
  EXPECT_EQ(can.canNode, std::optional<std::uint8_t>(3));

  // In order, the refused words are: no mode, occurrence 0, status mode without a status, an
  // unknown mode, a status above 255, bad hex, node 16, and a trailing extra word.
  const std::vector<std::vector<std::string>> bad = {
      {"0x23", "3"},
      {"0x23", "0", "silent"},
      {"0x23", "3", "status"},
      {"0x23", "3", "loud"},
      {"0x23", "3", "status", "256"},
      {"0xZZ", "3", "silent"},
      {"0x23", "3", "silent", "node", "16"},
      {"0x23", "3", "silent", "extra"},
  };
  for (const auto& words : bad) EXPECT_THROW(ParseCommandFault(words), std::invalid_argument) << words.back();
}


// The commands on standard input that stop and start the engine and give
// one channel a reply of the wrong length.
TEST(SimCommands, EngineAndChannelLength) {
  auto bus = vsim::SimBus::CreateTemporary();
  vsim::SimModule& lfc = bus->AddModule({});
  std::ostringstream out, err;
  // Bit 2 of live channel 143 is the engine-running flag; the dereference assumes the LFC always
  // has this channel.
  const auto engineRunning = [&] { return (*lfc.LiveValue(143) & (1 << 2)) != 0; };
  ASSERT_TRUE(engineRunning());

  // "engine stop" with no module name acts on the LFC and drops channel 28 to 0. Each accepted
  // command writes "ok" to `out`.
  EXPECT_TRUE(RunSimCommand(*bus, "engine stop", out, err));
  EXPECT_FALSE(engineRunning());
  EXPECT_EQ(*lfc.LiveValue(28), 0);
  EXPECT_TRUE(RunSimCommand(*bus, "engine lfc run", out, err));
  EXPECT_TRUE(engineRunning());
  EXPECT_TRUE(RunSimCommand(*bus, "engine lfc stop", out, err));
  EXPECT_FALSE(engineRunning());
  EXPECT_EQ(out.str(), "ok\nok\nok\n");

  lfc.SetLive(198, 0x1234);
  // Limiting channel 198 to one byte keeps only the low byte: 0x1234 reads as 0x34. "off" restores
  // the full two-byte value.
  EXPECT_TRUE(RunSimCommand(*bus, "channel-length lfc 198 1", out, err));
  EXPECT_EQ(*lfc.LiveValue(198), 0x34) << "one byte of two";
  EXPECT_TRUE(RunSimCommand(*bus, "channel-length lfc 198 off", out, err));
  EXPECT_EQ(*lfc.LiveValue(198), 0x1234);

  EXPECT_TRUE(err.str().empty()) << err.str();
  for (const char* bad : {"engine lfc idle", "engine nobody stop", "channel-length lfc 198", "channel-length lfc 300 1",
                          "channel-length lfc 198 9"}) {
    std::ostringstream badErr;
    // A bad command still returns true, so the command loop keeps running, but it writes a reason
    // to `err`. Only "quit" returns false.
    EXPECT_TRUE(RunSimCommand(*bus, bad, out, badErr));
    EXPECT_FALSE(badErr.str().empty()) << bad;
  }
  EXPECT_FALSE(RunSimCommand(*bus, "quit", out, err));
}

}  // namespace
