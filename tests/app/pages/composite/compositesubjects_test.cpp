// What a composite page takes from its version: the settings that ask for a build, the subjects
// it shows, leaves apart or features, the split of a group into rows, and how a subject's
// picture is chosen by pose and view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compositejob.h"

namespace {

using compositejob::FillGroupedJob;

std::vector<CString> Ids(std::initializer_list<const char16_t*> ids) {
  std::vector<CString> out;
  for (const char16_t* id : ids) out.emplace_back(id);
  return out;
}

std::vector<CString> SubjectsOf(const std::vector<RowSubject>& row) {
  std::vector<CString> out;
  for (const RowSubject& entry : row) out.push_back(entry.subject);
  return out;
}

class CompositeSubjects : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses()); }

  std::shared_ptr<CCompositePage> Page() {
    return MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", u""}, CString(), 0);
  }

  compositejob::Job job;
};

// a: pictured in the pose; b: no usable picture; c: pictured, but not in the pose; d: kept out.
TEST_F(CompositeSubjects, UnmatchedSubjectsFollowTheVersionsChoice) {
  FillGroupedJob(job, 0, 1);
  job.AddSubject(u"a", u"F1", u"1 a");
  job.AddSubject(u"b", u"F1", u"2 b");
  job.AddSubject(u"c", u"F1", u"3 c").poses = {{u"img-c", u"Side"}};
  job.AddSubject(u"d", u"F1", u"4 d");
  job.noPicture = {CObjectID(u"b")};
  job.keptOut = {CObjectID(u"d")};
  job.Version().Image = {u"Portrait", u""};
  struct Case {
    int what;
    std::vector<CString> shown, unmatched;
  };
  const Case cases[] = {
      {0, Ids({u"a", u"d"}), Ids({u"b", u"c"})},
      {1, Ids({u"a", u"b", u"c", u"d"}), {}},
      {2, Ids({u"a", u"d"}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    job.Version().Settings.UnmatchedWhat = c.what;
    auto page = Page();
    EXPECT_EQ(page->GetSubjects(), c.shown);
    EXPECT_EQ(page->GetUnmatchedSubjects(), c.unmatched);
    // A dropped subject keeps its featured version; only the kept-out one has none.
    EXPECT_EQ(page->GetFeaturedSubjects(), Ids({u"a", u"b", u"c"}));
    // The template places the shown subjects and no others, whether all are shown or some.
    ASSERT_TRUE(page->Build(false));
    EXPECT_EQ(SubjectsOf(page->GetSubjectLists().at(0)), c.shown);
  }
}

TEST_F(CompositeSubjects, FolderNamesAreFiledWithoutRegardToCase) {
  FillGroupedJob(job, 0, 1);
  job.folders[u"FA"] = u"Class A";
  job.folders[u"FB"] = u"class a";
  job.AddSubject(u"1", u"FA", u"x");
  job.AddSubject(u"2", u"FB", u"y");
  job.AddSubject(u"3", u"", u"z");
  // Sorted after subjects of other folders: its folder's list is found again.
  job.AddSubject(u"4", u"FA", u"zz");
  auto page = Page();
  const auto& byName = page->GetSubjectsByFolderName();
  ASSERT_EQ(byName.size(), 2u);
  EXPECT_EQ(byName.at(u"CLASS A"), (std::set<CString>{u"1", u"2", u"4"}));
  EXPECT_EQ(byName.at(u""), (std::set<CString>{u"3"}));
}

class CompositeRows : public CompositeSubjects {
 protected:
  // Subjects 1, 2 in folder "Choir"; 3 labelled "Choir" elsewhere; 4 in the front-row pose.
  void SetUp() override {
    CompositeSubjects::SetUp();
    FillGroupedJob(job, 0, 1);
    job.folders[u"FC"] = u"Choir";
    job.AddSubject(u"1", u"FC", u"d");
    job.AddSubject(u"2", u"FC", u"c");
    job.AddSubject(u"3", u"F1", u"b").labels.insert(u"Choir");
    job.AddSubject(u"4", u"F1", u"a").poses.push_back({u"img-4-front", u"Front"});
    job.Version().Image = {u"Portrait", u""};
    job.Version().MainImage = {u"Main", u"Wide"};
  }
  CIdSet All() const { return {CObjectID(u"1"), CObjectID(u"2"), CObjectID(u"3"), CObjectID(u"4")}; }
};

TEST_F(CompositeRows, AGroupNameSelectsItsFolderAndItsLabelTogether) {
  auto page = Page();
  EXPECT_EQ(page->GetRowGroupChoices(All(), u"choir"),
            (CIdSet{CObjectID(u"1"), CObjectID(u"2"), CObjectID(u"3")}));
  EXPECT_EQ(page->GetRowGroupChoices({CObjectID(u"1")}, u"Choir"), CIdSet{CObjectID(u"1")});
}

TEST_F(CompositeRows, ASubjectOfBothRowGroupsGoesToTheBottomRow) {
  job.Version().TopRowImage.group = u"Choir";
  job.Version().BottomRowImage.group = u"Choir";
  auto page = Page();
  const RowSplit split = page->SplitRows(All());
  EXPECT_TRUE(split.top.empty());
  // The bottom row in sort order (by label: 3 "b", 2 "c", 1 "d").
  ASSERT_EQ(SubjectsOf(split.bottom), Ids({u"3", u"2", u"1"}));
  EXPECT_EQ(split.bottom[0], (RowSubject{u"3", u"Main", u"Wide"}));
  ASSERT_EQ(split.rest.size(), 1u);
  EXPECT_EQ(split.rest[0], (RowSubject{u"4", u"Portrait", u""}));
}

TEST_F(CompositeRows, RowsChosenByPoseAndView) {
  job.views[u"Full"] = u"V1";
  job.Version().TopRowImage.pose = u"front";
  job.Version().BottomRowImage.pose = u"front";
  {
    // Equal pairs: the top row takes the subject.
    auto page = Page();
    const RowSplit split = page->SplitRows(All());
    EXPECT_EQ(split.top, (std::vector<RowSubject>{{u"4", u"front", u""}}));
    EXPECT_TRUE(split.bottom.empty());
    EXPECT_EQ(SubjectsOf(split.rest), Ids({u"3", u"2", u"1"}));
  }
  job.Version().TopRowImage.pose = u"";
  job.Version().BottomRowImage = {u"Front", u"full", u""};
  auto page = Page();
  const RowSplit split = page->SplitRows(All());
  EXPECT_TRUE(split.top.empty());
  EXPECT_EQ(split.bottom, (std::vector<RowSubject>{{u"4", u"Front", u"full"}}));
}

TEST_F(CompositeRows, WithoutRowSettingsEveryoneIsInTheRest) {
  auto page = Page();
  const RowSplit split = page->SplitRows(All());
  EXPECT_TRUE(split.top.empty());
  EXPECT_TRUE(split.bottom.empty());
  EXPECT_EQ(SubjectsOf(split.rest), Ids({u"4", u"3", u"2", u"1"}));
  for (const RowSubject& entry : split.rest) EXPECT_EQ(entry.pose, CString(u"Portrait"));
  const RowSplit none = page->SplitRows({});
  EXPECT_TRUE(none.top.empty() && none.bottom.empty() && none.rest.empty());
}

// ----- poses and views ------------------------------------------------------------------------

TEST_F(CompositeRows, PosesAndViewsResolveTheirFirstKnownAlternative) {
  job.views[u"Full"] = u"V1";
  job.views[u"Close"] = u"V2";
  auto page = Page();
  const auto view = page->ResolveView(u"Portrait\t\tFULL");
  EXPECT_EQ(view.id, CString(u"V1"));
  EXPECT_EQ(view.matched, CString(u"FULL"));
  EXPECT_TRUE(page->ResolveView(u"").id.IsEmpty());
  EXPECT_TRUE(page->ResolveView(u"Wide").matched.IsEmpty());
  const auto pose = page->ResolvePose(u"4", u"Side\tFront");
  EXPECT_EQ(pose.id, CString(u"img-4-front"));
  EXPECT_EQ(pose.matched, CString(u"Front"));

  // A pose no image has: the default image with no pose used; the view still resolves.
  const auto fallback = page->ResolveSubjectImage(
      u"1", std::vector<CCompositePage::HOLDER_KEY>{{u"Side", u"Wide"}, {u"", u"Close"}});
  EXPECT_EQ(fallback.image, CString(u"img-1"));
  EXPECT_TRUE(fallback.poseUsed.IsEmpty());
  EXPECT_EQ(fallback.view, CString(u"V2"));
  EXPECT_EQ(fallback.viewCodeUsed, CString(u"Close"));
  // No images at all: nothing, whatever the view.
  job.subjects[CObjectID(u"2")].poses.clear();
  job.subjects[CObjectID(u"2")].image.Empty();
  const auto nothing =
      page->ResolveSubjectImage(u"2", std::vector<CCompositePage::HOLDER_KEY>{{u"Portrait", u"Full"}});
  EXPECT_TRUE(nothing.image.IsEmpty() && nothing.view.IsEmpty() && nothing.poseUsed.IsEmpty() &&
              nothing.viewCodeUsed.IsEmpty());
}

// ----- settings -------------------------------------------------------------------------------

TEST_F(CompositeSubjects, OnlyLayoutSettingsAskForABuild) {
  FillGroupedJob(job, 3, 1);
  auto page = Page();
  ASSERT_TRUE(page->Build(true));
  CComposite version = job.Version();
  page->ApplySettings(version);
  EXPECT_FALSE(page->NeedsBuild());

  version.Options = CComposite::KEEP_ROTATED_WITH_REST | CComposite::PLACE_BOTTOM_UP;
  version.PlaceHead = 0.25;
  page->ApplySettings(version);
  EXPECT_FALSE(page->NeedsBuild());
  EXPECT_TRUE(page->KeepsRotatedWithRest());

  version.RowOptions = 3;
  page->ApplySettings(version);
  EXPECT_TRUE(page->NeedsBuild());
  EXPECT_EQ(page->GetRowFlags(), 3);
}

TEST_F(CompositeSubjects, ANanOverlapAlwaysAsksForABuild) {
  FillGroupedJob(job, 3, 1);
  job.Version().OverlapX = std::numeric_limits<double>::quiet_NaN();
  auto page = Page();
  ASSERT_TRUE(page->Build(true));
  page->ApplySettings(job.Version());
  EXPECT_TRUE(page->NeedsBuild());
}

}  // namespace
