// Composites drawn through the render devices: every subject's picture in its cell on the
// printed page, the same bytes on every render, the render digest against the page's identity,
// and the preview that redraws one subject's cell once its pictures are loaded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>

#include "afx/gdi.h"
#include "compositejob.h"
#include "core/colormanagement.h"
#include "imaging/raster.h"
#include "output/render.h"
#include "output/renderdevice.h"
#include "output/renderdigest.h"
#include "output/renderreplacewithcopy.h"

namespace {

using compositejob::AddBlockDesign;
using compositejob::AddItem;
using compositejob::AddPageDesign;
using compositejob::BlockArea;
using compositejob::NewImage;
using compositejob::NewTemplate;
using Frame = yvoImage::TYvoFrame<>;
using yvoImage::IImage;

QApplication& CompositeRenderGui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Every picture of the job, processed or final, is one solid colour.
class ColourJob : public compositejob::Job {
 public:
  CComPtr<yvoImage::IRaster> GetImageRendition(const CString& image, int) override { return Solid(image); }
  CComPtr<yvoImage::IRaster> OpenImage(const CString& image) override { return Solid(image); }

 private:
  CComPtr<yvoImage::IRaster> Solid(const CString& image) {
    auto it = pictures.find(image);
    if (it == pictures.end()) return nullptr;
    ++renditions;
    CComPtr<yvoImage::IRaster> raster;
    if (FAILED(CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, yvoImage::IID_IRaster,
                                reinterpret_cast<void**>(&raster))))
      return nullptr;
    QImage pixels(60, 80, QImage::Format_RGB32);
    pixels.fill(QColor(GetRValue(it->second), GetGValue(it->second), GetBValue(it->second)));
    yvoImage::CRaster::FromInterface(raster)->SetPixels(pixels);
    return raster;
  }
};

COLORREF SubjectColour(int i) { return RGB(20 * i + 10, 250 - 20 * i, (i * 67) % 200 + 20); }

bool Near(COLORREF a, COLORREF b) {
  return std::abs(int(GetRValue(a)) - int(GetRValue(b))) <= 2 &&
         std::abs(int(GetGValue(a)) - int(GetGValue(b))) <= 2 &&
         std::abs(int(GetBValue(a)) - int(GetBValue(b))) <= 2;
}

std::string Text(COLORREF c) {
  char text[32];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

// A 200 x 280 mm page, rendered at 2 pixels per millimetre.
constexpr int kPixelsPerMm = 2;
constexpr int kPageWidth = 200 * kPixelsPerMm;
constexpr int kPageHeight = 280 * kPixelsPerMm;

class CompositeRender : public ::testing::Test {
 protected:
  void SetUp() override {
    CompositeRenderGui();
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    RenderInstallCompositePageHooks();
    m_saved = ColorManagementSettings::Current();
    // Colours are compared as given, so the devices draw without a colour transform.
    ColorManagementSettings::Current().enabled = 0;
  }
  void TearDown() override { ColorManagementSettings::Current() = m_saved; }

  // n subjects of distinct colours on one block area; the block shows one portrait holder.
  void FillJob(int subjects) {
    for (int i = 0; i < subjects; ++i) AddSubject(i);
    CComPtr<IImage> main = NewTemplate(200, 280);
    AddItem(main, BlockArea(), 10, 10, 180, 260);
    AddPageDesign(job, u"page", main);
    CComPtr<IImage> portrait = NewTemplate(30, 40);
    AddItem(portrait, NewImage(yvoImage::CLSID_ImageHolder), 2, 2, 26, 36);
    AddBlockDesign(job, u"portrait", portrait);
    job.Version().PageLayout = u"page";
    job.Version().BlockLayout = u"portrait";
  }
  void AddSubject(int i) {
    CString id;
    id.Format(u"s%02d", i);
    job.AddSubject(id, u"", id);
    job.pictures[u"img-" + id] = SubjectColour(i);
  }

  std::shared_ptr<CCompositePage> Page() {
    return MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", CString()}, CString(), 0);
  }

  // The page through the page output onto a 24-bit raster of its size.
  static QImage RenderFinal(CPage& page) {
    CComPtr<yvoImage::IRaster> raster;
    EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, yvoImage::IID_IRaster,
                                     reinterpret_cast<void**>(&raster)));
    if (!raster) return QImage();
    EXPECT_EQ(S_OK, raster->Create(kPageWidth, kPageHeight, 24, 0));
    HDC dc = nullptr;
    EXPECT_EQ(S_OK, raster->GetDC(&dc));
    {
      sRgbDevice device(dc);
      const CPageDesignInfo size = page.GetDesignInfo();
      RenderPageOnPaper(device, RECT{0, 0, kPageWidth, kPageHeight}, page,
                        yvoImage::TYvoSize{yvoImage::Inch, size.width, size.height, 0}, 0);
    }
    raster->ReleaseDC(dc);
    return yvoImage::CRaster::FromInterface(raster)->Pixels().copy();
  }

  // The subject's cell in the image of the kind, in millimetres of the page.
  static Frame Cell(CCompositePage& page, int kind, const CString& subject) {
    CCompositePage::PAGE_IMAGE& state = page.GetPageImage(kind);
    const CCompositePage::SUBJECT_CELL cell = state.subjectCells.at(CObjectID(subject));
    Frame frame;
    const CString name = CCompositePage::FormatBlockName(cell.cell, cell.group);
    EXPECT_EQ(S_OK, state.image->GetItemFrame(_variant_t(reinterpret_cast<const WCHAR*>(name.GetString())),
                                              &frame));
    return frame.ConvertTo(yvoImage::Millimetre);
  }

  static COLORREF At(const QImage& image, double xMm, double yMm) {
    const QRgb c = image.pixel(int(xMm * kPixelsPerMm), int(yMm * kPixelsPerMm));
    return RGB(qRed(c), qGreen(c), qBlue(c));
  }

  ColourJob job;
  ColorManagementSettings m_saved;
};

