// Integers exchanged as text where an empty box stands for a chosen value.
#include "controls/dataexchange.h"

#include <gtest/gtest.h>

#include "afx/afxwin.h"
#include "dialogstestenv.h"

namespace {

constexpr UINT IDD_NUMBER_TEST = 9301;
constexpr int IDC_NUMBER = 1001;

// A dialog with a single edit box, built in code so that the test needs no template from the
// program.
const DialogTemplate kTemplate{
    IDD_NUMBER_TEST,
    WS_POPUP | WS_CAPTION | DS_SETFONT,
    0,
    0,
    100,
    40,
    u"Number",
    u"MS Shell Dlg",
    8,
    {{u"EDIT", nullptr, IDC_NUMBER, WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 5, 60, 12}}};
// Registers the template during static initialisation, before a test can create the dialog by its
// id.
const DialogTemplateRegistrar g_templates({&kTemplate});

struct NumberDialog : CDialog {
  NumberDialog() : CDialog(IDD_NUMBER_TEST) {}
  // Here -1 is the number that an empty box stands for.
  void DoDataExchange(CDataExchange* dx) override { DDX_TextInt(dx, IDC_NUMBER, value, -1, leaveEmpty); }
  int value = 0;
  bool leaveEmpty = true;
};

TEST(DataExchange, TextIntReadsTheLeadingNumberAndAnEmptyBoxAsTheEmptyValue) {
  EnsureApp();
  NumberDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_NUMBER_TEST, nullptr));
  const struct {
    const char16_t* text;
    int value;
  } cases[] = {{u"", -1}, {u"   ", -1}, {u" 42 ", 42}, {u"-7", -7}, {u"+3x9", 3}, {u"12.5", 12}, {u"abc", 0}};
  // Spaces alone count as empty and give -1, whereas "abc" is not empty and gives 0. Reading stops
  // at the first character that doesn't fit, so "+3x9" gives 3 and "12.5" gives 12.
  for (const auto& c : cases) {
    dialog.SetDlgItemText(IDC_NUMBER, c.text);
    dialog.UpdateData(TRUE);
    EXPECT_EQ(dialog.value, c.value) << CStringToUtf8(CString(c.text));
  }
  dialog.DestroyWindow();
}

TEST(DataExchange, TextIntShowsTheEmptyValueAsAnEmptyBoxOnlyWhenAsked) {
  EnsureApp();
  NumberDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_NUMBER_TEST, nullptr));
  for (const bool leaveEmpty : {true, false}) {
    // The flag matters only for -1: it shows as an empty box or as "-1", while 2048 looks the same
    // either way.
    dialog.leaveEmpty = leaveEmpty;
    dialog.value = -1;
    dialog.UpdateData(FALSE);
    EXPECT_EQ(dialog.GetDlgItemTextString(IDC_NUMBER), CString(leaveEmpty ? u"" : u"-1"));
    dialog.value = 2048;
    dialog.UpdateData(FALSE);
    EXPECT_EQ(dialog.GetDlgItemTextString(IDC_NUMBER), CString(u"2048"));
  }
  dialog.DestroyWindow();
}

}  // namespace
