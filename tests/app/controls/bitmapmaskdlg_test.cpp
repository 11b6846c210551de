// The bitmap mask dialog over rasters that record what is done to them: picking a colour from
// the preview bits, resetting, masks from the image mask dialog, OK and Cancel, and the reading
// of packed bitmaps with bottom-up rows and row padding.
#include "controls/bitmapmaskdlg.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "com/atlbase.h"
#include "controlstestenv.h"
#include "support/xvfbdisplay.h"

using namespace yvoImage;

namespace {

// The number is pasted into the name, so RASTER_NOTIMPL(13) defines Reserved13. Each reserved
// method needs a body, as the class could not be instantiated with one left pure.
#define RASTER_NOTIMPL(n) \
  STDMETHODIMP Reserved##n() override { return E_NOTIMPL; }

// A raster held in plain memory. Size, device context, copying, draft resampling and the three
// mask calls work; the rest answers E_NOTIMPL, so a dialog that came to depend on another method
// would meet a failure.
class FakeRaster : public velmora::com::CComObjectRootEx, public IRaster {
 public:
  BEGIN_COM_MAP(FakeRaster)
  COM_INTERFACE_ENTRY(IRaster)
  END_COM_MAP()

  LONG width = 0, height = 0;
  // Row by row from the top, without padding: the pixel x, y is at y * width + x.
  std::vector<COLORREF> pixels;
  // Only ClearMask, SetTransparentColor and SetMask add to this, in the order they are called;
  // reading or copying the raster leaves no trace.
  std::vector<std::string> calls;
  COLORREF transparent = 0;
  // No reference is held. It is kept for comparison, so whoever passes the mask must keep it
  // alive.
  IRaster* mask = nullptr;
  // The state of one GetDC until its ReleaseDC. A second GetDC in between would overwrite these
  // handles, so the calls must come in pairs.
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;

  // Takes a plain function pointer, so a lambda passed here cannot capture anything.
  void Fill(LONG w, LONG h, COLORREF (*colour)(LONG x, LONG y)) {
    width = w;
    height = h;
    pixels.resize((size_t)w * (size_t)h);
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) pixels[(size_t)(y * w + x)] = colour(x, y);
  }

