// Job notes in the job file: the "@Notes" stream byte for byte, and the notes command.
#include <gtest/gtest.h>

#include <filesystem>

#include "document/documentcommands.h"
#include "document/documentvoj.h"
#include "document/thedocument.h"
#include "registry/profile.h"
#include "storage/storage.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

CString NotesPath(const fs::path& p) { return CString(p.u16string().c_str()); }

// Returns the raw stream, or a short text saying which step failed, so that a comparison shows the
// cause. Writing is denied to others while the file is open here, so the job must be closed first.
std::string ReadNotesStream(const fs::path& file) {
  CComPtr<IStorage> root;
  if (FAILED(StgOpenStorage(NotesPath(file), nullptr, STGM_SHARE_DENY_WRITE, nullptr, 0, &root)))
    return "no file";
  CComPtr<IStream> stream;
  if (FAILED(root->OpenStream(u"@Notes", nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0, &stream)))
    return "no stream";
  std::string bytes;
  char buffer[512];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
  return bytes;
}

// Replaces the whole stream, creating it if need be. The asserts require a function that returns
// nothing.
void WriteNotesStream(const fs::path& file, const std::string& bytes) {
  CComPtr<IStorage> root;
  ASSERT_TRUE(SUCCEEDED(
      StgOpenStorage(NotesPath(file), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READWRITE, nullptr, 0, &root)));
  CComPtr<IStream> stream;
  ASSERT_TRUE(SUCCEEDED(
      root->CreateStream(u"@Notes", STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0, &stream)));
  ULONG done = 0;
  stream->Write(bytes.data(), ULONG(bytes.size()), &done);
  // The stream is let go before the commit, so that no open child is left when the storage is
  // committed.
  stream.Release();
  ASSERT_TRUE(SUCCEEDED(root->Commit(STGC_DEFAULT)));
}

// The length is passed explicitly because the data begins with a zero byte, at which a plain C
// string would end.
std::string NotesBytes(const char* data, size_t size) { return std::string(data, size); }

class JobNotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
  }

  // A saved, closed job file whose notes are the given text (none when null).
  fs::path SavedJob(const char* name, const char16_t* notes) {
    fs::path file = dir / name;
    CTheDocumentVOJ job(nullptr);
    // Expectations are used instead of asserts because an assert cannot return from a function
    // that yields a value.
    EXPECT_TRUE(job.NewDocument(NotesPath(file).GetString(), 0, CNewJobOptions(), true));
    // With null the setter is not called at all, which leaves a job that never had notes.
    if (notes) job.SetJobNotes(notes);
    EXPECT_TRUE(job.SaveDocument());
    job.CloseDocument();
    return file;
  }

  velmora::test::TempDir dir;
};

TEST_F(JobNotesTest, NotesAreStoredAsEightBitOrUtf16ArchiveStrings) {
  // Two version bytes come first, minor then major, and then the string. Plain text has a one-byte
  // length: 2 + 1 + 12 = 15 bytes. Text beyond ASCII has the mark FF FE FF, a count of 4
  // characters and two bytes for each: 2 + 4 + 8 = 14.
  struct Case {
    const char16_t* notes;
    std::string bytes;
  } cases[] = {
      {u"Retake row 3", NotesBytes("\x00\x01\x0cRetake row 3", 15)},
      {u"\u00fcber", NotesBytes("\x00\x01\xff\xfe\xff\x04\xfc\x00\x62\x00\x65\x00\x72\x00", 14)},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path file = SavedJob(("notes" + std::to_string(n++) + ".voj").c_str(), c.notes);
    EXPECT_EQ(ReadNotesStream(file), c.bytes);
    CTheDocumentVOJ job(nullptr);
    ASSERT_TRUE(job.OpenDocument(NotesPath(file), 0));
    EXPECT_EQ(job.GetJobNotes(), CString(c.notes));
    // Loading the notes must not count as a change to the job.
    EXPECT_FALSE(job.IsModified());
    job.CloseDocument();
  }
}

