/*
 * Reads a map file from a path or a byte span into the TZRMap, and writes the map back out the
 * same two ways. Loading takes the format word at offset 0, then reads each module's layout,
 * wideband, header records, their axes and tables (through ReadHeader) and its notes field. Every
 * one of these reads goes through ReadImage, and ReadPiece turns a failed read into a reason kept
 * in failure_. Saving first checks CanSave; BuildModuleImage then gives every axis and table a
 * file offset before the header records pointing at them are built, and WriteImage puts each piece
 * at its offset. Stream, memoryIn_ and memoryOut_ pick the medium and are set only for one load or
 * save, under the map's lock.
 */
#include "map/model/zrmaptransferfile.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/bytes.h"
#include "common/safefile.h"
#include "map/model/maptransferstatus.h"

namespace {

constexpr std::uint32_t kFormat2 = 2;
constexpr std::uint32_t kFormat3 = 3;
constexpr std::uint32_t kFormat2HeaderSize = 48;
constexpr std::uint32_t kFormat2Descriptor = 48;
// The format-2 header array follows its 8-byte descriptor directly: 48 + 8 = 56.
constexpr std::uint32_t kFormat2HeaderArray = 56;
constexpr std::uint32_t kFormat3HeaderSize = 20;
// WriteModule writes eleven 32-bit words per module record, and ReadFormat3 reads them at the same
// offsets.
constexpr std::uint32_t kModuleRecordSize = 44;
constexpr std::uint32_t kMaxModuleRecords = 9;
constexpr std::uint32_t kMaxHeaders = 100;
constexpr std::uint32_t kNotesSize = 256;
constexpr std::uint32_t kRecordSize = TZRHeader::RecordSize;
constexpr std::uint32_t kAxisSize = TZRAxis::ImageSize;
// Address written for a link the header does not have: it lies beyond any
// map file, so reading the file back leaves the link null again.
constexpr std::uint32_t kNoObject = TZRHeader::AddressMask;
constexpr std::int32_t kFilePosition = 1;  // the one position a file holds

// Deleter for the unique_ptr in LoadFromFile, so the file is closed on every return path.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Yields all zero text when the device map has no position 1. At most 255 characters are kept, so
// the text never reaches the field's last byte, which ReadModule forces to zero when reading.
std::vector<std::uint8_t> NotesField(const TZRDeviceMap& deviceMap) {
  bytes::Writer field;
  const TZRPosition* position = deviceMap.Positions.Find(kFilePosition);
  field.WriteFixedString(position ? position->Notes.substr(0, kNotesSize - 1) : std::string(), kNotesSize);
  return field.Take();
}

// A null link is written as kNoObject, an address no map file reaches, so it reads back as null.
std::uint32_t AddressOf(const TZRMapObj* object) {
  return object ? static_cast<std::uint32_t>(object->Address) : kNoObject;
}

std::string ModuleText(std::uint8_t moduleId) { return "module " + std::to_string(moduleId); }

}  // namespace

TZRMapTransferFile::TZRMapTransferFile(TZRMap& map) : TZRMapTransfer(map) {}

// A read that starts inside the file but runs past its end is noted in cutOff_ before the read is
// tried. ReadModule checks that note after each header record to report a truncated axis or table.
// A read starting at or beyond the end is not noted; it only fails here.
int TZRMapTransferFile::ReadImage(std::uint32_t offset, std::span<std::uint8_t> buffer) {
  if (memoryIn_) {
    // For example, with an 812-byte file a 256-byte read at 800 is noted as cut off, but a 16-byte
    // read at 900 is not.
    if (offset < fileLength_ && buffer.size() > fileLength_ - offset) cutOff_ = Piece{offset, buffer.size()};
    // Written as a subtraction, so offset + size cannot overflow while the span is checked.
    if (offset > memoryIn_->size() || buffer.size() > memoryIn_->size() - offset) return MapTransferFailed;
    std::copy_n(memoryIn_->begin() + offset, buffer.size(), buffer.begin());
    return 0;
  }
  // fseek takes a long, so an offset above LONG_MAX is refused rather than turned into a negative
  // position.
  if (!Stream || offset > static_cast<std::uint32_t>(LONG_MAX)) return MapTransferFailed;
  if (offset < fileLength_ && buffer.size() > fileLength_ - offset) cutOff_ = Piece{offset, buffer.size()};
  if (std::fseek(Stream, static_cast<long>(offset), SEEK_SET) != 0) return MapTransferFailed;
  return std::fread(buffer.data(), 1, buffer.size(), Stream) == buffer.size() ? 0 : MapTransferFailed;
}

