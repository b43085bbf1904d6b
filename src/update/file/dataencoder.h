// The scrambler of update-file bodies: a byte-wise running substitution over
// a 256-entry table derived from a seed pair. It hides the contents of update
// files; it is not a cipher and carries no integrity check.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

// The process-wide 32-bit linear congruential generator the scrambler draws
// from. Its constants are part of the update-file format: changing them makes
// every scrambled file unreadable.
class TScrambleGenerator {
 public:
  static constexpr std::uint32_t Multiplier = 1103515245u;
  static constexpr std::uint32_t Increment = 12345u;

  static void Seed(std::uint32_t value);
  // Advances the state and returns its bits 16 to 30 (0 to 32767).
  static std::uint32_t Draw();

  // Held by every TDataEncoder for its whole life: one scrambled stream at a
  // time may draw from the generator, or both would read garbage. Recursive,
  // so that one thread may hold two encoders (it must not interleave them).
  static std::recursive_mutex& Mutex();
};

class TDataEncoder {
 public:
  // Fixed values of the scheme, shared by the reader and the producer.
  static constexpr std::uint8_t AddendA1 = 0x5B;
  static constexpr std::uint8_t AddendA2 = 0xA7;
  static constexpr std::uint64_t StartValue = 0x56454C54524F5655ull;

  // Blocks while another encoder of the process is alive.
  TDataEncoder();
  TDataEncoder(const TDataEncoder&) = delete;
  TDataEncoder& operator=(const TDataEncoder&) = delete;

  // Stores a new seed pair and regenerates the table; the same pair again
  // changes nothing (the running state goes on).
  void SetSeed(std::uint32_t low, std::uint32_t high);
  // Builds the table from the seed pair, the starting index, and re-seeds the
  // generator.
  void Regenerate();
  // Unscrambles in place.
  void Decode(std::span<std::uint8_t> buffer);
  // Scrambles in place: the exact inverse of Decode from the same state.
  void Encode(std::span<std::uint8_t> buffer);

  [[nodiscard]] std::uint32_t SeedLow() const { return seedLow_; }
  [[nodiscard]] std::uint32_t SeedHigh() const { return seedHigh_; }
  [[nodiscard]] std::uint8_t Index() const { return State[0]; }
  [[nodiscard]] std::uint8_t Entry(std::uint8_t i) const { return State[1 + i]; }

  // Byte 0: the running index; bytes 1 to 256: table entries 0 to 255.
  std::array<std::uint8_t, 257> State{};

 private:
  void Advance(std::uint8_t plain);

  std::unique_lock<std::recursive_mutex> generatorLock_;
  std::uint32_t seedLow_ = 0;
  std::uint32_t seedHigh_ = 0;
};
