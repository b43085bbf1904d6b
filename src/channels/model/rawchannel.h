// One live quantity of a module, as the module sends it, and the list that
// owns a module's channels.
//
// Threading: a module's polling thread writes `Value` and `Valid` and reads
// `Active`; the main thread subscribes and reads values. Both hold the owning
// list's lock around each such step; the channel objects carry no lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/locklist.h"

// How the bytes of `TRawChannel::Value` are read, and how many the module sends.
enum TChannelKind : std::uint8_t {
  ckU8 = 0,
  ckS8 = 1,
  ckU16 = 2,
  ckS16 = 3,
  ckU32 = 4,
  ckS32 = 5,
  ckF32 = 6,
  ckF64 = 7,
  ckNone = 255,  // flag channels: the value comes from another channel
};

// Bytes the module sends for a channel of this kind; 0 for kinds above 7.
int ValueSize(std::uint8_t kind);

class TRawChannel {
 public:
  TRawChannel(std::uint32_t id, bool polled);
  virtual ~TRawChannel() = default;
  TRawChannel(const TRawChannel&) = delete;
  TRawChannel& operator=(const TRawChannel&) = delete;

  // A polled channel counts its subscribers and is `Active` while it has
  // any; the count never goes below 0.
  virtual void Subscribe();
  virtual void Unsubscribe();
  // The value read by `Kind`; 0.0 while not `Valid`.
  [[nodiscard]] virtual double GetValue() const;

  std::array<std::uint8_t, 8> Value{};  // little-endian at the start
  std::uint8_t Kind = ckNone;
  std::uint32_t Id;
  bool Polled;
  bool Valid = false;
  bool Active = false;
  std::int32_t SubscriberCount = 0;
  std::int32_t Decimals = 0;
  bool Clamp = false;
  double Min = 0.0;
  double Max = 0.0;
  std::string Name;
};

int ValueSize(const TRawChannel& channel);

// The channels of one module; owns them. A caller holds the list (Hold)
// around a find-and-use step.
class TRawChannelList : public TLockList<std::unique_ptr<TRawChannel>> {
 public:
  // The first channel with this id, or null.
  TRawChannel* FindById(std::uint32_t id);
};
