// The print run frame with its folders tree, driven through the tree's control identifier as
// the operator's clicks would reach it.
#include "shell/bundrixframe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include "afx/afxmsg.h"
#include "afx/dialog.h"
#include "bundrixfake.h"
#include "document/documentevents.h"
#include "shell/bundrix.h"
#include "shell/bundrixfoldersview.h"
#include "shell/bundrixpreview.h"
#include "shell/bundrixqueueview.h"
#include "shell/orlenthapp.h"
#include "shell/outputorderdlg.h"
#include "shelltestenv.h"

namespace {

// Counts the two events by exact type, since typeid on the reference gives the event's real class.
class SortEvents : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    if (typeid(event) == typeid(BundrixSubjectsSortEvent)) ++sorts;
    if (typeid(event) == typeid(BundrixPackageOrderEvent)) ++orders;
  }
  int sorts = 0;
  int orders = 0;
};

// Builds a real frame inside a parent window over the fake source, so that messages pass through
// the actual controls. Tests change doc or title, send clicks or events, and read back both the
// tree and run.
class BundrixFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CBundrix::ResetSettings();
    m_app.SetRegistryKey(u"Velmora");
    m_app.SetProfileName(u"Bundrix");
    m_app.CreateQtApp();
    // A null entry name deletes the whole section, so splitter sizes stored by an earlier test
    // cannot affect the layout.
    for (const char16_t* section : {CBundrixFrame::kOuterSection, CBundrixFrame::kRightSection})
      m_app.WriteProfileString(section, nullptr, nullptr);
    doc.folderParent = {{u"fB", u""}, {u"fA", u""}, {u"fB1", u"fB"}};
    doc.subjectFolder = {{u"s1", u"fA"}, {u"s2", u"fB"}, {u"s4", u"fB1"}, {u"s3", u""}};
    ASSERT_TRUE(
        m_parent.CreateEx(0, nullptr, u"parent", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 600), nullptr, 0));
    // The frame is made before the open event fires, so it is there to receive the event and fill
    // its tree.
    MakeFrame();
    doc.events.Fire(FileOpenEvent());
  }
  void TearDown() override {
    // A test that destroys the frame itself sets m_frame to null, which keeps it from being
    // destroyed twice. The child goes before its parent.
    if (m_frame) m_frame->DestroyWindow();
    m_parent.DestroyWindow();
  }
  void MakeFrame() {
    CBundrixFrame::JobInfo job;
    // The title is read from the fixture at each call, so a test can change it after the frame
    // exists.
    job.title = [this] { return title; };
    m_frame = new CBundrixFrame(run, job);
    ASSERT_TRUE(m_frame->Create(&m_parent, CRect(0, 0, 900, 600), 1));
    m_frame->ShowFrame();
  }
  CTreeCtrl& Tree() {
    auto* tree =
        static_cast<CTreeCtrl*>(m_frame->GetFoldersView()->GetDlgItem(CBundrixFoldersView::IDC_TREE));
    EXPECT_NE(tree, nullptr);
    return *tree;
  }
  // A point of the tree that lands on the folder's item at the wanted place.
  CPoint Find(const CString& folder, UINT where) {
    CTreeCtrl& tree = Tree();
    HTREEITEM item = m_frame->GetFoldersView()->FindItem(folder);
    CRect client;
    tree.GetClientRect(&client);
    // Scanning pixel by pixel keeps the tests free of fixed coordinates, which would depend on
    // font and indent. The first point that hits both the item and the wanted part is used.
    for (int y = 0; y < client.Height(); ++y)
      for (int x = 0; x < client.Width(); ++x) {
        UINT flags = 0;
        if (tree.HitTest(CPoint(x, y), &flags) == item && (flags & where)) return CPoint(x, y);
      }
    // Records the failure and goes on, so the caller gets a point outside the tree instead of the
    // test stopping here.
    ADD_FAILURE() << "no point for " << CStringToUtf8(folder);
    return CPoint(-1, -1);
  }
  void Click(const CString& folder, UINT where) {
    const CPoint at = Find(folder, where);
    // SendMessage returns only after the message is handled, so the new state can be checked right
    // after the click.
    Tree().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    Tree().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  }
  int State(const CString& folder) {
    // The state image index sits in bits 12 to 15, so 0x2000 gives 2, a ticked box, and 0x1000
    // gives 1, an unticked one.
    return int(Tree().GetItemState(m_frame->GetFoldersView()->FindItem(folder), TVIS_STATEIMAGEMASK) >> 12);
  }
  std::string States() {
    std::string text;
    // One digit per item in the order All, fA, fB, fB1: "1122" means All and fA are unticked while
    // fB and fB1 are ticked.
    for (const char16_t* key : {u"", u"fA", u"fB", u"fB1"}) text += std::to_string(State(key));
    return text;
  }

  // Members are destroyed in reverse order, so run goes before the doc it points to, and the
  // application object goes last.
  COrlenthApp m_app;
  CWnd m_parent;
  FakeBundrixSource doc;
  CBundrix run{&doc, nullptr};
  CString title = u"job1";
  CBundrixFrame* m_frame = nullptr;
};

