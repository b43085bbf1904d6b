/*
 * Output-module table shared by the DO5 and LFC devices: inputs, four output channels with their
 * flag words, engine and system values, then computed time and pulse-width rows and the "Ch ALL"
 * summaries. ReadConfiguration must run before BuildChannels, since the summaries pick their
 * sources from the fuel and ignition outputs that the System block names. Computed rows are added
 * after the rows they read, because a source not yet in the table gives none.
 */
#include "channels/devices/channeldevicedo5base.h"

#include <algorithm>

#include "channels/model/swchanzr5base.h"
#include "device/discovery/devicemanager.h"
#include "device/drivers/do5.h"

namespace {

// Every output channel n has a block of 16 polled ids from 32 + 16n, seven
// flags from 291 + 7n and four computed channels from 258 + 4n.
std::uint32_t OutputBase(int n) { return 32 + 16 * static_cast<std::uint32_t>(n); }
// For example, output 2 has polled ids 64 to 79, computed 266 to 269 and flags 305 to 311.
std::uint32_t OutputComputedBase(int n) { return 258 + 4 * static_cast<std::uint32_t>(n); }
std::uint32_t OutputFlagBase(int n) { return 291 + 7 * static_cast<std::uint32_t>(n); }

std::string Numbered(const std::string& prefix, int n, const std::string& suffix) {
  return prefix + std::to_string(n) + suffix;
}

}  // namespace

void TChannelDeviceDO5Base::ReadConfiguration() {
  SystemConfiguration.fill(0);
  if (!DevManager) return;
  // Zeros are kept when no driver with record access is found or the block read returns nonzero.
  if (TZR5* driver = WithCapability(DevManager->DriverFor(DeviceID), TCapability::Records)) {
    blocks::BlockBytes<blocks::BlockId::System> block{};
    if (driver->ReadBlock(blocks::BlockId::System, block) == 0)
      std::copy(block.begin(), block.end(), SystemConfiguration.begin());
  }
}

int TChannelDeviceDO5Base::FindChannelOfType(std::uint8_t type) const {
  // The count byte is capped at 4. With 2 there, only type bytes 11 and 12 are checked; with the
  // zero-filled default no output is found.
  const int count = std::min<int>(SystemConfiguration[NumChannelsOffset], 4);
  for (int i = 0; i < count; ++i)
    if (SystemConfiguration[static_cast<std::size_t>(ChannelTypeOffset + i)] == type) return i;
  return -1;
}

std::unique_ptr<TSWChannel> TChannelDeviceDO5Base::MakeChannel(std::uint32_t id, TRawChannel* source1,
                                                               TRawChannel* source2, bool polled) {
  // Plain computed channels of the base class, with no module records passed in.
  return std::make_unique<TSWChanDO5Base>(id, source1, source2, polled);
}

void TChannelDeviceDO5Base::BuildChannels() {
  auto hold = Channels.Hold();
  AddInputsAndOutputs();
  for (int n = 0; n < 4; ++n) AddOutputChannel(n);
  AddEngineAndSystem();
  AddComputedTimes();
  AddSummaries();
}

void TChannelDeviceDO5Base::AddInputsAndOutputs() {
  // Ids 5 and 10 to 12 are left free here; the DO5 table uses 5 and 12.
  for (int i = 0; i < 4; ++i) AddPolled(1 + i, ckU8, Numbered("Digital ", i, " (State)"));
  for (int i = 0; i < 4; ++i) AddPolled(6 + i, ckU32, Numbered("Digital ", i, " (Count)"));
  for (int i = 0; i < 5; ++i) AddPolled(13 + i, ckU16, Numbered("Analog ", i, " (Ticks)"));
  for (int i = 0; i < 5; ++i) AddPolled(18 + i, ckU16, Numbered("Analog ", i, " (V)"), 3);
  for (int i = 0; i < 2; ++i) AddPolled(23 + i, ckU16, Numbered("Analog Out ", i, " (Ticks)"));
  for (int i = 0; i < 2; ++i) AddPolled(25 + i, ckU16, Numbered("Analog Out ", i, " (V)"), 3);
  AddPolled(27, ckU8, "Map Position");
  AddPolled(28, ckU16, "Engine RPM");
}

