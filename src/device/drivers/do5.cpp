#include "device/drivers/do5.h"

int TZR5::Retried(const std::function<int()>& exchange) {
  int status = exchange();
  for (int retry = 0; retry < MaxRetries && status == DriverNoReply; ++retry) {
    ++retries_;
    status = exchange();
  }
  return status;
}

// The interface itself supports nothing; every driver overrides what its
// link can do.
int TZR5::PrepareReload() { return DriverUnsupported; }
int TZR5::ReloadConfig() { return DriverUnsupported; }
int TZR5::ReadChannels(int, const std::uint8_t*, int, std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadFirmwareInfo(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadHardwareInfo(std::uint8_t*) { return DriverUnsupported; }
int TZR5::BeginMapWrite() { return DriverUnsupported; }
int TZR5::EndMapWrite() { return DriverUnsupported; }
int TZR5::EnterBootloader() { return DriverUnsupported; }
int TZR5::ExitBootloader() { return DriverUnsupported; }
int TZR5::ReadMemory(std::uint32_t, std::uint8_t*, int) { return DriverUnsupported; }
int TZR5::WriteMemory(std::uint32_t, const std::uint8_t*, int) { return DriverUnsupported; }
int TZR5::ReadFlash(std::uint32_t, std::uint8_t*, int) { return DriverUnsupported; }
int TZR5::WriteFlash(std::uint32_t, const std::uint8_t*, bool, int) { return DriverUnsupported; }
int TZR5::EraseFlashSector(int) { return DriverUnsupported; }
int TZR5::BeginProgramming(int) { return DriverUnsupported; }
int TZR5::ReadBootBlock(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadROTable(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadRWTable(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadFramTable(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadSystem(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadADC(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadDAC(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadROEntry4(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadDevice(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadVR(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadChannel(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadRWEntry4(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadTPS(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteTPS(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadSpeedGear(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteSpeedGear(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadEngineTemp(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteEngineTemp(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadPressure(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WritePressure(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadSystemVoltage(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteSystemVoltage(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadJ1850(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteJ1850(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadWideband(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteWideband(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadO2(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteO2(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadGlobalTrim(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteGlobalTrim(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadTrimPot(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteTrimPot(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadMultiMapSwitch(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteMultiMapSwitch(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadPulseWidthTuning(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WritePulseWidthTuning(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadFeature(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteFeature(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadMapSwitch(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteMapSwitch(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadQuickShift(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteQuickShift(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadAccelPump(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteAccelPump(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadStartFuel(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteStartFuel(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadRevOverrun(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteRevOverrun(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadRevLimit(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteRevLimit(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadAutoTune(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteAutoTune(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadNetwork(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteNetwork(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadCanRx(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteCanRx(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadCanTx(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteCanTx(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadFeatureExt1(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteFeatureExt1(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadFeatureExt2(std::uint8_t*) { return DriverUnsupported; }
int TZR5::WriteFeatureExt2(const std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadErrorCodes(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadSerialNumber(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadGuid(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadModelInfo(std::uint8_t*) { return DriverUnsupported; }
