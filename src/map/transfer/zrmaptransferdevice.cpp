/*
 * Reads, writes and compares one module's map memory through a driver with the MapMemory
 * capability. Receive clears the map, then reads the module's identity, its header block
 * (descriptor, records, then each record through ReadHeader), the notes, the Primary module's SFM
 * mask and the map-write flag, and last checks the result for consistency. A read counts only when
 * two reads return the same bytes. Send first plans every write, packing tables, header block and
 * notes into fresh addresses, then writes them between BeginMapWrite and EndMapWrite. Verify plans
 * the same writes again and compares them with the module's memory.
 */
#include "map/transfer/zrmaptransferdevice.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <vector>

#include "common/bytes.h"
#include "device/discovery/devicemanager.h"
#include "device/drivers/do5.h"

namespace {

constexpr std::size_t kLayoutOffset = 4;             // in the System block
constexpr std::size_t kMapTypeOffset = 20;           // in the model record
constexpr std::size_t kDescriptorAddressOffset = 4;  // in the boot block
constexpr std::size_t kDescriptorSize = 8;
constexpr std::size_t kHeaderSize = TZRHeader::RecordSize;
// Clears bit 31. Stored addresses may carry a flag there, so every address is masked before it is
// used as a memory address.
constexpr std::uint32_t kAddressMask = 0x7FFFFFFF;
// Tuner positions 0 to 10 have notes slots. Position 0 uses slot 10, so positions 0 and 10 share
// one field.
constexpr int kLastTunerNotesPosition = 10;
// The module's "System Flags" channel and its bit for a map write begun
// and not ended.
constexpr std::uint8_t kSystemFlagsChannel = 143;
constexpr std::uint32_t kMapWriteFlag = 1u << 3;
constexpr int kSystemFlagsSize = 4;

// Both ends are inclusive.
bool InHeaderArea(std::uint32_t address) {
  return address >= TZRMapTransferDevice::HeaderAreaStart && address <= TZRMapTransferDevice::HeaderAreaEnd;
}

// True when `length` bytes from `address` lie within [begin, end].
bool WithinArea(std::uint32_t address, std::int64_t length, std::uint32_t begin, std::uint32_t end) {
  // The sum is taken in 64 bits so that address + length cannot wrap. Example: address 0x100 and
  // length 16 end at 0x10F, which fits when end is 0x10F. A length of 17 does not fit.
  return address >= begin && length >= 0 && static_cast<std::int64_t>(address) + length - 1 <= end;
}

bool IsDo5Module(std::uint8_t moduleId) {
  return moduleId == ZRModulePrimary || moduleId == ZRModuleSecondary || moduleId == ZRModuleIgnition;
}

// Where the module keeps the notes of a position, and how long the field
// is; size 0 when the module keeps none for it.
struct NotesSlot {
  std::uint32_t address = 0;
  int size = 0;
};

// Do5 positions 1 and 2 index the Do5 notes area by their own number. For the tuner, position 0 is
// moved to slot 10, so positions 0 and 10 give the same address. Every other pair of module and
// position gets size 0, meaning no notes.
NotesSlot NotesSlotOf(std::uint8_t moduleId, std::int32_t position) {
  if (IsDo5Module(moduleId) && (position == 1 || position == 2)) {
    return {TZRMapTransferDevice::NotesBaseDo5 +
                TZRMapTransferDevice::NotesSizeDo5 * static_cast<std::uint32_t>(position),
            TZRMapTransferDevice::NotesSizeDo5};
  }
  if (moduleId == ZRModuleTuner && position >= 0 && position <= kLastTunerNotesPosition) {
    const std::int32_t slot = position == 0 ? kLastTunerNotesPosition : position;
    return {TZRMapTransferDevice::NotesBaseTuner +
                TZRMapTransferDevice::NotesSizeTuner * static_cast<std::uint32_t>(slot),
            TZRMapTransferDevice::NotesSizeTuner};
  }
  return {};
}

// Positions whose notes the module keeps, in the order they are written.
std::vector<std::int32_t> NotesPositions(std::uint8_t moduleId) {
  // The order is the write order, and where two positions share a slot the later write wins. For
  // the tuner, position 10 comes after 0, so its text is what the shared slot ends up holding.
  if (IsDo5Module(moduleId)) return {1, 2};
  if (moduleId == ZRModuleTuner) {
    std::vector<std::int32_t> positions;
    for (std::int32_t p = 0; p <= kLastTunerNotesPosition; ++p) positions.push_back(p);
    return positions;
  }
  return {};
}

std::int32_t FlaggedAddress(std::uint32_t address) {
  return static_cast<std::int32_t>(address | TZRMapTransferDevice::AddressFlag);
}

// The model object's Address may carry the flag bit set by FlaggedAddress; this returns the bare
// module address.
std::uint32_t ModuleAddress(const TZRMapObj* object) {
  return static_cast<std::uint32_t>(object->Address) & kAddressMask;
}

// Puts the bytes of a later write at `laterAddress` over the part of
// `bytes` (written at `address`) that it overlaps.
void LayOver(std::uint32_t address, std::vector<std::uint8_t>& bytes, std::uint32_t laterAddress,
             const std::vector<std::uint8_t>& later) {
  // Overlap is computed in 64 bits. Example: bytes at 0x200 of length 8 and a later write at 0x204
  // of length 8 give the range 0x204 to 0x208, so bytes[4..7] become later[0..3]. When the ranges
  // do not overlap, begin is not below end and nothing changes.
  const std::uint64_t begin = std::max<std::uint64_t>(address, laterAddress);
  const std::uint64_t end = std::min<std::uint64_t>(address + bytes.size(), laterAddress + later.size());
  for (std::uint64_t a = begin; a < end; ++a) bytes[a - address] = later[a - laterAddress];
}

std::uint32_t FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // Gives the index of the first differing byte, or a.size() when one vector is a prefix of the
  // other. The callers pass vectors of equal size.
  const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<std::uint32_t>(left - a.begin());
}