TEST_F(CompositeRender, EverySubjectsColourShowsAtTheCentreOfItsCellInPlacementOrder) {
  FillJob(12);
  auto page = Page();
  const QImage printed = RenderFinal(*page);
  ASSERT_FALSE(printed.isNull());
  const std::vector<CString>& subjects = page->GetSubjects();
  ASSERT_EQ(subjects.size(), 12u);
  for (size_t i = 0; i < subjects.size(); ++i) {
    const CCompositePage::SUBJECT_CELL cell = page->GetPageImage(2).subjectCells.at(CObjectID(subjects[i]));
    EXPECT_EQ(cell.cell, int(i));
    EXPECT_EQ(cell.group, -1);
    const Frame frame = Cell(*page, 2, subjects[i]);
    const COLORREF shown = At(printed, frame.x, frame.y);
    const COLORREF expected = job.pictures.at(u"img-" + subjects[i]);
    EXPECT_TRUE(Near(shown, expected)) << i << ": " << Text(shown) << " instead of " << Text(expected);
  }
  // Outside every cell the page stays white.
  EXPECT_EQ(At(printed, 2, 2), RGB(255, 255, 255));
}

// A printed composite connects every subject's holder to the page, and the page keeps those
// holders: the page must still go with its last owner, whether that is the caller's pointer or a
// print step that draws the page after the caller let go.
struct CountedPage : CCompositePage {
  using CCompositePage::CCompositePage;
  ~CountedPage() override { ++gone; }
  static inline int gone = 0;
};

TEST_F(CompositeRender, APrintedPageGoesWithItsLastOwner) {
  FillJob(12);
  for (const bool heldByAStep : {false, true}) {
    SCOPED_TRACE(heldByAStep ? "held by a step" : "the caller's alone");
    CountedPage::gone = 0;
    auto page = MakePage<CountedPage>(&job, CCompositePage::KEYS{u"C1", CString()}, CString(), 0);
    CountedPage* const raw = page.get();
    if (heldByAStep) raw->AddOwner();
    if (heldByAStep) page.reset();
    // Drawn after the caller let go: the holders are still filled on demand.
    const QImage printed = RenderFinal(*raw);
    ASSERT_GT(raw->GetImageHolderCount(), 0u);
    const CString subject = raw->GetSubjects().front();
    const Frame frame = Cell(*raw, 2, subject);
    EXPECT_TRUE(Near(At(printed, frame.x, frame.y), job.pictures.at(u"img-" + subject)));
    EXPECT_EQ(CountedPage::gone, 0);
    if (heldByAStep)
      raw->ReleaseOwner();
    else
      page.reset();
    EXPECT_EQ(CountedPage::gone, 1);
  }
}

TEST_F(CompositeRender, TwoRendersAreByteIdentical) {
  FillJob(12);
  const QImage first = RenderFinal(*Page());
  const QImage second = RenderFinal(*Page());
  ASSERT_FALSE(first.isNull());
  ASSERT_EQ(first.size(), second.size());
  EXPECT_TRUE(first == second);
}

TEST_F(CompositeRender, ASubjectMoreChangesTheRenderDigestButNotThePageIdentity) {
  FillJob(12);
  auto before = Page();
  const Frame whole{yvoImage::Relative, 0, 0, 1, 1, 0};
  const CPageDigest renderBefore = RenderPageDigest(*before, whole);
  EXPECT_NE(renderBefore, CPageDigest{});
  EXPECT_EQ(renderBefore, RenderPageDigest(*Page(), whole));
  AddSubject(12);
  auto after = Page();
  EXPECT_NE(RenderPageDigest(*after, whole), renderBefore);
  EXPECT_EQ(after->GetDigest(), before->GetDigest());
}

