// Receiving the map of a connected module into a TZRMap and sending it back,
// over the module's memory: tables packed from address 0 of the table area,
// the header block (descriptor, header records, packed axes) in the header
// area, and the position notes.
//
// A receive trusts nothing it reads once: every block (identity records,
// header block, axes, tables, notes) is read until two reads agree, and the
// map read is checked for what an interrupted send leaves behind before it
// is handed on as the module's map.
//
// Every operation runs on the caller's thread, holds the map's lock for its
// whole run and calls the progress events on that thread. Statuses
// (map/model/maptransferstatus.h): 0, a driver's failing status passed on
// unchanged, or one of the transfer's own module statuses (no module, does
// not fit, damaged, no map, unverified, mismatch); Detail then says where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "device/blocks/memoryblocks.h"
#include "common/coretext.h"
#include "map/model/maptransferstatus.h"
#include "map/model/zrmaptransfer.h"

class TZR5;

class TZRMapTransferDevice : public TZRMapTransfer {
 public:
  // Module memory used by maps (bit 31 of a stored address is a flag).
  static constexpr std::uint32_t TableAreaStart = 0x0000;
  static constexpr std::uint32_t TableAreaEnd = 0x5FFF;
  static constexpr std::uint32_t HeaderAreaStart = 0x6000;
  static constexpr std::uint32_t HeaderAreaEnd = 0x67FF;
  static constexpr std::uint32_t HeaderArrayStart = 0x6008;  // after the 8-byte descriptor
  static constexpr std::uint32_t AddressFlag = 0x80000000;
  static constexpr int MaxHeaders = 100;
  // Position notes of modules 1 to 3 (positions 1 and 2) and of module 6
  // (positions 0 to 10; 0 shares the slot of 10).
  static constexpr std::uint32_t NotesBaseDo5 = 0x7700;
  static constexpr int NotesSizeDo5 = 256;
  static constexpr std::uint32_t NotesBaseTuner = 0x7780;
  static constexpr int NotesSizeTuner = 128;

  // Reads of one block that may disagree before two agree.
  static constexpr int MaxReads = 5;
  // Blocks are read and compared in pieces of this size, one exchange each
  // (the drivers' memory chunk), so that a link that alters some replies
  // still lets two reads of every piece agree.
  static constexpr std::size_t ReadPiece = 256;

  explicit TZRMapTransferDevice(TZRMap& map);

  // Set at the start of each operation; null when the device is not found.
  TZR5* Driver = nullptr;
  std::int32_t ModuleIndex = 0;  // passed to the progress events
  std::int32_t ModuleCount = 1;
  // Asked before each block is read: true ends a read with
  // MapTransferCancelled, between two exchanges. Never set for a send or
  // its verification, which must run to their end once begun.
  std::function<bool()> CancelRequested;

  // MapTransferNoModule without a driver. Reads: every piece of the block
  // read until two reads agree (MaxReads at most); the driver's failing
  // status, or MapTransferUnverified when no two reads agreed. Writes: the
  // driver's memory write at the address with bit 31 cleared, sent again
  // when it got no answer (TZR5::Retried).
  int ReadImage(std::uint32_t address, std::span<std::uint8_t> buffer) override;
  int WriteImage(std::uint32_t address, std::span<const std::uint8_t> buffer) override;

  // Clears the map and reads the module's identity words, layout, wideband
  // record, header block with the axes and tables it names, the position
  // notes and, for a primary module, its SFM position mask. A read that
  // gets no reply or whose reads never agree ends the receive with its
  // status; the map then holds what was read until then. A wideband or
  // network block the module does not hold or refuses is left out (a zero
  // wideband record, no SFM mask). Then:
  //   MapTransferNoMap    the header block holds no headers;
  //   MapTransferDamaged  the module is still in its map-write state, or the
  //                       header block, an axis or a table lies outside its
  //                       area, reaches beyond memory, or is missing (the
  //                       module refused its address);
  // so a map received with 0 can always be sent back as it is.
  int Receive(TDevManager& devices, const TDeviceID& device) override;
  // Writes the device map of the module's kind: every table, the header
  // block with the packed axes, and the notes, between BeginMapWrite and
  // EndMapWrite. A map that FitsModule refuses gets MapTransferDoesNotFit
  // before anything is written, so the module never holds new tables under
  // old headers. WritesStarted counts the writes begun.
  int Send(TDevManager& devices, const TDeviceID& device) override;
  // Reads back what Send writes for the device map (every table, the header
  // block and the notes) and compares it with the map, reporting through
  // OnTableProgress with every piece compared. A piece that differs is read
  // again until two reads agree before it counts: MapTransferMismatch at
  // the first real difference, which Detail then names.
  int Verify(TDevManager& devices, const TDeviceID& device);

