// The output order dialog: three lists that always show each kind once, and the strip and
// header radios, stored in the run's settings on OK.
#include "shell/outputorderdlg.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <functional>

#include "afx/afxwin.h"
#include "bundrixfake.h"
#include "shell/bundrix.h"
#include "shell/orlenthapp.h"

namespace {

// Counts the order events by their exact type and ignores the run's other events, so a test can
// tell how often a new order was announced.
class OrderEvents : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    if (typeid(event) == typeid(BundrixPackageOrderEvent)) ++orders;
  }
  int orders = 0;
};

class OutputOrderDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    CBundrix::ResetSettings();
    app.CreateQtApp();
  }

  // The act is queued before DoModal and runs once the dialog's loop is going; the button is then
  // pressed from there. DoModal must return that same button, so IDOK and IDCANCEL can both be
  // tested.
  void Run(UINT button, const std::function<void(CBundrixPrintOrderDlg&)>& act) {
    CBundrixPrintOrderDlg dialog;
    QTimer::singleShot(0, [&] {
      act(dialog);
      dialog.SendMessage(WM_COMMAND, button);
    });
    EXPECT_EQ(dialog.DoModal(), (INT_PTR)button);
  }
  static long Shown(CBundrixPrintOrderDlg& dialog, int list) {
    auto* menu = dynamic_cast<CMenuList*>(dialog.GetDlgItem(IDC_BUNDRIX_ORDER_LIST1 + list));
    // A missing list gives -9, which is no kind's number, so the comparison fails instead of
    // passing by chance as 0.
    return menu ? long(menu->GetSelectedValue()) : -9;
  }
  static void Choose(CBundrixPrintOrderDlg& dialog, int list, long kind) {
    auto* menu = dynamic_cast<CMenuList*>(dialog.GetDlgItem(IDC_BUNDRIX_ORDER_LIST1 + list));
    menu->SelectValue(_variant_t(kind));
    // Sent after the selection, because the dialog swaps the other list when it gets this message.
    NMHDR header{menu->m_hWnd, UINT_PTR(IDC_BUNDRIX_ORDER_LIST1 + list), MLN_SELCHANGE};
    dialog.SendMessage(WM_NOTIFY, header.idFrom, (LPARAM)&header);
  }

  COrlenthApp app;
  FakeBundrixSource doc;
  CBundrix run{&doc, nullptr};
};

TEST_F(OutputOrderDialog, ChoosingAKindAnotherListShowsSwapsTheTwo) {
  OrderEvents events;
  run.AddSink(&events);
  Run(IDOK, [](CBundrixPrintOrderDlg& dialog) {
    EXPECT_EQ(Shown(dialog, 0), 0);
    EXPECT_EQ(Shown(dialog, 1), 1);
    EXPECT_EQ(Shown(dialog, 2), 2);
    Choose(dialog, 0, 2);  // "Traditional Group" from list 3
    EXPECT_EQ(Shown(dialog, 0), 2);
    EXPECT_EQ(Shown(dialog, 1), 1);
    EXPECT_EQ(Shown(dialog, 2), 0);
    // The lists go from 0, 1, 2 to 2, 1, 0 and now to 1, 2, 0. The list that loses its kind takes
    // the one the changed list showed before, so no kind is doubled or lost.
    Choose(dialog, 1, 2);
    EXPECT_EQ(Shown(dialog, 0), 1);
    EXPECT_EQ(Shown(dialog, 1), 2);
  });
  EXPECT_EQ(CBundrix::GetSettings().packageOrder, (std::array<int, 3>{1, 2, 0}));
  // Two swaps give one event, since the order is stored on OK and not at each choice.
  EXPECT_EQ(events.orders, 1);
}

TEST_F(OutputOrderDialog, TheRadiosShowAndStoreBeforeAndAfter) {
  CBundrix::SetPackageOrder({2, 0, 1});
  // In both settings true means after and false before, so the strip button starts on "before" and
  // the header button on "after".
  CBundrix::SetFolderHeaderOrder(true);
  Run(IDOK, [](CBundrixPrintOrderDlg& dialog) {
    EXPECT_EQ(Shown(dialog, 0), 2);
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_BUNDRIX_ORDER_STRIP_BEFORE), (UINT)BST_CHECKED);
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_BUNDRIX_ORDER_HEADER_AFTER), (UINT)BST_CHECKED);
    dialog.CheckDlgButton(IDC_BUNDRIX_ORDER_STRIP_AFTER, BST_CHECKED);
    dialog.CheckDlgButton(IDC_BUNDRIX_ORDER_HEADER_BEFORE, BST_CHECKED);
  });
  EXPECT_TRUE(CBundrix::GetSettings().subjectStripOrder);
  EXPECT_FALSE(CBundrix::GetSettings().folderHeaderOrder);
  // The lists were not touched, so OK stores the order they were loaded with.
  EXPECT_EQ(CBundrix::GetSettings().packageOrder, (std::array<int, 3>{2, 0, 1}));
}

TEST_F(OutputOrderDialog, CancelChangesNothing) {
  OrderEvents events;
  run.AddSink(&events);
  Run(IDCANCEL, [](CBundrixPrintOrderDlg& dialog) {
    // Would make the order 2, 1, 0 if it were stored, so the default order checked below shows
    // that it was dropped.
    Choose(dialog, 2, 0);
    dialog.CheckDlgButton(IDC_BUNDRIX_ORDER_STRIP_AFTER, BST_CHECKED);
  });
  EXPECT_EQ(CBundrix::GetSettings().packageOrder, (std::array<int, 3>{0, 1, 2}));
  EXPECT_FALSE(CBundrix::GetSettings().subjectStripOrder);
  EXPECT_EQ(events.orders, 0);
}

}  // namespace
