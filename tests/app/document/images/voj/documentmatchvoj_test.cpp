// The job file's match table: matching by image index and by entry, slides, and the upkeep that
// follows the individual images.
#include <gtest/gtest.h>

#include "core/myexception.h"
#include "vojfixture.h"

using namespace vojtest;
using ::testing::ElementsAre;

namespace {

// A table written as one text per entry: a leading digit is the image index it holds, 'm'
// matches it to a subject of its own, 'L' locks it.
class MatchTableTest : public VojImagesTest {
 protected:
  std::vector<CString> Build(const std::vector<std::string>& entries) {
    job->matchTable.Clear();
    std::vector<CString> ids;
    for (size_t i = 0; i < entries.size(); ++i) {
      CMatchRecord r;
      r.ID.Format(u"E%d", int(i + 1));
      const std::string& e = entries[i];
      if (!e.empty() && e[0] >= '1' && e[0] <= '9') r.ImageNumber = e[0] - '0';
      if (e.find('m') != std::string::npos) {
        r.Kind = MATCH_SUBJECT;
        r.ObjectID.Format(u"S%d", int(i + 1));
      }
      if (e.find('L') != std::string::npos) r.Flags |= CMatchRecord::IsLocked;
      job->matchTable.Add(r);
      ids.push_back(r.ID);
    }
    Take();
    return ids;
  }
  // Each entry as "<id>:<index>:<object>".
  std::vector<std::string> Table() {
    std::vector<std::string> out;
    for (const CMatchRecord& r : job->matchTable.GetEntries()) {
      std::string id = N(r.ID).size() == 22 ? "new" : N(r.ID);
      out.push_back(id + ":" + std::to_string(r.ImageNumber) + ":" + N(r.ObjectID));
    }
    return out;
  }
};

TEST_F(MatchTableTest, MatchingTheEmptyIdAppendsAnEntryWithoutImage) {
  Build({"1"});
  job->MatchImageToItem(CString(), u"S9");
  std::vector<std::string> events = Take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].substr(0, 11), "MatchAdded ");
  EXPECT_EQ(events[0].back(), ' ');  // appended: no entry after it
  EXPECT_EQ(events[1].substr(0, 12), "MatchedWith ");
  EXPECT_THAT(Table(), ElementsAre("E1:1:", "new:0:S9"));
  EXPECT_TRUE(job->HasItemImages(u"S9"));
  EXPECT_EQ(job->GetMatchImageIndex(job->GetItemMatchedImages(u"S9")[0]), -1);
}

