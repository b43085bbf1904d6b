// Map files (".lvm", also read as ".qvm"): one map position, number 1, of
// one or more device maps, in format 2 (primary module only) or format 3
// (any set of modules). An address in the transfer is a file offset.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "map/model/zrmaptransfer.h"

class TZRMapTransferFile : public TZRMapTransfer {
 public:
  // No map file is larger: four device maps of 100 tables at most. A longer
  // file is refused from its length, before anything of it is read.
  static constexpr std::uint64_t MaxFileSize = 16ull * 1024 * 1024;

  explicit TZRMapTransferFile(TZRMap& map);

  // Fills the buffer from the open file at `offset`: 0 when every byte was
  // read, MapTransferFailed otherwise or without an open file.
  int ReadImage(std::uint32_t offset, std::span<std::uint8_t> buffer) override;
  // Writes the buffer into the open file at `offset` (beyond the end is
  // allowed): 0 when every byte was written, MapTransferFailed otherwise.
  int WriteImage(std::uint32_t offset, std::span<const std::uint8_t> buffer) override;

  // Clears the map and reads the file into it; Source becomes 1 and
  // FileName the file's name, also on failure (the map then holds what was
  // read until the failure). A file that ends before a piece it describes
  // (its records, a module's notes field, or part of an axis or a table) is
  // truncated and fails; only a link that points wholly beyond the file's
  // end is read as no axis or no table. Returns
  // (map/model/maptransferstatus.h)
  //   0  success
  //  -1  MapTransferFailed: the file is missing, unreadable, larger than
  //      MaxFileSize or truncated, a read was short, format 3 with 0 or more
  //      than 9 module records, a module with 0 or more than 100 header
  //      records
  //  -2  MapFileBadContent: format 2 with a header count outside 1 to 100,
  //      format 3 naming a module that the map has no device map for
  //  -3  MapFileUnknownFormat: unknown format number (also an empty file)
  // FailureText() says why to the user.
  int LoadFromFile(const std::string& path) override;

  // Writes the map to the file: format 2 when only the primary device map
  // has content, format 3 otherwise. The file is written under a temporary
  // name in the same folder and replaces `path` only when every write
  // succeeded (common/safefile.h), so a failed save leaves an existing file
  // as it was. Returns 0,
  // or MapTransferFailed when a write fails or when the map cannot be
  // described by a map file (then nothing is written and the map is
  // unchanged): an empty map, or a device map with content that has no or
  // more than 100 headers, headers or positions other than position 1, or
  // headers whose axes or table are not in the device map.
  int SaveToFile(const std::string& path) override;

  // The same for a map file held in memory: LoadFromBytes reads `file` as
  // LoadFromFile reads a file (FileName stays empty), SaveToBytes writes
  // what SaveToFile would write into `file`.
  int LoadFromBytes(std::span<const std::uint8_t> file);
  int SaveToBytes(std::vector<std::uint8_t>& file);

  // Why the last load or save failed, as a phrase for the user: for a
  // damaged file the piece that could not be read and where the file ends
  // ("the file ends at byte 812, inside the notes field of module 6 ...").
  // Empty after a success.
  [[nodiscard]] const std::string& FailureText() const { return failure_; }

  // Whether a map file can hold the device map so that it reads back equal.
  static bool CanDescribe(const TZRDeviceMap& deviceMap);

  std::int32_t RecordSlot = 0;  // offset of the next module record (format 3)
  std::int32_t DataCursor = 0;  // offset of the next free byte for module data (format 3)

 private:
  // Where one module's data lies in the file.
  struct ModuleSource {
    std::uint8_t moduleId = 0;
    std::int32_t mapVersion = 0;
    std::uint32_t layoutOffset = 0;
    std::uint32_t widebandOffset = 0;
    std::uint32_t headerCount = 0;
    std::uint32_t headerArray = 0;
    std::uint32_t notesOffset = 0;
  };
  // One module's header records, axes, values and notes, laid out from a
  // given header-array offset.
  struct ModuleImage {
    std::uint32_t headerArray = 0;
    std::vector<std::uint8_t> headers;
    std::uint32_t axesOffset = 0;
    std::vector<std::uint8_t> axes;
    std::uint32_t valuesOffset = 0;
    std::vector<std::uint8_t> values;
    std::uint32_t notesOffset = 0;
    std::vector<std::uint8_t> notes;
  };

  // A bytes range of the file that a read wanted.
  struct Piece {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };

  int ReadFile();
  // ReadImage for a piece the file must hold: on failure FailureText names
  // `what` and where the file ends.
  int ReadPiece(std::uint32_t offset, std::span<std::uint8_t> buffer, const std::string& what);
  int Damaged(int status, std::string reason);
  [[nodiscard]] std::string BeyondTheEnd(const Piece& piece, const std::string& what) const;
  int ReadFormat2();
  int ReadFormat3();
  int ReadModule(const ModuleSource& source);
  int WriteFormat2();
  int WriteFormat3();
  int WriteModule(TZRDeviceMap& deviceMap);
  int WriteModuleImage(const ModuleImage& image);
  // Gives axes and tables of position 1 their file offsets and builds the
  // module's pieces; MapTransferFailed when they would not fit in 31-bit
  // offsets.
  static int BuildModuleImage(TZRDeviceMap& deviceMap, std::uint32_t headerArray, ModuleImage& image);
  [[nodiscard]] bool OnlyPrimaryHasContent() const;
  [[nodiscard]] bool CanSave() const;

  std::FILE* Stream = nullptr;  // the open map file, only inside a load or save
  // The map file in memory, only inside LoadFromBytes or SaveToBytes.
  std::optional<std::span<const std::uint8_t>> memoryIn_;
  std::vector<std::uint8_t>* memoryOut_ = nullptr;
  std::uint64_t fileLength_ = 0;
  // The last read that the end of the file cut short (a truncated file).
  std::optional<Piece> cutOff_;
  std::string failure_;
};
