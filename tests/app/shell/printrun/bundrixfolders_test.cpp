/*
 * Checks how ticks in the folders tree become the folder selection of a print run, and what the
 * run then streams. The fixture fills a fake source with four folders' worth of tree entries, the
 * root included, announces the job as open and opens the ticks. Each test then toggles or selects
 * a branch and compares the ticks, the run's selection and a recorded walk. The all-folders state
 * is held apart from a list of folders, and only it brings the extras at the end.
 */
#include "shell/bundrixfolders.h"

#include <gtest/gtest.h>

#include <string>

#include "bundrixfake.h"
#include "document/documentevents.h"

namespace {

// Writes the callbacks into one string, so a single comparison checks both content and order. An
// empty key shows as "F: " or "S: ".
class SubjectList : public CBundrix::SUBJECT_STREAM {
 public:
  bool OnSubject(const CString& subject) override {
    calls += "S:" + CStringToUtf8(subject) + " ";
    return true;
  }
  bool OnFolder(const CString& folder) override {
    calls += "F:" + CStringToUtf8(folder) + " ";
    return true;
  }
  std::string calls;
};

class FolderTicks : public ::testing::Test {
 protected:
  void SetUp() override {
    CBundrix::ResetSettings();
    // fB/fB1 below the root, fA beside it; s3 has no folder.
    doc.folderParent = {{u"fB", u""}, {u"fA", u""}, {u"fB1", u"fB"}};
    doc.subjectFolder = {{u"s1", u"fA"}, {u"s2", u"fB"}, {u"s4", u"fB1"}, {u"s3", u""}};
    doc.events.Fire(FileOpenEvent());
    ticks.Open();
  }
  std::string Walk() {
    SubjectList list;
    run.StreamSubjects(list);
    return list.calls;
  }
  bool AllTicked() const {
    for (const char16_t* key : {u"", u"fA", u"fB", u"fB1"})
      if (!ticks.IsTicked(key)) return false;
    return true;
  }

  // The order matters: run points to doc, and ticks refers to both, so they are built after what
  // they use and destroyed before it.
  FakeBundrixSource doc;
  CBundrix run{&doc, nullptr};
  CBundrixFolderTicks ticks{run, doc};
};

TEST_F(FolderTicks, OpeningTicksEverythingAndWalksAllFoldersWithTheExtrasLast) {
  EXPECT_EQ(ticks.GetChildren(u""), (CBundrixIdList{u"fA", u"fB"}));
  EXPECT_TRUE(AllTicked());
  EXPECT_TRUE(run.AreAllFoldersSelected());
  // The first "F: S:s3" is the subject without a folder; the closing "F: S: " is the extras, which
  // carry empty keys.
  EXPECT_EQ(Walk(), "F: S:s3 F:fA S:s1 F:fB S:s2 F:fB1 S:s4 F: S: ");
}

TEST_F(FolderTicks, UntickingAFolderSelectsTheRestWithoutTheExtras) {
  ticks.Toggle(u"fA");
  EXPECT_FALSE(ticks.IsTicked(u""));
  EXPECT_FALSE(run.AreAllFoldersSelected());
  // The root's empty key is not part of the selection.
  EXPECT_EQ(run.GetSelectedFolders(), (CBundrixIdSet{u"fB", u"fB1"}));
  EXPECT_EQ(Walk(), "F:fB S:s2 F:fB1 S:s4 ");

  ticks.Toggle(u"");  // ticking "All" again ticks the branch and selects all folders
  EXPECT_TRUE(AllTicked());
  EXPECT_TRUE(run.AreAllFoldersSelected());
}

TEST_F(FolderTicks, UntickingAllKeepsTheFoldersTicked) {
  ticks.Toggle(u"");
  EXPECT_FALSE(ticks.IsTicked(u""));
  EXPECT_TRUE(ticks.IsTicked(u"fA") && ticks.IsTicked(u"fB") && ticks.IsTicked(u"fB1"));
  EXPECT_EQ(run.GetSelectedFolders(), (CBundrixIdSet{u"fA", u"fB", u"fB1"}));
  EXPECT_FALSE(run.AreAllFoldersSelected());
}

TEST_F(FolderTicks, ALabelSelectsItsBranchAndTheAllLabelTheAllFoldersState) {
  ticks.SelectBranch(u"fB");
  EXPECT_EQ(ticks.GetTicked(), (CBundrixIdSet{u"fB", u"fB1"}));
  EXPECT_FALSE(ticks.IsTicked(u"fA"));
  EXPECT_EQ(Walk(), "F:fB S:s2 F:fB1 S:s4 ");

  // Every key and the empty one as an explicit selection would drop the extras while the tree
  // looks fully ticked.
  ticks.SelectBranch(u"");
  EXPECT_TRUE(AllTicked());
  EXPECT_TRUE(run.AreAllFoldersSelected());
  EXPECT_EQ(Walk(), "F: S:s3 F:fA S:s1 F:fB S:s2 F:fB1 S:s4 F: S: ");
}

}  // namespace
