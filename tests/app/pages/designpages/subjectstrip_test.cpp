/*
 * Checks CSubjectStripPage, which fills a strip design with one subject's picture and texts. The
 * fixture adds subjects with a portrait picture, a square one and none, and a design with a 2 by 6
 * and a 6 by 2 form, so the width alone tells which form was used. The tests follow the choice of
 * form, the filling of the layouts and the order in which field sources are asked. The text
 * summary of colour corrections is checked apart, without a job.
 */
#include <gtest/gtest.h>

#include "core/myexception.h"
#include "designjob.h"
#include "pages/grouppagerender.h"
#include "pages/subjectstrippage.h"

namespace subjectstrip_test {

using designjob::Ask;
using designjob::ContentOf;
using designjob::ElementAt;

class SubjectStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    job.infos.folders[u"F1"].name = u"4b";
    job.AddImage(u"I1", 40, 60, 7, u"smile", u"ann.jpg", u"F1");
    job.AddImage(u"I2", 50, 50, 8, u"", u"square.jpg", u"F1");
    job.AddSubject(u"S1", u"F1", u"Ann Lee", u"Ann", u"Lee", u"I1");
    job.AddSubject(u"S2", u"F1", u"Nobody", u"No", u"Body");
    job.AddSubject(u"S3", u"F1", u"Square", u"Sq", u"Uare", u"I2");
    // S4 and S5 share the label "Bo", so a lookup by it is ambiguous.
    job.AddSubject(u"S4", u"F1", u"Bo", u"Bo", u"Berg", u"I1");
    job.AddSubject(u"S5", u"F1", u"Bo", u"Bo", u"Bright");
    job.infos.subjects[u"S1"].details.values[u"firstname"] = u"Ann";
    job.pages.images[u"I1"].type = 3;
    job.pages.images[u"I1"].corrections = CColorCorrect(1, -2, 0, 3, 4, -5);

    portrait = designjob::NewDesign(2, 6);
    landscape = designjob::NewDesign(6, 2);
    // Same order in both forms: two picture layouts at 0 and 1, a labelled holder at 2 and the
    // text at 3.
    for (yvoImage::IImage* design : {portrait.p, landscape.p}) {
      designjob::AddElement(design, designjob::Create<IUnknown>(yvoImage::CLSID_Layout));
      designjob::AddElement(design, designjob::Create<IUnknown>(yvoImage::CLSID_Layout));
      designjob::AddElement(design, designjob::Create<IUnknown>(yvoImage::CLSID_LabelledHolder));
      designjob::AddElement(design, designjob::NewText(u"@firstname @no"));
    }
    job.AddDesign(job.designs.SubjectStripDesigns(), u"SS", landscape, portrait);
  }

  std::shared_ptr<CSubjectStripPage> Page(const CString& subject) {
    return MakePage<CSubjectStripPage>(&job, subject, u"SS");
  }

  designjob::Job job;
  CComPtr<yvoImage::IImage> portrait, landscape;
};

TEST_F(SubjectStripTest, EveryPictureLayoutShowsTheSubjectsHolder) {
  auto page = Page(u"S1");
  CComPtr<yvoImage::IImage> strip = page->GetImage(0);
  ASSERT_TRUE(strip);
  yvoImage::ImageSize size;
  ASSERT_EQ(S_OK, strip->GetSize(&size));
  EXPECT_EQ(2, size.width);  // a portrait picture: the portrait form
  CComPtr<IUnknown> first = ContentOf(ElementAt(strip, 0));
  ASSERT_TRUE(first);
  // Both layouts hold the very same object, so the subject's picture is prepared once and shared
  // within the strip.
  EXPECT_EQ(first.p, ContentOf(ElementAt(strip, 1)).p);
  EXPECT_NE(ElementAt(strip, 0).p, ElementAt(portrait, 0).p);
  // The labelled holder is not a picture layout and has to stay empty.
  EXPECT_FALSE(ContentOf(ElementAt(strip, 2)));
  CComQIPtr<yvoImage::IImage> holder(first);
  _variant_t type;
  ASSERT_EQ(S_OK, holder->GetNamedValue(_bstr_t(u"_Orlenth_IcmTransform"), &type));
  // The type 3 given to I1 in SetUp reaches the holder.
  EXPECT_EQ(3, type.lVal);
  // The two tokens come from different sources: the first name from the subject, the number 7 from
  // its picture.
  EXPECT_EQ(CString(u"Ann 7"), designjob::TextAt(strip, 3));
  EXPECT_EQ(1, designjob::Fills().fills.back().second);
  EXPECT_EQ(strip.p, page->GetImage(0).p);
  // The landscape form and the design size agree for a portrait picture.
  EXPECT_FLOAT_EQ(2, float(page->GetDesignInfo().width));
}

