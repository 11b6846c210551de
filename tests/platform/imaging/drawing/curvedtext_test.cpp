// The curved text: its content, labels and settings, its saved form, and its characters drawn on
// the arc of its frame; and the plain text's editing geometry and rendering into a context.
#include "imaging/curvedtext.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <cstring>

#include "afx/gdi.h"
#include "com/comptr.h"
#include "com/streams.h"
#include "imaging/designimage.h"
#include "imaging/textobject.h"

namespace {

using namespace yvoImage;

// Qt allows one application object per process, so an existing one is reused and a new one is kept
// in a static and not deleted. The argument count and array are static too, because
// QGuiApplication keeps referring to them after its constructor returns.
void CurvedGui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = qGuiApp ? qGuiApp : new QGuiApplication(argc, argv);
  (void)app;
  ASSERT_EQ(S_OK, RegisterEngineClasses());
}

template <class T>
CComPtr<T> CurvedAs(IUnknown* object) {
  CComPtr<T> result;
  if (object) object->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(&result));
  return result;
}

// Makes a text of one format with the given alignment. The append format must be set before
// AppendText, since it applies to what is appended afterwards.
CComPtr<ICurvedText> CurvedMake(const std::u16string& text, LONG alignment) {
  CComPtr<ICurvedText> curved;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_CurvedText, nullptr, CLSCTX_ALL, uuidof<ICurvedText>(),
                                   reinterpret_cast<void**>(&curved)));
  auto content = CurvedAs<ITextContent>(curved);
  TextRunFormat format;
  format.mask = kRunHeight | kRunFace | kRunColor;
  format.height = 24;
  // Copies 12 bytes: five letters and the terminator, at two bytes each.
  std::memcpy(format.faceName, u"Arial", 12);
  EXPECT_EQ(S_OK, content->SetAppendFormat(&format));
  EXPECT_EQ(S_OK, content->AppendText(text.data(), LONG(text.size())));
  EXPECT_EQ(S_OK, curved->SetAlignment(alignment));
  return curved;
}

TEST(CurvedTextTest, ContentLabelsAndSettingsSurviveSaveAndLoad) {
  CurvedGui();
  auto curved = CurvedMake(u"Happy birthday", 1);
  // Both values are refused. The alignment is not set again afterwards, so reading 1 from the
  // loaded object also shows that the refused 3 left the earlier value in place.
  EXPECT_EQ(E_INVALIDARG, curved->SetAlignment(3));
  EXPECT_EQ(E_INVALIDARG, curved->SetKerning(-0.5));
  ASSERT_EQ(S_OK, curved->SetKerning(0.8));
  ASSERT_EQ(S_OK, curved->SetSpacing(1.3));
  const TextSizeUnit height{Relative, 0.25};
  ASSERT_EQ(S_OK, curved->SetTextHeight(&height));
  BSTR name = SysAllocString(u"Greeting");
  // Labels the first five characters, "Happy"; the loaded text must give back the same start and
  // length.
  ASSERT_EQ(S_OK, CurvedAs<ITextLabelIndex>(curved)->SetLabel(0, 5, name));
  SysFreeString(name);

  CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  ASSERT_EQ(S_OK, CurvedAs<IPersistStream>(curved)->Save(stream, FALSE));
  LARGE_INTEGER zero{};
  // Saving leaves the stream position behind the written bytes, so Load would find nothing to read
  // without going back to the start.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  CComPtr<ICurvedText> loaded;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CurvedText, nullptr, CLSCTX_ALL, uuidof<ICurvedText>(),
                                   reinterpret_cast<void**>(&loaded)));
  ASSERT_EQ(S_OK, CurvedAs<IPersistStream>(loaded)->Load(stream));
  double kerning = 0, spacing = 0;
  LONG alignment = -1;
  TextSizeUnit read{};
  ASSERT_EQ(S_OK, loaded->GetKerning(&kerning));
  ASSERT_EQ(S_OK, loaded->GetSpacing(&spacing));
  ASSERT_EQ(S_OK, loaded->GetAlignment(&alignment));
  ASSERT_EQ(S_OK, loaded->GetTextHeight(&read));
  // Exact comparison of doubles is right here: 0.8 has no exact binary form, but saving and
  // loading must keep its bits, not recompute it.
  EXPECT_EQ(kerning, 0.8);
  EXPECT_EQ(spacing, 1.3);
  EXPECT_EQ(alignment, 1);
  EXPECT_EQ(read.units, Relative);
  EXPECT_EQ(read.value, 0.25);
  auto content = CurvedAs<ITextContent>(loaded);
  LONG length = 0;
  ASSERT_EQ(S_OK, content->GetLength(&length));
  // "Happy birthday" has 14 characters, and the reported length is one more than what was
  // appended. The format check below covers the 14 appended ones.
  EXPECT_EQ(length, 15);
  TextRunFormat format;
  format.mask = kRunHeight;
  ASSERT_EQ(S_OK, content->GetRunFormat(0, 14, &format));
  EXPECT_EQ(format.height, 24);
  CComPtr<IEnumTextRuns> ranges;
  name = SysAllocString(u"Greeting");
  ASSERT_EQ(S_OK, CurvedAs<ITextLabelIndex>(loaded)->EnumLabelRanges(0, -1, name, &ranges));
  SysFreeString(name);
  TextRun range{};
  ASSERT_EQ(S_OK, ranges->Next(1, &range, nullptr));
  EXPECT_EQ(range.start, 0);
  EXPECT_EQ(range.length, 5);
}

