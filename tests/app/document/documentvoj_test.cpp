// The job-file back end against real compound files: lifecycle, stored bytes, repairs, failures.
#include "document/documentvoj.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "core/archive.h"
#include "core/pathutils.h"
#include "document/documentevents.h"
#include "document/documentruntime.h"
#include "document/thedocument.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using velmora::test::ReadFileBytes;
using velmora::test::TempDir;

namespace {

// Answers the file dialogs with a prepared path and message boxes with a prepared button.
struct ScriptedDialogs : afx::DialogHook {
  // The hook is installed for the lifetime of the object and the former one put back at its end,
  // so a test only has to declare one of these before the first dialog may appear.
  ScriptedDialogs() { old = afx::SetDialogHook(this); }
  ~ScriptedDialogs() override { afx::SetDialogHook(old); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    messages.push_back(text);
    return answer;
  }
  // Choosing a folder always counts as cancelled.
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string&,
                                           const std::u16string&, const std::u16string&, DWORD) override {
    // The call is counted before the answer is given, so a cancelled file dialog counts as well.
    // Tests use this to tell whether a name was asked for at all.
    ++fileDialogs;
    return chosen;
  }
  afx::DialogHook* old = nullptr;
  // While this is empty the file dialog acts as if it had been cancelled.
  std::optional<std::u16string> chosen;
  // No is the answer until a test sets another, so an unexpected question neither saves nor
  // accepts anything.
  int answer = IDNO;
  int fileDialogs = 0;
  std::vector<std::u16string> messages;
};

// The kind of an event is found by its dynamic type, and kinds other than these four are left
// uncounted.
struct EventCounter : EventSink {
  void OnEvent(EventSource*, const Event& event) override {
    if (dynamic_cast<const FileFreezeEvent*>(&event)) ++freezes;
    if (dynamic_cast<const FileUnfreezeEvent*>(&event)) ++unfreezes;
    if (dynamic_cast<const FileSavedEvent*>(&event)) ++saved;
    if (dynamic_cast<const TemplateFolderEvent*>(&event)) ++templates;
  }
  int freezes = 0, unfreezes = 0, saved = 0, templates = 0;
};

CString U(const fs::path& p) { return CString(p.u16string().c_str()); }

// Only CMyException is turned into text. Any other exception passes through and fails the test,
// which matters where damage in the file must not show up as an error of the storage layer.
std::string OpenError(CTheDocumentVOJ& doc, const fs::path& path, DWORD flags = 0) {
  try {
    doc.OpenDocument(U(path), flags);
  } catch (const CMyException& e) {
    return e.what();
  }
  return "opened";
}

// A compound file holding one "@Header" stream with the given bytes.
void WriteHeaderOnly(const fs::path& path, const std::string& header) {
  CComPtr<IStorage> root;
  ASSERT_TRUE(
      SUCCEEDED(StgCreateDocfile(U(path), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, &root)));
  // An empty header makes no stream at all, which is how the tests get a valid compound file that
  // is not a job.
  if (!header.empty()) {
    CComPtr<IStream> stream;
    ASSERT_TRUE(SUCCEEDED(
        root->CreateStream(u"@Header", STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0, &stream)));
    ULONG done = 0;
    stream->Write(header.data(), ULONG(header.size()), &done);
  }
  root->Commit(STGC_DEFAULT);
}

// A failure is returned as a short text in place of the bytes, so callers can compare with "no
// stream" to learn whether the element exists.
std::string ReadStreamBytes(const fs::path& file, const char16_t* name) {
  CComPtr<IStorage> root;
  if (FAILED(StgOpenStorage(U(file), nullptr, STGM_SHARE_DENY_WRITE, nullptr, 0, &root))) return "no file";
  CComPtr<IStream> stream;
  if (FAILED(root->OpenStream(name, nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0, &stream)))
    return "no stream";
  std::string bytes;
  // The stream is read in pieces of 4096 bytes until a read yields nothing, so its length need not
  // be known.
  char buffer[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
  return bytes;
}

// The storages are opened one inside the other from the root, in the order given, and the stream
// is then read from the innermost one. A missing storage is told apart from a missing stream by
// the text returned.
std::string ReadSubStream(const fs::path& file, std::initializer_list<const char16_t*> storages,
                          const char16_t* name) {
  CComPtr<IStorage> root;
  if (FAILED(StgOpenStorage(U(file), nullptr, STGM_SHARE_DENY_WRITE, nullptr, 0, &root))) return "no file";
  CComPtr<IStorage> at = root;
  for (const char16_t* s : storages) {
    CComPtr<IStorage> next;
    if (FAILED(at->OpenStorage(s, nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, nullptr, 0, &next)))
      return "no storage";
    at = next;
  }
  CComPtr<IStream> stream;
  if (FAILED(at->OpenStream(name, nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0, &stream))) return "no stream";
  std::string bytes;
  char buffer[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
  return bytes;
}

class JobFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    // Some tests switch "FileOnNew" on and leave it on, so it is set back to 0 before each test.
    // With it on, a new job without a name would ask for one.
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
  }

  // A job with one folder of each link kind, details and job-level settings.
  void FillJob(CTheDocumentVOJ& doc) {
    // The records go straight into the tables of the back end, without its checks. That is what
    // allows the broken links further down.
    CFolderRecord folder;
    folder.ID = u"1";
    folder.Name = u"Class 1";
    doc.folders.Insert(folder);
    doc.folderParent.SetLink(u"1", CObjectID());
    CItemRecord subject;
    subject.ID = u"10";
    subject.Label = u"Ann";
    doc.subjects.Insert(subject);
    CFamilyRecord family;
    family.ID = u"20";
    family.Label = u"Smith";
    doc.families.Insert(family);
    doc.subjectFolders.Add(u"10", u"1");
    doc.subjectHome.SetLink(u"10", u"1");
    doc.familyFolders.Add(u"20", u"1");
    doc.familyFolder.SetLink(u"20", u"1");
    doc.familySubjects.Add(u"10", u"20");
    // Links to records that do not exist: dropped on reading.
    doc.subjectFolders.Add(u"99", u"1");
    doc.subjectHome.SetLink(u"99", u"1");
    doc.subjectRelationships.Set(u"99", u"1");
    doc.subjectRelationships.Set(u"10", u"1");
    doc.familyHome.SetLink(u"77", u"1");
    // Image 500 has no record here either, but its link survives reading because folder 1 exists.
    // The link of image 501 below names folder 404, which does not exist, and is dropped.
    doc.imageFolder.SetLink(u"500", u"1");
    doc.folderImage.SetLink(u"1", u"500");
    doc.groupFolder.SetLink(u"G1", u"1");
    doc.compositeLinks.SetLink(u"C1", u"1");
    doc.imageFolder.SetLink(u"501", u"404");
    CDetailField field;
    field.ID = u"F1";
    field.Name = u"Grade";
    CDetailFields fields;
    fields.Add(field);
    doc.SetSubjectFieldSet(fields);
    CDetailField family1;
    family1.Name = u"Surname";  // no identifier: one is made on reading
    CDetailFields familyFields;
    familyFields.Add(family1);
    doc.SetFamilyFieldSet(familyFields);
    doc.jobTags = u"tagged";
    doc.FirstFolder = u"first";
    doc.TemplateFolder = u"templates";
    doc.PrimaryIsFirst = true;
    doc.IndexedImages = true;
    doc.StoredImageSize = 123456;
    doc.DraftSize = 654321;
    // The two names differ in the case of their first letter on purpose: the round trip looks one
    // of them up as "FRONT".
    doc.imageViews[u"Front"] = u"500";
    doc.imageViews[u"back"] = u"501";
    doc.heightSettings = {u'A', u"4'", u'K', u"6'"};
    // The list is emptied first, so that after reading exactly one ratio must be there.
    doc.aspectRatios.Reset();
    CAspectRatio ratio;
    ratio.description = u"Wallet";
    ratio.x = 5;
    ratio.y = 7;
    doc.aspectRatios.Add(ratio);
    doc.aspectRatios.trimOn = true;
    // The tables and members were changed directly, so the job is marked as changed by hand.
    doc.SetModified();
  }

  TempDir dir;
};

