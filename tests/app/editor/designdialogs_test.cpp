// The new-design and design properties dialogs, driven through their controls as an operator would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "afx/buttonimage.h"
#include "designs/design.h"
#include "editor/designnewdlg.h"
#include "editor/designpropertiesdlg.h"
#include "editortestenv.h"

namespace {

// Asks Qt for the modal widget on top and maps it back to its dialog object. The result is null
// when nothing is modal or the window is no CDialog, so a test can compare it directly with its
// own dialog.
CDialog* ActiveDialog() {
  QWidget* modal = QApplication::activeModalWidget();
  return modal ? dynamic_cast<CDialog*>(CWnd::FromHandle((HWND)modal)) : nullptr;
}

// The id must be that of a control the dialog has, and the dialog must already be showing.
QWidget* Control(CWnd* dialog, int id) { return dialog->GetDlgItem(id)->GetWidget(); }

// Selects the old text first so that the typed keys replace it, and goes through key events so the
// edit reacts as it does to an operator.
void Type(CWnd* dialog, int id, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(Control(dialog, id));
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

class DesignDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { EditorApp(); }
};

TEST_F(DesignDialogsTest, NewDesignButtonsChooseTheKindAndEscapeCancels) {
  const std::pair<int, int> cases[] = {{IDC_DESIGN_NEW_SUBJECT, SubjectStrip},
                                       {IDC_DESIGN_NEW_FOLDER, FolderHeader}};
  for (const auto& [button, kind] : cases) {
    // Names the button's id in each failure, since both cases run the same checks.
    SCOPED_TRACE(button);
    CDesignNewDlg dlg;
    bool ran = false;
    // DoModal blocks, so the steps are queued beforehand and run once its event loop turns. The
    // captured locals are still alive then, because DoModal returns before they go out of scope.
    QTimer::singleShot(0, [&] {
      CDialog* shown = ActiveDialog();
      ASSERT_EQ(shown, &dlg);
      EXPECT_EQ(dlg.GetWindowTextString(), CString(u"New Template Design"));
      // Both buttons show their pictures beside their captions.
      EXPECT_NE(AfxGetButtonImage(dlg.GetDlgItem(IDC_DESIGN_NEW_SUBJECT), IMAGE_BITMAP), nullptr);
      EXPECT_NE(AfxGetButtonImage(dlg.GetDlgItem(IDC_DESIGN_NEW_FOLDER), IMAGE_BITMAP), nullptr);
      EXPECT_EQ(dlg.GetDlgItemTextString(IDC_DESIGN_NEW_FOLDER), CString(u"Folder"));
      // Set before the click that closes the dialog. An assertion that failed above would leave
      // the steps early, and the check after DoModal would then report it.
      ran = true;
      QTest::mouseClick(Control(&dlg, button), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(ran);
    EXPECT_EQ(dlg.m_kind, kind);
  }
  CDesignNewDlg dlg;
  QTimer::singleShot(0, [&] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // Without a button press the kind stays at -1, which callers can tell from both real kinds.
  EXPECT_EQ(dlg.m_kind, -1);
}

TEST_F(DesignDialogsTest, PropertiesOkWritesAllSevenAndMarksTheTemplateModified) {
  auto design = CreateDesignTemplate(SubjectStrip);
  ASSERT_TRUE(design);
  CDesignPropertiesDlg dlg(design.get());
  QTimer::singleShot(0, [&] {
    ASSERT_EQ(ActiveDialog(), &dlg);
    EXPECT_EQ(dlg.GetWindowTextString(), CString(u"Design Properties"));
    // A new template opens empty and unchecked.
    for (int id : {IDC_DESIGN_DESCRIPTION, IDC_DESIGN_KEY, IDC_DESIGN_PRICE_CODE, IDC_DESIGN_SIZE_CODE,
                   IDC_DESIGN_ITEM_TAGS, IDC_DESIGN_DEFAULT_ITEM})
      EXPECT_TRUE(dlg.GetDlgItemTextString(id).IsEmpty()) << id;
    // The component box is the seventh property beside the six texts tested above.
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_DESIGN_IS_COMPONENT), UINT(BST_UNCHECKED));
    Type(&dlg, IDC_DESIGN_DESCRIPTION, "Strip");
    Type(&dlg, IDC_DESIGN_KEY, "K1");
    Type(&dlg, IDC_DESIGN_PRICE_CODE, "P");
    Type(&dlg, IDC_DESIGN_SIZE_CODE, "S");
    Type(&dlg, IDC_DESIGN_ITEM_TAGS, "a;b");
    Type(&dlg, IDC_DESIGN_DEFAULT_ITEM, "D");
    QTest::mouseClick(Control(&dlg, IDC_DESIGN_IS_COMPONENT), Qt::LeftButton);
    QTest::mouseClick(Control(&dlg, IDOK), Qt::LeftButton);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(design->m_description, CString(u"Strip"));
  EXPECT_EQ(design->m_key, CString(u"K1"));
  EXPECT_EQ(design->m_priceCode, CString(u"P"));
  EXPECT_EQ(design->m_sizeCode, CString(u"S"));
  // The item tags box is stored in m_limitCode; the two names differ but belong together.
  EXPECT_EQ(design->m_limitCode, CString(u"a;b"));
  EXPECT_EQ(design->m_defaultItem, CString(u"D"));
  EXPECT_TRUE(design->m_isComponent);
  EXPECT_TRUE(design->IsModified());
}

TEST_F(DesignDialogsTest, PropertiesOkWithoutAChangeOrCancelMarksNothing) {
  auto design = CreateDesignTemplate(FolderHeader);
  // Writing the fields directly does not mark the template modified, so the checks below see only
  // what the dialog does.
  design->m_description = u"Header";
  design->m_isComponent = true;
  {
    CDesignPropertiesDlg dlg(design.get());
    QTimer::singleShot(0, [&] {
      EXPECT_EQ(dlg.GetDlgItemTextString(IDC_DESIGN_DESCRIPTION), CString(u"Header"));
      EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_DESIGN_IS_COMPONENT), UINT(BST_CHECKED));
      QTest::mouseClick(Control(&dlg, IDOK), Qt::LeftButton);
    });
    // OK with nothing edited must not count as a change, or merely looking at the properties would
    // ask for a save.
    EXPECT_EQ(dlg.DoModal(), IDOK);
  }
  EXPECT_FALSE(design->IsModified());
  EXPECT_EQ(design->m_description, CString(u"Header"));
  {
    CDesignPropertiesDlg dlg(design.get());
    QTimer::singleShot(0, [&] {
      // A text and the check box are both changed before Cancel, so a dialog that wrote through
      // while editing would be caught by either.
      Type(&dlg, IDC_DESIGN_DESCRIPTION, "Other");
      QTest::mouseClick(Control(&dlg, IDC_DESIGN_IS_COMPONENT), Qt::LeftButton);
      QTest::mouseClick(Control(&dlg, IDCANCEL), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  }
  EXPECT_FALSE(design->IsModified());
  EXPECT_EQ(design->m_description, CString(u"Header"));
  EXPECT_TRUE(design->m_isComponent);
}

}  // namespace
