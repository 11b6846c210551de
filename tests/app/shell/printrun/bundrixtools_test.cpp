// The tools pane: kinds, strips and headers ticked on and off, the design lists and the pack
// filter, driven through its control identifiers.
#include "shell/bundrixtools.h"

#include <gtest/gtest.h>

#include "afx/afxwin.h"
#include "bundrixfake.h"
#include "designs/designs.h"
#include "document/documentevents.h"
#include "document/queues/queueevents.h"
#include "shell/bundrix.h"
#include "shell/orlenthapp.h"

namespace {

class ToolsPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CBundrix::ResetSettings();
    // Set before the pane is created, so that its strip list starts with k1 selected.
    CBundrix::SetSubjectStrip(u"k1");
    m_app.CreateQtApp();
    doc.queueNames = {u"q1", u"q2"};
    doc.queueShown = {{u"q1", u"Queue One"}, {u"q2", u"Queue Two"}};
    doc.selectedQueue = u"q2";
    // Given out of alphabetical order, so the lists show whether the pane sorts by name.
    doc.stripDesigns = {{u"k1", u"Zeta"}, {u"k2", u"Alpha"}};
    doc.headerDesigns = {{u"h1", u"Header"}};
    ASSERT_TRUE(
        m_parent.CreateEx(0, nullptr, u"parent", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 400), nullptr, 0));
    ASSERT_TRUE(
        pane.Create(&m_parent, IDD_BUNDRIX_TOOLS, WS_CHILD | WS_VISIBLE | CBRS_LEFT, IDD_BUNDRIX_TOOLS));
  }
  void TearDown() override { m_parent.DestroyWindow(); }

  // CheckDlgButton changes the tick without notifying the dialog, so the click message is sent
  // after it, as a real click would do.
  void Click(int id, bool ticked) {
    pane.CheckDlgButton(id, ticked ? BST_CHECKED : BST_UNCHECKED);
    pane.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)pane.GetDlgItem(id)->m_hWnd);
  }
  // SetCurSel sends no CBN_SELCHANGE of its own, so the pane would not notice the choice without
  // this message.
  void Choose(CComboBox& list, int item) {
    list.SetCurSel(item);
    pane.SendMessage(WM_COMMAND, MAKEWPARAM(list.GetDlgCtrlID(), CBN_SELCHANGE), (LPARAM)list.m_hWnd);
  }
  // Joins the entries in list order and marks the selected one with "*". A text without the mark
  // means that nothing is selected.
  static std::string Items(CComboBox& list) {
    std::string text;
    for (int i = 0; i < list.GetCount(); ++i) {
      CString item;
      list.GetLBText(i, item);
      text += (i == list.GetCurSel() ? "*" : "") + CStringToUtf8(item) + ";";
    }
    return text;
  }
  bool Enabled(int id) { return pane.GetDlgItem(id)->IsWindowEnabled(); }

  COrlenthApp m_app;
  CWnd m_parent;
  FakeBundrixSource doc;
  // No page factory is given, as these tests never draw a page.
  CBundrix run{&doc, nullptr};
  CBundrixToolsDlg pane{run};
};

TEST_F(ToolsPaneTest, ThePackFilterListStaysDisabledWithOneEntryOrNoneOrWithoutPacks) {
  EXPECT_FALSE(Enabled(IDC_BUNDRIX_TOOLS_PACK_FILTER));
  doc.queueNames = {u"q1"};
  doc.events.Fire(FileOpenEvent());
  // The source still names q2 as its selected queue, but q2 is not in the list, so no entry is
  // marked.
  EXPECT_EQ(Items(pane.GetPackFilterList()), "Queue One;");
  EXPECT_FALSE(Enabled(IDC_BUNDRIX_TOOLS_PACK_FILTER));
  doc.events.Fire(FileClosingEvent());
  EXPECT_EQ(pane.GetPackFilterList().GetCount(), 0);
  EXPECT_TRUE(pane.GetFilters().empty());

  doc.queueNames = {u"q1", u"q2"};
  doc.events.Fire(FileOpenEvent());
  EXPECT_EQ(Items(pane.GetPackFilterList()), "Queue One;*Queue Two;");
  EXPECT_TRUE(Enabled(IDC_BUNDRIX_TOOLS_PACK_FILTER));
  Click(IDC_BUNDRIX_TOOLS_PACKS, false);
  EXPECT_FALSE(Enabled(IDC_BUNDRIX_TOOLS_PACK_FILTER));
  // The first flag stands for packs and the last for groups, as the two clicks show.
  EXPECT_EQ(CBundrix::GetSettings().include, (std::array<bool, 3>{false, true, true}));
  Click(IDC_BUNDRIX_TOOLS_GROUPS, false);
  EXPECT_EQ(CBundrix::GetSettings().include, (std::array<bool, 3>{false, true, false}));
  // Groups are still off here, so the filter list depends on the packs' tick and not on the
  // groups'.
  Click(IDC_BUNDRIX_TOOLS_PACKS, true);
  EXPECT_TRUE(Enabled(IDC_BUNDRIX_TOOLS_PACK_FILTER));
}