int TZRMapTransferFile::WriteImage(std::uint32_t offset, std::span<const std::uint8_t> buffer) {
  if (memoryOut_) {
    // The same overflow-free test against MaxFileSize, so the output vector never grows past a map
    // file's largest size.
    if (offset > MaxFileSize || buffer.size() > MaxFileSize - offset) return MapTransferFailed;
    // Growing zero-fills any gap between the old end and offset, as writing past the end of a file
    // would.
    if (memoryOut_->size() < offset + buffer.size()) memoryOut_->resize(offset + buffer.size());
    std::copy(buffer.begin(), buffer.end(), memoryOut_->begin() + offset);
    return 0;
  }
  if (!Stream || offset > static_cast<std::uint32_t>(LONG_MAX)) return MapTransferFailed;
  if (std::fseek(Stream, static_cast<long>(offset), SEEK_SET) != 0) return MapTransferFailed;
  return std::fwrite(buffer.data(), 1, buffer.size(), Stream) == buffer.size() ? 0 : MapTransferFailed;
}

// ---- Loading ----

int TZRMapTransferFile::LoadFromFile(const std::string& path) {
  // The lock is held for the whole load. The map is cleared first, so a file failing partway
  // leaves only what this file supplied.
  TZRMapLock lock(Map);
  Map.Clear();
  Map.Source = ZRSourceFile;
  Map.SetFileName(path);
  // The same object can serve several loads, so the previous reason and cut-off are dropped here.
  failure_.clear();
  cutOff_.reset();
  // fileLength_ also drives the cut-off test in ReadImage and the wording of BeyondTheEnd.
  if (!safefile::FileLength(path, fileLength_)) return Damaged(MapTransferFailed, "cannot read the file");
  if (fileLength_ > MaxFileSize) {
    return Damaged(MapTransferFailed, "the file is " + std::to_string(fileLength_) + " bytes; a map file is at most " +
                                          safefile::SizeText(MaxFileSize));
  }
  std::string openError;
  const std::unique_ptr<std::FILE, FileCloser> file(safefile::OpenForReading(path, openError));
  if (!file) return Damaged(MapTransferFailed, "cannot read the file");
  // Stream only borrows the file while ReadFile runs; the unique_ptr closes it when the function
  // returns.
  Stream = file.get();
  const int result = ReadFile();
  Stream = nullptr;
  // DeviceMap points into Map and is cleared so it does not outlive the lock.
  DeviceMap = nullptr;
  return result;
}

int TZRMapTransferFile::LoadFromBytes(std::span<const std::uint8_t> file) {
  TZRMapLock lock(Map);
  Map.Clear();
  Map.Source = ZRSourceFile;
  failure_.clear();
  cutOff_.reset();
  // The span's size stands as the file length for the size limit, the cut-off test and the
  // messages.
  fileLength_ = file.size();
  if (fileLength_ > MaxFileSize) {
    return Damaged(MapTransferFailed, "the file is " + std::to_string(fileLength_) + " bytes; a map file is at most " +
                                          safefile::SizeText(MaxFileSize));
  }
  // ReadImage prefers memoryIn_ over Stream; it is reset afterwards so a later LoadFromFile uses
  // the stream.
  memoryIn_ = file;
  const int result = ReadFile();
  memoryIn_.reset();
  DeviceMap = nullptr;
  return result;
}

