// Applies the setup records of an update file to a module's configuration
// blocks: working images of every block, read from the module only when a
// section needs them, edited section by section, and written back at the
// end (flash groups through the boot application, data-memory blocks through
// the main application). Runs on the owner's thread.
//
// Status codes:
//   0    success
//   -1   unknown action or operator; a group whose directory would drop a
//        block the module lists but that could not be read (nothing written)
//   -2   the module has no driver when a setup record is applied
//   -4   an item with an unknown type
//   other negative values: the driver's status of a failed block write,
//        sector erase or flash write
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "device/discovery/deviceid.h"
#include "update/file/qvsdevicebuffer.h"
#include "update/file/qvsfile.h"

class TDevManager;
class TZR5;

// A configuration flash sector that was erased (or whose erase was asked
// for) and not written again: the group image that belongs at its start,
// the group's directory and blocks as read from the module before the erase,
// with the update's changes.
struct TQVSErasedSector {
  int Sector = 0;
  std::uint32_t Address = 0;
  std::vector<std::uint8_t> Image;
};

class TQVSFileLoader {
 public:
  using Event = std::function<void(TQVSFileLoader&)>;

  // The flash sectors of the read-only and the read-write flash groups.
  static constexpr int ReadOnlyFlashSector = 7;
  static constexpr int ReadWriteFlashSector = 8;

  TQVSFileLoader(TDevManager& manager, const TDeviceID& id);

  // Applies the record's sections in order when its filter matches the
  // module, stopping at the first that fails. A record for other modules
  // changes nothing and gives 0.
  int ApplySetupFile(const TQVSFile& record);
  // A flash block is held and changed.
  [[nodiscard]] bool HasFlashChanges() const;
  // A data-memory block is held and changed.
  [[nodiscard]] bool HasDataChanges() const;
  // The sectors of the flash groups that WriteFlashBlocks would write.
  [[nodiscard]] std::vector<int> ChangedFlashSectors() const;
  // Drops the changes of the flash group in `sector` so that it is not
  // written: the sector already holds them.
  void LeaveFlashSector(int sector);
  // Drops the changes of the data-memory block `blockType` so that it is
  // not written: the module already holds them.
  void LeaveDataBlock(std::uint8_t blockType);
  // Writes the changed flash groups through the boot application. A group
  // whose sector was erased and could not be written again stays in
  // ErasedSectors until a later call writes it.
  int WriteFlashBlocks();
  // Writes the changed data-memory blocks through the main application:
  // each through its block's write operation (the directory first) when no
  // block moves. When a Create or Delete moved blocks, the directories first
  // list only the blocks that stay where they are, then every block is
  // written to its new address and the new directories come last, so that a
  // write that fails part-way leaves no entry pointing at moved or missing
  // bytes.
  int WriteDataBlocks();
  // Erases a configuration flash sector and writes `image` at its start
  // through the boot application; until the write completes the image stays
  // in ErasedSectors, afterwards it is in WrittenSectors.
  int WriteSector(TZR5& boot, int sector, std::uint32_t address, const std::vector<std::uint8_t>& image);

  TDevManager& DeviceManager;
  TDeviceID DeviceId;
  std::optional<TDeviceID> BootId;
  TZR5* Driver = nullptr;
  TQVSDeviceBufferList Group1{1};
  TQVSDeviceBufferList Group2{2};
  TQVSDeviceBufferList Group3{3};
  std::uint32_t SectionCount = 0;
  std::int32_t SectionsDone = 0;
  double Percent = 0;
  // A block read failed during this update. The sections simply skip such a
  // block, as it may be absent; the owner tells that from a module that no
  // longer answers at all.
  bool BlockReadFailed = false;
  // Configuration flash sectors left erased by WriteFlashBlocks.
  std::vector<TQVSErasedSector> ErasedSectors;
  // The block whose write failed last (for a flash group, the group's
  // directory); 0 while none did.
  std::uint8_t FailedBlock = 0;
  // Setup records whose device filter accepted the module.
  int RecordsMatched = 0;
  // Configuration flash sectors written completely, with what was written.
  std::vector<TQVSErasedSector> WrittenSectors;
  // Data-memory blocks written.
  int DataBlocksWritten = 0;
  // The data-memory blocks written in place (no block moved), by type.
  std::vector<std::uint8_t> WrittenDataBlocks;

  Event OnSection;        // before each section
  Event OnBlockProgress;  // as Percent moves while blocks are written
  Event OnIdle;           // between blocks, so that the owner can process its events

 private:
  int ApplySection(const TQVSFileSection& section);
  int Create(TQVSDeviceBufferList& group, TQVSDeviceBuffer& buffer);
  int Delete(TQVSDeviceBufferList& group, TQVSDeviceBuffer& buffer);
  int Modify(TQVSDeviceBufferList& group, TQVSDeviceBuffer& buffer, const TQVSFileSection& section);

  void ReadBlock(TQVSDeviceBuffer& buffer);
  void ReadGroup(TQVSDeviceBufferList& group);
  int WriteFlashGroup(TZR5& boot, TQVSDeviceBufferList& group, std::uint32_t address, int sector);
  int WriteRelocatedDataBlocks(TZR5& driver, const std::vector<TQVSDeviceBuffer*>& changed);
  // A plain memory write of one block image; a failure names the block.
  int WriteImageAt(TZR5& driver, std::uint8_t blockType, std::uint32_t address,
                   const std::vector<std::uint8_t>& image);

  TQVSDeviceBufferList* GroupOf(int group);
  TQVSDeviceBufferList* FlashGroupIn(int sector);
  void Fire(const Event& event) {
    if (event) event(*this);
  }
};