std::string HexAddress(std::uint32_t address) {
  char text[16];
  // Pads to at least four hex digits, so 0xA0 prints as 0x00A0. Sixteen characters hold any 32-bit
  // value.
  std::snprintf(text, sizeof text, "0x%04X", address);
  return text;
}

// The module has no address for "none": a header without an axis or a table,
// or one linking an object that the send does not place, would name address
// 0 or a stale one, and the module would use another table's bytes there.
bool HeadersLinkOwnObjects(const TZRDeviceMap& deviceMap) {
  // One bad header rejects the whole map. Both axes must be in this map's own axis list, and the
  // table must be non-empty and listed under the position its Position field names.
  for (int i = 0; i < deviceMap.Headers.Count(); ++i) {
    const TZRHeader& header = *deviceMap.Headers.Items(i);
    if (header.ColumnAxis == nullptr || deviceMap.Axes.IndexOf(header.ColumnAxis) < 0) return false;
    if (header.RowAxis == nullptr || deviceMap.Axes.IndexOf(header.RowAxis) < 0) return false;
    if (header.Table == nullptr || header.Table->Size() == 0) return false;
    const TZRPosition* position = deviceMap.Positions.Find(header.Table->Position);
    if (position == nullptr || position->Tables.IndexOf(header.Table) < 0) return false;
  }
  return true;
}

// An axis whose breakpoint count exceeds its image has no bytes for the
// breakpoints beyond it; the packed header block would leave them stale.
bool AxesFitTheirImages(const TZRDeviceMap& deviceMap) {
  for (int i = 0; i < deviceMap.Axes.Count(); ++i) {
    const TZRAxis& axis = *deviceMap.Axes.Items(i);
    if (TZRAxis::ValuesOffset + static_cast<std::size_t>(axis.DataBytes()) > TZRAxis::ImageSize) return false;
  }
  return true;
}

}  // namespace

TZRMapTransferDevice::TZRMapTransferDevice(TZRMap& map) : TZRMapTransfer(map) {}

// Reads in ReadPiece-sized pieces from the masked address, and each piece must come back the same
// twice. It stops at the first piece that fails. Only the first lost failure of a receive is kept
// in lostStatus_ and Detail; a refused piece leaves both untouched.
int TZRMapTransferDevice::ReadImage(std::uint32_t address, std::span<std::uint8_t> buffer) {
  if (Driver == nullptr) return MapTransferNoModule;
  const std::uint32_t start = address & kAddressMask;
  for (std::size_t offset = 0; offset < buffer.size(); offset += ReadPiece) {
    const std::span<std::uint8_t> piece = buffer.subspan(offset, std::min(ReadPiece, buffer.size() - offset));
    const std::uint32_t at = start + static_cast<std::uint32_t>(offset);
    const auto read = [&](std::uint8_t* into) {
      return Driver->ReadMemory(at, into, static_cast<int>(piece.size()));
    };
    bool refused = false;
    const int status = ReadAgreed(piece, read, refused);
    if (status == 0) continue;
    // An axis or table the module refuses stays out of the map (and the
    // map then counts as damaged); one whose reads got lost or never
    // agreed fails the receive.
    if (!refused && lostStatus_ == 0) {
      lostStatus_ = status;
      // Example: a block starting at 0x1000 whose piece at offset 0x40 fails is reported as the
      // block at 0x1000 "(at 0x1040)". A failure in the first piece gets no suffix.
      Detail = BlockAt(start) + (offset > 0 ? " (at " + HexAddress(at) + ")" : "");
    }
    return status;
  }
  return 0;
}

