// Cell images of the grid drawn on a bitmap: where the picture lands in each kind of cell, its
// mask colour left out, and the room it takes from the text and in the cell's extent.
#include <gtest/gtest.h>

#include <vector>

#include "afx/imagelist.h"
#include "controls/gridctrl.h"
#include "controls/memdc.h"
#include "controlstestenv.h"

namespace {

constexpr COLORREF kGridImgRed = RGB(220, 0, 0);
constexpr COLORREF kGridImgMask = RGB(0xCC, 0xFF, 0xCC);
constexpr int kImgW = 6, kImgH = 4;

// A list of one red picture whose top-left pixel has the mask colour.
void MakeRedList(CImageList& list, int width, int height) {
  ASSERT_TRUE(list.Create(width, height, ILC_COLOR24 | ILC_MASK, 1, 1));
  std::vector<BYTE> bits((size_t)width * height * 4);
  for (int i = 0; i < width * height; ++i) {
    const COLORREF colour = i == 0 ? kGridImgMask : kGridImgRed;
    bits[(size_t)i * 4] = GetBValue(colour);
    bits[(size_t)i * 4 + 1] = GetGValue(colour);
    bits[(size_t)i * 4 + 2] = GetRValue(colour);
  }
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateBitmap(width, height, 1, 32, bits.data()));
  ASSERT_EQ(list.Add(&bitmap, kGridImgMask), 0);
}

// The bounding box of the red pixels inside the area; empty when there are none.
CRect RedBox(CDC& dc, const CRect& area) {
  CRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      if (dc.GetPixel(x, y) == kGridImgRed) {
        box.left = std::min<LONG>(box.left, x), box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1), box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  return box.left == INT_MAX ? CRect() : box;
}

class GridImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(
        m_owner.CreateEx(0, nullptr, u"Grid images", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 200), nullptr, 0));
    ASSERT_TRUE(m_grid.Create(CRect(0, 0, 380, 180), &m_owner, 42));
    m_grid.SetColumnCount(2);
    m_grid.SetRowCount(3);
    m_grid.SetFixedRowCount(1);
    m_grid.SetColumnWidth(0, 120);
    m_grid.SetColumnWidth(1, 120);
    for (int row = 0; row < 3; ++row) m_grid.SetRowHeight(row, 20);
    MakeRedList(m_images, kImgW, kImgH);
    m_grid.ImageList = &m_images;
    ASSERT_TRUE(m_dc.CreateForDisplay(96, 96, 140, 30));
    m_dc.FillSolidRect(CRect(0, 0, 140, 30), RGB(255, 255, 255));
  }
  void TearDown() override { m_owner.DestroyWindow(); }

  CWnd m_owner;
  CGridCtrl m_grid;
  CImageList m_images;
  CBitmapDC m_dc;
};

struct ImagePlace {
  const char* name;
  int row;
  UINT type;
  const char16_t* text;
  // Expected left of the picture from the cell's left, given the margin and the box width.
  int (*left)(int margin, int box, int width);
};

TEST_F(GridImageTest, ThePictureSitsWhereItsCellKindPutsIt) {
  const ImagePlace places[] = {
      {"text cell", 1, GVT_TEXT, u"Page one", [](int m, int, int) { return m / 2; }},
      {"check box", 1, GVT_CHECKBOX, u"Page one", [](int m, int box, int) { return box + 2 * m + m / 2; }},
      {"heading with text", 0, GVT_TEXT, u"Pages", [](int m, int, int) { return 1 + m / 2; }},
      {"heading without text", 0, GVT_TEXT, u"", [](int, int, int w) { return 1 + (w - 2 - kImgW) / 2; }},
  };
  const int margin = m_grid.GetCellMargin();
  const int box = (int)CGridCtrl::BoxSize().cx;
  const CRect cell(10, 5, 130, 25);
  for (const ImagePlace& place : places) {
    SCOPED_TRACE(place.name);
    m_dc.FillSolidRect(CRect(0, 0, 140, 30), RGB(255, 255, 255));
    m_grid.SetItemType(place.row, 0, place.type);
    if (place.type == GVT_CHECKBOX) m_grid.SetItemValue(place.row, 0, _variant_t(false));
    m_grid.SetItemText(place.row, 0, place.text);
    ASSERT_TRUE(m_grid.SetItemImage(place.row, 0, 0));
    if (place.row == 0)
      m_grid.DrawFixedCell(&m_dc, place.row, 0, cell);
    else
      m_grid.DrawCell(&m_dc, place.row, 0, cell);
    const CRect red = RedBox(m_dc, CRect(0, 0, 140, 30));
    const int left = cell.left + place.left(margin, box, cell.Width() + 1);
    // A heading loses its raised edge's pixel first: 19 rows remain of the 21.
    const int top = place.row == 0 ? cell.top + 1 + (19 - kImgH) / 2 : cell.top + (cell.Height() - kImgH) / 2;
    // The mask pixel at the top-left is left out; the rest is the whole picture, centred.
    EXPECT_EQ(red, CRect(left, top, left + kImgW, top + kImgH))
        << red.left << "," << red.top << " " << red.Width() << "x" << red.Height();
    EXPECT_NE(m_dc.GetPixel(left, red.top), kGridImgMask);
    EXPECT_NE(m_dc.GetPixel(left, red.top), kGridImgRed);
  }
}

TEST_F(GridImageTest, NoPictureWithoutAListOrWithANegativeIndex) {
  m_grid.SetItemText(1, 0, u"Page one");
  m_grid.SetItemImage(1, 0, -1);
  m_grid.DrawCell(&m_dc, 1, 0, CRect(10, 5, 130, 25));
  EXPECT_TRUE(RedBox(m_dc, CRect(0, 0, 140, 30)).IsRectEmpty());
  m_grid.SetItemImage(1, 0, 0);
  m_grid.ImageList = nullptr;
  m_grid.DrawCell(&m_dc, 1, 0, CRect(10, 5, 130, 25));
  EXPECT_TRUE(RedBox(m_dc, CRect(0, 0, 140, 30)).IsRectEmpty());
}

TEST_F(GridImageTest, ThePictureTakesRoomFromTheTextAndAddsToTheExtent) {
  m_grid.SetItemText(1, 0, u"Page one");
  CRect plain, cellRect, withImage;
  ASSERT_TRUE(m_grid.GetCellRect(1, 0, &cellRect));
  ASSERT_TRUE(m_grid.GetTextRect(1, 0, &plain));
  EXPECT_EQ(plain, cellRect);
  CSize before = m_grid.GetCellExtent(1, 0, &m_dc);

  m_grid.SetItemImage(1, 0, 0);
  ASSERT_TRUE(m_grid.GetTextRect(1, 0, &withImage));
  EXPECT_EQ(withImage.left, cellRect.left + m_grid.GetCellMargin() + kImgW);
  CSize after = m_grid.GetCellExtent(1, 0, &m_dc);
  EXPECT_EQ(after.cx, before.cx + m_grid.GetCellMargin() + kImgW);
  EXPECT_EQ(after.cy, before.cy);

  CImageList tall;
  MakeRedList(tall, kImgW, 60);
  m_grid.ImageList = &tall;
  EXPECT_EQ(m_grid.GetCellExtent(1, 0, &m_dc).cy, 60);
}

}  // namespace
