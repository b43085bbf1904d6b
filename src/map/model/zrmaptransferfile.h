// Map files (".lvm", also read as ".qvm"): one map position, number 1, of
// one or more device maps, in format 2 (primary module only) or format 3
// (any set of modules). An address in the transfer is a file offset.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "map/model/zrmaptransfer.h"

class TZRMapTransferFile : public TZRMapTransfer {
 public:
  explicit TZRMapTransferFile(TZRMap& map);

  // Fills the buffer from the open file at `offset`: 0 when every byte was
  // read, MapTransferFailed otherwise or without an open file.
  int ReadImage(std::uint32_t offset, std::span<std::uint8_t> buffer) override;
  // Writes the buffer into the open file at `offset` (beyond the end is
  // allowed): 0 when every byte was written, MapTransferFailed otherwise.
  int WriteImage(std::uint32_t offset, std::span<const std::uint8_t> buffer) override;

  // Clears the map and reads the file into it; Source becomes 1 and
  // FileName the file's name, also on failure (the map then holds what was
  // read until the failure). Returns (map/model/maptransferstatus.h)
  //   0  success
  //  -1  MapTransferFailed: the file is missing or unreadable, a read was
  //      short, format 3 with 0 or more than 9 module records, a module with
  //      0 or more than 100 header records
  //  -2  MapFileBadContent: format 2 with a header count outside 1 to 100,
  //      format 3 naming a module that the map has no device map for
  //  -3  MapFileUnknownFormat: unknown format number (also an empty file)
  // MapFileLoadStatusText says which to the user.
  int LoadFromFile(const std::string& path) override;

  // Writes the map to the file: format 2 when only the primary device map
  // has content, format 3 otherwise. The file is written under a temporary
  // name in the same folder and renamed over `path` only when every write
  // succeeded, so a failed save leaves an existing file as it was. Returns 0,
  // or MapTransferFailed when a write fails or when the map cannot be
  // described by a map file (then nothing is written and the map is
  // unchanged): an empty map, or a device map with content that has no or
  // more than 100 headers, headers or positions other than position 1, or
  // headers whose axes or table are not in the device map.
  int SaveToFile(const std::string& path) override;

  // Whether a map file can hold the device map so that it reads back equal.
  static bool CanDescribe(const TZRDeviceMap& deviceMap);

  std::int32_t RecordSlot = 0;  // offset of the next module record (format 3)
  std::int32_t DataCursor = 0;  // offset of the next free byte for module data (format 3)

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  // Where one module's data lies in the file.
  struct ModuleSource {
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

  int ReadFile();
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
  int CloseStream();

  std::unique_ptr<std::FILE, FileCloser> Stream;  // open only inside a load or save
};
