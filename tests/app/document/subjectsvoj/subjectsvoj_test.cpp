// What the job file does with subjects beyond the contract: ids and keys of its own making,
// global ids across a reopen, and the changes that raise or mark nothing.
#include <gtest/gtest.h>

#include "core/myexception.h"
#include "document/detailsfields.h"
#include "subjectsvojfixture.h"

namespace {

using subjectsvoj::JobFile;

// Each test works on a new job file, with a sink on its document that lists event names. The sink
// is added after Open, so the list starts without the events of creating the file.
class VojSubjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(job.Open());
    job.document->AddSink(&events);
  }
  // Must come before the members are destroyed: events goes first, and ~JobFile closes the back
  // end after that.
  void TearDown() override { job.document->RemoveSink(&events); }
  CTheDocumentVOJ& Voj() { return *job.backEnd; }

  JobFile job;
  subjectsvoj::EventNames events;
};

TEST_F(VojSubjectsTest, NewSubjectsGetAnIdKeyAndGidOfTheirOwn) {
  const CObjectID s = Voj().AddNewItem(CString(), 0);
  EXPECT_EQ(s.GetLength(), 22);
  // SpanIncluding returns the leading part made of the listed characters, so equality means that
  // the id holds no others.
  EXPECT_EQ(s.SpanIncluding(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_+"), s);
  EXPECT_EQ(Voj().GetItemKey(s).GetLength(), 8);
  // An id of 22 characters is its own global id; the next test covers a shorter one.
  EXPECT_EQ(CString(Voj().GetItemGID(s)), CString(s));
}

TEST_F(VojSubjectsTest, GlobalIdsAreFoundAfterReopenAndWhenDerived) {
  ItemRecord shortId;
  shortId.ID = u"S-7";
  Voj().AddItem(shortId, CString());
  const CObjectID made = Voj().AddNewItem(CString(), 0);
  const CStringA derived = Voj().GetItemGID(u"S-7");
  EXPECT_EQ(derived.GetLength(), 22) << "an id that is not 22 long gets the digest form";
  EXPECT_EQ(Voj().FindItemByGID(derived), CObjectID(u"S-7"));

  ASSERT_TRUE(job.SaveAndReopen());
  // The fresh back end has to find the derived id from the loaded subjects alone, as it shares
  // nothing with the one that derived it.
  EXPECT_EQ(Voj().FindItemByGID(derived), CObjectID(u"S-7"));
  EXPECT_EQ(Voj().FindItemByGID(CStringA(CString(made))), made);
  EXPECT_EQ(Voj().GetAllItems(), (CIdList{u"S-7", made}));
}

TEST_F(VojSubjectsTest, AnEqualExtraRaisesNothingButHeightSettingsAlwaysDo) {
  const CObjectID s = Voj().AddItemWithDetails(CString(), u"Ann", CDetailValues());
  Voj().SetItemExtra(s, u"F1", _variant_t(u"x"));
  Voj().SetModified(false);
  events.Take();
  // Equal to the stored value, so no event is raised and the job stays unmodified.
  Voj().SetItemExtra(s, u"F1", _variant_t(u"x"));
  EXPECT_TRUE(events.Take().empty());
  EXPECT_FALSE(Voj().IsModified());

  // The settings are written back unchanged and still raise the event and mark the job.
  Voj().SetHeightSettings(Voj().GetHeightSettings());
  EXPECT_EQ(events.Take(), (std::vector<std::string>{"HeightSettingsChangeEvent"}));
  EXPECT_TRUE(Voj().IsModified());
}

TEST_F(VojSubjectsTest, HomeFolderChangesLeaveMembershipsAlone) {
  // No folder records exist for these ids: home and membership are links by id alone.
  const CString a = u"FolderA", b = u"FolderB";
  const CObjectID s = Voj().AddItemWithDetails(a, u"Ann", CDetailValues());
  // Adding the subject made FolderA its home and a membership. Only the home moves to FolderB
  // here: GetItemsInFolder goes by home, GetFolderItems by membership.
  Voj().SetItemFolder(s, b);
  EXPECT_EQ(Voj().GetItemFolder(s), CObjectID(b));
  EXPECT_EQ(Voj().GetItemsInFolder(b), (CIdList{s}));
  EXPECT_EQ(Voj().GetFolderItems(a), (CIdList{s}));
  EXPECT_TRUE(Voj().GetFolderItems(b).empty());
  // The subject is not a member of FolderB, yet the call still clears the home because it names
  // that folder.
  Voj().RemoveItemFolder(s, b);
  EXPECT_TRUE(Voj().GetItemFolder(s).IsEmpty()) << "removing the home folder's membership clears it";
  Voj().SetItemFolder(s, a);
  Voj().RemoveItemFolder(s, a);
  EXPECT_TRUE(Voj().GetItemFolder(s).IsEmpty());
  EXPECT_EQ(Voj().GetItemsWithoutFolder(), (CIdList{s}));
}

TEST_F(VojSubjectsTest, RemovedSubjectsLeaveTheUniqueIdSearchAndTheirMatches) {
  CDetailFields fields;
  CDetailField unique;
  unique.ID = u"U1";
  unique.Name = u"id";
  fields.Add(unique);
  Voj().SetSubjectFieldSet(fields);
  CDetailValues values;
  values.SetValue(u"U1", _variant_t(u"A-100"));
  const CObjectID s = Voj().AddItemWithDetails(CString(), u"Ann", values);
  // The search ignores case: the stored "A-100" is found as "a-100".
  EXPECT_EQ(Voj().FindItemsByUniqueId(u"a-100"), (CIdList{s}));

  const CObjectID image = job.AddImage(u"1.jpg");
  const CObjectID m = Voj().GetImageMatch(image);
  Voj().MatchImageToItem(m, s);
  EXPECT_EQ(Voj().GetItemImage(s), image);

  // The match entry outlives the subject and keeps its image; only its link to the subject goes.
  Voj().RemoveItem(s);
  EXPECT_TRUE(Voj().FindItemsByUniqueId(u"A-100").empty());
  EXPECT_FALSE(Voj().IsMatchSubject(m)) << "the entry no longer names a removed subject";
  EXPECT_TRUE(Voj().HasMatchImage(m));
  EXPECT_THROW(Voj().GetItemKey(s), CMyException);
}

TEST_F(VojSubjectsTest, NewSubjectFieldsRebuildTheUniqueIdSearch) {
  Voj().SetSubjectFieldSet(CDetailFields());
  CDetailValues values;
  values.SetValue(u"U1", _variant_t(u"B-7"));
  const CObjectID s = Voj().AddItemWithDetails(CString(), u"Bo", values);
  EXPECT_TRUE(Voj().FindItemsByUniqueId(u"B-7").empty()) << "no unique-id field yet";
  CDetailFields fields;
  CDetailField unique;
  unique.ID = u"U1";
  unique.Name = u"unique";
  fields.Add(unique);
  // The subject was added before this field existed, so the search has to be built again from the
  // values already stored.
  Voj().SetSubjectFieldSet(fields);
  EXPECT_EQ(Voj().FindItemsByUniqueId(u"b-7"), (CIdList{s}));
}

}  // namespace