TEST_F(JobFileTest, NamedJobRoundTripsEveryJobLevelStreamAndTheDetailsTree) {
  fs::path file = dir / "job.voj";
  // The key is declared outside the block so that it outlives the first document and can be
  // compared with the one read back.
  CString key;
  {
    CTheDocumentVOJ doc(nullptr);
    ASSERT_TRUE(doc.NewDocument(U(file).GetString(), 0, {}, true));
    EXPECT_EQ(doc.GetOpenCount(), 1);
    EXPECT_EQ(doc.GetPathName(), U(file));
    EXPECT_EQ(doc.GetTitle(), CString(u"job.voj"));
    EXPECT_EQ(doc.GetJobName(), CString(u"job"));
    FillJob(doc);
    // No key was given in the options, so the job has made its own, eight characters long.
    key = doc.GetJobKey();
    EXPECT_EQ(key.GetLength(), 8);
    ASSERT_TRUE(doc.SaveDocument());
    EXPECT_FALSE(doc.IsModified());
    ASSERT_TRUE(doc.CloseDocument());
    EXPECT_FALSE(doc.IsOpen());
    EXPECT_TRUE(doc.GetPathName().IsEmpty());
  }
  CTheDocumentVOJ doc(nullptr);
  ASSERT_TRUE(doc.OpenDocument(U(file), 0));
  // The count is stored with the job and goes up with each opening: 1 for the new job, 2 now.
  EXPECT_EQ(doc.GetOpenCount(), 2);
  EXPECT_EQ(doc.GetJobKey(), key);
  EXPECT_FALSE(doc.GetFirstUsage().IsEmpty());
  EXPECT_EQ(doc.GetLastUsage().ComputerName, GetComputerNameString());
  EXPECT_EQ(doc.GetFirstFolder(), CString(u"first"));
  EXPECT_EQ(doc.GetSecondFolder(), CString(u"templates"));
  EXPECT_TRUE(doc.GetPrimaryIsFirst());
  // The stored setting is true, but it is reported only for -2; for -1 the answer is false.
  EXPECT_TRUE(doc.GetIndexedImages(-2));
  EXPECT_FALSE(doc.GetIndexedImages(-1));
  EXPECT_EQ(doc.StoredImageSize, 123456u);
  EXPECT_EQ(doc.DraftSize, 654321u);
  ASSERT_EQ(doc.imageViews.size(), 2u);
  // The view was stored as "Front". Finding it as "FRONT" shows that the map still ignores case
  // after reading.
  EXPECT_EQ(doc.imageViews[u"FRONT"], CObjectID(u"500"));
  EXPECT_EQ(doc.heightSettings.height2, CString(u"6'"));
  EXPECT_EQ(doc.heightSettings.heightCode1, u'A');
  ASSERT_EQ(doc.aspectRatios.GetCount(), 1);
  EXPECT_EQ(doc.aspectRatios.GetAt(0).description, CString(u"Wallet"));
  EXPECT_EQ(doc.aspectRatios.GetAt(0).y, 7);
  EXPECT_TRUE(doc.aspectRatios.trimOn);
  EXPECT_EQ(doc.jobTags, CString(u"tagged"));
  EXPECT_TRUE(doc.GetDetailFields().fields[CDetailsSettings::FIELDS_SUBJECTS].HasField(u"Grade"));
  const CDetailFields& familyFields = doc.GetDetailFields().fields[CDetailsSettings::FIELDS_FAMILIES];
  ASSERT_EQ(familyFields.GetCount(), 1);
  // FillJob left this field without an identifier, so the 22 characters were made while reading.
  EXPECT_EQ(familyFields.GetAt(0).ID.GetLength(), 22);
  EXPECT_TRUE(doc.IsValidItem(u"10"));
  EXPECT_TRUE(doc.IsValidFamily(u"20"));
  // Repairs: the folder reads as top level; links of missing records and folders are gone.
  EXPECT_TRUE(doc.folderParent.HasKey(u"1"));
  EXPECT_TRUE(doc.subjectFolders.HasLink(u"10", u"1"));
  EXPECT_FALSE(doc.subjectFolders.HasLink(u"99", u"1"));
  EXPECT_FALSE(doc.subjectHome.HasKey(u"99"));
  EXPECT_FALSE(doc.subjectRelationships.Exists(u"99", u"1"));
  EXPECT_TRUE(doc.subjectRelationships.Exists(u"10", u"1"));
  EXPECT_FALSE(doc.familyHome.HasKey(u"77"));
  EXPECT_TRUE(doc.familySubjects.HasLink(u"10", u"20"));
  // The folder decides, not the image: the link to folder 1 stays and the one to folder 404 is
  // gone.
  EXPECT_TRUE(doc.imageFolder.HasKey(u"500"));
  EXPECT_FALSE(doc.imageFolder.HasKey(u"501"));
  EXPECT_TRUE(doc.familyFolder.HasKey(u"20"));
  EXPECT_EQ(doc.folderImage.GetLink(u"1"), CObjectID(u"500"));
  EXPECT_EQ(doc.groupFolder.GetLink(u"G1"), CObjectID(u"1"));
  EXPECT_EQ(doc.compositeLinks.GetLink(u"C1"), CObjectID(u"1"));

  // The three subject list copies hold the same bytes.
  doc.CloseDocument();
  std::string list = ReadSubStream(file, {u"@Details", u"@Subjects"}, u"@List");
  EXPECT_EQ(list, ReadSubStream(file, {u"@Details", u"@Subjects"}, u"@List_copy"));
  EXPECT_EQ(list, ReadSubStream(file, {u"@Details", u"@Subjects"}, u"@List_2"));
}

