// Group pages of a job file: one page per folder, keys and their index, folder links that no
// longer name a folder, the storage "#Group" and the conversion of files older than 0x0110.
#include <cstring>

#include "groupjobs.h"
#include "storage/storage.h"

namespace {

using grouptest::GroupEventLog;
using grouptest::VojGroupJob;

// The fixture works on a real job file. Several tests close it and put a new CTheDocumentVOJ into
// job.job, so call Impl() afresh after each reopening and do not keep its reference.
class GroupsVojTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(job.Open());
    job.document->AddSink(&events);
  }
  void TearDown() override {
    if (job.document) job.document->RemoveSink(&events);
    job.Close();
  }
  CTheDocumentVOJ& Impl() { return *job.job; }
  CObjectID Folder(const char16_t* name, const CString& parent = CString()) {
    return Impl().AddFolderWithDetails(parent, name, CDetailValues());
  }
  CObjectID Add(const CString& folder, const char16_t* description = u"") {
    return Impl().AddGroup(folder, {description, u""}, CGroupVersions(), CGroupCopies(), CGroupImages());
  }
  // Builds a new back end so that nothing held in memory can pass for something read from the
  // file. The sink moves along: off before closing, on again before OpenDocument. Save first if
  // the changes are to be found again.
  void Reopen() {
    job.document->RemoveSink(&events);
    job.job->CloseDocument();
    job.job = std::make_shared<CTheDocumentVOJ>(job.document.get());
    job.document->SetImpl(job.job);
    job.document->AddSink(&events);
    ASSERT_TRUE(job.job->OpenDocument(CString(job.file.u16string().c_str()), 0));
  }
  // Opens "#Group" of the closed file for `work`, then commits.
  template <class Work>
  void EditFile(Work&& work) {
    // Exclusive access means that the job must be closed before this runs. The work gets the root
    // storage and opens "#Group" itself; the root is transacted, so changes reach the file only
    // with the Commit.
    CComPtr<IStorage> root;
    ASSERT_TRUE(SUCCEEDED(StgOpenStorage(CString(job.file.u16string().c_str()), nullptr,
                                         STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, nullptr, 0,
                                         &root)));
    work(root.p);
    ASSERT_TRUE(SUCCEEDED(root->Commit(STGC_DEFAULT)));
  }
  std::string ListBytes() {
    std::string bytes;
    EditFile([&](IStorage* root) {
      CComPtr<IStorage> sub;
      CComPtr<IStream> stream;
      ASSERT_TRUE(SUCCEEDED(
          root->OpenStorage(u"#Group", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub)));
      ASSERT_TRUE(
          SUCCEEDED(sub->OpenStream(u"@List", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)));
      // A read at the end of a stream succeeds with a count of 0, so the loop has to test the
      // count as well as the result.
      char buffer[256];
      ULONG got = 0;
      while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
    });
    return bytes;
  }
  // Saves, closes, sets the list's version word to 0x0100 and opens the file again.
  void SaveAsOldFileAndReopen() {
    ASSERT_TRUE(Impl().SaveDocument());
    job.document->RemoveSink(&events);
    job.job->CloseDocument();
    EditFile([](IStorage* root) {
      CComPtr<IStorage> sub;
      CComPtr<IStream> stream;
      ASSERT_TRUE(SUCCEEDED(
          root->OpenStorage(u"#Group", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub)));
      ASSERT_TRUE(
          SUCCEEDED(sub->OpenStream(u"@List", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stream)));
      // The word is stored low byte first, so 00 01 is 0x0100. A newly opened stream starts at its
      // beginning, so just these two bytes change and the list behind them stays as saved.
      const BYTE old[2] = {0x00, 0x01};
      ASSERT_TRUE(SUCCEEDED(stream->Write(old, 2, nullptr)));
      ASSERT_TRUE(SUCCEEDED(sub->Commit(STGC_DEFAULT)));
    });
    job.job = std::make_shared<CTheDocumentVOJ>(job.document.get());
    job.document->SetImpl(job.job);
    job.document->AddSink(&events);
    ASSERT_TRUE(job.job->OpenDocument(CString(job.file.u16string().c_str()), 0));
  }

  VojGroupJob job;
  GroupEventLog events;
};