  STDMETHODIMP Create(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Width(LONG* w) override { return *w = width, S_OK; }
  STDMETHODIMP get_Height(LONG* h) override { return *h = height, S_OK; }
  // Makes a new bitmap from the pixels at each call. What is drawn into the device context is not
  // copied back into them.
  STDMETHODIMP GetDC(HDC* out) override {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, in the same row order as pixels.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, 0, &bits, nullptr, 0);
    previous = SelectObject(dc, bitmap);
    for (LONG y = 0; y < height; ++y)
      for (LONG x = 0; x < width; ++x) SetPixel(dc, x, y, pixels[(size_t)(y * width + x)]);
    *out = dc;
    return S_OK;
  }
  STDMETHODIMP ReleaseDC(HDC) override {
    // The bitmap must be out of the device context before it is deleted, which is why GetDC
    // remembered the object it displaced. The handle passed in is ignored in favour of the stored
    // one.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    dc = nullptr;
    return S_OK;
  }
  STDMETHODIMP AttachBitmap(void*) override { return E_NOTIMPL; }
  STDMETHODIMP get_HasDisplayCopy(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP Clear(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP LoadFile(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_HasAlpha(VARIANT_BOOL*) override { return E_NOTIMPL; }
  RASTER_NOTIMPL(13)
  RASTER_NOTIMPL(14)
  STDMETHODIMP LoadBitmapHandle(void*) override { return E_NOTIMPL; }
  RASTER_NOTIMPL(16)
  RASTER_NOTIMPL(17)
  RASTER_NOTIMPL(18)
  RASTER_NOTIMPL(19)
  RASTER_NOTIMPL(20)
  STDMETHODIMP CopyFrom(IRaster* source) override {
    // The cast holds only because the rasters in these tests all come from CreateFakeRaster;
    // another implementation of IRaster would be misread. Size and pixels are copied, the call log
    // and the mask are not.
    auto* other = static_cast<FakeRaster*>(source);
    width = other->width;
    height = other->height;
    pixels = other->pixels;
    return S_OK;
  }
  STDMETHODIMP Assign(IUnknown*) override { return E_NOTIMPL; }
  STDMETHODIMP LimitPixels(LONG, LONG) override { return E_NOTIMPL; }
  RASTER_NOTIMPL(24)
  RASTER_NOTIMPL(25)
  RASTER_NOTIMPL(26)
  STDMETHODIMP SaveFile(BSTR, LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Rotate(float) override { return E_NOTIMPL; }
  STDMETHODIMP KeyByHue(float, float, float, float, float) override { return E_NOTIMPL; }
  STDMETHODIMP ResampleDraft(LONG w, LONG h, LONG bits) override {
    // Only 24 bits and positive sizes are accepted, so a caller asking for another depth gets an
    // error instead of a picture.
    if (bits != 24 || w <= 0 || h <= 0) return E_INVALIDARG;
    std::vector<COLORREF> resampled((size_t)w * (size_t)h);
    // Nearest pixel, rounded down. From 40 by 20 to 20 by 10, column 10 reads column 10 * 40 / 20
    // = 20, the first blue one of Halves. The row is divided to a whole number before it is
    // multiplied by the width, or the index would land in the middle of a row.
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x)
        resampled[(size_t)(y * w + x)] = pixels[(size_t)(y * height / h * width + x * width / w)];
    // The size changes only now, as the loop above still needs the old one to find its source
    // pixels.
    width = w;
    height = h;
    pixels = std::move(resampled);
    return S_OK;
  }
  RASTER_NOTIMPL(31)
  STDMETHODIMP Resample(LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Scale(double) override { return E_NOTIMPL; }
  RASTER_NOTIMPL(34)
  RASTER_NOTIMPL(35)
  STDMETHODIMP RotateTurns(float) override { return E_NOTIMPL; }
  STDMETHODIMP ReducePalette() override { return E_NOTIMPL; }
  STDMETHODIMP SetMaskSource(IRaster*) override { return E_NOTIMPL; }
  STDMETHODIMP BuildMask() override { return E_NOTIMPL; }
  RASTER_NOTIMPL(40)
  RASTER_NOTIMPL(41)
  RASTER_NOTIMPL(42)
  RASTER_NOTIMPL(43)
  STDMETHODIMP put_ForceLossless(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_ForceLossless(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP ClearMask() override { return calls.push_back("clear"), S_OK; }
  STDMETHODIMP SetStorageForm(LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP SetTransparentColor(COLORREF colour) override {
    transparent = colour;
    return calls.push_back("colour"), S_OK;
  }
  STDMETHODIMP SetMask(IRaster* m) override {
    mask = m;
    return calls.push_back("mask"), S_OK;
  }
  STDMETHODIMP Process(IBitmapProcess*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP SaveToStream(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP LoadFromStream(IStream*) override { return E_NOTIMPL; }
};

// Has the signature that CreateClassFactory expects, so the same function serves the class factory
// and NewFake.
HRESULT CreateFakeRaster(IUnknown* outer, REFIID iid, void** ppv) {
  return velmora::com::CreateObject<FakeRaster>(outer, iid, ppv);
}

// Creates the raster as an interface and casts it down, so that a test can reach the recorded
// members. The returned pointer holds its own reference; the one in raster goes at the end of the
// function.
CComPtr<FakeRaster> NewFake() {
  CComPtr<IRaster> raster;
  CreateFakeRaster(nullptr, uuidof<IRaster>(), (void**)&raster);
  return CComPtr<FakeRaster>(static_cast<FakeRaster*>(raster.p));
}

// Left half red, right half blue.
COLORREF Halves(LONG x, LONG) { return x < 20 ? RGB(255, 0, 0) : RGB(0, 0, 255); }

// Registers the fake under CLSID_Raster, so that rasters created through COM by that class are
// fakes too and can be copied from one another.
class BitmapMaskDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    CComPtr<IUnknown> factory;
    ASSERT_TRUE(
        SUCCEEDED(velmora::com::CreateClassFactory(CreateFakeRaster, IID_IUnknown, (void**)&factory)));
    ASSERT_TRUE(SUCCEEDED(
        CoRegisterClassObject(CLSID_Raster, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie)));
    m_source = NewFake();
    // Halves changes colour at x = 20, the middle of this width of 40.
    m_source->Fill(40, 20, Halves);
  }
  void TearDown() override {
    CoRevokeClassObject(m_cookie);
    // A runner set by a test refers to that test's local variables, which are gone by now.
    SetImageMaskDialogRunner(nullptr);
  }
  // Runs the dialog with the script once it is shown; the script ends it.
  INT_PTR Run(CBitmapMaskDlg& dialog, const std::function<void(CBitmapMaskDlg&)>& script) {
    // The timer is set before DoModal blocks and fires from the modal loop. Its lambda may refer
    // to the arguments, as Run is still inside DoModal at that time. The wait for the window gives
    // up after 5 seconds, and the script then runs all the same.
    QTimer::singleShot(0, [&] {
      ProcessUntil([&] { return dialog.m_hWnd && dialog.IsWindowVisible(); }, 5000);
      script(dialog);
    });
    return dialog.DoModal();
  }
  static void Click(CBitmapMaskDlg& dialog, CPoint at) {
    // The point is in the view's own coordinates, the same ones GetPreviewRect is used with.
    dialog.GetView().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  }
  static void Press(CBitmapMaskDlg& dialog, int id) {
    // Sends what a clicked button sends to its parent. The control must exist, as its handle is
    // read.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)dialog.GetDlgItem(id)->m_hWnd);
  }

  DWORD m_cookie = 0;
  CComPtr<FakeRaster> m_source;
};

// Choices made in the dialog reach the source only with OK: a pick gives one call, a pick followed
// by a reset gives only the clearing, and Cancel gives none.
TEST_F(BitmapMaskDlgTest, PickResetAndOk) {
  struct Case {
    const char* name;
    bool reset;
    int result;
    std::vector<std::string> sourceCalls;
  };
  for (const Case& c : {Case{"pick", false, IDOK, {"colour"}}, Case{"pick then reset", true, IDOK, {"clear"}},
                        Case{"pick then cancel", false, IDCANCEL, {}}}) {
    SCOPED_TRACE(c.name);
    // The source is shared by the three cases, so its log starts empty for each.
    m_source->calls.clear();
    CBitmapMaskDlg dialog(m_source, nullptr);
    CRect preview;
    const INT_PTR result = Run(dialog, [&](CBitmapMaskDlg& d) {
      // Copied out of the script because the proportions are checked after the dialog has closed.
      preview = d.GetPreviewRect();
      Click(d, CPoint(preview.left - 1, preview.top + 2));  // the margin changes nothing
      EXPECT_EQ(d.GetMode(), CBitmapMaskDlg::kNothing);
      // The right and bottom edges lie outside a rectangle, so this is one pixel in from its last
      // corner, well within the blue half.
      Click(d, CPoint(preview.right - 2, preview.bottom - 2));
      EXPECT_EQ(d.GetMode(), CBitmapMaskDlg::kColour);
      EXPECT_EQ(d.GetPickedColour(), RGB(0, 0, 255));
      if (c.reset) Press(d, IDC_BITMAP_MASK_RESET);
      Press(d, c.result);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(m_source->calls, c.sourceCalls);
    // The colour set by an earlier case stays in the source, so it is compared only where this
    // case set one.
    if (c.sourceCalls == std::vector<std::string>{"colour"}) {
      EXPECT_EQ(m_source->transparent, RGB(0, 0, 255));
    }
    // The preview keeps the source's aspect (2:1) inside the view's margins.
    EXPECT_NEAR((double)preview.Width() / preview.Height(), 2.0, 0.1);
  }
}

TEST_F(BitmapMaskDlgTest, OkWithoutAChoiceLeavesTheSource) {
  CBitmapMaskDlg dialog(m_source, nullptr);
  EXPECT_EQ(Run(dialog, [](CBitmapMaskDlg& d) { Press(d, IDOK); }), IDOK);
  EXPECT_TRUE(m_source->calls.empty());
  CBitmapMaskDlg empty(nullptr, nullptr);
  // No script is running for this dialog, so without a source DoModal has to return by itself.
  EXPECT_EQ(empty.DoModal(), IDCANCEL);
}

TEST_F(BitmapMaskDlgTest, FileMaskKeepsTheFirstChoiceWhenTheSecondIsCancelled) {
  CComPtr<FakeRaster> mask = NewFake();
  mask->Fill(4, 4, [](LONG, LONG) { return RGB(0, 0, 0); });
  std::vector<IRaster*> offered;
  int runs = 0;
  // Takes the place of the image mask dialog: the first call chooses the mask, the second is
  // cancelled. The masks offered are noted to show that the second call starts from the first
  // one's choice.
  SetImageMaskDialogRunner([&](IRaster* current, CWnd* parent, CComPtr<IRaster>& chosen) -> INT_PTR {
    EXPECT_NE(parent, nullptr);
    offered.push_back(current);
    if (++runs == 1) {
      chosen = mask.p;
      return IDOK;
    }
    // Emptied on purpose: a dialog that took the result without looking at IDCANCEL would lose its
    // first mask and fail the check below.
    chosen.Release();
    return IDCANCEL;
  });
  CBitmapMaskDlg dialog(m_source, nullptr);
  Run(dialog, [&](CBitmapMaskDlg& d) {
    Press(d, IDC_BITMAP_MASK_FILE);
    Press(d, IDC_BITMAP_MASK_FILE);
    EXPECT_EQ(d.GetFileMask(), static_cast<IRaster*>(mask.p));
    Press(d, IDOK);
  });
  EXPECT_EQ(offered, (std::vector<IRaster*>{nullptr, mask.p}));
  EXPECT_EQ(m_source->calls, std::vector<std::string>{"mask"});
  // The raw pointer can still be compared, as the local mask holds a reference until the test
  // ends.
  EXPECT_EQ(m_source->mask, static_cast<IRaster*>(mask.p));
}

// 3 by 2 pixels, 24 bits: rows of 9 bytes padded to 12, bottom row first.
TEST(PackedDibPixel, BottomUpRowsWithPadding) {
  // Room for two rows of 12 bytes. The filler 0xEE appears in no expected colour, so a read from
  // the padding would show.
  std::vector<BYTE> dib(sizeof(BITMAPINFOHEADER) + 24, 0xEE);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 3;
  header.biHeight = 2;
  header.biPlanes = 1;
  header.biBitCount = 24;
  std::memcpy(dib.data(), &header, sizeof header);
  BYTE* bits = dib.data() + sizeof header;
  const BYTE bottom[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // blue, green, red per pixel
  const BYTE top[9] = {10, 11, 12, 13, 14, 15, 16, 17, 18};
  std::memcpy(bits, bottom, 9);
  // Row 0 of the picture is stored last, after the 9 bytes and 3 bytes of padding of the bottom
  // row.
  std::memcpy(bits + 12, top, 9);
  struct Case {
    int x, y;
    bool ok;
    COLORREF colour;
  };
  // Pixel 0, 0 is read from offset 12, where 10, 11, 12 are blue, green and red: RGB(12, 11, 10).
  // Pixel 2, 1 is at offset 6 of the bottom row: 7, 8, 9 give RGB(9, 8, 7). Coordinates just past
  // each edge and below zero are refused.
  for (const Case& c :
       {Case{0, 0, true, RGB(12, 11, 10)}, Case{2, 0, true, RGB(18, 17, 16)}, Case{0, 1, true, RGB(3, 2, 1)},
        Case{2, 1, true, RGB(9, 8, 7)}, Case{3, 0, false, 0}, Case{0, 2, false, 0}, Case{-1, 0, false, 0}}) {
    COLORREF colour = 0;
    EXPECT_EQ(PackedDibPixel(dib, c.x, c.y, &colour), c.ok) << c.x << "," << c.y;
    if (c.ok) {
      EXPECT_EQ(colour, c.colour) << c.x << "," << c.y;
    }
  }
  // A header that claims more than the block holds.
  std::vector<BYTE> cut(dib.begin(), dib.end() - 13);
  COLORREF colour = 0;
  // The cut leaves 11 of the 24 bytes, while the pixel 2, 0 needs bytes 18 to 20. The size must be
  // checked against the block and not only against the header.
  EXPECT_FALSE(PackedDibPixel(cut, 2, 0, &colour));
}

// The dialog after a pick, saved where VELMORA_SCREENSHOT_DIR points.
TEST_F(BitmapMaskDlgTest, DISABLED_Screenshot) {
  const QByteArray folder = qgetenv("VELMORA_SCREENSHOT_DIR");
  // The DISABLED_ prefix keeps this out of ordinary runs; if it is asked for by hand without a
  // folder, it skips.
  if (folder.isEmpty()) GTEST_SKIP() << "VELMORA_SCREENSHOT_DIR is not set";
  QDir().mkpath(QString::fromLocal8Bit(folder));
  CBitmapMaskDlg dialog(m_source, nullptr);
  bool saved = false;
  Run(dialog, [&](CBitmapMaskDlg& d) {
    const CRect preview = d.GetPreviewRect();
    Click(d, CPoint(preview.left + 2, preview.top + 2));
    // Lets the dialog repaint after the pick, before its picture is taken.
    ProcessFor(300);
    saved = d.GetWidget()->grab().save(QString::fromLocal8Bit(folder) + "/bitmap_mask.png");
    Press(d, IDCANCEL);
  });
  EXPECT_TRUE(saved);
}

TEST(BitmapMaskScreenshots, TheDialogUnderXvfb) {
  namespace fs = std::filesystem;
  // The variable marks the process started below. Without this check, a child that ran this test
  // would start a child of its own.
  if (std::getenv(velmora::test::kScreenshotDirVariable)) GTEST_SKIP() << "already the child";
  velmora::test::XvfbDisplay display("1024x768x24", 200);
  ASSERT_TRUE(display.Started()) << "Xvfb did not start";
  const fs::path folder = fs::path(ARTEFACTS_DIR) / "bitmapmask";
  fs::create_directories(folder);
  // An old picture would satisfy the last check even if nothing had been saved this time.
  fs::remove(folder / "bitmap_mask.png");
  const int result =
      velmora::test::RunSelfOnDisplay(display, "BitmapMaskDlgTest.DISABLED_Screenshot", folder);
  // Looked at before the exit code, so that a display that never opened is reported as such and
  // not as a failed picture.
  ASSERT_TRUE(display.Ready()) << "Xvfb did not open its display";
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(fs::exists(folder / "bitmap_mask.png"));
}

}  // namespace
