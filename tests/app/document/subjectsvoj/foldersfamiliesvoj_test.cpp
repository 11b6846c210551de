// Folders and families of the job file: the tree kept whole when folders go or move, keys made
// on demand, family sets and members, and the link streams across save and reopen.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/myexception.h"
#include "document/subjectevents.h"
#include "subjectsvojfixture.h"

namespace {

using subjectsvoj::JobFile;
using Names = std::vector<std::string>;

// Stands in for the group-page topic: records what removing a folder asks of it.
class GroupsJob : public CTheDocumentVOJ {
 public:
  using CTheDocumentVOJ::CTheDocumentVOJ;
  // Passes the call on after noting the id, so the real removal still takes place and a test can
  // check both the request and the links left behind.
  void RemoveGroup(const CString& group) override {
    removed.push_back(group);
    CTheDocumentVOJ::RemoveGroup(group);
  }
  CIdList removed;
};

// Gives each test a new job file and a sink that lists the names of the events raised. Tests call
// events.Take() to throw away what their preparation raised, so that the next Take() shows only
// the step under test.
class VojFoldersFamiliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(job.Open());
    job.document->AddSink(&events);
  }
  // events is declared after job and so is destroyed first, while ~JobFile still has the back end
  // to close. Taking the sink off here keeps the document from calling a dead object during that
  // close.
  void TearDown() override { job.document->RemoveSink(&events); }
  // Reads job.backEnd on each call, because SaveAndReopen puts a new object there. A reference
  // kept from before a reopen would still name the old one.
  CTheDocumentVOJ& Voj() { return *job.backEnd; }
  // An empty parent makes a top folder.
  CObjectID Folder(const CString& parent, const CString& name) {
    return Voj().AddFolderWithDetails(parent, name, CDetailValues());
  }

  JobFile job;
  subjectsvoj::EventNames events;
};

TEST_F(VojFoldersFamiliesTest, AFolderGetsOneKeyWhenFirstAskedFor) {
  const CObjectID f = Folder(CString(), u"F");
  EXPECT_EQ(f.GetLength(), 22);
  EXPECT_TRUE(Voj().GetFolderKey(f).IsEmpty());
  // Clears the flag and the event list, so that the checks below see only what EnsureFolderKey
  // does.
  Voj().SetModified(false);
  events.Take();
  const CString key = Voj().EnsureFolderKey(f);
  // The second call has to return the stored key and raise nothing: the list checked next holds
  // one event for two calls.
  EXPECT_EQ(Voj().EnsureFolderKey(f), key);
  EXPECT_EQ(events.Take(), (Names{"FolderChangedEvent"}));
  EXPECT_TRUE(Voj().IsModified());
  // The key search must ignore case, so the lower-case form finds the same folder.
  CString lower = key;
  lower.MakeLower();
  EXPECT_EQ(Voj().FindFolderByKey(lower), f);
}

TEST_F(VojFoldersFamiliesTest, RemovingAParentKeepsItsChildrenInTheTree) {
  const CObjectID top = Folder(CString(), u"Top");
  const CObjectID parent = Folder(top, u"Parent");
  const CObjectID child = Folder(parent, u"Child");
  // This makes the folder both the home of the subject and one of its memberships. With the
  // relationship and the image match added below, four kinds of links name the folder when it is
  // removed.
  const CObjectID s = Voj().AddItemWithDetails(parent, u"Ann", CDetailValues());
  Voj().SetItemRelationship(s, parent, u"Coach");
  const CObjectID m = Voj().GetImageMatch(job.AddImage(u"1.jpg"));
  Voj().MatchImageToFolder(m, parent);

  // The child does not move up to its grandparent: it becomes a top folder itself, listed after
  // Top. The links of the subject and of the image match to the removed folder are cleared along
  // with it.
  Voj().RemoveFolder(parent);
  EXPECT_EQ(Voj().GetTopFolders(), (CIdList{top, child}));
  EXPECT_TRUE(Voj().GetFolderParent(child).IsEmpty());
  EXPECT_TRUE(Voj().GetItemFolder(s).IsEmpty());
  EXPECT_TRUE(Voj().GetItemFolders(s).empty());
  EXPECT_TRUE(Voj().GetItemRelationshipFolders(s).empty());
  EXPECT_FALSE(Voj().IsMatchFolder(m));
  EXPECT_TRUE(Voj().IsValidItem(s)) << "subjects stay";
}

TEST_F(VojFoldersFamiliesTest, RemovingAnUnknownFolderChangesNothing) {
  const CObjectID f = Folder(CString(), u"F");
  // Set directly in the table, so that a link names a folder that does not exist. It must still be
  // there after the throw, which shows that the check of the id comes before any link is dropped.
  Voj().groupFolder.SetLink(u"G1", u"no-such-folder");
  events.Take();
  EXPECT_THROW(Voj().RemoveFolder(u"no-such-folder"), CMyException);
  EXPECT_EQ(Voj().groupFolder.GetLink(u"G1"), CObjectID(u"no-such-folder"));
  EXPECT_TRUE(events.Take().empty());
  EXPECT_TRUE(Voj().IsValidFolder(f));
}

