// Command targets, message maps and command-update objects.
//
// A message map is a static table per class, chained to its base class's table. Each entry
// carries a small thunk that unpacks the message parameters and calls the handler, so a
// derived class handles a message by listing it:
//
//   BEGIN_MESSAGE_MAP(CMyView, CWnd)
//     ON_WM_PAINT()
//     ON_COMMAND(ID_EDIT_COPY, OnEditCopy)
//     ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, OnUpdateEditCopy)
//     ON_MESSAGE(WM_MYMESSAGE, OnMyMessage)
//   END_MESSAGE_MAP()
#pragma once

#include <atomic>

#include <cstddef>

#include "afx/afxtypes.h"
#include "com/combase.h"
#include "win32/cstring.h"

class CCmdTarget;
class CCmdUI;
class CWnd;

typedef LRESULT (*AFX_PMSG_THUNK)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // window message, or WM_COMMAND / WM_NOTIFY
  UINT nCode;     // command or notification code
  UINT nID;       // first control or command id
  UINT nLastID;   // last id of a range
  AFX_PMSG_THUNK pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Filled instead of calling the handler when a caller only asks whether one exists.
struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget;
  AFX_PMSG_THUNK pfn;
};

class CObject {
 public:
  virtual ~CObject() = default;
};

// A command target's COM interfaces: each entry hands out a nested object of the target.
struct AFX_INTERFACEMAP_ENTRY {
  const IID* piid;  // null ends the table
  IUnknown* (*part)(CCmdTarget* target);
};

struct AFX_INTERFACEMAP {
  const AFX_INTERFACEMAP* (*pfnGetBaseMap)();
  const AFX_INTERFACEMAP_ENTRY* pEntry;
};

class CCmdTarget : public CObject {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;

  // Looks the command up in this object's message map; nCode is CN_COMMAND, CN_UPDATE_COMMAND_UI
  // (pExtra the CCmdUI) or a control notification. With pHandlerInfo the handler is only found.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

  // The first entry of this object's maps for a message (and code and id for commands).
  static const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);

  // COM: the target starts with one reference, its creator's; the last release calls
  // OnFinalRelease. Nested interface objects count on the controlling unknown.
  ULONG InternalAddRef();
  ULONG InternalRelease();
  HRESULT InternalQueryInterface(const void* iid, void** ppv);
  ULONG ExternalAddRef();
  ULONG ExternalRelease();
  HRESULT ExternalQueryInterface(const void* iid, void** ppv);
  IUnknown* GetControllingUnknown();
  // The interface part for iid without a reference, or null.
  IUnknown* GetInterface(const void* iid);
  virtual void OnFinalRelease();

  // Taken and given back on any thread: a page is held by the print's workers and its owner.
  std::atomic<LONG> m_dwRef = 1;
  IUnknown* m_pOuterUnknown = nullptr;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  static const AFX_INTERFACEMAP* GetThisInterfaceMap();
  virtual const AFX_INTERFACEMAP* GetInterfaceMap() const;

 private:
  struct XInnerUnknown : public IUnknown {
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
  } m_xInnerUnknown;
  friend struct XInnerUnknown;
};

// Interface maps of command targets, listed like message maps:
//
//   class CPage : public CCmdTarget {
//     BEGIN_INTERFACE_PART(Sink, IMyEvents)
//       STDMETHODIMP Done() override;
//     END_INTERFACE_PART(Sink)
//     DECLARE_INTERFACE_MAP()
//   };
//   BEGIN_INTERFACE_MAP(CPage, CCmdTarget)
//     INTERFACE_PART(CPage, IID_IMyEvents, Sink)
//   END_INTERFACE_MAP()
//
// A part's IUnknown methods go to the target (METHOD_PROLOGUE finds it from the part).
#define DECLARE_INTERFACE_MAP()                             \
 protected:                                                 \
  static const AFX_INTERFACEMAP* GetThisInterfaceMap();     \
  const AFX_INTERFACEMAP* GetInterfaceMap() const override; \
                                                            \
 public:

