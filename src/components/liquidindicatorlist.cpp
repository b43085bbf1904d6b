#include "components/liquidindicatorlist.h"

#include "components/vqliquidindicator.h"

int TLiquidIndicatorList::Add(TVQLiquidIndicator* indicator) {
  std::lock_guard lock(mutex_);
  const int at = IndexOf(indicator);
  if (at >= 0) return at;
  items_.append(indicator);
  return static_cast<int>(items_.size()) - 1;
}

int TLiquidIndicatorList::IndexOf(const TVQLiquidIndicator* indicator) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(items_.indexOf(indicator));
}

TVQLiquidIndicator* TLiquidIndicatorList::Get(int index) const {
  std::lock_guard lock(mutex_);
  return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

int TLiquidIndicatorList::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(items_.size());
}

void TLiquidIndicatorList::Clear() {
  std::lock_guard lock(mutex_);
  for (TVQLiquidIndicator* indicator : items_) delete indicator;
  items_.clear();
}