int TZRMapTransferDevice::WriteImage(std::uint32_t address, std::span<const std::uint8_t> buffer) {
  if (Driver == nullptr) return MapTransferNoModule;
  // The same bytes written again to the same address: a write whose answer
  // was lost is sent once more, from its start.
  return Driver->Retried([&] {
    return Driver->WriteMemory(address & kAddressMask, buffer.data(), static_cast<int>(buffer.size()));
  });
}

// The map is cleared before attaching, so a receive that fails leaves an empty map marked as
// coming from the device. Driver is reset before every return, so no driver outlives the call.
int TZRMapTransferDevice::Receive(TDevManager& devices, const TDeviceID& device) {
  ModuleIndex = 0;
  ModuleCount = 1;
  lostStatus_ = 0;
  Detail.clear();
  TZRMapLock lock(Map);
  Map.Clear();
  Map.Source = ZRSourceDevice;
  const int status = Attach(devices, device) ? ReadModule() : MapTransferNoModule;
  Driver = nullptr;
  return status;
}

bool TZRMapTransferDevice::Attach(TDevManager& devices, const TDeviceID& device) {
  // DeviceMap is set even when no driver with map memory is found. Both are needed for the
  // transfer to go on.
  Driver = WithCapability(devices.DriverOf(device), TCapability::MapMemory);
  DeviceMap = Map.GetDeviceMap(device.Kind);
  return Driver != nullptr && DeviceMap != nullptr;
}

int TZRMapTransferDevice::Send(TDevManager& devices, const TDeviceID& device) {
  ModuleIndex = 0;
  ModuleCount = 1;
  // Reset here so that the count covers only this send, for SendMap to report.
  WritesStarted = 0;
  Detail.clear();
  TZRMapLock lock(Map);
  int status = MapTransferNoModule;
  // A map that fails FitsModule returns before WriteModule, so the module is not touched at all,
  // not even by BeginMapWrite.
  if (Attach(devices, device)) status = FitsModule(*DeviceMap) ? WriteModule() : MapTransferDoesNotFit;
  Driver = nullptr;
  return status;
}

int TZRMapTransferDevice::Verify(TDevManager& devices, const TDeviceID& device) {
  ModuleIndex = 0;
  ModuleCount = 1;
  Detail.clear();
  TZRMapLock lock(Map);
  int status = MapTransferNoModule;
  // The comparison plans the writes again from the map as it is now. So the map must not change
  // between Send and Verify, or the addresses planned would differ from those written.
  if (Attach(devices, device)) status = FitsModule(*DeviceMap) ? CompareModule() : MapTransferDoesNotFit;
  Driver = nullptr;
  return status;
}

std::int64_t TZRMapTransferDevice::TableAreaUse(const TZRDeviceMap& deviceMap) {
  return deviceMap.TableBytes();
}

// With no axes nothing is written, so nothing is used. Otherwise the use is the 8-byte descriptor,
// one record per header and each axis's image up to its last value. Example: two headers and axes
// with 10 and 20 data bytes use 8 + 2·RecordSize + 2·ValuesOffset + 30 bytes.
std::int64_t TZRMapTransferDevice::HeaderAreaUse(const TZRDeviceMap& deviceMap) {
  if (deviceMap.Axes.Count() == 0) return 0;  // no header block is written
  std::int64_t use = static_cast<std::int64_t>(kDescriptorSize) +
                     static_cast<std::int64_t>(kHeaderSize) * deviceMap.Headers.Count();
  for (int i = 0; i < deviceMap.Axes.Count(); ++i) {
    use += static_cast<std::int64_t>(TZRAxis::ValuesOffset) + deviceMap.Axes.Items(i)->DataBytes();
  }
  return use;
}

bool TZRMapTransferDevice::FitsModule(const TZRDeviceMap& deviceMap) {
  // The area sizes are inclusive of both ends. The table and header area checks mirror the packing
  // done by PlanTables and PlanHeaderBlock.
  return HeadersLinkOwnObjects(deviceMap) && AxesFitTheirImages(deviceMap) &&
         TableAreaUse(deviceMap) <= TableAreaEnd - TableAreaStart + 1 &&
         HeaderAreaUse(deviceMap) <= HeaderAreaEnd - HeaderAreaStart + 1 &&
         deviceMap.Headers.Count() <= MaxHeaders;
}