TEST_F(VojFoldersFamiliesTest, RemovingAFolderRemovesItsOnlyGroupPage) {
  // A second back end on the same document. It is never handed to SetImpl, so the fixture's job
  // file stays the current one.
  auto impl = std::make_shared<GroupsJob>(job.document.get());
  ASSERT_TRUE(
      impl->NewDocument(CString((job.dir / "groups.voj").u16string().c_str()).GetString(), 0, {}, true));
  const CObjectID one = impl->AddFolderWithDetails(CString(), u"One", CDetailValues());
  const CObjectID two = impl->AddFolderWithDetails(CString(), u"Two", CDetailValues());
  // The records keep their default content, as only their ids matter here.
  for (const char16_t* group : {u"G1", u"G2", u"G3"}) impl->groups.Set(group, CGroupRecord());
  impl->groupFolder.SetLink(u"G1", one);
  impl->groupFolder.SetLink(u"G2", two);
  impl->groupFolder.SetLink(u"G3", two);
  // One is linked from G1 alone, so its removal asks for G1 to be removed. Two is linked from G2
  // and G3, so no group is chosen, yet both links go and the table ends empty.
  impl->RemoveFolder(one);
  impl->RemoveFolder(two);
  EXPECT_EQ(impl->removed, (CIdList{u"G1"})) << "a folder with two group pages names none";
  EXPECT_TRUE(impl->groupFolder.forward.empty());
  // JobFile does not know this back end, so the test takes the same two steps here that ~JobFile
  // takes for its own.
  impl->SetModified(false);
  impl->CloseDocument();
}

TEST_F(VojFoldersFamiliesTest, MovesThatWouldCutTheTreeAreRefused) {
  const CObjectID a = Folder(CString(), u"A");
  const CObjectID b = Folder(a, u"B");
  const CObjectID c = Folder(b, u"C");
  events.Take();
  // A holds B and B holds C. Moving A under itself or under C would close a ring that no top
  // folder leads to, so both moves must throw, leave A at the top and raise no event.
  for (const CObjectID& under : {a, c}) {
    EXPECT_THROW(Voj().MoveFolder(a, under), CMyException);
    EXPECT_TRUE(Voj().GetFolderParent(a).IsEmpty());
  }
  EXPECT_TRUE(events.Take().empty());
  // Damaged links that run in a circle end the walk instead of looping.
  Voj().folderParent.SetLink(a, c);
  // The parents now run from A to C to B and back to A, so a walk upwards from any of the three
  // never meets an empty parent. D stands outside the ring.
  const CObjectID d = Folder(CString(), u"D");
  // The check passes when at least one of the moves is refused; the second call is made only if
  // the first allows its move. A walk without an end would hang here.
  EXPECT_FALSE(Voj().CanMoveFolder(d, a) && Voj().CanMoveFolder(a, b));
}

TEST_F(VojFoldersFamiliesTest, FamilySetsMembersAndResponsibility) {
  const CObjectID set = Voj().AddFamilySetNamed(u"Set");
  const CObjectID f = Voj().AddFamilyWithDetails(set, CString(), u"Smith", CDetailValues());
  const CObjectID a = Voj().AddNewItem(CString(), 0);
  const CObjectID b = Voj().AddNewItem(CString(), 0);
  const CObjectID c = Voj().AddNewItem(CString(), 0);
  for (const CObjectID& s : {a, b, c}) Voj().AddFamilyMember(f, s);
  // A is made responsible first, so that the next call has someone to take the responsibility
  // from.
  Voj().SetFamilyMemberOrder(f, a, FamilyMemberInfo{u"1", true});
  events.Take();
  // One member at most is responsible. Giving this to B takes it from A, whose sort order "1"
  // stays as it was, and the single call raises both events in this order.
  Voj().SetFamilyMemberOrder(f, b, FamilyMemberInfo{u"2", true});
  EXPECT_EQ(events.Take(), (Names{"FamilyItemsEvent", "FamilyEvent"}));
  EXPECT_FALSE(Voj().GetFamilyMemberInfo(f, a).Responsibility);
  EXPECT_EQ(Voj().GetFamilyMemberInfo(f, a).SortOrder, CString(u"1"));
  EXPECT_TRUE(Voj().GetFamilyMemberInfo(f, b).Responsibility);
  EXPECT_FALSE(Voj().GetFamilyMemberInfo(f, c).Responsibility);
  // Asking about a subject outside the family gives empty information and does not throw.
  EXPECT_TRUE(Voj().GetFamilyMemberInfo(f, u"not-a-member").SortOrder.IsEmpty());

  // Tags are stored as one text, sorted and joined by a tab: b and a become "a\tb". An empty set
  // stores an empty text.
  Voj().SetFamilyTags(f, CTagSet{u"b", u"a"});
  EXPECT_EQ(Voj().GetFamilyRecord(f).Tags, CString(u"a\tb"));
  EXPECT_EQ(Voj().GetFamilyTags(f), (CTagSet{u"a", u"b"}));
  Voj().SetFamilyTags(f, CTagSet());
  EXPECT_TRUE(Voj().GetFamilyRecord(f).Tags.IsEmpty());

  const CString setKey = Voj().SetFamilySetKey(set);
  // This search covers the keys of family sets only: the key of the set finds the set, while the
  // key of a family finds nothing.
  EXPECT_EQ(Voj().FindFamilyByKey2(setKey), set);
  EXPECT_TRUE(Voj().FindFamilyByKey2(Voj().GetFamilyKey(f)).IsEmpty());

  // Removing the family also drops its links to its members and to its set, so neither side still
  // lists it.
  Voj().RemoveFamily(f);
  EXPECT_TRUE(Voj().GetItemFamilies(a).empty());
  EXPECT_TRUE(Voj().GetFamiliesInSet(set).empty());
}

