// The options dialog: units converted both ways, a non-positive size refused with a beep on the
// general page, the page argument, the folder lists written back (and the design sets reloaded
// when the template folders changed), Enter in the folder grid, and the job types.
#include "shell/optionsdlg.h"

#include <gtest/gtest.h>


#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "afx/afxwin.h"
#include "afx/keystate.h"
#include "controls/colormanagementdlg.h"
#include "document/thedocument.h"
#include "shell/mainframe.h"
#include "shell/orlenthapp.h"
#include "shell/resource.h"
#include "shelltestenv.h"

namespace {

// These tests drive the real options sheet in two ways. Some create it without a modal loop and
// send messages to its pages directly; others run it modally and queue a zero-length timer first,
// whose lambda runs inside the modal loop, finds the open sheet, works its controls and presses a
// button so that the modal call can return. The fixture keeps the program-wide folders and job
// type from leaking between tests and counts beeps and design-set reloads. The last test reaches
// the sheets through the main frame's menu commands.
int g_designReloads = 0;

class OptionsDlgTest : public ::testing::Test {
 protected:
  // The Qt application has to exist before any widget is made, so it comes first. Folder settings
  // and job type are copied because the dialog writes to the program-wide values.
  void SetUp() override {
    m_app.CreateQtApp();
    m_savedFolders = GetFolderSettings();
    m_savedJobTypes = COptions::JobTypes;
    InstallOptionsDialog();
    g_designReloads = 0;
    COptions::s_reloadDesignSets = [] { ++g_designReloads; };
    afx::SetBeepHook([this](UINT) { ++m_beeps; });
  }
  void TearDown() override {
    // The hook captures this fixture, so it must be gone before the fixture is.
    afx::SetBeepHook(nullptr);
    GetFolderSettings() = m_savedFolders;
    COptions::JobTypes = m_savedJobTypes;
    COptions::s_reloadDesignSets = nullptr;
  }

  // Gives null when no modal window is open and also when the modal window is something other than
  // the options sheet.
  static COptionsDlg* Sheet() {
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? dynamic_cast<COptionsDlg*>(CWnd::FromHandle((HWND)modal)) : nullptr;
  }
  // Stands in for a mouse click: the check state is set first, because the page's handler may read
  // it when WM_COMMAND arrives. The control must exist on the page. Other buttons of a radio group
  // are not unchecked here.
  static void Click(CWnd* page, int id) {
    CWnd* button = page->GetDlgItem(id);
    if (auto* b = dynamic_cast<CButton*>(button)) b->SetCheck(BST_CHECKED);
    page->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button->m_hWnd);
  }

  COrlenthApp m_app;
  FolderSettings m_savedFolders;
  int m_savedJobTypes = 0;
  int m_beeps = 0;
};

