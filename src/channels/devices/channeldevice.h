// The live-data side of one module: its channel table, its polling thread,
// and subscribe / unsubscribe / read by channel id. One subclass per module
// family builds that family's table in its constructor; the owner then calls
// Start, so the thread only ever sees a complete table.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/model/rawchannel.h"
#include "channels/model/rawvaluesink.h"
#include "channels/model/swchannel.h"
#include "device/discovery/deviceid.h"

class TDevManager;
class TUpdateThread;

// How a channel device finds its module again.
enum TLookupMode : std::uint8_t {
  LookupExact = 0,     // the very device: DriverOf, TDeviceID::Equals
  LookupMatching = 1,  // any connected device of that identity: DriverFor, TDeviceID::Matches
};

class TChannelDevice {
 public:
  // Copies the identity and creates the empty channel list. The subclass
  // reads the module's configuration and builds the table; no thread runs yet.
  TChannelDevice(TDevManager* devManager, std::uint8_t lookupMode, const TDeviceID& deviceID);
  // Stops the polling thread (at the latest after one cycle), then frees it
  // and the channels.
  virtual ~TChannelDevice();
  TChannelDevice(const TChannelDevice&) = delete;
  TChannelDevice& operator=(const TChannelDevice&) = delete;

  // Starts the polling thread that fits the module kind (none for a kind
  // without live data). Called once the device is built; a second call does
  // nothing.
  void Start();

  // Reads what the conversions need from the module; empty here.
  virtual void ReadConfiguration() {}
  // Fills `Channels` from the family's table.
  virtual void BuildChannels() = 0;

  // By channel id, under the channel lock; an id the table does not hold
  // does nothing and reads 0.0.
  void Subscribe(std::uint32_t id);
  void Unsubscribe(std::uint32_t id);
  double GetValue(std::uint32_t id);
  // True when the channel's value stands on received data: a polled channel
  // that is valid, or a computed or flag channel whose sources all are.
  bool HasValue(std::uint32_t id);
  // True for a computed or flag channel that has no source in this module's
  // layout (a summary of outputs the module does not have): it reads 0.0
  // whenever the module answers, and HasValue is false for it.
  bool IsSourceless(std::uint32_t id);
  static bool IsSourceless(const TRawChannel& channel);

  // The channel's value while the module delivers and the value stands on
  // received data (HasValue); no value otherwise, which is not 0.0. One
  // step under the channel lock.
  std::optional<double> Reading(std::uint32_t id);

  // Whether `id` names this device's module, by its lookup mode.
  [[nodiscard]] bool Identifies(const TDeviceID& id) const;

  const TDeviceID DeviceID;
  const std::uint8_t LookupMode;
  // Guarded by its own lock: the polling thread writes values and validity,
  // the owner's thread subscribes and reads; both hold the lock around each
  // step. Complete before Start; channels are only destroyed with the device.
  TRawChannelList Channels;
  // Null until Start.
  std::unique_ptr<TUpdateThread> Thread;
  // True after a successful poll; false while the module is missing or has
  // stopped answering. Written by the polling thread only; read without a lock.
  std::atomic<bool> Updating{false};
  TDevManager* const DevManager;
  // Called on the polling thread at the end of each poll that stored or
  // cleared values or changed `Updating`, outside the channel lock; set
  // before Start.
  std::function<void()> OnSample;

 protected:
  // Table building: sets the attributes and adds the channel.
  void AddChannel(std::unique_ptr<TRawChannel> channel, std::uint8_t kind, const std::string& name,
                  std::int32_t decimals, bool clamp = false, double min = 0.0, double max = 0.0);
  // A polled channel of the family's class.
  void AddPolled(std::uint32_t id, std::uint8_t kind, const std::string& name, std::int32_t decimals = 0,
                 double min = 0.0, double max = 0.0);
  // A computed channel of the family's class; a source id of 0 or one not
  // (yet) in the table gives no source.
  void AddComputed(std::uint32_t id, std::uint8_t kind, const std::string& name, std::int32_t decimals,
                   std::uint32_t sourceId1, std::uint32_t sourceId2 = 0);
  void AddFlag(std::uint32_t id, const std::string& name, std::uint32_t sourceId, int bit);
  // Flags of one word: ids firstId, firstId+1, ... for bits 0, 1, ...
  void AddFlags(std::uint32_t firstId, std::uint32_t sourceId, const std::vector<std::string>& names);

  // An instance of the family's computed-channel class.
  virtual std::unique_ptr<TSWChannel> MakeChannel(std::uint32_t id, TRawChannel* source1, TRawChannel* source2,
                                                  bool polled) = 0;

 private:
  static bool HasValue(const TRawChannel& channel, int depth);

  // What the polling thread writes through: `Channels` and `Updating`. A
  // member rather than a base, so that nothing the thread calls changes while
  // the subclass parts are destroyed before the thread is stopped.
  class TSink final : public TRawValueSink {
   public:
    explicit TSink(TChannelDevice& device) : device_(device) {}
    std::vector<TWatchedChannel> WatchedChannels() override;
    void StoreValues(std::span<const TRawValue> values) override;
    void ClearValues(std::span<const TWatchedChannel> channels) override;
    void ClearAllValues() override;
    void SetUpdating(bool updating) override;
    void EndPoll() override;

   private:
    void Invalidate(TRawChannel& channel);

    TChannelDevice& device_;
    // Whether the poll under way changed anything; the polling thread's.
    bool changed_ = false;
  };
  TSink sink_{*this};
};

// The channel manager's devices, in creation order; owns them.
class TChannelDeviceList : public TLockList<std::unique_ptr<TChannelDevice>> {
 public:
  void Lock() const { LockList(); }
  void Unlock() const { UnlockList(); }

  // The first device that identifies `id` by its own lookup mode, or null.
  TChannelDevice* FindByDeviceID(const TDeviceID& id);
};
