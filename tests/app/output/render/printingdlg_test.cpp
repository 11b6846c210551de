/*
 * Exercises the printing dialog through real windows: its resource template, the texts for
 * destination, file and page, the progress bar, the abort button and the page preview. Apart from
 * the template check, the tests create a CPrintingDlg without a parent, drive it through its
 * methods and read the outcome back from its controls or the Qt widgets behind them. Output type,
 * colour management and the abort flag live outside the dialog, so they outlast it. The preview
 * tests pass in recording pages, whose calls tell whether the page itself was asked to draw.
 */
#include "output/printingdlg.h"

#include <QProgressBar>
#include <QPushButton>

#include "afx/afxwin.h"
#include "afx/qtbridge.h"
#include "core/colormanagement.h"
#include "output/output_resource.h"
#include "output/printsettings.h"
#include "rendertest.h"

namespace {

using namespace rendertest;

// Both settings objects are process-wide. Without the copies taken in SetUp, a changed output type
// or colour setting would carry over into the next test.
class PrintingDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gui();
    m_saved = ColorManagementSettings::Current();
    // The preview tests compare pixels with exact colours, which a conversion between profiles
    // could shift.
    ColorManagementSettings::Current().enabled = 0;
    m_type = CPrint::Settings().m_outputType;
  }
  void TearDown() override {
    ColorManagementSettings::Current() = m_saved;
    CPrint::Settings().m_outputType = m_type;
  }
  static CString ItemText(CWnd& dialog, int id) { return dialog.GetDlgItemTextString(id); }

  ColorManagementSettings m_saved;
  int m_type = 0;
};

TEST_F(PrintingDlgTest, TemplateIsTheOneOfThePrintingDialog) {
  const DialogTemplate* t = AfxFindDialogTemplate(IDD_PRINTING);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(std::u16string(u"Printing"), t->caption);
  EXPECT_EQ(286, t->cx);
  EXPECT_EQ(81, t->cy);
  EXPECT_EQ(std::u16string(u"MS Shell Dlg"), t->fontName);
  EXPECT_EQ(8, t->pointSize);
  struct Item {
    int id;
    const char16_t* windowClass;
    const char16_t* text;
    short x, y, cx, cy;
  };
  // Compared with the template by index, so the order of the items counts as well as their places.
  const Item expected[] = {
      {2463, u"BUTTON", u"&Abort", 140, 61, 50, 14},
      {-1, u"BUTTON", u"To", 6, 3, 187, 39},
      {-1, u"STATIC", u"Printer:", 12, 14, 23, 8},
      {2460, u"STATIC", nullptr, 39, 14, 144, 8},
      {-1, u"STATIC", u"File:", 12, 26, 14, 8},
      {2461, u"STATIC", nullptr, 39, 26, 144, 8},
      {2462, u"msctls_progress32", u"Progress1", 11, 64, 123, 10},
      {-1, u"STATIC", u"Page:", 12, 50, 20, 8},
      {2464, u"STATIC", nullptr, 39, 50, 151, 8},
      {2465, u"STATIC", nullptr, 198, 7, 82, 68},
  };
  ASSERT_EQ(std::size(expected), t->items.size());
  for (size_t i = 0; i < t->items.size(); ++i) {
    SCOPED_TRACE(i);
    const DialogItemTemplate& item = t->items[i];
    // The template holds -1 as the 16-bit value 0xFFFF.
    EXPECT_EQ(expected[i].id == -1 ? 0xFFFFu : UINT(expected[i].id), item.id);
    EXPECT_EQ(std::u16string(expected[i].windowClass), item.windowClass);
    // A missing text and an empty one count as equal.
    EXPECT_EQ(std::u16string(expected[i].text ? expected[i].text : u""),
              std::u16string(item.text ? item.text : u""));
    EXPECT_EQ(expected[i].x, item.x);
    EXPECT_EQ(expected[i].y, item.y);
    EXPECT_EQ(expected[i].cx, item.cx);
    EXPECT_EQ(expected[i].cy, item.cy);
  }
}

