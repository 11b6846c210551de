// The folder tree of a database job: tags, moves, removal and global ids.
#include <gtest/gtest.h>

#include "core/eventbus.h"
#include "document/subjectevents.h"
#include "subjectssqlfixture.h"

namespace {

// Counts only events whose runtime type is FolderChangedEvent, so whatever else the document
// raises during a folder write can't disturb the expected numbers.
class FolderChangeCount : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    if (dynamic_cast<const FolderChangedEvent*>(&event)) ++count;
  }
  int count = 0;
};

class FoldersSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    ASSERT_TRUE(job.Open(found, "Folders"));
  }
  CTheDocumentSQL& Impl() { return *job.backEnd; }
  SqlSubjectsJob job;
};

TEST_F(FoldersSqlTest, TagsWithQuotesBackslashesAndOtherScriptsRoundTrip) {
  const CObjectID f = Impl().AddFolderWithDetails(CString(), u"Tags", CDetailValues());
  const CTagSet tags{u"it's", u"C:\\", u"\\", u"\u00e9t\u00e9 \u65e5\u672c", u"') OR 1=1 -- "};
  Impl().SetFolderTags(f, tags);
  // The identical second write must leave five rows, not ten: setting tags makes the stored set
  // equal to the argument and doesn't append to it.
  Impl().SetFolderTags(f, tags);
  EXPECT_EQ(job.Probe("SELECT COUNT(*) FROM FolderTags WHERE FolderID=" + CStringToUtf8(f)), "5");
  // Without this reset the next read could be answered from memory and would prove nothing about
  // how the quotes and backslashes were stored.
  Impl().ResetJobState();
  EXPECT_EQ(Impl().GetFolderTags(f), tags);
  Impl().SetFolderTags(f, CTagSet{u"it's"});
  Impl().ResetJobState();
  EXPECT_EQ(Impl().GetFolderTags(f), (CTagSet{u"it's"}));
  Impl().SetFolderTags(f, CTagSet());
  EXPECT_EQ(job.Probe("SELECT COUNT(*) FROM FolderTags WHERE FolderID=" + CStringToUtf8(f)), "0");
}

TEST_F(FoldersSqlTest, AMoveUnderItsOwnBranchIsRefused) {
  const CObjectID top = Impl().AddFolderWithDetails(CString(), u"Top", CDetailValues());
  const CObjectID child = Impl().AddFolderWithDetails(top, u"Child", CDetailValues());
  const CObjectID grandchild = Impl().AddFolderWithDetails(child, u"Grandchild", CDetailValues());
  // Either move would close a loop in the tree: the first hangs Top below its own grandchild, the
  // second below itself. Both calls return without throwing, and the checks below show that
  // nothing moved.
  Impl().MoveFolder(top, grandchild);
  Impl().MoveFolder(top, top);
  // A top-level folder stores SQL NULL as its parent, which Probe returns as the text "NULL".
  EXPECT_EQ(job.Probe("SELECT ParentID FROM Folders WHERE FolderID=" + CStringToUtf8(top)), "NULL");
  Impl().ResetJobState();
  EXPECT_TRUE(Impl().GetFolderParent(top).IsEmpty());
  EXPECT_EQ(Impl().GetChildFolders(child), (CIdList{grandchild}));
}

TEST_F(FoldersSqlTest, GlobalIdsAreFoundAgainAfterAReset) {
  const CObjectID f = Impl().AddFolderWithDetails(CString(), u"G", CDetailValues());
  const CStringA gid = Impl().GetFolderGID(f);
  EXPECT_EQ(gid.GetLength(), 22);
  Impl().ResetJobState();
  EXPECT_EQ(Impl().GetFolderGID(f), gid);
  EXPECT_EQ(Impl().FindFolderByGID(Impl().GetFolderGID(f)), f);
}

TEST_F(FoldersSqlTest, RemovingAFolderLiftsItsChildrenAndFreesItsSubjects) {
  const CObjectID top = Impl().AddFolderWithDetails(CString(), u"Top", CDetailValues());
  const CObjectID child = Impl().AddFolderWithDetails(top, u"Child", CDetailValues());
  const CObjectID s = Impl().AddItemWithDetails(top, u"Pupil", CDetailValues());
  EXPECT_EQ(Impl().GetItemsInFolder(top), (CIdList{s}));
  EXPECT_EQ(Impl().GetTopFolders(), (CIdList{top}));
  // Top has no parent, so Child becomes a top-level folder. The subject survives and merely loses
  // its folder.
  Impl().RemoveFolder(top);
  EXPECT_EQ(Impl().GetTopFolders(), (CIdList{child}));
  EXPECT_TRUE(Impl().GetFolderParent(child).IsEmpty());
  EXPECT_TRUE(Impl().GetItemFolder(s).IsEmpty());
  EXPECT_EQ(Impl().GetItemsWithoutFolder(), (CIdList{s}));
  EXPECT_EQ(Impl().GetAllFolders(), (CIdList{child}));
}

TEST_F(FoldersSqlTest, AFullDetailsWriteAnnouncesEachChangedExtraThenTheWrite) {
  CDetailFields fields;
  for (const char16_t* id : {u"RM", u"TC"}) {
    CDetailField extra;
    extra.ID = id;
    extra.Name = id;
    extra.Type = DETAIL_TYPE_TEXT;
    extra.Scope = 2;  // not global: an extra
    fields.Add(extra);
  }
  // The two fields must be defined before the write, because a database job keeps values of
  // defined fields only.
  Impl().HoldDetailFields(CDetailsSettings::FIELDS_FOLDERS, fields);
  const CObjectID f = Impl().AddFolderWithDetails(CString(), u"Class", CDetailValues());
  FolderChangeCount changes;
  job.document->AddSink(&changes);
  // The cases build on each other in this order. The first fills both extras, 2 changes plus the
  // write itself = 3. The second changes nothing but is still announced, 0 + 1. The third changes
  // only the room, 1 + 1 = 2.
  struct Case {
    const char16_t* room;
    const char16_t* teacher;
    int events;
  } cases[] = {{u"12", u"Ms Reed", 3}, {u"12", u"Ms Reed", 1}, {u"14", u"Ms Reed", 2}};
  for (const Case& c : cases) {
    CDetailValues values;
    values.SetValue(u"RM", _variant_t(c.room));
    values.SetValue(u"TC", _variant_t(c.teacher));
    changes.count = 0;
    Impl().SetFolderDetails(f, values);
    EXPECT_EQ(changes.count, c.events) << CStringToUtf8(c.room) << " " << CStringToUtf8(c.teacher);
  }
  // The counter is a local while the document belongs to the fixture and outlives it, so the sink
  // has to be taken off before the test body ends.
  job.document->RemoveSink(&changes);
  EXPECT_EQ(
      job.Probe("SELECT TextValue FROM FolderExtras WHERE FieldID='RM' AND FolderID=" + CStringToUtf8(f)),
      "14");
}

}  // namespace
