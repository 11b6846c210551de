/*
 * Checks CFolderHeaderPage against a fake job: the images it fills, the size it reports and the
 * fields it answers. The fixture sets up two folders, three subjects and one header design in
 * millimetres, and each test makes its page from that job by folder and design id. Results are
 * compared together with the logs in designjob::Fills() and documentAsks, which show how often the
 * page filled a design or turned to the document.
 */
#include <gtest/gtest.h>

#include "core/myexception.h"
#include "designjob.h"
#include "pages/folderheaderpage.h"

namespace folderheader_test {

using designjob::Ask;

class FolderHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    job.infos.folders[u"F1"].name = u"4b";
    job.infos.folders[u"F1"].details = fakejob::Details{{u"teacher", u"Ms Park"}};
    job.infos.folders[u"F2"].name = u"5a";
    job.AddSubject(u"S1", u"F1", u"Ann Lee", u"Ann", u"Lee");
    // S2 and S3 share the text "Bo", so a lookup by it finds two subjects, while "Ann Lee" finds
    // one.
    job.AddSubject(u"S2", u"F1", u"Bo", u"Bo", u"Berg");
    job.AddSubject(u"S3", u"F1", u"Bo", u"Bo", u"Bright");
    // Millimetres make the conversion to inches visible: 254 / 25.4 = 10 and 127 / 25.4 = 5.
    design = designjob::NewDesign(254, 127, yvoImage::Millimetre);
    designjob::AddElement(design, designjob::NewText(u"Class @teacher"));
    job.AddDesign(job.designs.FolderHeaderDesigns(), u"FH", design, design);
  }

  designjob::Job job;
  CComPtr<yvoImage::IImage> design;
};

TEST_F(FolderHeaderTest, KindsAreBuiltApartWithTheirFinalFlag) {
  auto page = MakePage<CFolderHeaderPage>(&job, u"F1", u"FH");
  EXPECT_EQ(CString(u"Folder 4b"), page->GetTitle());
  CComPtr<yvoImage::IImage> normal = page->GetImage(0);
  CComPtr<yvoImage::IImage> preview = page->GetImage(1);
  CComPtr<yvoImage::IImage> final = page->GetImage(2);
  ASSERT_TRUE(normal && preview && final);
  EXPECT_NE(normal.p, preview.p);
  EXPECT_EQ(normal.p, page->GetImage(0).p);
  EXPECT_EQ(CString(u"Class Ms Park"), designjob::TextAt(normal, 0));
  // The set's design still holds its token, so the page filled a copy and the design can serve
  // other pages.
  EXPECT_EQ(CString(u"Class @teacher"), designjob::TextAt(design, 0));
  const auto& fills = designjob::Fills().fills;
  // Four GetImage calls but three fills: the second request for kind 0 was answered from the
  // page's cache. Of the three kinds, only kind 2 is filled with the final flag set.
  ASSERT_EQ(3u, fills.size());
  EXPECT_FALSE(fills[0].first);
  EXPECT_FALSE(fills[1].first);
  EXPECT_TRUE(fills[2].first);
  try {
    page->GetImage(3);
    ADD_FAILURE() << "kind 3 must throw";
  } catch (const CMyException& e) {
    EXPECT_EQ(E_UNEXPECTED, e.GetHResult());
    EXPECT_NE(std::string::npos, std::string(e.what()).find("folderheaderpage("));
  }
}

TEST_F(FolderHeaderTest, SizeInInchesAndAMissingDesign) {
  auto page = MakePage<CFolderHeaderPage>(&job, u"F1", u"FH");
  const CPageDesignInfo info = page->GetDesignInfo();
  EXPECT_EQ(yvoImage::Inch, info.units);
  EXPECT_FLOAT_EQ(10, float(info.width));
  EXPECT_FLOAT_EQ(5, float(info.height));

  auto missing = MakePage<CFolderHeaderPage>(&job, u"F1", u"NONE");
  EXPECT_FALSE(missing->GetImage(0));
  const CPageDesignInfo none = missing->GetDesignInfo();
  EXPECT_EQ(yvoImage::Inch, none.units);
  EXPECT_EQ(0, none.width);
  EXPECT_EQ(0, none.height);
  EXPECT_TRUE(missing->GetDesignOptions().cuts->empty());
  EXPECT_EQ(1, missing->GetDesignOptions().second);
  // Asked again, it is looked for again.
  job.AddDesign(job.designs.FolderHeaderDesigns(), u"NONE", design, design);
  EXPECT_TRUE(missing->GetImage(0));
}

TEST_F(FolderHeaderTest, SubjectsNamedByTextAndTheDocument) {
  auto page = MakePage<CFolderHeaderPage>(&job, u"F1", u"FH");
  EXPECT_EQ(CString(u"Ann"), Ask(*page, u"Ann Lee", u"firstname"));
  // Two subjects of that text: the document is asked instead.
  const size_t asked = job.infos.documentAsks.size();
  EXPECT_EQ(CString(u"<none>"), Ask(*page, u"Bo", u"firstname"));
  ASSERT_EQ(asked + 1, job.infos.documentAsks.size());
  EXPECT_EQ(CString(u"Bo"), job.infos.documentAsks.back().qualifier);
  // The same token on a folder where the text finds nobody.
  auto other = MakePage<CFolderHeaderPage>(&job, u"F2", u"FH");
  EXPECT_EQ(CString(u"<none>"), Ask(*other, u"Ann Lee", u"firstname"));
  EXPECT_EQ(CString(u"Spring 26"), Ask(*other, nullptr, u"jobname"));
}

}  // namespace folderheader_test
