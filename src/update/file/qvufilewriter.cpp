/*
 * Serialises a TQVUFileDescription into the format 2 or 3 layout that TQVUFile::Load reads. Setup
 * records are built first, each self-contained with offsets relative to its own start, so their
 * sizes are known before the header fixes where each part lies. The file order is header, filter
 * body, image, record table, then the records. When any seed is non-zero, the filter body, image
 * and records are scrambled in place, while the header and record table stay plain. Save writes
 * the result through safefile::Replace.
 */
#include "update/file/qvufilewriter.h"

#include <limits>
#include <utility>

#include "common/bytes.h"
#include "common/safefile.h"
#include "update/file/encodedfile.h"
#include "update/file/firmwarearea.h"
#include "update/file/qvsfile.h"
#include "update/file/qvufile.h"

namespace {

// Layout of one filter's entry lists, offsets relative to the filter's base.
struct FilterLayout {
  std::uint32_t filterOffset = 0;
  std::uint32_t serialOffset = 0;
  std::uint32_t modelOffset = 0;
  std::uint32_t mapTypeOffset = 0;
  // end is the first byte after the map-type list, where the next part of the file or record
  // begins.
  std::uint32_t end = 0;
};

// Offsets chain from at: filter record, then serials, models and map types. With at 108, one
// serial and no models, serialOffset is 108 + RecordSize, and modelOffset and mapTypeOffset are
// both 108 + RecordSize + TextEntrySize.
FilterLayout LayOutFilter(const TZRFileFilter& filter, std::uint32_t at) {
  FilterLayout layout;
  layout.filterOffset = at;
  layout.serialOffset = layout.filterOffset + static_cast<std::uint32_t>(TZRFileFilter::RecordSize);
  layout.modelOffset = layout.serialOffset +
                       static_cast<std::uint32_t>(filter.SerialNumbers.size() * TZRFileFilter::TextEntrySize);
  layout.mapTypeOffset = layout.modelOffset + static_cast<std::uint32_t>(filter.ModelNumbers.size() *
                                                                         TZRFileFilter::TextEntrySize);
  layout.end = layout.mapTypeOffset +
               static_cast<std::uint32_t>(filter.MapTypes.size() * TZRFileFilter::MapTypeEntrySize);
  return layout;
}

void WriteFilterLocation(bytes::Writer& out, const TZRFileFilter& filter, const FilterLayout& layout) {
  // Writes seven words in the order FilterLocationAt reads them.
  out.Write(layout.filterOffset);
  out.Write(static_cast<std::uint32_t>(filter.SerialNumbers.size()));
  out.Write(layout.serialOffset);
  out.Write(static_cast<std::uint32_t>(filter.ModelNumbers.size()));
  out.Write(layout.modelOffset);
  out.Write(static_cast<std::uint32_t>(filter.MapTypes.size()));
  out.Write(layout.mapTypeOffset);
}

// The filter record and its lists, in the order the reader takes them.
void WriteFilterBody(bytes::Writer& out, const TZRFileFilter& filter) {
  out.Write(filter.KindTest);
  // The mask is written as a 32-bit word, the width ReadFilter reads at byte 1.
  out.Write(static_cast<std::uint32_t>(filter.KindMask));
  for (const std::string& serial : filter.SerialNumbers)
    out.WriteFixedString(serial, TZRFileFilter::TextEntrySize);
  for (const std::string& model : filter.ModelNumbers)
    out.WriteFixedString(model, TZRFileFilter::TextEntrySize);
  for (std::int32_t mapType : filter.MapTypes) out.Write(mapType);
}

// One setup record, all offsets relative to its start.
std::vector<std::uint8_t> BuildRecord(const TQVSFileDescription& record) {
  // The filter body starts right after the 108-byte record header, and the sections start at
  // filter.end.
  const FilterLayout filter = LayOutFilter(record.Filter, static_cast<std::uint32_t>(TQVSFile::HeaderSize));
  bytes::Writer out;
  // Writes word 0 and the reserved word 4, which must be 0 for TQVSFile::Load to accept the
  // record.
  out.Write(std::uint32_t{0});
  out.Write(std::uint32_t{0});
  out.WriteFixedString(record.Name, TQVSFile::NameSize);
  WriteFilterLocation(out, record.Filter, filter);
  out.Write(static_cast<std::uint32_t>(record.Sections.size()));
  out.Write(filter.end);
  WriteFilterBody(out, record.Filter);
  for (const TQVSSectionDescription& section : record.Sections) {
    // The zero padding lines the fields up with the offsets TQVSFileSection reads: 0, 4, 8, 12 and
    // 16 of each 20-byte record.
    out.Write(section.Action);
    out.WriteZeros(3);
    out.Write(section.BlockType);
    out.WriteZeros(3);
    out.Write(section.ItemNumber);
    out.Write(section.Operator);
    out.WriteZeros(3);
    out.Write(section.Operand);
  }
  return out.Take();
}

}  // namespace

