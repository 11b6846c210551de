// Controls of the "Static" class: made from templates through the class's procedure (which a
// program may replace), their bitmaps, bitmap resources with the 3-D colours, clipboard formats.
#include "afx/classproc.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <vector>

#include "afx/clipboard.h"
#include "afx/loadimage.h"
#include "afxtestenv.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/modules.h"
#include "win32/resources.h"

namespace {

// Checks how bitmaps get from resources into "Static" controls, and how clipboard format names
// become identifiers. Small DIBs built here are registered as resources at start-up, along with a
// dialog template whose controls name them in different ways. The tests load the bitmaps directly
// or create the dialog, then read sizes and pixels back through Qt images. One group swaps the
// procedure of the "Static" class for a recording one, which is global state and has to be put
// back after each test.
constexpr COLORREF kShadowGrey = RGB(128, 128, 128);
constexpr COLORREF kFaceGrey = RGB(192, 192, 192);
constexpr COLORREF kLightGrey = RGB(223, 223, 223);
// One step below the shadow grey, to show that the mapping wants exact matches.
constexpr COLORREF kOtherGrey = RGB(127, 127, 127);
constexpr COLORREF kRed = RGB(200, 0, 0);

// A bottom-up 24-bit DIB of one row per entry, pixels left to right.
std::vector<BYTE> Dib24(const std::vector<std::vector<COLORREF>>& rows) {
  // The first row sets the width: there must be at least one row, and the others must be as long.
  const int width = (int)rows[0].size(), height = (int)rows.size();
  // DIB rows are padded to a multiple of four bytes: 3 pixels take 9 bytes, and (9 + 3) / 4 * 4
  // makes 12.
  const int stride = (width * 3 + 3) / 4 * 4;
  // Zero filling also supplies the row padding and the header fields not set below, among them the
  // compression field, where 0 means uncompressed.
  std::vector<BYTE> dib(40 + (size_t)stride * height, 0);
  // Writes the low byte first, as the DIB header stores its numbers.
  auto put32 = [&](size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) dib[at + i] = (BYTE)(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, (DWORD)width);
  put32(8, (DWORD)height);
  dib[12] = 1;
  dib[14] = 24;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The rows are stored upside down. With two rows of 12 bytes, row 0 starts at 40 + 12 = 52
      // and row 1 at 40. Within a pixel, blue comes first.
      BYTE* p = &dib[40 + (size_t)stride * (height - 1 - y) + (size_t)x * 3];
      p[0] = GetBValue(rows[y][x]);
      p[1] = GetGValue(rows[y][x]);
      p[2] = GetRValue(rows[y][x]);
    }
  return dib;
}

