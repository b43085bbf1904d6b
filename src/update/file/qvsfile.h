// One setup record of an update file: its name, its device filter and its
// sections; and the bounded reader that update files are read through.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/locklist.h"
#include "update/file/encodedfile.h"
#include "update/file/zrfilefilter.h"
#include "update/file/qvsfilesection.h"

// Reads the body of an update file: plain or decoded, and only what lies
// inside the file. Every read is checked against the file's size before any
// buffer is sized for it, and the whole load reads at most ReadBudgetFactor
// times the file's size, so that records pointing at the same bytes again
// and again cannot make the reader allocate without bound.
class TQVSStreamReader {
 public:
  static constexpr std::uint64_t ReadBudgetFactor = 4;

  TQVSStreamReader(TEncodedFile& file, bool decoded);

  // True when count entries of entrySize bytes at position lie inside the
  // file and within the budget.
  [[nodiscard]] bool Fits(std::uint64_t position, std::uint64_t count, std::uint64_t entrySize) const;
  // Reads buffer.size() bytes at position, decoded or plain; false (and
  // nothing read) when they do not fit, false on a short read.
  bool ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer);
  // The same, always plain (the tables of an update file are never scrambled).
  bool ReadPlainAt(std::uint64_t position, std::span<std::uint8_t> buffer);

  // Where a device filter lies: seven words, as in the file header and in
  // a setup record's header.
  struct FilterLocation {
    std::uint32_t filterOffset, serialCount, serialOffset, modelCount, modelOffset, mapTypeCount,
        mapTypeOffset;
  };
  static FilterLocation FilterLocationAt(std::span<const std::uint8_t> header, std::size_t at);
  // Reads the filter record and its three lists, relative to base.
  bool ReadFilter(std::uint64_t base, const FilterLocation& where, TZRFileFilter& filter);

 private:
  bool Take(std::uint64_t position, std::size_t count);
  bool ReadTexts(std::uint64_t position, std::uint32_t count, std::vector<std::string>& out);

  TEncodedFile& file_;
  std::uint64_t size_;
  std::uint64_t budget_;
  bool decoded_;
};

class TQVSFile {
 public:
  static constexpr std::size_t HeaderSize = 108;
  static constexpr std::size_t NameSize = 64;

  // Reads the setup record at `offset`; false when it is damaged or marked
  // as not for this reader (word 4 non-zero). Clears the filter and the
  // sections first.
  bool Load(TQVSStreamReader& reader, std::uint64_t offset);

  TQVSFileSectionList Sections;
  TZRFileFilter Filter;
  std::string Name;
};

using TQVSFileList = TLockList<std::unique_ptr<TQVSFile>>;
