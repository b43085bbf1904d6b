// Configuration-block operations shared by every DO5 driver, built on the
// transport operations (ReadMemory, WriteMemory, ReadFlash and the
// identification reads) that the USB and CAN drivers implement.
//
// The module publishes where its blocks live: the hardware information
// points to the boot block, the boot block to three directories (RO flash
// table, RW flash table, FRAM table) and the FRAM table to the Feature
// directory. Every block read or write follows the directory chain first and
// takes the block's address from it, checked against the block's window; an
// address outside the window gives DriverOutOfWindow without touching the
// module further.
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

  // Records, map memory, channels and the error log.
  [[nodiscard]] bool Has(TCapability capability) const override;

  int ReadBlock(blocks::BlockId id, std::span<std::uint8_t> buffer) override;
  int WriteBlock(blocks::BlockId id, std::span<std::uint8_t> buffer) override;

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
  // The Feature write: as many bytes as the module's own block holds.
  int WriteFeature(std::uint32_t address, std::span<std::uint8_t> buffer);
};
