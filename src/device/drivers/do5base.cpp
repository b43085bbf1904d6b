#include "device/drivers/do5base.h"

#include <algorithm>
#include <array>
#include <span>

#include "common/bytes.h"

namespace {

constexpr std::uint32_t BootBlockLow = 0x5000;
constexpr std::uint32_t BootBlockHigh = 0x6000;
constexpr int HardwareInfoBootBlock = 20;  // hardware information: boot block address
constexpr int BootBlockFramTable = 12;     // boot block: FRAM table address (bit 31 flag)
constexpr int BootBlockRWTable = 16;
constexpr int BootBlockROTable = 20;
constexpr int FramTableFeature = 4;  // FRAM table: Feature directory address
constexpr int FeatureSizeField = 4;  // bytes of the size a block stores first

std::uint32_t U32At(const std::uint8_t* record, int recordSize, int offset) {
  std::uint32_t value = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(record, static_cast<std::size_t>(recordSize)),
                   static_cast<std::size_t>(offset), value);
  return value;
}

// Clears what lies past the size the module stores in a directory's first
// u32, so that an older module's shorter directory reads as if the missing
// entries were 0.
void ZeroFill(std::uint8_t* buffer, int size) {
  const std::uint32_t stored = U32At(buffer, size, 0);
  if (stored < static_cast<std::uint32_t>(size)) std::fill(buffer + stored, buffer + size, std::uint8_t{0});
}

}  // namespace

int TZR5Base::Reserved0() { return 0; }

int TZR5Base::Reserved1() { return 0; }

bool TZR5Base::InFlash(Directory directory) { return directory == Directory::RO || directory == Directory::RW; }

bool TZR5Base::TakeAddress(Directory directory, std::uint32_t stored, std::uint32_t& address) {
  std::uint32_t low = 0x6800;
  std::uint32_t high = 0x73FF;
  switch (directory) {
    case Directory::RO:
      low = 0x7000;
      high = 0x7FFF;
      break;
    case Directory::RW:
      low = 0x8000;
      high = 0xFFFF;
      break;
    case Directory::Fram:
    case Directory::Feature:
      stored &= FramAddressMask;
      break;
  }
  address = stored;
  return stored >= low && stored <= high;
}

int TZR5Base::ReadBootBlock(std::uint8_t* buffer) {
  std::array<std::uint8_t, HardwareInfoSize> hardware{};
  if (const int status = ReadHardwareInfo(hardware.data()); status != 0) return status;
  const std::uint32_t address = U32At(hardware.data(), HardwareInfoSize, HardwareInfoBootBlock);
  if (address < BootBlockLow || address > BootBlockHigh) return DriverOutOfWindow;
  return ReadFlash(address, buffer, BootBlockSize);
}

int TZR5Base::ReadDirectoryAt(const std::uint8_t* parent, int parentSize, int parentOffset, Directory directory,
                              std::uint8_t* buffer, int size) {
  std::uint32_t address = 0;
  if (!TakeAddress(directory, U32At(parent, parentSize, parentOffset), address)) return DriverOutOfWindow;
  const int status = InFlash(directory) ? ReadFlash(address, buffer, size) : ReadMemory(address, buffer, size);
  if (status == 0) ZeroFill(buffer, size);
  return status;
}

int TZR5Base::ReadROTable(std::uint8_t* buffer) {
  std::array<std::uint8_t, BootBlockSize> boot{};
  if (const int status = ReadBootBlock(boot.data()); status != 0) return status;
  return ReadDirectoryAt(boot.data(), BootBlockSize, BootBlockROTable, Directory::RO, buffer, ROTableSize);
}

int TZR5Base::ReadRWTable(std::uint8_t* buffer) {
  std::array<std::uint8_t, BootBlockSize> boot{};
  if (const int status = ReadBootBlock(boot.data()); status != 0) return status;
  return ReadDirectoryAt(boot.data(), BootBlockSize, BootBlockRWTable, Directory::RW, buffer, RWTableSize);
}