#define BEGIN_INTERFACE_MAP(theClass, baseClass)                                              \
  const AFX_INTERFACEMAP* theClass::GetInterfaceMap() const { return GetThisInterfaceMap(); } \
  const AFX_INTERFACEMAP* theClass::GetThisInterfaceMap() {                                   \
    typedef baseClass TheBaseClass;                                                           \
    static const AFX_INTERFACEMAP_ENTRY _interfaceEntries[] = {
#define INTERFACE_PART(theClass, iid, localClass) \
  {&(iid), [](CCmdTarget* t_) -> IUnknown* { return &static_cast<theClass*>(t_)->m_x##localClass; }},
#define END_INTERFACE_MAP()                                                                                 \
  { nullptr, nullptr }                                                                                      \
  }                                                                                                         \
  ;                                                                                                         \
  static const AFX_INTERFACEMAP interfaceMap = {&TheBaseClass::GetThisInterfaceMap, &_interfaceEntries[0]}; \
  return &interfaceMap;                                                                                     \
  }

#define BEGIN_INTERFACE_PART(localClass, baseClass)               \
  class X##localClass : public baseClass {                        \
   public:                                                        \
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override; \
    STDMETHODIMP_(ULONG) AddRef() override;                       \
    STDMETHODIMP_(ULONG) Release() override;
#define END_INTERFACE_PART(localClass) \
  }                                    \
  m_x##localClass;                     \
  friend class X##localClass;

// Inside a part's method: pThis is the target that holds the part.
#define METHOD_PROLOGUE(theClass, localClass)                                                               \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") theClass* pThis = \
      reinterpret_cast<theClass*>(reinterpret_cast<char*>(this) - offsetof(theClass, m_x##localClass));     \
  _Pragma("GCC diagnostic pop")(void) pThis;
#define METHOD_PROLOGUE_EX(theClass, localClass) METHOD_PROLOGUE(theClass, localClass)

// One module state serves the whole program, so switching it is a no-op.
struct AFX_MODULE_STATE;
inline AFX_MODULE_STATE* AfxGetStaticModuleState() { return nullptr; }
inline AFX_MODULE_STATE* AfxGetAppModuleState() { return nullptr; }
#define AFX_MANAGE_STATE(state) (void)(state)

// Sent to command handlers' update functions to enable, check or label the item they serve.
class CCmdUI {
 public:
  virtual ~CCmdUI() = default;
  UINT m_nID = 0;
  UINT m_nIndex = 0;
  // The control that shows the command (a button of a dialog or a bar), or null.
  CWnd* m_pOther = nullptr;
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;

  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(LPCWSTR text);
  void ContinueRouting() { m_bContinueRouting = TRUE; }

  // Asks the target's update handler; without one, and when asked to, enables the item exactly
  // when the target has a command handler for it.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};

#define DECLARE_MESSAGE_MAP()                       \
 protected:                                         \
  static const AFX_MSGMAP* GetThisMessageMap();     \
  const AFX_MSGMAP* GetMessageMap() const override; \
                                                    \
 public:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    typedef theClass ThisClass;                                                     \
    typedef baseClass TheBaseClass;                                                 \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                       \
  { 0, 0, 0, 0, nullptr }                                                                       \
  }                                                                                             \
  ;                                                                                             \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                           \
  }

#define AFX_THUNK(body)                                         \
  [](CCmdTarget* t_, WPARAM wParam, LPARAM lParam) -> LRESULT { \
    (void)wParam;                                               \
    (void)lParam;                                               \
    ThisClass* self_ = static_cast<ThisClass*>(t_);             \
    body                                                        \
  }

#define ON_COMMAND(id, fn)                                                              \
  { WM_COMMAND, CN_COMMAND, (UINT)(id), (UINT)(id), AFX_THUNK(self_->fn(); return 1;) } \
  ,
#define ON_COMMAND_RANGE(id, idLast, fn)                                                                \
  { WM_COMMAND, CN_COMMAND, (UINT)(id), (UINT)(idLast), AFX_THUNK(self_->fn((UINT)wParam); return 1;) } \
  ,
#define ON_UPDATE_COMMAND_UI(id, fn)                          \
  {                                                           \
    WM_COMMAND, CN_UPDATE_COMMAND_UI, (UINT)(id), (UINT)(id), \
        AFX_THUNK(self_->fn((CCmdUI*)lParam); return 1;)      \
  }                                                           \
  ,
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, fn)                \
  {                                                               \
    WM_COMMAND, CN_UPDATE_COMMAND_UI, (UINT)(id), (UINT)(idLast), \
        AFX_THUNK(self_->fn((CCmdUI*)lParam); return 1;)          \
  }                                                               \
  ,
#define ON_CONTROL(code, id, fn)                                                          \
  { WM_COMMAND, (UINT)(code), (UINT)(id), (UINT)(id), AFX_THUNK(self_->fn(); return 1;) } \
  ,
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
// fn(NMHDR*, LRESULT*).
#define ON_NOTIFY(code, id, fn)                                               \
  {                                                                           \
    WM_NOTIFY, (UINT)(code), (UINT)(id), (UINT)(id),                          \
        AFX_THUNK(LRESULT r_ = 0; self_->fn((NMHDR*)lParam, &r_); return r_;) \
  }                                                                           \
  ,
#define ON_MESSAGE(message, fn)                                              \
  { (UINT)(message), 0, 0, 0, AFX_THUNK(return self_->fn(wParam, lParam);) } \
  ,

#define ON_WM_CREATE()                                                                        \
  { WM_CREATE, 0, 0, 0, AFX_THUNK(return (LRESULT)self_->OnCreate((LPCREATESTRUCT)lParam);) } \
  ,
#define ON_WM_DESTROY()                                             \
  { WM_DESTROY, 0, 0, 0, AFX_THUNK(self_->OnDestroy(); return 0;) } \
  ,
#define ON_WM_NCDESTROY()                                               \
  { WM_NCDESTROY, 0, 0, 0, AFX_THUNK(self_->OnNcDestroy(); return 0;) } \
  ,
#define ON_WM_CLOSE()                                           \
  { WM_CLOSE, 0, 0, 0, AFX_THUNK(self_->OnClose(); return 0;) } \
  ,
#define ON_WM_PAINT()                                           \
  { WM_PAINT, 0, 0, 0, AFX_THUNK(self_->OnPaint(); return 0;) } \
  ,
#define ON_WM_ERASEBKGND()                                                                                  \
  { WM_ERASEBKGND, 0, 0, 0, AFX_THUNK(return (LRESULT)self_->OnEraseBkgnd(CDC::FromHandle((HDC)wParam));) } \
  ,
#define ON_WM_SIZE()                                                                                      \
  { WM_SIZE, 0, 0, 0, AFX_THUNK(self_->OnSize((UINT)wParam, LOWORD(lParam), HIWORD(lParam)); return 0;) } \
  ,
#define ON_WM_TIMER()                                                           \
  { WM_TIMER, 0, 0, 0, AFX_THUNK(self_->OnTimer((UINT_PTR)wParam); return 0;) } \
  ,
#define AFX_KEY_THUNK(message, fn)                                                                \
  {                                                                                               \
    message, 0, 0, 0,                                                                             \
        AFX_THUNK(self_->fn((UINT)wParam, (UINT)LOWORD(lParam), (UINT)HIWORD(lParam)); return 0;) \
  }                                                                                               \
  ,
#define ON_WM_CHAR() AFX_KEY_THUNK(WM_CHAR, OnChar)
#define ON_WM_KEYDOWN() AFX_KEY_THUNK(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY_THUNK(WM_KEYUP, OnKeyUp)
#define ON_WM_SYSKEYDOWN() AFX_KEY_THUNK(WM_SYSKEYDOWN, OnSysKeyDown)
#define AFX_MOUSE_THUNK(message, fn)                                                  \
  { message, 0, 0, 0, AFX_THUNK(self_->fn((UINT)wParam, CPoint(lParam)); return 0;) } \
  ,
#define ON_WM_MOUSEMOVE() AFX_MOUSE_THUNK(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_THUNK(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_THUNK(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_THUNK(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_THUNK(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE_THUNK(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEWHEEL()                                                                         \
  {                                                                                                \
    WM_MOUSEWHEEL, 0, 0, 0,                                                                        \
        AFX_THUNK(return (LRESULT)self_->OnMouseWheel((UINT)LOWORD(wParam), (short)HIWORD(wParam), \
                                                      CPoint(lParam));)                            \
  }                                                                                                \
  ,
#define ON_WM_SETFOCUS()                                                                            \
  { WM_SETFOCUS, 0, 0, 0, AFX_THUNK(self_->OnSetFocus(CWnd::FromHandle((HWND)wParam)); return 0;) } \
  ,
#define ON_WM_KILLFOCUS()                                                                             \
  { WM_KILLFOCUS, 0, 0, 0, AFX_THUNK(self_->OnKillFocus(CWnd::FromHandle((HWND)wParam)); return 0;) } \
  ,
#define ON_WM_SETCURSOR()                                                                            \
  {                                                                                                  \
    WM_SETCURSOR, 0, 0, 0,                                                                           \
        AFX_THUNK(return (LRESULT)self_->OnSetCursor(CWnd::FromHandle((HWND)wParam), LOWORD(lParam), \
                                                     HIWORD(lParam));)                               \
  }                                                                                                  \
  ,
#define ON_WM_SHOWWINDOW()                                                                          \
  { WM_SHOWWINDOW, 0, 0, 0, AFX_THUNK(self_->OnShowWindow((BOOL)wParam, (UINT)lParam); return 0;) } \
  ,
#define ON_WM_CONTEXTMENU()                                                                        \
  {                                                                                                \
    WM_CONTEXTMENU, 0, 0, 0,                                                                       \
        AFX_THUNK(self_->OnContextMenu(CWnd::FromHandle((HWND)wParam), CPoint(lParam)); return 0;) \
  }                                                                                                \
  ,
#define ON_WM_CAPTURECHANGED()                                                        \
  {                                                                                   \
    WM_CAPTURECHANGED, 0, 0, 0,                                                       \
        AFX_THUNK(self_->OnCaptureChanged(CWnd::FromHandle((HWND)lParam)); return 0;) \
  }                                                                                   \
  ,
#define ON_WM_ENABLE()                                                        \
  { WM_ENABLE, 0, 0, 0, AFX_THUNK(self_->OnEnable((BOOL)wParam); return 0;) } \
  ,
