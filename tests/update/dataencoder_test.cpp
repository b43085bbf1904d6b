/*
 * Checks the byte scrambler and the file wrapper that decodes through it. TDataEncoder keeps a
 * running state built from a seed pair, and Encode and Decode each move it along. SetSeed rebuilds
 * that state only when the pair changes. TEncodedFile carries its Encoder's state from one
 * ReadDecoded to the next whatever Seek does, and a read that comes up short hands back raw bytes
 * without moving the state.
 */
#include "update/file/dataencoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "update/file/encodedfile.h"
#include "tempfiles.h"

namespace {

// Bytes 0, 1, 2 and on; the 8-bit counter wraps to 0 after 255, as in the 1000-byte vector below.
std::vector<std::uint8_t> Counting(std::size_t n) {
  std::vector<std::uint8_t> data(n);
  std::iota(data.begin(), data.end(), std::uint8_t{0});
  return data;
}

// The scheme's constants are part of the update-file format: changing any of
// them makes every scrambled file in the field unreadable. This pins them.
TEST(DataEncoder, ScramblesAsTheFileFormatFixes) {
  TDataEncoder encoder;
  // Fixed seeds so the expected bytes below can be reproduced; any change to how the table is
  // built or the state moves changes them.
  encoder.SetSeed(0x11223344u, 0x55667788u);
  std::vector<std::uint8_t> data = Counting(16);
  encoder.Encode(data);
  const std::vector<std::uint8_t> expected = {0x0F, 0x4C, 0x06, 0x17, 0xA4, 0xCA, 0x26, 0x0C,
                                              0x6B, 0xEC, 0x14, 0x8A, 0xD0, 0x9B, 0x32, 0x45};
  EXPECT_EQ(data, expected);
}

TEST(DataEncoder, DecodeUndoesEncodeFromTheSameSeeds) {
  const std::vector<std::uint8_t> plain = Counting(1000);
  std::vector<std::uint8_t> data = plain;
  {
    TDataEncoder encoder;
    encoder.SetSeed(7, 9);
    // The encoder goes out of scope here, so the separate decoder below shows that Decode needs
    // only the same seeds, not the encoder's leftover state.
    encoder.Encode(data);
  }
  EXPECT_NE(data, plain);
  TDataEncoder decoder;
  decoder.SetSeed(7, 9);
  decoder.Decode(data);
  EXPECT_EQ(data, plain);
}

TEST(DataEncoder, TableHasNoZeroEntryForAnySeed) {
  // 64 tables of 256 entries meet zero candidates many times over.
  TDataEncoder encoder;
  for (std::uint32_t seed = 1; seed <= 64; ++seed) {
    // Both seeds change every round; the product wraps modulo 2^32.
    encoder.SetSeed(seed * 0x9E3779B9u, seed);
    for (int i = 0; i < 256; ++i)
      ASSERT_NE(encoder.Entry(static_cast<std::uint8_t>(i)), 0) << "seed " << seed;
  }
}

TEST(DataEncoder, SamePairKeepsTheRunningStateAndANewPairRestarts) {
  TDataEncoder encoder;
  encoder.SetSeed(1, 2);
  // A copy of the freshly built state; the comparison below treats its first byte as the starting
  // index.
  const std::array<std::uint8_t, 257> fresh = encoder.State;
  std::vector<std::uint8_t> data(32, 0xAA);
  // Decoding 32 bytes moves the index on from where the fresh table put it.
  encoder.Decode(data);
  const std::uint8_t moved = encoder.Index();
  ASSERT_NE(moved, fresh[0]);

  encoder.SetSeed(1, 2);  // no regeneration: the index stays where decoding left it
  EXPECT_EQ(encoder.Index(), moved);

  encoder.SetSeed(3, 4);
  encoder.SetSeed(1, 2);  // regenerated: back to the fresh table and starting index
  EXPECT_EQ(encoder.State, fresh);
}

class EncodedFileTest : public ::testing::Test {
 protected:
  TempFolder folder;
};

TEST_F(EncodedFileTest, ShortDecodedReadLeavesBytesAndStateAlone) {
  const std::string path = folder.Write("short.bin", {1, 2, 3, 4, 5, 6});
  TEncodedFile file(path, TEncodedFile::Mode::Read);
  ASSERT_TRUE(file.IsOpen());
  file.SetSeedPair1(5, 6);
  // The index before any read, compared again after the short read.
  const std::uint8_t index = file.Encoder->Index();
  ASSERT_TRUE(file.Seek(4));
  std::uint8_t buffer[4] = {};
  // Only bytes 4 and 5 remain past the seek, so two come back, and they are the file's own values
  // 5 and 6, not decoded.
  EXPECT_EQ(file.ReadDecoded(buffer), 2u);
  EXPECT_EQ(buffer[0], 5);
  EXPECT_EQ(buffer[1], 6);
  EXPECT_EQ(file.Encoder->Index(), index);
}

TEST_F(EncodedFileTest, StateRunsOnAcrossReadsAndSeeks) {
  const std::string path = folder.Write("body.bin", Counting(16));
  std::vector<std::uint8_t> whole(16);
  {
    TEncodedFile file(path, TEncodedFile::Mode::Read);
    file.SetSeedPair2(10, 20);
    ASSERT_EQ(file.ReadDecoded(whole), 16u);
  }
  TEncodedFile file(path, TEncodedFile::Mode::Read);
  file.SetSeedPair2(10, 20);
  std::vector<std::uint8_t> first(8);
  std::vector<std::uint8_t> second(8);
  ASSERT_EQ(file.ReadDecoded(first), 8u);
  ASSERT_EQ(file.ReadDecoded(second), 8u);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(first, whole);

  // The same file bytes again decode differently: seeking does not rewind the state.
  ASSERT_TRUE(file.Seek(8));
  std::vector<std::uint8_t> again(8);
  ASSERT_EQ(file.ReadDecoded(again), 8u);
  // The same 8 file bytes, but the state is now 16 bytes further on.
  EXPECT_NE(again, second);
}

TEST_F(EncodedFileTest, MissingFileIsNotOpen) {
  TEncodedFile file(folder.File("absent.lvu"), TEncodedFile::Mode::Read);
  EXPECT_FALSE(file.IsOpen());
  std::uint8_t buffer[4];
  EXPECT_EQ(file.Read(buffer), 0u);
}

}  // namespace