TEST_F(JobFileTest, MissingElementsKeepWhatTheBackEndHeld) {
  fs::path file = dir / "older.voj";
  {
    CTheDocumentVOJ doc(nullptr);
    ASSERT_TRUE(doc.NewDocument(U(file).GetString(), 0, {}, true));
    FillJob(doc);
    ASSERT_TRUE(doc.SaveDocument());
  }
  {
    // An older writer: no "@Attributes", no "@Families", "@File" of major 1 without tags.
    CComPtr<IStorage> root;
    // The root is opened transacted, so none of the changes below reach the file until its own
    // commit at the end of the block.
    ASSERT_TRUE(SUCCEEDED(StgOpenStorage(
        U(file), nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_WRITE | STGM_READWRITE, nullptr, 0, &root)));
    ASSERT_TRUE(SUCCEEDED(root->DestroyElement(u"@Attributes")));
    CComPtr<IStorage> details;
    ASSERT_TRUE(SUCCEEDED(root->OpenStorage(u"@Details", nullptr, STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                                            nullptr, 0, &details)));
    ASSERT_TRUE(SUCCEEDED(details->DestroyElement(u"@Families")));
    CComPtr<IStream> fileStream;
    ASSERT_TRUE(SUCCEEDED(details->CreateStream(u"@File", STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                                                0, 0, &fileStream)));
    ArchiveStream ar(fileStream);
    // 0x0100 is major 1 with minor 0. Only the values and the details follow, so the reader must
    // not look for tags in a stream of this version.
    ar.WriteSchema(0x0100);
    WriteDetailValues(ar, CDetailValues());
    WriteDetails(ar, CDetails());
    // The stream and then the inner storage are finished and let go before the root is committed,
    // so that the root's commit takes in all of their changes.
    fileStream.Release();
    details->Commit(STGC_DEFAULT);
    details.Release();
    ASSERT_TRUE(SUCCEEDED(root->Commit(STGC_DEFAULT)));
  }
  CTheDocumentVOJ doc(nullptr);
  // These two are set before opening. The stream that would overwrite them is missing, so they
  // must come through unchanged.
  doc.FirstFolder = u"kept";
  doc.DraftSize = 77;
  ASSERT_TRUE(doc.OpenDocument(U(file), 0));
  EXPECT_EQ(doc.FirstFolder, CString(u"kept"));
  EXPECT_EQ(doc.DraftSize, 77u);
  // FillJob had stored "tagged", but the replaced stream carries no tags, so nothing of them may
  // be left.
  EXPECT_TRUE(doc.jobTags.IsEmpty());
  EXPECT_EQ(doc.families.GetCount(), 0);
  // Subject 10 was linked to family 20. With the family storage gone both the records and that
  // link are missing, while the subject itself remains.
  EXPECT_TRUE(doc.familySubjects.byFirst.empty());
  EXPECT_TRUE(doc.IsValidItem(u"10"));
  // Saving writes the current layout again, so the storage and the stream removed above are back
  // in the file.
  ASSERT_TRUE(doc.SaveDocument());
  doc.CloseDocument();
  EXPECT_NE(ReadSubStream(file, {u"@Details", u"@Families"}, u"@List"), "no storage");
  EXPECT_NE(ReadStreamBytes(file, u"@Attributes"), "no stream");
}

