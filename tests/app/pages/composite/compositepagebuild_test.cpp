// Building a composite page: the arrangements it starts, its version state, the per-subject
// picture budget, the construction options, failures and retries, and the page's identity and
// texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "compositejob.h"
#include "core/md5.h"
#include "core/myexception.h"

namespace {

using compositejob::AddBlockDesign;
using compositejob::AddItem;
using compositejob::AddPageDesign;
using compositejob::AddSingleDesign;
using compositejob::BlockArea;
using compositejob::FillGroupedJob;
using compositejob::NewTemplate;

// Drives a composite page from construction through build, arrangement and the answers it gives
// about itself, with a job filled by helpers standing behind it. A test fills the job, makes a
// page on it, builds, waits for the arrangements and then reads the results. The order matters:
// making the page already loads and sorts the subjects, while designs are looked up by the build,
// so a design may be added later but subjects must be there first. Tests share the fixture's job
// within one run; those that loop over cases of different jobs make a local one.
class CompositePageBuild : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test goes on to create templates
  // without the engine's classes registered.
  void SetUp() override { ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses()); }

  // Makes a new page at each call, on the job as it stands at that moment. The page is given the
  // job's address, so changes made to the job between two calls show up in the second page.
  std::shared_ptr<CCompositePage> Page(const CString& options = CString(),
                                       const CString& version = CString()) {
    return MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", version}, options, 0);
  }

  // Every subject of the kind's list exactly once, and nothing else.
  void ExpectListedOnce(const CCompositePage& page, unsigned char kind) {
    // Compares multisets, so a subject listed twice fails just as a missing one does, while the
    // order of the rows is ignored. The check on the kind comes first because lists.at(kind) would
    // throw without it.
    const auto& lists = page.GetSubjectLists();
    ASSERT_TRUE(lists.count(kind));
    std::multiset<CString> listed;
    for (const RowSubject& entry : lists.at(kind)) listed.insert(entry.subject);
    EXPECT_EQ(listed, std::multiset<CString>(page.GetSubjects().begin(), page.GetSubjects().end()));
  }

  // Counts the blocks that really got a frame, summed over the placements. itemCount tells how
  // many were asked for, so the two together show whether anything was left unplaced.
  static int PlacedBlocks(const CCompositeArrangement& arrangement) {
    int blocks = 0;
    for (const auto& placement : arrangement.placements) blocks += int(placement.blockFrames.size());
    return blocks;
  }

  // As a fixture member the job outlives the pages, which are locals of the test bodies and hold a
  // pointer to it.
  compositejob::Job job;
};

TEST_F(CompositePageBuild, ACompositeWithoutSubjectsArrangesNothing) {
  FillGroupedJob(job, 0, 2);
  auto page = Page();
  ASSERT_TRUE(page->Build(true));
  // Build starts the arrangements without waiting for their results, so the counts below may be
  // read only after this call.
  page->WaitForArrangements();
  EXPECT_TRUE(page->HasFeatured());
  EXPECT_EQ(page->GetArrangement().itemCount, 0);
  // n - 1 = -1 subjects for the featured template, which the arrangement reads as none.
  EXPECT_EQ(page->GetFeaturedArrangement().itemCount, 0);
  // With no subjects there is nothing to divide the budget by, and the answer is -1 instead of a
  // share.
  EXPECT_EQ(page->GetPixelBudget(), -1);
  EXPECT_EQ(page->GetVersionCount(), 0);
}

