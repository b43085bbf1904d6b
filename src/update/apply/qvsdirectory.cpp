#include "update/apply/qvsdirectory.h"

#include <algorithm>

#include "common/bytes.h"
#include "device/drivers/do5.h"
#include "update/file/qvscatalogue.h"

namespace qvsdirectory {
namespace {

struct Entry {
  std::size_t offset;  // of the block's address in its directory
  std::uint8_t blockType;
};

// Packing order of each directory.
constexpr Entry kROEntries[] = {{4, 2}, {8, 3}, {12, 4}};
constexpr Entry kRWEntries[] = {{4, 6}, {8, 7}, {12, 8}};
constexpr Entry kFramEntries[] = {{4, 17},  {8, 10},  {12, 11}, {16, 12}, {20, 14}, {24, 15},
                                  {28, 13}, {32, 16}, {48, 25}, {52, 27}, {56, 26}, {36, 28},
                                  {40, 29}, {44, 30}, {64, 31}, {60, 32}};
constexpr Entry kFeatureEntries[] = {{8, 18}, {12, 19}, {16, 20}, {20, 21}, {24, 22}, {28, 23}, {32, 24}};
constexpr std::size_t kFeatureFlags = 4;

std::span<const Entry> EntriesOf(std::uint8_t directoryType) {
  switch (directoryType) {
    case BlockROFlashTable:
      return kROEntries;
    case BlockRWFlashTable:
      return kRWEntries;
    case BlockFramTable:
      return kFramEntries;
    case BlockFeature:
      return kFeatureEntries;
    default:
      return {};
  }
}

// The directory that lists a block type, and the offset of its entry.
bool FindEntry(std::uint8_t blockType, std::uint8_t& directoryType, std::size_t& offset) {
  for (std::uint8_t directory : {BlockROFlashTable, BlockRWFlashTable, BlockFramTable, BlockFeature}) {
    for (const Entry& entry : EntriesOf(directory)) {
      if (entry.blockType != blockType) continue;
      directoryType = directory;
      offset = entry.offset;
      return true;
    }
  }
  return false;
}

void PutWord(TQVSDeviceBuffer& buffer, std::size_t offset, std::uint32_t value) {
  (void)bytes::Put(std::span<std::uint8_t>(buffer.Image), offset, value);
}

// Clears a directory image to its size word and lists the held blocks of
// `entries` from `address` on; returns the address after the last one.
std::uint32_t Pack(TQVSDeviceBufferList& group, TQVSDeviceBuffer& directory, std::uint32_t address) {
  for (const Entry& entry : EntriesOf(directory.BlockType)) {
    const TQVSDeviceBuffer* block = group.FindByType(entry.blockType);
    if (block == nullptr || !block->Valid) continue;
    PutWord(directory, entry.offset, address);
    address += static_cast<std::uint32_t>(TQVSCatalogue::BlockSize(entry.blockType));
  }
  return address;
}

void ClearTo(TQVSDeviceBuffer& directory) {
  directory.SetSize(TQVSCatalogue::BlockSize(directory.BlockType));
  std::fill(directory.Image.begin(), directory.Image.end(), 0);
  PutWord(directory, 0, static_cast<std::uint32_t>(directory.Size));
}

using Reader = int (TZR5::*)(std::uint8_t*);
using Writer = int (TZR5::*)(const std::uint8_t*);

struct BlockOps {
  Reader read;
  Writer write;
};

// Indexed by block type.
const BlockOps kOps[] = {
    {nullptr, nullptr},
    {&TZR5::ReadROTable, nullptr},
    {&TZR5::ReadSystem, nullptr},
    {&TZR5::ReadADC, nullptr},
    {&TZR5::ReadDAC, nullptr},
    {&TZR5::ReadRWTable, nullptr},
    {&TZR5::ReadDevice, nullptr},
    {&TZR5::ReadChannel, nullptr},
    {&TZR5::ReadVR, nullptr},
    {&TZR5::ReadFramTable, nullptr},
    {&TZR5::ReadTPS, &TZR5::WriteTPS},
    {&TZR5::ReadSpeedGear, &TZR5::WriteSpeedGear},
    {&TZR5::ReadJ1850, &TZR5::WriteJ1850},
    {&TZR5::ReadSystemVoltage, &TZR5::WriteSystemVoltage},
    {&TZR5::ReadEngineTemp, &TZR5::WriteEngineTemp},
    {&TZR5::ReadPressure, &TZR5::WritePressure},
    {&TZR5::ReadWideband, &TZR5::WriteWideband},
    {&TZR5::ReadFeature, nullptr},  // written by WriteFeature, which takes a changeable buffer
    {&TZR5::ReadMapSwitch, &TZR5::WriteMapSwitch},
    {&TZR5::ReadQuickShift, &TZR5::WriteQuickShift},
    {&TZR5::ReadRevLimit, &TZR5::WriteRevLimit},
    {&TZR5::ReadRevOverrun, &TZR5::WriteRevOverrun},
    {&TZR5::ReadStartFuel, &TZR5::WriteStartFuel},
    {&TZR5::ReadAccelPump, &TZR5::WriteAccelPump},
    {&TZR5::ReadAutoTune, &TZR5::WriteAutoTune},
    {&TZR5::ReadNetwork, &TZR5::WriteNetwork},
    {&TZR5::ReadCanTx, &TZR5::WriteCanTx},
    {&TZR5::ReadCanRx, &TZR5::WriteCanRx},
    {&TZR5::ReadO2, &TZR5::WriteO2},
    {&TZR5::ReadTrimPot, &TZR5::WriteTrimPot},
    {&TZR5::ReadPulseWidthTuning, &TZR5::WritePulseWidthTuning},
    {&TZR5::ReadGlobalTrim, &TZR5::WriteGlobalTrim},
    {&TZR5::ReadMultiMapSwitch, &TZR5::WriteMultiMapSwitch},
};

constexpr std::uint32_t kFramTableAddress = 0x6800;

}  // namespace

std::uint32_t AddressOf(int group) {
  switch (group) {
    case 1:
      return 0x7000;
    case 2:
      return 0x8000;
    default:
      return kFramTableAddress;
  }
}

std::uint8_t DirectoryTypeOf(int group) {
  switch (group) {
    case 1:
      return BlockROFlashTable;
    case 2:
      return BlockRWFlashTable;
    default:
      return BlockFramTable;
  }
}

void Rebuild(TQVSDeviceBufferList& group) {
  TQVSDeviceBuffer* directory = group.FindByType(DirectoryTypeOf(group.Group));
  if (directory == nullptr) return;
  ClearTo(*directory);
  directory->Valid = true;
  std::uint32_t address = AddressOf(group.Group) + static_cast<std::uint32_t>(directory->Size);
  address = Pack(group, *directory, address);

  TQVSDeviceBuffer* feature = group.Group == 3 ? group.FindByType(BlockFeature) : nullptr;
  if (feature == nullptr || !feature->Valid) return;
  std::uint32_t flags = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(feature->Image), kFeatureFlags, flags);
  ClearTo(*feature);
  PutWord(*feature, kFeatureFlags, flags);
  Pack(group, *feature, address);
}