COLORREF PixelOf(const QImage& image, int x, int y) {
  const QRgb rgb = image.pixel(x, y);
  return RGB(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

COLORREF PixelOf(HANDLE bitmap, int x, int y) { return PixelOf(afx::BitmapImage((HBITMAP)bitmap), x, y); }

const std::vector<BYTE>& Greys() {
  // A static inside the function, because the registrar below takes a pointer to these bytes
  // during start-up: the vector is built on first use and stays in place until the process ends.
  static const std::vector<BYTE> dib =
      Dib24({{kShadowGrey, kFaceGrey, kLightGrey}, {kOtherGrey, kRed, kFaceGrey}});
  return dib;
}

// 8 bits: a colour table of the three greys and red, pixels 0 1 2 3 on one row.
const BYTE kPalette8[40 + 16 + 4] = {40,  0,   0, 0,   4,   0,   0, 0, 1, 0,   0,   0,   1,   0, 8,
                                     0,   0,   0, 0,   0,   0,   0, 0, 0, 0,   0,   0,   0,   0, 0,
                                     0,   0,   4, 0,   0,   0,   0, 0, 0, 0,   128, 128, 128, 0, 192,
                                     192, 192, 0, 223, 223, 223, 0, 0, 0, 200, 0,   0,   1,   2, 3};

// The same picture is registered under a number and under a name. 9103 is the palette bitmap cut
// to 50 of its 60 bytes: the 40-byte header is whole, but only 10 of the 16 bytes of the colour
// table are left.
const ResourceTableRegistrar g_bitmaps({},
                                       {{RT_BITMAP, MAKEINTRESOURCE(9101), Greys().data(), Greys().size()},
                                        {RT_BITMAP, u"Greys", Greys().data(), Greys().size()},
                                        {RT_BITMAP, MAKEINTRESOURCE(9102), kPalette8, sizeof kPalette8},
                                        {RT_BITMAP, MAKEINTRESOURCE(9103), kPalette8, 50}});

TEST(LoadImage, MapsTheThreeGreysToThe3DColoursOnlyWhenAsked) {
  App();
  // Asked from the system rather than written down, since these colours can differ between
  // set-ups.
  const COLORREF shadow = GetSysColor(COLOR_3DSHADOW), face = GetSysColor(COLOR_3DFACE),
                 light = GetSysColor(COLOR_3DLIGHT);
  ASSERT_NE(face, kFaceGrey);  // else the test shows nothing
  struct Case {
    LPCWSTR name;
    UINT flags;
    std::vector<COLORREF> firstRow;
  };
  const Case cases[] = {
      {MAKEINTRESOURCE(9101), LR_LOADMAP3DCOLORS, {shadow, face, light}},
      {MAKEINTRESOURCE(9101), 0, {kShadowGrey, kFaceGrey, kLightGrey}},
      {MAKEINTRESOURCE(9102), LR_LOADMAP3DCOLORS, {shadow, face, light, kRed}},
      {MAKEINTRESOURCE(9102), 0, {kShadowGrey, kFaceGrey, kLightGrey, kRed}},
  };
  for (const Case& c : cases) {
    // Prints the name as a number, which works because the cases all use numbered resources.
    SCOPED_TRACE(testing::Message() << (UINT)(ULONG_PTR)c.name << " flags " << c.flags);
    HANDLE bitmap = LoadImage(nullptr, c.name, IMAGE_BITMAP, 0, 0, c.flags);
    ASSERT_NE(bitmap, nullptr);
    const QImage image = afx::BitmapImage((HBITMAP)bitmap);
    // The count of expected colours doubles as the width: 3 for the 24-bit bitmap, 4 for the one
    // with a palette.
    EXPECT_EQ(image.width(), (int)c.firstRow.size());
    for (size_t x = 0; x < c.firstRow.size(); ++x) EXPECT_EQ(PixelOf(image, (int)x, 0), c.firstRow[x]) << x;
    DeleteObject(bitmap);
  }
  // Near greys and colours stay.
  HANDLE mapped = LoadImage(nullptr, MAKEINTRESOURCE(9101), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS);
  // Second row: 127 is not 128 and stays, red stays, and the face grey is mapped here too, so the
  // mapping is not limited to the first row.
  EXPECT_EQ(PixelOf(mapped, 0, 1), kOtherGrey);
  EXPECT_EQ(PixelOf(mapped, 1, 1), kRed);
  EXPECT_EQ(PixelOf(mapped, 2, 1), face);
  DeleteObject(mapped);
}

TEST(LoadImage, SharedLoadsAnswerOneBitmapAndOthersAFreshOne) {
  App();
  // "#9101" is the text form of the number 9101. Both loads use the same flags, which is what lets
  // them share one bitmap.
  HANDLE a = LoadImage(nullptr, u"#9101", IMAGE_BITMAP, 0, 0, LR_SHARED | LR_LOADMAP3DCOLORS);
  HANDLE b = LoadImage(nullptr, u"#9101", IMAGE_BITMAP, 0, 0, LR_SHARED | LR_LOADMAP3DCOLORS);
  HANDLE plain = LoadImage(nullptr, u"#9101", IMAGE_BITMAP, 0, 0, LR_SHARED);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, plain);  // the colours differ
  HANDLE own = LoadImage(nullptr, u"#9101", IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS);
  EXPECT_NE(own, a);
  // Bitmaps loaded without LR_SHARED belong to the caller and are deleted; the shared ones are
  // left alone.
  DeleteObject(own);
  // The resource is registered as "Greys", so this also shows that case does not count in names.
  HANDLE stretched = LoadImage(nullptr, u"greys", IMAGE_BITMAP, 6, 4, 0);
  ASSERT_NE(stretched, nullptr);
  EXPECT_EQ(afx::BitmapImage((HBITMAP)stretched).size(), QSize(6, 4));
  // 3 by 2 stretched to 6 by 4 doubles both sides, so pixel (5, 3) comes from (2, 1), the face
  // grey at the end of the second row.
  EXPECT_EQ(PixelOf(stretched, 5, 3), kFaceGrey);
  DeleteObject(stretched);
}

TEST(LoadImage, MissingOrShortResourcesLoadNothing) {
  App();
  // Clears any earlier error, so that the code read next was set by this load.
  SetLastError(0);
  EXPECT_EQ(LoadImage(nullptr, MAKEINTRESOURCE(9199), IMAGE_BITMAP, 0, 0, LR_SHARED), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_RESOURCE_NAME_NOT_FOUND);
  // The header promises four rows' worth of a colour table and a row the resource does not hold.
  EXPECT_EQ(LoadImage(nullptr, MAKEINTRESOURCE(9103), IMAGE_BITMAP, 0, 0, 0), nullptr);
  // A resource that is found but too short gets another code than one that is missing.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA);
}

// ---- the "Static" class ----

constexpr UINT IDD_STATICS = 9201;
constexpr UINT IDC_NUMBERED = 1001;
constexpr UINT IDC_HASHED = 1002;
constexpr UINT IDC_NAMED = 1003;
constexpr UINT IDC_MISSING = 1004;
constexpr UINT IDC_TEXT = 1005;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The character 0xFFFF announces a resource number in the next one: 0x238D is 9101, and 0x23EF is
// 9199, which is not registered. The other bitmap controls name theirs as "#9101" and as "GREYS".
// The class name is spelt in three ways because its case must not matter.
const DialogTemplate kStatics{
    IDD_STATICS,
    WS_POPUP | WS_CAPTION | DS_SETFONT,
    0,
    0,
    200,
    100,
    u"Statics",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"\xFFFF\x238D", IDC_NUMBERED, kChild | SS_BITMAP, 5, 5, 20, 20},
        {u"Static", u"#9101", IDC_HASHED, kChild | SS_BITMAP, 30, 5, 20, 20},
        {u"static", u"GREYS", IDC_NAMED, kChild | SS_BITMAP, 55, 5, 20, 20},
        {u"STATIC", u"\xFFFF\x23EF", IDC_MISSING, kChild | SS_BITMAP, 80, 5, 20, 20},
        {u"STATIC", u"Plain &text", IDC_TEXT, kChild | SS_LEFT, 5, 40, 60, 8},
    }};
