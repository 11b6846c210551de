// Dialogs from C++ dialog templates laid out in dialog units, their data exchange, and the
// standard controls (static, edit, button, check and radio boxes, combo and list boxes).
#pragma once

#include <initializer_list>
#include <vector>

#include "afx/gdi.h"
#include "afx/wnd.h"

// One control of a template. The class is "BUTTON", "EDIT", "STATIC", "COMBOBOX", "LISTBOX"
// or a registered window class (made as a plain window for the program to subclass).
struct DialogItemTemplate {
  LPCWSTR windowClass;
  LPCWSTR text;
  UINT id;
  DWORD style;
  short x, y, cx, cy;
  DWORD exStyle = 0;
};

// A dialog resource: position and size in dialog units of its font.
struct DialogTemplate {
  UINT id;
  DWORD style;
  short x, y, cx, cy;
  LPCWSTR caption;
  LPCWSTR fontName;
  WORD pointSize;
  std::vector<DialogItemTemplate> items;
  DWORD exStyle = 0;
};

// Without it, a control that cannot be made fails the whole dialog.
#ifndef DS_NOFAILCREATE
#define DS_NOFAILCREATE 0x10u
#endif

// Registers a module's dialog templates for as long as the object lives. The module is the one
// holding the registrar, unless one is named; its controls are made with it as instance.
class DialogTemplateRegistrar {
 public:
  DialogTemplateRegistrar(std::initializer_list<const DialogTemplate*> templates);
  DialogTemplateRegistrar(HMODULE module, std::initializer_list<const DialogTemplate*> templates);
  ~DialogTemplateRegistrar();
  DialogTemplateRegistrar(const DialogTemplateRegistrar&) = delete;
  DialogTemplateRegistrar& operator=(const DialogTemplateRegistrar&) = delete;

 private:
  std::vector<const DialogTemplate*> m_templates;
};

const DialogTemplate* AfxFindDialogTemplate(UINT id);

// Thrown by data exchange after it told the user what is wrong.
class CUserException {};

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate)
      : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  // Puts the focus on the control that failed and throws CUserException.
  [[noreturn]] void Fail();
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id) { return PrepareCtrl(id); }

 private:
  HWND m_lastControl = nullptr;
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
// Single precision shows six significant digits.
void DDX_Text(CDataExchange* dx, int id, float& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
// Attaches the object to the control the first time, so that its class handles the control.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue);

// Dialog units to pixels for a font, as the dialog manager measures them.
SIZE AfxDialogBaseUnits(const QFont& font);
// The system font's dialog base units: width in the low word, height in the high word.
LONG GetDialogBaseUnits();

class CDialog : public CWnd {
 public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_nIDHelp(templateId), m_pParentWnd(parent) {}
  ~CDialog() override;

  UINT m_nIDHelp = 0;
  CWnd* m_pParentWnd = nullptr;

  // A modeless dialog.
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  // Runs the dialog until EndDialog; answers its result (-1 when it could not be made).
  virtual INT_PTR DoModal();
  void EndDialog(int result);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  void MapDialogRect(LPRECT rect) const;
  void NextDlgCtrl() const;
  void GotoDlgCtrl(CWnd* control);
  BOOL IsModal() const { return m_modal; }

  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* dx);
  virtual void OnOK();
  virtual void OnCancel();
  // The dialog manager's keys: Tab and Shift+Tab through the tab stops, arrows within a group,
  // access keys (Alt+key, or the key alone where the focus takes no characters), Enter and Esc.
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  const AFX_MSGMAP* GetMessageMap() const override;
  QWidget* CreateWidget(QWidget* parent, DWORD style) override;
  BOOL CreateFromTemplate(const DialogTemplate& tmpl, CWnd* parent);
  void OnClose() override;
  LRESULT HandleInitDialog(WPARAM, LPARAM);
  // The template's controls in template order (the tab order).
  std::vector<QWidget*> ControlWidgets() const;

 private:
  friend class CDataExchange;
  std::vector<CWnd*> m_controls;
  bool m_modal = false;
  int m_result = 0;
  void* m_loop = nullptr;
  int m_baseX = 6;
  int m_baseY = 13;
};

class CStatic : public CWnd {
 public:
  BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
  // Answers the bitmap shown before; the control deletes neither.
  HBITMAP SetBitmap(HBITMAP bitmap);
  HBITMAP GetBitmap() const;
  // STM_SETIMAGE and STM_GETIMAGE go to the "Static" class's procedure.
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  QWidget* CreateWidget(QWidget* parent, DWORD style) override;
};

class CButton : public CWnd {
 public:
  BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCheck() const;
  void SetCheck(int check);
  HBITMAP SetBitmap(HBITMAP bitmap);

 protected:
  QWidget* CreateWidget(QWidget* parent, DWORD style) override;
};

class CEdit : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetSel(int start, int end, BOOL noScroll = FALSE);
  void GetSel(int& start, int& end) const;
  // Replaces the selection as one undoable step.
  void ReplaceSel(LPCWSTR text, BOOL canUndo = FALSE);
  void SetLimitText(UINT max);
  void LimitText(int max = 0) { SetLimitText((UINT)max); }
  void SetReadOnly(BOOL readOnly = TRUE);
  BOOL Undo();

 protected:
  QWidget* CreateWidget(QWidget* parent, DWORD style) override;
};

class CComboBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(LPCWSTR text);
  int InsertString(int index, LPCWSTR text);
  int DeleteString(UINT index);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  void GetLBText(int index, CString& text) const;
  int FindStringExact(int start, LPCWSTR text) const;
  int SetItemData(int index, DWORD_PTR data);
  DWORD_PTR GetItemData(int index) const;

 protected:
  QWidget* CreateWidget(QWidget* parent, DWORD style) override;
};

class CListBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(LPCWSTR text);
  int InsertString(int index, LPCWSTR text);
  int DeleteString(UINT index);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  void GetText(int index, CString& text) const;
  int SetItemData(int index, DWORD_PTR data);
  DWORD_PTR GetItemData(int index) const;

 protected:
  QWidget* CreateWidget(QWidget* parent, DWORD style) override;
};

namespace afx {
// The widget of a template's control, with its notifications wired to the parent.
QWidget* CreateControlWidget(LPCWSTR windowClass, DWORD style, QWidget* parent);
}  // namespace afx