TEST_F(VojFoldersFamiliesTest, ASubjectsFamiliesInASetGoByNameThenIdCaseSensitively) {
  const CObjectID s = Voj().AddNewItem(CString(), 0);
  FamilyRecord r;
  const struct {
    const char16_t* id;
    const char16_t* name;
  } rows[] = {{u"F2", u"lee"}, {u"F3", u"Lee"}, {u"F1", u"Lee"}};
  // One record serves for all rows, with id and name replaced each time. The rows go in as F2, F3,
  // F1, an order that differs from the expected one, so order of entry cannot pass the test.
  for (const auto& row : rows) {
    r.ID = row.id;
    r.Name = row.name;
    Voj().AddFamily(r, CString(), CString());
    Voj().AddFamilyMember(row.id, s);
  }
  // Upper case sorts before lower case, so both "Lee" families come before "lee". Between the
  // equal names the id decides, F1 before F3, which gives F1, F3, F2.
  EXPECT_EQ(Voj().GetItemFamiliesInSet(s, CString()), (CIdList{u"F1", u"F3", u"F2"}));
  // The single family of a subject is the first in that same order, here the one that was added
  // last.
  EXPECT_EQ(Voj().GetItemFamily(s), CObjectID(u"F1"));
}

TEST_F(VojFoldersFamiliesTest, FamiliesWithoutSetOrFolderAcrossReopen) {
  const CObjectID f = Voj().AddFamilyWithDetails(CString(), CString(), u"Loose", CDetailValues());
  EXPECT_TRUE(Voj().GetFamilySet(f).IsEmpty());
  EXPECT_TRUE(Voj().GetFamilyFolder(f).IsEmpty());
  // An empty id asks for the families that have no folder, and in the next line for those that
  // have no set.
  EXPECT_EQ(Voj().GetFamiliesInFolder(CString()), (CIdList{f}));
  EXPECT_EQ(Voj().GetFamiliesInSet(CString()), (CIdList{f}));
  const CObjectID folder = Voj().AddFolderWithDetails(CString(), u"F", CDetailValues());
  Voj().SetFamilyFolder(f, folder);
  EXPECT_TRUE(Voj().GetFamiliesWithoutFolder().empty());
  // Setting an empty folder removes the link, so the family is back among those without a folder.
  Voj().SetFamilyFolder(f, CString());
  EXPECT_EQ(Voj().GetFamiliesWithoutFolder(), (CIdList{f}));
  ASSERT_TRUE(job.SaveAndReopen());
  EXPECT_EQ(Voj().GetAllFamilies(), (CIdList{f}));
  EXPECT_TRUE(Voj().GetFamilySet(f).IsEmpty());
  EXPECT_EQ(Voj().GetFamiliesInSet(CString()), (CIdList{f}))
      << "the reader links a family without set to none";
}

