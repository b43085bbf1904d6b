/*
 * Deletes each read-out the list holds, then empties the list itself.
 */
#include "components/liquidindicatorlist.h"

#include "components/vqliquidindicator.h"

void TLiquidIndicatorList::Clear() {
  auto hold = Hold();
  for (TVQLiquidIndicator* indicator : hold) delete indicator;
  TLockList<TVQLiquidIndicator*>::Clear();
}
