// Manual-reset events on opaque handles.
#pragma once

#include "trelby/trelby.h"

namespace qel {

class TRELBY_API CEvent {
 public:
  typedef struct _event_t* _handle_t;

  static _handle_t Create(bool initiallySignalled, const char* file, int line);
  static void Destroy(_handle_t& handle);
  static void Set(_handle_t handle);
  static void Reset(_handle_t handle);
  // A negative time waits without limit; true when the event was signalled.
  static bool Wait(_handle_t handle, int milliseconds);
  static bool IsValid(_handle_t handle);

  CEvent& operator=(const CEvent&) { return *this; }
};

}  // namespace qel