TEST_F(OptionsDlgTest, UnitsConvertTheShownSizeBothWays) {
  COptions options;
  options.UseMetricUnits = false;
  options.ViewSizeWidth = 8.5f;
  options.ViewSizeHeight = 11.0f;
  COptionsDlg sheet(options, 1);
  ASSERT_TRUE(sheet.Create());
  CWnd* page = sheet.GetActivePage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetDlgItemTextString(IDC_OPTIONS_HEIGHT), CString(u"11.0"));
  EXPECT_EQ(page->GetDlgItemTextString(IDC_OPTIONS_WIDTH), CString(u"8.5"));
  EXPECT_FALSE(page->GetDlgItem(IDC_OPTIONS_WIDTH)->IsWindowEnabled());
  Click(page, IDC_OPTIONS_METRIC);
  // 11.0 * 25.4 is 279.4 and shows as 279; 8.5 * 25.4 is 215.9 and shows as 216. Millimetres are
  // shown whole, inches with one decimal.
  EXPECT_EQ(page->GetDlgItemTextString(IDC_OPTIONS_HEIGHT), CString(u"279"));
  EXPECT_EQ(page->GetDlgItemTextString(IDC_OPTIONS_WIDTH), CString(u"216"));
  Click(page, IDC_OPTIONS_IMPERIAL);
  EXPECT_EQ(page->GetDlgItemTextString(IDC_OPTIONS_HEIGHT), CString(u"11.0"));
  EXPECT_EQ(page->GetDlgItemTextString(IDC_OPTIONS_WIDTH), CString(u"8.5"));
  // OK stores the unit and the size read from millimetres.
  Click(page, IDC_OPTIONS_METRIC);
  page->SetDlgItemText(IDC_OPTIONS_HEIGHT, u"254");
  sheet.PressButton(PSBTN_OK);
  EXPECT_TRUE(sheet.m_options.UseMetricUnits);
  EXPECT_FLOAT_EQ(sheet.m_options.ViewSizeHeight, 10.0f);
  // The shown 216 mm would be about 8.504 inches, outside the tolerance of this check, so the
  // rounding of the display must not reach the stored width.
  EXPECT_FLOAT_EQ(sheet.m_options.ViewSizeWidth, 8.5f);
  sheet.DestroyWindow();
}

TEST_F(OptionsDlgTest, AZeroHeightBeepsAndKeepsTheSheetOnTheGeneralPage) {
  COptionsDlg sheet(COptions(), 0);
  bool checked = false;
  // Queued before DoModal blocks. A failed ASSERT leaves just this lambda and not the test, so the
  // checked flag tells whether it ran to its end.
  QTimer::singleShot(0, [&] {
    // Taken while the general page is still active; after the switch to page 2, GetActivePage
    // would return another page.
    CWnd* general = sheet.GetActivePage();
    general->SetDlgItemText(IDC_OPTIONS_HEIGHT, u"0");
    // OK is pressed from another page so that the return to page 0 can be seen.
    ASSERT_TRUE(sheet.SetActivePage(2));
    sheet.PressButton(PSBTN_OK);
    EXPECT_EQ(m_beeps, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), sheet.GetWidget());
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), general->GetDlgItem(IDC_OPTIONS_HEIGHT)->GetWidget());
    checked = true;
    sheet.PressButton(PSBTN_CANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(checked);
  EXPECT_FLOAT_EQ(sheet.m_options.ViewSizeHeight, 11.0f);
}

TEST_F(OptionsDlgTest, ThePageArgumentChoosesThePages) {
  // The argument is not a page index: 0 shows the full set, while 3 and 6 each select one page,
  // which then sits at index 0.
  const std::pair<int, std::vector<CString>> cases[] = {
      {0, {u"General", u"VOJ Paths", u"Job/file types"}},
      {1, {u"General"}},
      {3, {u"VOJ Paths"}},
      {6, {u"Job/file types"}},
  };
  for (const auto& [argument, titles] : cases) {
    SCOPED_TRACE(argument);
    COptionsDlg sheet(COptions(), argument);
    ASSERT_TRUE(sheet.Create());
    ASSERT_EQ(sheet.GetPageCount(), (int)titles.size());
    ASSERT_EQ(sheet.GetTabControl()->GetItemCount(), (int)titles.size());
    for (size_t i = 0; i < titles.size(); ++i) {
      EXPECT_EQ(sheet.GetPage((int)i)->GetTitle(), titles[i]);
      EXPECT_EQ(sheet.GetTabControl()->GetItemText((int)i), titles[i]);
    }
    CString caption;
    sheet.GetWindowText(caption);
    EXPECT_EQ(caption, CString(u"Options"));
    sheet.DestroyWindow();
  }
}

