/*
 * Moves an integer between a dialog's edit box and a variable, in the direction m_bSaveAndValidate
 * gives. When no window is found for the box, value and box both stay as they were.
 */
#include "controls/dataexchange.h"

#include "afx/wnd.h"
#include "win32/codepage.h"
#include "win32/cstring.h"

void DDX_TextInt(CDataExchange* dx, int id, int& value, int emptyValue, bool leaveEmpty) {
  CWnd* box = CWnd::FromHandle(dx->PrepareEditCtrl(id));
  if (!box) return;
  if (dx->m_bSaveAndValidate) {
    CString text = box->GetWindowTextString();
    text.Trim();
    value = text.IsEmpty() ? emptyValue : _wtoi(text.GetString());
    return;
  }
  if (leaveEmpty && value == emptyValue) {
    box->SetWindowText(u"");
    return;
  }
  CString text;
  text.Format(u"%i", value);
  box->SetWindowText(text.GetString());
}
