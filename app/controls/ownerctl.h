// A plain child control that draws nothing and decides nothing itself: its painting and its
// mouse and keyboard input go to an owner object, or, without one, to the control's own
// overridable operations (for subclasses that draw themselves). Dialog templates place it as
// the window class "yvoOwnerCtl"; the host subclasses the item.
#pragma once

#include "afx/gdi.h"
#include "afx/wnd.h"
#include "core/eventbus.h"

class COwnerCtl;

class COwnerCtlOwner {
 public:
  virtual ~COwnerCtlOwner() = default;
  virtual void OnCtlPaint(COwnerCtl* ctl, CDC* dc, const RECT* client, const RECT* update);
  virtual void OnCtlLButtonDown(COwnerCtl* ctl, UINT flags, int x, int y);
  virtual void OnCtlLButtonUp(COwnerCtl* ctl, UINT flags, int x, int y);
  virtual void OnCtlLButtonDblClk(COwnerCtl* ctl, UINT flags, int x, int y);
  virtual void OnCtlRButtonDown(COwnerCtl* ctl, UINT flags, int x, int y);
  virtual void OnCtlRButtonUp(COwnerCtl* ctl, UINT flags, int x, int y);
  virtual void OnCtlRButtonDblClk(COwnerCtl* ctl, UINT flags, int x, int y);
  virtual void OnCtlMouseMove(COwnerCtl* ctl, UINT flags, int x, int y);
  virtual void OnCtlMouseWheel(COwnerCtl* ctl, UINT flags, short delta, int x, int y);
  virtual void OnCtlKeyDown(COwnerCtl* ctl, UINT key, UINT repeat, UINT flags);
  virtual void OnCtlKeyUp(COwnerCtl* ctl, UINT key, UINT repeat, UINT flags);
  virtual void OnCtlChar(COwnerCtl* ctl, UINT ch, UINT repeat, UINT flags);
};

class COwnerCtl : public CWnd, public EventSink {
 public:
  explicit COwnerCtl(COwnerCtlOwner* owner = nullptr);
  ~COwnerCtl() override;

  // Attaches to the parent's item and runs OnCtlInit.
  bool SubclassDlgItem(UINT id, CWnd* parent);

  virtual void Invalidate();
  virtual void RedrawNow();
  // (Re)arms the delayed redraw: only the last call counts.
  virtual void InvalidateLater(UINT milliseconds);

  virtual void OnCtlPaint(CDC* dc, const RECT* client, const RECT* update);
  virtual void OnCtlLButtonDown(UINT flags, int x, int y);
  virtual void OnCtlLButtonUp(UINT flags, int x, int y);
  virtual void OnCtlLButtonDblClk(UINT flags, int x, int y);
  virtual void OnCtlRButtonDown(UINT flags, int x, int y);
  virtual void OnCtlRButtonUp(UINT flags, int x, int y);
  virtual void OnCtlRButtonDblClk(UINT flags, int x, int y);
  virtual void OnCtlMouseMove(UINT flags, int x, int y);
  virtual void OnCtlMouseWheel(UINT flags, short delta, int x, int y);
  virtual void OnCtlKeyDown(UINT key, UINT repeat, UINT flags);
  virtual void OnCtlKeyUp(UINT key, UINT repeat, UINT flags);
  virtual void OnCtlChar(UINT ch, UINT repeat, UINT flags);
  virtual void OnCtlSetFocus(CWnd* oldWnd);
  virtual void OnCtlKillFocus(CWnd* newWnd);
  virtual void OnCtlTimer(UINT_PTR id);
  virtual void OnCtlInit();

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool IsRedrawPending() const { return m_pendingRedraw != 0; }

 protected:
  COwnerCtlOwner* m_owner;
  UINT_PTR m_pendingRedraw = 0;

 private:
  void Notify(int code);
  void PaintRouted(CDC* dc, const RECT* client, const RECT* update);
  UINT_PTR RedrawTimerId() const { return (UINT_PTR)&m_pendingRedraw; }
};

// The program-wide event source the controls subscribe to (the application object's).
void SetOwnerCtlEventSource(EventSource* source);
bool RegisterOwnerCtlClass();
bool RegisterOwnerCellCtlClass();
