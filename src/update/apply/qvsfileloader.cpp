/*
 * Applies the sections of setup records to in-memory copies of a module's configuration blocks,
 * then writes the changed blocks back. Three buffer lists mirror the memory groups: groups 1 and 2
 * are the configuration flash sectors, written whole through the bootloader driver, and group 3 is
 * the data memory, written block by block or, when its directory changes, in three relocation
 * steps. Blocks are read from the module only when a section first needs them; creating or
 * deleting a block reads its whole group and rebuilds its directories. ErasedSectors,
 * WrittenSectors and WrittenDataBlocks record how far writing got.
 */
#include "update/apply/qvsfileloader.h"

#include <algorithm>

#include "common/bytes.h"
#include "device/discovery/devicemanager.h"
#include "device/drivers/do5.h"
#include "update/apply/updatestatus.h"
#include "update/apply/zrfilefiltercompare.h"
#include "update/file/qvscatalogue.h"
#include "update/apply/qvsdirectory.h"

namespace {

// Largest piece passed to a single WriteFlash call.
constexpr int kFlashPiece = 4096;

// The directory comes first; WriteFlashGroup joins the held blocks in list order, so each list
// must follow the packing order of the memory-block table.
constexpr std::uint8_t kGroup1Types[] = {1, 2, 3, 4};
constexpr std::uint8_t kGroup2Types[] = {5, 6, 7, 8};
// The data directory (9) and "Feature" (17) lead; WriteDataBlocks collects changed blocks in this
// order.
constexpr std::uint8_t kGroup3Types[] = {9,  17, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20,
                                         21, 23, 22, 24, 25, 27, 26, 28, 29, 30, 31, 32};

void Fill(TQVSDeviceBufferList& group, std::span<const std::uint8_t> types) {
  for (std::uint8_t type : types)
    group.Add(std::make_unique<TQVSDeviceBuffer>(type, TQVSCatalogue::BlockSize(type)));
}

void CountChangeOnAll(TQVSDeviceBufferList& group) {
  // After a create or delete every block of the group counts a change, including ones not Valid,
  // so the whole group is written again.
  for (const auto& buffer : group.Hold()) buffer->CountChange(true);
}

// A block of the group is held and changed.
bool HeldAndChanged(const TQVSDeviceBufferList& group) {
  // Unlike GroupHasChanges, a change on a block that is not Valid, such as a deleted one, does not
  // count here.
  auto hold = group.Hold();
  return std::any_of(hold.begin(), hold.end(),
                     [](const auto& buffer) { return buffer->Valid && buffer->HasChanges(); });
}

// Counts changes on blocks that are not Valid too, so a sector that lost a block is still
// rewritten.
bool GroupHasChanges(const TQVSDeviceBufferList& group) {
  auto hold = group.Hold();
  return std::any_of(hold.begin(), hold.end(), [](const auto& buffer) { return buffer->HasChanges(); });
}

// A new block: zeros, and its size in its size word.
void ClearToSize(TQVSDeviceBuffer& buffer) {
  std::fill(buffer.Image.begin(), buffer.Image.end(), 0);
  (void)bytes::Put(std::span<std::uint8_t>(buffer.Image), 0, static_cast<std::uint32_t>(buffer.Size));
}

// The value of an item and the section's operand at the item's width, as
// raw bits and as signed numbers.
struct ItemValue {
  int width;
  bool isSigned;
  std::uint64_t mask;

  [[nodiscard]] std::int64_t Signed(std::uint64_t raw) const {
    // Sign-extends by flipping the width's top bit and subtracting it: at width 1, 0xFF gives 0x7F
    // - 0x80 = -1, and 0x7F gives 0xFF - 0x80 = 127.
    const std::uint64_t sign = std::uint64_t{1} << (width * 8 - 1);
    return static_cast<std::int64_t>((raw & mask) ^ sign) - static_cast<std::int64_t>(sign);
  }
};

// Applies `op` to v with operand o; false for an unknown operator. `changed`
// tells whether the item counts a change.
bool Operate(std::uint8_t op, const ItemValue& item, std::uint64_t v, std::uint64_t o, std::uint64_t& result,
             bool& changed) {
  // result starts as v, so an early return leaves the item as it was.
  result = v;
  changed = false;
  switch (op) {
    case OperatorEqual:
      // Equal counts a change only when the value differs.
      changed = v != o;
      result = o;
      return true;
    case OperatorAdd:
      // Add, Subtract, Multiply and Divide count a change even when the result equals v, as when
      // adding 0.
      changed = true;
      result = v + o;
      break;
    case OperatorSubtract:
      changed = true;
      result = v - o;
      break;
    case OperatorMultiply:
      changed = true;
      result = v * o;
      break;
    case OperatorDivide:
      // Division by zero is ignored: no error and no change.
      if (o == 0) return true;
      changed = true;
      // Signed items divide as signed numbers at their width, truncating toward zero: at width 1,
      // 0xF6 (-10) divided by 3 gives -3, masked to 0xFD.
      result = item.isSigned ? static_cast<std::uint64_t>(item.Signed(v) / item.Signed(o)) : v / o;
      break;
    case OperatorOr:
      changed = (v | o) != v;
      result = v | o;
      return true;
    case OperatorAnd:
      changed = (v & o) != v;
      result = v & o;
      return true;
    default:
      return false;
  }
  // Wraps the arithmetic results to the item's width; Equal, Or and And return earlier, since
  // their operands are already masked.
  result &= item.mask;
  return true;
}

}  // namespace

