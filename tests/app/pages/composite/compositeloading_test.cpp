// The composite page's staged picture loading through the page interface: the whole-page step,
// one subject per step, pictures within the pixel budget and crops for equal relative heights.
#include <gtest/gtest.h>

#include <cstring>

#include "compositejob.h"
#include "imaging/holderparts.h"
#include "imaging/raster.h"
#include "pages/compositepagerender.h"

namespace {

using compositejob::AddBlockDesign;
using compositejob::AddItem;
using compositejob::AddPageDesign;
using compositejob::BlockArea;
using compositejob::NewImage;
using compositejob::NewTemplate;
using yvoImage::IImage;

// Pictures of the given pixel size instead of the job's small ones.
class LargePictureJob : public compositejob::Job {
 public:
  CComPtr<yvoImage::IRaster> GetImageRendition(const CString& image, int code) override {
    CComPtr<yvoImage::IRaster> raster = Job::GetImageRendition(image, code);
    if (!failImage.IsEmpty() && image == failImage) throw compositejob::InjectedFailure();
    if (raster) raster->Create(width, height, 24, 0);
    return raster;
  }
  CString failImage;  // the picture whose rendition fails; empty: none
  LONG width = 300;
  LONG height = 400;
};

class CompositeLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    compositejob::InstallPlainRenderHooks();
  }

  // n subjects with pictures on one block area; the block shows one portrait holder.
  void FillJob(int subjects) {
    for (int i = 0; i < subjects; ++i) {
      CString id;
      id.Format(u"s%02d", i);
      job.AddSubject(id, u"", id);
      job.pictures[u"img-" + id] = 0x0000FF;
    }
    CComPtr<IImage> main = NewTemplate(200, 280);
    AddItem(main, BlockArea(), 10, 10, 180, 260);
    AddPageDesign(job, u"page", main);
    CComPtr<IImage> portrait = NewTemplate(30, 40);
    AddItem(portrait, NewImage(yvoImage::CLSID_ImageHolder), 2, 2, 26, 30);
    AddBlockDesign(job, u"portrait", portrait);
    job.Version().PageLayout = u"page";
    job.Version().BlockLayout = u"portrait";
    job.Version().PlaceHead = 0.125;
    job.Version().PlaceFeet = 0.0625;
  }

  std::shared_ptr<CCompositePage> Page() {
    return MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", CString()}, CString(), 0);
  }

  // The picture element the subject's portrait holder shows in the kind-0 image (null: none).
  static CComPtr<IUnknown> Shown(CCompositePage& page, const CString& subject) {
    const CCompositePage::SUBJECT_CONTENT& content =
        page.GetPageImage(0).subjectContents.at(CObjectID(subject));
    EXPECT_EQ(content.areaHolders.size(), 1u);
    CComPtr<IUnknown> shown;
    if (!content.areaHolders.empty()) content.areaHolders.begin()->second->GetContent(&shown);
    return shown;
  }

  LargePictureJob job;
};

TEST_F(CompositeLoading, TheFirstStepIsTheWholePageAndLoadsNothing) {
  FillJob(3);
  auto page = Page();
  CPage& base = *page;
  ASSERT_TRUE(base.GetImage(0));
  const int before = job.renditions;
  int number = -1;
  ASSERT_TRUE(base.NextVersion(&number));
  EXPECT_EQ(number, 0);
  EXPECT_EQ(job.renditions, before);
  for (const CString& subject : page->GetSubjects()) EXPECT_FALSE(Shown(*page, subject));
  std::vector<int> numbers;
  while (base.NextVersion(&number)) numbers.push_back(number);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
  for (const CString& subject : page->GetSubjects()) EXPECT_TRUE(Shown(*page, subject));
  // A null number is allowed; the page has nothing left either way.
  EXPECT_FALSE(base.NextVersion(nullptr));
}

TEST_F(CompositeLoading, AnEmptyPageHasNoStep) {
  FillJob(0);
  auto page = Page();
  int number = -1;
  EXPECT_FALSE(static_cast<CPage&>(*page).NextVersion(&number));
  EXPECT_EQ(number, -1);
}

TEST_F(CompositeLoading, ALoadedHolderIsNotLoadedAgain) {
  FillJob(2);
  auto page = Page();
  ASSERT_TRUE(page->GetImage(0));
  const CString first = page->GetSubjects().front();
  ASSERT_TRUE(page->LoadSubjectPictures(first, page->GetPixelBudget()));
  const CComPtr<IUnknown> shown = Shown(*page, first);
  const int loaded = job.renditions;
  EXPECT_FALSE(page->LoadSubjectPictures(first, page->GetPixelBudget()));
  EXPECT_EQ(job.renditions, loaded);
  EXPECT_EQ(Shown(*page, first), shown);
}

