// The job file's properties sheet: the sizes page's start from the sheet's fields, the import
// limit stored for either choice, and "Set as default" acting at once, even when cancelled.
#include "controls/propertiesdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "controlstestenv.h"

namespace {

// What the "Set as default" hook last received, in bytes. -1 means that it was not called. It is a
// global so that the hook needs no captures.
int g_sizesDefaultDraft = -1;

class PropertiesDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // The global outlives a test, so a value left by the one before must not pass for a new call.
    g_sizesDefaultDraft = -1;
    CPropertiesDlg::s_setDefaultDraftSize = [](int bytes) { g_sizesDefaultDraft = bytes; };
  }
  // The hook is a static of the dialog class and would otherwise stay in place for later tests.
  void TearDown() override { CPropertiesDlg::s_setDefaultDraftSize = nullptr; }
};

// DoModal() blocks its caller, so the page is looked up from inside the running dialog: the active
// modal widget is the sheet, and the sheet names its current page. Gives null when no modal window
// is open.
CWnd* SizesPage() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return nullptr;
  auto* sheet = static_cast<CPropertySheet*>(CWnd::FromHandle((HWND)modal));
  return CWnd::FromHandle((HWND)sheet->SendMessage(PSM_GETCURRENTPAGEHWND));
}

// SetCheck() alone sends no notification, so the click is sent after it, as a real button would
// do. The other radio button is not cleared here.
void ClickSizes(CWnd* page, int id) {
  CWnd* button = page->GetDlgItem(id);
  static_cast<CButton*>(button)->SetCheck(BST_CHECKED);
  page->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button->m_hWnd);
}

TEST_F(PropertiesDlgTest, NoLimitOpensOnTheFirstChoiceWith1024ShownDisabled) {
  CPropertiesDlg sheet(0);
  sheet.m_importLimit = 0;
  sheet.m_previewSize = 512;
  bool checked = false;
  // Queued before DoModal(), which returns only when the sheet closes. The timer fires once the
  // sheet's own event loop runs.
  QTimer::singleShot(0, [&] {
    CWnd* page = SizesPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->IsDlgButtonChecked(IDC_PROPERTIES_KEEP), 1u);
    EXPECT_EQ(page->IsDlgButtonChecked(IDC_PROPERTIES_ADJUST), 0u);
    EXPECT_EQ(page->GetDlgItemTextString(IDC_PROPERTIES_IMPORT), CString(u"1024"));
    EXPECT_FALSE(page->GetDlgItem(IDC_PROPERTIES_IMPORT)->IsWindowEnabled());
    EXPECT_EQ(page->GetDlgItemTextString(IDC_PROPERTIES_PREVIEW), CString(u"512"));
    ClickSizes(page, IDC_PROPERTIES_ADJUST);
    EXPECT_TRUE(page->GetDlgItem(IDC_PROPERTIES_IMPORT)->IsWindowEnabled());
    // Proves that the checks above ran, which the result of DoModal() alone would not.
    checked = true;
    page->GetParent()->SendMessage(PSM_PRESSBUTTON, PSBTN_OK);
  });
  ASSERT_EQ(sheet.DoModal(), IDOK);
  EXPECT_TRUE(checked);
  // Nobody typed a number. Making the second choice was enough to turn the 1024 shown into a real
  // limit.
  EXPECT_EQ(sheet.m_importLimit, 1024);
  EXPECT_EQ(sheet.m_previewSize, 512);
}

TEST_F(PropertiesDlgTest, TheChoiceDecidesTheStoredImportLimit) {
  struct Case {
    int limit;
    int choose;  // radio id
    int typed;
    int expected;
  };
  // Both cases start at 2048 and type 3000, so only the choice differs: the second radio button
  // stores 3000, the first drops the number and stores 0.
  const Case cases[] = {{2048, IDC_PROPERTIES_ADJUST, 3000, 3000}, {2048, IDC_PROPERTIES_KEEP, 3000, 0}};
  for (const Case& c : cases) {
    CPropertiesDlg sheet(0);
    sheet.m_importLimit = c.limit;
    sheet.m_previewSize = 100;
    QTimer::singleShot(0, [&] {
      CWnd* page = SizesPage();
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(page->IsDlgButtonChecked(IDC_PROPERTIES_ADJUST), 1u);
      page->SetDlgItemInt(IDC_PROPERTIES_IMPORT, (UINT)c.typed);
      // ClickSizes() checks a button without clearing its neighbour, so the one that was set on
      // opening is cleared by hand.
      if (c.choose == IDC_PROPERTIES_KEEP)
        static_cast<CButton*>(page->GetDlgItem(IDC_PROPERTIES_ADJUST))->SetCheck(0);
      ClickSizes(page, c.choose);
      page->GetParent()->SendMessage(PSM_PRESSBUTTON, PSBTN_OK);
    });
    ASSERT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(sheet.m_importLimit, c.expected);
  }
}

TEST_F(PropertiesDlgTest, SetAsDefaultWritesTheOptionAtOnceEvenWhenCancelled) {
  CPropertiesDlg sheet(0);
  sheet.m_importLimit = 0;
  sheet.m_previewSize = 100;
  QTimer::singleShot(0, [&] {
    CWnd* page = SizesPage();
    ASSERT_NE(page, nullptr);
    page->SetDlgItemInt(IDC_PROPERTIES_PREVIEW, 300);
    page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PROPERTIES_DEFAULT, BN_CLICKED), 0);
    // Checked while the sheet is still open. The field counts in units of 1024 bytes and the hook
    // receives bytes: 300 * 1024 = 307200.
    EXPECT_EQ(g_sizesDefaultDraft, 300 * 1024);
    page->GetParent()->SendMessage(PSM_PRESSBUTTON, PSBTN_CANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(g_sizesDefaultDraft, 300 * 1024);
  // Cancel drops the 300 for this sheet, although the default has already been written.
  EXPECT_EQ(sheet.m_previewSize, 100);
}

// The mode given to the constructor decides the pages: 0 adds one, 1 adds none. The sheet need not
// be shown for that.
TEST_F(PropertiesDlgTest, OtherModesHaveNoPage) {
  CPropertiesDlg sheet(1);
  EXPECT_EQ(sheet.GetPageCount(), 0);
  CPropertiesDlg normal(0);
  EXPECT_EQ(normal.GetPageCount(), 1);
  EXPECT_EQ(normal.GetPage(0)->GetTitle(), CString(u"Bitmap sizes"));
}

}  // namespace
