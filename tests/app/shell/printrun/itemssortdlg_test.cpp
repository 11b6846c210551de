/*
 * Puts a sort into the modal sort dialog, works its controls as an operator would, and compares
 * the sort that OK gives back. Each of the three rows has a type list, a field list and an
 * ascending and a descending button, found through ControlId with 0 to 3 in that order. The type
 * chosen in a row fills its field list, and a row without a type shuts off the rows below it. The
 * Qt application must exist before a dialog is made, which SetUp takes care of.
 */
#include "shell/itemssortdlg.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <functional>

#include "afx/afxwin.h"
#include "shell/orlenthapp.h"
#include "shelltestenv.h"

namespace {

class SubjectsSortDialog : public ::testing::Test {
 protected:
  void SetUp() override { app.CreateQtApp(); }

  // Runs the dialog, lets `act` work on it while it shows, then presses OK.
  CItemsSort Run(const CItemsSort& sort, const std::function<void(CItemsSortDlg&)>& act) {
    // The first list holds the subject fields, the second the folder fields.
    CItemsSortDlg dialog(sort, {u"Homeroom", u"Grade"}, {u"Teacher"});
    // DoModal does not return until the dialog ends, so the work is queued beforehand and runs
    // inside its message loop. Capturing by reference holds because this function is still waiting
    // in DoModal then.
    QTimer::singleShot(0, [&] {
      act(dialog);
      dialog.SendMessage(WM_COMMAND, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    return dialog.GetSort();
  }
  static CMenuList* List(CItemsSortDlg& dialog, int row, int which) {
    return dynamic_cast<CMenuList*>(dialog.GetDlgItem(CItemsSortDlg::ControlId(row, which)));
  }
  static bool Enabled(CItemsSortDlg& dialog, int row, int which) {
    return dialog.GetDlgItem(CItemsSortDlg::ControlId(row, which))->IsWindowEnabled();
  }
  static bool Checked(CItemsSortDlg& dialog, int row, int which) {
    return ((CButton*)dialog.GetDlgItem(CItemsSortDlg::ControlId(row, which)))->GetCheck() == BST_CHECKED;
  }
  // As the operator's choice from the type list's menu.
  static void ChooseType(CItemsSortDlg& dialog, int row, long type) {
    CMenuList* types = List(dialog, row, 0);
    // Selecting from code is followed by the notification a menu choice would send; the dialog
    // refills the row's fields and enables its controls in answer to it.
    types->SelectValue(_variant_t(type));
    NMHDR header{types->m_hWnd, (UINT_PTR)CItemsSortDlg::ControlId(row, 0), MLN_SELCHANGE};
    dialog.SendMessage(WM_NOTIFY, (WPARAM)header.idFrom, (LPARAM)&header);
  }
  static CString SelectedText(CMenuList* list) {
    const _variant_t value = list->GetSelectedValue();
    // The name entry holds an empty string, so a value that is no string gets a text of its own
    // and cannot pass for the name.
    return value.vt == VT_BSTR && value.bstrVal ? CString(value.bstrVal) : CString(u"(not text)");
  }

  COrlenthApp app;
};

TEST_F(SubjectsSortDialog, TheDefaultSortLoadsAsFolderThenSubjectByName) {
  Run(CItemsSort(), [](CItemsSortDlg& dialog) {
    // Type 2 is the folder, 1 the subject and 0 none.
    EXPECT_EQ(long(List(dialog, 0, 0)->GetSelectedValue()), 2L);
    EXPECT_EQ(long(List(dialog, 1, 0)->GetSelectedValue()), 1L);
    EXPECT_EQ(long(List(dialog, 2, 0)->GetSelectedValue()), 0L);
    for (int row : {0, 1}) {
      EXPECT_EQ(SelectedText(List(dialog, row, 1)), CString());  // "[name]"
      EXPECT_TRUE(Checked(dialog, row, 2));
      EXPECT_TRUE(Enabled(dialog, row, 1));
    }
    EXPECT_EQ(List(dialog, 0, 1)->Items().size(), 2u);  // name, Teacher
    EXPECT_EQ(List(dialog, 1, 1)->Items().size(), 6u);  // name, two fields, three tokens
    // The row above has a type, so this one may be given one too; its other controls wait until
    // that is done.
    EXPECT_TRUE(Enabled(dialog, 2, 0));
    EXPECT_FALSE(Enabled(dialog, 2, 1));
    EXPECT_FALSE(Enabled(dialog, 2, 2));
    EXPECT_FALSE(Enabled(dialog, 2, 3));
  });
}

TEST_F(SubjectsSortDialog, NoneInTheFirstRowClearsAndDisablesTheRest) {
  const CItemsSort sorted = Run(CItemsSort(), [](CItemsSortDlg& dialog) {
    ChooseType(dialog, 0, 0);
    for (int row : {1, 2}) {
      EXPECT_EQ(long(List(dialog, row, 0)->GetSelectedValue()), 0L);
      EXPECT_TRUE(List(dialog, row, 1)->Items().empty());
      for (int which = 0; which < 4; ++which) EXPECT_FALSE(Enabled(dialog, row, which)) << row << which;
    }
    // The first row's type list stays usable, or there would be no way back from "none".
    EXPECT_TRUE(Enabled(dialog, 0, 0));
    EXPECT_FALSE(Enabled(dialog, 0, 1));
  });
  // Type 0 is stored with an empty field and ascending order in all three keys, so nothing of the
  // default sort is left.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sorted.keys[i].Type, 0);
    EXPECT_TRUE(sorted.keys[i].Field.IsEmpty());
    EXPECT_TRUE(sorted.keys[i].Ascending);
  }
}

TEST_F(SubjectsSortDialog, FieldsMatchWithoutCaseUnknownTextsFallBackToTheName) {
  CItemsSort sort;
  // Matched without regard to case and stored in the list's own spelling, so OK turns "HOMEROOM"
  // into "Homeroom" even if nothing was touched.
  sort.keys[0] = {CItemsSort::TYPE_SUBJECT, 0, u"HOMEROOM", false};
  // No folder field has this name, so the row shows the name entry and OK stores an empty field.
  sort.keys[1] = {CItemsSort::TYPE_FOLDER, 0, u"Nope", true};
  sort.keys[2] = {CItemsSort::TYPE_SUBJECT, 0, u"{relative-height}", true};
  const CItemsSort sorted = Run(sort, [](CItemsSortDlg& dialog) {
    EXPECT_EQ(SelectedText(List(dialog, 0, 1)), CString(u"Homeroom"));
    EXPECT_TRUE(Checked(dialog, 0, 3));
    EXPECT_EQ(SelectedText(List(dialog, 1, 1)), CString());
    EXPECT_EQ(SelectedText(List(dialog, 2, 1)), CString(u"{relative-height}"));
  });
  EXPECT_EQ(sorted.keys[0].Field, CString(u"Homeroom"));
  EXPECT_FALSE(sorted.keys[0].Ascending);
  EXPECT_EQ(sorted.keys[1].Type, CItemsSort::TYPE_FOLDER);
  EXPECT_TRUE(sorted.keys[1].Field.IsEmpty());
  EXPECT_EQ(sorted.keys[2].Field, CString(u"{relative-height}"));
}

TEST_F(SubjectsSortDialog, ChoosingHeightStoresItsToken) {
  const CItemsSort sorted = Run(CItemsSort(), [](CItemsSortDlg& dialog) {
    // Has to come before the field is selected, because the row's field list is filled only once
    // it has a type.
    ChooseType(dialog, 2, CItemsSort::TYPE_SUBJECT);
    EXPECT_TRUE(Enabled(dialog, 2, 1));
    EXPECT_TRUE(Checked(dialog, 2, 2));  // a new row starts ascending
    List(dialog, 2, 1)->SelectValue(_variant_t(u"{height}"));
  });
  EXPECT_EQ(sorted.keys[2].Type, CItemsSort::TYPE_SUBJECT);
  EXPECT_EQ(sorted.keys[2].Field, CString(u"{height}"));
  EXPECT_TRUE(sorted.keys[2].Ascending);
  EXPECT_EQ(sorted.keys[0].Type, CItemsSort::TYPE_FOLDER);
}

}  // namespace
