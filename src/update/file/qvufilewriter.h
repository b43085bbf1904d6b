// Builds update files (format 2 or 3) from a description: the producer's side
// of TQVUFile. The body is scrambled in exactly the order the reader decodes
// it, so that whatever this writes, TQVUFile reads back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "update/file/zrfilefilter.h"

struct TQVSSectionDescription {
  std::uint8_t Action = 0;
  std::uint8_t BlockType = 0;
  std::int32_t ItemNumber = 0;
  std::uint8_t Operator = 0;
  std::int32_t Operand = 0;
};

struct TQVSFileDescription {
  std::string Name;  // at most 64 characters are kept
  TZRFileFilter Filter;
  std::vector<TQVSSectionDescription> Sections;
};

struct TQVUFileDescription {
  std::uint32_t Format = 3;
  std::uint32_t BootParameter = 0;
  std::uint32_t FirmwareVersion = 0;
  // All zero: a plain body. Otherwise scrambled with the second pair (the
  // first is set before it, as the reader does).
  std::array<std::uint32_t, 4> Seeds{};
  TZRFileFilter Filter;
  std::vector<std::uint8_t> Image;
  std::vector<TQVSFileDescription> SetupFiles;
};

class TQVUFileWriter {
 public:
  // The bytes of the file. Fails (empty result, reason in `error`) only
  // for a description that no file can hold, or whose image is larger than
  // the module's firmware area.
  static std::vector<std::uint8_t> Build(const TQVUFileDescription& description, std::string& error);
  // Builds and writes the file; false with a one-line reason in `error`.
  // An existing file at `path` is replaced only by a whole new file.
  static bool Save(const TQVUFileDescription& description, const std::string& path, std::string& error);
};
