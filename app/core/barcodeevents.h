// The events of codes read by a barcode scanner, one class per kind of code.
#pragma once

#include "core/eventbus.h"
#include "win32/cstring.h"

class BCEvent : public Event {
 public:
  explicit BCEvent(const CString& text) : m_text(text) {}
  // The code without prefix, kind character or Enter.
  CString m_text;
};

class BCSubjectEvent : public BCEvent {
 public:
  using BCEvent::BCEvent;
};
class BCImageEvent : public BCEvent {
 public:
  using BCEvent::BCEvent;
};
class BCOrderEvent : public BCEvent {
 public:
  using BCEvent::BCEvent;
};
class BCRetouchEvent : public BCEvent {
 public:
  using BCEvent::BCEvent;
};
class BCDetailsEvent : public BCEvent {
 public:
  using BCEvent::BCEvent;
};
class BCPoseEvent : public BCEvent {
 public:
  using BCEvent::BCEvent;
};
class BCCommandEvent : public BCEvent {
 public:
  using BCEvent::BCEvent;
};
class BCTicketEvent : public BCEvent {
 public:
  using BCEvent::BCEvent;
};
class BCKeyEvent : public BCEvent {
 public:
  using BCEvent::BCEvent;
  // Set by the sink that found the key.
  mutable bool m_handled = false;
};
class BCHeightEvent : public BCEvent {
 public:
  using BCEvent::BCEvent;
};
class BCCustomerEvent : public BCEvent {
 public:
  using BCEvent::BCEvent;
};