TEST_F(BundrixFrameTest, OpeningTicksAllAndEveryFolderInNameOrder) {
  CTreeCtrl& tree = Tree();
  HTREEITEM root = tree.GetRootItem();
  EXPECT_EQ(tree.GetItemText(root), CString(u"All"));
  HTREEITEM first = tree.GetChildItem(root);
  EXPECT_EQ(tree.GetItemText(first), CString(u"fA"));
  // The source was given fB before fA, so this shows that the tree does not follow the order of
  // entry.
  EXPECT_EQ(tree.GetItemText(tree.GetNextSiblingItem(first)), CString(u"fB"));
  EXPECT_EQ(States(), "2222");
  EXPECT_TRUE(run.AreAllFoldersSelected());
}

TEST_F(BundrixFrameTest, ClicksOnTickBoxesAndLabels) {
  // Unticking one folder leaves the others as an explicit selection.
  Click(u"fA", TVHT_ONITEMSTATEICON);
  // One click changed two digits: All loses its tick together with fA.
  EXPECT_EQ(States(), "1122");
  EXPECT_FALSE(run.AreAllFoldersSelected());
  EXPECT_EQ(run.GetSelectedFolders(), (CBundrixIdSet{u"fB", u"fB1"}));

  // Ticking "All" again selects all folders.
  Click(u"", TVHT_ONITEMSTATEICON);
  EXPECT_EQ(States(), "2222");
  EXPECT_TRUE(run.AreAllFoldersSelected());

  // Unticking "All" keeps the folders ticked.
  Click(u"", TVHT_ONITEMSTATEICON);
  EXPECT_EQ(States(), "1222");
  // Ticks on all the folders are not the all-folders state; that needs the tick on All itself.
  EXPECT_FALSE(run.AreAllFoldersSelected());
  EXPECT_EQ(run.GetSelectedFolders(), (CBundrixIdSet{u"fA", u"fB", u"fB1"}));

  // A label selects its branch only.
  Click(u"fB", TVHT_ONITEMLABEL);
  EXPECT_EQ(States(), "1122");
  EXPECT_EQ(run.GetSelectedFolders(), (CBundrixIdSet{u"fB", u"fB1"}));

  // The label of "All" gives the all-folders state, extras included.
  Click(u"", TVHT_ONITEMLABEL);
  EXPECT_EQ(States(), "2222");
  EXPECT_TRUE(run.AreAllFoldersSelected());
}