TEST_F(GroupsVojTest, SecondPageTakesTheFolderFromTheFirst) {
  const CObjectID folder = Folder(u"4B");
  const CObjectID first = Add(folder);
  const CObjectID second = Add(folder);
  // A folder holds one page in a job file: adding the second takes the link away from the first,
  // but both pages stay in the job.
  EXPECT_TRUE(Impl().GetGroupFolder(first).IsEmpty());
  EXPECT_EQ(Impl().FindGroupForFolder(folder), second);
  EXPECT_EQ(Impl().GetAllGroups().size(), 2u);
}

TEST_F(GroupsVojTest, EnsureGroupKeyKeysOnceWithOneEvent) {
  const CObjectID id = Add(CString());
  // Unlike a page in a database job, a new page here has no key until EnsureGroupKey is called.
  EXPECT_TRUE(Impl().GetGroupKey(id).IsEmpty());
  events.kinds.clear();
  const CString key = Impl().EnsureGroupKey(id);
  // The repeated call returns the same key and fires nothing, so the log holds a single event for
  // both calls.
  EXPECT_EQ(Impl().EnsureGroupKey(id), key);
  EXPECT_EQ(events.kinds, std::vector<std::type_index>{typeid(GroupChangedEvent)});
  EXPECT_EQ(Impl().FindGroupByKey(key), id);
}

TEST_F(GroupsVojTest, LinkToANonFolderReadsAsNone) {
  const CObjectID id = Add(CString());
  // Written straight into the link table, so the link names something that is no folder. Such a
  // link reads as no folder, whereas asking for an unknown page throws.
  Impl().groupFolder.SetLink(id, CObjectID(u"not-a-folder"));
  EXPECT_TRUE(Impl().GetGroupFolder(id).IsEmpty());
  EXPECT_THROW(Impl().GetGroupDescription(u"unknown"), CMyException);
}

TEST_F(GroupsVojTest, ListStreamIsTheVersionWordAndTheList) {
  ASSERT_TRUE(Impl().SaveDocument());
  job.document->RemoveSink(&events);
  job.Close();
  // These are the stream's version word 0x0110, the list's own word 0x0100 and a 32-bit count of
  // 0, low bytes first. The length is given because the zero bytes would otherwise end the string
  // early.
  const std::string empty("\x10\x01\x00\x01\x00\x00\x00\x00", 8);
  EXPECT_EQ(ListBytes(), empty);
}

TEST_F(GroupsVojTest, PagesSurviveASaveAndReopen) {
  const CObjectID folder = Folder(u"4B");
  CGroupCopies copies;
  // Three different values, none of them zero, so that a field lost or swapped on the way through
  // the file shows up in the comparison.
  copies.CopiesFrom = 3;
  copies.ExplicitCopies = 5;
  copies.Reserved = 9;
  const CObjectID id = Impl().AddGroup(folder, {u"", u"Team"}, CGroupVersions(), copies,
                                       grouptest::Images({CObjectID(u"i1")}));
  const CString key = Impl().EnsureGroupKey(id);
  ASSERT_TRUE(Impl().SaveDocument());
  Reopen();
  EXPECT_EQ(Impl().GetAllGroups(), CIdList{id});
  EXPECT_EQ(Impl().FindGroupForFolder(folder), id);
  EXPECT_EQ(Impl().FindGroupByKey(key), id);
  EXPECT_EQ(Impl().GetGroupCopies(id), copies);
  EXPECT_EQ(Impl().GetGroupDescription(id).SubType, u"Team");
  // Opening a file of the current version must not mark the job as changed.
  EXPECT_FALSE(Impl().IsModified());
}

