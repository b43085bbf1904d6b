#include "channels/model/swchannel.h"

TSWChannel::TSWChannel(std::uint32_t id, TRawChannel* source1, TRawChannel* source2, bool polled)
    : TRawChannel(id, polled), Source1(source1), Source2(source2) {}

void TSWChannel::Subscribe() {
  TRawChannel::Subscribe();
  if (Polled) return;
  if (Source1) Source1->Subscribe();
  if (Source2) Source2->Subscribe();
}

void TSWChannel::Unsubscribe() {
  // An unsubscribe without a matching subscribe must not take away the
  // subscriptions other consumers hold on the sources.
  if (SubscriberCount <= 0) return;
  TRawChannel::Unsubscribe();
  if (Polled) return;
  if (Source1) Source1->Unsubscribe();
  if (Source2) Source2->Unsubscribe();
}