  // What the last failing operation names: the block whose reads did not
  // agree ("the table at 0x0140"), what is damaged ("header 3 names a table
  // the module does not hold"), or where Verify found the module's memory
  // differing ("the notes of position 2 at 0x7880"); empty after success.
  std::string Detail;
  // Writes the last Send began, the failing one included; 0 when it left
  // the module's memory unchanged.
  int WritesStarted = 0;

  // The notes of `position` as the module holds them after a send of the
  // device map: cut to the module's field, and where positions share a
  // field, those written last; empty where the module keeps none.
  static std::string NotesAsHeld(const TZRDeviceMap& deviceMap, std::int32_t position);

  // Bytes the device map's tables and header block need in the module.
  static std::int64_t TableAreaUse(const TZRDeviceMap& deviceMap);
  static std::int64_t HeaderAreaUse(const TZRDeviceMap& deviceMap);
  // True when the device map can be written whole: its tables and header
  // block fit their areas, it has at most 100 headers, every header links
  // two axes and a table with values of this device map, and every axis's
  // breakpoints lie within its image.
  static bool FitsModule(const TZRDeviceMap& deviceMap);

 private:
  // ReadOptionalBlock: the module holds no such block or refuses its read.
  static constexpr int NotHeld = 1;

  // Reads into `buffer` with `read` until two reads agree: 0 with the bytes
  // agreed on; DriverNoReply for a read that got no answer (the driver has
  // repeated it already); a failing status the module gave twice, with
  // `refused` set; or MapTransferUnverified.
  int ReadAgreed(std::span<std::uint8_t> buffer, const std::function<int(std::uint8_t*)>& read,
                 bool& refused);
  // ReadAgreed of a driver operation filling `buffer`; a failure other than
  // a refusal names `what` in Detail.
  int ReadRecord(const char* what, std::span<std::uint8_t> buffer,
                 const std::function<int(std::uint8_t*)>& read);
  // Reads a block that the module's FRAM directory may not list: 0,
  // NotHeld (not listed, or refused), or the failing status of a read that
  // got no usable answer.
  int ReadOptionalBlock(const char* what, blocks::BlockId id, std::span<std::uint8_t> buffer);
  // What the receive reads at `address`, for Detail.
  [[nodiscard]] std::string BlockAt(std::uint32_t address) const;
  int Damaged(std::string what);

  int ReadModule();
  int ReadIdentity();
  int ReadMapWriteState();
  int ReadHeaderBlock();
  int ReadNotes();
  int ReadSfmMask();
  int CheckConsistency();

  // One piece of the module's memory that a send writes.
  struct ModuleWrite {
    std::uint32_t Address = 0;
    std::vector<std::uint8_t> Bytes;
    bool IsTable = false;  // counted by the send's table progress
    std::string What;      // names the piece for Detail
  };

  // Finds the module's driver and the device map of its kind; false when
  // either is missing.
  bool Attach(TDevManager& devices, const TDeviceID& device);
  // The pieces a send writes, in order, with the module addresses given to
  // the tables, axes and header records; MapTransferDoesNotFit when they
  // leave their areas.
  int PlanWrites(std::vector<ModuleWrite>& writes);
  int PlanTables(std::vector<ModuleWrite>& writes);
  int PlanHeaderBlock(std::vector<ModuleWrite>& writes);
  void PlanNotes(std::vector<ModuleWrite>& writes);
  int WriteModule();
  int CompareModule();

  void TableProgress(int total, int done);
  void HeaderProgress(int total, int done);

  // First status of a memory read that failed without the module refusing
  // it (no reply, or reads that never agreed: the module is gone, silent or
  // its link alters data); 0 while every failure is a refusal.
  int lostStatus_ = 0;
  // Where the header block being received lies, to name what fails.
  std::uint32_t descriptorAddress_ = 0;
  std::uint32_t recordsBegin_ = 0;
  std::uint32_t recordsEnd_ = 0;
};

// A status of Receive, Send or Verify as a phrase for the user, without the
// number: the transfer's own statuses, else the driver's (DriverStatusText).
// The window translates it; the command line prints English().
TCoreText MapDeviceStatusText(int status);