TEST_F(MatchTableTest, MatchingAPositionFillsTheFirstEmptyEntryOrInserts) {
  struct Case {
    std::vector<std::string> entries;
    int position;
    std::vector<std::string> table;
  } cases[] = {
      // The entry holding the index changes in place and loses its lock.
      {{"1", "2L", "3"}, 2, {"E1:1:", "E2:2:S", "E3:3:"}},
      // Empty entries before the next higher index: the first of them is filled.
      {{"1", "m", "", "", "3"}, 2, {"E1:1:", "E2:0:S2", "E3:2:S", "E4:0:", "E5:3:"}},
      {{"1", "", ""}, 4, {"E1:1:", "E2:4:S", "E3:0:"}},
      // None: a new entry goes before the next higher index, or at the end.
      {{"1", "m", "3"}, 2, {"E1:1:", "E2:0:S2", "new:2:S", "E3:3:"}},
      {{"1", "", "", "4"}, 5, {"E1:1:", "E2:0:", "E3:0:", "E4:4:", "new:5:S"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries.size() * 10 + c.position);
    Build(c.entries);
    job->MatchPositionToItem(c.position, u"S");
    EXPECT_EQ(Table(), c.table);
  }
  Build({"1L"});
  job->MatchPositionToItem(1, u"S");
  EXPECT_FALSE(job->IsMatchLocked(u"E1"));
}

TEST_F(MatchTableTest, ShiftingDownBeforeALockedEntryInsertsANewOne) {
  Build({"1m", "2m", "3L"});
  ASSERT_TRUE(job->ShiftMatchesDown(u"E1"));
  EXPECT_THAT(Table(), ElementsAre("E1:1:", "E2:2:S1", "new:0:S2", "E3:3:"));
  std::vector<std::string> events = Take();
  EXPECT_EQ(events.front(), "MatchMoving");
  EXPECT_EQ(events[events.size() - 2].substr(events[events.size() - 2].size() - 3), " E3");
  EXPECT_EQ(events.back(), "MatchMoved");
  EXPECT_FALSE(job->CanShiftMatchesDown(u"E3"));
  EXPECT_FALSE(job->CanShiftMatchesDown(CString()));
}

TEST_F(MatchTableTest, ShiftingUpPastTheFirstEntryInsertsAtTheHead) {
  Build({"1m", "2m", "3"});
  ASSERT_TRUE(job->ShiftMatchesUp(u"E3"));
  EXPECT_THAT(Table(), ElementsAre("new:0:S1", "E1:1:S2", "E2:2:", "E3:3:"));
  EXPECT_FALSE(job->CanShiftMatchesUp(job->GetAllMatches().front()));
  Build({"1", "2L", "3m"});
  EXPECT_FALSE(job->ShiftMatchesUp(u"E3"));
  // From past the run: E3's match cannot enter the locked entry and gets a new one after it.
  EXPECT_TRUE(job->ShiftMatchesUpFromNext(u"E3"));
  EXPECT_THAT(Table(), ElementsAre("E1:1:", "E2:2:", "new:0:S3", "E3:3:"));
}

TEST_F(MatchTableTest, AddedImagesSlideInsertOrFill) {
  struct Case {
    std::vector<std::string> entries;  // indexes already moved up past n = 2
    bool duplicating;
    std::vector<std::string> table;
  } cases[] = {
      // Entry of image 3 follows one that holds an image: images slide down to a free entry.
      {{"1", "2", "3", ""}, false, {"E1:1:", "E2:2:", "E3:3:", "E4:4:"}},
      {{"1", "2", "3"}, false, {"E1:1:", "E2:2:", "E3:3:", "new:4:"}},
      // Locked, or an image being duplicated: a new entry holding image 2 goes before it.
      {{"1", "2L", "3"}, false, {"E1:1:", "new:2:", "E2:3:", "E3:4:"}},
      {{"1", "2", "3"}, true, {"E1:1:", "new:2:", "E2:3:", "E3:4:"}},
      // Entries without an image right before it: the first of them gets image 2.
      {{"1", "m", "", "2"}, false, {"E1:1:", "E2:2:S2", "E3:0:", "E4:3:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries.size() * 10 + c.duplicating);
    Build(c.entries);
    // Renumber as the images topic does: from the last down, 2.. moved to 3..
    std::vector<int32_t> holding;
    for (const CMatchRecord& r : job->matchTable.GetEntries())
      if (r.ImageNumber >= 2) holding.push_back(r.ImageNumber);
    for (auto it = holding.rbegin(); it != holding.rend(); ++it) job->OnImageRenumbered(*it + 1, *it);
    job->duplicatingImage = c.duplicating;
    Take();
    job->OnImageAdded(2);
    job->duplicatingImage = false;
    EXPECT_EQ(Table(), c.table);
    EXPECT_EQ(Take().back(), "MatchImageAdded 2");
  }
}

TEST_F(MatchTableTest, UnmatchKeepsTheImageAndRemoveMatchRefusesIt) {
  Build({"1m", ""});
  CMatchRecord r = job->matchTable.Lookup(u"E1");
  r.Flags |= CMatchRecord::IsPrimary | CMatchRecord::IsLocked;
  r.ExtraText = u"Smile\t";
  job->matchTable.Update(u"E1", r);
  job->UnmatchImage(u"E1");
  EXPECT_THAT(Take(), ElementsAre("UnmatchingWith E1", "MatchChanged E1"));
  const CMatchRecord& after = job->matchTable.Lookup(u"E1");
  EXPECT_EQ(after.ImageNumber, 1);
  EXPECT_EQ(after.Flags, 0);
  EXPECT_TRUE(after.ExtraText.IsEmpty());
  EXPECT_FALSE(job->RemoveMatch(u"E1"));
  EXPECT_TRUE(job->RemoveMatch(u"E2"));
  EXPECT_THROW(job->RemoveMatch(u"E2"), CMyException);
  EXPECT_FALSE(job->IsMatched(u"E2"));
}

TEST_F(MatchTableTest, KindQuestionsAndPrimaryFlags) {
  Build({"1m", "2m"});
  job->MatchImageToItem(u"E2", u"S1");
  EXPECT_EQ(job->GetMatchSubject(u"E2"), CObjectID(u"S1"));
  EXPECT_THROW(job->GetMatchFolder(u"E2"), CMyException);
  EXPECT_THAT(job->GetItemMatchedImages(u"S1"), ElementsAre(CObjectID(u"E1"), CObjectID(u"E2")));
  job->SetMatchPrimary(u"E1", true);
  Take();
  job->SetMatchPrimary(u"E2", true);
  EXPECT_THAT(Take(), ElementsAre("MatchChanged E1", "MatchChanged E2"));
  EXPECT_FALSE(job->IsMatchPrimary(u"E1"));
  job->LockMatchTable(true);
  job->LockMatchTable(true);
  EXPECT_THAT(Take(), ElementsAre("MatchTableLock"));
}

TEST_F(MatchTableTest, WithTheSlideOptionMatchingAMatchedEntryMovesTheRunDown) {
  Build({"1m", "2m", "3", "4L"});
  CTheDocumentVOJ::matchTableSlideOption = [] { return true; };
  job->MatchImageToItem(u"E1", u"S9");
  EXPECT_THAT(Table(), ElementsAre("E1:1:S9", "E2:2:S1", "E3:3:S2", "E4:4:"));
  // The run now reaches the locked entry: a new entry before it takes the last match.
  job->MatchImageToItem(u"E3", u"S8");
  CTheDocumentVOJ::matchTableSlideOption = nullptr;
  EXPECT_THAT(Table(), ElementsAre("E1:1:S9", "E2:2:S1", "E3:3:S8", "new:0:S2", "E4:4:"));
  job->MatchImageToItem(u"E2", u"S7");  // option off: replaced in place
  EXPECT_EQ(job->GetMatchSubject(u"E2"), CObjectID(u"S7"));
}

TEST_F(MatchTableTest, GroupImagesAreNeverMatched) {
  std::vector<CString> individual = Import(1);
  std::vector<CString> group = Import(1, kGroupImages);
  EXPECT_TRUE(job->IsImageMatched(individual[0]));
  EXPECT_FALSE(job->IsImageMatched(group[0]));
  EXPECT_EQ(job->GetMatchImage(job->GetImageMatch(individual[0])), CObjectID(individual[0]));
}

}  // namespace
