/*
 * Channel table of the single wideband module: four polled status values, five channels computed
 * from them and six bits of the flags word. The engine record and throttle calibration read from
 * the module go to each channel MakeChannel creates. The constructor builds the table first and
 * reads the records after.
 */
#include "channels/devices/channeldeviceaf2.h"

#include <span>

#include "common/bytes.h"
#include "device/drivers/do5.h"
#include "device/discovery/devicemanager.h"

TChannelDeviceAF2::TChannelDeviceAF2(TDevManager* devManager, std::uint8_t lookupMode, const TDeviceID& deviceID)
    : TChannelDevice(devManager, lookupMode, deviceID) {
  BuildChannels();
  ReadConfiguration();
}

std::unique_ptr<TSWChannel> TChannelDeviceAF2::MakeChannel(std::uint32_t id, TRawChannel* source1,
                                                           TRawChannel* source2, bool polled) {
  return std::make_unique<TSWChanAF2>(id, source1, source2, polled, Records);
}

// Runs on the owner's thread, the only one that reads the records (through
// the channels' conversions), so no lock is held across the exchanges.
void TChannelDeviceAF2::ReadConfiguration() {
  Records = {};
  if (!DevManager) return;
  // DriverFor is used whatever the lookup mode; a driver without wideband frames gives null and
  // leaves the records zeroed.
  TZR5* driver = WithCapability(DevManager->DriverFor(DeviceID), TCapability::WidebandFrames);
  if (!driver) return;
  (void)driver->ReadEngineRecord(Records.EngineRecord.data());
  // Start at 0, so zeros are stored if the calibration read leaves them untouched.
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  (void)driver->ReadTpsCalibration(low, high);
  std::span<std::uint8_t> calibration(Records.TpsCalibration);
  (void)bytes::Put(calibration, 0, low);
  (void)bytes::Put(calibration, 4, high);
}

void TChannelDeviceAF2::BuildChannels() {
  auto hold = Channels.Hold();
  AddPolled(1, ckU16, "RPM (Ticks)");
  AddPolled(2, ckU16, "Analog In (Ticks)");
  AddPolled(3, ckU16, "Lambda (Ticks)");
  AddPolled(4, ckU16, "Flags");
  AddComputed(5, ckU16, "RPM", 0, 1);
  AddComputed(7, ckU16, "Lambda", 3, 3);
  AddComputed(6, ckU16, "TPS (%)", 1, 2);
  AddComputed(9, ckU16, "Analog In (V)", 3, 2);
  // Added after id 7, its source; a source not yet in the table would give no source.
  AddComputed(8, ckU16, "AFR", 2, 7);
  AddFlags(10, 4,
           {"Flag - Sensor Ready", "Flag - Button Down", "Flag - Go NoGo", "Flag - O2 Out Connect",
            "Flag - O2 Out High", "Flag - Go NoGo In Progress"});
}