const DialogTemplateRegistrar g_statics({&kStatics});

// Null when the control does not exist or its widget is no QLabel.
QLabel* Label(CDialog& dialog, UINT id) {
  CWnd* item = dialog.GetDlgItem((int)id);
  return item ? qobject_cast<QLabel*>(item->GetWidget()) : nullptr;
}

// The picture a control shows; null when it shows none.
QImage Shown(CDialog& dialog, UINT id) {
  // A missing control also gives a null image, so a test that expects an empty picture must first
  // check that the label is there.
  QLabel* label = Label(dialog, id);
  return label ? label->pixmap(Qt::ReturnByValue).toImage() : QImage();
}

TEST(StaticClass, BitmapControlsOfATemplateShowTheResourceTheyName) {
  App();
  CDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_STATICS, nullptr));
  for (UINT id : {IDC_NUMBERED, IDC_HASHED, IDC_NAMED}) {
    SCOPED_TRACE(id);
    const QImage shown = Shown(dialog, id);
    // Stops here on a wrong size, before a pixel outside the image is read.
    ASSERT_EQ(shown.size(), QSize(3, 2));
    EXPECT_EQ(PixelOf(shown, 1, 0), kFaceGrey);  // the system's own loader maps nothing
    // The caption was the name of the bitmap and must not show up as text.
    EXPECT_TRUE(Label(dialog, id)->text().isEmpty());
    EXPECT_NE(((CStatic*)dialog.GetDlgItem((int)id))->GetBitmap(), nullptr);
  }
  // A bitmap that cannot be found does not fail the dialog: the control is made and stays empty.
  ASSERT_NE(Label(dialog, IDC_MISSING), nullptr);
  EXPECT_TRUE(Shown(dialog, IDC_MISSING).isNull());
  EXPECT_EQ(((CStatic*)dialog.GetDlgItem(IDC_MISSING))->GetBitmap(), nullptr);
  EXPECT_EQ(Label(dialog, IDC_TEXT)->text(), QStringLiteral("Plain &text"));
  dialog.DestroyWindow();
}

