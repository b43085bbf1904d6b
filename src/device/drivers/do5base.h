// Configuration-block operations shared by every DO5 driver, built on the
// transport operations (ReadMemory, WriteMemory, ReadFlash and the
// identification reads) that the USB and CAN drivers implement.
//
// The module publishes where its blocks live: the hardware information
// points to the boot block, the boot block to three directories (RO flash
// table, RW flash table, FRAM table) and the FRAM table to the Feature
// directory. Every block operation reads the directory chain first and takes
// the block's address from it, checked against the block's window; an
// address outside the window gives -1 without touching the module further.
// The first failure along the chain is returned unchanged. Where each block
// is listed, its size, memory and window come from the memory-block table
// (device/blocks/memoryblocks.h).
#pragma once

#include <cstdint>

#include "device/blocks/memoryblocks.h"
#include "device/drivers/do5.h"

class TZR5Base : public TZR5 {
 public:
  // Fixed flash addresses of the identification records.
  static constexpr std::uint32_t GuidAddress = 0x6100;
  static constexpr std::uint32_t SerialNumberAddress = 0x6110;
  static constexpr std::uint32_t ModelInfoAddress = 0x20000;

  int Reserved0() override;
  int Reserved1() override;

  int ReadBootBlock(std::uint8_t* buffer) override;
  // The directories are zero-filled past the size the module stores in
  // their first u32, so an older, shorter directory reads as if its missing
  // entries were 0 (and blocks behind them then fail with -1).
  int ReadROTable(std::uint8_t* buffer) override;
  int ReadRWTable(std::uint8_t* buffer) override;
  int ReadFramTable(std::uint8_t* buffer) override;

  int ReadSystem(std::uint8_t* buffer) override;
  int ReadADC(std::uint8_t* buffer) override;
  int ReadDAC(std::uint8_t* buffer) override;
  int ReadROEntry4(std::uint8_t* buffer) override;
  int ReadDevice(std::uint8_t* buffer) override;
  int ReadVR(std::uint8_t* buffer) override;
  int ReadChannel(std::uint8_t* buffer) override;
  int ReadRWEntry4(std::uint8_t* buffer) override;

  int ReadTPS(std::uint8_t* buffer) override;
  int WriteTPS(const std::uint8_t* buffer) override;
  int ReadSpeedGear(std::uint8_t* buffer) override;
  int WriteSpeedGear(const std::uint8_t* buffer) override;
  int ReadEngineTemp(std::uint8_t* buffer) override;
  int WriteEngineTemp(const std::uint8_t* buffer) override;
  int ReadPressure(std::uint8_t* buffer) override;
  int WritePressure(const std::uint8_t* buffer) override;
  int ReadSystemVoltage(std::uint8_t* buffer) override;
  int WriteSystemVoltage(const std::uint8_t* buffer) override;
  int ReadJ1850(std::uint8_t* buffer) override;
  int WriteJ1850(const std::uint8_t* buffer) override;
  int ReadWideband(std::uint8_t* buffer) override;
  int WriteWideband(const std::uint8_t* buffer) override;
  int ReadO2(std::uint8_t* buffer) override;
  int WriteO2(const std::uint8_t* buffer) override;
  int ReadGlobalTrim(std::uint8_t* buffer) override;
  int WriteGlobalTrim(const std::uint8_t* buffer) override;
  int ReadTrimPot(std::uint8_t* buffer) override;
  int WriteTrimPot(const std::uint8_t* buffer) override;
  int ReadMultiMapSwitch(std::uint8_t* buffer) override;
  int WriteMultiMapSwitch(const std::uint8_t* buffer) override;
  int ReadPulseWidthTuning(std::uint8_t* buffer) override;
  int WritePulseWidthTuning(const std::uint8_t* buffer) override;
  int ReadFeature(std::uint8_t* buffer) override;
  int WriteFeature(std::uint8_t* buffer) override;
  int ReadMapSwitch(std::uint8_t* buffer) override;
  int WriteMapSwitch(const std::uint8_t* buffer) override;
  int ReadQuickShift(std::uint8_t* buffer) override;
  int WriteQuickShift(const std::uint8_t* buffer) override;
  int ReadAccelPump(std::uint8_t* buffer) override;
  int WriteAccelPump(const std::uint8_t* buffer) override;
  int ReadStartFuel(std::uint8_t* buffer) override;
  int WriteStartFuel(const std::uint8_t* buffer) override;
  int ReadRevOverrun(std::uint8_t* buffer) override;
  int WriteRevOverrun(const std::uint8_t* buffer) override;
  int ReadRevLimit(std::uint8_t* buffer) override;
  int WriteRevLimit(const std::uint8_t* buffer) override;
  int ReadAutoTune(std::uint8_t* buffer) override;
  int WriteAutoTune(const std::uint8_t* buffer) override;
  int ReadNetwork(std::uint8_t* buffer) override;
  int WriteNetwork(const std::uint8_t* buffer) override;
  int ReadCanRx(std::uint8_t* buffer) override;
  int WriteCanRx(const std::uint8_t* buffer) override;
  int ReadCanTx(std::uint8_t* buffer) override;
  int WriteCanTx(const std::uint8_t* buffer) override;
  int ReadFeatureExt1(std::uint8_t* buffer) override;
  int WriteFeatureExt1(const std::uint8_t* buffer) override;
  int ReadFeatureExt2(std::uint8_t* buffer) override;
  int WriteFeatureExt2(const std::uint8_t* buffer) override;

  int ReadSerialNumber(std::uint8_t* buffer) override;
  int ReadGuid(std::uint8_t* buffer) override;
  int ReadModelInfo(std::uint8_t* buffer) override;

 private:
  // Reads the record whose entry lists a block's address: the hardware
  // information or a directory, each through its own operation.
  int ReadDirectory(blocks::Directory directory, std::uint8_t* buffer);
  // Reads the block's directory and takes the block's address from it,
  // masked and checked against the block's window.
  int AddressOf(const blocks::BlockDescriptor& block, std::uint32_t& address);
  // Reads the whole block from its memory; a directory is zero-filled past
  // the size it stores.
  int ReadBlock(blocks::BlockId id, std::uint8_t* buffer);
  // Writes a data-memory block, then makes the module reload its
  // configuration.
  int WriteBlock(blocks::BlockId id, const std::uint8_t* buffer);
};