// Every link stream of subjects, families and folders reads back to the same bytes.
TEST_F(VojFoldersFamiliesTest, LinkStreamsRoundTripByteForByte) {
  const CObjectID set = Voj().AddFamilySetNamed(u"Set");
  const CObjectID top = Folder(CString(), u"Top");
  const CObjectID other = Folder(top, u"Other");
  // Records filled in by hand keep the ids given to them. The short ids F0 and S1 make the stored
  // bytes predictable for the check of the home link below.
  FolderRecord small;
  small.ID = u"F0";
  Voj().AddFolder(small, CString());
  ItemRecord record;
  record.ID = u"S1";
  Voj().AddItem(record, u"F0");
  const CObjectID s = Voj().AddItemWithDetails(top, u"Ann", CDetailValues());
  Voj().AddItemFolder(s, other);
  Voj().SetItemRelationship(s, other, u"Coach");
  const CObjectID f = Voj().AddFamilyWithDetails(set, top, u"Smith", CDetailValues());
  Voj().AddFamilyWithDetails(CString(), top, u"NoSet", CDetailValues());
  Voj().AddFamilyFolder(f, other);
  Voj().AddFamilyMember(f, s);
  Voj().SetFamilyMemberOrder(f, s, FamilyMemberInfo{u"1", true});
  Voj().SetFamilyTags(f, CTagSet{u"x", u"y"});
  ASSERT_TRUE(job.SaveAndReopen());

  const std::vector<std::vector<const char16_t*>> streams = {
      {u"@Details", u"@Subjects", u"@List"},
      {u"@Details", u"@Folders", u"@List"},
      {u"@Details", u"@Folders", u"@Links"},
      {u"@Details", u"@Folders", u"@Links#Subjects"},
      {u"@Details", u"@Folders", u"@Links#SubjectsHome"},
      {u"@Details", u"@Folders", u"@Links#SubjectsRelationships"},
      {u"@Details", u"@Folders", u"@Links#Families"},
      {u"@Details", u"@Folders", u"@Links#FamiliesHome"},
      {u"@Details", u"@Families", u"@Sets"},
      {u"@Details", u"@Families", u"@List"},
      {u"@Details", u"@Families", u"@Links#Folders"},
      {u"@Details", u"@Families", u"@Links#Subjects"},
      {u"@Details", u"@Families", u"@Subjects#Atts"},
  };
  std::vector<std::string> saved;
  for (const auto& path : streams) {
    SCOPED_TRACE(subjectsvoj::Narrow(path[2]));
    // A stream that cannot be opened ends the test here, and the trace gives its name.
    ASSERT_NO_THROW(saved.push_back(job.Bytes(path)));
  }
  // The home link of S1 alone, as stored: schema words, a count, then each id with its own.
  const std::string home = job.Bytes({u"@Details", u"@Folders", u"@Links#SubjectsHome"});
  // The literal is split because F and 0 are hex digits and would otherwise be read as part of the
  // escape \x02. The length is passed because the bytes begin with a zero: 2 for the schema, 1 for
  // the count and 2 for S1, then the same again for F0, makes 10.
  const std::string s1Link = std::string(
      "\x00\x01\x02S1\x00\x01\x02"
      "F0",
      10);
  EXPECT_NE(home.find(s1Link), std::string::npos);
  // Links to the empty set are not stored: one family, one link.
  const std::string sets = job.Bytes({u"@Details", u"@Families", u"@Links#Folders"});
  // Of the two families only Smith belongs to a set, so NoSet adds no link. The length 8 is needed
  // because the expected bytes start with a zero.
  EXPECT_EQ(sets.substr(0, 8), std::string("\x00\x01\x00\x01\x01\x00\x00\x00", 8));

  // Nothing has been changed since the reopen, so the job is marked by hand before it is saved
  // again. This save writes what the reader loaded, so equal bytes mean that reading and writing
  // lost and reordered nothing.
  Voj().SetModified(true);
  ASSERT_TRUE(job.SaveAndReopen());
  for (size_t i = 0; i < streams.size(); ++i)
    EXPECT_EQ(job.Bytes(streams[i]), saved[i])
        << subjectsvoj::Narrow(streams[i][1]) << "/" << subjectsvoj::Narrow(streams[i][2]);
  // The values are also read through the public calls, since equal bytes alone do not show that
  // they are understood correctly.
  EXPECT_EQ(Voj().GetItemRelationship(s, other), CString(u"Coach"));
  EXPECT_TRUE(Voj().GetFamilyMemberInfo(f, s).Responsibility);
  EXPECT_EQ(Voj().GetFamilyTags(f), (CTagSet{u"x", u"y"}));

  // An independent reader lists the streams.
  const std::string command =
      "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
      "print('\\n'.join('/'.join(e) for e in o.listdir()))\" '" +
      job.file.string() + "'";
  // Stays empty if the pipe cannot be opened, and then each search below fails.
  std::string listing;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) listing += buffer;
    // A zero exit status means that the script ran to its end and could parse the file.
    EXPECT_EQ(pclose(pipe), 0);
  }
  // The script prints one path to a line, so the closing line break makes the match whole:
  // "@Links#Subjects" does not count as "@Links".
  for (const auto& path : streams)
    EXPECT_NE(
        listing.find("@Details/" + subjectsvoj::Narrow(path[1]) + "/" + subjectsvoj::Narrow(path[2]) + "\n"),
        std::string::npos)
        << subjectsvoj::Narrow(path[2]);
}

}  // namespace