void TChannelDeviceDO5Base::AddOutputChannel(int n) {
  const std::uint32_t b = OutputBase(n);
  const std::string ch = Numbered("Ch ", n, " - ");
  AddPolled(b, ckU16, ch + "RPM");
  AddPolled(b + 1, ckU32, ch + "Pulse Width In (Ticks)");
  AddPolled(b + 2, ckU32, ch + "Period In (Ticks)");
  AddPolled(b + 3, ckU16, ch + "Duty Cycle In (%)", 2);
  AddPolled(b + 4, ckS16, ch + "Degree In (TDC)", 2);
  // Offsets 5, 6 and 13 of each block stay empty.
  AddPolled(b + 7, ckU32, ch + "Event Count In");
  AddPolled(b + 8, ckU32, ch + "Pulse Width Out (Ticks)");
  AddPolled(b + 9, ckU32, ch + "Period Out (Ticks)");
  AddPolled(b + 10, ckU16, ch + "Duty Cycle Out (%)", 2);
  AddPolled(b + 11, ckS16, ch + "Degree Out (TDC)", 2);
  AddPolled(b + 12, ckU32, ch + "Event Count Out");
  AddPolled(b + 14, ckS32, ch + "Adjustment", 2);
  AddPolled(b + 15, ckU32, ch + "Flags");
  const std::string flag = Numbered("Ch ", n, " Flag - ");
  // Bits 0 to 6 of the block's flags word at offset 15.
  AddFlags(OutputFlagBase(n), b + 15,
           {flag + "Enabled", flag + "Timedout", flag + "Mode Zero", flag + "Limited", flag + "Rev Overrun",
            flag + "Rev Limited", flag + "Quick Shifted"});
}

void TChannelDeviceDO5Base::AddEngineAndSystem() {
  AddPolled(112, ckU32, "Engine Run Time (mS)");
  // Range 0.0 to 5.0 passed as the channel's min and max.
  AddPolled(117, ckU16, "TPS (V)", 3, 0.0, 5.0);
  AddPolled(118, ckU16, "TPS (Ticks)");
  AddPolled(197, ckU16, "TPS (%)", 1);
  AddPolled(198, ckS16, "TPS Rate Of Change (%)", 1);
  AddPolled(120, ckU16, "System Power (V)", 3);
  AddPolled(143, ckU32, "System Flags");
  // Bits 0 to 7 of word 143 as ids 280 to 287.
  AddFlags(280, 143,
           {"Sys Flag - Ch 1 & 2 Powered", "Sys Flag - Ch 3 & 4 Powered", "Sys Flag - Engine Running",
            "Sys Flag - Edit Mode", "Sys Flag - Tables Active", "Sys Flag - Rev Limiting",
            "Sys Flag - Rev Overrunning", "Sys Flag - Auto Tune Enabled"});
  AddPolled(192, ckU32, "Device Time (mS)");
  AddPolled(193, ckU8, "CPU Load (%)");
  AddPolled(195, ckU8, "Error Count");
}

void TChannelDeviceDO5Base::AddComputedTimes() {
  AddComputed(256, ckU32, "Device Time (S)", 3, 192);
  AddComputed(257, ckU32, "Engine Run Time (S)", 3, 112);
  for (int n = 0; n < 4; ++n) {
    const std::uint32_t b = OutputBase(n);
    const std::uint32_t c = OutputComputedBase(n);
    const std::string ch = Numbered("Ch ", n, " - ");
    // For output 2: 266 reads 65, 267 reads 72, 268 reads both, and 269 reads 68 and 75.
    AddComputed(c, ckU32, ch + "Pulse Width In (mS)", 3, b + 1);
    AddComputed(c + 1, ckU32, ch + "Pulse Width Out (mS)", 3, b + 8);
    AddComputed(c + 2, ckU32, ch + "Actual Pulse Width Adjustment (%)", 2, b + 1, b + 8);
    AddComputed(c + 3, ckU32, ch + "Actual Degree Adjustment", 2, b + 4, b + 11);
  }
}

// "Ch ALL" rows repeat the first fuel and the first ignition output. Without
// such an output (or without the System block) they are added with no source.
void TChannelDeviceDO5Base::AddSummaries() {
  const int fuel = FindChannelOfType(ChannelTypeFuel);
  const bool hasFuel = fuel >= 0;
  // Source id 0 when no fuel output is found, which makes the row sourceless: it reads 0.0 and
  // HasValue is false for it. With fuel output 1 the three sources are 58, 62 and 263.
  AddComputed(274, ckU16, "Ch ALL - Duty Cycle Out (%)", 2, hasFuel ? OutputBase(fuel) + 10 : 0);
  AddComputed(275, ckS32, "Ch ALL - Fuel Adjustment (%)", 2, hasFuel ? OutputBase(fuel) + 14 : 0);
  // Relies on AddComputedTimes having added the computed pulse-width row first.
  AddComputed(277, ckU32, "Ch ALL - Pulse Width Out (mS)", 3, hasFuel ? OutputComputedBase(fuel) + 1 : 0);
  const int ignition = FindChannelOfType(ChannelTypeIgnition);
  AddComputed(276, ckS32, "Ch ALL - Ignition Adjustment (deg)", 2, ignition >= 0 ? OutputBase(ignition) + 14 : 0);
}
