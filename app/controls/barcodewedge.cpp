/*
 * Recognises barcode scans in the stream of typed characters with a small state machine shared by
 * the whole program. BarcodeWedgeFilterChar moves it from idle through the slash, the percent sign
 * and the kind character into collecting text, and BarcodeWedgeEnd or the start of another code
 * finishes it and fires the matching event. A timer runs between characters; when it expires or
 * the prefix breaks off, the held prefix characters are sent on to the focus window.
 */
#include "controls/barcodewedge.h"

#include <cctype>

#include "afx/wnd.h"

namespace {

constexpr UINT kTimeout = 150;
// From kFirstKind to kLastKind the state itself names the kind of code being collected. KindState
// hands these numbers out and FireCurrent switches on them, so a new kind needs both places and a
// new kLastKind.
enum { kIdle = 0, kSlash = 1, kSlashPercent = 2, kFirstKind = 3, kLastKind = 13 };

struct Decoder {
  int state = kIdle;
  UINT_PTR timer = 0;
  // The key data of the swallowed prefix characters is kept so that Release can send them again
  // unchanged.
  LPARAM slashData = 0;
  LPARAM percentData = 0;
  CString text;
  EventSource* source = nullptr;
};

Decoder& State() {
  static Decoder decoder;
  return decoder;
}

int KindState(WPARAM character) {
  // Compared as the C run time's toupper sees it, so lower-case kinds count too.
  const int upper = character < 128 ? std::toupper((int)character) : (int)character;
  // A character that is no kind gives kIdle, which the caller takes as the end of the prefix.
  switch (upper) {
    case 'S':
      return 3;
    case 'I':
      return 4;
    case 'O':
      return 5;
    case 'R':
      return 6;
    case 'D':
      return 7;
    case 'P':
      return 8;
    case 'C':
      return 9;
    case 'T':
      return 10;
    case 'K':
      return 11;
    case 'H':
      return 12;
    case '.':
      return 13;
    default:
      return kIdle;
  }
}

// With no window, each SetTimer call makes a new timer and ignores the id passed in. The old one
// must be disarmed first or it would go on running.
void Arm(Decoder& d) { d.timer = SetTimer(nullptr, 0, kTimeout, BarcodeWedgeTimerProc); }

void Disarm(Decoder& d) {
  if (d.timer) KillTimer(nullptr, d.timer);
  d.timer = 0;
}

// Re-sends a held character to the focus window as it came.
void Release(WPARAM character, LPARAM data) {
  // SendMessage goes straight to the window and not through the message queue. Without a focus
  // window the character is dropped.
  if (HWND focus = GetFocus()) SendMessage(focus, WM_CHAR, character, data);
}

template <class E>
void FireCode(Decoder& d, const CString& text) {
  E event(text);
  if (d.source) d.source->Fire(event);
}

void FireCurrent(Decoder& d) {
  const CString text = d.text;
  switch (d.state) {
    case 3:
      FireCode<BCSubjectEvent>(d, text);
      break;
    case 4:
      FireCode<BCImageEvent>(d, text);
      break;
    case 5:
      FireCode<BCOrderEvent>(d, text);
      break;
    case 6:
      FireCode<BCRetouchEvent>(d, text);
      break;
    case 7:
      FireCode<BCDetailsEvent>(d, text);
      break;
    case 8:
      FireCode<BCPoseEvent>(d, text);
      break;
    case 9:
      FireCode<BCCommandEvent>(d, text);
      break;
    case 10:
      FireCode<BCTicketEvent>(d, text);
      break;
    case 11:
      FireCode<BCKeyEvent>(d, text);
      break;
    case 12:
      FireCode<BCHeightEvent>(d, text);
      break;
    case 13:
      FireCode<BCCustomerEvent>(d, text);
      break;
    default:
      break;
  }
}

void EndCode(Decoder& d) {
  Disarm(d);
  const int state = d.state;
  // The decoder is idle again before the sinks run, so a sink may type or scan itself.
  d.state = kIdle;
  // The sinks get a private copy, as a scan started from inside one of them overwrites the shared
  // state and text.
  Decoder snapshot;
  snapshot.state = state;
  snapshot.text = d.text;
  snapshot.source = d.source;
  d.text.Empty();
  FireCurrent(snapshot);
}

}  // namespace

void SetBarcodeEventSource(EventSource* source) { State().source = source; }

bool BarcodeWedgeFilterChar(WPARAM character, LPARAM keyData) {
  Decoder& d = State();
  // Each further character stops the running timer; the branches that stay inside a code arm a new
  // one.
  if (d.state != kIdle) Disarm(d);
  switch (d.state) {
    case kIdle:
      if (character != u'/') return false;
      d.slashData = keyData;
      d.state = kSlash;
      Arm(d);
      return true;
    case kSlash:
      if (character == u'%') {
        d.percentData = keyData;
        d.state = kSlashPercent;
        Arm(d);
        return true;
      }
      // Typing "/a" ends here: the held slash is sent first, then false lets the "a" go its normal
      // way, so the order is kept.
      d.state = kIdle;
      Release(u'/', d.slashData);
      return false;
    case kSlashPercent:
      if (int kind = KindState(character); kind != kIdle) {
        d.state = kind;
        Arm(d);
        return true;
      }
      d.state = kIdle;
      Release(u'/', d.slashData);
      Release(u'%', d.percentData);
      return false;
    default: {
      d.text.AppendChar((char16_t)character);
      const int length = d.text.GetLength();
      // After "/%C12/%" the text is "12/%"; it is cut to "12" and fired. The length test asks for
      // at least one character of code before the new prefix.
      if (length >= 3 && d.text[length - 2] == u'/' && d.text[length - 1] == u'%') {
        // The next code follows without Enter.
        d.text.Truncate(length - 2);
        EndCode(d);
        // Replaying the prefix puts the decoder where it waits for the kind character of the next
        // code.
        BarcodeWedgeFilterChar(u'/', d.slashData);
        BarcodeWedgeFilterChar(u'%', d.percentData);
        return true;
      }
      Arm(d);
      return true;
    }
  }
}

bool BarcodeWedgeEnd(WPARAM virtualKey) {
  Decoder& d = State();
  // Enter is swallowed only while text is being collected; in the idle and prefix states it stays
  // an ordinary key.
  if (d.state < kFirstKind || d.state > kLastKind || virtualKey != VK_RETURN) return false;
  EndCode(d);
  return true;
}

void CALLBACK BarcodeWedgeTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  Decoder& d = State();
  // The timer would repeat, so it is stopped on its first tick.
  Disarm(d);
  const int state = d.state;
  d.state = kIdle;
  // Text collected after a kind character is thrown away on a time-out; only a bare prefix is
  // given back.
  d.text.Empty();
  if (state == kSlash) {
    Release(u'/', d.slashData);
  } else if (state == kSlashPercent) {
    Release(u'/', d.slashData);
    Release(u'%', d.percentData);
  }
}
