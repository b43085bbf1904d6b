// The live channels a dialog shows, subscribed through the channel manager
// for the module the session has when the dialog opens: the channel
// device's poller reads them, the dialog only looks at the values. Every
// channel still subscribed is given up when the dialog goes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "device/discovery/deviceid.h"

class TChanManager;
class TModuleSessionQt;

class TLiveChannels {
 public:
  // Both may be null: then nothing is subscribed and no value is live.
  TLiveChannels(TChanManager* channels, const TModuleSessionQt* session);
  ~TLiveChannels();
  TLiveChannels(const TLiveChannels&) = delete;
  TLiveChannels& operator=(const TLiveChannels&) = delete;

  void Subscribe(std::uint32_t channel);
  void Unsubscribe(std::uint32_t channel);
  // The module's poller delivers values.
  [[nodiscard]] bool Updating() const;
  // The channel's value, converted; meaningful while Updating.
  [[nodiscard]] double Value(std::uint32_t channel) const;

 private:
  TChanManager* channels_;
  // The module the channels are subscribed for: a copy, so that they are
  // given up for the same module after the session has let it go.
  std::optional<TDeviceID> module_;
  std::vector<std::uint32_t> subscribed_;
};