std::uint32_t ListedAddress(const TQVSDeviceBufferList& group, std::uint8_t blockType) {
  std::uint8_t directoryType = 0;
  std::size_t offset = 0;
  if (!FindEntry(blockType, directoryType, offset)) return 0;
  const TQVSDeviceBuffer* directory = group.FindByType(directoryType);
  return directory != nullptr && directory->Valid ? ListedAddress(directory->Image, blockType) : 0;
}

std::uint32_t ListedAddress(std::span<const std::uint8_t> directory, std::uint8_t blockType) {
  std::uint8_t directoryType = 0;
  std::size_t offset = 0;
  std::uint32_t address = 0;
  if (FindEntry(blockType, directoryType, offset)) (void)bytes::Get(directory, offset, address);
  return address;
}

std::vector<std::uint8_t> KeepUnmoved(const TQVSDeviceBuffer& directory, std::span<const std::uint8_t> held) {
  std::vector<std::uint8_t> image = directory.Image;
  for (const Entry& entry : EntriesOf(directory.BlockType)) {
    std::uint32_t listed = 0;
    std::uint32_t before = 0;
    (void)bytes::Get(std::span<const std::uint8_t>(image), entry.offset, listed);
    (void)bytes::Get(held, entry.offset, before);
    if (listed != before) (void)bytes::Put(std::span<std::uint8_t>(image), entry.offset, std::uint32_t{0});
  }
  return image;
}

bool MayBeListed(const TQVSDeviceBufferList& group, std::uint8_t blockType) {
  std::uint8_t directoryType = 0;
  std::size_t offset = 0;
  if (!FindEntry(blockType, directoryType, offset)) return false;
  const TQVSDeviceBuffer* directory = group.FindByType(directoryType);
  if (directory == nullptr) return false;
  // Without a "Feature" block there is nothing to list its sub-blocks; an
  // unreadable "Feature" block is itself reported through the data directory.
  if (!directory->Valid) return directoryType != BlockFeature;
  std::uint32_t address = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(directory->Image), offset, address);
  return address != 0;
}

int ReadBlock(TZR5& driver, std::uint8_t blockType, std::uint8_t* buffer) {
  if (blockType == 0 || blockType >= std::size(kOps)) return -1;
  return (driver.*kOps[blockType].read)(buffer);
}

int WriteBlock(TZR5& driver, std::uint8_t blockType, std::uint8_t* buffer) {
  if (blockType == BlockFramTable)
    return driver.WriteMemory(kFramTableAddress, buffer, TQVSCatalogue::BlockSize(blockType));
  if (blockType == BlockFeature) return driver.WriteFeature(buffer);
  if (blockType >= std::size(kOps) || kOps[blockType].write == nullptr) return -1;
  return (driver.*kOps[blockType].write)(buffer);
}

}  // namespace qvsdirectory
