// A software channel: polled itself, or computed from up to two other
// channels of the same module (its sources). The per-kind conversions live in
// the subclasses.
#pragma once

#include "channels/model/rawchannel.h"

class TSWChannel : public TRawChannel {
 public:
  // Sources belong to the module's channel list; a polled channel has none.
  TSWChannel(std::uint32_t id, TRawChannel* source1, TRawChannel* source2, bool polled);

  // A computed channel passes the call on to its sources, so the polled
  // channels it is made of stay active while it is watched. It counts its own
  // subscribers (it is never `Active` itself) so that an unmatched
  // unsubscribe is not passed on.
  void Subscribe() override;
  void Unsubscribe() override;

  TRawChannel* Source1;
  TRawChannel* Source2;
};
