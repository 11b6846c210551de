// The tree property sheet: page paths and their escapes, inner nodes without a page, a page that
// refuses to be left, Ctrl+Tab wrapping both ways, pages added at run time, and tree mode that
// can only change before the sheet exists.
#include "controls/treepropsheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "afx/keystate.h"
#include "controlstestenv.h"

using namespace TreePropSheet;

namespace {

constexpr UINT kTreePageTemplate = 0x6E01;

const DialogTemplate kTreeTestPage{
    kTreePageTemplate,
    WS_CHILD | DS_SETFONT | DS_CONTROL,
    0,
    0,
    160,
    90,
    u"Page",
    u"MS Shell Dlg",
    8,
    {{u"EDIT", nullptr, 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 7, 7, 100, 12}}};
// As a namespace-scope object this is constructed during static initialisation, so the template is
// registered before a test body creates a page from its id.
const DialogTemplateRegistrar g_treeTestTemplates({&kTreeTestPage});

class TitledPage : public CPropertyPage {
 public:
  // The title doubles as the page's path in the tree, so a test lays out its nodes by the strings
  // it passes here.
  explicit TitledPage(const char16_t* title) : CPropertyPage(kTreePageTemplate) { SetTitle(title); }
  // Returning FALSE is how an MFC page vetoes losing activation; flipping the flag lets one test
  // try both answers on the same page.
  BOOL OnKillActive() override { return !refuseToLeave; }
  bool refuseToLeave = false;
};

// The tree as text: "A(B,C),D".
std::u16string Shape(CTreeCtrl& tree, HTREEITEM first) {
  std::u16string out;
  for (HTREEITEM node = first; node; node = tree.GetNextSiblingItem(node)) {
    if (!out.empty()) out += u",";
    out += tree.GetItemText(node).GetStdString();
    // The recursion covers the children of this node only; the loop moves on to its siblings, so
    // the parentheses show the depth.
    if (HTREEITEM child = tree.GetChildItem(node)) out += u"(" + Shape(tree, child) + u")";
  }
  return out;
}

class TreePropSheetTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
  // The vector owns the pages while the sheet is handed raw pointers. In the tests it is declared
  // after the sheet and so dies first, which is why each test calls DestroyWindow while the pages
  // still exist.
  void Make(CTreePropSheet& sheet, std::vector<std::unique_ptr<TitledPage>>& pages,
            std::initializer_list<const char16_t*> titles) {
    for (const char16_t* title : titles) {
      pages.push_back(std::make_unique<TitledPage>(title));
      sheet.AddPage(pages.back().get());
    }
    // This has to come before Create, because the mode can no longer be changed once the sheet
    // exists.
    ASSERT_TRUE(sheet.EnableTreeMode(TRUE, TRUE));
    ASSERT_TRUE(sheet.Create());
  }
  static void CtrlTab(CTreePropSheet& sheet, bool shift) {
    // The modifiers count as held until this object leaves scope, so it must outlive the
    // PreTranslateMessage call below.
    afx::ScopedKeysHeld keys =
        shift ? afx::ScopedKeysHeld({VK_CONTROL, VK_SHIFT}) : afx::ScopedKeysHeld({VK_CONTROL});
    MSG msg{sheet.m_hWnd, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    EXPECT_TRUE(sheet.PreTranslateMessage(&msg));
  }
};

TEST_F(TreePropSheetTest, PagePathsBuildInnerNodesAndEscapesStayInOneTitle) {
  struct Case {
    std::vector<const char16_t*> titles;
    std::u16string shape;
  };
  const Case cases[] = {
      {{u"A::B", u"A::C", u"D"}, u"A(B,C),D"},
      {{u"E\\::F", u"G"}, u"E\\::F,G"},
      {{u"H\\\\::I"}, u"H\\(I)"},
      {{u"X::Y::Z", u"X::W"}, u"X(Y(Z),W)"},
  };
  for (const Case& c : cases) {
    // Tree mode is not switched on here, yet the tree is used below: a new sheet already starts in
    // it.
    CTreePropSheet sheet(0);
    std::vector<std::unique_ptr<TitledPage>> pages;
    for (const char16_t* title : c.titles) {
      pages.push_back(std::make_unique<TitledPage>(title));
      sheet.AddPage(pages.back().get());
    }
    ASSERT_TRUE(sheet.Create());
    CTreeCtrl& tree = *sheet.GetPageTree();
    EXPECT_EQ(Shape(tree, tree.GetRootItem()), c.shape);
    // Every page is found by its index; inner nodes carry none.
    for (int i = 0; i < (int)c.titles.size(); ++i) {
      HTREEITEM node = sheet.FindPageNode(i);
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(tree.GetItemData(node), (DWORD_PTR)i);
    }
    EXPECT_EQ(sheet.FindPageNode((int)c.titles.size()), nullptr);
    // An inner node has no page index, so -1 must not find one by accident.
    EXPECT_EQ(sheet.FindPageNode(-1), nullptr);
    sheet.DestroyWindow();
  }
}

TEST_F(TreePropSheetTest, AnInnerNodeShowsNoPageAndTheEmptyPageText) {
  CTreePropSheet sheet(0);
  std::vector<std::unique_ptr<TitledPage>> pages;
  // The insert %1!s! is replaced by the title of the selected inner node, here "Effects".
  sheet.SetEmptyPageText(u"Please choose a page under %1!s!.");
  Make(sheet, pages, {u"Effects::Shadow", u"Effects::Glow", u"Outline"});
  CTreeCtrl& tree = *sheet.GetPageTree();
  // The first page is active after creation, and both tree and caption show just the last part of
  // its path.
  EXPECT_EQ(tree.GetItemText(tree.GetSelectedItem()), CString(u"Shadow"));
  EXPECT_EQ(sheet.GetFrame()->GetCaptionText(), CString(u"Shadow"));
  ASSERT_TRUE(tree.SelectItem(tree.GetRootItem()));
  EXPECT_EQ(sheet.GetVisiblePage(), nullptr);
  EXPECT_EQ(sheet.GetFrame()->GetMessageText(), CString(u"Please choose a page under Effects."));
  EXPECT_EQ(sheet.GetFrame()->GetCaptionText(), CString(u"Effects"));
  // Page indexes count pages, not nodes: Outline is 2 although the tree also holds the inner node
  // Effects.
  ASSERT_TRUE(tree.SelectItem(sheet.FindPageNode(2)));
  EXPECT_EQ(sheet.GetVisiblePage(), pages[2].get());
  EXPECT_EQ(sheet.GetActiveIndex(), 2);
  sheet.DestroyWindow();
}

TEST_F(TreePropSheetTest, APageThatRefusesToBeLeftKeepsTheSelection) {
  CTreePropSheet sheet(0);
  std::vector<std::unique_ptr<TitledPage>> pages;
  Make(sheet, pages, {u"A::B", u"A::C", u"D"});
  CTreeCtrl& tree = *sheet.GetPageTree();
  HTREEITEM b = sheet.FindPageNode(0);
  pages[0]->refuseToLeave = true;
  // One target is another page and the other an inner node without a page; both moves must ask the
  // active page first.
  for (HTREEITEM target : {sheet.FindPageNode(2), tree.GetRootItem()}) {
    EXPECT_FALSE(tree.SelectItem(target));
    EXPECT_EQ(tree.GetSelectedItem(), b);
    EXPECT_EQ(sheet.GetVisiblePage(), pages[0].get());
  }
  pages[0]->refuseToLeave = false;
  EXPECT_TRUE(tree.SelectItem(sheet.FindPageNode(2)));
  EXPECT_EQ(sheet.GetActiveIndex(), 2);
  sheet.DestroyWindow();
}

TEST_F(TreePropSheetTest, CtrlTabWalksTheTreeAndWrapsBothWays) {
  CTreePropSheet sheet(0);
  std::vector<std::unique_ptr<TitledPage>> pages;
  Make(sheet, pages, {u"A::B", u"A::C", u"D"});
  CTreeCtrl& tree = *sheet.GetPageTree();
  auto selected = [&] { return tree.GetItemText(tree.GetSelectedItem()).GetStdString(); };
  // The walk starts at B and follows the tree from top to bottom, A, B, C, D. Inner node A is a
  // stop of its own, reached from D by wrapping.
  const std::vector<std::u16string> forward = {u"C", u"D", u"A", u"B"};
  for (const std::u16string& expected : forward) {
    CtrlTab(sheet, false);
    EXPECT_EQ(selected(), expected);
  }
  // The forward walk ended on B, so going back reaches A first and then wraps from the top to D.
  const std::vector<std::u16string> backward = {u"A", u"D", u"C", u"B", u"A"};
  for (const std::u16string& expected : backward) {
    CtrlTab(sheet, true);
    EXPECT_EQ(selected(), expected);
  }
  sheet.DestroyWindow();
}

TEST_F(TreePropSheetTest, PagesAddedAtRunTimeRebuildTheTreeAndTreeModeIsFixedOnceShown) {
  CTreePropSheet sheet(0);
  std::vector<std::unique_ptr<TitledPage>> pages;
  Make(sheet, pages, {u"A::B", u"D"});
  EXPECT_FALSE(sheet.EnableTreeMode(FALSE));
  ASSERT_NE(sheet.GetPageTree(), nullptr);
  CTreeCtrl& tree = *sheet.GetPageTree();
  // Selecting D, not the first page, shows that the rebuild below restores the selection.
  tree.SelectItem(sheet.FindPageNode(1));
  TitledPage added(u"A::C");
  sheet.AddPage(&added);
  EXPECT_EQ(Shape(tree, tree.GetRootItem()), u"A(B,C),D");
  EXPECT_EQ(tree.GetSelectedItem(), sheet.FindPageNode(1));
  sheet.RemovePage(pages[0].get());
  // The tree follows page order. With A::B gone the pages are D, A::C, so A is now first needed
  // after D and moves behind it.
  EXPECT_EQ(Shape(tree, tree.GetRootItem()), u"D,A(C)");
  EXPECT_EQ(tree.GetItemText(tree.GetSelectedItem()), CString(u"D"));
  sheet.DestroyWindow();
}

}  // namespace
