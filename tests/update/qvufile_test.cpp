#include "update/file/qvufile.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/bytes.h"
#include "handbuiltfile.h"
#include "tempfiles.h"
#include "update/file/qvufilewriter.h"

namespace {

std::vector<std::uint8_t> Format1(std::uint32_t imageFlag, std::size_t imageSize) {
  std::vector<std::uint8_t> image(imageSize);
  for (std::size_t i = 0; i < imageSize; ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  return Format1File(imageFlag, image);
}

TQVSSectionDescription Section(std::uint8_t action, std::uint8_t block, std::int32_t item, std::uint8_t op,
                               std::int32_t operand) {
  return {action, block, item, op, operand};
}

// A description that uses every part of the format.
TQVUFileDescription FullDescription() {
  TQVUFileDescription d;
  d.Format = 3;
  d.BootParameter = 0x00C0FFEE;
  d.FirmwareVersion = 66571;
  d.Filter.KindTest = 1;
  d.Filter.KindMask = 0x2C;
  d.Filter.SerialNumbers = {"LFC000001", "LFC000002"};
  d.Filter.ModelNumbers = {"ABCDEFGHIJKLMNOP"};  // fills all 16 bytes: no terminator
  d.Filter.MapTypes = {5, -1};
  d.Image.resize(5000);
  for (std::size_t i = 0; i < d.Image.size(); ++i) d.Image[i] = static_cast<std::uint8_t>(i * 31 + 7);

  TQVSFileDescription first;
  first.Name = std::string(64, 'N');  // a name that fills its field
  first.Filter.ModelNumbers = {"MODEL-X"};
  first.Sections = {Section(2, 2, 3, 1, 4), Section(1, 21, 0, 0, 0), Section(2, 10, 4, 5, -2)};
  TQVSFileDescription second;
  second.Name = "Data memory";
  second.Filter.KindTest = 1;
  second.Filter.KindMask = 0x08;
  second.Filter.MapTypes = {7};
  second.Sections = {Section(3, 18, 0, 0, 0)};
  TQVSFileDescription empty;
  empty.Name = "Empty";
  d.SetupFiles = {first, second, empty};
  return d;
}

void ExpectFilter(const TZRFileFilter& actual, const TZRFileFilter& expected) {
  EXPECT_EQ(actual.KindTest, expected.KindTest);
  EXPECT_EQ(actual.KindMask, expected.KindMask);
  EXPECT_EQ(actual.SerialNumbers, expected.SerialNumbers);
  EXPECT_EQ(actual.ModelNumbers, expected.ModelNumbers);
  EXPECT_EQ(actual.MapTypes, expected.MapTypes);
}

void ExpectLoaded(const TQVUFile& file, const TQVUFileDescription& d) {
  EXPECT_EQ(file.Format, d.Format);
  EXPECT_EQ(file.BootParameter, d.BootParameter);
  EXPECT_EQ(file.FirmwareVersion, d.FirmwareVersion);
  EXPECT_EQ(file.Seeds, d.Seeds);
  EXPECT_EQ(file.Image, d.Image);
  EXPECT_EQ(file.ImageSize, static_cast<std::int32_t>(d.Image.size()));
  ExpectFilter(file.Filter, d.Filter);
  ASSERT_EQ(file.SetupFiles.Count(), d.SetupFiles.size());
  for (std::size_t r = 0; r < d.SetupFiles.size(); ++r) {
    const TQVSFile& record = *file.SetupFiles.Get(r);
    const TQVSFileDescription& expected = d.SetupFiles[r];
    EXPECT_EQ(record.Name, expected.Name);
    ExpectFilter(record.Filter, expected.Filter);
    ASSERT_EQ(record.Sections.Count(), expected.Sections.size());
    for (std::size_t s = 0; s < expected.Sections.size(); ++s) {
      const TQVSFileSection& section = *record.Sections.Get(s);
      EXPECT_EQ(section.Action(), expected.Sections[s].Action);
      EXPECT_EQ(section.BlockType(), expected.Sections[s].BlockType);
      EXPECT_EQ(section.ItemNumber(), expected.Sections[s].ItemNumber);
      EXPECT_EQ(section.Operator(), expected.Sections[s].Operator);
      EXPECT_EQ(section.Operand(), expected.Sections[s].Operand);
    }
  }
}

std::vector<std::uint8_t> Build(const TQVUFileDescription& d) {
  std::string error;
  std::vector<std::uint8_t> data = TQVUFileWriter::Build(d, error);
  EXPECT_FALSE(data.empty()) << error;
  return data;
}

std::uint32_t WordAt(const std::vector<std::uint8_t>& data, std::size_t offset) {
  std::uint32_t value = 0;
  EXPECT_TRUE(bytes::Get(std::span<const std::uint8_t>(data), offset, value));
  return value;
}

void SetWord(std::vector<std::uint8_t>& data, std::size_t offset, std::uint32_t value) {
  ASSERT_TRUE(bytes::Put(std::span<std::uint8_t>(data), offset, value));
}

class QVUFileTest : public ::testing::Test {
 protected:
  bool Load(const std::vector<std::uint8_t>& data) { return file.Load(folder.Write("file.lvu", data)); }

  TempFolder folder;
  TQVUFile file;
};

TEST_F(QVUFileTest, Format1CarriesAnImageBehindItsHeader) {
  const std::vector<std::uint8_t> data = Format1(1, 1024);
  ASSERT_TRUE(Load(data));
  EXPECT_EQ(file.Format, 1u);
  EXPECT_EQ(file.BootParameter, 0x1234u);
  EXPECT_EQ(file.ImageSize, 1024);
  EXPECT_EQ(file.Image, std::vector<std::uint8_t>(data.begin() + 16, data.end()));
  EXPECT_EQ(file.FirmwareVersion, 0u);

  ASSERT_TRUE(Load(Format1(1, 0)));  // the flag without any image bytes
  EXPECT_EQ(file.ImageSize, 0);
  EXPECT_TRUE(file.Image.empty());

  ASSERT_TRUE(Load(Format1(0, 64)));  // bytes without the flag are no image
  EXPECT_EQ(file.ImageSize, 0);

  EXPECT_FALSE(Load({1, 0, 0, 0, 0, 0, 0, 0}));
}

// An image larger than the module's firmware area could only be flashed by
// erasing the whole application and then failing at the boot loader's
// sector: neither the writer nor the reader takes one.
TEST_F(QVUFileTest, ImagesLargerThanTheFirmwareAreaAreRefused) {
  constexpr std::size_t area = 0x7C000 - 0x28000;  // sectors 12 to 25
  ASSERT_TRUE(Load(Format1(1, area))) << file.ErrorText();
  EXPECT_EQ(file.ImageSize, static_cast<std::int32_t>(area));
  const std::string tooLarge =
      "the firmware image is 344065 bytes; the module's firmware area holds 344064 bytes";
  EXPECT_FALSE(Load(Format1(1, area + 1)));
  EXPECT_EQ(file.ErrorText(), tooLarge);

  TQVUFileDescription d;
  d.Image.resize(area);
  std::vector<std::uint8_t> data = Build(d);
  ASSERT_TRUE(Load(data)) << file.ErrorText();
  SetWord(data, 60, area + 1);  // the image size word, with a byte more behind it
  data.push_back(0);
  EXPECT_FALSE(Load(data));
  EXPECT_EQ(file.ErrorText(), tooLarge);

  d.Image.resize(area + 1);
  std::string error;
  EXPECT_TRUE(TQVUFileWriter::Build(d, error).empty());
  EXPECT_EQ(error, tooLarge);
}

// A file far larger than any update file is refused from its length, before
// a byte of it is read, with the limit named.
TEST_F(QVUFileTest, HugeFilesAreRefusedFromTheirLength) {
  TQVUFileDescription d;
  d.Image.assign(1000, 0x11);
  const std::string path = folder.Write("file.lvu", Build(d));
  std::filesystem::resize_file(path, 1ull << 30);
  EXPECT_FALSE(file.Load(path));
  EXPECT_EQ(file.ErrorText(), "the file is 1073741824 bytes; an update file is at most 8 MiB");
  std::filesystem::resize_file(path, TQVUFile::MaxFileSize);
  EXPECT_TRUE(file.Load(path)) << "the limit itself is allowed: " << file.ErrorText();
}

TEST_F(QVUFileTest, RoundTripsPlainAndScrambledBodies) {
  const std::array<std::uint32_t, 4> seedSets[] = {
      {0, 0, 0, 0},                      // plain
      {0x1234, 0x5678, 0x9ABC, 0xDEF0},  // the second pair decides
      {0x1234, 0x5678, 0, 0},            // second pair (0, 0) after a first pair still regenerates
      {0, 0, 0, 1},
      {42, 43, 42, 43},
  };
  for (const auto& seeds : seedSets) {
    TQVUFileDescription d = FullDescription();
    d.Seeds = seeds;
    ASSERT_TRUE(Load(Build(d))) << file.ErrorText();
    SCOPED_TRACE(seeds[3]);
    const bool scrambled = seeds != std::array<std::uint32_t, 4>{};
    EXPECT_EQ(file.HasScrambledBody(), scrambled);
    ExpectLoaded(file, d);
  }
}

// A file laid out by hand from the format, its parts out of reading order:
// the table of setup records first, a record that is not for this reader,
// the record that is, the image, and the file's filter with its lists last.
// Scrambled, every body read continues the decoding of the one before it,
// the rejected record's header included; the table stays plain.
std::vector<std::uint8_t> HandBuilt(std::uint32_t format, const std::array<std::uint32_t, 4>& seeds) {
  constexpr std::size_t table = 76, skipped = 92, record = 200, image = 373, filter = 413, size = 458;
  HandBuiltFile f(size);
  f.Word(0, format);
  f.Word(8, 0x0BADF00D);  // boot parameter
  f.Word(12, 66572);      // firmware version
  for (std::size_t i = 0; i < 4; ++i) f.Word(16 + 4 * i, seeds[i]);
  const std::uint32_t fileFilter[] = {filter, 2, filter + 5, 0, 0, 2, filter + 37};
  for (std::size_t i = 0; i < 7; ++i) f.Word(32 + 4 * i, fileFilter[i]);
  f.Word(60, 40);  // image size
  f.Word(64, image);
  f.Word(68, 2);  // setup records
  f.Word(72, table);

  f.Word(table + 4, skipped);
  f.Word(table + 12, record);
  f.Word(skipped + 4, 1);  // not for this reader
  f.Text(skipped + 8, "Skipped");

  f.Text(record + 8, std::string(64, 'R'));  // a name that fills its field
  const std::uint32_t recordFilter[] = {108, 0, 0, 1, 113, 1, 129};
  for (std::size_t i = 0; i < 7; ++i) f.Word(record + 72 + 4 * i, recordFilter[i]);
  f.Word(record + 100, 2);  // sections
  f.Word(record + 104, 133);
  f.Byte(record + 108, 0);  // kind test off
  f.Word(record + 109, 0x08);
  f.Text(record + 113, "ABCDEFGHIJKLMNOP");  // fills its 16 bytes: no terminator
  f.Word(record + 129, static_cast<std::uint32_t>(-3));
  const std::size_t sections = record + 133;
  f.Byte(sections, 2);  // Modify "System" item 3 "Equal [=]" 4
  f.Byte(sections + 4, 2);
  f.Word(sections + 8, 3);
  f.Byte(sections + 12, 1);
  f.Word(sections + 16, 4);
  f.Byte(sections + 20, 3);  // Delete "J1850"
  f.Byte(sections + 24, 12);

  std::vector<std::uint8_t> firmware(40);
  for (std::size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<std::uint8_t>(0xA0 + i);
  f.Bytes(image, firmware);
  f.Byte(filter, 1);
  f.Word(filter + 1, 0x12C);  // kinds 3, 6 and 8; bit 8 names no kind
  f.Text(filter + 5, "LFC000123");
  f.Text(filter + 21, "LFC000124");
  f.Word(filter + 37, 5);
  f.Word(filter + 41, static_cast<std::uint32_t>(-1));

  // The body reads in the reader's order: (offset, length).
  const std::pair<std::size_t, std::size_t> reads[] = {
      {filter, 5},   {filter + 5, 32},  {filter + 37, 8},   {image, 40},       {skipped, 108},
      {record, 108}, {record + 108, 5}, {record + 113, 16}, {record + 129, 4}, {sections, 40},
  };
  for (const auto& [at, length] : reads) f.Scrambled(at, length);
  return f.Take(seeds[0], seeds[1], seeds[2], seeds[3]);
}

TEST_F(QVUFileTest, ReadsHandBuiltFilesOfFormats2And3) {
  const std::pair<std::uint32_t, std::array<std::uint32_t, 4>> files[] = {
      {2, {0, 0, 0, 0}},
      {3, {0x1111, 0x2222, 0x3333, 0x4444}},
  };
  for (const auto& [format, seeds] : files) {
    SCOPED_TRACE(format);
    ASSERT_TRUE(Load(HandBuilt(format, seeds))) << file.ErrorText();
    EXPECT_EQ(file.Format, format);
    EXPECT_EQ(file.HasScrambledBody(), format == 3);
    EXPECT_EQ(file.Seeds, seeds);
    EXPECT_EQ(file.BootParameter, 0x0BADF00Du);
    EXPECT_EQ(file.FirmwareVersion, 66572u);
    ASSERT_EQ(file.ImageSize, 40);
    EXPECT_EQ(file.Image.front(), 0xA0);
    EXPECT_EQ(file.Image.back(), 0xA0 + 39);
    EXPECT_EQ(file.Filter.KindTest, 1);
    EXPECT_EQ(file.Filter.KindMask, 0x2C);
    EXPECT_EQ(file.Filter.SerialNumbers, (std::vector<std::string>{"LFC000123", "LFC000124"}));
    EXPECT_TRUE(file.Filter.ModelNumbers.empty());
    EXPECT_EQ(file.Filter.MapTypes, (std::vector<std::int32_t>{5, -1}));

    EXPECT_EQ(file.SkippedSetupFiles(), 1);
    ASSERT_EQ(file.SetupFiles.Count(), 1u);
    const TQVSFile& record = *file.SetupFiles.Get(0);
    EXPECT_EQ(record.Name, std::string(64, 'R'));
    EXPECT_EQ(record.Filter.KindTest, 0);
    EXPECT_EQ(record.Filter.ModelNumbers, std::vector<std::string>{"ABCDEFGHIJKLMNOP"});
    EXPECT_EQ(record.Filter.MapTypes, std::vector<std::int32_t>{-3});
    ASSERT_EQ(record.Sections.Count(), 2u);
    const TQVSFileSection& modify = *record.Sections.Get(0);
    EXPECT_EQ(modify.Action(), 2);
    EXPECT_EQ(modify.BlockType(), 2);
    EXPECT_EQ(modify.ItemNumber(), 3);
    EXPECT_EQ(modify.Operator(), 1);
    EXPECT_EQ(modify.Operand(), 4);
    EXPECT_EQ(record.Sections.Get(1)->Action(), 3);
    EXPECT_EQ(record.Sections.Get(1)->BlockType(), 12);
  }
}

TEST_F(QVUFileTest, ScramblesTheBodyButNotTheHeaderOrTheRecordTable) {
  TQVUFileDescription d = FullDescription();
  const std::vector<std::uint8_t> plain = Build(d);
  d.Seeds = {1, 2, 3, 4};
  const std::vector<std::uint8_t> scrambled = Build(d);
  ASSERT_EQ(plain.size(), scrambled.size());
  EXPECT_TRUE(std::equal(plain.begin() + 32, plain.begin() + TQVUFile::HeaderSize, scrambled.begin() + 32));
  const std::size_t table = WordAt(plain, 72);
  const std::size_t tableEnd = table + 8 * WordAt(plain, 68);
  EXPECT_TRUE(std::equal(plain.begin() + table, plain.begin() + tableEnd, scrambled.begin() + table));
  EXPECT_FALSE(std::equal(plain.begin() + TQVUFile::HeaderSize, plain.begin() + table,
                          scrambled.begin() + TQVUFile::HeaderSize));
  EXPECT_FALSE(std::equal(plain.begin() + tableEnd, plain.end(), scrambled.begin() + tableEnd));
}

TEST_F(QVUFileTest, RejectsDamagedHeaders) {
  std::vector<std::uint8_t> data = Build(FullDescription());
  SetWord(data, 4, 1);
  EXPECT_FALSE(Load(data));

  data = Build(FullDescription());
  SetWord(data, 0, 4);
  EXPECT_FALSE(Load(data));
  EXPECT_EQ(file.ErrorText(), "unknown update file format 4");

  EXPECT_FALSE(file.Load(folder.File("absent.lvu")));
  EXPECT_EQ(file.ErrorText(), "cannot open the file");
}

// Counts and offsets come from the file: every one that points beyond the
// end fails the load before anything is allocated for it.
TEST_F(QVUFileTest, RejectsCountsAndOffsetsBeyondTheEnd) {
  const std::vector<std::uint8_t> good = Build(FullDescription());
  const std::uint32_t size = static_cast<std::uint32_t>(good.size());
  struct Case {
    std::size_t word;
    std::uint32_t value;
  };
  const Case cases[] = {
      {32, size - 4},    // filter record runs past the end
      {36, 0x10000000},  // serial-number count
      {40, 0xFFFFFFF8},  // serial-number offset
      {44, 0xFFFFFFFF},  // model-number count
      {52, size / 4},    // map-type count
      {60, 0xFFFFFFFF},  // image size
      {60, size},        // image size larger than what follows its offset
      {64, size},        // image offset at the end
      {64, 0xFFFFFF00},  // image offset far beyond the end
      {68, 0x20000000},  // number of setup records
      {72, size - 8},    // record table runs past the end
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> data = good;
    SetWord(data, c.word, c.value);
    EXPECT_FALSE(Load(data)) << "word " << c.word << " = " << c.value;
    EXPECT_TRUE(file.Image.empty());
  }
}

TEST_F(QVUFileTest, TruncatedFilesFailOrLoseOnlyTheirLastRecords) {
  TQVUFileDescription d = FullDescription();
  d.Seeds = {0, 0, 5, 6};
  d.Image.resize(100);
  const std::vector<std::uint8_t> data = Build(d);
  const std::size_t recordsStart = WordAt(data, 72) + 8 * WordAt(data, 68);
  // Every third length reaches each part of the file at several points.
  for (std::size_t length = 0; length < data.size(); length += 3) {
    const bool loaded =
        Load(std::vector<std::uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length)));
    if (length < recordsStart) {
      EXPECT_FALSE(loaded) << length;
    } else {
      ASSERT_TRUE(loaded) << length;
      EXPECT_LT(file.SetupFiles.Count(), d.SetupFiles.size());
      EXPECT_EQ(file.SkippedSetupFiles() + static_cast<int>(file.SetupFiles.Count()), 3);
    }
  }
}

TEST_F(QVUFileTest, SkipsABadRecordAndReadsTheNext) {
  TQVUFileDescription d = FullDescription();
  std::vector<std::uint8_t> data = Build(d);
  const std::size_t table = WordAt(data, 72);
  SetWord(data, WordAt(data, table + 8 * 0 + 4) + 4, 1);         // first record: reserved word set
  SetWord(data, WordAt(data, table + 8 * 1 + 4) + 100, 100000);  // second: sections beyond the end
  ASSERT_TRUE(Load(data));
  EXPECT_EQ(file.SkippedSetupFiles(), 2);
  ASSERT_EQ(file.SetupFiles.Count(), 1u);
  EXPECT_EQ(file.SetupFiles.Get(0)->Name, "Empty");
}

// Many table entries naming the same large record would otherwise multiply
// the sections read by the number of entries.
TEST_F(QVUFileTest, RecordsSharingTheirBytesCannotMultiplyWhatIsRead) {
  TQVUFileDescription d;
  d.SetupFiles.resize(1);
  d.SetupFiles[0].Sections.assign(1000, Section(2, 2, 3, 1, 4));
  std::vector<std::uint8_t> data = Build(d);
  const std::uint32_t record = WordAt(data, WordAt(data, 72) + 4);
  const std::uint32_t entries = 2000;
  SetWord(data, 68, entries);
  SetWord(data, 72, static_cast<std::uint32_t>(data.size()));
  for (std::uint32_t i = 0; i < entries; ++i) {
    bytes::Writer entry;
    entry.Write(i);
    entry.Write(record);
    data.insert(data.end(), entry.Data().begin(), entry.Data().end());
  }
  ASSERT_TRUE(Load(data));
  std::size_t sections = 0;
  for (const auto& setup : file.SetupFiles.Hold()) sections += setup->Sections.Count();
  EXPECT_GT(file.SetupFiles.Count(), 0u);
  EXPECT_GT(file.SkippedSetupFiles(), 0);
  EXPECT_LE(sections * TQVSFileSection::RecordSize, TQVSStreamReader::ReadBudgetFactor * data.size());
}

}  // namespace