int TZRMapTransferFile::SaveToBytes(std::vector<std::uint8_t>& file) {
  TZRMapLock lock(Map);
  failure_.clear();
  file.clear();
  if (!CanSave()) return Damaged(MapTransferFailed, "a map file cannot hold this map");
  memoryOut_ = &file;
  // The same choice of format as SaveToFile.
  const int result = OnlyPrimaryHasContent() ? WriteFormat2() : WriteFormat3();
  memoryOut_ = nullptr;
  DeviceMap = nullptr;
  // A failed write discards the partial image, so the caller never receives half a file.
  if (result != 0) file.clear();
  return result == 0 ? 0 : Damaged(MapTransferFailed, "the map file cannot be written");
}

// Stores the reason and passes the status through, so callers can fail in one return statement.
int TZRMapTransferFile::Damaged(int status, std::string reason) {
  failure_ = std::move(reason);
  return status;
}

std::string TZRMapTransferFile::BeyondTheEnd(const Piece& piece, const std::string& what) const {
  // The range is inclusive. For example, a piece at 800 of length 256 in an 812-byte file gives
  // "the file ends at byte 812, inside … (bytes 800 to 1055)". At offset 900 the same piece "lies
  // beyond the end".
  const std::uint64_t last = piece.offset + piece.length - 1;
  const std::string range = "bytes " + std::to_string(piece.offset) + " to " + std::to_string(last);
  if (piece.offset < fileLength_) {
    return "truncated map file: the file ends at byte " + std::to_string(fileLength_) + ", inside " + what + " (" +
           range + ")";
  }
  return "truncated map file: " + what + " (" + range + ") lies beyond the end of the file (" +
         std::to_string(fileLength_) + " bytes)";
}

int TZRMapTransferFile::ReadPiece(std::uint32_t offset, std::span<std::uint8_t> buffer, const std::string& what) {
  // Any failed read is blamed on the end of the file, since ReadImage also fails on a short read.
  if (ReadImage(offset, buffer) == 0) return 0;
  return Damaged(MapTransferFailed, BeyondTheEnd(Piece{offset, buffer.size()}, what));
}

int TZRMapTransferFile::ReadFile() {
  std::array<std::uint8_t, 4> word{};
  // A file shorter than four bytes yields format 0, which falls through to the unknown-format
  // status like any other number.
  const std::uint32_t format = ReadImage(0, word) == 0 ? WordAt(word, 0) : 0;
  if (format == kFormat2) return ReadFormat2();
  if (format == kFormat3) return ReadFormat3();
  return Damaged(MapFileUnknownFormat, MapFileLoadStatusText(MapFileUnknownFormat));
}

// The format-2 header holds the map version at 4, the descriptor offset at 8 and the notes offset
// at 16. The layout and wideband records sit at the fixed offsets 20 and 31 inside it. The
// descriptor holds the header count and the header-array offset.
int TZRMapTransferFile::ReadFormat2() {
  std::array<std::uint8_t, kFormat2HeaderSize> head{};
  if (ReadPiece(0, head, "the file header") != 0) return MapTransferFailed;
  std::array<std::uint8_t, 8> descriptor{};
  if (ReadPiece(WordAt(head, 8), descriptor, "the header-block descriptor") != 0) return MapTransferFailed;
  ModuleSource source;
  source.moduleId = ZRModulePrimary;
  source.mapVersion = static_cast<std::int32_t>(WordAt(head, 4));
  source.layoutOffset = 20;
  source.widebandOffset = 31;
  source.headerCount = WordAt(descriptor, 0);
  source.headerArray = WordAt(descriptor, 4);
  source.notesOffset = WordAt(head, 16);
  // Checked here before ReadModule's own test, so a bad count in format 2 reports
  // MapFileBadContent rather than MapTransferFailed.
  if (source.headerCount < 1 || source.headerCount > kMaxHeaders) {
    return Damaged(MapFileBadContent,
                   "damaged map file: " + std::to_string(source.headerCount) + " header records (1 to 100 allowed)");
  }
  DeviceMap = Map.PrimaryMap();
  return ReadModule(source);
}