TEST_F(CompositeLoading, RelativeHeightsCropEveryBlockOverThePagesSubjectsWithOneListPerKey) {
  FillJob(4);
  job.Version().Options |= CComposite::RELATIVE_HEIGHTS;
  auto page = Page();
  ASSERT_TRUE(page->GetImage(0));
  job.pictures[u"img-changed"] = 0x00FF00;
  while (page->NextVersion(nullptr)) {
    // A picture changed after the first crop must not reach the list made for the key.
    if (!job.heightCrops.empty()) job.subjects.at(u"s03").image = u"img-changed";
  }
  const std::vector<CString>& subjects = page->GetSubjects();
  ASSERT_EQ(job.heightCrops.size(), subjects.size());
  std::vector<std::pair<CString, CString>> expected;
  for (const CString& subject : subjects) expected.emplace_back(subject, u"img-" + subject);
  std::set<CString> cropped;
  for (const auto& call : job.heightCrops) {
    EXPECT_EQ(call.subjects, expected);
    EXPECT_DOUBLE_EQ(call.head, 1 - 0.125);
    EXPECT_DOUBLE_EQ(call.feet, 0.0625);
    cropped.insert(call.image);
  }
  EXPECT_EQ(cropped.size(), subjects.size());
  // Each block's picture carries the crop the document gave.
  for (const CString& subject : subjects) {
    CComQIPtr<yvoImage::IHolderParts> parts(Shown(*page, subject));
    ASSERT_TRUE(parts);
    yvoImage::HolderCrop crop;
    ASSERT_EQ(S_OK, parts->GetCrop(&crop));
    EXPECT_EQ(crop.x, 0.25);
    EXPECT_EQ(crop.y, -0.5);
    EXPECT_EQ(crop.scale, 1.5);
  }
  // The final image's portraits are cropped the same way, over the list kept for their key.
  job.heightCrops.clear();
  ASSERT_TRUE(page->GetImage(2));
  ASSERT_EQ(job.heightCrops.size(), subjects.size());
  for (const auto& call : job.heightCrops) EXPECT_EQ(call.subjects, expected);
}

TEST_F(CompositeLoading, WithoutRelativeHeightsNoHeightCropIsAsked) {
  FillJob(3);
  auto page = Page();
  page->PrepareAll();
  ASSERT_TRUE(page->GetImage(2));
  EXPECT_TRUE(job.heightCrops.empty());
}

// The picture a picture element holds.
CComPtr<yvoImage::IRaster> HeldRaster(IImage* element) {
  CComQIPtr<yvoImage::IPictureHolder> holder(element);
  CComPtr<IUnknown> source;
  if (holder) holder->GetSource(&source);
  return CComQIPtr<yvoImage::IRaster>(source).p;
}

TEST_F(CompositeLoading, APictureElementWithABudgetHoldsALimitedCopy) {
  FillJob(1);
  auto page = Page();
  struct Case {
    LONG width, height;
    int budget;
    LONG expectWidth, expectHeight;
  };
  const Case cases[] = {
      {300, 400, 4096, 55, 73},      // scaled to the budget, aspect kept
      {300, 400, 120000, 300, 400},  // exactly the budget: left as it is
      {300, 400, -1, 300, 400},      // no budget
      {1, 9000, 4096, 1, 4096},      // a side held at one pixel
  };
  for (const Case& c : cases) {
    job.width = c.width;
    job.height = c.height;
    CComPtr<IImage> element = page->MakePictureElement(u"img-s00", CCropScale(), true, c.budget);
    ASSERT_TRUE(element) << c.budget;
    CComPtr<yvoImage::IRaster> raster = HeldRaster(element);
    ASSERT_TRUE(raster) << c.budget;
    LONG width = 0, height = 0;
    raster->get_Width(&width);
    raster->get_Height(&height);
    EXPECT_EQ(width, c.expectWidth) << c.width << "x" << c.height << " / " << c.budget;
    EXPECT_EQ(height, c.expectHeight) << c.width << "x" << c.height << " / " << c.budget;
    if (c.budget != -1) {
      EXPECT_LE(int64_t(width) * height, c.budget);
    }
  }
}

}  // namespace

namespace {

// A page of many subjects prepared whole ends as the steps taken one by one end, also where the
// document fails on a subject's picture: the loading stops at that subject.
TEST_F(CompositeLoading, PreparingAPageWholeLoadsWhatItsStepsLoad) {
  FillJob(40);
  for (const CString& failing : {CString(), CString(u"img-s25")}) {
    SCOPED_TRACE(std::string(CStringA(failing).GetString()));
    job.failImage = failing;
    auto whole = Page();
    ASSERT_NO_THROW(whole->PrepareAll());
    auto stepped = Page();
    ASSERT_TRUE(stepped->GetImage(0));
    while (stepped->LoadNextStep(nullptr)) {
    }
    int shown = 0;
    for (const CString& subject : whole->GetSubjects()) {
      CComPtr<IUnknown> a = Shown(*whole, subject), b = Shown(*stepped, subject);
      ASSERT_EQ(bool(a), bool(b)) << CStringA(subject).GetString();
      if (!a) continue;
      ++shown;
      BYTE digestA[16]{}, digestB[16]{};
      ASSERT_EQ(S_OK, CComQIPtr<IImage>(a)->GetDigest(digestA));
      ASSERT_EQ(S_OK, CComQIPtr<IImage>(b)->GetDigest(digestB));
      EXPECT_EQ(0, std::memcmp(digestA, digestB, 16)) << CStringA(subject).GetString();
      CComPtr<yvoImage::IRaster> rasterA = HeldRaster(CComQIPtr<IImage>(a)),
                                 rasterB = HeldRaster(CComQIPtr<IImage>(b));
      ASSERT_TRUE(rasterA && rasterB);
      LONG widthA = 0, widthB = 0;
      rasterA->get_Width(&widthA);
      rasterB->get_Width(&widthB);
      EXPECT_EQ(widthA, widthB);
    }
    EXPECT_EQ(shown, failing.IsEmpty() ? 40 : 25);
  }
}

}  // namespace