TQVSFileLoader::TQVSFileLoader(TDevManager& manager, const TDeviceID& id)
    : DeviceManager(manager), DeviceId(id) {
  // BootId stays empty when the manager knows no bootloader for the module; WriteFlashBlocks then
  // writes nothing.
  if (const TDeviceID* boot = manager.BootloaderIdOf(id)) BootId = *boot;
  Fill(Group1, kGroup1Types);
  Fill(Group2, kGroup2Types);
  Fill(Group3, kGroup3Types);
}

TQVSDeviceBufferList* TQVSFileLoader::GroupOf(int group) {
  switch (group) {
    case 1:
      return &Group1;
    case 2:
      return &Group2;
    case 3:
      return &Group3;
    default:
      return nullptr;
  }
}

int TQVSFileLoader::ApplySetupFile(const TQVSFile& record) {
  // The driver is looked up again for each record; without the Records capability nothing is
  // applied.
  Driver = WithCapability(DeviceManager.DriverFor(DeviceId), TCapability::Records);
  if (Driver == nullptr) return UpdateNoModule;
  // A record whose filter does not match the module is skipped with status 0 and not counted.
  if (!TZRFileFilterCompare::Matches(DeviceManager, record.Filter, DeviceId)) return 0;
  ++RecordsMatched;
  SectionCount = static_cast<std::uint32_t>(record.Sections.Count());
  SectionsDone = 0;
  for (const auto& section : record.Sections.Hold()) {
    // The first failing section stops the record; SectionsDone then counts only those before it.
    if (const int status = ApplySection(*section); status != 0) return status;
    ++SectionsDone;
  }
  return 0;
}

int TQVSFileLoader::ApplySection(const TQVSFileSection& section) {
  Fire(OnSection);
  const std::uint8_t action = section.Action();
  // An unknown action is rejected before any block is looked up.
  if (action != ActionCreate && action != ActionModify && action != ActionDelete) return SetupUnknownOperation;
  TQVSDeviceBufferList* group = GroupOf(section.Group());
  TQVSDeviceBuffer* buffer = group != nullptr ? group->FindByType(section.BlockType()) : nullptr;
  // A section for a group or block type the loader does not hold is ignored.
  if (buffer == nullptr) return 0;
  switch (action) {
    case ActionCreate:
      return Create(*group, *buffer);
    case ActionDelete:
      return Delete(*group, *buffer);
    default:
      return Modify(*group, *buffer, section);
  }
}

void TQVSFileLoader::ReadBlock(TQVSDeviceBuffer& buffer) {
  // Valid and Deleted buffers are not read again; ReadFailed is tested by Modify, not here.
  if (buffer.Valid || buffer.Deleted || Driver == nullptr) return;
  // Sizes the buffer to its catalogue size before the driver fills it.
  buffer.SetSize(TQVSCatalogue::BlockSize(buffer.BlockType));
  if (qvsdirectory::ReadBlock(*Driver, buffer.BlockType, buffer.Image.data()) == 0) {
    buffer.Valid = true;
  } else {
    buffer.ReadFailed = true;
    BlockReadFailed = true;
  }
}

void TQVSFileLoader::ReadGroup(TQVSDeviceBufferList& group) {
  for (const auto& buffer : group.Hold()) {
    if (buffer->Valid || buffer->Deleted || Driver == nullptr) continue;
    // Unlike ReadBlock, a failure here does not set the buffer's ReadFailed.
    if (qvsdirectory::ReadBlock(*Driver, buffer->BlockType, buffer->Image.data()) == 0)
      buffer->Valid = true;
    else
      BlockReadFailed = true;
    Fire(OnIdle);
  }
  // After all reads, a block still unread that the module's directory may list makes the group
  // Incomplete, which later stops its directory from being written.
  for (const auto& buffer : group.Hold()) {
    if (!buffer->Valid && !buffer->Deleted && qvsdirectory::MayBeListed(group, buffer->BlockType))
      group.Incomplete = true;
  }
}