TEST_F(JobFileTest, HeaderAndAttributesBytes) {
  fs::path file = dir / "bytes.voj";
  CTheDocumentVOJ doc(nullptr);
  CNewJobOptions options;
  // A key given in the options is used as it is, which gives the header bytes below a known
  // content.
  options[u"filekey"] = _variant_t(u"KEY23456");
  ASSERT_TRUE(doc.NewDocument(U(file).GetString(), 0, options, true));
  doc.ThirdFolder = u"3";
  doc.PrimaryIsFirst = false;
  ASSERT_TRUE(doc.SaveDocument());
  // The identifier is read while the job is still open, and the job is then closed before its
  // bytes are examined.
  CStringA gid = doc.GetJobGID();
  doc.CloseDocument();

  std::string header = ReadStreamBytes(file, u"@Header");
  // The header is 37 bytes long: 6 for the magic, 2 for the version, 16 for the identifier, 1 for
  // the length of the key, 8 for the key and 4 at the end.
  ASSERT_EQ(header.size(), 6u + 2 + 16 + 1 + 8 + 4);
  // The magic ends in a zero byte, so the expected text needs its length spelled out; otherwise it
  // would stop after five characters.
  EXPECT_EQ(header.substr(0, 6), std::string("@voj@\0", 6));
  EXPECT_EQ(header.substr(6, 2), std::string("\x00\x01", 2));
  // The key starts at 6 + 2 + 16 = 24 with its length, 8, in one byte. It takes 9 bytes together,
  // so the last four start at 33.
  EXPECT_EQ(header.substr(24, 9), std::string("\x08KEY23456"));
  EXPECT_EQ(header.substr(33), std::string("\x01\x00\x00\x00", 4));
  EXPECT_NE(header.substr(8, 16), std::string(16, '\0'));
  EXPECT_EQ(gid.GetLength(), 22);
  EXPECT_EQ(gid.Find('/'), -1);

  // Major 3 because of the third folder; minor bit 0 clear.
  std::string attributes = ReadStreamBytes(file, u"@Attributes");
  // The minor number is stored first and the major second: 00 03 is major 3 with minor 0.
  EXPECT_EQ(attributes.substr(0, 2), std::string("\x00\x03", 2));

  CTheDocumentVOJ other(nullptr);
  ASSERT_TRUE(other.NewDocument(U(dir / "plain.voj").GetString(), 0, {}, true));
  other.PrimaryIsFirst = true;
  ASSERT_TRUE(other.SaveDocument());
  other.CloseDocument();
  // Without a third folder the major number stays at 1, and PrimaryIsFirst sets bit 0 of the minor
  // number, giving 01 01.
  EXPECT_EQ(ReadStreamBytes(dir / "plain.voj", u"@Attributes").substr(0, 2), std::string("\x01\x01", 2));
}

TEST_F(JobFileTest, OpenRefusesInvalidAndNewerFiles) {
  const std::string invalid = "Cannot open file as it is invalid.";
  const std::string newer = "Cannot open file as it was created in a more recent version of the application.";
  std::string good("@voj@\0\x00\x01", 8);
  // The length byte and "AB" are separate literals because A and B are hexadecimal digits: written
  // together, the escape would take them in as well. The whole header is 6 + 2 + 16 + 3 + 4 = 31
  // bytes.
  good += std::string(16, 'x') +
          "\x02"
          "AB" +
          std::string("\x01\x00\x00\x00", 4);
  struct Case {
    const char* name;
    std::string header;
    std::string expected;
  } cases[] = {
      {"missing", "", invalid},
      {"magic", std::string("@vox@\0\x00\x01", 8) + good.substr(8), invalid},
      {"major2", std::string("@voj@\0\x00\x02", 8) + good.substr(8), newer},
      {"short", good.substr(0, 20), invalid + "\nThe stream \"@Header\" could not be read."},
      {"good", good, "opened"},
  };
  for (const Case& c : cases) {
    fs::path file = dir / (std::string(c.name) + ".voj");
    WriteHeaderOnly(file, c.header);
    CTheDocumentVOJ doc(nullptr);
    EXPECT_EQ(OpenError(doc, file), c.expected) << c.name;
    // A refused file must also leave the document closed, not half open.
    EXPECT_EQ(doc.IsOpen(), c.expected == "opened") << c.name;
  }
}

