// A locked list of event handlers (object + function), for change
// notifications that several objects subscribe to. Handlers compare equal
// when both their function and their object are equal, so an object can
// remove exactly what it added.
#pragma once

#include "common/locklist.h"

struct TNotifyEvent {
  using Function = void (*)(void* object, void* sender);

  Function Code = nullptr;
  void* Object = nullptr;

  bool operator==(const TNotifyEvent&) const = default;
  explicit operator bool() const { return Code != nullptr; }
  void operator()(void* sender) const {
    if (Code) Code(Object, sender);
  }

  // The handler that calls `object->*Method(sender)`:
  //   TNotifyEvent::Of<&TFormMain::DevicesChanged>(this)
  template <auto Method, typename T>
  static TNotifyEvent Of(T* object) {
    return {[](void* o, void* sender) { (static_cast<T*>(o)->*Method)(sender); }, object};
  }
};

// Handlers are kept as copies: the same handler may be listed twice, and
// IndexOf and Remove find the first equal one.
class TNotifyEventList : public TLockList<TNotifyEvent> {
 public:
  // Calls every handler with `sender`, in list order.
  void Fire(void* sender);
};