TEST_F(CompositePageBuild, TheFeaturedTemplateLeavesOutTheMainSubjectUnlessKeptWithTheRest) {
  FillGroupedJob(job, 12, 2);
  {
    auto page = Page();
    ASSERT_TRUE(page->Build(true));
    page->WaitForArrangements();
    EXPECT_TRUE(page->HasMainPicture());
    EXPECT_EQ(page->GetArrangement().itemCount, 12);
    // The main subject is left out here: 12 - 1 = 11. The main template above still takes all 12.
    EXPECT_EQ(page->GetFeaturedArrangement().itemCount, 11);
    // One arrangement per group of the featured template, the ungrouped group included.
    std::vector<int> groups;
    for (const auto& [group, arrangement] : page->GetGroupArrangements()) {
      groups.push_back(group);
      EXPECT_EQ(arrangement->itemCount, 11);
    }
    // The comparison depends on the order of iteration, so the groups must come in ascending order
    // with -1, the ungrouped one, first.
    EXPECT_EQ(groups, (std::vector<int>{-1, 1, 2}));
    EXPECT_EQ(page->GetGroupArrangements().at(1)->keySet, (CCompositeArrangement::KEY_SET{u"Group 1"}));
    // Every subject is placed on the main template.
    EXPECT_TRUE(page->GetArrangement().Succeeded());
    EXPECT_EQ(PlacedBlocks(page->GetArrangement()), 12);
    ExpectListedOnce(*page, 0);
    ExpectListedOnce(*page, 1);
  }
  // The flag is set on the job after the first page is gone, and a second page picks it up: the
  // featured template then takes all 12 subjects and has no arrangements by group.
  job.Version().Options |= CComposite::KEEP_ROTATED_WITH_REST;
  auto kept = Page();
  ASSERT_TRUE(kept->Build(true));
  kept->WaitForArrangements();
  EXPECT_EQ(kept->GetFeaturedArrangement().itemCount, 12);
  EXPECT_TRUE(kept->GetGroupArrangements().empty());
}

TEST_F(CompositePageBuild, AVersionSelectedBeforeTheBuildIsAppliedByIt) {
  FillGroupedJob(job, 6, 2);
  auto page = Page();
  page->SelectVersion(3);
  // Before the build there are no featured subjects to check the index against, so the choice is
  // held back and the index still reads -1.
  EXPECT_EQ(page->GetVersionIndex(), -1);
  EXPECT_TRUE(page->NeedsBuild());
  ASSERT_TRUE(page->Build(true));
  EXPECT_EQ(page->GetVersionIndex(), 3);
  EXPECT_EQ(page->GetVersionCount(), 6);
  EXPECT_TRUE(page->IsVersionSelected());
  EXPECT_FALSE(page->NeedsVersionChoice());
  EXPECT_EQ(page->GetTypedKey(), (CTypedObjectID{OBJECT_KIND_SUBJECT, page->GetFeaturedSubjects()[3]}));
  // An index past the featured subjects would leave the page naming nobody.
  page->SelectVersion(6);
  // Six featured subjects allow the indices 0 to 5. Selecting 6 is ignored and the earlier choice
  // stays, rather than being cleared.
  EXPECT_EQ(page->GetVersionIndex(), 3);
}

TEST_F(CompositePageBuild, APageWithoutFeaturedVersionsIgnoresVersionChoices) {
  FillGroupedJob(job, 6, 2);
  CComPtr<yvoImage::IImage> single = NewTemplate(200, 280);
  AddItem(single, BlockArea(), 10, 10, 180, 260);
  AddPageDesign(job, u"single", single);
  // The layout must be switched before the page is made and built; this template has a block area
  // and no featured part.
  job.Version().PageLayout = u"single";
  auto page = Page();
  ASSERT_TRUE(page->Build(true));
  page->SelectVersion(2);
  EXPECT_FALSE(page->HasFeatured());
  // The count is 1 although the job has six subjects, and the index stays -1 because the choice
  // above was dropped.
  EXPECT_EQ(page->GetVersionCount(), 1);
  EXPECT_EQ(page->GetVersionIndex(), -1);
  EXPECT_EQ(page->GetTypedKey(), CTypedObjectID());
}