// Bytes that are no job file are refused with a message naming that, and the job that was open
// stays open with everything it held.
TEST_F(JobFileTest, AFileThatIsNoJobFileLeavesTheOpenJobOpen) {
  const std::string notAJob = "Cannot open file. Error: The file is not a job file.";
  fs::path job = dir / "open.voj";
  CTheDocumentVOJ doc(nullptr);
  ASSERT_TRUE(doc.NewDocument(U(job).GetString(), 0, {}, true));
  ASSERT_TRUE(doc.SaveDocument());
  // The picture's bytes contain zeros, so their length, 16, is given. The empty file shows that
  // having no bytes at all is refused with the same message.
  const std::pair<const char*, std::string> files[] = {
      {"notes.txt", "Retake row 3\n"},
      {"picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"empty.voj", ""},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const fs::path file = dir / name;
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the document tries to open them.
    std::ofstream(file, std::ios::binary) << bytes;
    EXPECT_EQ(OpenError(doc, file), notAJob);
    // If CheckJobFile does not throw, this stays empty and the comparison below fails.
    std::string caught;
    try {
      CTheDocumentVOJ::CheckJobFile(U(file));
    } catch (const CMyException& e) {
      caught = e.what();
    }
    EXPECT_EQ(caught, notAJob);
    EXPECT_TRUE(doc.IsOpen());
    EXPECT_EQ(doc.GetPathName(), U(job));
  }
  // A compound file without the job's header is refused the same way as before, job kept.
  WriteHeaderOnly(dir / "other.voj", "");
  EXPECT_EQ(OpenError(doc, dir / "other.voj"), "Cannot open file as it is invalid.");
  EXPECT_TRUE(doc.IsOpen());
  EXPECT_EQ(doc.GetPathName(), U(job));
  // A missing file names itself where the system's text leaves a place for it.
  const std::string missing = OpenError(doc, dir / "gone.voj");
  EXPECT_EQ(missing.find("%1"), std::string::npos) << missing;
  EXPECT_NE(missing.find("Cannot open file. Error: "), std::string::npos) << missing;
  EXPECT_TRUE(doc.IsOpen());
  // The job's own file still reopens.
  EXPECT_EQ(OpenError(doc, job), "opened");
  doc.CloseDocument();
}

// A stream whose sectors are damaged opens but cannot be read: that is the same refusal as any
// other damage, never the storage layer's own error.
TEST_F(JobFileTest, UnreadableStreamIsReportedAsAnInvalidFile) {
  fs::path file = dir / "damaged.voj";
  // At 6000 bytes the stream is above the 4096 byte limit of compound files, so it lies in
  // ordinary sectors with their own FAT entries and not in the mini stream.
  const std::string marker(6000, 'Q');
  {
    CTheDocumentVOJ doc(nullptr);
    ASSERT_TRUE(doc.NewDocument(U(file).GetString(), 0, {}, true));
    // The tags serve as a mark that can be found in the raw bytes, because these letters are
    // stored one byte each.
    doc.jobTags = CString(std::u16string(marker.begin(), marker.end()).c_str());
    doc.SetModified();
    ASSERT_TRUE(doc.SaveDocument());
    ASSERT_TRUE(doc.CloseDocument());
  }
  std::string bytes = ReadFileBytes(file);
  const size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  // Points the FAT entry of the stream's first sector at itself: a chain that never ends.
  const uint32_t sector = uint32_t((at - 512) / 512);
  uint32_t fatSector = 0;
  // Offset 0x4C of the header holds the number of the first FAT sector.
  std::memcpy(&fatSector, bytes.data() + 0x4C, 4);
  // One FAT sector has 512 / 4 = 128 entries, so a smaller sector number has its entry in the
  // first FAT sector, which is the only one changed here.
  ASSERT_LT(sector, 128u);
  std::memcpy(bytes.data() + 512 + size_t(fatSector) * 512 + 4 * sector, &sector, 4);
  velmora::test::WriteFileBytes(file, bytes);

  // Opening for writing and opening read-only, which is flag 2, must both end in the same refusal.
  for (DWORD flags : {DWORD(0), DWORD(2)}) {
    CTheDocumentVOJ doc(nullptr);
    const std::string error = OpenError(doc, file, flags);
    EXPECT_EQ(error, "Cannot open file as it is invalid.\nThe stream \"@Details/@File\" could not be read.");
    EXPECT_FALSE(doc.IsOpen());
  }
}

TEST_F(JobFileTest, UntitledJobIsSavedUnderANameAndLeavesNoTemporaryFile) {
  ScriptedDialogs dialogs;
  // The temporary file of an untitled job is made in this folder, so the scan at the end of the
  // test can find any that is left behind.
  SetLastJobFolder(U(dir.path()));
  CTheDocumentVOJ doc(nullptr);
  ASSERT_TRUE(doc.NewDocument(nullptr, 0, {}, true));
  EXPECT_TRUE(doc.IsUntitled());
  EXPECT_EQ(doc.GetTitle(), CString(u"<untitled>"));
  EXPECT_TRUE(doc.GetPathName().IsEmpty());
  // An untitled job has a real file from the start, but it is reported by GetTempPath while
  // GetPathName stays empty.
  fs::path temp = doc.GetTempPath().GetStdString();
  ASSERT_TRUE(fs::exists(temp));
  FillJob(doc);

  // Cancelling the name keeps the job open and modified; nothing reports success.
  EXPECT_FALSE(doc.SaveDocument());
  EXPECT_TRUE(doc.IsModified());

  fs::path named = dir / "named.voj";
  dialogs.chosen = named.u16string();
  ASSERT_TRUE(doc.SaveDocument());
  EXPECT_EQ(doc.GetPathName(), U(named));
  // Saving under a name moves the job over to the new file. The temporary one is given up and
  // deleted at once, not only when the job closes.
  EXPECT_TRUE(doc.GetTempPath().IsEmpty());
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_FALSE(doc.IsModified());
  ASSERT_TRUE(doc.CloseDocument());
  EXPECT_TRUE(fs::exists(named));
  for (auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind("~vm", 0), std::string::npos) << entry.path();

  CTheDocumentVOJ reopened(nullptr);
  ASSERT_TRUE(reopened.OpenDocument(U(named), 0));
  EXPECT_TRUE(reopened.IsValidItem(u"10"));
}

TEST_F(JobFileTest, FileOnNewNamesAndSavesTheJobAtOnce) {
  ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 1));
  ScriptedDialogs dialogs;
  CTheDocumentVOJ doc(nullptr);
  // With the setting on, the name is asked for while the job is being made. Without a name there
  // is no job, so the document stays closed.
  EXPECT_FALSE(doc.NewDocument(nullptr, 0, {}, true));  // the name was not given
  EXPECT_FALSE(doc.IsOpen());
  fs::path file = dir / "asked.voj";
  dialogs.chosen = file.u16string();
  ASSERT_TRUE(doc.NewDocument(nullptr, 0, {}, true));
  EXPECT_FALSE(doc.IsUntitled());
  // Nothing has called SaveDocument yet, so the header can only have been written by NewDocument
  // itself.
  EXPECT_NE(ReadStreamBytes(file, u"@Header"), "no stream");
  // Closing a changed job saves it; nothing is asked.
  CFolderRecord folder;
  folder.ID = u"5";
  doc.folders.Insert(folder);
  doc.SetModified();
  // With "FileOnNew" on the changed job is saved without a question, so the list of messages has
  // to stay empty. The next test shows the question that comes with it off.
  EXPECT_TRUE(doc.SaveModified());
  EXPECT_TRUE(dialogs.messages.empty());
  ASSERT_TRUE(doc.CloseDocument());
  ASSERT_TRUE(doc.OpenDocument(U(file), 0));
  EXPECT_TRUE(doc.IsValidFolder(u"5"));
}