int TQVSFileLoader::Create(TQVSDeviceBufferList& group, TQVSDeviceBuffer& buffer) {
  ReadBlock(buffer);
  if (buffer.Valid) {
    // The block exists: creating it again starts it over (a change counts
    // only when a later section modifies it).
    ClearToSize(buffer);
    return 0;
  }
  // The new block could not be read; the rest of the group is read so that Rebuild lists every
  // existing block.
  ReadGroup(group);
  ClearToSize(buffer);
  buffer.Created = true;
  buffer.Valid = true;
  buffer.Deleted = false;
  // The rebuilt directory lists the new block, which may move the blocks packed after it.
  qvsdirectory::Rebuild(group);
  CountChangeOnAll(group);
  return 0;
}

int TQVSFileLoader::Delete(TQVSDeviceBufferList& group, TQVSDeviceBuffer& buffer) {
  ReadBlock(buffer);
  // Deleting a block that cannot be read does nothing.
  if (!buffer.Valid) return 0;
  ReadGroup(group);
  buffer.Created = false;
  buffer.Deleted = true;
  // Not Valid, so Rebuild leaves it out and packs the later blocks closer; Deleted keeps it from
  // being read again.
  buffer.Valid = false;
  qvsdirectory::Rebuild(group);
  CountChangeOnAll(group);
  return 0;
}

int TQVSFileLoader::Modify(TQVSDeviceBufferList& group, TQVSDeviceBuffer& buffer,
                           const TQVSFileSection& section) {
  // Flash groups are read whole at the first modify, since a sector is written whole; data blocks
  // are read one by one. A block whose own read failed is not tried again.
  if (!buffer.Valid && !buffer.ReadFailed) {
    if (group.Group == 3)
      ReadBlock(buffer);
    else
      ReadGroup(group);
  }
  if (!buffer.Valid) return 0;
  const TQVSCfgItem* item = section.Item();
  if (item == nullptr) return 0;
  const int width = item->Width();
  // A zero width marks an item type the loader does not know.
  if (width == 0) return SetupUnknownItemType;
  const auto offset = static_cast<std::size_t>(item->Offset);
  const auto size = static_cast<std::size_t>(width);
  std::uint64_t v = 0;
  // A negative offset, or one whose width runs past the block's image, is ignored.
  if (item->Offset < 0 || !bytes::GetUnsigned(buffer.Image, offset, size, v)) return 0;

  const ItemValue value{width, item->IsSigned(),
                        width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1};
  const std::uint64_t o =
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(section.Operand())) & value.mask;
  std::uint64_t result = 0;
  bool changed = false;
  if (!Operate(section.Operator(), value, v, o, result, changed)) return SetupUnknownOperation;
  // An unchanged value is not written back and counts no change.
  if (!changed) return 0;
  (void)bytes::PutUnsigned(buffer.Image, offset, size, result);
  buffer.CountChange(true);
  return 0;
}

bool TQVSFileLoader::HasFlashChanges() const { return HeldAndChanged(Group1) || HeldAndChanged(Group2); }

bool TQVSFileLoader::HasDataChanges() const { return HeldAndChanged(Group3); }

// Uses GroupHasChanges, the same test WriteFlashBlocks uses to choose the sectors it writes.
std::vector<int> TQVSFileLoader::ChangedFlashSectors() const {
  std::vector<int> sectors;
  if (GroupHasChanges(Group1)) sectors.push_back(ReadOnlyFlashSector);
  if (GroupHasChanges(Group2)) sectors.push_back(ReadWriteFlashSector);
  return sectors;
}

TQVSDeviceBufferList* TQVSFileLoader::FlashGroupIn(int sector) {
  if (sector == ReadOnlyFlashSector) return &Group1;
  return sector == ReadWriteFlashSector ? &Group2 : nullptr;
}

// The reverse of the CountChange(true) that Modify applies; a type the group lacks is ignored.
void TQVSFileLoader::LeaveDataBlock(std::uint8_t blockType) {
  if (TQVSDeviceBuffer* buffer = Group3.FindByType(blockType)) buffer->CountChange(false);
}

void TQVSFileLoader::LeaveFlashSector(int sector) {
  if (TQVSDeviceBufferList* group = FlashGroupIn(sector))
    for (const auto& buffer : group->Hold()) buffer->CountChange(false);
}

