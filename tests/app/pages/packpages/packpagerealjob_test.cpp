// Pack pages over a real job file through the document's pack page seam.
#include <gtest/gtest.h>

#include <stdexcept>

#include "document/documentvoj.h"
#include "document/thedocument.h"
#include "pages/packpage.h"
#include "pages/packpagedocumentadapter.h"
#include "pages/packpageitem.h"
#include "pages/pagedocumentadapter.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace packpagerealjob_test {

// Answers design info and image with empty values, so a page can be made over either adapter and
// asked for its final images without a layout.
class PlainPage : public CPage {
 public:
  using CPage::CPage;
  CPageDesignInfo GetDesignInfo() override { return {}; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return nullptr; }
};

class PackPageRealJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    // Set before the profile write below, so that FileOnNew is written under the tests' own key.
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_VOJ);
    const CString path((dir / "job.voj").u16string().c_str());
    ASSERT_TRUE(document->NewDocument(path.GetString(), 0, {}, true));
  }
  void TearDown() override {
    // googletest runs TearDown even after a failed ASSERT in SetUp, so the document can still be
    // null here.
    if (document) document->CloseDocument();
  }

  // Declared before the document and so destroyed after it: the directory outlives the document
  // whose job file lies in it.
  velmora::test::TempDir dir;
  std::unique_ptr<CTheDocument> document;
};

TEST_F(PackPageRealJobTest, PackPagesShareTheJobsFinalImagesWithItsOtherPages) {
  CPackPageDocumentAdapter& packs = CPackPageDocumentAdapter::Of(*document);
  // Compares addresses: a second Of on the same document has to give the same adapter.
  EXPECT_EQ(&packs, &CPackPageDocumentAdapter::Of(*document));
  auto plain = MakePage<PlainPage>(&CPageDocumentAdapter::Of(*document));
  auto viaPacks = MakePage<PlainPage>(&packs);
  EXPECT_EQ(plain->GetFinalImages(), viaPacks->GetFinalImages());
  EXPECT_NE(packs.GetGroupPageDocument(), nullptr);
  EXPECT_NE(packs.GetCompositePageDocument(), nullptr);
  double width = 0, height = 0;
  // The source is set through a free function, not on the adapter, so the test resets it with
  // nullptr below; the hole placement option must then read false. Width 9 and height 7 differ, so
  // swapped values would fail.
  SetPackPageOptionsSource([] { return CPackPageOptions{9, 7, true}; });
  packs.GetViewSize(width, height);
  EXPECT_EQ(width, 9);
  EXPECT_EQ(height, 7);
  EXPECT_TRUE(packs.CorrectTemplateHolePlacement());
  SetPackPageOptionsSource(nullptr);
  EXPECT_FALSE(packs.CorrectTemplateHolePlacement());
}

TEST_F(PackPageRealJobTest, AQueueEntryOfTheJobBecomesTheSubjectsPackPage) {
  auto* job = dynamic_cast<CTheDocumentVOJ*>(document->GetImpl().get());
  ASSERT_NE(job, nullptr);
  const CObjectID folder = job->AddFolderWithDetails(CString(), u"Class 4B", CDetailValues());
  const CObjectID subject = job->AddItemWithDetails(folder, u"Ann", CDetailValues());
  CQueueEntry entry;
  entry.PageKind = QUEUE_PAGE_OBJECT;
  entry.Object = {OBJECT_KIND_SUBJECT, subject};
  entry.Layout = u"Portrait";
  const CString page = document->AddQueuePage(entry);
  auto handle = MakePage<CPackPage>(&CPackPageDocumentAdapter::Of(*document), CObjectID(page), 0);
  // The entry names a subject, so the inner page behind the CPackPage handle has to be a
  // CPackPageItem.
  auto* inner = dynamic_cast<CPackPageItem*>(handle->GetInnerPage().get());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(handle->GetSourceKey(), CTypedObjectID(OBJECT_KIND_SUBJECT, subject));
  // The job has no pack layouts: the page says so and has no image.
  EXPECT_EQ(handle->GetProblemText(), u"unknown layout page: Portrait");
  EXPECT_EQ(handle->GetImage(0), nullptr);
}

}  // namespace packpagerealjob_test