// Gives the text the module keeps for a position after a send. Each notes position is walked in
// write order, and the last one present that shares the slot's address wins. The text is cut to
// size − 1 to leave room for the ending zero. So with tuner positions 0 and 10 both present,
// position 0 reads back with position 10's notes.
std::string TZRMapTransferDevice::NotesAsHeld(const TZRDeviceMap& deviceMap, std::int32_t position) {
  const NotesSlot slot = NotesSlotOf(deviceMap.ModuleId, position);
  if (slot.size == 0) return "";
  std::string held;
  for (std::int32_t number : NotesPositions(deviceMap.ModuleId)) {
    const TZRPosition* writer = deviceMap.Positions.Find(number);
    if (writer == nullptr || NotesSlotOf(deviceMap.ModuleId, number).address != slot.address) continue;
    held = writer->Notes.substr(0, static_cast<std::size_t>(slot.size - 1));
  }
  return held.c_str();  // the module's text ends at the first zero byte
}

// ---- Receiving ----------------------------------------------------------

int TZRMapTransferDevice::ReadAgreed(std::span<std::uint8_t> buffer,
                                     const std::function<int(std::uint8_t*)>& read, bool& refused) {
  // Success needs two identical successful reads among up to MaxReads attempts; they need not be
  // next to each other, so reads A, B, A return A. The same failure status seen twice counts as
  // the module's refusal. After MaxReads attempts, it returns the last failure if no read
  // succeeded, otherwise MapTransferUnverified. Cancel is checked once, before the first attempt.
  refused = false;
  if (CancelRequested && CancelRequested()) return MapTransferCancelled;
  std::vector<std::vector<std::uint8_t>> reads;
  std::vector<int> failures;
  std::vector<std::uint8_t> attempt(buffer.size());
  for (int i = 0; i < MaxReads; ++i) {
    const int status = read(attempt.data());
    // A module that does not answer is not asked again here: the driver
    // has repeated the request already.
    if (Unanswered(status)) return status;
    if (status != 0) {
      // The module's own refusal comes again; a reply the link garbled
      // (a wrong length, an altered status byte) hardly ever the same way.
      refused = std::find(failures.begin(), failures.end(), status) != failures.end();
      if (refused) return status;
      failures.push_back(status);
    } else if (std::find(reads.begin(), reads.end(), attempt) != reads.end()) {
      std::copy(attempt.begin(), attempt.end(), buffer.begin());
      return 0;
    } else {
      reads.push_back(attempt);
    }
  }
  return reads.empty() ? failures.back() : MapTransferUnverified;
}

int TZRMapTransferDevice::ReadRecord(const char* what, std::span<std::uint8_t> buffer,
                                     const std::function<int(std::uint8_t*)>& read) {
  bool refused = false;
  const int status = ReadAgreed(buffer, read, refused);
  // A refusal leaves Detail as it was. Only a lost or disagreeing read names the record.
  if (status != 0 && !refused) Detail = what;
  return status;
}

int TZRMapTransferDevice::ReadOptionalBlock(const char* what, blocks::BlockId id, std::span<std::uint8_t> buffer) {
  bool refused = false;
  const int status = ReadAgreed(
      buffer, [&](std::uint8_t* into) { return Driver->ReadBlock(id, {into, buffer.size()}); }, refused);
  if (status == 0) return 0;
  // An older module's shorter directory reads as zero where the block would
  // be listed: the same address outside the window every time.
  if (refused) return NotHeld;
  // Reached only for a failure that was not a repeated refusal. A refusal returns NotHeld instead,
  // which the callers treat as the block being absent.
  Detail = what;
  return status;
}

std::string TZRMapTransferDevice::BlockAt(std::uint32_t address) const {
  // Checked in this order: first the descriptor and record ranges remembered by ReadHeaderBlock,
  // then any address up to TableAreaEnd as a table, then the header area as an axis, and anything
  // else as notes.
  if (address == descriptorAddress_ && address != 0) return "the header block's descriptor";
  if (address >= recordsBegin_ && address < recordsEnd_) return "the header records";
  if (address <= TableAreaEnd) return "the table at " + HexAddress(address);
  if (InHeaderArea(address)) return "the axis at " + HexAddress(address);
  return "the notes at " + HexAddress(address);
}

int TZRMapTransferDevice::Damaged(std::string what) {
  Detail = std::move(what);
  return MapTransferDamaged;
}

