// Receiving the map of a connected module into a TZRMap and sending it back,
// over the module's memory: tables packed from address 0 of the table area,
// the header block (descriptor, header records, packed axes) in the header
// area, and the position notes.
//
// Every operation runs on the caller's thread, holds the map's lock for its
// whole run and calls the progress events on that thread. Statuses
// (map/model/maptransferstatus.h): 0, or a driver's failing status passed on
// unchanged, or MapTransferFailed (-1: no driver, no device map for the
// module's kind, a header block outside its area, a map that does not fit
// the module's memory), or for Verify MapTransferMismatch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

  explicit TZRMapTransferDevice(TZRMap& map);

  // Set at the start of each operation; null when the device is not found.
  TZR5* Driver = nullptr;
  std::int32_t ModuleIndex = 0;  // passed to the progress events
  std::int32_t ModuleCount = 1;

  // -1 without a driver; else the driver's memory read or write at the
  // address with bit 31 cleared.
  int ReadImage(std::uint32_t address, std::span<std::uint8_t> buffer) override;
  int WriteImage(std::uint32_t address, std::span<const std::uint8_t> buffer) override;

  // Clears the map and reads the module's identity words, layout, wideband
  // record, header block with the axes and tables it names, the position
  // notes and, for a primary module, its SFM position mask. A module that
  // stops answering ends the receive with the failing status; the map then
  // holds what was read until then.
  int Receive(TDevManager& devices, const TDeviceID& device) override;
  // Writes the device map of the module's kind: every table, the header
  // block with the packed axes, and the notes, between BeginMapWrite and
  // EndMapWrite. A map that FitsModule refuses gets -1 before anything is
  // written, so the module never holds new tables under old headers.
  int Send(TDevManager& devices, const TDeviceID& device) override;
  // Reads back what Send writes for the device map (every table, the header
  // block and the notes) and compares it with the map, reporting through
  // OnTableProgress with every piece compared. MapTransferMismatch at the
  // first difference, which Difference then names.
  int Verify(TDevManager& devices, const TDeviceID& device);

  // Where the last Verify found the module's memory differing, e.g. "the
  // notes of position 2 at 0x7880"; empty when it did not.
  std::string Difference;

  // Bytes the device map's tables and header block need in the module.
  static std::int64_t TableAreaUse(const TZRDeviceMap& deviceMap);
  static std::int64_t HeaderAreaUse(const TZRDeviceMap& deviceMap);
  // True when the device map can be written whole: its tables and header
  // block fit their areas, it has at most 100 headers, every header links
  // two axes and a table with values of this device map, and every axis's
  // breakpoints lie within its image.
  static bool FitsModule(const TZRDeviceMap& deviceMap);

 private:
  int ReadModule();
  int ReadIdentity();
  int ReadHeaderBlock();
  int ReadNotes();
  void ReadSfmMask();

  // One piece of the module's memory that a send writes.
  struct ModuleWrite {
    std::uint32_t Address = 0;
    std::vector<std::uint8_t> Bytes;
    bool IsTable = false;  // counted by the send's table progress
    std::string What;      // names the piece for Difference
  };

  // Finds the module's driver and the device map of its kind; false when
  // either is missing.
  bool Attach(TDevManager& devices, const TDeviceID& device);
  // The pieces a send writes, in order, with the module addresses given to
  // the tables, axes and header records; -1 when they leave their areas.
  int PlanWrites(std::vector<ModuleWrite>& writes);
  int PlanTables(std::vector<ModuleWrite>& writes);
  int PlanHeaderBlock(std::vector<ModuleWrite>& writes);
  void PlanNotes(std::vector<ModuleWrite>& writes);
  int WriteModule();
  int CompareModule();

  void TableProgress(int total, int done);
  void HeaderProgress(int total, int done);

  // First status of a memory read that the module did not answer (the
  // module is gone or silent); 0 while it answers.
  int lostStatus_ = 0;
};

// A status of Receive, Send or Verify as a phrase for the user, without the
// number: the transfer's own statuses, else the driver's (DriverStatusText).
std::string MapDeviceStatusText(int status);
