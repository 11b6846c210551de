// What the program sets up before it starts: picture controls of its own templates in the
// current 3-D colours, other modules' left alone, and the text and image clipboard format.
#include "shell/windowclasses.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <vector>

#include "afx/afxwin.h"
#include "afx/classproc.h"
#include "afx/clipboard.h"
#include "shell/orlenthapp.h"
#include "win32/modules.h"
#include "win32/resources.h"

namespace {

constexpr COLORREF kShadowGrey = RGB(128, 128, 128);
constexpr COLORREF kFaceGrey = RGB(192, 192, 192);
constexpr COLORREF kLightGrey = RGB(223, 223, 223);
// One step away from kShadowGrey, to show that only exact matches are recoloured and near greys
// stay.
constexpr COLORREF kOtherGrey = RGB(129, 129, 129);
constexpr COLORREF kBlue = RGB(0, 0, 210);

// 3 x 2, 24 bits, bottom row first: top row the three greys, bottom row a near grey, blue, face grey.
const BYTE kGreys[40 + 2 * 12] = {40,  0, 0, 0, 3,   0,   0,   0,   2,   0,   0,   0,   1,   0, 24,  0,
                                  0,   0, 0, 0, 0,   0,   0,   0,   0,   0,   0,   0,   0,   0, 0,   0,
                                  0,   0, 0, 0, 0,   0,   0,   0,   129, 129, 129, 210, 0,   0, 192, 192,
                                  192, 0, 0, 0, 128, 128, 128, 192, 192, 192, 223, 223, 223, 0, 0,   0};

// The same bitmap is registered under a number and under a name, so the template can refer to it
// in each way.
const ResourceTableRegistrar g_bitmaps({}, {{RT_BITMAP, MAKEINTRESOURCE(9301), kGreys, sizeof kGreys},
                                            {RT_BITMAP, u"Greys", kGreys, sizeof kGreys}});

constexpr UINT IDD_PICTURES = 9311;
constexpr UINT IDC_NUMBERED = 1001;
constexpr UINT IDC_HASHED = 1002;
constexpr UINT IDC_NAMED = 1003;
constexpr UINT IDC_MISSING = 1004;
constexpr UINT IDC_TEXT = 1005;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The first three controls reach one bitmap by different spellings: 0xFFFF followed by 0x2455,
// which is 9301, then the text #9301, and then the name in another letter case. 0x2456 is 9302,
// which is not registered here, so that control must stay empty. The last one is plain text and
// must not be touched.
const DialogTemplate kPictures{
    IDD_PICTURES,
    WS_POPUP | WS_CAPTION | DS_SETFONT,
    0,
    0,
    200,
    100,
    u"Pictures",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"\xFFFF\x2455", IDC_NUMBERED, kChild | SS_BITMAP, 5, 5, 20, 20},
        {u"Static", u"#9301", IDC_HASHED, kChild | SS_BITMAP, 30, 5, 20, 20},
        {u"STATIC", u"greys", IDC_NAMED, kChild | SS_BITMAP, 55, 5, 20, 20},
        {u"STATIC", u"\xFFFF\x2456", IDC_MISSING, kChild | SS_BITMAP, 80, 5, 20, 20},
        {u"STATIC", u"Text", IDC_TEXT, kChild | SS_LEFT, 5, 40, 60, 8},
    }};
const DialogTemplateRegistrar g_templates({&kPictures});