int TZRMapTransferDevice::ReadModule() {
  // Reset so that BlockAt names nothing as the descriptor or records until ReadHeaderBlock has
  // found them.
  descriptorAddress_ = recordsBegin_ = recordsEnd_ = 0;
  if (const int status = ReadIdentity(); status != 0) return status;
  int status = ReadHeaderBlock();
  if (status == 0) status = ReadNotes();
  // The mask is read whatever the header block gave, unless the module is gone.
  if (DeviceMap->ModuleId == ZRModulePrimary && lostStatus_ == 0) {
    const int maskStatus = ReadSfmMask();
    if (status == 0) status = maskStatus;
  }
  // A module still in its map-write state holds a map half written, however
  // its header block reads; one that stopped answering is not asked.
  const bool answering = lostStatus_ == 0 && !Unanswered(status) && status != MapTransferUnverified &&
                         status != MapTransferCancelled;
  if (answering) {
    // The only nonzero result is MapTransferDamaged. It replaces any status the header block gave,
    // including MapTransferNoMap.
    if (const int state = ReadMapWriteState(); state != 0) return state;
  }
  // The consistency check runs only on a map read without error.
  return status == 0 ? CheckConsistency() : status;
}

int TZRMapTransferDevice::ReadIdentity() {
  // Reset before reading, so that a failed receive does not leave the previous module's version,
  // layout or wideband bytes behind.
  DeviceMap->MapVersion = -1;
  DeviceMap->Layout = {};
  DeviceMap->Wideband = {};
  std::array<std::uint8_t, TZR5::ModelInfoSize> model{};
  if (const int status = ReadRecord("the model record", model,
                                    [&](std::uint8_t* into) { return Driver->ReadModelInfo(into); });
      status != 0)
    return status;
  std::uint16_t mapVersion = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(model), kMapTypeOffset, mapVersion);
  DeviceMap->MapVersion = mapVersion;
  blocks::BlockBytes<blocks::BlockId::System> system{};
  if (const int status = ReadRecord("the System block", system,
                                    [&](std::uint8_t* into) {
                                      return Driver->ReadBlock(blocks::BlockId::System, {into, system.size()});
                                    });
      status != 0)
    return status;
  std::copy_n(system.begin() + kLayoutOffset, TZRLayout::RecordSize, DeviceMap->Layout.Bytes.begin());
  blocks::BlockBytes<blocks::BlockId::Wideband> wideband{};
  const int status = ReadOptionalBlock("the Wideband block", blocks::BlockId::Wideband, wideband);
  if (status == 0) DeviceMap->Wideband.Bytes = wideband;
  // An absent Wideband block is not an error; Wideband then stays empty.
  return status == NotHeld ? 0 : status;
}

// A module that cannot report its flags is taken as not writing a map: the
// header block's own checks still find what a write left half done.
int TZRMapTransferDevice::ReadMapWriteState() {
  std::array<std::uint8_t, kSystemFlagsSize> flags{};
  bool refused = false;
  const auto read = [&](std::uint8_t* into) {
    return Driver->ReadChannels(1, &kSystemFlagsChannel, kSystemFlagsSize, into);
  };
  // Any failure to read the flags, lost reads included, counts as no map write in progress.
  if (ReadAgreed(flags, read, refused) != 0) return 0;
  if ((WordAt(flags, 0) & kMapWriteFlag) == 0) return 0;
  return Damaged("the module was left in the middle of a map write");
}

int TZRMapTransferDevice::ReadHeaderBlock() {
  blocks::BlockBytes<blocks::BlockId::BootBlock> boot{};
  if (const int status = ReadRecord("the boot block", boot,
                                    [&](std::uint8_t* into) {
                                      return Driver->ReadBlock(blocks::BlockId::BootBlock, {into, boot.size()});
                                    });
      status != 0)
    return status;
  // Offset 4 of the boot block holds the descriptor's address, and the flag bit is masked off.
  descriptorAddress_ = WordAt(boot, kDescriptorAddressOffset) & kAddressMask;
  if (!InHeaderArea(descriptorAddress_))
    return Damaged("the header block's descriptor lies at " + HexAddress(descriptorAddress_) +
                   ", outside the header area");
  std::array<std::uint8_t, kDescriptorSize> descriptor{};
  if (const int status = ReadImage(descriptorAddress_, descriptor); status != 0) return status;
  // The descriptor holds the header count at offset 0 and the flagged address of the record array
  // at offset 4, as PlanHeaderBlock writes them.
  const std::uint32_t count = WordAt(descriptor, 0);
  const std::uint32_t array = WordAt(descriptor, 4) & kAddressMask;
  // A zero count means the module holds no map, which is not damage.
  if (count == 0) return MapTransferNoMap;
  if (count > MaxHeaders) return Damaged("the header block counts " + std::to_string(count) + " headers");
  // Example: a count of 3 at array address A needs A + 3·RecordSize − 1 to be within the header
  // area.
  if (!WithinArea(array, static_cast<std::int64_t>(kHeaderSize * count), HeaderAreaStart, HeaderAreaEnd))
    return Damaged("the header records at " + HexAddress(array) + " reach beyond the header area");

  const int n = static_cast<int>(count);
  // Set before the records are read, so that a failed read inside them is named as the header
  // records.
  recordsBegin_ = array;
  recordsEnd_ = array + static_cast<std::uint32_t>(kHeaderSize * count);
  std::vector<std::uint8_t> records(kHeaderSize * count);
  if (const int status = ReadImage(array, records); status != 0) return status;
  for (int i = 0; i < n; ++i) {
    HeaderProgress(n, i);
    const auto record = std::span<const std::uint8_t>(records).subspan(kHeaderSize * i).first<kHeaderSize>();
    if (const int status = ReadHeader(array + static_cast<std::uint32_t>(kHeaderSize * i), record);
        status != 0) {
      return status;
    }
    // Ends the receive once any read during this header was lost, whatever ReadHeader returned.
    if (lostStatus_ != 0) return lostStatus_;
    HeaderProgress(n, i + 1);
  }
  return 0;
}

