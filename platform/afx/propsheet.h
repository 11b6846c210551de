// Tab controls, property pages and property sheets. A sheet is a dialog of its own (tab row,
// page area, OK and Cancel) laid out around its largest page; pages are child dialogs made the
// first time they are shown, so a page that was never visited has no window.
#pragma once

#include <memory>
#include <vector>

#include "afx/dialog.h"

#ifndef DS_CONTROL
#define DS_CONTROL 0x0400u
#endif

#define TCN_SELCHANGE (0u - 551u)
#define TCN_SELCHANGING (0u - 552u)

#define PSN_SETACTIVE (0u - 200u)
#define PSN_KILLACTIVE (0u - 201u)
#define PSN_APPLY (0u - 202u)
#define PSN_RESET (0u - 203u)

#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_PRESSBUTTON (WM_USER + 111)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)

#define PSBTN_OK 1
#define PSBTN_CANCEL 5

#define PSH_NOAPPLYNOW 0x00000080u
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

// A row of tabs over a window of its own. It works on a plain child window as well (a template's
// "SysTabControl32" item): the tab row is made the first time it is used. A change of tab sends
// WM_NOTIFY TCN_SELCHANGE to the parent.
class CTabCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  LONG InsertItem(int index, LPCWSTR text);
  BOOL DeleteItem(int index);
  BOOL DeleteAllItems();
  int GetItemCount() const;
  int GetCurSel() const;
  // Answers the previous selection; sends no notification, as the system's control does.
  int SetCurSel(int index);
  CString GetItemText(int index) const;
  BOOL GetItemRect(int index, LPRECT rect) const;
  // The area below the tab row, in the control's client coordinates.
  void AdjustRect(BOOL larger, LPRECT rect) const;
};

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT templateId, UINT captionId = 0);

  // The tab text: the caption resource given, else the template's caption.
  CString GetTitle() const;
  void SetTitle(const CString& title) { m_title = title; }
  CPropertySheet* GetSheet() const { return m_sheet; }

  // Called with the page shown; the default loads the controls the first time.
  virtual BOOL OnSetActive();
  // The page is about to be left (or the sheet to close): the default reads the controls.
  virtual BOOL OnKillActive();
  // OK: the default calls OnOK and accepts.
  virtual BOOL OnApply();
  virtual void OnReset();
  void OnOK() override {}
  void OnCancel() override {}
  void SetModified(BOOL = TRUE) {}

  BOOL CreatePage(CPropertySheet* sheet);
  // PSN_KILLACTIVE from the sheet answers non-zero when the page refuses to be left.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  std::vector<QWidget*> PageControls() const { return ControlWidgets(); }

 protected:
  BOOL PreTranslateMessage(MSG*) override { return FALSE; }

 private:
  friend class CPropertySheet;
  UINT m_templateId;
  CString m_title;
  CPropertySheet* m_sheet = nullptr;
  bool m_firstActivation = true;
};

class CPropertySheet : public CDialog {
 public:
  CPropertySheet() = default;
  explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
  explicit CPropertySheet(LPCWSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
  ~CPropertySheet() override;

  struct {
    DWORD dwFlags = 0;
  } m_psh;

  void AddPage(CPropertyPage* page);
  void RemovePage(CPropertyPage* page);
  void RemovePage(int index);
  int GetPageCount() const { return (int)m_pages.size(); }
  CPropertyPage* GetPage(int index) const;
  int GetPageIndex(const CPropertyPage* page) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const { return m_active; }
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }
  CTabCtrl* GetTabControl() { return &m_tab; }
  void SetTitle(LPCWSTR title) { m_caption = title; }
  void PressButton(int button) { SendMessage(PSM_PRESSBUTTON, (WPARAM)button, 0); }

  INT_PTR DoModal() override;
  BOOL Create(CWnd* parent = nullptr, DWORD style = (DWORD)-1, DWORD exStyle = 0);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  // The page area in the sheet's client coordinates.
  CRect PageRect() const { return m_pageRect; }

 protected:
  // Shows the page at the index, making it first; false when the current page refuses to go.
  BOOL ActivatePage(int index, bool askCurrent);

 private:
  bool BuildTemplate();
  void ShowActivePage();
  CString m_caption;
  std::vector<CPropertyPage*> m_pages;
  int m_active = 0;
  CTabCtrl m_tab;
  CRect m_pageRect;
  DialogTemplate m_template{};
  std::unique_ptr<DialogTemplateRegistrar> m_registrar;
  bool m_inButton = false;
};
