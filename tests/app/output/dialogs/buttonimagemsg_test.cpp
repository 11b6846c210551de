// Push-button pictures set and read through the button's window procedure, as the print dialogs
// send them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QIcon>

#include "afx/buttonimage.h"
#include "afx/gdi.h"
#include "dialogstestenv.h"
#include "output/bitmapsetupdlg.h"
#include "output/lutdlg.h"
#include "output/output_resource.h"
#include "output/printsettings.h"
#include "outputtestenv.h"

namespace {

using dialogtest::Button;
using dialogtest::RunModal;

// The kind of picture travels in WPARAM and the handle in LPARAM. The result is the handle the
// window procedure answers: the current picture for BM_GETIMAGE, the replaced one for BM_SETIMAGE.
// A get ignores the image argument, so it can be left out there.
HANDLE SentImage(CWnd* control, UINT message, UINT type, HANDLE image = nullptr) {
  return (HANDLE)::SendMessage(control->m_hWnd, message, type, (LPARAM)image);
}

// A button without an icon gives the invalid default QSize, and so does an icon that lists no
// sizes, because value(0) doesn't fail on an empty list.
QSize IconSize(QAbstractButton* button) {
  return button->icon().isNull() ? QSize() : button->icon().availableSizes().value(0);
}

TEST(ButtonImageMessages, TheLutDialogSendsItsArrowIcons) {
  outputtest::ResetPrintProfile();
  CLutList luts;
  CLUTsDlg dialog(luts, 1, u"", nullptr);
  RunModal(dialog, [&] {
    for (int id : {IDC_LUT_UP, IDC_LUT_DOWN}) {
      const HANDLE icon = SentImage(dialog.GetDlgItem(id), BM_GETIMAGE, IMAGE_ICON);
      EXPECT_EQ(AfxIconImage((HICON)icon).size(), QSize(16, 16)) << id;
      // The icon must not turn up under the bitmap kind as well.
      EXPECT_EQ(SentImage(dialog.GetDlgItem(id), BM_GETIMAGE, IMAGE_BITMAP), nullptr) << id;
      EXPECT_EQ(IconSize(Button(dialog, id)), QSize(16, 16)) << id;
    }
    dialog.EndDialog(IDCANCEL);
  });
}

// Each kind of picture is kept on its own: setting answers the one shown before, null clears,
// and an unknown kind changes nothing.
TEST(ButtonImageMessages, SetAnswersThePreviousPictureOfItsKind) {
  outputtest::ResetPrintProfile();
  CLutList luts;
  CLUTsDlg dialog(luts, 1, u"", nullptr);
  RunModal(dialog, [&] {
    CWnd* up = dialog.GetDlgItem(IDC_LUT_UP);
    const HANDLE icon = SentImage(up, BM_GETIMAGE, IMAGE_ICON);
    ASSERT_NE(icon, nullptr);
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadBitmap(IDB_LUT_BUTTON));
    const HANDLE picture = bitmap.GetSafeHandle();
    const QSize bitmapSize = afx::BitmapImage((HBITMAP)picture).size();
    ASSERT_FALSE(bitmapSize.isEmpty());

    // No bitmap was set before, so the answer is null although an icon is showing. The button then
    // shows the bitmap, while the icon handle can still be read under its own kind.
    EXPECT_EQ(SentImage(up, BM_SETIMAGE, IMAGE_BITMAP, picture), nullptr);
    EXPECT_EQ(IconSize(Button(dialog, IDC_LUT_UP)), bitmapSize);
    EXPECT_EQ(SentImage(up, BM_GETIMAGE, IMAGE_BITMAP), picture);
    EXPECT_EQ(SentImage(up, BM_GETIMAGE, IMAGE_ICON), icon);
    // 7 is neither IMAGE_BITMAP nor IMAGE_ICON, so both set and get answer null and the stored
    // bitmap stays.
    EXPECT_EQ(SentImage(up, BM_SETIMAGE, 7, icon), nullptr);
    EXPECT_EQ(SentImage(up, BM_GETIMAGE, 7), nullptr);
    EXPECT_EQ(SentImage(up, BM_GETIMAGE, IMAGE_BITMAP), picture);

    // Clearing the icon leaves the button blank even though the bitmap handle is still stored: the
    // SetBitmap call below gets it back as the previous picture.
    EXPECT_EQ(SentImage(up, BM_SETIMAGE, IMAGE_ICON, nullptr), icon);
    EXPECT_TRUE(Button(dialog, IDC_LUT_UP)->icon().isNull());
    EXPECT_EQ(SentImage(up, BM_GETIMAGE, IMAGE_ICON), nullptr);
    // This also takes the handle off the button before the local bitmap goes out of scope.
    EXPECT_EQ(((CButton*)up)->SetBitmap(nullptr), picture);
    EXPECT_EQ(SentImage(up, BM_GETIMAGE, IMAGE_BITMAP), nullptr);

    // A window that is no button keeps no picture.
    CWnd* grid = dialog.GetDlgItem(IDC_LUT_EDITOR);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(SentImage(grid, BM_SETIMAGE, IMAGE_ICON, icon), nullptr);
    EXPECT_EQ(SentImage(grid, BM_GETIMAGE, IMAGE_ICON), nullptr);
    dialog.EndDialog(IDCANCEL);
  });
}

TEST(ButtonImageMessages, TheBitmapSetupSendsTheLutButtonsBitmap) {
  outputtest::ResetPrintProfile();
  CPrint settings;
  CPrintBitmapSetupDlg dialog(settings, nullptr);
  RunModal(dialog, [&] {
    const HANDLE shown = SentImage(dialog.GetDlgItem(IDC_BITMAP_LUT_EDIT), BM_GETIMAGE, IMAGE_BITMAP);
    ASSERT_NE(shown, nullptr);
    // Compares what the button really shows with the stored handle, so a handle that is kept but
    // not drawn fails here.
    EXPECT_EQ(IconSize(Button(dialog, IDC_BITMAP_LUT_EDIT)), afx::BitmapImage((HBITMAP)shown).size());
    dialog.EndDialog(IDCANCEL);
  });
}

}  // namespace
