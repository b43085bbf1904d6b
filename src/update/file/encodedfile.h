// A binary file stream that can also read and unscramble in one step. The
// scrambler's state is owned by the stream and moves only with decoded reads:
// seeking leaves it untouched.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>

#include "update/file/dataencoder.h"

class TEncodedFile {
 public:
  enum class Mode { Read };

  // Opens `path` (Read: an existing file, read-only). Check IsOpen() before
  // use.
  TEncodedFile(const std::string& path, Mode mode);

  [[nodiscard]] bool IsOpen() const { return file_.is_open(); }

  // Plain stream operations. Read returns the number of bytes read.
  std::size_t Read(std::span<std::uint8_t> buffer);
  // Moves to an absolute position; returns false when the stream refused.
  bool Seek(std::uint64_t position);
  [[nodiscard]] std::uint64_t Size();

  // Reads buffer.size() bytes and unscrambles them. A short read leaves the
  // bytes as read and the scrambler's state where it was.
  std::size_t ReadDecoded(std::span<std::uint8_t> buffer);

  // Both set the encoder's seed pair; the update-file reader calls the first
  // with header words 16 and 20 and the second with words 24 and 28.
  void SetSeedPair1(std::uint32_t low, std::uint32_t high) { Encoder->SetSeed(low, high); }
  void SetSeedPair2(std::uint32_t low, std::uint32_t high) { Encoder->SetSeed(low, high); }

  std::unique_ptr<TDataEncoder> Encoder;

 private:
  std::fstream file_;
};