int TZR5Base::ReadFramTable(std::uint8_t* buffer) {
  std::array<std::uint8_t, BootBlockSize> boot{};
  if (const int status = ReadBootBlock(boot.data()); status != 0) return status;
  return ReadDirectoryAt(boot.data(), BootBlockSize, BootBlockFramTable, Directory::Fram, buffer, FramTableSize);
}

int TZR5Base::ReadFeature(std::uint8_t* buffer) {
  std::array<std::uint8_t, FramTableSize> fram{};
  if (const int status = ReadFramTable(fram.data()); status != 0) return status;
  return ReadDirectoryAt(fram.data(), FramTableSize, FramTableFeature, Directory::Feature, buffer, FeatureSize);
}

int TZR5Base::ReadDirectory(Directory directory, std::uint8_t* buffer) {
  switch (directory) {
    case Directory::RO:
      return ReadROTable(buffer);
    case Directory::RW:
      return ReadRWTable(buffer);
    case Directory::Fram:
      return ReadFramTable(buffer);
    case Directory::Feature:
      return ReadFeature(buffer);
  }
  return DriverUnsupported;
}

int TZR5Base::BlockAddress(Directory directory, int offset, std::uint32_t& address) {
  std::array<std::uint8_t, FramTableSize> entries{};  // large enough for every directory
  if (const int status = ReadDirectory(directory, entries.data()); status != 0) return status;
  return TakeAddress(directory, U32At(entries.data(), FramTableSize, offset), address) ? 0 : DriverOutOfWindow;
}

int TZR5Base::ReadBlock(Directory directory, int offset, std::uint8_t* buffer, int size) {
  std::uint32_t address = 0;
  if (const int status = BlockAddress(directory, offset, address); status != 0) return status;
  return InFlash(directory) ? ReadFlash(address, buffer, size) : ReadMemory(address, buffer, size);
}

int TZR5Base::WriteBlock(Directory directory, int offset, const std::uint8_t* buffer, int size) {
  std::uint32_t address = 0;
  if (const int status = BlockAddress(directory, offset, address); status != 0) return status;
  if (const int status = WriteMemory(address, buffer, size); status != 0) return status;
  return ReloadConfig();
}

// The module decides how much of the Feature block it holds: the write takes
// its stored size (at most the block size we know) and puts it into the
// caller's buffer, so a module with an older, shorter block is never written
// past its end.
int TZR5Base::WriteFeature(std::uint8_t* buffer) {
  std::array<std::uint8_t, FramTableSize> fram{};
  if (const int status = ReadFramTable(fram.data()); status != 0) return status;
  std::uint32_t address = 0;
  if (!TakeAddress(Directory::Feature, U32At(fram.data(), FramTableSize, FramTableFeature), address)) return DriverOutOfWindow;
  std::array<std::uint8_t, FeatureSizeField> sizeField{};
  if (const int status = ReadMemory(address, sizeField.data(), FeatureSizeField); status != 0) return status;
  std::copy(sizeField.begin(), sizeField.end(), buffer);
  const std::uint32_t stored = U32At(sizeField.data(), FeatureSizeField, 0);
  const int length = static_cast<int>(std::min<std::uint32_t>(stored, FeatureSize));
  if (const int status = WriteMemory(address, buffer, length); status != 0) return status;
  return ReloadConfig();
}

int TZR5Base::ReadSystem(std::uint8_t* b) { return ReadBlock(Directory::RO, 4, b, SystemSize); }
int TZR5Base::ReadADC(std::uint8_t* b) { return ReadBlock(Directory::RO, 8, b, ADCSize); }
int TZR5Base::ReadDAC(std::uint8_t* b) { return ReadBlock(Directory::RO, 12, b, DACSize); }
int TZR5Base::ReadROEntry4(std::uint8_t* b) { return ReadBlock(Directory::RO, 16, b, ROEntry4Size); }
int TZR5Base::ReadDevice(std::uint8_t* b) { return ReadBlock(Directory::RW, 4, b, DeviceSize); }
int TZR5Base::ReadVR(std::uint8_t* b) { return ReadBlock(Directory::RW, 12, b, VRSize); }
int TZR5Base::ReadChannel(std::uint8_t* b) { return ReadBlock(Directory::RW, 8, b, ChannelSize); }
int TZR5Base::ReadRWEntry4(std::uint8_t* b) { return ReadBlock(Directory::RW, 16, b, RWEntry4Size); }