TEST_F(BundrixFrameTest, TheOperatorsClicksOnTheTreeViewportReachTheView) {
  // Qt hands real clicks to the tree's viewport, not to the tree window.
  auto* tree = qobject_cast<QTreeWidget*>(Tree().GetWidget());
  ASSERT_NE(tree, nullptr);
  auto press = [tree](QPoint at) {
    // Find gives a point relative to the tree widget, while the event needs one relative to the
    // viewport inside it.
    const QPoint local = tree->viewport()->mapFrom(tree, at);
    QMouseEvent down(QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the checks need no event loop run after a press.
    QCoreApplication::sendEvent(tree->viewport(), &down);
    QMouseEvent up(QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &up);
  };
  const CPoint box = Find(u"", TVHT_ONITEMSTATEICON);
  press(QPoint(box.x, box.y));
  EXPECT_EQ(States(), "1222");
  EXPECT_FALSE(run.AreAllFoldersSelected());
  const CPoint label = Find(u"fB", TVHT_ONITEMLABEL);
  press(QPoint(label.x, label.y));
  EXPECT_EQ(States(), "1122");
  EXPECT_EQ(run.GetSelectedFolders(), (CBundrixIdSet{u"fB", u"fB1"}));
}

TEST_F(BundrixFrameTest, ClosingEmptiesTheTree) {
  // The closing event alone must empty the tree; the later close event is not sent here.
  doc.events.Fire(FileClosingEvent());
  EXPECT_EQ(Tree().GetCount(), 0u);
  EXPECT_EQ(m_frame->GetFoldersView()->FindItem(u""), nullptr);
}

TEST_F(BundrixFrameTest, WithNothingStoredTheFoldersTakeAThirdAndTheQueueSeventyPercent) {
  // The shares are measured on the area left free by the tool bar and the tools pane, not on the
  // full 900 by 600.
  CRect free;
  m_frame->GetFreeClientRect(&free);
  int width = 0, height = 0, minimum = 0;
  m_frame->GetOuterSplitter().GetColumnInfo(0, width, minimum);
  // Two pixels of tolerance leave room for rounding in the division.
  EXPECT_NEAR(width, free.Width() / 3, 2);
  // Minimums are in dialog units, a quarter of the base width across and an eighth of the base
  // height down. A base unit of 8 by 16 would give 8 * 50 / 4 = 100 pixels here and 16 * 20 / 8 =
  // 40 for the row.
  EXPECT_EQ(minimum, LOWORD(GetDialogBaseUnits()) * 50 / 4);
  m_frame->GetRightSplitter().GetRowInfo(0, height, minimum);
  EXPECT_NEAR(height, int(0.7 * free.Height()), 2);
  EXPECT_EQ(minimum, HIWORD(GetDialogBaseUnits()) * 20 / 8);
}

TEST_F(BundrixFrameTest, SplitterSizesAndBarStateComeBackFromTheProfile) {
  m_frame->GetOuterSplitter().SetColumnInfo(0, 200, 20);
  m_frame->GetRightSplitter().SetRowInfo(0, 150, 20);
  m_frame->RecalcLayout();
  m_frame->GetToolBar().ShowWindow(SW_HIDE);
  // The stored values are read only after the window is destroyed, and the pointer is cleared so
  // that TearDown skips the frame.
  m_frame->DestroyWindow();
  m_frame = nullptr;
  EXPECT_EQ(m_app.GetProfileInt(CBundrixFrame::kOuterSection, u"Col0 Size", -1), 200u);
  EXPECT_EQ(m_app.GetProfileInt(CBundrixFrame::kRightSection, u"Row0 Size", -1), 150u);
  bool stored = false;
  const int bars = (int)m_app.GetProfileInt(u"Main Frame\\Bars\\-Summary", u"Bars", 0);
  // The tool bar's section number is not assumed; its entry is found by BarID. A missing Visible
  // value reads as -1 and so does not count as hidden.
  for (int i = 0; i < bars; ++i) {
    CString section;
    section.Format(u"Main Frame\\Bars\\-Bar%d", i);
    if (m_app.GetProfileInt(section, u"BarID", 0) == AFX_IDW_TOOLBAR)
      stored = m_app.GetProfileInt(section, u"Visible", -1) == 0;
  }
  EXPECT_TRUE(stored);

  // The second frame uses the same run and profile, so the sizes and the hidden bar can only have
  // come from what the first one stored.
  MakeFrame();
  int size = 0, minimum = 0;
  m_frame->GetOuterSplitter().GetColumnInfo(0, size, minimum);
  EXPECT_EQ(size, 200);
  m_frame->GetRightSplitter().GetRowInfo(0, size, minimum);
  EXPECT_EQ(size, 150);
  EXPECT_FALSE(m_frame->GetToolBar().IsWindowVisible());
  // Shown again for the next run of the test.
  m_frame->GetToolBar().ShowWindow(SW_SHOW);
}

TEST_F(BundrixFrameTest, TheMainTitleNamesTheJob) {
  EXPECT_EQ(m_frame->GetMainTitle(), CString(u"Bundrix - job1"));
  CString text;
  m_parent.GetWindowText(text);
  EXPECT_EQ(text, CString(u"Bundrix - job1"));
  title = u"";
  // With an empty job title the separator is dropped too.
  EXPECT_EQ(m_frame->GetMainTitle(), CString(u"Bundrix"));
}

TEST_F(BundrixFrameTest, OpeningAndClosingAJobRefreshTheTitleWhileShown) {
  CString text;
  title = u"job2";
  doc.events.Fire(FileOpenEvent());
  m_parent.GetWindowText(text);
  EXPECT_EQ(text, CString(u"Bundrix - job2"));
  title = u"";
  doc.events.Fire(FileCloseEvent());
  m_parent.GetWindowText(text);
  EXPECT_EQ(text, CString(u"Bundrix"));
  // A hidden mode leaves the title to the mode that shows.
  m_frame->HideFrame();
  title = u"job3";
  doc.events.Fire(FileOpenEvent());
  m_parent.GetWindowText(text);
  // The text is still the one from the close above; job3 must not appear while the frame is
  // hidden.
  EXPECT_EQ(text, CString(u"Bundrix"));
}

TEST_F(BundrixFrameTest, TheToolBarIsABandWithoutGripperAndTheToolsPaneIsDockedLeft) {
  CReBar& rebar = m_frame->GetReBar();
  // Stops the test when the count is wrong, since the checks below read band 0.
  ASSERT_EQ(rebar.GetBandCount(), 1);
  EXPECT_FALSE(rebar.HasGripper(0));
  EXPECT_EQ(rebar.GetBandChild(0), &m_frame->GetToolBar());
  EXPECT_EQ(rebar.GetBandRect(0).left, 0);

  CBundrixToolsDlg& tools = m_frame->GetTools();
  ASSERT_TRUE(tools.m_hWnd);
  EXPECT_EQ(tools.GetDlgCtrlID(), IDD_BUNDRIX_TOOLS);
  EXPECT_FALSE(tools.GetWidget()->isHidden());
  CRect pane, rebarRect, free;
  tools.GetWindowRect(&pane);
  rebar.GetWindowRect(&rebarRect);
  // Both rectangles arrive in screen coordinates and are brought into the frame's, where the free
  // area is given.
  m_frame->ScreenToClient(&pane);
  m_frame->ScreenToClient(&rebarRect);
  m_frame->GetFreeClientRect(&free);
  EXPECT_EQ(pane.left, 0);
  EXPECT_EQ(pane.top, rebarRect.bottom);
  // The free area starts where the pane ends and directly below the rebar, so neither overlaps the
  // views.
  EXPECT_EQ(free.left, pane.right);
  EXPECT_EQ(free.top, rebarRect.bottom);

  // The views sit in the right splitter's panes.
  EXPECT_EQ(m_frame->GetPreview()->GetParent(), &m_frame->GetRightSplitter());
  EXPECT_EQ(m_frame->GetQueueView()->GetParent(), &m_frame->GetRightSplitter());
}

TEST_F(BundrixFrameTest, TheSortAndOrderCommandsOpenTheirDialogsAndApplyThemOnOk) {
  SortEvents events;
  run.AddSink(&events);
  // Two commands with two answers open four dialogs in turn. Cancel comes first for each command.
  for (const UINT command : {ID_BUNDRIX_SUBJECT_SORT, ID_BUNDRIX_OUTPUT_ORDER})
    for (const int answer : {IDCANCEL, IDOK}) {
      SCOPED_TRACE(answer);
      CString caption;
      // The timer must be set before the command is sent, because a modal dialog holds up
      // SendMessage until it closes. It fires inside the dialog's own event loop, reads the
      // caption and answers.
      QTimer::singleShot(50, [&caption, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        // If no dialog opened, the caption stays empty and the comparison below fails.
        if (!modal) return;
        CWnd::FromHandle((HWND)modal)->GetWindowText(caption);
        CWnd::FromHandle((HWND)modal)->SendMessage(WM_COMMAND, answer, 0);
      });
      m_frame->SendMessage(WM_COMMAND, command, 0);
      EXPECT_EQ(caption, CString(command == ID_BUNDRIX_SUBJECT_SORT ? u"Subjects Sort" : u"Output Order"));
    }
  // One event per command after both answers: OK sends it and Cancel does not.
  EXPECT_EQ(events.sorts, 1);
  EXPECT_EQ(events.orders, 1);
  EXPECT_TRUE(m_frame->IsCommandEnabled(ID_BUNDRIX_OUTPUT_ORDER));
  EXPECT_TRUE(m_frame->IsCommandEnabled(ID_BUNDRIX_SUBJECT_SORT));
}

}  // namespace
