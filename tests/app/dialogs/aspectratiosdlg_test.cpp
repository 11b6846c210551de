// The aspect-ratios dialog: rows of a wider scope stay read-only and keep their flag, the job's
// rows, trims and head guides are written back on OK only, the guides in either order.
#include "dialogs/aspectratiosdlg.h"

#include <gtest/gtest.h>

#include "dialogs/dialogs_resource.h"
#include "dialogstestenv.h"

namespace {

CAspectRatios DialogStartRatios() {
  CAspectRatios ratios;
  // The constructor's true marks the ratio as shared, which makes its row read-only.
  CAspectRatio season(true);
  season.description = u"Season 4:5";
  season.x = 4;
  season.y = 5;
  season.colour = RGB(255, 0, 0);
  ratios.Add(season);
  CAspectRatio own;
  own.description = u"5:7";
  own.x = 5;
  own.y = 7;
  own.colour = RGB(0, 0, 255);
  ratios.Add(own);
  return ratios;
}

TEST(AspectRatiosDlgTest, OkWritesTheRowsTrimsAndGuidesAndCancelNothing) {
  EnsureApp();
  CAspectRatios ratios = DialogStartRatios();
  CAspectRatiosDlg dialog(ratios);
  const INT_PTR result = RunModal(dialog, [&] {
    CGridCtrl& grid = dialog.GetGrid();
    // Two ratios and the header row, so grid row n shows the ratio at index n - 1.
    ASSERT_EQ(grid.GetRowCount(false), 3);
    EXPECT_NE(grid.GetItemState(1, 2) & GVIS_READONLY, 0u);
    EXPECT_EQ(grid.GetItemState(2, 2) & GVIS_READONLY, 0u);
    // The text runs red, green, blue, so RGB(0, 0, 255) reads 0000FF.
    EXPECT_EQ(grid.GetItemText(2, 5), CString(u"0000FF"));
    grid.SetItemText(2, 2, u"Portrait");
    grid.SetItemValue(2, 3, _variant_t(8L));
    // A leading hash and lower-case digits are accepted on input: this comes back as RGB(0, 255,
    // 0).
    grid.SetItemText(2, 5, u"#00ff00");
    // Adds a third ratio, which is left as created and must come back unshared.
    dialog.SendMessage(WM_COMMAND, IDC_RATIOS_ADD);
    dialog.CheckDlgButton(IDC_RATIOS_TRIM_ON, BST_CHECKED);
    dialog.SetDlgItemInt(IDC_RATIOS_TRIM_X, 4);
    // The guides are typed as percentages and stored as fractions. Top and bottom are swapped on
    // purpose: 90 and 10 come back as 0.10 and 0.90, the smaller one on top.
    dialog.SetDlgItemInt(IDC_RATIOS_GUIDES_TOP, 90);
    dialog.SetDlgItemInt(IDC_RATIOS_GUIDES_BOTTOM, 10);
    dialog.SetDlgItemInt(IDC_RATIOS_GUIDES_CENTRE, 45);
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  ASSERT_EQ(ratios.GetCount(), 3);
  EXPECT_TRUE(ratios.GetAt(0).shared);
  EXPECT_EQ(ratios.GetAt(0).description, CString(u"Season 4:5"));
  EXPECT_EQ(ratios.GetAt(0).colour, RGB(255, 0, 0));
  EXPECT_FALSE(ratios.GetAt(1).shared);
  EXPECT_EQ(ratios.GetAt(1).description, CString(u"Portrait"));
  EXPECT_EQ(ratios.GetAt(1).x, 8);
  // Only x was edited, so y keeps its 7.
  EXPECT_EQ(ratios.GetAt(1).y, 7);
  EXPECT_EQ(ratios.GetAt(1).colour, RGB(0, 255, 0));
  EXPECT_FALSE(ratios.GetAt(2).shared);
  EXPECT_TRUE(ratios.trimOn);
  EXPECT_EQ(ratios.trimX, 4);
  EXPECT_FLOAT_EQ(ratios.headGuideTop, 0.10f);
  EXPECT_FLOAT_EQ(ratios.headGuideBottom, 0.90f);
  EXPECT_FLOAT_EQ(ratios.headGuideCentre, 0.45f);

  // A fresh list, since the first one has been changed by OK. The edit made before Cancel must not
  // reach it.
  CAspectRatios kept = DialogStartRatios();
  CAspectRatiosDlg cancelled(kept);
  EXPECT_EQ(RunModal(cancelled,
                     [&] {
                       cancelled.GetGrid().SetItemText(2, 2, u"Changed");
                       cancelled.SendMessage(WM_COMMAND, IDCANCEL);
                     }),
            IDCANCEL);
  EXPECT_EQ(kept.GetAt(1).description, CString(u"5:7"));
}

}  // namespace