int TZRMapTransferFile::ReadFormat3() {
  std::array<std::uint8_t, kFormat3HeaderSize> head{};
  if (ReadPiece(0, head, "the file header") != 0) return MapTransferFailed;
  // The header holds the two SFM mask words at 4 and 8, the module count at 12 and the record
  // array's offset at 16.
  const TZRPositionMask mask{WordAt(head, 4), WordAt(head, 8)};
  const std::uint32_t count = WordAt(head, 12);
  if (count == 0 || count > kMaxModuleRecords) {
    return Damaged(MapTransferFailed,
                   "damaged map file: " + std::to_string(count) + " module records (1 to 9 allowed)");
  }
  // The 1-to-9 check bounds this buffer to at most 396 bytes before any allocation.
  std::vector<std::uint8_t> records(count * kModuleRecordSize);
  if (ReadPiece(WordAt(head, 16), records, "the module records") != 0) return MapTransferFailed;

  for (std::uint32_t i = 0; i < count; ++i) {
    const std::span<const std::uint8_t> record(records.data() + i * kModuleRecordSize, kModuleRecordSize);
    // Record fields sit at 4 module id, 8 map version, 20 header count, 24 header array, 28 notes,
    // 36 layout and 40 wideband. WriteModule writes them at these same offsets.
    const auto moduleId = static_cast<std::uint8_t>(WordAt(record, 4));
    // ReadModule reads into DeviceMap, so it must be set first.
    DeviceMap = Map.GetDeviceMap(moduleId);
    if (DeviceMap == nullptr) {
      return Damaged(MapFileBadContent, "damaged map file: module record " + std::to_string(i) + " names " +
                                            ModuleText(moduleId) + ", which a map does not have");
    }
    ModuleSource source;
    source.moduleId = moduleId;
    source.mapVersion = static_cast<std::int32_t>(WordAt(record, 8));
    source.headerCount = WordAt(record, 20);
    source.headerArray = WordAt(record, 24);
    source.notesOffset = WordAt(record, 28);
    source.layoutOffset = WordAt(record, 36);
    source.widebandOffset = WordAt(record, 40);
    // The first failing module ends the load, and modules read before it stay in the map.
    if (const int result = ReadModule(source); result != 0) return result;

    if (moduleId == ZRModulePrimary) {
      // Applied after ReadModule, so every position the module's reading left in DeviceMap gets
      // its mask bit.
      for (int p = 0; p < DeviceMap->Positions.Count(); ++p) {
        TZRPosition& position = *DeviceMap->Positions.Items(p);
        position.SfmMode = MaskBit(mask, position.Number);
      }
    } else if (moduleId == ZRModuleSecondary) {
      // The secondary module shares the primary's wideband sensors.
      DeviceMap->Wideband = Map.PrimaryMap()->Wideband;
    }
  }
  return 0;
}

// Every module's notes field is read, with or without a position 1: it is
// the last piece of a module in the file, so a file cut short anywhere
// before it is found to be truncated, also when no table could be read.
int TZRMapTransferFile::ReadModule(const ModuleSource& source) {
  const std::string module = ModuleText(source.moduleId);
  DeviceMap->MapVersion = source.mapVersion;
  // Layout and Wideband are read straight into the device map's byte arrays, whose sizes decide
  // how much is read.
  if (ReadPiece(source.layoutOffset, DeviceMap->Layout.Bytes, "the layout record of " + module) != 0)
    return MapTransferFailed;
  if (ReadPiece(source.widebandOffset, DeviceMap->Wideband.Bytes, "the wideband record of " + module) != 0)
    return MapTransferFailed;
  // The count is bounded before allocating, so a damaged count never asks for more than 100
  // records of 16 bytes.
  if (source.headerCount == 0 || source.headerCount > kMaxHeaders) {
    return Damaged(MapTransferFailed, "damaged map file: " + module + " has " + std::to_string(source.headerCount) +
                                          " header records (1 to 100 allowed)");
  }
  std::vector<std::uint8_t> records(source.headerCount * kRecordSize);
  if (ReadPiece(source.headerArray, records, "the header records of " + module) != 0) return MapTransferFailed;
  for (std::uint32_t i = 0; i < source.headerCount; ++i) {
    const std::span<const std::uint8_t, 16> record(records.data() + i * kRecordSize, kRecordSize);
    // ReadHeader gets the record's own file offset as well as its bytes.
    if (const int result = ReadHeader(source.headerArray + i * kRecordSize, record); result != 0) return result;
    // ReadHeader may succeed even though an axis or table it read ran past the end. This check
    // after each record turns that into a truncation naming the record.
    if (cutOff_) {
      return Damaged(MapTransferFailed,
                     BeyondTheEnd(*cutOff_, "an axis or table of header record " + std::to_string(i) + " of " + module));
    }
  }
  std::array<std::uint8_t, kNotesSize> notes{};
  if (ReadPiece(source.notesOffset, notes, "the notes field of " + module) != 0) return MapTransferFailed;
  // Notes are kept only for position 1; without it they were read, for the truncation check, and
  // then dropped.
  if (TZRPosition* position = DeviceMap->Positions.Find(kFilePosition)) {
    // Forces a terminator so the string read stops inside the field.
    notes[kNotesSize - 1] = 0;
    bytes::Reader reader(notes);
    (void)reader.ReadFixedString(kNotesSize, position->Notes);
  }
  return 0;
}

