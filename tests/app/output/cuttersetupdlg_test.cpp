/*
 * Feeds the cutter setup dialog five sets of batch numbers that it must refuse, then one that it
 * must accept, all in a single modal run. The steps are queued on a zero timer before DoModal, so
 * they run inside its loop. Message texts and focused controls are gathered on the way and
 * compared after the dialog has closed, together with the shared settings that OK wrote.
 */
#include "output/cuttersetupdlg.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "afx/afxwin.h"
#include "output/cutter.h"
#include "output/output_resource.h"
#include "outputtestenv.h"

namespace {

TEST(CutterSetupDialog, RefusesBatchNumbersOutOfRangeWithTheFocusOnTheField) {
  outputtest::ResetPrintProfile();
  CSCRCutter::CurrentSettings() = CSCRCutter::Settings();
  outputtest::BoxRecorder boxes;
  // Each row breaks a limit by a small step: 32766 is one below the lowest 'from', 65531 one above
  // the highest 'to'. In the third row 'next' lies below 'from' as well, yet the 'from' < 'to'
  // message is expected, so that check comes first.
  struct Attempt {
    const char16_t *from, *to, *next;
    int focus;
  } attempts[] = {
      {u"32766", u"40000", u"33000", IDC_SCR_BATCH_FROM}, {u"32767", u"65531", u"33000", IDC_SCR_BATCH_TO},
      {u"40001", u"40000", u"40000", IDC_SCR_BATCH_FROM}, {u"32767", u"40000", u"40001", IDC_SCR_BATCH_NEXT},
      {u"32767", u"40000", u"32766", IDC_SCR_BATCH_NEXT},
  };
  std::vector<int> focused;
  CSCRCutterSetupDlg dialog;
  QTimer::singleShot(0, [&] {
    for (const Attempt& a : attempts) {
      dialog.SetDlgItemText(IDC_SCR_BATCH_FROM, a.from);
      dialog.SetDlgItemText(IDC_SCR_BATCH_TO, a.to);
      dialog.SetDlgItemText(IDC_SCR_BATCH_NEXT, a.next);
      dialog.SendMessage(WM_COMMAND, IDOK);
      CWnd* focus = CWnd::GetFocus();
      // With no focused window 0 is stored, which shows up as a mismatch in the comparison below.
      focused.push_back(focus ? focus->GetDlgCtrlID() : 0);
    }
    dialog.SetDlgItemText(IDC_SCR_PATH, u"/lab/cutter");
    // Both limits are themselves allowed, and 'next' may equal 'to'.
    dialog.SetDlgItemText(IDC_SCR_BATCH_FROM, u"32767");
    dialog.SetDlgItemText(IDC_SCR_BATCH_TO, u"65530");
    dialog.SetDlgItemText(IDC_SCR_BATCH_NEXT, u"65530");
    dialog.SetDlgItemText(IDC_SCR_LINE2, u"@class");
    ((CButton*)dialog.GetDlgItem(IDC_SCR_OTHER_SIDE))->SetCheck(1);
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(boxes.texts,
            (std::vector<std::u16string>{
                u"Batch number 'from' must be >= 32767", u"Batch number 'to' must be <= 65530",
                u"Batch number 'from' must be < 'to'", u"'next' batch number be between 'from' - 'to' range",
                u"'next' batch number be between 'from' - 'to' range"}));
  EXPECT_EQ(focused, (std::vector<int>{IDC_SCR_BATCH_FROM, IDC_SCR_BATCH_TO, IDC_SCR_BATCH_FROM,
                                       IDC_SCR_BATCH_NEXT, IDC_SCR_BATCH_NEXT}));
  const CSCRCutter::Settings& s = CSCRCutter::CurrentSettings();
  EXPECT_EQ(s.path, CString(u"/lab/cutter"));
  EXPECT_EQ(s.batchNext, 65530u);
  EXPECT_TRUE(s.otherSide);
  EXPECT_EQ(s.lines[1], CString(u"@class"));
}

}  // namespace