TEST_F(OptionsDlgTest, ANewTemplateFolderReplacesTheListAndReloadsTheDesignSets) {
  GetFolderSettings().designs = {u"/lab/templates"};
  GetFolderSettings().images = {u"/lab/a", u"/lab/b"};
  QTimer::singleShot(0, [this] {
    COptionsDlg* sheet = Sheet();
    ASSERT_NE(sheet, nullptr);
    auto* page = static_cast<COptionsPathsPpg*>(sheet->GetActivePage());
    EXPECT_EQ(page->m_tab.GetItemText(2), CString(u"Template Files"));
    EXPECT_EQ(page->m_tab.GetItemText(1), CString(u"Graphic Files"));
    // The image list shows first; the template list after its tab is chosen.
    EXPECT_TRUE(page->m_lists[0]->IsWindowVisible());
    page->m_tab.SetCurSel(2);
    // SetCurSel does not notify the parent, so the selection change a user's click would cause is
    // sent by hand.
    NMHDR header{page->m_tab.m_hWnd, IDC_OPTIONS_PATHS_TAB, TCN_SELCHANGE};
    page->SendMessage(WM_NOTIFY, IDC_OPTIONS_PATHS_TAB, (LPARAM)&header);
    COptionsPathsPpgDlg& list = *page->m_lists[2];
    EXPECT_TRUE(list.IsWindowVisible());
    EXPECT_FALSE(page->m_lists[0]->IsWindowVisible());
    EXPECT_EQ(list.GetDlgItemTextString(IDC_OPTIONS_PATHS_HINT),
              CString(u"Use @+ to substitute job name, @<field> for a file field"));
    EXPECT_FALSE(list.GetDlgItem(IDC_OPTIONS_PATHS_REMOVE)->IsWindowEnabled());
    list.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_OPTIONS_PATHS_NEW, BN_CLICKED), 0);
    list.m_grid.EndFocusEditor();
    // The new row is appended below the one existing folder and becomes the selected row.
    ASSERT_EQ(list.SelectedRow(), 1);
    list.m_grid.SetItemText(1, 1, u"/lab/more");
    EXPECT_TRUE(list.GetDlgItem(IDC_OPTIONS_PATHS_REMOVE)->IsWindowEnabled());
    EXPECT_TRUE(list.GetDlgItem(IDC_OPTIONS_PATHS_UP)->IsWindowEnabled());
    // Row 1 is the last, so it can only move up; once it is at row 0, Up is switched off instead.
    EXPECT_FALSE(list.GetDlgItem(IDC_OPTIONS_PATHS_DOWN)->IsWindowEnabled());
    list.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_OPTIONS_PATHS_UP, BN_CLICKED), 0);
    EXPECT_EQ(list.SelectedRow(), 0);
    EXPECT_FALSE(list.GetDlgItem(IDC_OPTIONS_PATHS_UP)->IsWindowEnabled());
    sheet->PressButton(PSBTN_OK);
  });
  ASSERT_TRUE(GetOptions().RunDialog(nullptr, 3));
  // The order counts as well as the content: the new folder was moved above the old one.
  EXPECT_EQ(GetFolderSettings().designs, (FolderList{u"/lab/more", u"/lab/templates"}));
  EXPECT_EQ(GetFolderSettings().images, (FolderList{u"/lab/a", u"/lab/b"}));
  EXPECT_EQ(g_designReloads, 1);

  // Unchanged lists reload nothing; a cancelled dialog changes nothing.
  for (int button : {PSBTN_OK, PSBTN_CANCEL}) {
    QTimer::singleShot(0, [button] {
      COptionsDlg* sheet = Sheet();
      ASSERT_NE(sheet, nullptr);
      auto* page = static_cast<COptionsPathsPpg*>(sheet->GetActivePage());
      // A row is added before Cancel so that there is an edit to discard. BN_CLICKED is 0, so the
      // bare id works as a click message.
      if (button == PSBTN_CANCEL) page->m_lists[2]->SendMessage(WM_COMMAND, IDC_OPTIONS_PATHS_NEW, 0);
      sheet->PressButton(button);
    });
    GetOptions().RunDialog(nullptr, 3);
  }
  EXPECT_EQ(g_designReloads, 1);
  EXPECT_EQ(GetFolderSettings().designs.size(), 2u);
}

