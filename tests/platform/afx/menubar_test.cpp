// Menu resources, accelerators and frames' command states; bitmap resources.
#include <gtest/gtest.h>

#include "afx/afxwin.h"
#include "afxtestenv.h"
#include "win32/resources.h"

namespace {

const MenuTemplateRegistrar g_menu(9001, {{MF_POPUP,
                                           0,
                                           u"&File",
                                           {{0, 100, u"&Open", {}},
                                            {MF_POPUP, 0, u"&More", {{0, 101, u"&Deep", {}}}},
                                            {MF_SEPARATOR, 0, nullptr, {}},
                                            {0, 102, u"E&xit", {}}}}});
const AcceleratorRegistrar g_keys(9001, {{FVIRTKEY, VK_F2, 100}, {FVIRTKEY | FCONTROL, 'D', 101}});

TEST(Menus, ResourcesLoadAndCommandsAreFoundInSubMenus) {
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(9001));
  EXPECT_FALSE(CMenu().LoadMenu(9002));
  ASSERT_EQ(menu.GetMenuItemCount(), 1u);
  CMenu* file = menu.GetSubMenu(0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(menu.GetMenuState(101, MF_BYCOMMAND), 0u);
  EXPECT_EQ(menu.CheckMenuItem(101, MF_CHECKED), 0u);
  EXPECT_EQ(menu.GetMenuState(101, MF_BYCOMMAND), (UINT)MF_CHECKED);
  EXPECT_TRUE(menu.DeleteMenu(101, MF_BYCOMMAND));
  EXPECT_FALSE(menu.DeleteMenu(101, MF_BYCOMMAND));
  EXPECT_EQ(file->GetSubMenu(1)->GetMenuItemCount(), 0u);
  EXPECT_EQ(file->GetMenuItemID(2), 0u);                    // separator
  EXPECT_EQ(file->GetMenuItemID(1), (UINT)-1);              // sub-menu
  EXPECT_EQ(menu.GetMenuState(7, MF_BYCOMMAND), (UINT)-1);  // none
}

class CommandFrame : public CFrameWnd {
 public:
  int opened = 0, deep = 0;
  bool allowDeep = false;
  void OnOpen() { ++opened; }
  void OnDeep() { ++deep; }
  void OnUpdateDeep(CCmdUI* ui) { ui->Enable(allowDeep); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CommandFrame, CFrameWnd)
ON_COMMAND(100, OnOpen)
ON_COMMAND(101, OnDeep)
ON_UPDATE_COMMAND_UI(101, OnUpdateDeep)
END_MESSAGE_MAP()

TEST(Frames, AcceleratorsRunEnabledCommandsOnlyAndUnhandledOnesAreGreyed) {
  App();
  auto* frame = new CommandFrame;
  ASSERT_TRUE(frame->Create(nullptr, u"frame"));
  frame->m_hAccelTable = LoadAccelerators(AfxGetInstanceHandle(), 9001);
  ASSERT_NE(frame->m_hAccelTable, nullptr);
  MSG f2{frame->m_hWnd, WM_KEYDOWN, VK_F2, 0, 0, {0, 0}};
  EXPECT_TRUE(frame->PreTranslateMessage(&f2));
  EXPECT_EQ(frame->opened, 1);
  MSG f3{frame->m_hWnd, WM_KEYDOWN, VK_F3, 0, 0, {0, 0}};
  EXPECT_FALSE(frame->PreTranslateMessage(&f3));

  // A menu command whose update handler disables it does not run.
  frame->SendMessage(WM_COMMAND, 101, 0);
  EXPECT_EQ(frame->deep, 0);
  frame->allowDeep = true;
  frame->SendMessage(WM_COMMAND, 101, 0);
  EXPECT_EQ(frame->deep, 1);

  auto menu = std::make_shared<CMenu>();
  ASSERT_TRUE(menu->LoadMenu(9001));
  frame->SetMenu(menu);
  frame->UpdateMenuCommands(menu->GetSubMenu(0));
  EXPECT_FALSE(menu->GetMenuState(100, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(menu->GetMenuState(102, MF_BYCOMMAND) & MF_GRAYED);  // nobody handles it
  CRect free, client;
  frame->MoveWindow(0, 0, 300, 200);
  frame->GetClientRect(&client);
  frame->GetFreeClientRect(&free);
  EXPECT_GT(free.top, client.top);  // below the menu bar
  frame->DestroyWindow();
}

TEST(Bitmaps, ABottomUpResourceLoadsTheRightWayUp) {
  App();
  // 2 x 2, 24 bits: bottom row blue, top row red; rows padded to 4 bytes.
  static const BYTE dib[40 +
                        16] = {40, 0, 0,   0, 2, 0,   0,   0, 2, 0,   0, 0, 1, 0, 24, 0, 0,
                               0,  0, 0,   0, 0, 0,   0,   0, 0, 0,   0, 0, 0, 0, 0,  0, 0,
                               0,  0, 0,   0, 0, 0,   255, 0, 0, 255, 0, 0, 0, 0,  // bottom: blue (B, G, R)
                               0,  0, 255, 0, 0, 255, 0,   0};                     // top: red
  const ResourceTableRegistrar resources({}, {{RT_BITMAP, MAKEINTRESOURCE(9001), dib, sizeof dib}});
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.LoadBitmap(9001));
  EXPECT_EQ(bitmap.GetSize(), CSize(2, 2));
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap* old = dc.SelectObject(&bitmap);
  EXPECT_EQ(dc.GetPixel(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(dc.GetPixel(1, 1), RGB(0, 0, 255));
  dc.SelectObject(old);
  CBitmap missing;
  EXPECT_FALSE(missing.LoadBitmap(9002));
}

}  // namespace
