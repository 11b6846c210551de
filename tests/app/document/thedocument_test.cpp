// The document's choice of back end, its dispatch by object kind and the background retry.
#include "document/thedocument.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/myexception.h"
#include "document/documentevents.h"
#include "document/documentvoj.h"
#include "document/thedocumentuser.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace {

// Stands in for the database back end.
class FakeSql : public CTheDocumentVOJ {
 public:
  using CTheDocumentVOJ::CTheDocumentVOJ;
  // Answers as a database job although its base is the job-file back end, so the tests need no
  // server.
  bool IsDatabaseJob() override { return true; }
  // Keeps the path for the test to check and opens nothing.
  bool OpenDocument(const CString& path, DWORD) override {
    opened = path;
    return true;
  }
  CString opened;
};

// A back end whose background files fail a given number of times.
class FlakyBackgrounds : public CTheDocumentVOJ {
 public:
  using CTheDocumentVOJ::CTheDocumentVOJ;
  CComPtr<yvoImage::IRaster> GetBackgroundBitmap(const CString&) override {
    ++calls;
    // With failures at 2, the first two calls throw and the third returns. After that the counter
    // is below zero, so later calls return as well. The test can change hr to choose the kind of
    // failure.
    if (failures-- > 0) throw CMyException(hr, "hr", __FILE__, __LINE__);
    return nullptr;
  }
  CString GetBackgroundCode(const CString&) override { return u"BG7"; }
  int failures = 0;
  int calls = 0;
  HRESULT hr = E_CANNOT_FIND_IMAGE_FILE;
};

// An error handler that agrees to as many retries as retry holds, then refuses, and keeps each
// text it was shown.
struct Answers : OnError {
  bool OnErrorMessage(const CString& text) override {
    texts.push_back(text);
    return retry-- > 0;
  }
  int retry = 0;
  std::vector<CString> texts;
};

class TheDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    WriteProfileInt(u"Settings", u"FileOnNew", 0);
    // The factory is static and so shared by all documents. It is cleared before and after each
    // test, so that no test runs with the back end of another.
    CTheDocument::SetSqlFactory(nullptr);
  }
  void TearDown() override { CTheDocument::SetSqlFactory(nullptr); }
  CString Path(const char* name) { return CString((dir / name).u16string().c_str()); }
  velmora::test::TempDir dir;
};

TEST_F(TheDocumentTest, PreferredKindFollowsJobTypes) {
  struct {
    int jobTypes, kind;
  } cases[] = {{0, 1}, {1, 2}, {2, 1}, {3, 2}, {4, 0}, {-1, 0}};
  // In these cases 0 to 3 alternate between kinds 1 and 2, while the values outside, 4 and -1,
  // give 0.
  for (auto& c : cases) EXPECT_EQ(PreferredTypeFromJobTypes(c.jobTypes), c.kind) << c.jobTypes;
  WriteProfileInt(u"Settings", u"JobTypes", 3);
  EXPECT_EQ(CTheDocument(DOCUMENT_TYPE_VOJ).GetPreferredType(), DOCUMENT_TYPE_VOJ);
  EXPECT_EQ(CTheDocument(0).GetDocumentType(), DOCUMENT_TYPE_NONE);
}

TEST_F(TheDocumentTest, DatabasePathReplacesAnOpenJobFile) {
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  ASSERT_TRUE(document.NewDocument(Path("a.voj").GetString(), 0, {}, true));
  // Without a connection there is no database back end; the job file stays.
  EXPECT_FALSE(document.SetDocumentType(DOCUMENT_TYPE_SQL));
  EXPECT_EQ(document.GetDocumentType(), DOCUMENT_TYPE_VOJ);
  EXPECT_TRUE(document.IsOpen());

  // A weak pointer does not keep the old back end alive, so expired() shows that the document has
  // let go of it.
  std::weak_ptr<CTheDocumentImpl> old = document.GetImpl();
  int closed = 0;
  document.fileClosed.Connect([&] { ++closed; });
  // From here on a database back end can be made, so the "SQL:" path below makes the document
  // replace its open job file.
  CTheDocument::SetSqlFactory([](CTheDocument* doc, bool) { return std::make_shared<FakeSql>(doc); });
  ASSERT_TRUE(document.OpenDocument(u"SQL:Spring:ABCD2345", 9));
  // Replacing the job file closes it, and listeners on the document hear of this once.
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(old.expired());
  EXPECT_EQ(document.GetDocumentType(), DOCUMENT_TYPE_SQL);
  // The cast holds because the factory above made this object. The path arrives whole, with its
  // "SQL:" prefix.
  EXPECT_EQ(static_cast<FakeSql*>(document.GetImpl().get())->opened, CString(u"SQL:Spring:ABCD2345"));
  // Signals of a replaced back end reach nobody; the current one's do.
  document.GetImpl()->fileClosed.Emit();
  // The document passes on the signal of its current back end, which takes the count from 1 to 2.
  EXPECT_EQ(closed, 2);
}