// Places the item on a page of 4 by 2 inches with a frame centred at (2, 1) that fills it, then
// draws the page into a bitmap. At 400 by 200 pixels an inch is 100 pixels, which is how the tests
// choose their areas.
QImage CurvedDraw(IUnknown* item, int width, int height) {
  CComPtr<IImage> page;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_CompositeImage, nullptr, CLSCTX_ALL, uuidof<IImage>(),
                                   reinterpret_cast<void**>(&page)));
  const ImageSize size{Inch, 4, 2, 0};
  EXPECT_EQ(S_OK, page->SetSize(&size));
  VARIANT end;
  VariantInit(&end);
  const TYvoFrame<> place{Inch, 2, 1, 4, 2, 0};
  EXPECT_EQ(S_OK, CurvedAs<IImageComposite>(page)->AddItem(end, nullptr, &place, nullptr, item));
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  // A new bitmap has no defined background; painting it white makes every dark pixel the work of
  // the drawing.
  PatBlt(dc, 0, 0, width, height, WHITENESS);
  const RECT target{0, 0, width, height};
  EXPECT_EQ(S_OK, page->Draw(dc, &target, nullptr, SRCCOPY));
  // The bitmap has to leave the context before it is deleted, because GDI does not delete a bitmap
  // that is still selected.
  SelectObject(dc, previous);
  QImage picture = afx::BitmapImage(bitmap);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return picture.convertToFormat(QImage::Format_RGB32);
}

// Counts pixels darker than mid-grey, so faint smoothed edges do not count. The loops include the
// last row and column because QRect's bottom and right are inside the area: QRect(150, 0, 100, 50)
// covers x 150 to 249 and y 0 to 49.
int CurvedInk(const QImage& picture, const QRect& area) {
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(picture.pixel(x, y)) < 128) ++ink;
  return ink;
}

TEST(CurvedTextTest, CharactersStandOnTheArcOfTheFrame) {
  CurvedGui();
  // Thirty-six characters, enough to reach both ends of the arc as well as its top; a short text
  // would leave the corner areas empty.
  auto curved = CurvedMake(u"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ", 1);
  const QImage picture = CurvedDraw(curved, 400, 200);
  // The arc rises from the bottom corners to the top middle; under it the frame stays empty.
  EXPECT_GT(CurvedInk(picture, QRect(150, 0, 100, 50)), 0);
  EXPECT_GT(CurvedInk(picture, QRect(0, 120, 80, 80)), 0);
  EXPECT_GT(CurvedInk(picture, QRect(320, 120, 80, 80)), 0);
  EXPECT_EQ(CurvedInk(picture, QRect(120, 110, 160, 90)), 0);
  // Left alignment leaves the right end of the arc empty.
  auto left = CurvedMake(u"ABCDEFGH", 0);
  const QImage leftPicture = CurvedDraw(left, 400, 200);
  EXPECT_GT(CurvedInk(leftPicture, QRect(0, 60, 100, 140)), 0);
  // Eight characters from the left end must not reach the last quarter, x 300 to 399, at any
  // height.
  EXPECT_EQ(CurvedInk(leftPicture, QRect(300, 0, 100, 200)), 0);
}