// ---- Saving ----

bool TZRMapTransferFile::CanDescribe(const TZRDeviceMap& deviceMap) {
  // Each test below refuses a device map that BuildModuleImage could not write so that it reads
  // back equal.
  const int headers = deviceMap.Headers.Count();
  if (headers < 1 || headers > static_cast<int>(kMaxHeaders)) return false;
  // Exactly one position, and it must be number 1.
  if (deviceMap.Positions.Count() != 1) return false;
  const TZRPosition* position = deviceMap.Positions.Find(kFilePosition);
  if (position == nullptr) return false;
  for (int i = 0; i < headers; ++i) {
    const TZRHeader& header = *deviceMap.Headers.Items(i);
    // Both the header's Position and its PositionBits() must be 1.
    if (header.Position != kFilePosition || header.PositionBits() != kFilePosition) return false;
    // Links must point to this device map's axes and position 1's tables, the only objects
    // BuildModuleImage gives addresses. IndexOf below 0 means absent.
    if (header.ColumnAxis && deviceMap.Axes.IndexOf(header.ColumnAxis) < 0) return false;
    if (header.RowAxis && deviceMap.Axes.IndexOf(header.RowAxis) < 0) return false;
    if (header.Table && position->Tables.IndexOf(header.Table) < 0) return false;
  }
  return true;
}

// Format 2 holds the primary device map alone.
bool TZRMapTransferFile::OnlyPrimaryHasContent() const {
  // Dereferences all three device maps; CanSave makes sure they exist before anything calls this.
  return Map.SecondaryMap()->IsEmpty() && Map.IgnitionMap()->IsEmpty() && Map.TunerMap()->IsEmpty();
}

bool TZRMapTransferFile::CanSave() const {
  // All four device maps must exist, since OnlyPrimaryHasContent dereferences them.
  if (!Map.PrimaryMap() || !Map.SecondaryMap() || !Map.IgnitionMap() || !Map.TunerMap()) return false;
  // In format 2 the primary must be describable even when empty, so a wholly empty map fails for
  // having no headers.
  if (OnlyPrimaryHasContent()) return CanDescribe(*Map.PrimaryMap());
  for (int i = 0; i < Map.DeviceMaps.Count(); ++i) {
    const TZRDeviceMap& deviceMap = *Map.DeviceMaps.Items(i);
    // Empty device maps are skipped, as WriteFormat3 writes no record for them.
    if (!deviceMap.IsEmpty() && !CanDescribe(deviceMap)) return false;
  }
  return true;
}

int TZRMapTransferFile::SaveToFile(const std::string& path) {
  TZRMapLock lock(Map);
  failure_.clear();
  if (!CanSave()) return Damaged(MapTransferFailed, "a map file cannot hold this map");
  int result = MapTransferFailed;
  std::string error;
  const bool saved = safefile::Replace(
      path,
      [&](std::FILE* file) {
        Stream = file;
        result = OnlyPrimaryHasContent() ? WriteFormat2() : WriteFormat3();
        Stream = nullptr;
        return result == 0;
      },
      error);
  DeviceMap = nullptr;
  // On failure, failure_ takes the text that safefile::Replace put in error.
  return saved ? 0 : Damaged(MapTransferFailed, error);
}