TEST_F(PrintingDlgTest, DestinationFollowsTheOutputType) {
  CPrint& settings = CPrint::Settings();
  // Runs in step with names. Pixdrop appears twice: entry 2 has a display name, which wins, while
  // entry 3 has none and falls back to the ProgId.
  const CPrint::OutputType types[] = {CPrint::kToScript,  CPrint::kToBitmap, CPrint::kToPixdrop,
                                      CPrint::kToPixdrop, CPrint::kToPdf,    CPrint::kToPrinter};
  const char16_t* names[] = {u"Velmora Print Job file", u"Bitmap file", u"Lab Driver",
                             u"Velmora.Pixdrop.Lab",    u"PDF file",    u"Lab Printer 7"};
  settings.m_printer.m_name = u"Lab Printer 7";
  settings.m_driver.ProgId = u"Velmora.Pixdrop.Lab";
  for (size_t i = 0; i < std::size(types); ++i) {
    SCOPED_TRACE(i);
    settings.m_outputType = types[i];
    settings.m_driver.DisplayName = i == 2 ? u"Lab Driver" : u"";
    // Raised before the dialog exists, so the check below can tell a cleared flag from one that
    // was never set.
    SetPrintAborted(true);
    CPrintingDlg dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    EXPECT_EQ(CString(names[i]), ItemText(dialog, IDC_PRINTING_PRINTER));
    EXPECT_FALSE(IsPrintAborted());  // a new dialog clears it
    dialog.DestroyWindow();
  }
}

TEST_F(PrintingDlgTest, FileProgressAndAbort) {
  CPrintingDlg dialog;
  ASSERT_TRUE(dialog.Create(nullptr));
  // Only the last part of the path is shown, whether the separators are slashes or backslashes.
  dialog.SetFileText(u"/a/b/c.jpg");
  EXPECT_EQ(CString(u"c.jpg"), ItemText(dialog, IDC_PRINTING_FILE));
  dialog.SetFileText(u"C:\\x\\y.prn");
  EXPECT_EQ(CString(u"y.prn"), ItemText(dialog, IDC_PRINTING_FILE));
  // Page text is shown as given. Treated like a path, this one would be cut at its slash and leave
  // just "3".
  dialog.SetPageText(u"Smith, Anna 1/3");
  EXPECT_EQ(CString(u"Smith, Anna 1/3"), ItemText(dialog, IDC_PRINTING_PAGE));

  dialog.SetProgress(37);
  EXPECT_EQ(37, dialog.m_progress.GetPos());
  // The position is also read from the Qt bar, since the control could remember 37 without passing
  // it on to what the user sees.
  auto* bar = afx::WindowWidget(dialog.m_progress.m_hWnd)->findChild<QProgressBar*>();
  ASSERT_NE(nullptr, bar);
  EXPECT_EQ(37, bar->value());

  auto* abort = qobject_cast<QPushButton*>(afx::WindowWidget(dialog.GetDlgItem(IDC_PRINTING_ABORT)->m_hWnd));
  ASSERT_NE(nullptr, abort);
  // click() runs its handlers before it returns, so the flag and the disabled button can be
  // checked without a message loop. The dialog itself stays open after an abort.
  abort->click();
  EXPECT_TRUE(IsPrintAborted());
  EXPECT_FALSE(dialog.GetDlgItem(IDC_PRINTING_ABORT)->IsWindowEnabled());
  dialog.DestroyWindow();
}

