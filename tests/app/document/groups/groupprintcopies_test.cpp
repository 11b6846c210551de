// How many copies of a group page are printed, and for whom, in each mode.
#include "groupjobs.h"

namespace {

using grouptest::Names;
using grouptest::Place;
using grouptest::Subject;
using grouptest::Typed;

// A job file whose subjects' ordered group products come from the test.
class OrderedGroupsJob : public CTheDocumentVOJ {
 public:
  using CTheDocumentVOJ::CTheDocumentVOJ;
  // Stands in for the job's orders: it returns what a test has put into ordered for the subject,
  // or nothing if there is no entry. It also checks that copies are asked for by subject and with
  // product type 3.
  COrderedComponents GetOrderItemComponents(const CTypedObjectID& object, int32_t productType) override {
    EXPECT_EQ(object.kind, OBJECT_KIND_SUBJECT);
    EXPECT_EQ(productType, 3);
    auto it = ordered.find(object.id);
    return it == ordered.end() ? COrderedComponents() : it->second;
  }
  // Ordered components by subject: for each sub-type, the number of copies by version code.
  std::map<CObjectID, COrderedComponents> ordered;
};

// A job file with one folder, 4B, and two subjects in it, Ann and Bo. Results are asked of the
// document, which reaches the job set as its implementation, so the override of the orders takes
// part in the counting.
class GroupPrintCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    WriteProfileInt(u"Settings", u"FileOnNew", 0);
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
    job = std::make_shared<OrderedGroupsJob>(document.get());
    document->SetImpl(job);
    ASSERT_TRUE(job->NewDocument(CString((dir / "copies.voj").u16string().c_str()).GetString(), 0,
                                 CNewJobOptions(), true));
    folder = job->AddFolderWithDetails(CString(), u"4B", CDetailValues());
    ann = job->AddItemWithDetails(folder, u"Ann", CDetailValues());
    bo = job->AddItemWithDetails(folder, u"Bo", CDetailValues());
  }
  void TearDown() override {
    if (job) job->CloseDocument();
  }
  // Adds a page to the folder with its stored copy settings. The value of from is what counts when
  // a test passes -1 as the mode; another mode passed in takes its place.
  CObjectID Page(const char16_t* subType, int32_t from, int16_t explicitCopies = 0, int16_t extra = 0) {
    CGroupCopies copies;
    copies.CopiesFrom = from;
    copies.ExplicitCopies = explicitCopies;
    copies.ExtraCopies = extra;
    return job->AddGroup(folder, {u"", subType}, CGroupVersions(), copies, CGroupImages());
  }
  using PerSubject = std::map<CObjectID, CGroupCodeCopies>;

  velmora::test::TempDir dir;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<OrderedGroupsJob> job;
  CObjectID folder, ann, bo;
};

TEST_F(GroupPrintCopiesTest, NameRowsGiveSubjectsOneCopyAndCountTheRestUnassigned) {
  const CObjectID page = Page(u"", 0);
  // Ann stands in both rows but gets one copy. The typed name and the empty place belong to no
  // subject and make the two unassigned copies.
  job->SetGroupNames(page, Names({{Subject(ann), Typed(u"Mr. Smith"), Place()}, {Subject(ann)}}));
  const CGroupPrintCopies copies = document->GetGroupPrintCopies(page, -1);
  EXPECT_EQ(copies.PerSubject, (PerSubject{{ann, {{u"", 1}}}}));
  EXPECT_EQ(copies.Unassigned, (CGroupCodeCopies{{u"", 2}}));
}

TEST_F(GroupPrintCopiesTest, FolderModeGivesEverySubjectOneCopy) {
  const CObjectID page = Page(u"", 0);
  // Mode 1 overrides the stored 0. The page has no name rows, so both subjects come from its
  // folder.
  const CGroupPrintCopies copies = document->GetGroupPrintCopies(page, 1);
  EXPECT_EQ(copies.PerSubject, (PerSubject{{ann, {{u"", 1}}}, {bo, {{u"", 1}}}}));
  EXPECT_TRUE(copies.Unassigned.empty());
}

TEST_F(GroupPrintCopiesTest, OrdersCountForTheirSubTypeWithoutRegardToCase) {
  // Ann has orders for two sub-types, Bo for the empty one. A page of sub-type "team" matches
  // "TEAM" and takes Ann's 2 plain copies and 1 of BW, but not the 5 for Choir.
  job->ordered[ann] = {{u"TEAM", {{u"", 2}, {u"BW", 1}}}, {u"Choir", {{u"", 5}}}};
  job->ordered[bo] = {{u"", {{u"", 3}}}};
  struct Case {
    const char16_t* subType;
    PerSubject expected;
  } cases[] = {
      {u"team", {{ann, {{u"", 2}, {u"BW", 1}}}}},
      {u"", {{bo, {{u"", 3}}}}},
      {u"Band", {}},
  };
  // An empty sub-type is matched like any other: it finds Bo's 3 copies and does not stand for all
  // orders. "Band" has no order, so nobody gets a copy.
  for (const Case& c : cases) {
    const CGroupPrintCopies copies = document->GetGroupPrintCopies(Page(c.subType, 0), 2);
    EXPECT_EQ(copies.PerSubject, c.expected) << CStringToUtf8(c.subType);
    EXPECT_TRUE(copies.Unassigned.empty());
  }
}

TEST_F(GroupPrintCopiesTest, ExplicitCountAddsExtraCopiesOnlyForAStoredMinusOne) {
  struct Case {
    int32_t from;
    int mode;
    int32_t unassigned;
  } cases[] = {
      {3, -1, 4},
      {-1, -1, 4 + 2},
      {5, 3, 4},
  };
  // Each page stores 4 explicit and 2 extra copies. A stored 3 gives 4; a stored -1 gives 4 + 2 =
  // 6; mode 3 passed in over a stored 5 gives 4 again, without the extra ones.
  for (const Case& c : cases) {
    const CObjectID page = Page(u"", c.from, 4, 2);
    // Ann is named on the page to show that the explicit count ignores the names: she gets no copy
    // of her own, and the whole number is unassigned.
    job->SetGroupNames(page, Names({{Subject(ann)}}));
    const CGroupPrintCopies copies = document->GetGroupPrintCopies(page, c.mode);
    EXPECT_TRUE(copies.PerSubject.empty());
    EXPECT_EQ(copies.Unassigned, (CGroupCodeCopies{{u"", c.unassigned}})) << c.from << " " << c.mode;
  }
}

}  // namespace