TEST_F(CompositePageBuild, ThePictureBudgetSharesEightMegapixelsWithinLimits) {
  // The total is 8 × 1024 × 1024 = 8388608 pixels. For 100 subjects that gives 83886 each, rounded
  // down. One subject would get all of it but is capped at 524288, and 4000 subjects would get
  // 2097 each but are raised to the floor of 4096.
  const std::pair<int, int> cases[] = {{0, -1}, {1, 524288}, {100, 83886}, {4000, 4096}};
  for (const auto& [subjects, budget] : cases) {
    SCOPED_TRACE(subjects);
    compositejob::Job sized;
    FillGroupedJob(sized, subjects, 1);
    auto page = MakePage<CCompositePage>(&sized, CCompositePage::KEYS{u"C1", u""}, CString(), 0);
    ASSERT_TRUE(page->Build(true));
    EXPECT_EQ(page->GetPixelBudget(), budget);
  }
}

TEST_F(CompositePageBuild, AResizeTagInTheOptionsOverridesTheVersionsResize) {
  FillGroupedJob(job, 2, 1);
  job.Version().PageResize = u"10000:10000:0";
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"<resize>21000:29700:1</resize>", u"21000:29700:1"},
      {u"<resize></resize>", u"10000:10000:0"},
      {u"", u"10000:10000:0"},
  };
  // An empty tag counts as no tag: the version's own resize applies, as it does with no options at
  // all.
  for (const auto& [options, resize] : cases) {
    SCOPED_TRACE(QString::fromUtf16(options).toStdString());
    EXPECT_EQ(Page(options)->GetPageResize(), CString(resize));
  }
}

TEST_F(CompositePageBuild, OnlyASingleIncludedFolderBecomesThePagesFolder) {
  FillGroupedJob(job, 2, 2);
  job.items.IncludedFolders = {CObjectID(u"F1")};
  EXPECT_EQ(Page()->GetFolderKey(), CString(u"F1"));
  // With two folders neither can stand for the page, so the key is empty instead of being the
  // first one.
  job.items.IncludedFolders = {CObjectID(u"F1"), CObjectID(u"F2")};
  EXPECT_EQ(Page()->GetFolderKey(), CString());
}

TEST_F(CompositePageBuild, AVersionKeyTheCompositeDoesNotHoldIsRefused) {
  FillGroupedJob(job, 2, 1);
  CComposite other = job.Version();
  job.versions.AddVersion(u"V1", other);
  EXPECT_EQ(Page(CString(), u"V1")->GetVersionKey(), CString(u"V1"));
  // The refusal comes while the page is being made, before any build. A try block is used because
  // both the error code and the text are examined.
  try {
    Page(CString(), u"V9");
    ADD_FAILURE() << "a page was made for a version the composite does not hold";
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
    EXPECT_NE(std::string(e.what()).find("compositepage"), std::string::npos);
  }
}