TEST_F(OptionsDlgTest, EnterInTheFolderGridClosesTheWholeSheetWithOk) {
  GetFolderSettings().images = {u"/lab/a"};
  QTimer::singleShot(0, [] {
    COptionsDlg* sheet = Sheet();
    ASSERT_NE(sheet, nullptr);
    auto* page = static_cast<COptionsPathsPpg*>(sheet->GetActivePage());
    QWidget* grid = page->m_lists[0]->m_grid.GetWidget();
    grid->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(grid, &enter);
    // A fallback: if Enter does not close the sheet, it is cancelled after 100 ms, and the test
    // fails on IDCANCEL instead of hanging in DoModal.
    QTimer::singleShot(100, [] {
      if (COptionsDlg* open = Sheet()) open->PressButton(PSBTN_CANCEL);
    });
  });
  COptionsDlg sheet(COptions(), 3);
  EXPECT_EQ(sheet.DoModal(), IDOK);
}

TEST_F(OptionsDlgTest, TheJobTypesPageWritesTheClassWideValues) {
  COptions::JobTypes = 1;
  COptions::JobSentToSQL = false;
  COptionsDlg sheet(COptions(), 6);
  ASSERT_TRUE(sheet.Create());
  CWnd* page = sheet.GetActivePage();
  EXPECT_EQ(page->IsDlgButtonChecked(IDC_OPTIONS_MAINLY_VOJ), 1u);
  // Click checks the new choice without clearing the old one, so the old one is cleared first and
  // the page sees a single choice.
  static_cast<CButton*>(page->GetDlgItem(IDC_OPTIONS_MAINLY_VOJ))->SetCheck(0);
  Click(page, IDC_OPTIONS_ONLY_VOJ);
  Click(page, IDC_OPTIONS_SENT_TO_SQL);
  sheet.PressButton(PSBTN_OK);
  EXPECT_EQ(COptions::JobTypes, 3);
  EXPECT_TRUE(COptions::JobSentToSQL);
  // The fixture restores JobTypes but not this static value, so it is put back here.
  COptions::JobSentToSQL = false;
  sheet.DestroyWindow();
}

}  // namespace

namespace {

// The main frame's Options and Color management commands open their sheets from the menu.
TEST(OptionsMenu, TheFramesOptionsAndColorManagementCommandsOpenTheirSheets) {
  COrlenthApp app;
  app.CreateQtApp();
  // What start-up installs before the frame is made.
  InstallOptionsDialog();
  InstallColorManagementDialog();
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  // The frame works on the document, which is declared earlier so that it outlives it. The frame
  // is ended by DestroyWindow at the bottom and not by delete.
  auto* frame = new CMainFrame_Bundrix(&document);
  ASSERT_TRUE(frame->CreateParts());
  const std::pair<UINT, CString> commands[] = {{ID_OPTIONS, u"Options"},
                                               {ID_COLOR_MANAGEMENT, u"Color Management"}};
  for (const auto& [command, caption] : commands) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(frame->IsCommandEnabled(command));
    frame->UpdateMenuCommands(frame->GetMenu()->GetSubMenu(0));
    CString shown;
    // SendMessage returns only after the sheet has closed, so the timer is queued ahead of it. If
    // no sheet opens, shown is still empty at the comparison and the test fails there.
    QTimer::singleShot(0, [&shown] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      // Cast to the common base, since the same lambda serves both the options and the colour
      // sheet.
      auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandle((HWND)modal));
      ASSERT_NE(sheet, nullptr);
      sheet->GetWindowText(shown);
      sheet->PressButton(PSBTN_CANCEL);
    });
    frame->SendMessage(WM_COMMAND, command, 0);
    EXPECT_EQ(shown, caption);
  }
  frame->DestroyWindow();
}

}  // namespace