TEST_F(JobFileTest, SaveModifiedYesOnUntitledJobAsksForAName) {
  ScriptedDialogs dialogs;
  SetLastJobFolder(U(dir.path()));
  CTheDocumentVOJ doc(nullptr);
  ASSERT_TRUE(doc.NewDocument(nullptr, 0, {}, true));
  doc.SetModified();
  dialogs.answer = IDYES;
  dialogs.chosen = (dir / "kept.voj").u16string();
  // Yes leads from the question to the file dialog, because an untitled job cannot be saved
  // without a name. One message and one dialog are expected.
  EXPECT_TRUE(doc.SaveModified());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], u"Job file has not been saved. Save it now?");
  EXPECT_EQ(dialogs.fileDialogs, 1);
  doc.CloseDocument();
  EXPECT_TRUE(fs::exists(dir / "kept.voj"));

  CTheDocumentVOJ cancelled(nullptr);
  ASSERT_TRUE(cancelled.NewDocument(nullptr, 0, {}, true));
  cancelled.SetModified();
  dialogs.answer = IDCANCEL;
  // The result says whether the caller may go on. Cancel stops it, while No lets it continue
  // without saving.
  EXPECT_FALSE(cancelled.SaveModified());
  dialogs.answer = IDNO;
  EXPECT_TRUE(cancelled.SaveModified());
}

TEST_F(JobFileTest, ReadOnlyJobIsNotReportedAsSaved) {
  fs::path file = dir / "ro.voj";
  {
    CTheDocumentVOJ doc(nullptr);
    ASSERT_TRUE(doc.NewDocument(U(file).GetString(), 0, {}, true));
    ASSERT_TRUE(doc.SaveDocument());
  }
  ScriptedDialogs dialogs;
  CTheDocumentVOJ doc(nullptr);
  // Flag 2 opens the file read-only, although the file itself could be written.
  ASSERT_TRUE(doc.OpenDocument(U(file), 2));
  EXPECT_TRUE(doc.IsReadOnly());
  doc.SetModified();
  dialogs.answer = IDNO;
  // The save turns into an offer to use another file. Declining it gives false without any file
  // dialog, so the caller cannot take the job for saved.
  EXPECT_FALSE(doc.SaveDocument());
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.fileDialogs, 0);

  // Accepting the offer writes a new writable file.
  dialogs.answer = IDYES;
  dialogs.chosen = (dir / "copy-of-ro.voj").u16string();
  EXPECT_TRUE(doc.SaveDocument());
  // The document now works on the copy and is no longer read-only, and the first file is left
  // behind as it was.
  EXPECT_FALSE(doc.IsReadOnly());
  EXPECT_EQ(doc.GetPathName(), U(dir / "copy-of-ro.voj"));
  doc.CloseDocument();
  CTheDocumentVOJ check(nullptr);
  EXPECT_EQ(OpenError(check, dir / "copy-of-ro.voj"), "opened");
  check.CloseDocument();

  // A file that may not be written opens read-only without being asked to.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // No flag is passed here, so the read-only state can only come from the permissions of the file.
  ASSERT_EQ(OpenError(check, file), "opened");
  EXPECT_TRUE(check.IsReadOnly());
}

// A name whose file cannot be replaced fails the save and leaves that file as it was, also when
// it is the read-only job's own file.
TEST_F(JobFileTest, FailedSaveAsKeepsTheFileInTheWay) {
  fs::path held = dir / "held.voj", ro = dir / "ro.voj", job = dir / "job.voj";
  for (const fs::path& file : {held, ro}) {
    CTheDocumentVOJ doc(nullptr);
    ASSERT_TRUE(doc.NewDocument(U(file).GetString(), 0, {}, true));
    ASSERT_TRUE(doc.SaveDocument());
  }
  const std::string heldBytes = ReadFileBytes(held), roBytes = ReadFileBytes(ro);
  CComPtr<IStorage> holder;
  // This second handle denies writing to others for as long as it lives, which is what makes
  // replacing the file fail.
  ASSERT_TRUE(SUCCEEDED(StgOpenStorage(
      U(held), nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_WRITE | STGM_READWRITE, nullptr, 0, &holder)));
  ScriptedDialogs dialogs;
  dialogs.answer = IDYES;
  {
    CTheDocumentVOJ doc(nullptr);
    ASSERT_TRUE(doc.NewDocument(U(job).GetString(), 0, {}, true));
    dialogs.chosen = held.u16string();
    // The failure is an exception, not a false result, and the document still has its former path
    // afterwards.
    EXPECT_THROW(doc.SaveDocumentAs(), CMyException);
    EXPECT_EQ(doc.GetPathName(), U(job));
  }
  {
    CTheDocumentVOJ doc(nullptr);
    ASSERT_TRUE(doc.OpenDocument(U(ro), 2));
    doc.SetModified();
    // The read-only job is offered another name and gets its own. Accepting that must fail as
    // well, since the file would be replaced while it is being read from.
    dialogs.chosen = ro.u16string();
    EXPECT_THROW(doc.SaveDocument(), CMyException);
  }
  // The handle is given up before the bytes are read, so that it cannot disturb the comparison.
  holder.Release();
  EXPECT_EQ(ReadFileBytes(held), heldBytes);
  EXPECT_EQ(ReadFileBytes(ro), roBytes);
}

// With "FileOnNew" on, closing a changed read-only job offers Save As; declining drops the
// changes and closes, so the job can always be closed. A Save As that was accepted and then
// given no name keeps the job and its changes, as it does for an untitled job.
TEST_F(JobFileTest, ClosingAChangedReadOnlyJobWithFileOnNew) {
  fs::path file = dir / "ro.voj";
  {
    CTheDocumentVOJ doc(nullptr);
    ASSERT_TRUE(doc.NewDocument(U(file).GetString(), 0, {}, true));
    ASSERT_TRUE(doc.SaveDocument());
  }
  const std::string before = ReadFileBytes(file);
  ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 1));
  ScriptedDialogs dialogs;
  CTheDocumentVOJ doc(nullptr);
  ASSERT_TRUE(doc.OpenDocument(U(file), 2));
  doc.SetModified();
  dialogs.answer = IDYES;
  // Yes accepts the offer, but no path has been prepared, so the file dialog is cancelled and
  // closing stops with the changes still there.
  EXPECT_FALSE(doc.CloseDocument());
  EXPECT_TRUE(doc.IsOpen());
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(dialogs.fileDialogs, 1);
  // Declining the offer gives up the changes. The message count rises to 2 while the dialog count
  // stays at 1, because no name is asked for this time.
  dialogs.answer = IDNO;
  EXPECT_TRUE(doc.CloseDocument());
  EXPECT_FALSE(doc.IsOpen());
  EXPECT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.fileDialogs, 1);
  EXPECT_EQ(ReadFileBytes(file), before);
}