// ----- the preview ---------------------------------------------------------------------------------

// A memory context of the page's size at 2 pixels per millimetre, filled with one colour.
class PreviewDc {
 public:
  explicit PreviewDc(COLORREF fill) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, kPageWidth, kPageHeight);
    previous = SelectObject(dc, bitmap);
    Fill(fill);
  }
  ~PreviewDc() {
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  PreviewDc(const PreviewDc&) = delete;
  PreviewDc& operator=(const PreviewDc&) = delete;
  void Fill(COLORREF fill) { CDC::FromHandle(dc)->FillSolidRect(0, 0, kPageWidth, kPageHeight, fill); }
  COLORREF At(double xMm, double yMm) const {
    return GetPixel(dc, int(xMm * kPixelsPerMm), int(yMm * kPixelsPerMm));
  }
  std::vector<COLORREF> All() const {
    std::vector<COLORREF> pixels;
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x) pixels.push_back(GetPixel(dc, x, y));
    return pixels;
  }

  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ previous;
};

class CompositePreview : public CompositeRender {
 protected:
  // The page in millimetres onto the whole context.
  void Draw(CPage& page, PreviewDc& target, int kind, int subjectNumber) {
    DisplayDevice device(target.dc);
    const Frame frame{yvoImage::Millimetre, 100, 140, 200, 280, 0};
    yvoImage::TYvoFrameMapping mapping;
    mapping.SetMapping(frame, RECT{0, 0, kPageWidth, kPageHeight});
    page.DrawPreview(device, kind, mapping, frame, nullptr, 0, subjectNumber);
  }
};

constexpr COLORREF kPreviewGround = RGB(0, 90, 0);

TEST_F(CompositePreview, TheWholePageStepAndTheOtherKindsPaintWhiteAndDrawTheWholePage) {
  FillJob(12);
  auto page = Page();
  ASSERT_TRUE(page->GetImage(0));
  while (page->NextVersion(nullptr)) {
  }
  PreviewDc dc(kPreviewGround);
  Draw(*page, dc, 0, 0);
  EXPECT_EQ(dc.At(2, 2), RGB(255, 255, 255));
  for (const CString& subject : page->GetSubjects()) {
    const Frame cell = Cell(*page, 0, subject);
    EXPECT_TRUE(Near(dc.At(cell.x, cell.y), job.pictures.at(u"img-" + subject)));
  }
  // Another kind draws whole on white whatever subject the step named.
  dc.Fill(kPreviewGround);
  Draw(*page, dc, 1, 3);
  EXPECT_EQ(dc.At(2, 2), RGB(255, 255, 255));
  EXPECT_EQ(dc.At(199, 279), RGB(255, 255, 255));
  const Frame third = Cell(*page, 0, page->GetSubjects()[2]);
  EXPECT_NE(dc.At(third.x, third.y), kPreviewGround);
}

TEST_F(CompositePreview, ASubjectStepChangesOnlyThePixelsOfItsCell) {
  FillJob(12);
  auto page = Page();
  ASSERT_TRUE(page->GetImage(0));
  int number = -1;
  ASSERT_TRUE(page->NextVersion(&number));
  ASSERT_EQ(number, 0);
  PreviewDc dc(kPreviewGround);
  Draw(*page, dc, 0, 0);
  // A mark outside every cell shows that the ground is kept.
  CDC::FromHandle(dc.dc)->FillSolidRect(0, 0, 6, 6, RGB(255, 0, 0));
  const std::vector<COLORREF> before = dc.All();
  ASSERT_TRUE(page->NextVersion(&number));
  ASSERT_EQ(number, 1);
  ASSERT_TRUE(page->NextVersion(&number));
  ASSERT_EQ(number, 2);
  Draw(*page, dc, 0, 2);
  const CString subject = page->GetSubjects()[1];
  const Frame cell = Cell(*page, 0, subject);
  EXPECT_TRUE(Near(dc.At(cell.x, cell.y), job.pictures.at(u"img-" + subject))) << Text(dc.At(cell.x, cell.y));
  const std::vector<COLORREF> after = dc.All();
  // Subject 1 is loaded too but was not redrawn: only subject 2's cell may differ.
  const double left = (cell.x - cell.width / 2) * kPixelsPerMm - 1,
               right = (cell.x + cell.width / 2) * kPixelsPerMm + 1;
  const double top = (cell.y - cell.height / 2) * kPixelsPerMm - 1,
               bottom = (cell.y + cell.height / 2) * kPixelsPerMm + 1;
  int changed = 0, outside = 0;
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) {
      const size_t i = size_t(y) * kPageWidth + size_t(x);
      if (before[i] == after[i]) continue;
      ++changed;
      if (x < left || x > right || y < top || y > bottom) ++outside;
    }
  EXPECT_GT(changed, 0);
  EXPECT_EQ(outside, 0);
}

}  // namespace
