// Update files laid out byte by byte, independent of the project's writer:
// words and texts put at the offsets the format gives, and the scrambled
// parts encoded in the order the format reads them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "update/file/dataencoder.h"

class HandBuiltFile {
 public:
  explicit HandBuiltFile(std::size_t size) : bytes_(size, 0) {}

  void Word(std::size_t offset, std::uint32_t value) {
    ASSERT_TRUE(bytes::Put(std::span<std::uint8_t>(bytes_), offset, value)) << offset;
  }
  void Byte(std::size_t offset, std::uint8_t value) { bytes_.at(offset) = value; }
  void Bytes(std::size_t offset, const std::vector<std::uint8_t>& data) {
    ASSERT_LE(offset + data.size(), bytes_.size());
    std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  // A text in a zero-padded field; one that fills the field has no terminator.
  void Text(std::size_t offset, const std::string& text) {
    Bytes(offset, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  // Marks [offset, offset + length) as read through the decoding read, in
  // the order of the calls.
  void Scrambled(std::size_t offset, std::size_t length) { scrambled_.emplace_back(offset, length); }

  // The file: the marked parts scrambled with the seed pairs (the second
  // decides), when any seed is non-zero.
  std::vector<std::uint8_t> Take(std::uint32_t s0, std::uint32_t s1, std::uint32_t s2, std::uint32_t s3) {
    if (s0 != 0 || s1 != 0 || s2 != 0 || s3 != 0) {
      TDataEncoder encoder;
      encoder.SetSeed(s0, s1);
      encoder.SetSeed(s2, s3);
      for (const auto& [offset, length] : scrambled_)
        encoder.Encode(std::span<std::uint8_t>(bytes_).subspan(offset, length));
    }
    return std::move(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::pair<std::size_t, std::size_t>> scrambled_;
};

// Format 1: the 16-byte header (format, a word nobody reads, boot
// parameter, image flag) and the image behind it.
inline std::vector<std::uint8_t> Format1File(std::uint32_t imageFlag,
                                             const std::vector<std::uint8_t>& image) {
  HandBuiltFile file(16 + image.size());
  file.Word(0, 1);
  file.Word(4, 0xDEAD);
  file.Word(8, 0x1234);
  file.Word(12, imageFlag);
  file.Bytes(16, image);
  return file.Take(0, 0, 0, 0);
}