int TZRMapTransferFile::BuildModuleImage(TZRDeviceMap& deviceMap, std::uint32_t headerArray, ModuleImage& image) {
  const TZRPosition* position = deviceMap.Positions.Find(kFilePosition);
  // The cursor is 64-bit so summing axes and tables cannot wrap before the limit checks. For
  // example, header array 56 with 3 records of 16 bytes puts the axes at 104.
  std::uint64_t cursor = headerArray + std::uint64_t{kRecordSize} * static_cast<std::uint64_t>(deviceMap.Headers.Count());
  image.headerArray = headerArray;
  image.axesOffset = static_cast<std::uint32_t>(cursor);
  for (int i = 0; i < deviceMap.Axes.Count(); ++i) {
    TZRAxis& axis = *deviceMap.Axes.Items(i);
    // Each axis must end within TZRHeader::AddressMask, so its address fits a header record.
    if (cursor > TZRHeader::AddressMask - kAxisSize) return MapTransferFailed;
    axis.Address = static_cast<std::int32_t>(cursor);
    image.axes.insert(image.axes.end(), axis.Image.begin(), axis.Image.end());
    cursor += kAxisSize;
  }
  image.valuesOffset = static_cast<std::uint32_t>(cursor);
  // A table without values (an unknown kind, or no axes) takes no bytes; it
  // gets an address of its own beyond any file, so that it does not share
  // the next table's offset and steal that table's headers on reading.
  std::uint32_t emptyTableAddress = kNoObject - 1;
  for (int i = 0; position && i < position->Tables.Count(); ++i) {
    TZRTableData& table = *position->Tables.Items(i);
    if (table.Size() == 0) {
      // The first empty table gets kNoObject - 1, the next kNoObject - 2, and so on.
      table.Address = static_cast<std::int32_t>(emptyTableAddress--);
      continue;
    }
    // Leaves room for the 256-byte notes field after the values.
    if (cursor + static_cast<std::uint64_t>(table.Size()) > TZRHeader::AddressMask - kNotesSize) return MapTransferFailed;
    table.Address = static_cast<std::int32_t>(cursor);
    image.values.insert(image.values.end(), table.Data().begin(), table.Data().end());
    cursor += static_cast<std::uint64_t>(table.Size());
  }
  // Header records are built only now, because SetRecordAddresses copies the addresses just given
  // to axes and tables.
  for (int i = 0; i < deviceMap.Headers.Count(); ++i) {
    TZRHeader& header = *deviceMap.Headers.Items(i);
    header.SetRecordAddresses(AddressOf(header.ColumnAxis), AddressOf(header.RowAxis), AddressOf(header.Table));
    image.headers.insert(image.headers.end(), header.Record.begin(), header.Record.end());
  }
  // The notes field follows the last table value and ends the module.
  image.notesOffset = static_cast<std::uint32_t>(cursor);
  image.notes = NotesField(deviceMap);
  return 0;
}

int TZRMapTransferFile::WriteModuleImage(const ModuleImage& image) {
  // In memory each write grows the vector as needed, so the order of the four writes does not
  // matter.
  if (WriteImage(image.headerArray, image.headers) != 0) return MapTransferFailed;
  if (WriteImage(image.axesOffset, image.axes) != 0) return MapTransferFailed;
  if (WriteImage(image.valuesOffset, image.values) != 0) return MapTransferFailed;
  return WriteImage(image.notesOffset, image.notes);
}

// The file layout is the header at 0 to 47, the descriptor at 48 (header count and 56), then
// header records, axes, values and notes. The header is written last, once notesOffset is known.
int TZRMapTransferFile::WriteFormat2() {
  DeviceMap = Map.PrimaryMap();
  ModuleImage image;
  if (BuildModuleImage(*DeviceMap, kFormat2HeaderArray, image) != 0) return MapTransferFailed;

  bytes::Writer descriptor;
  descriptor.Write(static_cast<std::uint32_t>(DeviceMap->Headers.Count()));
  descriptor.Write(kFormat2HeaderArray);
  if (WriteImage(kFormat2Descriptor, descriptor.Data()) != 0) return MapTransferFailed;
  if (WriteModuleImage(image) != 0) return MapTransferFailed;

  bytes::Writer head;
  head.Write(kFormat2);
  head.Write(DeviceMap->MapVersion);
  head.Write(kFormat2Descriptor);
  head.Write(kNotesSize);
  head.Write(image.notesOffset);
  head.WriteBytes(DeviceMap->Layout.Bytes);
  head.WriteBytes(DeviceMap->Wideband.Bytes);
  // Two zero bytes close the 48-byte header.
  head.WriteZeros(2);
  return WriteImage(0, head.Data());
}

