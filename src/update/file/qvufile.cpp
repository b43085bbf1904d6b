/*
 * Loads an update file into the image, version, seeds, device filter and setup records of a
 * TQVUFile. Load resets the earlier results, refuses a file over MaxFileSize by its length alone,
 * and dispatches on the first word. Format 1 is a plain header followed by an image. Formats 2 and
 * 3 read a 76-byte header, set the decoder seeds, and then read the filter, image and record table
 * through a bounded TQVSStreamReader. A hard failure goes through Fail, which stores the reason
 * and drops the image and records; unreadable setup records are only counted.
 */
#include "update/file/qvufile.h"

#include "common/bytes.h"
#include "common/safefile.h"
#include "update/file/firmwarearea.h"

// Nothing of a damaged file is kept.
bool TQVUFile::Fail(std::string reason) {
  // Returns false so that each failing step can end with return Fail(...).
  errorText_ = std::move(reason);
  Image.clear();
  ImageSize = 0;
  SetupFiles.Clear();
  return false;
}

bool TQVUFile::HasScrambledBody() const {
  return Seeds[0] != 0 || Seeds[1] != 0 || Seeds[2] != 0 || Seeds[3] != 0;
}

bool TQVUFile::Load(const std::string& path) {
  // Clears the results of a previous Load before any step can fail.
  Image.clear();
  ImageSize = 0;
  SetupFiles.Clear();
  Filter.Clear();
  errorText_.clear();
  skippedSetupFiles_ = 0;

  std::uint64_t length = 0;
  if (!safefile::FileLength(path, length)) return Fail("cannot open the file");
  // The length is checked before the file is opened, so an oversized file is never read.
  if (length > MaxFileSize) {
    return Fail("the file is " + std::to_string(length) + " bytes; an update file is at most " +
                safefile::SizeText(MaxFileSize));
  }
  TEncodedFile file(path, TEncodedFile::Mode::Read);
  if (!file.IsOpen()) return Fail("cannot open the file");
  std::uint8_t word[4];
  if (file.Read(word) != sizeof word) return Fail("the file is too short for an update file");
  std::uint32_t format = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(word), 0, format);
  Format = format;
  // Format is stored before dispatch, so it stays set even when the chosen loader fails.
  if (format == 1) return LoadFormat1(file);
  if (format == 2 || format == 3) return LoadFormat2(file);
  return Fail("unknown update file format " + std::to_string(format));
}

bool TQVUFile::LoadFormat1(TEncodedFile& file) {
  std::uint8_t header[Format1HeaderSize];
  // Rereads from offset 0 to take the whole 16-byte header, including the format word already
  // read.
  if (!file.Seek(0) || file.Read(header) != sizeof header) return Fail("the header is truncated");
  std::uint32_t imageFlag = 0;
  (void)(bytes::Get(std::span<const std::uint8_t>(header), 8, BootParameter) &&
         bytes::Get(std::span<const std::uint8_t>(header), 12, imageFlag));
  FirmwareVersion = 0;
  Seeds = {};
  Filter.KindTest = 0;
  // A zero flag at byte 12 means a header-only file with no image.
  if (imageFlag == 0) return true;
  // The image is everything after the header, read plain; the header read succeeded, so the file
  // is at least 16 bytes long.
  const std::uint64_t size = file.Size() - Format1HeaderSize;
  if (!firmwarearea::Fits(size)) return Fail(firmwarearea::TooLargeText(size));
  if (size == 0) return true;
  Image.resize(size);
  if (file.Read(Image) != size) return Fail("the firmware image is truncated");
  ImageSize = static_cast<std::int32_t>(size);
  return true;
}

bool TQVUFile::LoadFormat2(TEncodedFile& file) {
  std::uint8_t header[HeaderSize];
  if (!file.Seek(0) || file.Read(header) != sizeof header) return Fail("the header is truncated");
  bytes::Reader fields(header);
  // Header layout: the reserved word at 4, boot parameter at 8, firmware version at 12, seeds at
  // 16-31, filter location at 32-59, then image size, image offset, record count and table offset
  // at 60-75. If a read fails, the fields after it keep their defaults.
  std::uint32_t reserved = 0;
  std::uint32_t imageSize = 0;
  std::uint32_t imageOffset = 0;
  std::uint32_t recordCount = 0;
  std::uint32_t recordTable = 0;
  (void)(fields.Skip(4) && fields.Read(reserved) && fields.Read(BootParameter) &&
         fields.Read(FirmwareVersion) && fields.Read(Seeds[0]) && fields.Read(Seeds[1]) &&
         fields.Read(Seeds[2]) && fields.Read(Seeds[3]) && fields.Seek(60) && fields.Read(imageSize) &&
         fields.Read(imageOffset) && fields.Read(recordCount) && fields.Read(recordTable));
  // A non-zero reserved word refuses the file, just as TQVSFile::Load refuses a record whose word
  // 4 is non-zero.
  if (reserved != 0) return Fail("the header's reserved word is not zero");

  // The second pair decides whenever the two differ; setting both keeps the
  // generator in the state the file's producer left it in.
  file.SetSeedPair1(Seeds[0], Seeds[1]);
  file.SetSeedPair2(Seeds[2], Seeds[3]);
  // The reader decodes only when a seed is non-zero, and the seeds are set on the file before any
  // body read.
  TQVSStreamReader reader(file, HasScrambledBody());

  // The file-level filter offsets are absolute, hence base 0.
  if (!reader.ReadFilter(0, TQVSStreamReader::FilterLocationAt(header, 32), Filter))
    return Fail("the device filter lies outside the file");
  if (imageSize != 0) {
    if (!firmwarearea::Fits(imageSize)) return Fail(firmwarearea::TooLargeText(imageSize));
    // Both checks run before Image.resize, so a bad size cannot force a large allocation.
    if (!reader.Fits(imageOffset, imageSize, 1)) return Fail("the firmware image lies outside the file");
    Image.resize(imageSize);
    if (!reader.ReadAt(imageOffset, Image)) return Fail("the firmware image is truncated");
    ImageSize = static_cast<std::int32_t>(imageSize);
  }
  return LoadSetupFiles(reader, recordCount, recordTable);
}

bool TQVUFile::LoadSetupFiles(TQVSStreamReader& reader, std::uint32_t count, std::uint32_t tableOffset) {
  if (count == 0) return true;
  if (!reader.Fits(tableOffset, count, RecordTableEntrySize))
    return Fail("the table of setup records lies outside the file");
  std::vector<std::uint8_t> table(count * RecordTableEntrySize);
  // The table is read plain, matching the writer, which leaves it unscrambled.
  if (!reader.ReadPlainAt(tableOffset, table)) return Fail("the table of setup records is truncated");
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t offset = 0;
    (void)bytes::Get(std::span<const std::uint8_t>(table), i * RecordTableEntrySize + 4, offset);
    auto record = std::make_unique<TQVSFile>();
    // A damaged record is dropped and counted; the other records still load, and the file still
    // loads.
    if (record->Load(reader, offset))
      SetupFiles.Add(std::move(record));
    else
      ++skippedSetupFiles_;
  }
  return true;
}
