/*
 * Loads a .vqm map in one forward pass: a fixed header, the notes, the TPS breakpoints, then each
 * table's header, RPM breakpoints and values. Every read goes through FileChunks, which refuses
 * any length beyond the bytes still unread, so counts from a damaged file fail instead of
 * allocating. Failures return early and leave whatever was already read in the map.
 */
#include "map/build/vqmmap.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <new>

#include "common/bytes.h"

namespace {

constexpr std::size_t kHeaderSize = 28;
constexpr std::size_t kTableHeaderSize = 20;

// Sequential reads of a file that never ask for more than the file still
// holds, so a damaged count cannot make us allocate beyond the file's size.
class FileChunks {
 public:
  // Only a regular file is opened: a pipe would make the open wait.
  explicit FileChunks(const std::string& path) {
    std::error_code error;
    // The error_code overloads do not throw; a missing or non-regular path leaves the stream
    // closed, which Load turns into -1.
    if (!std::filesystem::is_regular_file(path, error)) return;
    const auto size = std::filesystem::file_size(path, error);
    // When the size cannot be read nothing may be read, so the first header read fails.
    remaining_ = error ? 0 : static_cast<std::uint64_t>(size);
    stream_.open(path, std::ios::binary);
  }

  [[nodiscard]] bool IsOpen() const { return stream_.is_open(); }

  bool Read(std::uint64_t length, std::vector<std::uint8_t>& out) {
    // Checked before resize, so out never grows beyond the file.
    if (length > remaining_) return false;
    out.resize(static_cast<std::size_t>(length));
    if (length > 0 &&
        !stream_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(length))) {
      return false;
    }
    remaining_ -= length;
    return true;
  }

 private:
  std::ifstream stream_;
  std::uint64_t remaining_ = 0;
};

bool ReadInt32Array(FileChunks& file, std::uint64_t count, std::vector<std::int32_t>& out) {
  std::vector<std::uint8_t> raw;
  // Counts come from 16-bit fields, or a product of two, so count × 4 cannot overflow 64 bits.
  if (!file.Read(count * 4, raw)) return false;
  bytes::Reader reader(raw);
  out.resize(static_cast<std::size_t>(count));
  for (auto& value : out) reader.Read(value);
  return reader.Ok();
}

// Nothrow new gives null when memory runs out, which Load reports as -2.
std::unique_ptr<TVQMTable> MakeTable() { return std::unique_ptr<TVQMTable>(new (std::nothrow) TVQMTable()); }

}  // namespace

std::int32_t TVQMMap::TpsBreakpoint(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= TpsBreakpoints.size()) return 0;
  return TpsBreakpoints[static_cast<std::size_t>(index)];
}

int TVQMMap::Load(const std::string& path) {
  FileChunks file(path);
  if (!file.IsOpen()) return -1;

  std::vector<std::uint8_t> header;
  // All 28 bytes are taken from the file even where fields are not parsed, so the notes start
  // right after them.
  if (!file.Read(kHeaderSize, header)) return -1;
  bytes::Reader fields(header);
  const auto marker = fields.Read<std::int32_t>();
  if (marker != FormatMarker) return -1;
  MapVersion = fields.Read<std::uint32_t>();
  const auto tableCount = fields.Read<std::uint16_t>();
  TpsCount = fields.Read<std::uint16_t>();
  const auto notesLength = fields.Read<std::uint16_t>();
  TableMode = fields.Read<std::uint8_t>();
  fields.Skip(1);
  fields.ReadBytes(KindCounts);
  if (!fields.Ok()) return -1;

  std::vector<std::uint8_t> notes;
  if (!file.Read(notesLength, notes)) return -1;
  Notes.assign(notes.begin(), notes.end());
  if (!ReadInt32Array(file, static_cast<std::uint64_t>(TpsCount), TpsBreakpoints)) return -1;

  for (int t = 0; t < tableCount; ++t) {
    std::vector<std::uint8_t> tableHeader;
    if (!file.Read(kTableHeaderSize, tableHeader)) return -1;
    auto table = MakeTable();
    if (!table) return -2;
    bytes::Reader tableFields(tableHeader);
    table->KindKey = tableFields.Read<std::uint8_t>();
    tableFields.Skip(1);
    table->RpmCount = tableFields.Read<std::uint16_t>();
    if (!tableFields.Ok()) return -1;
    // A table's value count is TpsCount × RpmCount: 12 TPS and 20 RPM breakpoints give 240 values,
    // 960 bytes.
    const auto valueCount =
        static_cast<std::uint64_t>(TpsCount) * static_cast<std::uint64_t>(table->RpmCount);
    if (!ReadInt32Array(file, static_cast<std::uint64_t>(table->RpmCount), table->RpmBreakpoints)) return -1;
    if (!ReadInt32Array(file, valueCount, table->Values)) return -1;
    table->ValueCount = static_cast<std::int32_t>(valueCount);
    Tables.Add(std::move(table));
  }
  return 0;
}
