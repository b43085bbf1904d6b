/*
 * Scrambles bytes by a running substitution: Regenerate fills a 256-entry table from the seed
 * pair, then each byte is shifted by the table entry at the running index, and Advance moves that
 * index by the plain byte and a generator draw, so Encode and Decode stay in step.
 */
#include "update/file/dataencoder.h"

namespace {

std::uint32_t generatorState = 0;

}  // namespace

void TScrambleGenerator::Seed(std::uint32_t value) { generatorState = value; }

std::uint32_t TScrambleGenerator::Draw() {
  generatorState = generatorState * Multiplier + Increment;
  return (generatorState >> 16) & 0x7FFFu;
}

std::recursive_mutex& TScrambleGenerator::Mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

TDataEncoder::TDataEncoder() : generatorLock_(TScrambleGenerator::Mutex()) {}

void TDataEncoder::SetSeed(std::uint32_t low, std::uint32_t high) {
  // A fresh encoder starts at the pair (0, 0) with an all-zero table, so SetSeed(0, 0) regenerates
  // nothing and both directions then pass bytes through unchanged.
  if (low == seedLow_ && high == seedHigh_) return;
  seedLow_ = low;
  seedHigh_ = high;
  Regenerate();
}

void TDataEncoder::Regenerate() {
  const std::uint64_t seed = (static_cast<std::uint64_t>(seedHigh_) << 32) | seedLow_;
  TScrambleGenerator::Seed(seedLow_);
  for (int i = 0; i < 256; ++i) {
    const std::uint64_t r1 = TScrambleGenerator::Draw();
    const std::uint64_t r2 = TScrambleGenerator::Draw();
    auto entry = static_cast<std::uint8_t>(r1 * seed + r2 + AddendA1);
    // A zero entry would leave its bytes unscrambled.
    while (entry == 0) entry = static_cast<std::uint8_t>(TScrambleGenerator::Draw() + AddendA2);
    State[1 + i] = entry;
  }
  std::uint8_t index = 0;
  for (int shift = 0; shift < 64; shift += 8)
    index = static_cast<std::uint8_t>(index + (StartValue >> shift));
  State[0] = static_cast<std::uint8_t>(index + Entry(index));
  // Re-seeding with a fixed value makes the draws used by Advance the same whatever the seed pair
  // was.
  TScrambleGenerator::Seed(static_cast<std::uint32_t>(StartValue));
}

void TDataEncoder::Advance(std::uint8_t plain) {
  const std::uint32_t r = TScrambleGenerator::Draw();
  const std::uint8_t x = State[0];
  State[0] = static_cast<std::uint8_t>(x + Entry(x) + plain + r);
}

void TDataEncoder::Decode(std::span<std::uint8_t> buffer) {
  for (std::uint8_t& b : buffer) {
    b = static_cast<std::uint8_t>(b + Entry(State[0]));
    Advance(b);
  }
}

void TDataEncoder::Encode(std::span<std::uint8_t> buffer) {
  for (std::uint8_t& b : buffer) {
    const std::uint8_t plain = b;
    // Example: with entry 0x10, plain 0x05 becomes 0xF5 (wrapping below zero), and Decode adds
    // 0x10 back to get 0x05.
    b = static_cast<std::uint8_t>(plain - Entry(State[0]));
    Advance(plain);
  }
}
