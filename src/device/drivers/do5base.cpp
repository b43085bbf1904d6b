#include "device/drivers/do5base.h"

#include <algorithm>
#include <array>
#include <span>

#include "common/bytes.h"

using blocks::BlockId;

namespace {

constexpr int SizeField = 4;  // bytes of the size a block stores first

// Large enough for every record that lists a block address.
constexpr int DirectoryBufferSize = std::max({TZR5::HardwareInfoSize, TZR5::BootBlockSize, TZR5::ROTableSize,
                                              TZR5::RWTableSize, TZR5::FramTableSize, TZR5::FeatureSize});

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

int TZR5Base::ReadDirectory(blocks::Directory directory, std::uint8_t* buffer) {
  switch (directory) {
    case blocks::Directory::HardwareInfo:
      return ReadHardwareInfo(buffer);
    case blocks::Directory::BootBlock:
      return ReadBootBlock(buffer);
    case blocks::Directory::ROTable:
      return ReadROTable(buffer);
    case blocks::Directory::RWTable:
      return ReadRWTable(buffer);
    case blocks::Directory::FramTable:
      return ReadFramTable(buffer);
    case blocks::Directory::Feature:
      return ReadFeature(buffer);
  }
  return DriverUnsupported;
}

int TZR5Base::AddressOf(const blocks::BlockDescriptor& block, std::uint32_t& address) {
  std::array<std::uint8_t, DirectoryBufferSize> directory{};
  if (const int status = ReadDirectory(block.directory, directory.data()); status != 0) return status;
  const std::uint32_t stored = U32At(directory.data(), DirectoryBufferSize, block.entryOffset);
  return blocks::TakeAddress(block, stored, address) ? 0 : DriverOutOfWindow;
}

int TZR5Base::ReadBlock(BlockId id, std::uint8_t* buffer) {
  const blocks::BlockDescriptor& block = blocks::Of(id);
  std::uint32_t address = 0;
  if (const int status = AddressOf(block, address); status != 0) return status;
  const int status = block.memory == blocks::Memory::Flash ? ReadFlash(address, buffer, block.size)
                                                           : ReadMemory(address, buffer, block.size);
  if (status == 0 && block.zeroFilled) ZeroFill(buffer, block.size);
  return status;
}

int TZR5Base::WriteBlock(BlockId id, const std::uint8_t* buffer) {
  const blocks::BlockDescriptor& block = blocks::Of(id);
  std::uint32_t address = 0;
  if (const int status = AddressOf(block, address); status != 0) return status;
  if (const int status = WriteMemory(address, buffer, block.size); status != 0) return status;
  return ReloadConfig();
}

// The module decides how much of the Feature block it holds: the write takes
// its stored size (at most the block size we know) and puts it into the
// caller's buffer, so a module with an older, shorter block is never written
// past its end.
int TZR5Base::WriteFeature(std::uint8_t* buffer) {
  std::uint32_t address = 0;
  if (const int status = AddressOf(blocks::Of(BlockId::Feature), address); status != 0) return status;
  std::array<std::uint8_t, SizeField> sizeField{};
  if (const int status = ReadMemory(address, sizeField.data(), SizeField); status != 0) return status;
  std::copy(sizeField.begin(), sizeField.end(), buffer);
  const std::uint32_t stored = U32At(sizeField.data(), SizeField, 0);
  const int length = static_cast<int>(std::min<std::uint32_t>(stored, FeatureSize));
  if (const int status = WriteMemory(address, buffer, length); status != 0) return status;
  return ReloadConfig();
}

int TZR5Base::ReadBootBlock(std::uint8_t* b) { return ReadBlock(BlockId::BootBlock, b); }
int TZR5Base::ReadROTable(std::uint8_t* b) { return ReadBlock(BlockId::ROTable, b); }
int TZR5Base::ReadRWTable(std::uint8_t* b) { return ReadBlock(BlockId::RWTable, b); }
int TZR5Base::ReadFramTable(std::uint8_t* b) { return ReadBlock(BlockId::FramTable, b); }
int TZR5Base::ReadFeature(std::uint8_t* b) { return ReadBlock(BlockId::Feature, b); }

int TZR5Base::ReadSystem(std::uint8_t* b) { return ReadBlock(BlockId::System, b); }
int TZR5Base::ReadADC(std::uint8_t* b) { return ReadBlock(BlockId::ADC, b); }
int TZR5Base::ReadDAC(std::uint8_t* b) { return ReadBlock(BlockId::DAC, b); }
int TZR5Base::ReadROEntry4(std::uint8_t* b) { return ReadBlock(BlockId::ROEntry4, b); }
int TZR5Base::ReadDevice(std::uint8_t* b) { return ReadBlock(BlockId::Device, b); }
int TZR5Base::ReadVR(std::uint8_t* b) { return ReadBlock(BlockId::VR, b); }
int TZR5Base::ReadChannel(std::uint8_t* b) { return ReadBlock(BlockId::Channel, b); }
int TZR5Base::ReadRWEntry4(std::uint8_t* b) { return ReadBlock(BlockId::RWEntry4, b); }

int TZR5Base::ReadTPS(std::uint8_t* b) { return ReadBlock(BlockId::TPS, b); }
int TZR5Base::WriteTPS(const std::uint8_t* b) { return WriteBlock(BlockId::TPS, b); }
int TZR5Base::ReadSpeedGear(std::uint8_t* b) { return ReadBlock(BlockId::SpeedGear, b); }
int TZR5Base::WriteSpeedGear(const std::uint8_t* b) { return WriteBlock(BlockId::SpeedGear, b); }
int TZR5Base::ReadEngineTemp(std::uint8_t* b) { return ReadBlock(BlockId::EngineTemp, b); }
int TZR5Base::WriteEngineTemp(const std::uint8_t* b) { return WriteBlock(BlockId::EngineTemp, b); }
int TZR5Base::ReadPressure(std::uint8_t* b) { return ReadBlock(BlockId::Pressure, b); }
int TZR5Base::WritePressure(const std::uint8_t* b) { return WriteBlock(BlockId::Pressure, b); }
int TZR5Base::ReadSystemVoltage(std::uint8_t* b) { return ReadBlock(BlockId::SystemVoltage, b); }
int TZR5Base::WriteSystemVoltage(const std::uint8_t* b) { return WriteBlock(BlockId::SystemVoltage, b); }
int TZR5Base::ReadJ1850(std::uint8_t* b) { return ReadBlock(BlockId::J1850, b); }
int TZR5Base::WriteJ1850(const std::uint8_t* b) { return WriteBlock(BlockId::J1850, b); }
int TZR5Base::ReadWideband(std::uint8_t* b) { return ReadBlock(BlockId::Wideband, b); }
int TZR5Base::WriteWideband(const std::uint8_t* b) { return WriteBlock(BlockId::Wideband, b); }
int TZR5Base::ReadO2(std::uint8_t* b) { return ReadBlock(BlockId::O2, b); }
int TZR5Base::WriteO2(const std::uint8_t* b) { return WriteBlock(BlockId::O2, b); }
int TZR5Base::ReadGlobalTrim(std::uint8_t* b) { return ReadBlock(BlockId::GlobalTrim, b); }
int TZR5Base::WriteGlobalTrim(const std::uint8_t* b) { return WriteBlock(BlockId::GlobalTrim, b); }
int TZR5Base::ReadTrimPot(std::uint8_t* b) { return ReadBlock(BlockId::TrimPot, b); }
int TZR5Base::WriteTrimPot(const std::uint8_t* b) { return WriteBlock(BlockId::TrimPot, b); }
int TZR5Base::ReadMultiMapSwitch(std::uint8_t* b) { return ReadBlock(BlockId::MultiMapSwitch, b); }
int TZR5Base::WriteMultiMapSwitch(const std::uint8_t* b) { return WriteBlock(BlockId::MultiMapSwitch, b); }
int TZR5Base::ReadPulseWidthTuning(std::uint8_t* b) { return ReadBlock(BlockId::PulseWidthTuning, b); }
int TZR5Base::WritePulseWidthTuning(const std::uint8_t* b) { return WriteBlock(BlockId::PulseWidthTuning, b); }
int TZR5Base::ReadNetwork(std::uint8_t* b) { return ReadBlock(BlockId::Network, b); }
int TZR5Base::WriteNetwork(const std::uint8_t* b) { return WriteBlock(BlockId::Network, b); }
int TZR5Base::ReadCanRx(std::uint8_t* b) { return ReadBlock(BlockId::CanRx, b); }
int TZR5Base::WriteCanRx(const std::uint8_t* b) { return WriteBlock(BlockId::CanRx, b); }
int TZR5Base::ReadCanTx(std::uint8_t* b) { return ReadBlock(BlockId::CanTx, b); }
int TZR5Base::WriteCanTx(const std::uint8_t* b) { return WriteBlock(BlockId::CanTx, b); }

int TZR5Base::ReadMapSwitch(std::uint8_t* b) { return ReadBlock(BlockId::MapSwitch, b); }
int TZR5Base::WriteMapSwitch(const std::uint8_t* b) { return WriteBlock(BlockId::MapSwitch, b); }
int TZR5Base::ReadQuickShift(std::uint8_t* b) { return ReadBlock(BlockId::QuickShift, b); }
int TZR5Base::WriteQuickShift(const std::uint8_t* b) { return WriteBlock(BlockId::QuickShift, b); }
int TZR5Base::ReadAccelPump(std::uint8_t* b) { return ReadBlock(BlockId::AccelPump, b); }
int TZR5Base::WriteAccelPump(const std::uint8_t* b) { return WriteBlock(BlockId::AccelPump, b); }
int TZR5Base::ReadStartFuel(std::uint8_t* b) { return ReadBlock(BlockId::StartFuel, b); }
int TZR5Base::WriteStartFuel(const std::uint8_t* b) { return WriteBlock(BlockId::StartFuel, b); }
int TZR5Base::ReadRevOverrun(std::uint8_t* b) { return ReadBlock(BlockId::RevOverrun, b); }
int TZR5Base::WriteRevOverrun(const std::uint8_t* b) { return WriteBlock(BlockId::RevOverrun, b); }
int TZR5Base::ReadRevLimit(std::uint8_t* b) { return ReadBlock(BlockId::RevLimit, b); }
int TZR5Base::WriteRevLimit(const std::uint8_t* b) { return WriteBlock(BlockId::RevLimit, b); }
int TZR5Base::ReadAutoTune(std::uint8_t* b) { return ReadBlock(BlockId::AutoTune, b); }
int TZR5Base::WriteAutoTune(const std::uint8_t* b) { return WriteBlock(BlockId::AutoTune, b); }
int TZR5Base::ReadFeatureExt1(std::uint8_t* b) { return ReadBlock(BlockId::FeatureExt1, b); }
int TZR5Base::WriteFeatureExt1(const std::uint8_t* b) { return WriteBlock(BlockId::FeatureExt1, b); }
int TZR5Base::ReadFeatureExt2(std::uint8_t* b) { return ReadBlock(BlockId::FeatureExt2, b); }
int TZR5Base::WriteFeatureExt2(const std::uint8_t* b) { return WriteBlock(BlockId::FeatureExt2, b); }

int TZR5Base::ReadSerialNumber(std::uint8_t* b) { return ReadFlash(SerialNumberAddress, b, SerialNumberSize); }
int TZR5Base::ReadGuid(std::uint8_t* b) { return ReadFlash(GuidAddress, b, GuidSize); }
int TZR5Base::ReadModelInfo(std::uint8_t* b) { return ReadFlash(ModelInfoAddress, b, ModelInfoSize); }