TEST_F(ToolsPaneTest, APrinterMetWhileOpeningComesAfterTheQueuesAndFiltersThePacks) {
  // Both events come before the job counts as open. The pane has to keep them and add them behind
  // the queues once those are listed.
  doc.events.Fire(ProductPrinterEvent(u"p1", u"Printer 1"));
  doc.events.Fire(ProductPrinterFamilyEvent(u"f1", u"Family 1"));
  doc.events.Fire(FileOpenEvent());
  CComboBox& list = pane.GetPackFilterList();
  EXPECT_EQ(Items(list), "Queue One;*Queue Two;Printer 1;Family 1;");
  EXPECT_EQ(run.GetQueue(), CString(u"q2"));

  // Queue, printer and printer family exclude one another: each choice sets its own filter and
  // empties the one that was set before, so the run never filters by two of them.
  Choose(list, 2);
  EXPECT_EQ(run.GetPrinterFilter(), CString(u"p1"));
  EXPECT_EQ(run.GetQueue(), CString());
  Choose(list, 3);
  EXPECT_EQ(run.GetPrinterFamilyFilter(), CString(u"f1"));
  EXPECT_EQ(run.GetPrinterFilter(), CString());
  Choose(list, 0);
  EXPECT_EQ(run.GetQueue(), CString(u"q1"));
  EXPECT_EQ(run.GetPrinterFamilyFilter(), CString());

  // A printer met later is selected when it is the run's filter.
  Choose(list, 2);
  doc.events.Fire(ProductPrinterEvent(u"p1", u"Printer 1 again"));
  // The list had entries 0 to 3. The new one goes to the end as 4, although p1 already stands at
  // 2, and is selected because the run filters by p1.
  EXPECT_EQ(list.GetCurSel(), 4);
}

TEST_F(ToolsPaneTest, ADesignsChangeRefillsBothListsAndChoosingSetsTheDesign) {
  CComboBox& strips = pane.GetSubjectStripList();
  EXPECT_EQ(Items(strips), "Alpha;*Zeta;");
  // No header design has been set, so the list has an entry but no selection.
  EXPECT_EQ(Items(pane.GetFolderHeaderList()), "Header;");

  doc.stripDesigns = {{u"k3", u"Beta"}, {u"k1", u"Zeta"}};
  doc.headerDesigns = {{u"h2", u"Other"}, {u"h1", u"Header"}};
  // Fired by the application and not by the document: designs do not belong to one job.
  m_app.Fire(DesignsChange());
  EXPECT_EQ(Items(strips), "Beta;*Zeta;");
  EXPECT_EQ(Items(pane.GetFolderHeaderList()), "Header;Other;");

  Choose(strips, 0);
  EXPECT_EQ(CBundrix::GetSettings().subjectStrip, CString(u"k3"));
  // Entry 1 is "Other", whose key h2 comes first in the source. Storing h2 shows that the choice
  // goes by the sorted list and not by the source's order.
  Choose(pane.GetFolderHeaderList(), 1);
  EXPECT_EQ(CBundrix::GetSettings().folderHeader, CString(u"h2"));
}

TEST_F(ToolsPaneTest, UntickingStripsKeepsTheDesignAndForAllButDisablesThem) {
  // Strips and headers are off after ResetSettings, so their controls start disabled, although a
  // strip design is already set.
  EXPECT_FALSE(Enabled(IDC_BUNDRIX_TOOLS_STRIP_DESIGN));
  EXPECT_FALSE(Enabled(IDC_BUNDRIX_TOOLS_STRIPS_ALL));
  EXPECT_FALSE(Enabled(IDC_BUNDRIX_TOOLS_HEADER_DESIGN));
  Click(IDC_BUNDRIX_TOOLS_STRIPS, true);
  EXPECT_TRUE(Enabled(IDC_BUNDRIX_TOOLS_STRIP_DESIGN));
  EXPECT_TRUE(Enabled(IDC_BUNDRIX_TOOLS_STRIPS_ALL));
  Click(IDC_BUNDRIX_TOOLS_STRIPS_ALL, true);
  EXPECT_TRUE(CBundrix::GetSettings().subjectStripAll);

  // Unticking clears the include flag alone. The design and the "for all" tick stay stored and
  // visible but cannot be changed, so ticking strips again brings back the earlier choice.
  Click(IDC_BUNDRIX_TOOLS_STRIPS, false);
  EXPECT_FALSE(CBundrix::GetSettings().subjectStripInclude);
  EXPECT_TRUE(CBundrix::GetSettings().subjectStripAll);
  EXPECT_EQ(pane.IsDlgButtonChecked(IDC_BUNDRIX_TOOLS_STRIPS_ALL), (UINT)BST_CHECKED);
  EXPECT_EQ(Items(pane.GetSubjectStripList()), "Alpha;*Zeta;");
  EXPECT_FALSE(Enabled(IDC_BUNDRIX_TOOLS_STRIP_DESIGN));
  EXPECT_FALSE(Enabled(IDC_BUNDRIX_TOOLS_STRIPS_ALL));

  // Folder headers pass on the loaded "for all" value, which no control shows.
  Click(IDC_BUNDRIX_TOOLS_HEADERS, true);
  EXPECT_TRUE(CBundrix::GetSettings().folderHeaderInclude);
  // The strips' "for all" value is true at this point, so a false here also shows that the two are
  // not mixed up.
  EXPECT_FALSE(CBundrix::GetSettings().folderHeaderAll);
  EXPECT_TRUE(Enabled(IDC_BUNDRIX_TOOLS_HEADER_DESIGN));
}

}  // namespace