// A new job never starts while the open one refuses to close: it would inherit its records.
TEST_F(JobFileTest, NewJobStopsWhenTheOpenJobDoesNotClose) {
  ScriptedDialogs dialogs;
  SetLastJobFolder(U(dir.path()));
  CTheDocumentVOJ doc(nullptr);
  ASSERT_TRUE(doc.NewDocument(nullptr, 0, {}, true));
  fs::path temp = doc.GetTempPath().GetStdString();
  CFolderRecord folder;
  folder.ID = u"5";
  doc.folders.Insert(folder);
  doc.SetModified();
  // Closing now saves first; the untitled job asks for a name and the user cancels.
  ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 1));
  // NewDocument has to close the open job first. That save asks for a name and gets none, so the
  // call fails before the new file is made, and folder 5 and the temporary file are still there.
  EXPECT_FALSE(doc.NewDocument(U(dir / "next.voj").GetString(), 0, {}, true));
  EXPECT_FALSE(fs::exists(dir / "next.voj"));
  EXPECT_TRUE(doc.IsOpen());
  EXPECT_TRUE(doc.IsValidFolder(u"5"));
  EXPECT_EQ(fs::path(doc.GetTempPath().GetStdString()), temp);
  ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
  // With the setting off, closing asks whether to save, and the default answer No drops the
  // changes. The old temporary file goes with the old job.
  ASSERT_TRUE(doc.NewDocument(nullptr, 0, {}, true));
  EXPECT_FALSE(doc.IsValidFolder(u"5"));
  EXPECT_FALSE(fs::exists(temp));
  // Exactly one temporary file may remain, the one of the new untitled job.
  size_t temporary = 0;
  for (auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string().rfind("~vm", 0) == 0) ++temporary;
  EXPECT_EQ(temporary, 1u);
}

TEST_F(JobFileTest, FileHeldByAnotherProcessIsInUse) {
  fs::path file = dir / "held.voj";
  {
    CTheDocumentVOJ doc(nullptr);
    ASSERT_TRUE(doc.NewDocument(U(file).GetString(), 0, {}, true));
    ASSERT_TRUE(doc.SaveDocument());
  }
  // One pipe goes each way: the child reports on the first that it holds the file and waits on the
  // second for the word to let go.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CComPtr<IStorage> root;
    HRESULT hr = StgOpenStorage(U(file), nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_WRITE | STGM_READWRITE,
                                nullptr, 0, &root);
    // The result of the opening is sent as a single letter, so the parent can tell a child that
    // failed to open the file from one that holds it.
    char c = SUCCEEDED(hr) ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(done[0], &c, 1) != 1) _exit(3);
    // The child leaves with _exit so that it runs neither destructors nor the rest of the test
    // program. The system closes its file handles, and with them the hold on the file ends.
    _exit(0);
  }
  char c = 0;
  // This read blocks until the child has tried to open the file, so the attempt below cannot come
  // too early.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  CTheDocumentVOJ doc(nullptr);
  EXPECT_EQ(OpenError(doc, file), "Cannot open file as it is in use.");
  EXPECT_FALSE(doc.IsOpen());
  c = 'x';
  ASSERT_EQ(write(done[1], &c, 1), 1);
  int status = 0;
  // The parent waits for the child to end, since only then is the file certain to be free for the
  // second attempt.
  waitpid(child, &status, 0);
  EXPECT_EQ(OpenError(doc, file), "opened");
}

TEST_F(JobFileTest, CopyAndCompact) {
  fs::path file = dir / "c.voj";
  CTheDocumentVOJ doc(nullptr);
  ASSERT_TRUE(doc.NewDocument(U(file).GetString(), 0, {}, true));
  FillJob(doc);
  ASSERT_TRUE(doc.SaveDocument());
  // The copy is taken from the file as saved: a later unsaved change is not in it.
  CFolderRecord unsaved;
  unsaved.ID = u"2";
  doc.folders.Insert(unsaved);
  // Folder 2 exists only in memory at this point, so the copy must contain folder 1 and not folder
  // 2.
  ASSERT_TRUE(doc.SaveCopy(U(dir / "copy.voj")));
  {
    CTheDocumentVOJ copy(nullptr);
    ASSERT_TRUE(copy.OpenDocument(U(dir / "copy.voj"), 0));
    EXPECT_TRUE(copy.IsValidFolder(u"1"));
    EXPECT_FALSE(copy.IsValidFolder(u"2"));
  }
  doc.SetModified(false);
  ASSERT_TRUE(doc.CompactDocument());
  // Compacting has closed the job, so there is nothing to copy. The call throws and must not leave
  // an empty file under the new name.
  EXPECT_THROW(doc.SaveCopy(U(dir / "closed.voj")), CMyException);
  EXPECT_FALSE(fs::exists(dir / "closed.voj"));
  EXPECT_FALSE(doc.IsOpen());
  // The compacted copy is built under the job's name with ".cmp" added, and none of it may remain
  // after success.
  EXPECT_FALSE(fs::exists(dir / "c.voj.cmp"));
  // The job is opened again from the compacted file to show that records and settings came
  // through.
  ASSERT_TRUE(doc.OpenDocument(U(file), 0));
  EXPECT_TRUE(doc.IsValidItem(u"10"));
  EXPECT_EQ(doc.imageViews.size(), 2u);
}