int TQVSFileLoader::WriteFlashGroup(TZR5& boot, TQVSDeviceBufferList& group, std::uint32_t address,
                                    int sector) {
  // An Incomplete group may lack a block the module lists; rebuilding its directory would lose
  // that block, so the sector is not touched.
  if (group.Incomplete) return SetupIncompleteGroup;
  qvsdirectory::Rebuild(group);
  // The directory, then the held blocks in packing order (the list order),
  // so that the image agrees with the directory written with it.
  std::vector<std::uint8_t> image;
  // The blocks are joined without gaps, which agrees with Rebuild's packing only because the list
  // order is the packing order.
  for (const auto& buffer : group.Hold())
    if (buffer->Valid) image.insert(image.end(), buffer->Image.begin(), buffer->Image.end());

  return WriteSector(boot, sector, address, image);
}

int TQVSFileLoader::WriteSector(TZR5& boot, int sector, std::uint32_t address,
                                const std::vector<std::uint8_t>& image) {
  // The erase takes progress from 0 to 50 percent, the write from 50 to 100.
  Percent = 0;
  Fire(OnBlockProgress);
  // From the erase on, the sector holds nothing usable until the write
  // completes; its image is kept until then.
  const auto sameSector = [sector](const TQVSErasedSector& erased) { return erased.Sector == sector; };
  // An earlier entry for this sector is replaced, so each sector appears once.
  std::erase_if(ErasedSectors, sameSector);
  ErasedSectors.push_back(TQVSErasedSector{sector, address, image});
  // A failed erase or write returns with the entry still in ErasedSectors, so the image of a
  // sector that may be left erased stays at hand.
  if (const int status = boot.EraseFlashSector(sector); status != 0) return status;
  Percent = 50;
  Fire(OnBlockProgress);
  // Writes pieces of up to 4096 bytes: a 5000-byte image goes as 4096 then 904 bytes, with Percent
  // at about 91 after the first and 100 after the second.
  for (std::size_t written = 0; written < image.size();) {
    const int length = static_cast<int>(std::min<std::size_t>(kFlashPiece, image.size() - written));
    const int status =
        boot.WriteFlash(address + static_cast<std::uint32_t>(written), image.data() + written, false, length);
    if (status != 0) return status;
    written += static_cast<std::size_t>(length);
    Percent = 50.0 + 50.0 * static_cast<double>(written) / static_cast<double>(image.size());
    Fire(OnBlockProgress);
  }
  // Only after the last piece does the sector move from ErasedSectors to WrittenSectors.
  std::erase_if(ErasedSectors, sameSector);
  std::erase_if(WrittenSectors, sameSector);
  WrittenSectors.push_back(TQVSErasedSector{sector, address, image});
  return 0;
}

int TQVSFileLoader::WriteFlashBlocks() {
  // Without a bootloader id, or a driver with the BootApplication capability, flash changes are
  // left unwritten and 0 is returned.
  TZR5* boot = BootId ? WithCapability(DeviceManager.DriverFor(*BootId), TCapability::BootApplication) : nullptr;
  if (boot == nullptr) return 0;
  const auto write = [this, boot](TQVSDeviceBufferList& group, int sector) {
    const int status = WriteFlashGroup(*boot, group, qvsdirectory::AddressOf(group.Group), sector);
    // A failure is put down to the group's directory type.
    if (status != 0) FailedBlock = qvsdirectory::DirectoryTypeOf(group.Group);
    return status;
  };
  int status = 0;
  if (GroupHasChanges(Group1)) status = write(Group1, ReadOnlyFlashSector);
  // Group 2 is written only after group 1 succeeded or had nothing to write.
  if (status == 0 && GroupHasChanges(Group2)) status = write(Group2, ReadWriteFlashSector);
  return status;
}

int TQVSFileLoader::WriteDataBlocks() {
  std::vector<TQVSDeviceBuffer*> changed;
  for (TQVSDeviceBuffer* buffer : Group3.Hold())
    if (buffer->Valid && buffer->HasChanges()) changed.push_back(buffer);
  Percent = 0;
  // Percent is reset even when nothing is written.
  if (changed.empty()) return 0;
  const TQVSDeviceBuffer* directory = Group3.FindByType(BlockFramTable);
  // An Incomplete group blocks only a directory rewrite; in-place block writes still go ahead.
  if (Group3.Incomplete && directory != nullptr && directory->HasChanges()) return SetupIncompleteGroup;
  TZR5* driver = WithCapability(DeviceManager.DriverFor(DeviceId), TCapability::Records);
  if (driver == nullptr) return UpdateNoModule;
  Fire(OnBlockProgress);
  // A changed directory means a block was created or deleted and others may have moved, so block
  // operations through the module's current directory would miss them.
  if (directory != nullptr && directory->HasChanges()) return WriteRelocatedDataBlocks(*driver, changed);
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (const int status = qvsdirectory::WriteBlock(*driver, changed[i]->BlockType, changed[i]->Image.data());
        status != 0) {
      FailedBlock = changed[i]->BlockType;
      return status;
    }
    ++DataBlocksWritten;
    WrittenDataBlocks.push_back(changed[i]->BlockType);
    // Progress by count: with 4 changed blocks each write adds 25 percent.
    Percent = static_cast<double>(i + 1) / static_cast<double>(changed.size()) * 100.0;
    Fire(OnBlockProgress);
    Fire(OnIdle);
  }
  return 0;
}

