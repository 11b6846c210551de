// The up-down (spin) control: two arrows beside a buddy edit field. Each step asks the parent
// with WM_NOTIFY UDN_DELTAPOS first; a non-zero answer refuses it.
#pragma once

#include "afx/wnd.h"

#define UDS_WRAP 0x0001u
#define UDS_SETBUDDYINT 0x0002u
#define UDS_ALIGNRIGHT 0x0004u
#define UDS_ALIGNLEFT 0x0008u
#define UDS_AUTOBUDDY 0x0010u
#define UDS_ARROWKEYS 0x0020u
#define UDS_HORZ 0x0040u
#define UDS_NOTHOUSANDS 0x0080u
#define UDN_FIRST (0U - 721U)
#define UDN_DELTAPOS (UDN_FIRST - 1)

struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
};
typedef NMUPDOWN* LPNMUPDOWN;

class CSpinButtonCtrl : public CWnd {
 public:
  CSpinButtonCtrl();
  ~CSpinButtonCtrl() override;

  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // With UDS_ALIGNRIGHT the control takes the buddy's right edge, narrowing the buddy by its
  // width; with UDS_ARROWKEYS the buddy's Up and Down keys step it.
  CWnd* SetBuddy(CWnd* buddy);
  CWnd* GetBuddy() const { return m_buddy; }
  void SetRange32(int lower, int upper);
  void GetRange32(int& lower, int& upper) const;
  int SetPos32(int pos);
  int GetPos32() const { return m_pos; }
  // One step: +1 is the up arrow. Answers false when the parent refused it.
  bool Step(int delta);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  QWidget* CreateWidget(QWidget* parent, DWORD style) override;

 private:
  class KeyFilter;
  void Paint();
  void AlignToBuddy();

  CWnd* m_buddy = nullptr;
  KeyFilter* m_filter = nullptr;
  int m_lower = 0;
  int m_upper = 100;
  int m_pos = 0;
  int m_pressed = 0;  // 1 up, -1 down
};