TEST_F(GroupsVojTest, FileWithoutGroupStorageHasNoPages) {
  Add(Folder(u"4B"));
  ASSERT_TRUE(Impl().SaveDocument());
  job.document->RemoveSink(&events);
  job.job->CloseDocument();
  // A page was saved before the storage is taken out, so the empty list below comes from its
  // absence, which must not make OpenDocument fail.
  EditFile([](IStorage* root) { ASSERT_TRUE(SUCCEEDED(root->DestroyElement(u"#Group"))); });
  job.job = std::make_shared<CTheDocumentVOJ>(job.document.get());
  job.document->SetImpl(job.job);
  job.document->AddSink(&events);
  ASSERT_TRUE(job.job->OpenDocument(CString(job.file.u16string().c_str()), 0));
  EXPECT_TRUE(Impl().GetAllGroups().empty());
}

TEST_F(GroupsVojTest, OldFileWithThreePagesInAFolderGetsThreeFolders) {
  const CObjectID school = Folder(u"School");
  CDetailValues values;
  // A detail value is set so that the folders made by the conversion can be checked for a copy of
  // the original's details.
  values.SetValue(u"Teacher", _variant_t(u"Ms. Lee"));
  const CObjectID folder = Impl().AddFolderWithDetails(school, u"4B", values);
  CIdList pages;
  for (const char16_t* name : {u"Choir", u"Band", u"Team"}) pages.push_back(Add(CString(), name));
  // The links are set directly because AddGroup with a folder would take it from the page before,
  // which leaves no way to get three pages into one folder.
  for (const CObjectID& page : pages) Impl().groupFolder.SetLink(page, folder);
  SaveAsOldFileAndReopen();
  // The shared folder itself stays, under its old name, but no page is linked to it any more.
  EXPECT_TRUE(Impl().groupFolder.GetMany(folder).empty());
  EXPECT_EQ(Impl().GetFolderName(folder), u"4B");
  std::set<CString> names;
  // Each page gets a folder of its own beside the old one: same parent, same details, and named
  // after the page. "Choir" moves from the page's description to the folder's name, which leaves
  // the description empty.
  for (const CObjectID& page : pages) {
    const CObjectID own = Impl().GetGroupFolder(page);
    ASSERT_FALSE(own.IsEmpty());
    EXPECT_NE(own, folder);
    EXPECT_EQ(Impl().GetFolderParent(own), school);
    EXPECT_EQ(Impl().FindGroupForFolder(own), page);
    EXPECT_EQ(_variant_t(Impl().GetFolderDetails(own).GetValue(u"Teacher")), _variant_t(u"Ms. Lee"));
    EXPECT_TRUE(Impl().GetGroupDescription(page).Description.IsEmpty());
    names.insert(Impl().GetFolderName(own));
  }
  EXPECT_EQ(names, (std::set<CString>{u"Band", u"Choir", u"Team"}));
  // The conversion happens while opening and does not count as a change by the user.
  EXPECT_FALSE(Impl().IsModified());
}

TEST_F(GroupsVojTest, OldFileRenamesAFolderAfterItsOnePageUnlessNamedGroup) {
  const CObjectID kept = Folder(u"4A");
  const CObjectID renamed = Folder(u"4B");
  // The upper-case spelling shows that the special description is recognised whatever its case;
  // this folder keeps the name "4A".
  const CObjectID a = Add(kept, u"GROUP");
  // With a single page the folder is renamed in place and not copied: "4B" becomes "Class of 4B",
  // the link stays as it was and the page's description is emptied.
  const CObjectID b = Add(renamed, u"Class of 4B");
  SaveAsOldFileAndReopen();
  EXPECT_EQ(Impl().GetFolderName(kept), u"4A");
  EXPECT_EQ(Impl().GetFolderName(renamed), u"Class of 4B");
  EXPECT_EQ(Impl().GetGroupFolder(a), kept);
  EXPECT_EQ(Impl().GetGroupFolder(b), renamed);
  EXPECT_TRUE(Impl().GetGroupDescription(b).Description.IsEmpty());
}

}  // namespace