int TQVSFileLoader::WriteImageAt(TZR5& driver, std::uint8_t blockType, std::uint32_t address,
                                 const std::vector<std::uint8_t>& image) {
  const int status = driver.WriteMemory(address, image.data(), static_cast<int>(image.size()));
  if (status != 0) FailedBlock = blockType;
  return status;
}

// The block operations find a block through the directory the module holds,
// so they cannot put a block where the new directory lists it before that
// directory is written; and a directory written first would list blocks
// whose bytes are not there yet. Hence three steps, with plain memory writes
// at the addresses of the rebuilt directories.
int TQVSFileLoader::WriteRelocatedDataBlocks(TZR5& driver, const std::vector<TQVSDeviceBuffer*>& changed) {
  // The group must hold the "Fram Table" buffer, which WriteDataBlocks found before calling.
  TQVSDeviceBuffer& fram = *Group3.FindByType(BlockFramTable);
  const TQVSDeviceBuffer* feature = Group3.FindByType(BlockFeature);
  std::vector<std::uint8_t> heldFram(fram.Image.size());
  // The directory as the module holds it now, the reference for which entries stay.
  if (const int status = driver.ReadBlock(blocks::BlockId::FramTable, heldFram); status != 0) {
    FailedBlock = BlockFramTable;
    return status;
  }
  // The address the rebuilt data directory gives "Feature".
  const std::uint32_t featureAt = qvsdirectory::ListedAddress(Group3, BlockFeature);

  // 1. The directories list only the blocks that stay where they are. A
  // "Feature" block that moves leaves the data directory, and its
  // sub-blocks with it.
  if (feature != nullptr && feature->Valid &&
      featureAt == qvsdirectory::ListedAddress(heldFram, BlockFeature)) {
    std::vector<std::uint8_t> heldFeature(feature->Image.size());
    if (const int status = driver.ReadBlock(blocks::BlockId::Feature, heldFeature); status != 0) {
      FailedBlock = BlockFeature;
      return status;
    }
    if (const int status =
            WriteImageAt(driver, BlockFeature, featureAt, qvsdirectory::KeepUnmoved(*feature, heldFeature));
        status != 0)
      return status;
  }
  // After this write every entry the module still lists already holds the address the new
  // directory gives it.
  if (const int status = WriteImageAt(driver, BlockFramTable, qvsdirectory::AddressOf(3),
                                      qvsdirectory::KeepUnmoved(fram, heldFram));
      status != 0)
    return status;

  // 2. Every block at its new address; 3. the new directories, "Feature"
  // before the data directory that lists it.
  std::vector<const TQVSDeviceBuffer*> order;
  // Data blocks first, then "Feature", then the data directory last, so each directory is written
  // only after the blocks it lists.
  for (const TQVSDeviceBuffer* buffer : changed)
    if (buffer->BlockType != BlockFramTable && buffer->BlockType != BlockFeature) order.push_back(buffer);
  for (const TQVSDeviceBuffer* buffer : changed)
    if (buffer->BlockType == BlockFeature) order.push_back(buffer);
  if (fram.HasChanges()) order.push_back(&fram);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::uint32_t address = order[i] == &fram
                                      ? qvsdirectory::AddressOf(3)
                                      : qvsdirectory::ListedAddress(Group3, order[i]->BlockType);
    if (const int status = WriteImageAt(driver, order[i]->BlockType, address, order[i]->Image); status != 0)
      return status;
    ++DataBlocksWritten;
    Percent = static_cast<double>(i + 1) / static_cast<double>(changed.size()) * 100.0;
    Fire(OnBlockProgress);
    Fire(OnIdle);
  }
  // A failed reload is reported against the "Fram Table".
  if (const int status = driver.ReloadConfig(); status != 0) {
    FailedBlock = BlockFramTable;
    return status;
  }
  return 0;
}