int TZRMapTransferDevice::ReadNotes() {
  for (std::int32_t number : NotesPositions(DeviceMap->ModuleId)) {
    TZRPosition* position = DeviceMap->Positions.Find(number);
    // Only positions that the header records created get notes. A notes slot with no position
    // behind it is skipped.
    if (position == nullptr) continue;
    const NotesSlot slot = NotesSlotOf(DeviceMap->ModuleId, number);
    std::vector<std::uint8_t> field(static_cast<std::size_t>(slot.size));
    if (const int status = ReadImage(slot.address, field); status != 0) return status;
    // Forcing the last byte to zero keeps the assign inside the field when the module's text has
    // no ending zero.
    field.back() = 0;
    position->Notes.assign(reinterpret_cast<const char*>(field.data()));
  }
  return 0;
}

int TZRMapTransferDevice::ReadSfmMask() {
  blocks::BlockBytes<blocks::BlockId::Network> network{};
  if (const int status = ReadOptionalBlock("the Network block", blocks::BlockId::Network, network); status != 0)
    return status == NotHeld ? 0 : status;
  // The mask is the two words at offsets 4 and 8; each position takes the bit of its own number.
  const TZRPositionMask mask = {WordAt(network, 4), WordAt(network, 8)};
  for (int i = 0; i < DeviceMap->Positions.Count(); ++i) {
    TZRPosition& position = *DeviceMap->Positions.Items(i);
    position.SfmMode = MaskBit(mask, position.Number);
  }
  return 0;
}

// What an interrupted send leaves: headers naming axes and tables that are
// not there (the module refuses their addresses) or hold nothing, and
// pieces reaching out of their areas or beyond the module's memory.
int TZRMapTransferDevice::CheckConsistency() {
  // The checks run in order — headers, axes, tables, total table use, then FitsModule — and the
  // first failure is reported. A received map passes only if it could also be sent back as it is.
  const TZRDeviceMap& deviceMap = *DeviceMap;
  for (int i = 0; i < deviceMap.Headers.Count(); ++i) {
    const TZRHeader& header = *deviceMap.Headers.Items(i);
    const std::string name = "header " + std::to_string(i + 1);
    if (header.ColumnAxis == nullptr || header.RowAxis == nullptr)
      return Damaged(name + " names an axis the module does not hold");
    if (header.Table == nullptr) return Damaged(name + " names a table the module does not hold");
    if (header.Table->Size() == 0) return Damaged(name + " names a table of no values (its axes are empty)");
  }
  for (int i = 0; i < deviceMap.Axes.Count(); ++i) {
    const TZRAxis& axis = *deviceMap.Axes.Items(i);
    const std::int64_t length = static_cast<std::int64_t>(TZRAxis::ValuesOffset) + axis.DataBytes();
    if (!WithinArea(ModuleAddress(&axis), length, HeaderAreaStart, HeaderAreaEnd) ||
        length > static_cast<std::int64_t>(TZRAxis::ImageSize))
      return Damaged("the axis at " + HexAddress(ModuleAddress(&axis)) + " reaches beyond the header area");
  }
  for (int p = 0; p < deviceMap.Positions.Count(); ++p) {
    const TZRPosition& position = *deviceMap.Positions.Items(p);
    for (int t = 0; t < position.Tables.Count(); ++t) {
      const TZRTableData& table = *position.Tables.Items(t);
      if (!WithinArea(ModuleAddress(&table), table.Size(), TableAreaStart, TableAreaEnd))
        return Damaged("the table at " + HexAddress(ModuleAddress(&table)) +
                       " reaches beyond the table area");
    }
  }
  if (TableAreaUse(deviceMap) > TableAreaEnd - TableAreaStart + 1)
    return Damaged("its tables claim " + std::to_string(TableAreaUse(deviceMap)) +
                   " bytes, more than the table area");
  if (!FitsModule(deviceMap)) return Damaged("its header block does not fit the header area");
  return 0;
}