TEST_F(CompositePageBuild, AMissingDesignFailsTheBuildUntilTheDesignAppears) {
  FillGroupedJob(job, 5, 2);
  job.Version().BlockLayout = u"other block";
  job.Version().BoardLayout = u"board";
  job.Version().BoardPlace = 2;
  auto page = Page();
  // The message names the design that is missing.
  const auto expectFailure = [&](const char* missing) {
    try {
      page->Build(true);
      ADD_FAILURE() << "the build went ahead without its design";
    } catch (const CMyException& e) {
      EXPECT_EQ(e.GetHResult(), E_FAIL);
      EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    EXPECT_FALSE(page->IsBuilt());
    EXPECT_TRUE(page->NeedsBuild());
    // Build(true) raises the error, whereas Build(false) reports the same failure by its return
    // value. Neither marks the page as built, so the next call tries again.
    EXPECT_FALSE(page->Build(false));
  };
  // Both designs are missing at this point, and the block design is the one reported. The board
  // design is named once the block design exists.
  expectFailure("block design \"other block\"");
  AddBlockDesign(job, u"other block", NewTemplate(30, 40));
  expectFailure("board design \"board\"");
  AddSingleDesign(job.designs.CompositeBoardDesigns(), CompositeBoard, u"board", NewTemplate(60, 20));
  ASSERT_TRUE(page->Build(false));
  EXPECT_TRUE(page->IsBuilt());
  // The same page has been through four failed builds by now, and none of them may have left extra
  // rows behind.
  ExpectListedOnce(*page, 0);
  ExpectListedOnce(*page, 1);
}

// The staged questions of the preview and the pack pages build without raising: a page whose
// build fails is just not arranged yet, and asks again next time.
TEST_F(CompositePageBuild, StagedQuestionsOnAFailingBuildAnswerFalseAndRetry) {
  compositejob::InstallPlainRenderHooks();
  FillGroupedJob(job, 3, 1);
  AddBlockDesign(job, u"main", NewTemplate(40, 60));
  // The main block design exists, so the missing block design below is the single cause of the
  // failure.
  job.Version().MainBlockLayout = u"main";
  job.Version().BlockLayout = u"other block";
  auto page = Page();
  EXPECT_NO_THROW(page->Layout());
  EXPECT_FALSE(page->IsLaidOut());
  // A failed build asks to be built again, not laid out again: there is no arrangement yet that
  // could be redone.
  EXPECT_FALSE(page->NeedsRelayout());
  EXPECT_TRUE(page->NeedsBuild());
  AddBlockDesign(job, u"other block", NewTemplate(30, 40));
  page->Layout();
  EXPECT_FALSE(page->NeedsBuild());
  page->WaitForArrangements();
  EXPECT_TRUE(page->IsLaidOut());
}

TEST_F(CompositePageBuild, ABuildRetriedAfterAFailureListsEachSubjectOnce) {
  FillGroupedJob(job, 7, 2);
  auto page = Page();
  // The sorts: one when the page loads its subjects (the main template's only group is the same
  // set and is not sorted again), then the featured template's groups; the second of those fails.
  job.failSortAt = 3;
  EXPECT_FALSE(page->Build(false));
  // The failure strikes after the main template's list was filled. A retry that appended to it
  // would end with 14 rows instead of 7.
  EXPECT_EQ(page->GetSubjectLists().at(0).size(), 7u);
  ASSERT_TRUE(page->Build(true));
  ExpectListedOnce(*page, 0);
  ExpectListedOnce(*page, 1);
}

TEST_F(CompositePageBuild, ABuildSortsEachSetOnceAndALaterBuildSortsAfresh) {
  FillGroupedJob(job, 7, 2);
  auto page = Page();
  ASSERT_EQ(job.sorts, 1);
  // The main template's one group is the loaded set, the featured template's rest is empty: only
  // the featured template's two groups are sorted.
  ASSERT_TRUE(page->Build(true));
  EXPECT_EQ(job.sorts, 3);
  // This is a copy, since auto drops the reference. The next build changes the page's own lists,
  // and comparing against a reference would compare them with themselves.
  const auto lists = page->GetSubjectLists();
  // A subject's new label reorders the rows of the next build.
  job.subjects.begin()->second.label = u"Subject 99999";
  ASSERT_TRUE(page->Build(true));
  // Three more sorts, not two: the later build sorts the loaded set again as well as the featured
  // template's two groups, 3 + 3 = 6.
  EXPECT_EQ(job.sorts, 6);
  EXPECT_NE(page->GetSubjectLists(), lists);
  EXPECT_EQ(page->GetSubjectLists().at(0).size(), 7u);
}

// ----- identity and texts -----------------------------------------------------------------------

std::array<BYTE, 16> Md5(const std::string& bytes) {
  CMD5 md5;
  md5.Update(bytes.data(), bytes.size());
  std::array<BYTE, 16> digest{};
  md5.Final(digest.data());
  return digest;
}

TEST_F(CompositePageBuild, TheDigestCoversCompositeVersionResizeAndSelection) {
  FillGroupedJob(job, 4, 2);
  auto page = MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"K7", u""}, CString(), 0);
  // The key K7 enters as UTF-16 with the low byte first, four bytes in all. The length 4 must be
  // given, or the string would stop at the first zero. The literal is split because "\07" in one
  // piece would be read as a single octal escape. The four FF bytes are the index -1, no version
  // selected.
  const std::string expected = std::string("compositepage/") + '\0' +
                               std::string(
                                   "K\0"
                                   "7\0",
                                   4) +
                               ",,," + std::string(4, '\xFF') + ",";
  EXPECT_EQ(page->GetDigest(), Md5(expected));
  ASSERT_TRUE(page->Build(true));
  const CPageDigest unselected = page->GetDigest();
  EXPECT_EQ(unselected, Md5(expected));
  page->SelectVersion(1);
  EXPECT_NE(page->GetDigest(), unselected);
  page->SelectVersion(-1);
  // Selecting -1 clears the choice and brings back the very same digest, so the digest depends on
  // the current selection and not on what was selected before.
  EXPECT_EQ(page->GetDigest(), unselected);
}