TEST_F(TheDocumentTest, ObjectKindsDispatch) {
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  ASSERT_TRUE(document.NewDocument(Path("k.voj").GetString(), 0, {}, true));
  auto* impl = static_cast<CTheDocumentVOJ*>(document.GetImpl().get());
  CFolderRecord folder;
  folder.ID = u"1";
  // Only folder 1 gets a record. The subject, the family and the image exist merely as links,
  // which is enough for GetObjectFolder.
  impl->folders.Insert(folder);
  impl->folderParent.SetLink(u"1", u"0");
  impl->subjectHome.SetLink(u"10", u"1");
  impl->familyHome.SetLink(u"20", u"1");
  impl->imageFolder.SetLink(u"30", u"1");
  EXPECT_EQ(document.GetObjectFolder({OBJECT_KIND_FOLDER, u"1"}), CString(u"0"));
  EXPECT_EQ(document.GetObjectFolder({OBJECT_KIND_SUBJECT, u"10"}), CString(u"1"));
  EXPECT_EQ(document.GetObjectFolder({OBJECT_KIND_FAMILY, u"20"}), CString(u"1"));
  EXPECT_EQ(document.GetObjectFolder({OBJECT_KIND_IMAGE, u"30"}), CString(u"1"));
  // Kinds that have no folder give an empty text, even when the id is one that another kind uses.
  EXPECT_EQ(document.GetObjectFolder({OBJECT_KIND_TICKET, u"30"}), CString());
  EXPECT_EQ(document.GetObjectString({OBJECT_KIND_CUSTOMER, u"1"}), CString());
  EXPECT_TRUE(impl->IsValidObjectID({OBJECT_KIND_FOLDER, u"1"}));
  // Subject 10 has a home link but no record, and validity goes by the record.
  EXPECT_FALSE(impl->IsValidObjectID({OBJECT_KIND_SUBJECT, u"10"}));
  // Kinds that this check does not handle throw, so a caller cannot take them for an id that was
  // not found.
  EXPECT_THROW(impl->IsValidObjectID({3, u"1"}), std::invalid_argument);
  EXPECT_THROW(impl->IsValidObjectID({OBJECT_KIND_TICKET, u"1"}), std::invalid_argument);
}

TEST_F(TheDocumentTest, BackgroundFileFailuresAskTheHandler) {
  CTheDocument document(0);
  auto flaky = std::make_shared<FlakyBackgrounds>(&document);
  document.SetImpl(flaky);
  Answers answers;
  // The first call fails and the handler agrees to a retry; the second fails and the handler
  // refuses, which ends in a null bitmap. That makes two calls and two texts, and the failure does
  // not reach the caller as an exception.
  flaky->failures = 2;
  answers.retry = 1;
  EXPECT_FALSE(document.GetBackgroundBitmap(u"7", answers));
  EXPECT_EQ(flaky->calls, 2);
  ASSERT_EQ(answers.texts.size(), 2u);
  EXPECT_EQ(answers.texts[0], CString(u"Cannot access background image file BG7"));
  CString resource;
  // The message comes from this string resource, with the background code put in place of %1!s!.
  ASSERT_TRUE(resource.LoadString(917));
  EXPECT_EQ(resource, CString(u"Cannot access background image file %1!s!"));

  flaky->failures = 1;
  // Only the missing-file code leads to the handler's question. Another failure passes through to
  // the caller as the exception itself.
  flaky->hr = E_FAIL;
  EXPECT_THROW(document.GetBackgroundBitmap(u"7", answers), CMyException);
}

// Counts the new-file events that reach it through its base class.
struct Follower : CTheDocumentUser {
  using CTheDocumentUser::CTheDocumentUser;
  void OnEvent(EventSource*, const Event& event) override {
    if (dynamic_cast<const FileNewEvent*>(&event)) ++news;
  }
  int news = 0;
};

TEST_F(TheDocumentTest, FollowersHearTheDocumentWhileTheyExist) {
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  {
    // The inner block ends the follower's life before the document's, so that the list of sinks
    // can be checked for what it leaves behind.
    Follower follower(&document);
    EXPECT_EQ(follower.GetDocument(), &document);
    ASSERT_TRUE(document.NewDocument(Path("u.voj").GetString(), 0, {}, true));
    EXPECT_EQ(follower.news, 1);
  }
  EXPECT_TRUE(document.Sinks().empty());
  // A follower may be made without a document; it then reports none.
  Follower detached(nullptr);
  EXPECT_EQ(detached.GetDocument(), nullptr);
}

}  // namespace