TEST(StaticClass, SetBitmapShowsTheBitmapAndAnswersThePreviousOne) {
  App();
  CDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_STATICS, nullptr));
  auto* text = (CStatic*)dialog.GetDlgItem(IDC_TEXT);
  HANDLE a = LoadImage(nullptr, MAKEINTRESOURCE(9101), IMAGE_BITMAP, 0, 0, 0);
  HANDLE b = LoadImage(nullptr, MAKEINTRESOURCE(9102), IMAGE_BITMAP, 0, 0, 0);
  // Each call answers the bitmap it displaces, so the answers run null, a, b over the three
  // changes in this test.
  EXPECT_EQ(text->SetBitmap((HBITMAP)a), nullptr);
  EXPECT_EQ(text->GetBitmap(), a);
  EXPECT_EQ(Shown(dialog, IDC_TEXT).size(), QSize(3, 2));
  // The message and the method work on the same state: the message answers the bitmap that
  // SetBitmap put there.
  EXPECT_EQ((HANDLE)::SendMessage(text->m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)b), a);
  EXPECT_EQ((HANDLE)::SendMessage(text->m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0), b);
  EXPECT_EQ(Shown(dialog, IDC_TEXT).size(), QSize(4, 1));
  EXPECT_EQ(::SendMessage(text->m_hWnd, STM_GETIMAGE, 1 /* an icon */, 0), 0);
  EXPECT_EQ(text->SetBitmap(nullptr), b);
  dialog.DestroyWindow();
  // The test still owns both bitmaps and frees them once the dialog that showed them is gone.
  DeleteObject(a);
  DeleteObject(b);
}

// What the replacement procedure saw and what it does.
struct Seen {
  UINT id;
  HINSTANCE instance;
  HWND parent;
  DWORD style;
  // Strings are copied, since the pointers in the creation data need not outlive the message. The
  // name stays empty when the caption is a resource number.
  std::u16string name;
  std::u16string className;
};
// Globals, because a window procedure is a plain function and cannot carry a test's state with it.
std::vector<Seen> g_seen;
WNDPROC g_previous = nullptr;
// Identifier of the control to refuse; 0 refuses none, as no control in the template has it.
UINT g_refuse = 0;

LRESULT CALLBACK Replacement(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    auto* cs = (CREATESTRUCT*)lParam;
    // For a child window, hMenu carries the control's identifier. The entry is made before the
    // refusal, so refused controls are recorded too.
    g_seen.push_back({(UINT)(UINT_PTR)cs->hMenu, cs->hInstance, cs->hwndParent, (DWORD)cs->style,
                      cs->lpszName && cs->lpszName[0] != 0xFFFF ? cs->lpszName : u"", cs->lpszClass});
    // Answering -1 to WM_CREATE stops the window from being made; the previous procedure is not
    // asked.
    if ((UINT)(UINT_PTR)cs->hMenu == g_refuse) return -1;
    // Changed in place before the message is passed on, so the previous procedure reads the new
    // caption.
    if ((UINT)(UINT_PTR)cs->hMenu == IDC_TEXT) cs->lpszName = u"Replaced";
  }
  return CallWindowProc(g_previous, hwnd, message, wParam, lParam);
}

class ReplacedStaticClass : public testing::Test {
 protected:
  void SetUp() override {
    App();
    g_seen.clear();
    g_refuse = 0;
    g_previous = AfxSetClassWndProc(u"sTaTiC", &Replacement);
    // Fails if an earlier test left its replacement behind.
    ASSERT_EQ(g_previous, &afx::StaticWndProc);
  }
  // Puts the old procedure back for the tests that follow; the answer shows that the replacement
  // was still in force until now.
  void TearDown() override { EXPECT_EQ(AfxSetClassWndProc(u"Static", g_previous), &Replacement); }
};