TEST_F(SubjectStripTest, WithoutImageTheLandscapeFormStaysEmpty) {
  auto page = Page(u"S2");
  CComPtr<yvoImage::IImage> strip = page->GetImage(2);
  ASSERT_TRUE(strip);
  yvoImage::ImageSize size;
  ASSERT_EQ(S_OK, strip->GetSize(&size));
  EXPECT_EQ(6, size.width);
  EXPECT_FALSE(ContentOf(ElementAt(strip, 0)));
  // The size is that of the form that is printed.
  const CPageDesignInfo info = page->GetDesignInfo();
  EXPECT_FLOAT_EQ(6, float(info.width));
  EXPECT_FLOAT_EQ(2, float(info.height));
  EXPECT_EQ(CString(u"-1"), Ask(*page, nullptr, u"no"));
  EXPECT_EQ(CString(), Ask(*page, nullptr, u"tag"));
  EXPECT_EQ(CString(), Ask(*page, u"image", u"filename"));
  // A square picture takes the portrait form.
  EXPECT_FLOAT_EQ(2, float(Page(u"S3")->GetDesignInfo().width));
  CComPtr<yvoImage::IImage> square = Page(u"S3")->GetImage(0);
  ASSERT_EQ(S_OK, square->GetSize(&size));
  EXPECT_EQ(2, size.width);
  try {
    page->GetImage(3);
    ADD_FAILURE() << "kind 3 must throw";
  } catch (const CMyException& e) {
    EXPECT_EQ(E_UNEXPECTED, e.GetHResult());
    EXPECT_NE(std::string::npos, std::string(e.what()).find("subjectstrippage("));
  }
}

TEST(SubjectStripCorrections, SummaryText) {
  EXPECT_EQ(CString(u"I+3/C+4/R+1/G-2/B0/S-5"), GroupPageCorrectionsText(CColorCorrect(1, -2, 0, 3, 4, -5)));
  EXPECT_EQ(CString(u"I0/C0/R0/G0/B0/S0"), GroupPageCorrectionsText(CColorCorrect()));
}

// Each case names a token and the answer expected for it. The order matters where several sources
// could answer: the subject's fields, those of its picture, other subjects found by label, and the
// job.
TEST_F(SubjectStripTest, LookupOrder) {
  auto page = Page(u"S1");
  struct Case {
    const char16_t* qualifier;
    const char16_t* name;
    int flags, mode;
    const char16_t* expected;
  };
  for (const Case& c : {
           Case{nullptr, u"firstname", 0, 0, u"Ann"},
           Case{nullptr, u"no", 0, 0, u"7"},
           Case{u"image", u"no", 0, 0, u"7"},
           Case{u"IMAGE", u"imagetag", 0, 0, u"smile"},
           Case{nullptr, u"filename", 0, 0, u"ann.jpg"},
           Case{nullptr, u"corrections", 0, 0, u"I+3/C+4/R+1/G-2/B0/S-5"},
           Case{u"image", u"size", 0, 0, u"<none>"},
           Case{u"Bo", u"firstname", 0, 0, u"<none>"},          // two subjects carry the label
           Case{u"Ann Lee", u"lastname", 0, 0, u"Lee"},         // one does
           Case{u"Ann Lee", u"lastname", 0, 1, u"<none>"},      // object mode asks only for the picture
           Case{nullptr, u"no", kFieldOptional, 0, u"<none>"},  // '?' asks only the child sources
           Case{nullptr, u"jobname", 0, 0, u"Spring 26"},
       }) {
    SCOPED_TRACE(testing::Message() << std::string(CStringA(c.name).GetString()) << " mode " << c.mode);
    EXPECT_EQ(CString(c.expected), Ask(*page, c.qualifier, c.name, c.flags, c.mode));
  }
  // "image" with "size" goes no further than the image fields.
  const size_t asked = job.infos.documentAsks.size();
  Ask(*page, u"image", u"size");
  // The unanswered token adds exactly one ask to the document's log.
  EXPECT_EQ(asked + 1, job.infos.documentAsks.size());
  // Object mode with "image" answers the other subject's prepared picture.
  _variant_t picture;
  // Called directly, since the answer is an object and the variant's type has to be checked.
  ASSERT_TRUE(page->LookupField(u"Ann Lee", u"image", 0, &picture, 1));
  EXPECT_EQ(VT_UNKNOWN, picture.vt);
}

}  // namespace subjectstrip_test