int TZRMapTransferFile::WriteFormat3() {
  // count fixes where module data starts, so it must match the number of non-empty device maps the
  // loop writes.
  const auto count = static_cast<std::uint32_t>(Map.NonEmptyCount());
  RecordSlot = static_cast<std::int32_t>(kFormat3HeaderSize);
  // For example, two modules put their records at 20 and 64, and their data from 108.
  DataCursor = static_cast<std::int32_t>(kFormat3HeaderSize + kModuleRecordSize * count);
  TZRPositionMask mask{};
  for (int i = 0; i < Map.DeviceMaps.Count(); ++i) {
    TZRDeviceMap& deviceMap = *Map.DeviceMaps.Items(i);
    if (!deviceMap.IsEmpty()) {
      if (WriteModule(deviceMap) != 0) return MapTransferFailed;
      RecordSlot += static_cast<std::int32_t>(kModuleRecordSize);
    }
    // The mask comes from the primary's positions whether or not the primary is written.
    if (deviceMap.ModuleId == ZRModulePrimary) {
      for (int p = 0; p < deviceMap.Positions.Count(); ++p) {
        const TZRPosition& position = *deviceMap.Positions.Items(p);
        SetMaskBit(mask, position.Number, position.SfmMode);
      }
    }
  }
  // The header is written last because the mask is complete only after the loop.
  bytes::Writer head;
  head.Write(kFormat3);
  head.Write(mask[0]);
  head.Write(mask[1]);
  head.Write(count);
  head.Write(kFormat3HeaderSize);
  return WriteImage(0, head.Data());
}

int TZRMapTransferFile::WriteModule(TZRDeviceMap& deviceMap) {
  DeviceMap = &deviceMap;
  // A module's data runs: layout at DataCursor, then wideband, then header records, axes, values
  // and notes.
  const auto layoutOffset = static_cast<std::uint32_t>(DataCursor);
  const std::uint32_t widebandOffset = layoutOffset + TZRLayout::RecordSize;
  const auto headerArray = static_cast<std::uint32_t>(widebandOffset + TZRWideband::RecordSize);
  ModuleImage image;
  if (BuildModuleImage(deviceMap, headerArray, image) != 0) return MapTransferFailed;

  // Fields go out in the order ReadFormat3 reads them, at offsets 0 to 40.
  bytes::Writer record;
  record.Write(std::uint32_t{3});
  record.Write(static_cast<std::uint32_t>(deviceMap.ModuleId));
  record.Write(deviceMap.MapVersion);
  record.Write(std::uint32_t{60});
  record.Write(std::uint32_t{2});
  record.Write(static_cast<std::uint32_t>(deviceMap.Headers.Count()));
  record.Write(headerArray);
  record.Write(image.notesOffset);
  record.Write(kNotesSize);
  record.Write(layoutOffset);
  record.Write(widebandOffset);

  if (WriteImage(layoutOffset, deviceMap.Layout.Bytes) != 0) return MapTransferFailed;
  if (WriteImage(widebandOffset, deviceMap.Wideband.Bytes) != 0) return MapTransferFailed;
  if (WriteModuleImage(image) != 0) return MapTransferFailed;
  // The record goes into the current RecordSlot; WriteFormat3 advances the slot only after this
  // succeeds.
  if (WriteImage(static_cast<std::uint32_t>(RecordSlot), record.Data()) != 0) return MapTransferFailed;
  // The next module starts right after this module's notes field.
  DataCursor = static_cast<std::int32_t>(image.notesOffset + kNotesSize);
  return 0;
}