// ---- Sending ------------------------------------------------------------

int TZRMapTransferDevice::PlanWrites(std::vector<ModuleWrite>& writes) {
  // The order is both the write order and the order in which later writes win during comparison.
  // Tables are placed first so that the header records can link their new addresses.
  writes.clear();
  if (const int status = PlanTables(writes); status != 0) return status;
  if (const int status = PlanHeaderBlock(writes); status != 0) return status;
  PlanNotes(writes);
  return 0;
}

int TZRMapTransferDevice::PlanTables(std::vector<ModuleWrite>& writes) {
  // Packs the non-empty tables one after another from the start of the table area, by position and
  // then by table. Each table's Address is changed in the map. Example: tables of 32 and 64 bytes
  // go to TableAreaStart and TableAreaStart + 32.
  std::uint32_t next = TableAreaStart;
  for (int p = 0; p < DeviceMap->Positions.Count(); ++p) {
    const TZRPosition& position = *DeviceMap->Positions.Items(p);
    for (int t = 0; t < position.Tables.Count(); ++t) {
      TZRTableData& table = *position.Tables.Items(t);
      if (table.Size() == 0) continue;
      table.Address = static_cast<std::int32_t>(next);
      if (next + static_cast<std::uint32_t>(table.Size()) - 1 > TableAreaEnd) return MapTransferDoesNotFit;
      const std::span<const std::uint8_t> data = table.Data();
      writes.push_back({next, {data.begin(), data.end()}, true,
                        "table " + std::to_string(t + 1) + " of position " + std::to_string(position.Number)});
      next += static_cast<std::uint32_t>(table.Size());
    }
  }
  return 0;
}

int TZRMapTransferDevice::PlanHeaderBlock(std::vector<ModuleWrite>& writes) {
  // With no axes, no header block is written, matching HeaderAreaUse.
  if (DeviceMap->Axes.Count() == 0) return 0;
  const int n = DeviceMap->Headers.Count();
  // The layout is the descriptor at HeaderAreaStart, then n records at HeaderArrayStart, then the
  // axes packed right after them. With n = 2, the axes start at HeaderArrayStart + 2·RecordSize.
  std::uint32_t next =
      HeaderArrayStart + static_cast<std::uint32_t>(kHeaderSize) * static_cast<std::uint32_t>(n);
  const std::uint32_t axesStart = next;
  bytes::Writer axes;
  for (int i = 0; i < DeviceMap->Axes.Count(); ++i) {
    TZRAxis& axis = *DeviceMap->Axes.Items(i);
    const std::size_t length = TZRAxis::ValuesOffset + static_cast<std::size_t>(axis.DataBytes());
    // Axes get flagged addresses; header records get the bare addresses through ModuleAddress.
    axis.Address = FlaggedAddress(next);
    axes.WriteBytes(std::span<const std::uint8_t>(axis.Image).first(length));
    next += static_cast<std::uint32_t>(length);
  }
  bytes::Writer records;
  for (int i = 0; i < n; ++i) {
    TZRHeader& header = *DeviceMap->Headers.Items(i);
    // Each record takes its position bits and the new addresses of its axes and table, so the
    // tables must already be placed.
    header.SetPositionBits(static_cast<std::uint8_t>(header.Position));
    header.SetRecordAddresses(ModuleAddress(header.ColumnAxis), ModuleAddress(header.RowAxis),
                              ModuleAddress(header.Table));
    records.WriteBytes(header.Record);
  }
  // Checked once all axes are packed, against the end of the header area.
  if (next - 1 > HeaderAreaEnd) return MapTransferDoesNotFit;

  bytes::Writer descriptor;
  descriptor.Write(static_cast<std::uint32_t>(n));
  // The array address is stored flagged, and ReadHeaderBlock masks the flag off again.
  descriptor.Write(HeaderArrayStart | AddressFlag);
  writes.push_back({HeaderAreaStart, descriptor.Take(), false, "the header block's descriptor"});
  writes.push_back({HeaderArrayStart, records.Take(), false, "the header records"});
  writes.push_back({axesStart, axes.Take(), false, "the axes"});
  return 0;
}

void TZRMapTransferDevice::PlanNotes(std::vector<ModuleWrite>& writes) {
  for (std::int32_t number : NotesPositions(DeviceMap->ModuleId)) {
    const TZRPosition* position = DeviceMap->Positions.Find(number);
    if (position == nullptr) continue;
    const NotesSlot slot = NotesSlotOf(DeviceMap->ModuleId, number);
    // Only the text and one zero byte are written, not the whole field. Whatever the module held
    // in the rest of the field stays, and is never read past the zero.
    const std::string text = position->Notes.substr(0, static_cast<std::size_t>(slot.size - 1));
    std::vector<std::uint8_t> field(text.begin(), text.end());
    field.push_back(0);
    writes.push_back({slot.address, std::move(field), false, "the notes of position " + std::to_string(number)});
  }
}