std::vector<std::uint8_t> TQVUFileWriter::Build(const TQVUFileDescription& description, std::string& error) {
  if (description.Format != 2 && description.Format != 3) {
    error = "only formats 2 and 3 can be written";
    return {};
  }
  // The oversized image is refused here, as Load would refuse it, before anything is built.
  if (!firmwarearea::Fits(description.Image.size())) {
    error = firmwarearea::TooLargeText(description.Image.size());
    return {};
  }
  std::vector<std::vector<std::uint8_t>> records;
  std::uint64_t recordBytes = 0;
  // Records are built up front because their total size fixes the offsets in the header.
  for (const TQVSFileDescription& record : description.SetupFiles) {
    records.push_back(BuildRecord(record));
    recordBytes += records.back().size();
  }

  const FilterLayout filter =
      LayOutFilter(description.Filter, static_cast<std::uint32_t>(TQVUFile::HeaderSize));
  // The image follows the filter body, and the record table follows the image.
  const std::uint64_t imageOffset = filter.end;
  const std::uint64_t tableOffset = imageOffset + description.Image.size();
  const std::uint64_t firstRecord = tableOffset + records.size() * TQVUFile::RecordTableEntrySize;
  // Offsets are stored as 32-bit words; this limit keeps every offset, and the whole file, at most
  // 2^31 - 1.
  if (firstRecord + recordBytes > std::numeric_limits<std::int32_t>::max()) {
    error = "the update file would exceed 2 GiB";
    return {};
  }

  bytes::Writer out;
  // The header fields are written in the order LoadFormat2 reads them, filling exactly 76 bytes.
  // That is 32 bytes of format, reserved word, boot parameter, version and seeds, 28 bytes of
  // filter location, and 16 bytes of image and table words.
  out.Write(description.Format);
  out.Write(std::uint32_t{0});
  out.Write(description.BootParameter);
  out.Write(description.FirmwareVersion);
  for (std::uint32_t seed : description.Seeds) out.Write(seed);
  WriteFilterLocation(out, description.Filter, filter);
  out.Write(static_cast<std::uint32_t>(description.Image.size()));
  out.Write(static_cast<std::uint32_t>(imageOffset));
  out.Write(static_cast<std::uint32_t>(records.size()));
  out.Write(static_cast<std::uint32_t>(tableOffset));

  // Scrambled parts are collected in reading order; the header and the
  // table of setup records stay plain.
  std::vector<std::pair<std::size_t, std::size_t>> scrambled;
  // body records the offset and length of whatever write appends, so that part can be scrambled
  // once the file is complete.
  const auto body = [&](auto&& write) {
    const std::size_t from = out.Size();
    write();
    scrambled.emplace_back(from, out.Size() - from);
  };
  body([&] { WriteFilterBody(out, description.Filter); });
  body([&] { out.WriteBytes(description.Image); });
  std::uint64_t recordOffset = firstRecord;
  // Each table entry is the record's index followed by its absolute offset. With firstRecord at
  // 200 and records of 108 and 148 bytes, the entries point at 200 and 308.
  for (std::size_t i = 0; i < records.size(); ++i) {
    out.Write(static_cast<std::uint32_t>(i));
    out.Write(static_cast<std::uint32_t>(recordOffset));
    recordOffset += records[i].size();
  }
  for (const std::vector<std::uint8_t>& record : records) body([&] { out.WriteBytes(record); });

  std::vector<std::uint8_t> file = out.Take();
  // Uses the same test as HasScrambledBody: any non-zero seed scrambles the body.
  const bool scramble = description.Seeds != std::array<std::uint32_t, 4>{};
  if (scramble) {
    TDataEncoder encoder;
    // Both pairs are set in the same order in which LoadFormat2 sets them on the file.
    encoder.SetSeed(description.Seeds[0], description.Seeds[1]);
    encoder.SetSeed(description.Seeds[2], description.Seeds[3]);
    // The parts are encoded in file order, the same order in which Load decodes them.
    for (const auto& [from, length] : scrambled)
      encoder.Encode(std::span<std::uint8_t>(file).subspan(from, length));
  }
  return file;
}

bool TQVUFileWriter::Save(const TQVUFileDescription& description, const std::string& path,
                          std::string& error) {
  const std::vector<std::uint8_t> data = Build(description, error);
  // Build never returns an empty file on success, since the header alone is 76 bytes, so an empty
  // result means error is set.
  return !data.empty() && safefile::Replace(path, data, error);
}
