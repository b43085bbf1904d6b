/*
 * Reads setup records out of an update file through a bounded reader. TQVSStreamReader checks
 * every position and length against the file size and a shared read budget before it seeks or
 * sizes a buffer. It then reads either plain bytes or bytes through the file's decoder. ReadFilter
 * uses it to fill a device filter from a filter record and three entry lists. TQVSFile::Load reads
 * a 108-byte record header, then that filter, then the 20-byte section records, all at offsets
 * relative to the record's start.
 */
#include "update/file/qvsfile.h"

#include <vector>

#include "common/bytes.h"

TQVSStreamReader::TQVSStreamReader(TEncodedFile& file, bool decoded)
    : file_(file), size_(file.Size()), budget_(size_ * ReadBudgetFactor), decoded_(decoded) {}

bool TQVSStreamReader::Fits(std::uint64_t position, std::uint64_t count, std::uint64_t entrySize) const {
  // Dividing first keeps count * entrySize from overflowing. With a 1000-byte file and 8-byte
  // entries, a count of 200 exceeds 125 and fails before any multiply. An entrySize of 0 skips
  // this test and gives a length of 0.
  if (entrySize != 0 && count > size_ / entrySize) return false;
  const std::uint64_t length = count * entrySize;
  // Comparing against size_ - position, rather than adding position + length, cannot wrap around.
  return position <= size_ && length <= size_ - position && length <= budget_;
}

bool TQVSStreamReader::Take(std::uint64_t position, std::size_t count) {
  if (!Fits(position, count, 1) || !file_.Seek(position)) return false;
  // The budget is charged as soon as the seek succeeds, even if the read that follows comes up
  // short.
  budget_ -= count;
  return true;
}

bool TQVSStreamReader::ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer) {
  if (!Take(position, buffer.size())) return false;
  const std::size_t count = decoded_ ? file_.ReadDecoded(buffer) : file_.Read(buffer);
  return count == buffer.size();
}

bool TQVSStreamReader::ReadPlainAt(std::uint64_t position, std::span<std::uint8_t> buffer) {
  return Take(position, buffer.size()) && file_.Read(buffer) == buffer.size();
}

TQVSStreamReader::FilterLocation TQVSStreamReader::FilterLocationAt(std::span<const std::uint8_t> header,
                                                                    std::size_t at) {
  bytes::Reader words(header);
  FilterLocation where{};
  (void)(words.Seek(at) && words.Read(where.filterOffset) && words.Read(where.serialCount) &&
         words.Read(where.serialOffset) && words.Read(where.modelCount) && words.Read(where.modelOffset) &&
         words.Read(where.mapTypeCount) && words.Read(where.mapTypeOffset));
  return where;
}

bool TQVSStreamReader::ReadTexts(std::uint64_t position, std::uint32_t count, std::vector<std::string>& out) {
  if (count == 0) return true;
  // This check runs before raw is allocated, so a huge count allocates nothing; ReadAt checks
  // again and charges the budget.
  if (!Fits(position, count, TZRFileFilter::TextEntrySize)) return false;
  std::vector<std::uint8_t> raw(count * TZRFileFilter::TextEntrySize);
  if (!ReadAt(position, raw)) return false;
  bytes::Reader entries(raw);
  std::string text;
  while (entries.ReadFixedString(TZRFileFilter::TextEntrySize, text)) out.push_back(text);
  return true;
}

bool TQVSStreamReader::ReadFilter(std::uint64_t base, const FilterLocation& where, TZRFileFilter& filter) {
  std::uint8_t record[TZRFileFilter::RecordSize];
  if (!ReadAt(base + where.filterOffset, record)) return false;
  std::uint32_t mask = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(record), 1, mask);
  filter.KindTest = record[0];
  filter.SetKindMask(mask);

  // The list offsets are relative to base, like the filter record itself.
  if (!ReadTexts(base + where.serialOffset, where.serialCount, filter.SerialNumbers)) return false;
  if (!ReadTexts(base + where.modelOffset, where.modelCount, filter.ModelNumbers)) return false;
  if (where.mapTypeCount == 0) return true;
  const std::uint64_t mapTypes = base + where.mapTypeOffset;
  if (!Fits(mapTypes, where.mapTypeCount, TZRFileFilter::MapTypeEntrySize)) return false;
  std::vector<std::uint8_t> raw(where.mapTypeCount * TZRFileFilter::MapTypeEntrySize);
  if (!ReadAt(mapTypes, raw)) return false;
  bytes::Reader entries(raw);
  std::int32_t mapType = 0;
  while (entries.Read(mapType)) filter.MapTypes.push_back(mapType);
  return true;
}

bool TQVSFile::Load(TQVSStreamReader& reader, std::uint64_t offset) {
  Filter.Clear();
  Sections.Clear();
  std::uint8_t header[HeaderSize];
  // A false return from any later step may leave Filter or Sections partly filled; the next Load
  // clears them.
  if (!reader.ReadAt(offset, header)) return false;
  bytes::Reader fields(header);
  std::uint32_t reserved = 0;
  // Word 0 is skipped, and word 4 must be 0, so a marked record is refused before its filter or
  // sections are read.
  if (!fields.Skip(4) || !fields.Read(reserved) || reserved != 0) return false;
  (void)fields.ReadFixedString(NameSize, Name);
  if (!reader.ReadFilter(offset, TQVSStreamReader::FilterLocationAt(header, 72), Filter)) return false;

  std::uint32_t sectionCount = 0;
  std::uint32_t sectionOffset = 0;
  (void)(fields.Seek(100) && fields.Read(sectionCount) && fields.Read(sectionOffset));
  if (sectionCount == 0) return true;
  const std::uint64_t sections = offset + sectionOffset;
  if (!reader.Fits(sections, sectionCount, TQVSFileSection::RecordSize)) return false;
  std::vector<std::uint8_t> raw(sectionCount * TQVSFileSection::RecordSize);
  if (!reader.ReadAt(sections, raw)) return false;
  bytes::Reader records(raw);
  // raw holds exactly sectionCount records, so each ReadBytes gets its full 20 bytes.
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    auto section = std::make_unique<TQVSFileSection>();
    (void)records.ReadBytes(section->Record);
    Sections.Add(std::move(section));
  }
  return true;
}