TEST(CurvedTextTest, PlainTextsAnswerTheEditingGeometryOfTheirFrame) {
  CurvedGui();
  CComPtr<ITextItem> text;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Text, nullptr, CLSCTX_ALL, uuidof<ITextItem>(),
                                   reinterpret_cast<void**>(&text)));
  // The carriage return is character 3 of the 7, so "d" is character 4 and starts the second line.
  BSTR chars = SysAllocString(u"abc\rdef");
  ASSERT_EQ(S_OK, text->SetText(chars, 7));
  SysFreeString(chars);
  ASSERT_EQ(S_OK, text->SetSizeMode(0));
  TextCharFormat format;
  format.mask = kCharHeight | kCharFace;
  format.height = 20;
  std::memcpy(format.faceName, u"Arial", 12);
  ASSERT_EQ(S_OK, text->SetCharFormat(0, -1, &format));
  // The placement record: centre and size of the frame at byte 24.
  BYTE placement[184] = {};
  // The left edge is 110 - 200 / 2 = 10 and the top is 60 - 100 / 2 = 10, the corner expected of
  // the first character below. The frame ends at 210 across and 110 down.
  const double frame[] = {110, 60, 200, 100};
  std::memcpy(placement + 24, frame, sizeof frame);
  HDC dc = CreateCompatibleDC(nullptr);
  RECT a{}, b{}, d{};
  ASSERT_EQ(S_OK, text->GetCharRect(dc, placement, placement + 16, 0, 0, &a));
  ASSERT_EQ(S_OK, text->GetCharRect(dc, placement, placement + 16, 0, 1, &b));
  ASSERT_EQ(S_OK, text->GetCharRect(dc, placement, placement + 16, 0, 4, &d));
  EXPECT_EQ(a.left, 10);
  EXPECT_EQ(a.top, 10);
  EXPECT_GT(b.left, a.left);
  EXPECT_EQ(d.left, 10);
  EXPECT_GT(d.top, a.top);
  LONG lines = 0, line = -1, index = -1;
  ASSERT_EQ(S_OK, text->GetLineCount(dc, placement, placement + 16, 0, &lines));
  EXPECT_EQ(lines, 2);
  LONG height = 0;
  ASSERT_EQ(S_OK, text->GetCharLine(dc, placement, placement + 16, 0, 5, &line, &height));
  EXPECT_EQ(line, 1);
  EXPECT_GT(height, 0);
  // One pixel inside the left edge of "b" must give 1. The next call uses the exact left edge of
  // "d" and must give 4, not the carriage return before it.
  ASSERT_EQ(S_OK,
            text->HitTest(dc, placement, placement + 16, 0, POINT{b.left + 1, b.top + 2}, &index, nullptr));
  EXPECT_EQ(index, 1);
  ASSERT_EQ(S_OK, text->HitTest(dc, placement, placement + 16, 0, POINT{d.left, d.top + 2}, &index, nullptr));
  EXPECT_EQ(index, 4);

  // Rendering draws the characters inside the frame only.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 240, 140);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  PatBlt(dc, 0, 0, 240, 140, WHITENESS);
  // Render gets a longer record: the same 184 bytes of placement followed by 18 that stay zero.
  BYTE record[184 + 18] = {};
  std::memcpy(record, placement, 184);
  ASSERT_EQ(S_OK, CurvedAs<IImage>(text)->Render(dc, record, record + 16, nullptr, 0));
  SelectObject(dc, previous);
  const QImage picture = afx::BitmapImage(bitmap).convertToFormat(QImage::Format_RGB32);
  DeleteDC(dc);
  DeleteObject(bitmap);
  EXPECT_GT(CurvedInk(picture, QRect(10, 10, 200, 100)), 0);
  // Covers rows 0 to 8, and the next check columns 0 to 8. The frame starts at 10, so the row and
  // column numbered 9 are left unchecked.
  EXPECT_EQ(CurvedInk(picture, QRect(0, 0, 240, 9)), 0);
  EXPECT_EQ(CurvedInk(picture, QRect(0, 0, 9, 140)), 0);
}

}  // namespace