TEST_F(ReplacedStaticClass, SeesEveryStaticOfATemplateWithItsCreationData) {
  EXPECT_EQ(AfxGetClassWndProc(u"STATIC"), &Replacement);
  // "Edit" has no replaceable procedure here: the attempt answers null and leaves nothing
  // registered.
  EXPECT_EQ(AfxSetClassWndProc(u"EDIT", &Replacement), nullptr);
  EXPECT_EQ(AfxGetClassWndProc(u"EDIT"), nullptr);
  CDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_STATICS, nullptr));
  // One entry for each control, in the template's order, which the indexes below rely on.
  ASSERT_EQ(g_seen.size(), 5u);
  EXPECT_EQ(g_seen[0].id, IDC_NUMBERED);
  EXPECT_EQ(g_seen[0].style, kChild | SS_BITMAP);
  EXPECT_EQ(g_seen[1].name, u"#9101");
  EXPECT_EQ(g_seen[2].className, u"static");
  for (const Seen& seen : g_seen) {
    EXPECT_EQ(seen.instance, GetModuleHandle(nullptr));  // the module holding the template
    EXPECT_EQ(seen.parent, dialog.m_hWnd);
  }
  // What the replacement changed reaches the class library's procedure.
  EXPECT_EQ(Label(dialog, IDC_TEXT)->text(), QStringLiteral("Replaced"));
  dialog.DestroyWindow();

  // Templates registered for another module are made with that module as instance.
  const HMODULE other = win32::ModuleFromAddress((const void*)&qVersion);
  ASSERT_NE(other, nullptr);
  // qVersion lies in the Qt library, so its module must not be the test program, or the rest would
  // prove nothing.
  ASSERT_NE(other, GetModuleHandle(nullptr));
  // A copy with its own identifier, as the first one is taken. It is declared before the registrar
  // that points to it, and so outlives it.
  DialogTemplate elsewhere = kStatics;
  elsewhere.id = IDD_STATICS + 1;
  const DialogTemplateRegistrar registrar(other, {&elsewhere});
  g_seen.clear();
  CDialog second;
  ASSERT_TRUE(second.Create(elsewhere.id, nullptr));
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen[0].instance, other);
  EXPECT_TRUE(Shown(second, IDC_NUMBERED).isNull());  // that module has no such bitmap
  second.DestroyWindow();
}

TEST_F(ReplacedStaticClass, AControlThatIsRefusedFailsTheDialogUnlessItMayBeLeftOut) {
  g_refuse = IDC_HASHED;
  CDialog refused;
  // One refused control out of five is enough: Create fails and leaves no window.
  EXPECT_FALSE(refused.Create(IDD_STATICS, nullptr));
  EXPECT_EQ(refused.m_hWnd, nullptr);

  DialogTemplate tolerant = kStatics;
  tolerant.id = IDD_STATICS + 2;
  // DS_NOFAILCREATE lets the dialog open without the controls that could not be made. g_refuse is
  // still set, so the same control is refused again.
  tolerant.style |= DS_NOFAILCREATE;
  const DialogTemplateRegistrar registrar({&tolerant});
  CDialog dialog;
  ASSERT_TRUE(dialog.Create(tolerant.id, nullptr));
  EXPECT_EQ(dialog.GetDlgItem(IDC_HASHED), nullptr);
  // This control comes after the refused one, so creation went on past the gap.
  EXPECT_NE(dialog.GetDlgItem(IDC_NAMED), nullptr);
  dialog.DestroyWindow();
}

// ---- clipboard formats ----

TEST(ClipboardFormats, OneIdentifierPerNameRegardlessOfCase) {
  const UINT first = RegisterClipboardFormat(u"Velmora Test Format");
  // Registered formats get identifiers from 0xC000 to 0xFFFF, apart from the predefined ones.
  EXPECT_GE(first, 0xC000u);
  EXPECT_LE(first, 0xFFFFu);
  EXPECT_EQ(RegisterClipboardFormat(u"VELMORA test format"), first);
  const UINT second = RegisterClipboardFormat(u"Velmora Test Format 2");
  EXPECT_GE(second, 0xC000u);
  EXPECT_NE(second, first);
  EXPECT_EQ(RegisterClipboardFormat(u"velmora test format 2"), second);
  EXPECT_EQ(RegisterClipboardFormat(u""), 0u);
  // 0 lies outside that range, so a failure cannot be taken for an identifier.
  EXPECT_EQ(RegisterClipboardFormat(nullptr), 0u);
}

}  // namespace
