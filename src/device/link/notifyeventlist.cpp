#include "device/link/notifyeventlist.h"

#include <vector>

void TNotifyEventList::Fire(void* sender) {
  // Handlers run on a copy, so that one may add or remove handlers.
  std::vector<TNotifyEvent> handlers;
  {
    auto hold = Hold();
    handlers.assign(hold.begin(), hold.end());
  }
  for (const TNotifyEvent& handler : handlers) handler(sender);
}
