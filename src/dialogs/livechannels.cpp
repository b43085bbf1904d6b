/*
 * Keeps the list of channels subscribed through the channel manager for a module copied at
 * construction. Without that module Subscribe does nothing and Updating is false; Value
 * dereferences the module, so it is read only while Updating.
 */
#include "dialogs/livechannels.h"

#include <algorithm>

#include "channels/devices/channelmanager.h"
#include "session/qt/modulesessionqt.h"

TLiveChannels::TLiveChannels(TChanManager* channels, const TModuleSessionQt* session) : channels_(channels) {
  if (channels_ && session && session->Session().Module()) module_ = *session->Session().Module();
}

TLiveChannels::~TLiveChannels() {
  for (std::uint32_t channel : subscribed_) channels_->Unsubscribe(*module_, channel);
}

void TLiveChannels::Subscribe(std::uint32_t channel) {
  if (!module_) return;
  channels_->Subscribe(*module_, channel);
  subscribed_.push_back(channel);
}

void TLiveChannels::Unsubscribe(std::uint32_t channel) {
  // Unknown channels are ignored; a channel subscribed twice is listed twice and needs two calls.
  const auto found = std::find(subscribed_.begin(), subscribed_.end(), channel);
  if (found == subscribed_.end()) return;
  channels_->Unsubscribe(*module_, channel);
  subscribed_.erase(found);
}

bool TLiveChannels::Updating() const { return module_ && channels_->IsUpdating(*module_); }

double TLiveChannels::Value(std::uint32_t channel) const { return channels_->GetValue(*module_, channel); }