TEST_F(CompositePageBuild, TheTypedKeyFallsBackFromAnEmptyObjectKey) {
  FillGroupedJob(job, 4, 2);
  auto page = Page();
  ASSERT_TRUE(page->Build(true));
  // A kind with an empty id does not count as an object key. The page falls back to the selected
  // subject, and with none selected the key is empty.
  page->SetObjectKey({OBJECT_KIND_TICKET, CObjectID()});
  EXPECT_EQ(page->GetTypedKey(), CTypedObjectID());
  page->SelectVersion(2);
  const CTypedObjectID selected{OBJECT_KIND_SUBJECT, page->GetFeaturedSubjects()[2]};
  EXPECT_EQ(page->GetTypedKey(), selected);
  EXPECT_EQ(page->GetSourceKey(), selected);
  page->SetObjectKey({OBJECT_KIND_TICKET, CObjectID(u"T1")});
  // A filled object key wins over the selection, although version 2 is still selected.
  EXPECT_EQ(page->GetTypedKey(), (CTypedObjectID{OBJECT_KIND_TICKET, CObjectID(u"T1")}));
}

TEST_F(CompositePageBuild, TitlesTakeTheSubjectFormBeforeTheVersionForm) {
  FillGroupedJob(job, 4, 2);
  auto page = Page();
  ASSERT_TRUE(page->Build(true));
  EXPECT_EQ(page->GetTitle(), CString(u"Class 4b"));
  page->SelectVersion(0);
  const CString first = page->GetFeaturedSubjects()[0];
  EXPECT_EQ(page->GetTitle(), u"Class 4b - " + job.Label(first));
  page->SetSubject(u"2");
  page->SelectVersion(1);
  EXPECT_EQ(page->GetTitle(), CString(u"object 2: Class 4b"));
  page->ClearSubject();
  // Clearing the subject does not bring up the version form, even though version 1 was selected
  // just before.
  EXPECT_EQ(page->GetTitle(), CString(u"Class 4b"));
}

TEST_F(CompositePageBuild, FixedAnswersAndTheDesignName) {
  FillGroupedJob(job, 2, 1);
  auto page = Page();
  EXPECT_EQ(page->GetKindTag(), CString(u"[composite]"));
  EXPECT_EQ(page->GetQuantity(), 0);
  EXPECT_EQ(page->GetKindSet(), (std::set<int32_t>{2}));
  EXPECT_EQ(page->GetKey(), CString(u"page"));
  EXPECT_EQ(page->GetDesignName(), CString(u"Design page"));
  EXPECT_TRUE(page->IsComposite());
  EXPECT_TRUE(page->HasVersions());
  job.Version().PageLayout = u"unknown";
  // Making a page with an unknown layout succeeds; the error comes when the design's name is asked
  // for.
  auto unknown = Page();
  EXPECT_THROW(unknown->GetDesignName(), CMyException);
}

