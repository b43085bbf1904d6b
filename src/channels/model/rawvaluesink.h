// The side of a channel device that its polling thread writes to: which
// channels to ask the module for, the raw values it sent, and whether it is
// delivering at all. The thread sees its device only through this. EndPoll
// closes each poll: a poll that stored or cleared values or changed the
// delivering state is handed on as one sample to the device's sample
// listeners (the live values that the views show, the data log recorder),
// after all its values are in; a poll that changed nothing (a module still
// missing) hands nothing on.
//
// Threading: the polling thread calls these while the owner's thread
// subscribes and reads the same channels. Each call is one step under the
// channel list's lock; SetUpdating needs no lock (the flag is atomic). The
// table is complete before the thread starts and keeps its channels until
// the thread has stopped, so ids the thread collected stay valid.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// A channel to ask the module for: its id and the bytes the module sends for it.
struct TWatchedChannel {
  std::uint8_t id;
  int size;
};

// Raw bytes for one channel, as the module sent them (little-endian).
struct TRawValue {
  std::uint32_t channelId;
  std::span<const std::uint8_t> bytes;
};

class TRawValueSink {
 public:
  virtual ~TRawValueSink() = default;

  // The polled channels somebody watches, in table order.
  virtual std::vector<TWatchedChannel> WatchedChannels() = 0;
  // Copies each value to the low end of its channel's value and marks it
  // valid; a channel id the table does not hold is skipped.
  virtual void StoreValues(std::span<const TRawValue> values) = 0;
  // Marks the values of these channels not valid.
  virtual void ClearValues(std::span<const TWatchedChannel> channels) = 0;
  // Marks the value of every channel not valid.
  virtual void ClearAllValues() = 0;
  // Whether the module's polling currently succeeds. A poll that answered
  // sets it before it stores the values, so that whoever sees a new value
  // valid also sees the module delivering.
  virtual void SetUpdating(bool updating) = 0;
  // The end of a poll (a cycle of the polling thread), after its stores and
  // clears.
  virtual void EndPoll() = 0;
};
