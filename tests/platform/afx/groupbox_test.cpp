// A group box shows the caption its template or the program gives it.
#include <gtest/gtest.h>

#include <QGroupBox>

#include "afx/qtbridge.h"
#include "afxtestenv.h"

namespace {

// Registers a dialog template with a single group box, creates the dialog from it and checks that
// the caption of the Qt widget follows first the template and then SetDlgItemText.
constexpr UINT IDD_GROUPS = 9301;
constexpr UINT IDC_GROUP = 1301;

const DialogTemplate kGroups{
    IDD_GROUPS,
    WS_POPUP | WS_CAPTION | DS_SETFONT,
    0,
    0,
    160,
    80,
    u"Groups",
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"&Sizes", IDC_GROUP, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 7, 7, 140, 40},
    }};
const DialogTemplateRegistrar g_groups({&kGroups});

TEST(AfxGroupBox, TheCaptionReachesTheFrame) {
  App();
  CDialog dialog(IDD_GROUPS);
  ASSERT_TRUE(dialog.Create(IDD_GROUPS, nullptr));
  auto* group = qobject_cast<QGroupBox*>(dialog.GetDlgItem(IDC_GROUP)->GetWidget());
  ASSERT_NE(group, nullptr);
  // The ampersand stays in the title, since QGroupBox reads it as the mark of the access key.
  EXPECT_EQ(group->title(), QStringLiteral("&Sizes"));
  dialog.SetDlgItemText(IDC_GROUP, u"Preview");
  EXPECT_EQ(group->title(), QStringLiteral("Preview"));
  // Reading back through the dialog must agree with the widget's title.
  EXPECT_EQ(dialog.GetDlgItemTextString(IDC_GROUP), CString(u"Preview"));
  dialog.DestroyWindow();
}

}  // namespace
