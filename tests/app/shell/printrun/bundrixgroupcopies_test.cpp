// The print run over a real job file: a group page whose copies come from its folder's subjects
// prints once with each subject, and its extra copies under the empty key.
#include <gtest/gtest.h>

#include "bundrixfake.h"
#include "document/documentevents.h"
#include "document/documentvoj.h"
#include "document/thedocument.h"
#include "registry/profile.h"
#include "shell/bundrix.h"
#include "shell/bundrixdocument.h"
#include "support/testsupport.h"

namespace {

// Keeps the group items of a walk and passes over the other kinds, so packs or composites cannot
// disturb the counts.
class GroupRecorder : public CBundrix::PACKAGE_STREAM {
 public:
  bool OnItem(int kind, const CString& key, int count, int) override {
    if (kind == CBundrix::KIND_GROUP) groups.push_back(CStringToUtf8(key) + " x" + std::to_string(count));
    return true;
  }
  std::vector<std::string> groups;
};

TEST(BundrixGroupCopies, AGroupWhoseCopiesComeFromItsFolderPrintsWithEachSubject) {
  // Comes before the first profile write, so the settings land under the tests' own registry key.
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  CBundrix::ResetSettings();
  ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
  velmora::test::TempDir dir;
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  ASSERT_TRUE(document.NewDocument(CString((dir / "job.voj").u16string().c_str()).GetString(), 0, {}, true));
  auto* job = dynamic_cast<CTheDocumentVOJ*>(document.GetImpl().get());
  ASSERT_NE(job, nullptr);
  const CObjectID folder = job->AddFolderWithDetails(CString(), u"Class 4B", CDetailValues());
  const CObjectID other = job->AddFolderWithDetails(CString(), u"Class 4C", CDetailValues());
  const CObjectID ann = job->AddItemWithDetails(folder, u"Ann", CDetailValues());
  const CObjectID ben = job->AddItemWithDetails(folder, u"Ben", CDetailValues());
  const CObjectID cid = job->AddItemWithDetails(other, u"Cid", CDetailValues());

  struct Case {
    int32_t copiesFrom;
    std::vector<std::string> ann, cid, unassigned;
  };
  // With value 1, Ann and Ben, who share the group's folder, get one copy each, Cid in the other
  // folder gets none, and the empty key gets the 2 extra copies. With value 3 only the extras
  // remain. ExplicitCopies is 4 so that a run which took it by mistake would show "x4".
  for (const Case& c : {Case{1, {"x1"}, {}, {"x2"}}, Case{3, {}, {}, {"x2"}}}) {
    CGroupCopies copies;
    copies.CopiesFrom = c.copiesFrom;
    copies.ExplicitCopies = 4;
    copies.ExtraCopies = 2;
    // Added before the run is built and removed at the end of the turn, so each case sees just its
    // own group.
    const CObjectID group =
        job->AddGroup(folder, {u"Class 4B group", CString()}, CGroupVersions(), copies, CGroupImages());
    CBundrixDocumentSource source(document);
    FakePageFactory pages;
    CBundrix run(&source, pages.Function());
    // Fired by hand, because NewDocument had finished before this run existed.
    document.Fire(FileOpenEvent());
    auto walk = [&](const CString& subject) {
      GroupRecorder recorder;
      run.StreamPackages(subject, recorder);
      std::vector<std::string> counts;
      for (const std::string& line : recorder.groups) {
        // A line reads "key x2": the part before the first space must be the group's key, the part
        // after it is the count.
        EXPECT_EQ(line.substr(0, line.find(' ')), CStringToUtf8(group));
        counts.push_back(line.substr(line.find(' ') + 1));
      }
      return counts;
    };
    EXPECT_EQ(walk(ann), c.ann) << c.copiesFrom;
    EXPECT_EQ(walk(ben), c.ann) << c.copiesFrom;
    EXPECT_EQ(walk(cid), c.cid) << c.copiesFrom;
    EXPECT_EQ(walk(CString()), c.unassigned) << c.copiesFrom;
    job->RemoveGroup(group);
  }
  job->SetModified(false);
  document.CloseDocument();
  CBundrix::ResetSettings();
}

}  // namespace
