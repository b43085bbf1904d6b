/*
 * Holds the retry helper shared by every driver and the interface's default answers. Has reports
 * no capability and each operation returns DriverUnsupported, so a driver overrides only what its
 * link can do.
 */
#include "device/drivers/do5.h"

// Makes one call plus up to MaxRetries (2) more, and only while the result is DriverNoReply;
// success or any other status returns at once. Example: NoReply, NoReply, 0 returns 0 and adds 2
// to retries_. Three NoReply results return DriverNoReply, also adding 2.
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
bool TZR5::Has(TCapability) const { return false; }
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
// TZR5Base replaces these two with the directory-chain lookup.
int TZR5::ReadBlock(blocks::BlockId, std::span<std::uint8_t>) { return DriverUnsupported; }
int TZR5::WriteBlock(blocks::BlockId, std::span<std::uint8_t>) { return DriverUnsupported; }
int TZR5::ReadErrorCodes(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadSerialNumber(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadGuid(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadModelInfo(std::uint8_t*) { return DriverUnsupported; }
// TAF2 overrides these three wideband reads.
int TZR5::ReadLiveFrame(std::uint8_t*, int) { return DriverUnsupported; }
int TZR5::ReadEngineRecord(std::uint8_t*) { return DriverUnsupported; }
int TZR5::ReadTpsCalibration(std::uint32_t&, std::uint32_t&) { return DriverUnsupported; }
