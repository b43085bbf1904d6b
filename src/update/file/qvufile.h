// An update file (".lvu", ".qvu"): an optional firmware image and any number
// of setup records, each with a device filter. Formats 2 and 3 may carry a
// scrambled body; format 1 is a bare image behind a 16-byte header.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "update/file/zrfilefilter.h"
#include "update/file/qvsfile.h"

class TQVUFile {
 public:
  static constexpr std::size_t Format1HeaderSize = 16;
  static constexpr std::size_t HeaderSize = 76;  // formats 2 and 3
  static constexpr std::size_t RecordTableEntrySize = 8;
  // No update file is larger: a firmware image fills at most the module's
  // firmware area (336 KiB). A longer file is refused from its length,
  // before anything of it is read.
  static constexpr std::uint64_t MaxFileSize = 8ull * 1024 * 1024;

  // Reads the whole file; false when it cannot be opened, is larger than
  // MaxFileSize, is damaged or carries an image larger than the module's
  // firmware area (ErrorText() says why). Records that fail to read are
  // skipped.
  bool Load(const std::string& path);

  // True when any of the four seed words is non-zero.
  [[nodiscard]] bool HasScrambledBody() const;
  // A one-line reason for the last failed Load.
  [[nodiscard]] const std::string& ErrorText() const { return errorText_; }
  // Setup records of the last Load that could not be read.
  [[nodiscard]] int SkippedSetupFiles() const { return skippedSetupFiles_; }

  std::vector<std::uint8_t> Image;
  std::int32_t ImageSize = 0;
  std::uint32_t FirmwareVersion = 0;
  std::uint32_t Format = 0;
  std::uint32_t BootParameter = 0;
  std::array<std::uint32_t, 4> Seeds{};
  TQVSFileList SetupFiles;
  TZRFileFilter Filter;

 private:
  bool LoadFormat1(TEncodedFile& file);
  bool LoadFormat2(TEncodedFile& file);
  bool LoadSetupFiles(TQVSStreamReader& reader, std::uint32_t count, std::uint32_t tableOffset);
  bool Fail(std::string reason);

  std::string errorText_;
  int skippedSetupFiles_ = 0;
};
