// The read-outs of one gauge, guarded by a recursive lock. The list does not
// own them: the gauge, their parent, does; Clear destroys them.
#pragma once

#include "common/locklist.h"

class TVQLiquidIndicator;

class TLiquidIndicatorList : public TLockList<TVQLiquidIndicator*> {
 public:
  void Lock() const { LockList(); }
  void Unlock() const { UnlockList(); }

  // Destroys every read-out, then empties the list.
  void Clear();
};