TEST_F(JobFileTest, FailedCompactKeepsTheOriginal) {
  fs::path file = dir / "k.voj";
  CTheDocumentVOJ doc(nullptr);
  ASSERT_TRUE(doc.NewDocument(U(file).GetString(), 0, {}, true));
  ASSERT_TRUE(doc.SaveDocument());
  std::string before = ReadFileBytes(file);
  // A folder in the way of the compacted copy makes its creation fail.
  fs::create_directory(dir / "k.voj.cmp");
  try {
    doc.CompactDocument();
    ADD_FAILURE() << "compacted over a folder";
  } catch (const CMyException& e) {
    // The text has to name the source file and go on with an opening bracket, which shows that the
    // failure carries its place in the code.
    EXPECT_NE(std::string(e.what()).find(" documentfilevoj.cpp("), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFileBytes(file), before);
  // A second document can open the file, so the failed attempt left neither damage nor a hold that
  // would block it.
  CTheDocumentVOJ check(nullptr);
  EXPECT_EQ(OpenError(check, file), "opened");
}

TEST_F(JobFileTest, OlefileListsTheStreams) {
  fs::path file = dir / "ole.voj";
  {
    CTheDocumentVOJ doc(nullptr);
    ASSERT_TRUE(doc.NewDocument(U(file).GetString(), 0, {}, true));
    FillJob(doc);
    ASSERT_TRUE(doc.SaveDocument());
  }
  fs::path out = dir / "list.txt";
  // The file is read by an independent library, so a mistake shared by the project's own reader
  // and writer would show. It needs python3 with olefile installed; without them the command fails
  // and the test stops there.
  std::string command =
      "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
      "print('\\n'.join('/'.join(e) for e in sorted(o.listdir())))\" '" +
      file.string() + "' > '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string listing = ReadFileBytes(out);
  // The script prints one path per line, and the line end is part of each search. Without it,
  // "@List_copy" would also satisfy the search for "@List".
  for (const char* name : {"@Header",
                           "@Usage",
                           "@Attributes",
                           "@AspectRatios",
                           "@ImageViews",
                           "@HeightSettings",
                           "@Details/@Attributes",
                           "@Details/@File",
                           "@Details/@Folders/@List",
                           "@Details/@Folders/@Links",
                           "@Details/@Folders/@Links#Subjects",
                           "@Details/@Folders/@Links#SubjectsRelationships",
                           "@Details/@Subjects/@List",
                           "@Details/@Subjects/@List_copy",
                           "@Details/@Subjects/@List_2",
                           "@Details/@Families/@Sets",
                           "@Details/@Families/@List",
                           "@Details/@Families/@Links#Folders",
                           "@Details/@Families/@Links#Subjects",
                           "@Details/@Families/@Subjects#Atts",
                           "@Details/@Match/@Table"})
    EXPECT_NE(listing.find(std::string(name) + "\n"), std::string::npos) << name << "\n" << listing;
}

TEST_F(JobFileTest, FreezesNestAndTemplateFolderAnnouncesChanges) {
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  EventCounter counter;
  document.AddSink(&counter);
  // This is a bare pointer into the back end the document owns. It stays valid only because the
  // document keeps the same object throughout, which is checked again further down.
  auto* impl = dynamic_cast<CTheDocumentVOJ*>(document.GetImpl().get());
  ASSERT_NE(impl, nullptr);
  // Freezes are counted: the event goes out with the first one only, and the matching event with
  // the last Unfreeze, which is also the one that returns true.
  impl->Freeze(0);
  impl->Freeze(0);
  EXPECT_FALSE(impl->Unfreeze(0));
  EXPECT_TRUE(impl->Unfreeze(0));
  EXPECT_EQ(counter.freezes, 1);
  EXPECT_EQ(counter.unfreezes, 1);
  impl->SetTemplateFolder(u"x");
  // Setting the same folder again is no change, so the count stays at 1.
  impl->SetTemplateFolder(u"x");
  EXPECT_EQ(counter.templates, 1);

  int closed = 0;
  document.fileClosed.Connect([&] { ++closed; });
  ASSERT_TRUE(document.NewDocument(U(dir / "f.voj").GetString(), 0, {}, true));
  ASSERT_TRUE(document.SaveDocument());
  EXPECT_EQ(counter.saved, 1);
  // Opening closes the job that is open, even though it is the same file, and that gives the
  // single fileClosed signal. Starting the first job gave none, because nothing was open then.
  ASSERT_TRUE(document.OpenDocument(U(dir / "f.voj"), 0));  // the same back end object stays
  EXPECT_EQ(document.GetImpl().get(), impl);
  EXPECT_EQ(closed, 1);
  EXPECT_THROW(impl->IsValidObjectID(CTypedObjectID(3, u"1")), std::invalid_argument);
  // A missing parent is a COM failure, not one of the file's own.
  EXPECT_THROW(impl->OpenStorage(nullptr, u"@Folders", false), _com_error);
  EXPECT_THROW(impl->OpenStream(nullptr, u"@File", true), _com_error);
  EXPECT_THROW(impl->ProbeStorage(nullptr, u"@Folders"), _com_error);
  EXPECT_THROW(impl->ProbeStream(nullptr, u"@File"), _com_error);
  // Deleting is the exception among these calls: without a parent there is nothing to remove, and
  // it answers S_FALSE and does not throw.
  EXPECT_EQ(impl->DestroyChildElement(nullptr, u"@File"), S_FALSE);
  EXPECT_EQ(document.GetDocumentType(), DOCUMENT_TYPE_VOJ);
  // Asking for the type the document already has succeeds and keeps the back end object, so
  // pointers to it stay valid.
  EXPECT_TRUE(document.SetDocumentType(DOCUMENT_TYPE_VOJ));
  EXPECT_EQ(document.GetImpl().get(), impl);
  // The counter is declared after the document and so is destroyed before it. It has to be taken
  // out here, or the document would be left with a sink that no longer exists.
  document.RemoveSink(&counter);
}

}  // namespace
