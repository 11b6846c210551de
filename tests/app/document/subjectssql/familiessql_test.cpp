// Families of a database job: the insert transaction, members, keys and the unique-id index.
#include <gtest/gtest.h>

#include "core/eventbus.h"
#include "subjectssqlfixture.h"

namespace {

class FamilyEventCount : public EventSink {
 public:
  void OnEvent(EventSource*, const Event&) override { ++count; }
  int count = 0;
};

class FamiliesSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    ASSERT_TRUE(job.Open(found, "Families"));
    // SetUp runs before each test, so the column may already be there, and IF NOT EXISTS keeps the
    // statement from failing then.
    job.server->Execute("ALTER TABLE FamilyDetails ADD COLUMN IF NOT EXISTS ZqRank INT NULL");
    CDetailField unique;
    unique.ID = u"UID";
    unique.Name = u"Family number";
    unique.Special = DETAIL_SPECIAL_UNIQUE;
    fields.Add(unique);
    CDetailField rank;
    rank.ID = u"RK";
    rank.Name = u"ZqRank";
    rank.Type = DETAIL_TYPE_INTEGER;
    rank.Scope = 0;  // a global field: a column of the details table
    fields.Add(rank);
    Impl().HoldDetailFields(CDetailsSettings::FIELDS_FAMILIES, fields);
    job.document->AddSink(&events);
  }
  void TearDown() override {
    // The document may be null if SetUp ended early.
    if (job.document) job.document->RemoveSink(&events);
  }
  CTheDocumentSQL& Impl() { return *job.backEnd; }
  // The argument starts with the table name, e.g. "Families WHERE JobID=5", and the count comes
  // back as text, so it is compared with "0" and not 0.
  std::string Count(const std::string& where) { return job.Probe("SELECT COUNT(*) FROM " + where); }

  SqlSubjectsJob job;
  CDetailFields fields;
  FamilyEventCount events;
};

TEST_F(FamiliesSqlTest, AFailingStatementInAddFamilyLeavesNoRowsAndNoEvent) {
  // Other jobs of the suite write families at the same time: the id is this job's own.
  const std::string uid = "F-fail-" + std::to_string(Impl().GetJobID());
  CDetailValues bad;
  bad.SetValue(u"UID", _variant_t(_bstr_t(uid.c_str())));
  // This text can't go into the INT column added in SetUp, which makes a statement of the insert
  // fail.
  bad.SetValue(u"RK", _variant_t(u"not a number"));
  events.count = 0;
  EXPECT_ANY_THROW(Impl().AddFamilyWithDetails(CString(), CString(), u"Never", bad));
  EXPECT_EQ(events.count, 0);
  EXPECT_EQ(Count("Families WHERE JobID=" + std::to_string(Impl().GetJobID())), "0");
  // This count isn't limited to one job, so it depends on the id containing the job number.
  EXPECT_EQ(Count("FamilyExtras WHERE TextValue='" + uid + "'"), "0");
  EXPECT_TRUE(Impl().GetAllFamilies().empty());
}

TEST_F(FamiliesSqlTest, TheUniqueIdIndexFollowsAddsAndDetailWrites) {
  CDetailValues values;
  values.SetValue(u"UID", _variant_t(u"F-1"));
  const CObjectID a = Impl().AddFamilyWithDetails(CString(), CString(), u"A", values);
  EXPECT_EQ(Impl().FindFamiliesByUniqueId(u"f-1"), (CIdList{a}));
  const CObjectID b = Impl().AddFamilyWithDetails(CString(), CString(), u"B", values);
  // Two families may share a unique id, and the lookup returns both in the order they were added.
  EXPECT_EQ(Impl().FindFamiliesByUniqueId(u"F-1"), (CIdList{a, b}));
  // Changing the value must also take b out of the entry for F-1.
  Impl().SetFamilyExtra(b, u"UID", _variant_t(u"F-2"));
  EXPECT_EQ(Impl().FindFamiliesByUniqueId(u"F-1"), (CIdList{a}));
  Impl().RemoveFamily(a);
  EXPECT_TRUE(Impl().FindFamiliesByUniqueId(u"F-1").empty());
}

TEST_F(FamiliesSqlTest, MemberOrderAndResponsibilityAgreeWithTheDatabase) {
  const CObjectID f = Impl().AddFamilyWithDetails(CString(), CString(), u"Fam", CDetailValues());
  const CObjectID s1 = Impl().AddNewItem(CString(), 0), s2 = Impl().AddNewItem(CString(), 0);
  Impl().AddFamilyMember(f, s1);
  Impl().AddFamilyMember(f, s2);
  Impl().AddFamilyMember(f, s2);
  // The second call for s2 adds no row, so three calls leave two members.
  EXPECT_EQ(Count("FamilyMembers WHERE FamilyID=" + CStringToUtf8(f)), "2");
  Impl().SetFamilyMemberOrder(f, s1, FamilyMemberInfo{u"2", true});
  Impl().SetFamilyMemberOrder(f, s2, FamilyMemberInfo{u"1", true});
  EXPECT_FALSE(Impl().GetFamilyMemberInfo(f, s1).Responsibility);
  Impl().SetFamilyMemberOrder(f, s2, FamilyMemberInfo{u"1", false});
  // A cleared mark is stored as NULL, not as 0. Taking it from s2 doesn't give it back to s1, so
  // no row has one.
  EXPECT_EQ(Count("FamilyMembers WHERE FamilyID=" + CStringToUtf8(f) + " AND Responsibility IS NOT NULL"),
            "0");
  Impl().ResetJobState();
  EXPECT_EQ(Impl().GetFamilyMemberInfo(f, s1).SortOrder, CString(u"2"));
  EXPECT_FALSE(Impl().GetFamilyMemberInfo(f, s2).Responsibility);
  // The sort orders are "2" for s1 and "1" for s2, yet s1 comes first: this list doesn't follow
  // SortOrder.
  EXPECT_EQ(Impl().GetFamilyMembers(f), (CIdList{s1, s2}));
  // Removing a subject also ends its membership.
  Impl().RemoveItem(s1);
  EXPECT_EQ(Impl().GetFamilyMembers(f), (CIdList{s2}));
}

TEST_F(FamiliesSqlTest, GlobalIdsKeysAndTagsRoundTrip) {
  const CObjectID set = Impl().AddFamilySetNamed(u"Siblings");
  const CObjectID f = Impl().AddFamilyWithDetails(set, CString(), u"Fam", CDetailValues());
  // The backslash, the quotes and the non-ASCII letter are characters that SQL text can change or
  // break on, so they must survive writing and reading again after the reset.
  Impl().SetFamilyTags(f, CTagSet{u"a\\", u"'b'", u"\u00fc"});
  Impl().ResetJobState();
  EXPECT_EQ(Impl().GetFamilyTags(f), (CTagSet{u"a\\", u"'b'", u"\u00fc"}));
  EXPECT_EQ(Impl().FindFamilyByGID(Impl().GetFamilyGID(f)), f);
  EXPECT_EQ(Impl().FindFamilyByKey(Impl().GetFamilyKey(f)), f);
  EXPECT_EQ(Impl().GetFamiliesInSet(set), (CIdList{f}));
  EXPECT_EQ(Impl().GetFamilySetName(set), CString(u"Siblings"));
}

}  // namespace
