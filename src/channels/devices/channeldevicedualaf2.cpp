/*
 * Table of the dual wideband module: for each sensor, polled lambda ticks and a flags byte, a
 * lambda channel computed from the ticks, an AFR channel computed from that lambda, and six flag
 * bits. No configuration is read, so the constructor only builds the table.
 */
#include "channels/devices/channeldevicedualaf2.h"

#include "channels/model/swchandualaf2.h"

TChannelDeviceDualAF2::TChannelDeviceDualAF2(TDevManager* devManager, std::uint8_t lookupMode,
                                             const TDeviceID& deviceID)
    : TChannelDevice(devManager, lookupMode, deviceID) {
  BuildChannels();
}

std::unique_ptr<TSWChannel> TChannelDeviceDualAF2::MakeChannel(std::uint32_t id, TRawChannel* source1,
                                                               TRawChannel* source2, bool polled) {
  return std::make_unique<TSWChanDualAF2>(id, source1, source2, polled);
}

void TChannelDeviceDualAF2::BuildChannels() {
  auto hold = Channels.Hold();
  AddPolled(1, ckU16, "Lambda 1 (Ticks)");
  AddPolled(4, ckU8, "Flags 1");
  AddPolled(11, ckU16, "Lambda 2 (Ticks)");
  AddPolled(14, ckU8, "Flags 2");
  AddComputed(2, ckU16, "Lambda 1", 3, 1);
  // Follows id 2, its source; added earlier it would have no source.
  AddComputed(3, ckU16, "AFR 1", 1, 2);
  AddComputed(12, ckU16, "Lambda 2", 3, 11);
  AddComputed(13, ckU16, "AFR 2", 1, 12);
  AddSensorFlags(1, 5, 4);
  // Sensor 2's flags take ids 15 to 20 from bits 0 to 5 of word 14.
  AddSensorFlags(2, 15, 14);
}

void TChannelDeviceDualAF2::AddSensorFlags(int sensor, std::uint32_t firstId, std::uint32_t sourceId) {
  const std::string flag = "Flag " + std::to_string(sensor) + " - ";
  AddFlags(firstId, sourceId,
           {flag + "Sensor Ready", flag + "Button Down", flag + "Go NoGo", flag + "O2 Out Connect",
            flag + "O2 Out High", flag + "Go NoGo In Progress"});
}
