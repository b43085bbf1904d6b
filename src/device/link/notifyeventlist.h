// A locked list of event handlers (object + function), for change
// notifications that several objects subscribe to. Handlers compare equal
// when both their function and their object are equal, so an object can
// remove exactly what it added.
#pragma once

#include "device/link/locklist.h"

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

class TNotifyEventList : public TLockList<TNotifyEvent> {
 public:
  TNotifyEventList() = default;
  ~TNotifyEventList() override;

  // Appends a copy of the handler (the same handler may be listed twice).
  virtual int Add(const TNotifyEvent& event);
  // Index of the first equal handler, or -1.
  virtual int IndexOf(const TNotifyEvent& event);
  virtual void Remove(const TNotifyEvent& event);
  void Delete(int index) override;
  void Clear() override;
  // The handler at `index`; an empty one outside the list.
  TNotifyEvent Get(int index);
  // Calls every handler with `sender`, in list order.
  void Fire(void* sender);

 private:
  // The list owns its records; callers never hand in their own.
  using TLockList<TNotifyEvent>::Add;
  using TLockList<TNotifyEvent>::IndexOf;
};