// FRAM blocks: (directory, offset of their address in it, size).
int TZR5Base::ReadTPS(std::uint8_t* b) { return ReadBlock(Directory::Fram, 8, b, TPSSize); }
int TZR5Base::WriteTPS(const std::uint8_t* b) { return WriteBlock(Directory::Fram, 8, b, TPSSize); }
int TZR5Base::ReadSpeedGear(std::uint8_t* b) { return ReadBlock(Directory::Fram, 12, b, SpeedGearSize); }
int TZR5Base::WriteSpeedGear(const std::uint8_t* b) { return WriteBlock(Directory::Fram, 12, b, SpeedGearSize); }
int TZR5Base::ReadEngineTemp(std::uint8_t* b) { return ReadBlock(Directory::Fram, 20, b, EngineTempSize); }
int TZR5Base::WriteEngineTemp(const std::uint8_t* b) { return WriteBlock(Directory::Fram, 20, b, EngineTempSize); }
int TZR5Base::ReadPressure(std::uint8_t* b) { return ReadBlock(Directory::Fram, 24, b, PressureSize); }
int TZR5Base::WritePressure(const std::uint8_t* b) { return WriteBlock(Directory::Fram, 24, b, PressureSize); }
int TZR5Base::ReadSystemVoltage(std::uint8_t* b) { return ReadBlock(Directory::Fram, 28, b, SystemVoltageSize); }
int TZR5Base::WriteSystemVoltage(const std::uint8_t* b) {
  return WriteBlock(Directory::Fram, 28, b, SystemVoltageSize);
}
int TZR5Base::ReadJ1850(std::uint8_t* b) { return ReadBlock(Directory::Fram, 16, b, J1850Size); }
int TZR5Base::WriteJ1850(const std::uint8_t* b) { return WriteBlock(Directory::Fram, 16, b, J1850Size); }
int TZR5Base::ReadWideband(std::uint8_t* b) { return ReadBlock(Directory::Fram, 32, b, WidebandSize); }
int TZR5Base::WriteWideband(const std::uint8_t* b) { return WriteBlock(Directory::Fram, 32, b, WidebandSize); }
int TZR5Base::ReadO2(std::uint8_t* b) { return ReadBlock(Directory::Fram, 36, b, O2Size); }
int TZR5Base::WriteO2(const std::uint8_t* b) { return WriteBlock(Directory::Fram, 36, b, O2Size); }
int TZR5Base::ReadGlobalTrim(std::uint8_t* b) { return ReadBlock(Directory::Fram, 64, b, GlobalTrimSize); }
int TZR5Base::WriteGlobalTrim(const std::uint8_t* b) { return WriteBlock(Directory::Fram, 64, b, GlobalTrimSize); }
int TZR5Base::ReadTrimPot(std::uint8_t* b) { return ReadBlock(Directory::Fram, 40, b, TrimPotSize); }
int TZR5Base::WriteTrimPot(const std::uint8_t* b) { return WriteBlock(Directory::Fram, 40, b, TrimPotSize); }
int TZR5Base::ReadMultiMapSwitch(std::uint8_t* b) { return ReadBlock(Directory::Fram, 60, b, MultiMapSwitchSize); }
int TZR5Base::WriteMultiMapSwitch(const std::uint8_t* b) {
  return WriteBlock(Directory::Fram, 60, b, MultiMapSwitchSize);
}
int TZR5Base::ReadPulseWidthTuning(std::uint8_t* b) {
  return ReadBlock(Directory::Fram, 44, b, PulseWidthTuningSize);
}
int TZR5Base::WritePulseWidthTuning(const std::uint8_t* b) {
  return WriteBlock(Directory::Fram, 44, b, PulseWidthTuningSize);
}
int TZR5Base::ReadNetwork(std::uint8_t* b) { return ReadBlock(Directory::Fram, 48, b, NetworkSize); }
int TZR5Base::WriteNetwork(const std::uint8_t* b) { return WriteBlock(Directory::Fram, 48, b, NetworkSize); }
int TZR5Base::ReadCanRx(std::uint8_t* b) { return ReadBlock(Directory::Fram, 52, b, CanRxSize); }
int TZR5Base::WriteCanRx(const std::uint8_t* b) { return WriteBlock(Directory::Fram, 52, b, CanRxSize); }
int TZR5Base::ReadCanTx(std::uint8_t* b) { return ReadBlock(Directory::Fram, 56, b, CanTxSize); }
int TZR5Base::WriteCanTx(const std::uint8_t* b) { return WriteBlock(Directory::Fram, 56, b, CanTxSize); }

