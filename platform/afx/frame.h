// Frame windows: the top-level window that holds a program's menu bar, control bars and
// views. The menu bar and the bars take the edges; the rest is the client area that the
// frame's own class fills (RecalcLayout runs on every resize).
#pragma once

#include <memory>
#include <vector>

#include "afx/accel.h"
#include "afx/menu.h"
#include "afx/wnd.h"

class QMenuBar;

#define AFX_IDW_STATUS_BAR 0xE801
#define AFX_IDW_TOOLBAR 0xE800
// Buttons of a tool bar with this style show the tip of their command's prompt (after its line break).
#define CBRS_TOOLTIPS 0x0010u
// A tool bar with this style draws a line along its bottom edge, two pixels below its buttons.
#define CBRS_BORDER_BOTTOM 0x0800u
#define CBRS_ALIGN_TOP 0x1000u
#define CBRS_ALIGN_BOTTOM 0x8000u
#define CBRS_ALIGN_ANY 0xF000u
#define CBRS_ALIGN_LEFT 0x2000u
#define CBRS_ALIGN_RIGHT 0x4000u
#define CBRS_TOP CBRS_ALIGN_TOP
#define CBRS_BOTTOM CBRS_ALIGN_BOTTOM
#define CBRS_LEFT CBRS_ALIGN_LEFT
#define CBRS_RIGHT CBRS_ALIGN_RIGHT
#define AFX_IDW_DOCKBAR_TOP 0xE81B
#define AFX_IDW_DOCKBAR_LEFT 0xE81C
#define AFX_IDW_DOCKBAR_RIGHT 0xE81D
#define AFX_IDW_DOCKBAR_BOTTOM 0xE81E
#define FWS_ADDTOTITLE 0x00008000L
// The status bar's text while no menu item is under the cursor.
#define AFX_IDS_IDLEMESSAGE 0xE001

class CFrameWnd : public CWnd {
 public:
  CFrameWnd() = default;
  ~CFrameWnd() override;

  // A top-level window titled with string resource nIDResource (the first line of it).
  virtual BOOL LoadFrame(UINT nIDResource, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr);
  BOOL Create(LPCWSTR className, LPCWSTR title, DWORD style = WS_OVERLAPPEDWINDOW,
              const RECT& rect = RECT{0, 0, 0, 0}, CWnd* parent = nullptr, LPCWSTR menuName = nullptr,
              DWORD exStyle = 0);
  // Commands go to the frame's own map and, when it has none, to the application.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  // A menu or accelerator command runs only when its update handlers leave it enabled.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // The accelerators of GetDefaultAccelerator see every key first.
  BOOL PreTranslateMessage(MSG* msg) override;
  // Frames live on the heap and go with their window.
  void PostNcDestroy() override;

  // The menu bar: the menu is shown across the top of the frame; null removes the bar.
  void SetMenu(std::shared_ptr<CMenu> menu);
  CMenu* GetMenu() const { return m_menu.get(); }
  // Shows the menu's current items and states again.
  void DrawMenuBar();
  // Runs the update handlers of a pop-up's commands (as when it opens); an item whose command
  // nobody handles is greyed.
  void UpdateMenuCommands(CMenu* popup);
  // Whether the command would run now (its update handlers enable it), and its check mark.
  bool IsCommandEnabled(UINT id, bool* checked = nullptr);
  // Puts the menu bar in menu mode, as Alt alone or F10 do: the next letter opens a menu.
  void EnterMenuMode();

  // The status bar's first pane: a command's prompt (its string up to the first line break),
  // or the idle text when the string table gives none.
  virtual void GetMessageString(UINT id, CString& message) const;
  void SetMessageText(LPCWSTR text);
  void SetMessageText(UINT id);

  HACCEL m_hAccelTable = nullptr;
  virtual HACCEL GetDefaultAccelerator() { return m_hAccelTable; }

  // Control bars: children along the top or bottom edge, in the order added.
  void AddControlBar(CWnd* bar, bool bottom);
  // Puts a bar at an edge (AFX_IDW_DOCKBAR_*). Bars at the left and right take the height that
  // the top and bottom bars leave, at their own width.
  void DockControlBar(CWnd* bar, UINT dockBarId = AFX_IDW_DOCKBAR_TOP);
  // A bar that another bar holds and places, as a rebar does its bands: the frame keeps only
  // its shown state.
  void AddContainedBar(CWnd* bar);
  void RemoveControlBar(CWnd* bar);
  CWnd* GetControlBar(UINT id) const;
  void ShowControlBar(CWnd* bar, BOOL show, BOOL delay = FALSE);
  void EnableDocking(DWORD) {}
  // The client rectangle that the menu bar and the visible bars leave free.
  void GetFreeClientRect(LPRECT rect) const;
  virtual void RecalcLayout();
  // Which bars are shown, kept in the profile sections "<section>-Summary" and "<section>-Bar<n>".
  void SaveBarState(LPCWSTR section) const;
  void LoadBarState(LPCWSTR section);

 protected:
  void OnSize(UINT type, int cx, int cy) override;
  // wParam: a string resource, or 0 with the text in lParam.
  LRESULT OnSetMessageString(WPARAM wParam, LPARAM lParam);
  static const AFX_MSGMAP* GetThisMessageMap();
  const AFX_MSGMAP* GetMessageMap() const override;

 private:
  enum BarSide { BAR_EDGE, BAR_LEFT, BAR_RIGHT, BAR_CONTAINED };
  struct Bar {
    CWnd* wnd;
    bool bottom;
    BarSide side = BAR_EDGE;
  };
  std::shared_ptr<CMenu> m_menu;
  QMenuBar* m_menuBar = nullptr;
  std::vector<Bar> m_bars;
  // F10 put the bar in menu mode: the next character opens the menu with that access key.
  bool m_menuArmed = false;
  bool MenuModeKey(const MSG* msg);
};
