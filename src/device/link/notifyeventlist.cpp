#include "device/link/notifyeventlist.h"

#include <vector>

TNotifyEventList::~TNotifyEventList() { Clear(); }

int TNotifyEventList::Add(const TNotifyEvent& event) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // Each entry is a record of its own, so the same handler may be listed twice.
  return TLockList<TNotifyEvent>::Add(new TNotifyEvent(event));
}

int TNotifyEventList::IndexOf(const TNotifyEvent& event) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  for (int i = 0; i < Count(); ++i) {
    const TNotifyEvent* entry = TLockList<TNotifyEvent>::Get(i);
    if (entry && *entry == event) return i;
  }
  return -1;
}

void TNotifyEventList::Remove(const TNotifyEvent& event) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  const int index = IndexOf(event);
  if (index >= 0) Delete(index);
}

void TNotifyEventList::Delete(int index) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  delete TLockList<TNotifyEvent>::Get(index);
  TLockList<TNotifyEvent>::Delete(index);
}

void TNotifyEventList::Clear() {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  while (Count() > 0) Delete(0);
  TLockList<TNotifyEvent>::Clear();
}

TNotifyEvent TNotifyEventList::Get(int index) {
  const TNotifyEvent* entry = TLockList<TNotifyEvent>::Get(index);
  return entry ? *entry : TNotifyEvent{};
}

void TNotifyEventList::Fire(void* sender) {
  // Handlers run on a copy, so that one may add or remove handlers.
  std::vector<TNotifyEvent> handlers;
  {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (int i = 0; i < Count(); ++i) handlers.push_back(Get(i));
  }
  for (const TNotifyEvent& handler : handlers) handler(sender);
}
