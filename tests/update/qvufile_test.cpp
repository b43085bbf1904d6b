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
  for (const auto& setup : file.SetupFiles) sections += setup->Sections.Count();
  EXPECT_GT(file.SetupFiles.Count(), 0u);
  EXPECT_GT(file.SkippedSetupFiles(), 0);
  EXPECT_LE(sections * TQVSFileSection::RecordSize, TQVSStreamReader::ReadBudgetFactor * data.size());
}

}  // namespace
