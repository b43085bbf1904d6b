// Receiving the map of a connected module into a TZRMap and sending it back,
// over the module's memory: tables packed from address 0 of the table area,
// the header block (descriptor, header records, packed axes) in the header
// area, and the position notes.
//
// Both operations run on the caller's thread, hold the map's lock for their
// whole run and call the progress events on that thread. Statuses: 0, or a
// driver's failing status passed on unchanged, or -1 (no driver, no device
// map for the module's kind, a header block outside its area, a map that
// does not fit the module's memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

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
  // notes and, for a primary module, its SFM position mask. A read the
  // module does not answer, or answers garbled twice, ends the receive with
  // its failing status; the map then holds what was read until then. Only
  // what the module refuses (the same failure twice) or does not hold (a
  // wideband or network block its directory does not list) is left out of
  // a map received with 0: a zero wideband record, no SFM mask, an axis or
  // table missing.
  int Receive(TDevManager& devices, const TDeviceID& device) override;
  // Writes the device map of the module's kind: every table, the header
  // block with the packed axes, and the notes, between BeginMapWrite and
  // EndMapWrite. A map that FitsModule refuses gets -1 before anything is
  // written, so the module never holds new tables under old headers.
  int Send(TDevManager& devices, const TDeviceID& device) override;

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

  // Runs one read of the receive, and once more when it failed with the
  // module's answer; `refused` when the second gave the same failure.
  static int Read(const std::function<int()>& read, bool& refused);
  // Reads a block listed at `entry` of the module's FRAM directory: 0,
  // NotHeld, or the failing status of a read that got no usable answer.
  int ReadOptionalBlock(int (TZR5::*read)(std::uint8_t*), std::size_t entry, std::span<std::uint8_t> buffer);

  int ReadModule();
  int ReadIdentity();
  int ReadHeaderBlock();
  int ReadNotes();
  int ReadSfmMask();

  int WriteModule();
  int WriteTables();
  int WriteHeaderBlock();
  int WriteNotes();

  void TableProgress(int total, int done);
  void HeaderProgress(int total, int done);

  // First status of a memory read that failed without the module refusing
  // it (no reply, or garbled replies: the module is gone, silent or its link
  // loses data); 0 while every failure is a refusal.
  int lostStatus_ = 0;
};