// QRgb keeps red in the high colour byte and COLORREF in the low one, so the channels are
// repacked: kBlue is 0xD20000 as a COLORREF but 0xFF0000D2 as an opaque QRgb.
COLORREF PixelOf(const QImage& image, int x, int y) {
  const QRgb rgb = image.pixel(x, y);
  return RGB(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

// Null when the control does not exist or its widget is not a QLabel.
QLabel* Label(CDialog& dialog, UINT id) {
  CWnd* item = dialog.GetDlgItem((int)id);
  return item ? qobject_cast<QLabel*>(item->GetWidget()) : nullptr;
}

// A null image can mean no label or a label without a picture, which is why ExpectPictures checks
// the missing control's label separately.
QImage Shown(CDialog& dialog, UINT id) {
  QLabel* label = Label(dialog, id);
  return label ? label->pixmap(Qt::ReturnByValue).toImage() : QImage();
}

// Every picture control of the dialog named shows the bitmap with these colours in its top row.
void ExpectPictures(CDialog& dialog, const std::vector<COLORREF>& topRow) {
  for (UINT id : {IDC_NUMBERED, IDC_HASHED, IDC_NAMED}) {
    SCOPED_TRACE(testing::Message() << "control " << id);
    const QImage shown = Shown(dialog, id);
    // Stops before pixels outside a wrong or null image are read. In a helper ASSERT returns only
    // from the helper, so the calling test goes on.
    ASSERT_EQ(shown.size(), QSize(3, 2));
    for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelOf(shown, x, 0), topRow[(size_t)x]) << "x " << x;
    EXPECT_EQ(PixelOf(shown, 0, 1), kOtherGrey);
    EXPECT_EQ(PixelOf(shown, 1, 1), kBlue);
    // The title held the bitmap's reference, such as #9301, and must not show as text.
    EXPECT_TRUE(Label(dialog, id)->text().isEmpty());
  }
  EXPECT_NE(Label(dialog, IDC_MISSING), nullptr);
  EXPECT_TRUE(Shown(dialog, IDC_MISSING).isNull());
  EXPECT_EQ(Label(dialog, IDC_TEXT)->text(), QStringLiteral("Text"));
}

class StaticBitmaps : public testing::Test {
 protected:
  void SetUp() override { m_app.CreateQtApp(); }
  COrlenthApp m_app;
};

TEST_F(StaticBitmaps, ProgramTemplatesShowTheirBitmapsInTheCurrent3DColours) {
  ASSERT_EQ(AfxGetClassWndProc(u"Static"), &StaticBitmapWndProc);  // set up before main
  SubclassStaticClass();  // once is enough; a second time changes nothing
  // If the current face colour were the bitmap's own 192 grey, a recoloured picture could not be
  // told from an untouched one.
  ASSERT_NE(GetSysColor(COLOR_3DFACE), kFaceGrey);
  CDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_PICTURES, nullptr));
  ExpectPictures(dialog,
                 {GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DFACE), GetSysColor(COLOR_3DLIGHT)});
  // What the control paints, not only what it holds.
  dialog.ShowWindow(SW_SHOW);
  const QImage painted = Label(dialog, IDC_NAMED)->grab().toImage();
  EXPECT_EQ(PixelOf(painted, 1, 0), GetSysColor(COLOR_3DFACE));
  EXPECT_EQ(PixelOf(painted, 0, 0), GetSysColor(COLOR_3DSHADOW));
  // Each picture is the one shared bitmap of the resource.
  auto* numbered = (CStatic*)dialog.GetDlgItem(IDC_NUMBERED);
  EXPECT_EQ(numbered->GetBitmap(), ((CStatic*)dialog.GetDlgItem(IDC_HASHED))->GetBitmap());
  // Rules out that the two handles above matched only because both were null.
  EXPECT_NE(numbered->GetBitmap(), nullptr);
  dialog.DestroyWindow();
}

TEST_F(StaticBitmaps, AnotherModulesTemplateIsLeftToTheSystem) {
  // An address inside Qt finds Qt's module. This needs Qt as a shared library; linked into the
  // program, it would give the program's own module and the check below would fail.
  const HMODULE other = win32::ModuleFromAddress((const void*)&qVersion);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other, GetModuleHandle(nullptr));
  const BinaryResourceEntry bitmaps[] = {{RT_BITMAP, MAKEINTRESOURCE(9301), kGreys, sizeof kGreys},
                                         {RT_BITMAP, u"Greys", kGreys, sizeof kGreys}};
  const uintptr_t token = RegisterModuleResources(other, nullptr, 0, bitmaps, 2);
  // The same controls under the id 9312, so that Create cannot pick up the program's own template
  // 9311. The other module has the same bitmaps, so only the owner of the template differs, and
  // the greys must keep their original values.
  DialogTemplate theirs = kPictures;
  theirs.id = IDD_PICTURES + 1;
  {
    // The inner block ends the dialog and the registrar before the bitmaps they use are
    // unregistered.
    const DialogTemplateRegistrar registrar(other, {&theirs});
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(theirs.id, nullptr));
    ExpectPictures(dialog, {kShadowGrey, kFaceGrey, kLightGrey});
    dialog.DestroyWindow();
  }
  UnregisterModuleResources(token);
}

TEST(ClipboardFormat, TheTextImageFormatIsRegisteredBeforeStartUp) {
  const UINT format = TextImageClipboardFormat();
  // Registered clipboard formats lie in 0xC000 to 0xFFFF, and registering a known name again
  // returns the same number, which is how the name is checked here.
  EXPECT_GE(format, 0xC000u);
  EXPECT_LE(format, 0xFFFFu);
  EXPECT_EQ(RegisterClipboardFormat(u"VM_WYR_TEXTIMAGE"), format);
  RegisterTextImageClipboardFormat();
  EXPECT_EQ(TextImageClipboardFormat(), format);
}

}  // namespace
