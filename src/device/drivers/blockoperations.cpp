/*
 * Maps each BlockId to the TZR5 member functions that read and write it, using one table row per
 * id. A lookup indexes the table by the id's value, and a compile-time check keeps the rows in id
 * order. ReadBlock and WriteBlock call the looked-up member pointer on the given driver, which
 * dispatches the same way a call by name would.
 */
#include "device/drivers/blockoperations.h"

#include <array>

namespace blocks {
namespace {

// The id is used only by the order check. `read` is set in every row; `write` is null for the rows
// from BootBlock through Feature.
struct Operations {
  BlockId id;
  ReadOperation read;
  WriteOperation write;
};

// In the order of BlockId.
constexpr std::array<Operations, Blocks.size()> kOperations{{
    {BlockId::BootBlock, &TZR5::ReadBootBlock, nullptr},
    {BlockId::ROTable, &TZR5::ReadROTable, nullptr},
    {BlockId::RWTable, &TZR5::ReadRWTable, nullptr},
    {BlockId::FramTable, &TZR5::ReadFramTable, nullptr},
    {BlockId::System, &TZR5::ReadSystem, nullptr},
    {BlockId::ADC, &TZR5::ReadADC, nullptr},
    {BlockId::DAC, &TZR5::ReadDAC, nullptr},
    {BlockId::ROEntry4, &TZR5::ReadROEntry4, nullptr},
    {BlockId::Device, &TZR5::ReadDevice, nullptr},
    {BlockId::Channel, &TZR5::ReadChannel, nullptr},
    {BlockId::VR, &TZR5::ReadVR, nullptr},
    {BlockId::RWEntry4, &TZR5::ReadRWEntry4, nullptr},
    {BlockId::Feature, &TZR5::ReadFeature, nullptr},
    {BlockId::TPS, &TZR5::ReadTPS, &TZR5::WriteTPS},
    {BlockId::SpeedGear, &TZR5::ReadSpeedGear, &TZR5::WriteSpeedGear},
    {BlockId::J1850, &TZR5::ReadJ1850, &TZR5::WriteJ1850},
    {BlockId::EngineTemp, &TZR5::ReadEngineTemp, &TZR5::WriteEngineTemp},
    {BlockId::Pressure, &TZR5::ReadPressure, &TZR5::WritePressure},
    {BlockId::SystemVoltage, &TZR5::ReadSystemVoltage, &TZR5::WriteSystemVoltage},
    {BlockId::Wideband, &TZR5::ReadWideband, &TZR5::WriteWideband},
    {BlockId::Network, &TZR5::ReadNetwork, &TZR5::WriteNetwork},
    {BlockId::CanRx, &TZR5::ReadCanRx, &TZR5::WriteCanRx},
    {BlockId::CanTx, &TZR5::ReadCanTx, &TZR5::WriteCanTx},
    {BlockId::O2, &TZR5::ReadO2, &TZR5::WriteO2},
    {BlockId::TrimPot, &TZR5::ReadTrimPot, &TZR5::WriteTrimPot},
    {BlockId::PulseWidthTuning, &TZR5::ReadPulseWidthTuning, &TZR5::WritePulseWidthTuning},
    {BlockId::GlobalTrim, &TZR5::ReadGlobalTrim, &TZR5::WriteGlobalTrim},
    {BlockId::MultiMapSwitch, &TZR5::ReadMultiMapSwitch, &TZR5::WriteMultiMapSwitch},
    {BlockId::MapSwitch, &TZR5::ReadMapSwitch, &TZR5::WriteMapSwitch},
    {BlockId::QuickShift, &TZR5::ReadQuickShift, &TZR5::WriteQuickShift},
    {BlockId::RevLimit, &TZR5::ReadRevLimit, &TZR5::WriteRevLimit},
    {BlockId::RevOverrun, &TZR5::ReadRevOverrun, &TZR5::WriteRevOverrun},
    {BlockId::StartFuel, &TZR5::ReadStartFuel, &TZR5::WriteStartFuel},
    {BlockId::AccelPump, &TZR5::ReadAccelPump, &TZR5::WriteAccelPump},
    {BlockId::AutoTune, &TZR5::ReadAutoTune, &TZR5::WriteAutoTune},
    {BlockId::FeatureExt1, &TZR5::ReadFeatureExt1, &TZR5::WriteFeatureExt1},
    {BlockId::FeatureExt2, &TZR5::ReadFeatureExt2, &TZR5::WriteFeatureExt2},
}};

// Requires each row's id to equal its index, so a row inserted out of place fails the
// static_assert at build time instead of running another block's operation.
constexpr bool RowsStandInIdOrder() {
  for (std::size_t i = 0; i < kOperations.size(); ++i) {
    if (static_cast<std::size_t>(kOperations[i].id) != i) return false;
  }
  return true;
}
static_assert(RowsStandInIdOrder(), "OperationsOf() indexes the operations by BlockId");

// Has no range check: `id` must be a BlockId whose value is below Blocks.size().
const Operations& OperationsOf(BlockId id) { return kOperations[static_cast<std::size_t>(id)]; }

}  // namespace

ReadOperation ReadOperationOf(BlockId id) { return OperationsOf(id).read; }

WriteOperation WriteOperationOf(BlockId id) { return OperationsOf(id).write; }

int ReadBlock(TZR5& driver, BlockId id, std::uint8_t* buffer) {
  // A pointer to a member function dispatches through the driver's virtual table, so the subclass
  // override runs.
  return (driver.*ReadOperationOf(id))(buffer);
}

int WriteBlock(TZR5& driver, BlockId id, std::uint8_t* buffer) {
  // Handled before the lookup because the Feature row has no write pointer; without this line
  // Feature would get DriverUnsupported.
  if (id == BlockId::Feature) return driver.WriteFeature(buffer);
  const WriteOperation write = WriteOperationOf(id);
  // Blocks with a null write pointer, for example BootBlock or ROTable, give DriverUnsupported
  // without touching the driver.
  return write != nullptr ? (driver.*write)(buffer) : DriverUnsupported;
}

}  // namespace blocks