TEST_F(CompositePageBuild, TheDesignSizeIsInInches) {
  FillGroupedJob(job, 2, 1);
  const auto info = Page()->GetDesignInfo();
  EXPECT_EQ(info.units, yvoImage::Inch);
  EXPECT_NEAR(info.width, 200 / 25.4, 1e-5);
  EXPECT_NEAR(info.height, 280 / 25.4, 1e-5);
  // The resize is given in hundredths of a millimetre: 21000 is 210 mm, and 210 / 25.4 = 8.2677
  // inches.
  const auto resized = Page(u"<resize>21000:29700:1</resize>")->GetDesignInfo();
  EXPECT_NEAR(resized.width, 8.2677, 1e-4);
  EXPECT_NEAR(resized.height, 11.6929, 1e-4);
}

TEST_F(CompositePageBuild, CutMarksMoveWithTheResizeAlongTheirDirection) {
  struct Case {
    const char16_t* resize;
    bool alongWidth;
    std::vector<double> expected;
  };
  // 200 × 200 mm resized to 200 × 100 in mode 1: scale 0.5 both ways, centred across the width.
  const Case cases[] = {
      {u"", true, {20, 100}},
      {u"20000:10000:1", true, {20 * 0.5 + 50, 100 * 0.5 + 50}},
      {u"20000:10000:1", false, {20 * 0.5, 100 * 0.5}},
  };
  // Across the width the mark at 20 lands at 20 × 0.5 + 50 = 60, since the 100 mm wide result
  // leaves 50 mm on either side. Down the height the result fills the 100 mm, so the same mark
  // lands at 10 with no offset.
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.resize).toStdString() + (c.alongWidth ? " across" : " down"));
    compositejob::Job sized;
    AddBlockDesign(sized, u"block", NewTemplate(30, 40));
    AddPageDesign(sized, u"page", NewTemplate(200, 200));
    for (const DesignEntry& entry : sized.designs.CompositePageDesigns().Entries()) {
      CCutMarks& marks = entry.design->GetCutMarks();
      marks.alongWidth = c.alongWidth;
      marks.marks = {CCutMark{20, true, false}, CCutMark{100, false, false}};
    }
    sized.Version().PageLayout = u"page";
    sized.Version().PageResize = c.resize;
    auto page = MakePage<CCompositePage>(&sized, CCompositePage::KEYS{u"C1", u""}, CString(), 0);
    const CDesignOptions options = page->GetDesignOptions();
    EXPECT_EQ(options.second, c.alongWidth ? 1 : 0);
    // This check has to be fatal, because the loop below indexes the cuts by the expected count.
    ASSERT_EQ(options.cuts->size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR((*options.cuts)[i], c.expected[i], 1e-9);
  }
}

TEST_F(CompositePageBuild, AFailedArrangementLeavesThePageWithoutImageForGood) {
  FillGroupedJob(job, 6, 2);
  // An overlap of a whole block or more is refused by the arrangement.
  job.Version().RowOptions = uint16_t(job.Version().RowOptions | CCompositeArrangement::GROUP_TYPE);
  job.Version().OverlapX = 1.5;
  auto page = Page();
  EXPECT_FALSE(page->GetImage(0));
  EXPECT_EQ(page->GetPageImage(0).stage, -1);
  EXPECT_FALSE(page->GetArrangementStatus().second.IsEmpty());
  // Choosing a version must not revive the failed page. NeedsRelayout stays false as well, so a
  // caller that keeps asking is not sent round again for an arrangement that would fail the same
  // way.
  page->SelectVersion(0);
  EXPECT_FALSE(page->GetImage(0));
  EXPECT_FALSE(page->IsLaidOut());
  EXPECT_FALSE(page->NeedsRelayout());
}

}  // namespace
