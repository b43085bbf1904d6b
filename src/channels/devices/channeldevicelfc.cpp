/*
 * LFC table: the shared output-module rows, then trim pots, global trim, no-trim zone, map switch
 * and two oxygen sensors. As for the DO5, the configuration is read before the table is built, so
 * the summary rows find their sources.
 */
#include "channels/devices/channeldevicelfc.h"

TChannelDeviceLFC::TChannelDeviceLFC(TDevManager* devManager, std::uint8_t lookupMode, const TDeviceID& deviceID)
    : TChannelDeviceDO5Base(devManager, lookupMode, deviceID) {
  ReadConfiguration();
  BuildChannels();
}

void TChannelDeviceLFC::BuildChannels() {
  auto hold = Channels.Hold();
  TChannelDeviceDO5Base::BuildChannels();
  AddTrims();
  AddO2Sensor(0);
  AddO2Sensor(1);
}

void TChannelDeviceLFC::AddTrims() {
  AddPolled(241, ckU16, "Trim Pot 1 (V)", 3);
  AddPolled(243, ckU16, "Trim Pot 2 (V)", 3);
  AddPolled(245, ckU16, "Trim Pot 3 (V)", 3);
  AddPolled(242, ckS16, "Trim Pot 1 (%)", 2);
  AddPolled(244, ckS16, "Trim Pot 2 (%)", 2);
  AddPolled(246, ckS16, "Trim Pot 3 (%)", 2);
  AddPolled(247, ckS16, "Global Trim (%)", 2);
  AddPolled(248, ckU8, "No Trim Zone", 2);
  AddPolled(249, ckU8, "Multiple Map Switch Position");
}

void TChannelDeviceLFC::AddO2Sensor(std::uint32_t s) {
  const std::string n = std::to_string(s);
  // Sensor 0 takes ids 232, 234, 236, 239 and 230, and sensor 1 the next id of each; their flags
  // are 332 and 333, or 334 and 335.
  AddPolled(232 + s, ckU16, "O2 Sensor In " + n + " (V)", 3);
  AddPolled(234 + s, ckU16, "O2 Temperature " + n + " (V)", 3);
  AddPolled(236 + s, ckU16, "O2 Trim " + n + " (V)", 3);
  AddPolled(239 + s, ckU16, "O2 Output " + n + " (V)", 3);
  AddPolled(230 + s, ckU16, "O2 Flags " + n);
  AddFlag(332 + 2 * s, "O2 Flags " + n + " - Sensor Ready", 230 + s, 0);
  AddFlag(333 + 2 * s, "O2 Flags " + n + " - Rich/Lean", 230 + s, 1);
}
