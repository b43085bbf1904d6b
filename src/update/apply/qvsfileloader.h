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

#include "device/discovery/deviceid.h"
#include "update/file/qvsdevicebuffer.h"
#include "update/file/qvsfile.h"

class TDevManager;
class TZR5;

class TQVSFileLoader {
 public:
  using Event = std::function<void(TQVSFileLoader&)>;

  TQVSFileLoader(TDevManager& manager, const TDeviceID& id);

  // Applies the record's sections in order when its filter matches the
  // module, stopping at the first that fails. A record for other modules
  // changes nothing and gives 0.
  int ApplySetupFile(const TQVSFile& record);
  // A flash block is held and changed.
  [[nodiscard]] bool HasFlashChanges() const;
  // Writes the changed flash groups through the boot application.
  int WriteFlashBlocks();
  // Writes the changed data-memory blocks (the directory first) through the
  // main application.
  int WriteDataBlocks();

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

  TQVSDeviceBufferList* GroupOf(int group);
  void Fire(const Event& event) {
    if (event) event(*this);
  }
};
