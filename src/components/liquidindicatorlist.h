// The read-outs of one gauge, guarded by a recursive lock. The list does not
// own them: the gauge, their parent, does; Clear destroys them.
#pragma once

#include <QList>

#include <mutex>

class TVQLiquidIndicator;

class TLiquidIndicatorList {
 public:
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }

  // Adds the read-out unless it is already listed; returns its index.
  int Add(TVQLiquidIndicator* indicator);
  int IndexOf(const TVQLiquidIndicator* indicator) const;
  // Null for an index outside the list.
  TVQLiquidIndicator* Get(int index) const;
  int Count() const;
  void Clear();

 private:
  mutable std::recursive_mutex mutex_;
  QList<TVQLiquidIndicator*> items_;
};
