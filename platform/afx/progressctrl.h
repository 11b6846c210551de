// The progress bar control ("msctls_progress32"): a position inside a range, shown as a bar.
#pragma once

#include "afx/wnd.h"

#define PROGRESS_CLASSW u"msctls_progress32"
#define PBM_SETRANGE 1025
#define PBM_SETPOS 1026
#define PBM_DELTAPOS 1027
#define PBM_GETPOS 1032

class CProgressCtrl : public CWnd {
 public:
  // The range starts at 0 to 100; positions outside it are held to it.
  void SetRange(short lower, short upper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
  int SetPos(int position) { return int(SendMessage(PBM_SETPOS, WPARAM(position), 0)); }
  int GetPos() { return int(SendMessage(PBM_GETPOS, 0, 0)); }

  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