TEST_F(JobNotesTest, UnchangedNotesLeaveTheStreamAndShorterNotesCutIt) {
  EXPECT_EQ(ReadNotesStream(SavedJob("none.voj", nullptr)), "no stream") << "no notes, no stream";

  const fs::path file = SavedJob("kept.voj", u"A rather long note");
  // NotesBytes after the string are not read; they survive only while the stream is not rewritten.
  const std::string withTail = ReadNotesStream(file) + "tail";
  WriteNotesStream(file, withTail);
  {
    CTheDocumentVOJ job(nullptr);
    ASSERT_TRUE(job.OpenDocument(NotesPath(file), 0));
    EXPECT_EQ(job.GetJobNotes(), CString(u"A rather long note"));
    // Forces a real save although the notes are the same. The tail can only survive it if the
    // stream was left alone.
    job.SetModified(true);
    ASSERT_TRUE(job.SaveDocument());
    job.CloseDocument();
  }
  EXPECT_EQ(ReadNotesStream(file), withTail);
  {
    CTheDocumentVOJ job(nullptr);
    ASSERT_TRUE(job.OpenDocument(NotesPath(file), 0));
    job.SetJobNotes(u"Short");
    EXPECT_TRUE(job.IsModified());
    ASSERT_TRUE(job.SaveDocument());
    job.CloseDocument();
  }
  // The stream held 2 + 1 + 18 + 4 = 25 bytes and must shrink to 2 + 1 + 5 = 8; overwriting
  // without cutting would leave old bytes at the end.
  EXPECT_EQ(ReadNotesStream(file), NotesBytes("\x00\x01\x05Short", 8));
}

TEST_F(JobNotesTest, AnotherMajorVersionFailsTheRead) {
  const fs::path file = SavedJob("future.voj", u"x");
  // The second byte is the major version, here 2. The rest is a well-formed string of length 1, so
  // the version alone makes the read fail.
  WriteNotesStream(file, NotesBytes("\x00\x02\x01y", 4));
  CTheDocumentVOJ job(nullptr);
  bool opened = false;
  // The open may fail by returning false or by throwing. Both leave the flag false.
  try {
    opened = job.OpenDocument(NotesPath(file), 0);
  } catch (...) {
  }
  EXPECT_FALSE(opened);
  EXPECT_TRUE(job.GetJobNotes().IsEmpty());

  WriteNotesStream(file, NotesBytes("\x05\x01\x01y", 4));
  CTheDocumentVOJ minor(nullptr);
  ASSERT_TRUE(minor.OpenDocument(NotesPath(file), 0)) << "any minor version of major 1";
  EXPECT_EQ(minor.GetJobNotes(), CString(u"y"));
  minor.CloseDocument();
}

TEST_F(JobNotesTest, ConfirmingTheDialogUnchangedStillMarksTheJobModified) {
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  ASSERT_TRUE(document.NewDocument(NotesPath(dir / "dialog.voj").GetString(), 0, CNewJobOptions(), true));
  document.GetImpl()->SetJobNotes(u"Same");
  ASSERT_TRUE(document.SaveDocument());
  // The job must start out unmodified, or the check after the command would prove nothing.
  ASSERT_FALSE(document.IsModified());
  // Stands in for the dialog: it leaves the text as it is and returns true, as if the user had
  // confirmed.
  NotesDialogHook old = SetNotesDialogHook([](CString& notes, bool editable) {
    EXPECT_TRUE(editable);
    EXPECT_EQ(notes, CString(u"Same"));
    return true;
  });
  document.OnNotes();
  // The previous hook is put back before the final checks, so this one does not remain for other
  // tests.
  SetNotesDialogHook(old);
  EXPECT_TRUE(document.IsModified());
  EXPECT_EQ(document.GetJobNotes(), CString(u"Same"));
  document.CloseDocument();
}

}  // namespace