// Blocks listed in the Feature directory.
int TZR5Base::ReadMapSwitch(std::uint8_t* b) { return ReadBlock(Directory::Feature, 8, b, MapSwitchSize); }
int TZR5Base::WriteMapSwitch(const std::uint8_t* b) { return WriteBlock(Directory::Feature, 8, b, MapSwitchSize); }
int TZR5Base::ReadQuickShift(std::uint8_t* b) { return ReadBlock(Directory::Feature, 12, b, QuickShiftSize); }
int TZR5Base::WriteQuickShift(const std::uint8_t* b) {
  return WriteBlock(Directory::Feature, 12, b, QuickShiftSize);
}
int TZR5Base::ReadAccelPump(std::uint8_t* b) { return ReadBlock(Directory::Feature, 28, b, AccelPumpSize); }
int TZR5Base::WriteAccelPump(const std::uint8_t* b) { return WriteBlock(Directory::Feature, 28, b, AccelPumpSize); }
int TZR5Base::ReadStartFuel(std::uint8_t* b) { return ReadBlock(Directory::Feature, 24, b, StartFuelSize); }
int TZR5Base::WriteStartFuel(const std::uint8_t* b) { return WriteBlock(Directory::Feature, 24, b, StartFuelSize); }
int TZR5Base::ReadRevOverrun(std::uint8_t* b) { return ReadBlock(Directory::Feature, 20, b, RevOverrunSize); }
int TZR5Base::WriteRevOverrun(const std::uint8_t* b) {
  return WriteBlock(Directory::Feature, 20, b, RevOverrunSize);
}
int TZR5Base::ReadRevLimit(std::uint8_t* b) { return ReadBlock(Directory::Feature, 16, b, RevLimitSize); }
int TZR5Base::WriteRevLimit(const std::uint8_t* b) { return WriteBlock(Directory::Feature, 16, b, RevLimitSize); }
int TZR5Base::ReadAutoTune(std::uint8_t* b) { return ReadBlock(Directory::Feature, 32, b, AutoTuneSize); }
int TZR5Base::WriteAutoTune(const std::uint8_t* b) { return WriteBlock(Directory::Feature, 32, b, AutoTuneSize); }
int TZR5Base::ReadFeatureExt1(std::uint8_t* b) { return ReadBlock(Directory::Feature, 36, b, FeatureExt1Size); }
int TZR5Base::WriteFeatureExt1(const std::uint8_t* b) {
  return WriteBlock(Directory::Feature, 36, b, FeatureExt1Size);
}
int TZR5Base::ReadFeatureExt2(std::uint8_t* b) { return ReadBlock(Directory::Feature, 40, b, FeatureExt2Size); }
int TZR5Base::WriteFeatureExt2(const std::uint8_t* b) {
  return WriteBlock(Directory::Feature, 40, b, FeatureExt2Size);
}

int TZR5Base::ReadSerialNumber(std::uint8_t* b) { return ReadFlash(SerialNumberAddress, b, SerialNumberSize); }
int TZR5Base::ReadGuid(std::uint8_t* b) { return ReadFlash(GuidAddress, b, GuidSize); }
int TZR5Base::ReadModelInfo(std::uint8_t* b) { return ReadFlash(ModelInfoAddress, b, ModelInfoSize); }
