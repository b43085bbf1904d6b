/*
 * DO5 family table: the shared output-module rows from the base class, then speed, VR, engine
 * temperature, auto-tune, J1850 and two wideband sensors' rows, each group with its flag channels.
 * The ids fill the gaps the base leaves, such as 5, 12 and 29 to 31 among the inputs. Flag ids 288
 * to 290, 319 to 325 and 326 to 331 fit around the base's 280 to 287 and 291 to 318.
 */
#include "channels/devices/channeldevicedo5.h"

TChannelDeviceDO5::TChannelDeviceDO5(TDevManager* devManager, std::uint8_t lookupMode, const TDeviceID& deviceID)
    : TChannelDeviceDO5Base(devManager, lookupMode, deviceID) {
  // Configuration comes first because the base table's summary rows look up fuel and ignition
  // outputs in the System block, which would otherwise still be all zeros.
  ReadConfiguration();
  BuildChannels();
}

void TChannelDeviceDO5::BuildChannels() {
  auto hold = Channels.Hold();
  TChannelDeviceDO5Base::BuildChannels();
  AddSpeedAndVR();
  AddEngineAndAutoTune();
  AddJ1850();
  AddWidebandSensors();
}

void TChannelDeviceDO5::AddSpeedAndVR() {
  AddPolled(5, ckU32, "Distance Traveled (Dist Unit)", 2);
  AddPolled(12, ckU32, "Speed (Ticks)");
  AddPolled(29, ckU16, "Speed", 2);
  AddPolled(30, ckU32, "Gear Ratio", 3);
  AddPolled(31, ckU8, "Gear");
  AddPolled(96, ckU32, "VR - Pulse Width In (Ticks)");
  AddPolled(97, ckU32, "VR - Rev Period In (Ticks)");
  AddPolled(98, ckU16, "VR - RPM In");
  AddPolled(100, ckU32, "VR - Sync Loss Count");
  AddPolled(101, ckU32, "VR - Flags");
  // Bits 0 to 2 of the VR flags word 101 become ids 288, 289 and 290.
  AddFlags(288, 101, {"VR Flag - Synced", "VR Flag - Timedout", "VR Flag - Rev Overrun"});
  AddPolled(128, ckU32, "VR - Pulse Width Out (Ticks)");
  AddPolled(129, ckU32, "VR - Rev Period Out (Ticks)");
  AddPolled(130, ckU16, "VR - RPM Out");
}

void TChannelDeviceDO5::AddEngineAndAutoTune() {
  AddPolled(113, ckS16, "Engine Temp", 1);
  AddPolled(114, ckU8, "Gear Filtered");
  AddPolled(119, ckS16, "Pressure", 2);
  AddPolled(122, ckS8, "AT - Integrator 0");
  AddPolled(124, ckU8, "AT - Target AFR 0", 1);
  AddPolled(126, ckS16, "AT - Trim 0", 2);
  AddPolled(123, ckS8, "AT - Integrator 1");
  AddPolled(125, ckU8, "AT - Target AFR 1", 1);
  AddPolled(127, ckS16, "AT - Trim 1", 2);
  AddPolled(142, ckU32, "AT - Flags");
  // Bits 0 to 6 of word 142 become ids 319 to 325.
  AddFlags(319, 142,
           {"AT Flag - Hardware Switch State", "AT Flag - Waiting For Switch", "AT Flag - Wating For Run Time",
            "AT Flag - Waiting For Temp", "AT Flag - TPS Triggered", "AT Flag - Closed Loop Sensor 0",
            "AT Flag - Closed Loop Sensor 1"});
}

// Values the module reads from the vehicle's SAE J1850 bus.
void TChannelDeviceDO5::AddJ1850() {
  AddPolled(160, ckU16, "J1850 - RPM");
  AddPolled(161, ckU16, "J1850 - Speed", 1);
  AddPolled(162, ckU16, "J1850 - Engine Temp", 1);
  AddPolled(163, ckU16, "J1850 - Intake Air Temp", 1);
  AddPolled(164, ckU16, "J1850 - Advance Front", 1);
  AddPolled(165, ckU16, "J1850 - Advance Rear", 1);
  AddPolled(166, ckU8, "J1850 - Battery Voltage", 1);
  AddPolled(167, ckU16, "J1850 - Idle RPM");
  AddPolled(168, ckU16, "J1850 - MAP");
  AddPolled(169, ckU16, "J1850 - TPS");
  AddPolled(170, ckU8, "J1850 - IAC (Steps)");
  AddPolled(171, ckU16, "J1850 - Pulse Width Front", 2);
  AddPolled(172, ckU16, "J1850 - Pulse Width Rear", 2);
  AddPolled(173, ckU16, "J1850 - Accel Enrich");
  AddPolled(174, ckU16, "J1850 - Decel Enlean");
  AddPolled(175, ckU16, "J1850 - Knock Front", 2);
  AddPolled(176, ckU16, "J1850 - Knock Rear", 2);
}

void TChannelDeviceDO5::AddWidebandSensors() {
  for (std::uint32_t s = 0; s < 2; ++s) {
    // Sensor 0 takes ids 224 to 226 and flags 326 to 328; sensor 1 takes 227 to 229 and flags 329
    // to 331.
    const std::uint32_t w = 224 + 3 * s;
    const std::string n = std::to_string(s);
    AddPolled(w, ckU16, "AF2 - AFR " + n, 2);
    AddPolled(w + 1, ckU16, "AF2 - Lambda " + n, 3);
    AddPolled(w + 2, ckU16, "AF2 - Flags " + n);
    // Single flags rather than AddFlags, since the bits used are 0, 1 and 5, not a run.
    AddFlag(326 + 3 * s, "AF2 Flags " + n + " - Sensor Ready", w + 2, 0);
    AddFlag(327 + 3 * s, "AF2 Flags " + n + " - Button Down", w + 2, 1);
    AddFlag(328 + 3 * s, "AF2 Flags " + n + " - GoNoGo In Progress", w + 2, 5);
  }
}