TEST_F(PrintingDlgTest, AFailingPreviewKeepsThePreviousOne) {
  CPrintingDlg dialog;
  ASSERT_TRUE(dialog.Create(nullptr));
  dialog.ShowWindow(SW_SHOW);
  const yvoImage::TYvoSize whole{yvoImage::Relative, 1, 1, 0};
  ColorImage picture(qRgb(0, 0, 255));
  RecordingPage good({yvoImage::Inch, 4, 3, 0});
  good.picture = &picture;
  dialog.DrawPreview(good, whole);
  // The handle and the pixels are both kept: the handle shows a replaced bitmap, the pixels show
  // one that was drawn over in place.
  const HBITMAP shown = dialog.m_preview.GetBitmap();
  ASSERT_NE(nullptr, shown);
  const QImage before = afx::BitmapImage(shown);
  EXPECT_GT(picture.drawn, 0);
  const QPoint middle(before.width() / 2, before.height() / 2);
  // qRgb gives alpha 255, so the alpha bits are forced on and only the colour is compared.
  EXPECT_EQ(qRgb(0, 0, 255), before.pixel(middle) | 0xFF000000);

  RecordingPage failing({yvoImage::Inch, 4, 3, 0});
  failing.throws = true;
  dialog.DrawPreview(failing, whole);
  // One call means the page was reached and threw, the exception stayed inside DrawPreview, and
  // there was no second attempt.
  EXPECT_EQ(1u, failing.calls.size());
  EXPECT_EQ(shown, dialog.m_preview.GetBitmap());
  EXPECT_EQ(before, afx::BitmapImage(dialog.m_preview.GetBitmap()));
  dialog.DestroyWindow();
}

// With the output drawing the pages, the preview is made from its drawing: the page is not asked
// to draw again, only the page's part of the drawing shows, turned back when mirrored.
TEST_F(PrintingDlgTest, PreviewsComeFromTheOutputsDrawing) {
  CPrintingDlg dialog;
  ASSERT_TRUE(dialog.Create(nullptr));
  dialog.ShowWindow(SW_SHOW);
  const yvoImage::TYvoSize whole{yvoImage::Relative, 1, 1, 0};
  RecordingPage page({yvoImage::Inch, 4, 3, 0});
  // From here DrawPreview leaves the page alone and sets no bitmap; the preview has to come
  // through ShowDrawnPage.
  dialog.SetDrawnPreviews(true);
  dialog.DrawPreview(page, whole);
  EXPECT_TRUE(page.calls.empty());
  EXPECT_EQ(nullptr, dialog.m_preview.GetBitmap());

  // Paper of 6 x 4.5 inches at 100 dpi, the page in its middle: red on its left, green on its
  // right, and blue around it.
  QImage paper(600, 450, QImage::Format_BGR888);
  paper.fill(QColor(0, 0, 255));
  // QRect's right() and bottom() are the last pixels inside, here 499 and 374, hence the <= in the
  // loops. center().x() is 299, so columns 100 to 298 are red and 299 to 499 green.
  const QRect area(100, 75, 400, 300);
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      paper.setPixel(x, y, x < area.center().x() ? qRgb(255, 0, 0) : qRgb(0, 255, 0));
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    dialog.ShowDrawnPage(page, paper, area, mirrored);
    const QImage shown = afx::BitmapImage(dialog.m_preview.GetBitmap());
    ASSERT_FALSE(shown.isNull());
    const int middle = shown.height() / 2;
    // Samples on either side of the colour seam, far enough away that blending from scaling does
    // not reach them. In a preview 200 pixels wide they are columns 60 and 120.
    const QRgb left = shown.pixel(shown.width() * 3 / 10, middle) | 0xFF000000;
    const QRgb right = shown.pixel(shown.width() * 6 / 10, middle) | 0xFF000000;
    // The paper is the same in both rounds, so turning it back for a mirrored output swaps the two
    // colours.
    EXPECT_EQ(mirrored ? qRgb(0, 255, 0) : qRgb(255, 0, 0), left);
    EXPECT_EQ(mirrored ? qRgb(255, 0, 0) : qRgb(0, 255, 0), right);
  }
  EXPECT_TRUE(page.calls.empty());

  // Without a drawing the page draws its own preview.
  ColorImage picture(qRgb(0, 0, 255));
  page.picture = &picture;
  // A null image is the signal for the fallback, even though drawn previews are still switched on.
  dialog.ShowDrawnPage(page, QImage(), QRect(), false);
  EXPECT_EQ(1u, page.calls.size());
  const QImage own = afx::BitmapImage(dialog.m_preview.GetBitmap());
  EXPECT_EQ(qRgb(0, 0, 255), own.pixel(own.width() / 2, own.height() / 2) | 0xFF000000);
  dialog.DestroyWindow();
}

}  // namespace