int TZRMapTransferDevice::WriteModule() {
  std::vector<ModuleWrite> writes;
  // Planning happens before BeginMapWrite, so a map that does not fit returns here with the module
  // untouched.
  if (const int status = PlanWrites(writes); status != 0) return status;
  // A begin whose reply was lost may still have reached the module: the
  // end marker follows whatever happens.
  int status = Driver->BeginMapWrite();
  // Progress counts table writes only; the header block and notes writes advance nothing.
  const int total = DeviceMap->TableCount();
  int done = 0;
  for (const ModuleWrite& write : writes) {
    if (status != 0) break;
    if (write.IsTable) TableProgress(total, done);
    // A write without an answer may still have changed the module.
    ++WritesStarted;
    status = WriteImage(write.Address, write.Bytes);
    if (status != 0) {
      // Only the first failing write is named, and the writes after it are not attempted.
      Detail = write.What + " at " + HexAddress(write.Address);
      break;
    }
    if (write.IsTable) TableProgress(total, ++done);
  }
  // Sent on every path past planning, even when BeginMapWrite failed. Its own result does not
  // change the returned status.
  Driver->EndMapWrite();
  return status;
}

// Later writes win where two overlap (positions 0 and 10 share a notes
// slot), so each piece is compared with what the module holds at the end.
// One read is taken as it comes when it matches; one that does not is
// read until two reads agree, so that only the module's memory, not the
// link, fails the send.
int TZRMapTransferDevice::CompareModule() {
  // The writes are planned again from the map, so the addresses match those the send used only
  // while the map is unchanged.
  std::vector<ModuleWrite> writes;
  if (const int status = PlanWrites(writes); status != 0) return status;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    // Each write's expected bytes take the bytes of any later write that overlaps them. For
    // example, position 0's notes are then expected to show position 10's text.
    for (std::size_t later = i + 1; later < writes.size(); ++later)
      LayOver(writes[i].Address, writes[i].Bytes, writes[later].Address, writes[later].Bytes);
  }
  const int total = static_cast<int>(writes.size());
  for (int i = 0; i < total; ++i) {
    // Progress here counts all writes, not only tables.
    TableProgress(total, i);
    const ModuleWrite& write = writes[static_cast<std::size_t>(i)];
    std::vector<std::uint8_t> held(write.Bytes.size());
    const int once = Driver->ReadMemory(write.Address, held.data(), static_cast<int>(held.size()));
    // A single read that matches is accepted. A failed or differing single read falls through to
    // agreed reads.
    if (once == 0 && held == write.Bytes) continue;
    if (const int status = ReadImage(write.Address, held); status != 0) return status;
    if (held != write.Bytes) {
      // Names the first differing address. Example: a table at 0x0100 differing first at byte 5 is
      // reported at 0x0105.
      Detail = write.What + " at " + HexAddress(write.Address + FirstDifference(held, write.Bytes));
      return MapTransferMismatch;
    }
  }
  TableProgress(total, total);
  return 0;
}

// Statuses of the map transfer get their own text; any other status is passed on as a driver
// status.
TCoreText MapDeviceStatusText(int status) {
  switch (status) {
    case MapTransferMismatch:
      return TCoreText("the module's memory does not hold what was sent");
    case MapTransferNoModule:
      return TCoreText("the module is not connected, or its kind keeps no map");
    case MapTransferDoesNotFit:
      return TCoreText("the map does not fit the module's map memory, or a header lacks its axes or table");
    case MapTransferDamaged:
      return TCoreText("the module's map is damaged — probably an interrupted send");
    case MapTransferNoMap:
      return TCoreText("the module holds no map (its header block is empty)");
    case MapTransferUnverified:
      return TCoreText("the module's replies kept changing: no two reads of one block agreed");
    case MapTransferCancelled:
      return TCoreText("cancelled");
    default:
      return DriverStatusText(status);
  }
}

void TZRMapTransferDevice::TableProgress(int total, int done) {
  // Reports ModuleIndex 0 of ModuleCount 1, as set by Receive, Send and Verify.
  if (OnTableProgress) OnTableProgress(ModuleIndex, ModuleCount, total, done);
}

void TZRMapTransferDevice::HeaderProgress(int total, int done) {
  if (OnHeaderProgress) OnHeaderProgress(ModuleIndex, ModuleCount, total, done);
}
