// One bit of another channel of the same module, read as 0.0 or 1.0.
#pragma once

#include "channels/model/rawchannel.h"

class TFlagChannel : public TRawChannel {
 public:
  // Kind none, not polled, range 0..1; `source` belongs to the module's list.
  TFlagChannel(std::uint32_t id, TRawChannel* source, int bit);

  // Passed on to the source: watching a flag keeps its word polled. Counted
  // here too, so an unmatched unsubscribe is not passed on.
  void Subscribe() override;
  void Unsubscribe() override;
  // Bit `Bit` of the source's word (8- and 16-bit sources widened by their
  // signedness first). The source's `Valid` is not consulted: storage of a
  // source never received is zero, so its flags read 0.0.
  [[nodiscard]] double GetValue() const override;

  TRawChannel* Source;
  int Bit;
};
