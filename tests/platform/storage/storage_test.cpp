// IStorage and IStream behaviour: round trips, transactions, element operations, error codes.
#include "storage/storage.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "com/atlbase.h"
#include "com/combase.h"
#include "storage/storagetesting.h"
#include "storagetests.h"
#include "support/testsupport.h"
#include "win32/files.h"
#include "win32/lasterror.h"

using namespace storagetests;
using velmora::test::TempDir;

namespace {

// No byte value occurs twice within either id, so a field stored in the wrong place or byte order
// changes the value that is read back.
const CLSID kClassA = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01}};
const CLSID kClassB = {0xCAFEF00D, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// One enumerated element. Use name for its name: st is a plain copy of the structure, and List has
// already freed the string that st.pwcsName points to.
struct Entry {
  std::u16string name;
  DWORD type;
  uint64_t size;
  STATSTG st;
};

// Enumerates stg one element at a time, in the order the enumerator gives, which the tests compare
// directly. The caller of Next owns the name string, so it is copied into the entry first and
// freed right after.
std::vector<Entry> List(IStorage* stg) {
  std::vector<Entry> out;
  Ref<IEnumSTATSTG> e;
  EXPECT_EQ(S_OK, stg->EnumElements(0, nullptr, 0, &e));
  STATSTG st;
  ULONG got = 0;
  while (e->Next(1, &st, &got) == S_OK && got == 1) {
    out.push_back({st.pwcsName, st.type, st.cbSize.QuadPart, st});
    CoTaskMemFree(st.pwcsName);
  }
  return out;
}

std::vector<std::u16string> Names(IStorage* stg) {
  std::vector<std::u16string> out;
  for (const Entry& e : List(stg)) out.push_back(e.name);
  return out;
}

// The test framework builds a new fixture for each test, so every test has its own directory and
// the short file names cannot collide.
class StorageTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::u16string Path(const char* name) { return W(dir / name); }
};

TEST_F(StorageTest, RoundTripOfNestedElementsWithTimesClassesAndTreeOrder) {
  const std::u16string path = Path("job.voj");
  // The low and high halves differ within and between the two times, so swapped halves or swapped
  // times would be noticed.
  const FILETIME created{0x11111111, 0x01D00000}, modified{0x22222222, 0x01D10000};
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateTransacted, 0, &root));
    ASSERT_EQ(S_OK, root->SetClass(kClassA));
    // The names are created out of order and mix case and length to exercise the sorting. Their
    // first characters all differ, so the seeds do too, and a stream returned under the wrong name
    // shows in its bytes.
    for (const char16_t* n : {u"zz", u"B", u"Long name", u"a", u"AAA", u"bb"})
      PutStream(root.get(), n, Pattern(10, n[0]));
    PutStream(root.get(), u"empty", "");
    PutStream(root.get(), u"s4095", Pattern(4095, 1));
    PutStream(root.get(), u"s4096", Pattern(4096, 2));
    PutStream(root.get(), u"s4097", Pattern(4097, 3));
    Ref<IStorage> sub, deeper;
    ASSERT_EQ(S_OK, root->CreateStorage(u"@Images", kCreateChild, 0, 0, &sub));
    ASSERT_EQ(S_OK, sub->SetClass(kClassB));
    // The second argument is a mask: just the low 16 bits are set, to 0xF0F0, and the others keep
    // their value.
    ASSERT_EQ(S_OK, sub->SetStateBits(0xF0F0, 0xFFFF));
    ASSERT_EQ(S_OK, sub->CreateStorage(u"-abc", kCreateChild, 0, 0, &deeper));
    PutStream(deeper.get(), u"@Bitmap-Draft", Pattern(70000, 4));
    deeper.reset();
    // The times are set through the parent storage, by element name. The null access time leaves
    // that one unchanged.
    ASSERT_EQ(S_OK, sub->SetElementTimes(u"-abc", &created, nullptr, &modified));
    sub.reset();
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  // The same content is checked through a writable and a read-only open, and Stat must report the
  // mode that was asked for.
  for (DWORD mode : {kOpenForWriting, kOpenReadOnly}) {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, mode, nullptr, 0, &root)) << mode;
    STATSTG st;
    ASSERT_EQ(S_OK, root->Stat(&st, STATFLAG_NONAME));
    EXPECT_EQ(kClassA, st.clsid);
    EXPECT_EQ(mode, st.grfMode);
    // Compound file order compares the length first and then the upper-cased characters. So "zz"
    // comes before "AAA", "a" before "B", and "Long name" last with its nine characters, after the
    // seven of "@Images".
    std::vector<std::u16string> expected = {u"a",     u"B",     u"bb",    u"zz",      u"AAA",      u"empty",
                                            u"s4095", u"s4096", u"s4097", u"@Images", u"Long name"};
    EXPECT_EQ(expected, Names(root.get()));
    for (const char16_t* n : {u"zz", u"B", u"Long name", u"a", u"AAA", u"bb"})
      EXPECT_EQ(Pattern(10, n[0]), GetStream(root.get(), n));
    // Lookup ignores case: "EMPTY" finds "empty", and "@images" below finds "@Images". Stat still
    // has to return the name as it was first written.
    EXPECT_EQ("", GetStream(root.get(), u"EMPTY"));
    EXPECT_EQ(Pattern(4095, 1), GetStream(root.get(), u"s4095"));
    EXPECT_EQ(Pattern(4096, 2), GetStream(root.get(), u"s4096"));
    EXPECT_EQ(Pattern(4097, 3), GetStream(root.get(), u"s4097"));
    Ref<IStorage> sub, deeper;
    ASSERT_EQ(S_OK, root->OpenStorage(u"@images", nullptr, kChildRead, nullptr, 0, &sub));
    ASSERT_EQ(S_OK, sub->Stat(&st, STATFLAG_DEFAULT));
    EXPECT_EQ(std::u16string(u"@Images"), st.pwcsName);
    CoTaskMemFree(st.pwcsName);
    EXPECT_EQ(kClassB, st.clsid);
    EXPECT_EQ(0xF0F0u, st.grfStateBits);
    auto inner = List(sub.get());
    ASSERT_EQ(1u, inner.size());
    EXPECT_EQ(DWORD(STGTY_STORAGE), inner[0].type);
    EXPECT_EQ(created.dwLowDateTime, inner[0].st.ctime.dwLowDateTime);
    EXPECT_EQ(modified.dwHighDateTime, inner[0].st.mtime.dwHighDateTime);
    ASSERT_EQ(S_OK, sub->OpenStorage(u"-abc", nullptr, kChildRead, nullptr, 0, &deeper));
    EXPECT_EQ(Pattern(70000, 4), GetStream(deeper.get(), u"@Bitmap-Draft"));
    // Streams carry no times; sizes come with the enumeration.
    auto top = List(root.get());
    // Index 8 is "s4097" in the order expected above. Joining the two halves with a bitwise or
    // checks in one comparison that both are zero.
    EXPECT_EQ(4097u, top[8].size);
    EXPECT_EQ(0u, top[8].st.mtime.dwLowDateTime | top[8].st.mtime.dwHighDateTime);
  }
}

// Compares running CRCs, so the test need not hold 101 MiB twice. The CRC of the written pieces is
// carried from piece to piece, starting at 0, and the read side does the same with blocks of
// another size; both reach the same value only when the whole byte sequence agrees.
TEST_F(StorageTest, StreamOfMoreThanHundredMebibytesRoundTrips) {
  const std::u16string path = Path("big.voj");
  constexpr size_t kPiece = 1 << 20, kPieces = 101;
  uint32_t written = 0;
  std::string piece = Pattern(kPiece, 5);
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateTransacted, 0, &root));
    Ref<IStream> s;
    ASSERT_EQ(S_OK, root->CreateStream(u"big", kCreateChild, 0, 0, &s));
    for (size_t i = 0; i < kPieces; ++i) {
      piece[0] = char(i);  // no two pieces alike, so a misplaced sector shows
      written = uint32_t(crc32(written, reinterpret_cast<const Bytef*>(piece.data()), kPiece));
      ULONG put = 0;
      ASSERT_EQ(S_OK, s->Write(piece.data(), kPiece, &put));
    }
    // Written while the large stream is still open, so the save has to place a small stream beside
    // it.
    PutStream(root.get(), u"small", "tail");
    s.reset();
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root));
  Ref<IStream> s;
  ASSERT_EQ(S_OK, root->OpenStream(u"big", nullptr, kChildRead, 0, &s));
  uint32_t read = 0;
  size_t total = 0;
  // One and a half pieces, so that reads run across the borders of the written pieces: when the
  // buffer is filled each time, 67 reads cover 100.5 MiB and the 68th returns the last half.
  std::string buf(kPiece * 3 / 2, '\0');
  for (;;) {
    ULONG got = 0;
    ASSERT_EQ(S_OK, s->Read(buf.data(), ULONG(buf.size()), &got));
    // The end of the stream is S_OK with a count of 0, not an error, so the count has to end the
    // loop.
    if (!got) break;
    read = uint32_t(crc32(read, reinterpret_cast<const Bytef*>(buf.data()), got));
    total += got;
  }
  EXPECT_EQ(kPiece * kPieces, total);
  EXPECT_EQ(written, read);
  EXPECT_EQ("tail", GetStream(root.get(), u"small"));
}

TEST_F(StorageTest, TransactedChangesStayInvisibleUntilCommitAndRevertDropsThem) {
  const std::u16string path = Path("t.voj");
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateTransacted, 0, &root));
    PutStream(root.get(), u"@Header", "v1");
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  Ref<IStorage> writer;
  ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenForWriting, nullptr, 0, &writer));
  PutStream(writer.get(), u"@Header", "v2");
  PutStream(writer.get(), u"@Usage", "u");
  // Opens the file anew on each call and returns the header text and the number of elements, as in
  // "v1/1". The reader denies nothing to others, which lets it open the file while the writer has
  // it open.
  auto readerSees = [&]() {
    Ref<IStorage> reader;
    EXPECT_EQ(S_OK,
              StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_NONE, nullptr, 0, &reader));
    return reader ? GetStream(reader.get(), u"@Header") + "/" + std::to_string(Names(reader.get()).size())
                  : "";
  };
  // The writer has already replaced the header and added a second element, but the file still
  // shows the last committed state.
  EXPECT_EQ("v1/1", readerSees());
  ASSERT_EQ(S_OK, writer->Commit(STGC_DEFAULT));
  EXPECT_EQ("v2/2", readerSees());

  // This stream stays open across the revert. Meanwhile one committed element is destroyed and an
  // uncommitted one is added, so Revert has to undo both kinds of change.
  Ref<IStream> open;
  ASSERT_EQ(S_OK, writer->OpenStream(u"@Usage", nullptr, kChild, 0, &open));
  ASSERT_EQ(S_OK, writer->DestroyElement(u"@Header"));
  PutStream(writer.get(), u"@Extra", "x");
  ASSERT_EQ(S_OK, writer->Revert());
  // The result is the last commit, not the state at opening: "v2" is back and "@Extra" is gone.
  // "@Usage" comes first because it is one character shorter than "@Header".
  EXPECT_EQ((std::vector<std::u16string>{u"@Usage", u"@Header"}), Names(writer.get()));
  EXPECT_EQ("v2", GetStream(writer.get(), u"@Header"));
  // Elements opened before the revert are gone with it.
  ULONG got;
  char c;
  EXPECT_EQ(STG_E_REVERTED, open->Read(&c, 1, &got));
  writer.reset();
  // Released without another commit, the writer leaves the file as its last commit made it.
  EXPECT_EQ("v2/2", readerSees());
}

// Follows a change through two levels of transaction. The child's Commit hands its changes to the
// root, where other opens of the child see them; the root's Commit is what puts them in the file.
// Revert, or a release without Commit, drops the child's changes before they reach the root.
TEST_F(StorageTest, TransactedChildStorageCommitsIntoItsParent) {
  const std::u16string path = Path("child.voj");
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateTransacted, 0, &root));
  Ref<IStorage> child;
  ASSERT_EQ(S_OK, root->CreateStorage(u"@Details", kCreateChild, 0, 0, &child));
  // The child is released before it is opened again as transacted, because an element that is open
  // for writing refuses a second such open.
  child.reset();
  ASSERT_EQ(S_OK, root->OpenStorage(u"@Details", nullptr, kChild | STGM_TRANSACTED, nullptr, 0, &child));
  PutStream(child.get(), u"dropped", "1");
  ASSERT_EQ(S_OK, child->Revert());
  EXPECT_TRUE(Names(child.get()).empty());
  PutStream(child.get(), u"kept", "2");
  ASSERT_EQ(S_OK, child->SetClass(kClassA));
  child.reset();  // released without commit: nothing reaches the parent
  ASSERT_EQ(S_OK, root->OpenStorage(u"@Details", nullptr, kChild | STGM_TRANSACTED, nullptr, 0, &child));
  EXPECT_TRUE(Names(child.get()).empty());
  PutStream(child.get(), u"kept", "2");
  ASSERT_EQ(S_OK, child->Commit(STGC_DEFAULT));
  child.reset();
  // Opened through the same root before the root commits, so this reads what the child's commit
  // passed up, not what is in the file.
  ASSERT_EQ(S_OK, root->OpenStorage(u"@Details", nullptr, kChildRead, nullptr, 0, &child));
  EXPECT_EQ("2", GetStream(child.get(), u"kept"));
  child.reset();
  ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  // The root is released and the file opened again, so the last check reads the saved bytes.
  root.reset();
  ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root));
  ASSERT_EQ(S_OK, root->OpenStorage(u"@Details", nullptr, kChildRead, nullptr, 0, &child));
  EXPECT_EQ("2", GetStream(child.get(), u"kept"));
}

// Without STGM_TRANSACTED nothing here calls Commit: releasing the root has to write the changes.
// This is checked once for a new file and once for a stream replaced in an existing file.
TEST_F(StorageTest, DirectModeWritesThroughWhenTheRootIsReleased) {
  const std::u16string path = Path("direct.vpj");
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root));
    Ref<IStorage> second;
    // The mode has no STGM_CREATE, so an existing file is refused rather than replaced, and the
    // first root goes on working.
    EXPECT_EQ(STG_E_FILEALREADYEXISTS,
              StgCreateDocfile(path.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &second));
    PutStream(root.get(), u"@Header", "page count 0");
    // Revert succeeds in direct mode but must leave "@Header" alone, as the read after the next
    // open shows.
    ASSERT_EQ(S_OK, root->Revert());  // no transaction: nothing to drop
  }
  Ref<IStorage> root;
  ASSERT_EQ(S_OK,
            StgOpenStorage(path.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root));
  EXPECT_EQ("page count 0", GetStream(root.get(), u"@Header"));
  PutStream(root.get(), u"@Header", "page count 7");
  root.reset();
  ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root));
  EXPECT_EQ("page count 7", GetStream(root.get(), u"@Header"));
}

TEST_F(StorageTest, CommitInterruptedBeforeItsRenameLeavesThePreviousFile) {
  const std::u16string path = Path("safe.voj");
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateTransacted, 0, &root));
    PutStream(root.get(), u"@Header", Pattern(9000, 1));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  // Taken as raw bytes, so the later comparison covers the whole file and not just the streams
  // that can be read from it.
  const std::string before = velmora::test::ReadFileBytes(dir / "safe.voj");
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenForWriting, nullptr, 0, &root));
    PutStream(root.get(), u"@Header", Pattern(20000, 2));
    // Makes the next commit stop after the new file is written and before it takes the old one's
    // name. The code passed here is the one that Commit must return.
    stg::testing::FailNextCommitBeforeRename(STG_E_MEDIUMFULL);
    EXPECT_EQ(STG_E_MEDIUMFULL, root->Commit(STGC_DEFAULT));
  }
  EXPECT_EQ(before, velmora::test::ReadFileBytes(dir / "safe.voj"));
  // Adds one for each regular file in the directory. The job itself is the one that may remain; a
  // second would be the new file of the failed commit.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(1u, files) << "the half-done file is removed";
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root));
  EXPECT_EQ(Pattern(9000, 1), GetStream(root.get(), u"@Header"));
}

// A commit puts a newly made file in the place of the old one, so the owner, group and mode do not
// carry over by themselves and have to be set on the new file. The ids and the mode are chosen to
// differ from what a new file would normally get.
TEST_F(StorageTest, CommitKeepsTheOwnerGroupAndModeOfTheFile) {
  const std::u16string path = Path("owned.voj");
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateTransacted, 0, &root));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  const std::string file = (dir / "owned.voj").string();
  // The ids belong to neither the test's user nor its group, and changing a file's owner needs
  // privileges. Without them the test is skipped, not failed.
  if (::chown(file.c_str(), 4242, 4343) != 0) GTEST_SKIP() << "giving a file away needs privileges";
  ASSERT_EQ(0, ::chmod(file.c_str(), 0640));
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenForWriting, nullptr, 0, &root));
    PutStream(root.get(), u"@Header", Pattern(70000, 4));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  struct stat st;
  ASSERT_EQ(0, ::stat(file.c_str(), &st));
  EXPECT_EQ(4242u, st.st_uid);
  EXPECT_EQ(4343u, st.st_gid);
  // The mask removes the file type bits from st_mode and keeps the permission bits together with
  // set-user-id, set-group-id and sticky.
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

// The disk really fills up (a file size limit in a child process): the save reports it, and
// the job keeps its previous bytes, in transacted and in direct mode alike.
TEST_F(StorageTest, FullDiskDuringSaveLeavesThePreviousFile) {
  const std::u16string path = Path("full.voj");
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateTransacted, 0, &root));
    PutStream(root.get(), u"@Header", Pattern(9000, 1));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  const std::string before = velmora::test::ReadFileBytes(dir / "full.voj");
  // Runs once with a transacted open and once with a direct one. Both passes start from the same
  // bytes, because the pass before must have left the file unchanged.
  for (DWORD mode : {kOpenForWriting, DWORD(STGM_READWRITE | STGM_SHARE_EXCLUSIVE)}) {
    SCOPED_TRACE(mode);
    // The pipe carries the child's HRESULT back as raw bytes; an exit status would be too narrow
    // for it.
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    // The limit is set in a child process because a lowered hard limit cannot be raised again
    // without privileges and would stay for the tests that follow.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      // 256 KiB per file, a quarter of the 1 MiB stream written below. With SIGXFSZ ignored, a
      // write past the limit returns an error instead of killing the child, so the storage code
      // gets to handle it.
      struct rlimit limit = {256 * 1024, 256 * 1024};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      HRESULT hr = E_FAIL;
      // Plain pointers with explicit releases: the child leaves through _exit, which runs no
      // destructors.
      IStorage* root = nullptr;
      if (SUCCEEDED(hr = StgOpenStorage(path.c_str(), nullptr, mode, nullptr, 0, &root))) {
        IStream* s = nullptr;
        if (SUCCEEDED(hr = root->CreateStream(u"@Images", kCreateChild, 0, 0, &s))) {
          const std::string big = Pattern(1 << 20, 3);
          ULONG put = 0;
          // The result is not looked at here. The code sent to the parent is the one from Commit,
          // which must report the full disk in both modes.
          s->Write(big.data(), ULONG(big.size()), &put);
          s->Release();
          hr = root->Commit(STGC_DEFAULT);
        }
        // Released before the result is sent, so anything that a direct-mode release does to the
        // file is over when the parent compares the bytes.
        root->Release();
      }
      (void)!::write(fds[1], &hr, sizeof hr);
      ::_exit(0);
    }
    HRESULT hr = S_OK;
    EXPECT_EQ(ssize_t(sizeof hr), ::read(fds[0], &hr, sizeof hr));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(STG_E_MEDIUMFULL, hr);
    EXPECT_EQ(before, velmora::test::ReadFileBytes(dir / "full.voj"));
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(1u, files) << "the half-written file is removed";
  }
}

// A commit stopped by a failing call at any of its steps (making the new file, each write or
// kernel copy into it from memory, the spool or the old file, its size, its flush, the rename)
// reports the failure and leaves the previous file whole, with no new file beside it. Past the
// last step the same changes commit.
TEST_F(StorageTest, CommitFailingAtAnyStepLeavesThePreviousFileWhole) {
  const std::u16string path = Path("steps.voj");
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateTransacted, 0, &root));
    PutStream(root.get(), u"@Header", Pattern(9000, 1));
    PutStream(root.get(), u"@Kept", Pattern(300000, 2));
    PutStream(root.get(), u"@Small", Pattern(100, 3));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  const std::string before = velmora::test::ReadFileBytes(dir / "steps.voj");
  // Part of the changes in memory, the rest in the spool.
  stg::testing::SetMemoryBudget(256 * 1024);
  // Declared outside the loop because its final value is used afterwards: it is the number of
  // passes whose commit failed, one for each step that could be made to fail.
  int step = 0;
  // Each pass opens the unchanged file, makes the same changes and lets the call numbered step
  // fail. The first pass whose number lies beyond the last call commits and ends the loop. The
  // bound of 100 stops a commit that keeps failing from looping for ever.
  for (;; ++step) {
    SCOPED_TRACE(step);
    ASSERT_LT(step, 100) << "the commit never succeeds";
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenForWriting, nullptr, 0, &root));
    // The 1 MiB stream is larger than the 256 KiB memory budget, so part of it has to go to the
    // spool. "@Kept" is not touched, so the commit must copy it from the old file.
    PutStream(root.get(), u"@Images", Pattern(1 << 20, 4));
    PutStream(root.get(), u"@Header", Pattern(20000, 5));
    PutStream(root.get(), u"@Small", Pattern(200, 6));
    // Even steps fail with EIO and odd ones with ENOSPC, so both translations are checked: EIO
    // becomes STG_E_WRITEFAULT and ENOSPC becomes STG_E_MEDIUMFULL. Step 3, for example, expects
    // STG_E_MEDIUMFULL.
    const int err = step % 2 ? ENOSPC : EIO;
    stg::testing::FailCommitCall(step, err);
    const HRESULT hr = root->Commit(STGC_DEFAULT);
    if (SUCCEEDED(hr)) break;
    EXPECT_EQ(err == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT, hr);
    // Releasing the root with its changes uncommitted must not write them either; the byte
    // comparison comes after it for that reason.
    root.reset();
    ASSERT_EQ(before, velmora::test::ReadFileBytes(dir / "steps.voj"));
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(1u, files) << "the half-done file is removed";
  }
  // Both settings belong to the process and not to a storage object, so they are put back for the
  // tests that follow. The largest size_t value stands for a budget without a practical limit.
  stg::testing::FailCommitCall(-1, 0);
  stg::testing::SetMemoryBudget(~size_t(0));
  // Making, writes from memory, copies from the spool and the old file, size, flush, rename.
  EXPECT_GE(step, 7);
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root));
  EXPECT_EQ(Pattern(1 << 20, 4), GetStream(root.get(), u"@Images"));
  EXPECT_EQ(Pattern(20000, 5), GetStream(root.get(), u"@Header"));
  EXPECT_EQ(Pattern(300000, 2), GetStream(root.get(), u"@Kept"));
  EXPECT_EQ(Pattern(200, 6), GetStream(root.get(), u"@Small"));
}

// Works through the element operations on one transacted root that is never committed, so
// everything checked here is the state in memory. The steps build on each other: the names left by
// one are the starting point of the next.
TEST_F(StorageTest, CopyMoveRenameAndDestroyElements) {
  Ref<IStorage> root, images, other;
  ASSERT_EQ(S_OK, StgCreateDocfile(Path("ops.voj").c_str(), kCreateTransacted, 0, &root));
  ASSERT_EQ(S_OK, root->CreateStorage(u"@Images-Individual", kCreateChild, 0, 0, &images));
  {
    Ref<IStorage> img;
    ASSERT_EQ(S_OK, images->CreateStorage(u"-one", kCreateChild, 0, 0, &img));
    ASSERT_EQ(S_OK, img->SetClass(kClassB));
    PutStream(img.get(), u"@Bitmap-Final", Pattern(5000, 1));
    PutStream(img.get(), u"@Bitmap-Draft", Pattern(300, 2));
  }
  PutStream(images.get(), u"@List", "list");

  // Copy within the same storage keeps the source; the copy is independent of it.
  ASSERT_EQ(S_OK, images->MoveElementTo(u"-one", images.get(), u"-two", STGMOVE_COPY));
  {
    Ref<IStorage> two;
    ASSERT_EQ(S_OK, images->OpenStorage(u"-two", nullptr, kChild, nullptr, 0, &two));
    PutStream(two.get(), u"@Bitmap-Draft", "changed");
  }
  {
    // "-two" was changed in the block before. The draft of "-one" must still have its first bytes,
    // and its class must still be set.
    Ref<IStorage> one;
    ASSERT_EQ(S_OK, images->OpenStorage(u"-one", nullptr, kChildRead, nullptr, 0, &one));
    EXPECT_EQ(Pattern(300, 2), GetStream(one.get(), u"@Bitmap-Draft"));
    STATSTG st;
    ASSERT_EQ(S_OK, one->Stat(&st, STATFLAG_NONAME));
    EXPECT_EQ(kClassB, st.clsid);
  }
  // The new name goes to the copy. After that "-three" is taken, so renaming to it fails, and
  // "-two" is gone, so renaming from it fails.
  ASSERT_EQ(S_OK, images->RenameElement(u"-two", u"-three"));
  EXPECT_EQ(STG_E_FILEALREADYEXISTS, images->RenameElement(u"-one", u"-three"));
  EXPECT_EQ(STG_E_FILENOTFOUND, images->RenameElement(u"-two", u"-four"));
  // Shorter names come first, so the order is by the lengths 4, 5 and 6, not by the characters.
  EXPECT_EQ((std::vector<std::u16string>{u"-one", u"@List", u"-three"}), Names(images.get()));

  // Moving to another storage removes the source.
  ASSERT_EQ(S_OK, root->CreateStorage(u"@Images-Group", kCreateChild, 0, 0, &other));
  // Moves and renames in one call: "-three" leaves images and appears as "-3" in the other
  // storage.
  ASSERT_EQ(S_OK, images->MoveElementTo(u"-three", other.get(), u"-3", STGMOVE_MOVE));
  EXPECT_EQ((std::vector<std::u16string>{u"-one", u"@List"}), Names(images.get()));
  EXPECT_EQ((std::vector<std::u16string>{u"-3"}), Names(other.get()));

  // CopyTo with exclusions: no streams, and not "-one" by name.
  Ref<IStorage> target;
  ASSERT_EQ(S_OK, root->CreateStorage(u"target", kCreateChild, 0, 0, &target));
  // An interface id in the list leaves out the elements of that kind. Excluding IStream keeps
  // "@List" back and lets the storage "-one" through.
  const IID noStreams[] = {IID_IStream};
  ASSERT_EQ(S_OK, images->CopyTo(1, noStreams, nullptr, target.get()));
  EXPECT_EQ((std::vector<std::u16string>{u"-one"}), Names(target.get()));
  // The exclusion list has no count and ends with a null pointer. Its entries are pointers to
  // writable characters, which is why the name is an array and not a literal.
  OLECHAR name[] = u"-one";
  LPOLESTR exclude[] = {name, nullptr};
  // Removes what the first copy brought, so that "-one" could be in the target afterwards only if
  // the exclusion by name did not work.
  ASSERT_EQ(S_OK, target->DestroyElement(u"-one"));
  ASSERT_EQ(S_OK, images->CopyTo(0, nullptr, exclude, target.get()));
  EXPECT_EQ((std::vector<std::u16string>{u"@List"}), Names(target.get()));
  // The target lies below root, so the copy would include its own destination.
  EXPECT_EQ(STG_E_ACCESSDENIED, root->CopyTo(0, nullptr, nullptr, target.get())) << "a copy into itself";

  // Destroying an open element reverts its open instance.
  Ref<IStream> list;
  // This open stream serves two checks: a second open for writing is refused while it exists, and
  // after the element is destroyed its next write returns STG_E_REVERTED.
  ASSERT_EQ(S_OK, images->OpenStream(u"@List", nullptr, kChild, 0, &list));
  Ref<IStream> again;
  EXPECT_EQ(STG_E_ACCESSDENIED, images->OpenStream(u"@List", nullptr, kChild, 0, &again)) << "already open";
  ASSERT_EQ(S_OK, images->DestroyElement(u"@List"));
  ULONG put;
  EXPECT_EQ(STG_E_REVERTED, list->Write("x", 1, &put));
  EXPECT_EQ(STG_E_FILENOTFOUND, images->DestroyElement(u"@List"));
}

TEST_F(StorageTest, ErrorCodesForNamesFlagsAndFiles) {
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, StgCreateDocfile(Path("e.voj").c_str(), kCreateTransacted, 0, &root));
  Ref<IStream> s;
  struct NameCase {
    const char16_t* name;
    HRESULT expected;
  } names[] = {{u"1234567890123456789012345678901", S_OK},
               {u"12345678901234567890123456789012", STG_E_INVALIDNAME},
               {u"a/b", STG_E_INVALIDNAME},
               {u"a\\b", STG_E_INVALIDNAME},
               {u"a:b", STG_E_INVALIDNAME},
               {u"a!b", STG_E_INVALIDNAME},
               {u"", STG_E_INVALIDNAME},
               {u"\x05SummaryInformation", S_OK}};
  for (const auto& c : names)
    EXPECT_EQ(c.expected, root->CreateStream(c.name, kCreateChild, 0, 0, &s)) << c.expected;
  EXPECT_EQ(STG_E_INVALIDPOINTER, root->CreateStream(nullptr, kCreateChild, 0, 0, &s));
  s.reset();
  PutStream(root.get(), u"x", "1");
  // With kChild an existing element is left alone and reported; with kCreateChild it would be
  // replaced.
  EXPECT_EQ(STG_E_FILEALREADYEXISTS, root->CreateStream(u"x", kChild, 0, 0, &s));
  EXPECT_EQ(STG_E_FILENOTFOUND, root->OpenStream(u"missing", nullptr, kChild, 0, &s));
  EXPECT_EQ(STG_E_INVALIDPOINTER, root->OpenStorage(u"x", nullptr, kChild, nullptr, 0, nullptr));
  Ref<IStorage> sub;
  EXPECT_EQ(STG_E_FILENOTFOUND, root->OpenStorage(u"x", nullptr, kChild, nullptr, 0, &sub))
      << "a stream, not a storage";
  // Elements inside a storage must be opened with exclusive sharing, so a request that merely
  // denies writing is a flag error, not a sharing conflict.
  EXPECT_EQ(STG_E_INVALIDFLAG,
            root->OpenStream(u"x", nullptr, STGM_READWRITE | STGM_SHARE_DENY_WRITE, 0, &s));
  // The access bits have three defined values: 0 for reading, 1 for writing and 2 for both. The
  // value 3 is refused.
  EXPECT_EQ(STG_E_INVALIDFLAG, root->OpenStream(u"x", nullptr, STGM_SHARE_EXCLUSIVE | 3, 0, &s));
  root.reset();

  // A missing file and a missing directory have different codes, for opening and for creating
  // alike.
  EXPECT_EQ(STG_E_FILENOTFOUND,
            StgOpenStorage(Path("none.voj").c_str(), nullptr, kOpenForWriting, nullptr, 0, &root));
  EXPECT_EQ(STG_E_PATHNOTFOUND,
            StgOpenStorage(Path("no/none.voj").c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root));
  EXPECT_EQ(STG_E_PATHNOTFOUND, StgCreateDocfile(Path("no/none.voj").c_str(), kCreateTransacted, 0, &root));
  velmora::test::WriteFileBytes(dir / "plain.txt", "just text, no compound file");
  // An ordinary file that is no compound file gets this code when opened, not one that speaks of
  // its header. StgIsStorageFile answers S_FALSE for it, which is a success code, so callers must
  // compare with S_OK.
  EXPECT_EQ(STG_E_FILEALREADYEXISTS,
            StgOpenStorage(Path("plain.txt").c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root));
  EXPECT_EQ(S_FALSE, StgIsStorageFile(Path("plain.txt").c_str()));
  // This file was created in transacted mode and released without a commit. It still has to be a
  // valid compound file, so creation itself writes an empty one.
  EXPECT_EQ(S_OK, StgIsStorageFile(Path("e.voj").c_str()));
  EXPECT_EQ(STG_E_FILENOTFOUND, StgIsStorageFile(Path("none.voj").c_str()));
  EXPECT_EQ(STG_E_FILEALREADYEXISTS,
            StgCreateDocfile(Path("plain.txt").c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root));
}

// Follows one stream's position and size through seeking, cloning, shrinking, growing and copying.
// The steps depend on each other, because each starts from the position or size that the one
// before left.
TEST_F(StorageTest, StreamSeekSizeCloneAndCopy) {
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, StgCreateDocfile(Path("s.voj").c_str(), kCreateTransacted, 0, &root));
  Ref<IStream> a, b, clone;
  ASSERT_EQ(S_OK, root->CreateStream(u"a", kCreateChild, 0, 0, &a));
  WriteAll(a.get(), Pattern(5000, 1));
  LARGE_INTEGER off;
  ULARGE_INTEGER pos, size;
  off.QuadPart = -10;
  ASSERT_EQ(S_OK, a->Seek(off, STREAM_SEEK_END, &pos));
  EXPECT_EQ(4990u, pos.QuadPart);
  // From 4990 this would lead to -10, before the start. The seek is refused and the position must
  // stay at 4990, which the read through the clone confirms.
  off.QuadPart = -5000;
  EXPECT_EQ(STG_E_INVALIDFUNCTION, a->Seek(off, STREAM_SEEK_CUR, &pos));
  // The clone starts at the position of its original, so its first read returns the last ten of
  // the 5000 bytes.
  ASSERT_EQ(S_OK, a->Clone(&clone));
  char ten[10];
  ULONG got;
  ASSERT_EQ(S_OK, clone->Read(ten, 10, &got));
  EXPECT_EQ(Pattern(5000, 1).substr(4990), std::string(ten, got));
  ASSERT_EQ(S_OK, clone->Read(ten, 10, &got));
  EXPECT_EQ(0u, got) << "reading at the end gives nothing, without an error";
  // Shrinks to 3000 bytes and then grows to 3500. The 500 new bytes must be zeros and not the old
  // bytes that stood there before.
  size.QuadPart = 3000;
  ASSERT_EQ(S_OK, a->SetSize(size));  // crosses from the regular to the mini sectors on save
  size.QuadPart = 3500;
  ASSERT_EQ(S_OK, a->SetSize(size));
  std::string expect = Pattern(5000, 1).substr(0, 3000) + std::string(500, '\0');
  EXPECT_EQ(expect, storagetests::ReadAll(a.get()));

  ASSERT_EQ(S_OK, root->CreateStream(u"b", kCreateChild, 0, 0, &b));
  // CopyTo copies from the current position, so the source is first set back to its start.
  off.QuadPart = 0;
  a->Seek(off, STREAM_SEEK_SET, nullptr);
  ULARGE_INTEGER want, r, w;
  // More than the stream holds: the copy stops at the end with S_OK, and both counts report 3500.
  want.QuadPart = 100000;
  ASSERT_EQ(S_OK, a->CopyTo(b.get(), want, &r, &w));
  EXPECT_EQ(3500u, r.QuadPart);
  EXPECT_EQ(3500u, w.QuadPart);
  EXPECT_EQ(expect, storagetests::ReadAll(b.get()));
  // Released first, since a stream that is open for writing cannot be opened again.
  b.reset();
  Ref<IStream> readOnly;
  ASSERT_EQ(S_OK, root->OpenStream(u"b", nullptr, kChildRead, 0, &readOnly));
  EXPECT_EQ(STG_E_ACCESSDENIED, readOnly->Write("x", 1, &got));
  STATSTG st;
  ASSERT_EQ(S_OK, readOnly->Stat(&st, STATFLAG_DEFAULT));
  EXPECT_EQ(std::u16string(u"b"), st.pwcsName);
  EXPECT_EQ(DWORD(STGTY_STREAM), st.type);
  EXPECT_EQ(DWORD(kChildRead), st.grfMode);
  CoTaskMemFree(st.pwcsName);
}

// A whole stream copied into an empty one: each side changes on its own afterwards, both before and
// after a commit, for bytes written in this session and for bytes still in the opened file.
TEST_F(StorageTest, WholeStreamCopiesChangeApart) {
  const std::u16string path = Path("w.voj");
  const std::string big = Pattern(200000, 3), small = Pattern(700, 4);
  // Copies one stream into a new one and then appends to both, "tail" to the copy and "more" to
  // the source. Neither is positioned before its write, so this also checks that CopyTo leaves
  // both positions at the end of the copied bytes.
  const auto copyWhole = [](IStorage* stg, const char16_t* from, const char16_t* to) {
    Ref<IStream> a, b;
    ASSERT_EQ(S_OK, stg->OpenStream(from, nullptr, kChildWrite, 0, &a));
    ASSERT_EQ(S_OK, stg->CreateStream(to, kCreateChild, 0, 0, &b));
    ULARGE_INTEGER all, r, w;
    // The largest count, meaning everything up to the end of the source.
    all.QuadPart = ~0ull;
    ASSERT_EQ(S_OK, a->CopyTo(b.get(), all, &r, &w));
    EXPECT_EQ(r.QuadPart, w.QuadPart);
    ULONG got = 0;
    ASSERT_EQ(S_OK, b->Write("tail", 4, &got)) << "the copy goes on where the copied bytes end";
    ASSERT_EQ(S_OK, a->Write("more", 4, &got));
  };
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateTransacted, 0, &root));
    PutStream(root.get(), u"big", big);
    PutStream(root.get(), u"small", small);
    copyWhole(root.get(), u"big", u"big2");
    copyWhole(root.get(), u"small", u"small2");
    // Overwrites three bytes in the middle of the source after the copy was made. If the two
    // shared their bytes, the change would show in "big2".
    Ref<IStream> a;
    ASSERT_EQ(S_OK, root->OpenStream(u"big", nullptr, kChildWrite, 0, &a));
    LARGE_INTEGER at;
    at.QuadPart = 70000;
    ASSERT_EQ(S_OK, a->Seek(at, STREAM_SEEK_SET, nullptr));
    ULONG got = 0;
    ASSERT_EQ(S_OK, a->Write("XYZ", 3, &got));
    // Comparing checksums keeps a failure message down to two numbers instead of 200 KB of text.
    EXPECT_EQ(Crc(big + "tail"), Crc(GetStream(root.get(), u"big2")));
    EXPECT_EQ(Crc(small + "tail"), Crc(GetStream(root.get(), u"small2")));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  // The source as it should be after both changes: "more" appended by copyWhole, then three bytes
  // replaced in place, which leaves the length at 200004.
  std::string changed = big + "more";
  changed.replace(70000, 3, "XYZ");
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenForWriting, nullptr, 0, &root));
    EXPECT_EQ(Crc(changed), Crc(GetStream(root.get(), u"big")));
    EXPECT_EQ(Crc(big + "tail"), Crc(GetStream(root.get(), u"big2")));
    EXPECT_EQ(Crc(small + "more"), Crc(GetStream(root.get(), u"small")));
    EXPECT_EQ(Crc(small + "tail"), Crc(GetStream(root.get(), u"small2")));
    // Bytes still in the file, copied and then changed on both sides.
    copyWhole(root.get(), u"big2", u"big3");
    // "big2" already ended in "tail" when it was copied. The copy therefore ends in "tailtail" and
    // the source in "tailmore", both 200008 bytes long.
    EXPECT_EQ(Crc(big + "tailmore"), Crc(GetStream(root.get(), u"big2")));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root));
  EXPECT_EQ(Crc(big + "tailmore"), Crc(GetStream(root.get(), u"big2")));
  EXPECT_EQ(Crc(big + "tailtail"), Crc(GetStream(root.get(), u"big3")));
  EXPECT_EQ(Crc(changed), Crc(GetStream(root.get(), u"big")));
}

// The sorted order is a, b, c, dd. Skip(1) passes "a" and the clone is taken there, so reading the
// original to its end must not move the clone: it still gives "b" first.
TEST_F(StorageTest, EnumeratorNextSkipResetAndClone) {
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, StgCreateDocfile(Path("n.voj").c_str(), kCreateTransacted, 0, &root));
  for (const char16_t* n : {u"c", u"a", u"b", u"dd"}) PutStream(root.get(), n, "x");
  Ref<IEnumSTATSTG> e, c;
  ASSERT_EQ(S_OK, root->EnumElements(0, nullptr, 0, &e));
  STATSTG st[3];
  ULONG got = 0;
  ASSERT_EQ(S_OK, e->Skip(1));
  ASSERT_EQ(S_OK, e->Clone(&c));
  ASSERT_EQ(S_OK, e->Next(3, st, &got));
  ASSERT_EQ(3u, got);
  EXPECT_EQ(std::u16string(u"b"), st[0].pwcsName);
  EXPECT_EQ(std::u16string(u"dd"), st[2].pwcsName);
  // Next hands over one allocated name per element, and the caller has to free each of them.
  for (auto& s : st) CoTaskMemFree(s.pwcsName);
  EXPECT_EQ(S_FALSE, e->Next(1, st, &got));
  EXPECT_EQ(0u, got);
  // The count may be null when a single element is asked for; the return code then tells whether
  // there was one.
  ASSERT_EQ(S_OK, c->Next(1, st, nullptr));
  EXPECT_EQ(std::u16string(u"b"), st[0].pwcsName);
  CoTaskMemFree(st[0].pwcsName);
  ASSERT_EQ(S_OK, e->Reset());
  ASSERT_EQ(S_OK, e->Next(1, st, nullptr));
  EXPECT_EQ(std::u16string(u"a"), st[0].pwcsName);
  CoTaskMemFree(st[0].pwcsName);
  // Three elements are left after "a", fewer than the ten to skip, and S_FALSE says so.
  EXPECT_EQ(S_FALSE, e->Skip(10));
}

// Each object answers its own interfaces, with one identity; a new object holds one reference
// for its caller, and none counts in the module's lock (they never keep a plug-in loaded).
TEST_F(StorageTest, ObjectsAnswerTheirInterfacesAndReferences) {
  // Taken before the first object exists and compared as a difference, since other parts of the
  // process may hold locks of their own.
  const LONG moduleLocks = velmora::com::Module().GetLockCount();
  Ref<IStorage> root, sub;
  Ref<IStream> stream, clone;
  Ref<IEnumSTATSTG> e, eclone;
  ASSERT_EQ(S_OK, StgCreateDocfile(Path("q.voj").c_str(), kCreateTransacted, 0, &root));
  ASSERT_EQ(S_OK, root->CreateStorage(u"sub", kCreateChild, 0, 0, &sub));
  ASSERT_EQ(S_OK, root->CreateStream(u"s", kCreateChild, 0, 0, &stream));
  ASSERT_EQ(S_OK, stream->Clone(&clone));
  ASSERT_EQ(S_OK, root->EnumElements(0, nullptr, 0, &e));
  ASSERT_EQ(S_OK, e->Clone(&eclone));
  EXPECT_EQ(moduleLocks, velmora::com::Module().GetLockCount());

  // Which of IUnknown, IStorage, IStream, ISequentialStream, IEnumSTATSTG each one answers.
  const IID* iids[] = {&IID_IUnknown, &IID_IStorage, &IID_IStream, &IID_ISequentialStream, &IID_IEnumSTATSTG};
  // Asks object for each interface in the list and returns one digit for each, in list order, with
  // 1 for answered. "10110", for instance, stands for IUnknown, IStream and ISequentialStream.
  const auto answers = [&](IUnknown* object) {
    std::string out;
    for (const IID* iid : iids) {
      // Starts as a value that is not null, so the check below notices when a refused query does
      // not clear the pointer.
      void* p = reinterpret_cast<void*>(1);
      HRESULT hr = object->QueryInterface(*iid, &p);
      if (hr == S_OK) {
        // Asking the returned interface for IUnknown must lead back to the pointer the test
        // started from, which is how COM callers tell whether two pointers mean one object. Each
        // successful query adds a reference, hence the two releases.
        IUnknown* unknown = nullptr;
        EXPECT_EQ(S_OK, static_cast<IUnknown*>(p)->QueryInterface(IID_IUnknown,
                                                                  reinterpret_cast<void**>(&unknown)));
        EXPECT_EQ(object, unknown) << "one identity";
        unknown->Release();
        static_cast<IUnknown*>(p)->Release();
      } else {
        EXPECT_EQ(E_NOINTERFACE, hr);
        EXPECT_EQ(nullptr, p);
      }
      out += hr == S_OK ? '1' : '0';
    }
    EXPECT_EQ(E_POINTER, object->QueryInterface(IID_IUnknown, nullptr));
    return out;
  };
  EXPECT_EQ("11000", answers(root.get()));
  EXPECT_EQ("11000", answers(sub.get()));
  EXPECT_EQ("10110", answers(stream.get()));
  EXPECT_EQ("10110", answers(clone.get()));
  EXPECT_EQ("10001", answers(e.get()));
  EXPECT_EQ("10001", answers(eclone.get()));

  // AddRef returns the new count, so 2 means that there was one before. The root is checked
  // separately, because its children add to its count.
  for (IUnknown* object :
       std::initializer_list<IUnknown*>{sub.get(), stream.get(), clone.get(), e.get(), eclone.get()}) {
    EXPECT_EQ(2u, object->AddRef()) << "made with one reference";
    EXPECT_EQ(1u, object->Release());
  }
  // Children hold their parent until they go: the caller's reference, the child storage's and
  // the two streams'.
  EXPECT_EQ(5u, root->AddRef());
  // The root had four references and AddRef made five. The two enumerators are still alive but
  // hold none.
  EXPECT_EQ(4u, root->Release());
  sub.reset();
  stream.reset();
  clone.reset();
  // With the storage and both streams gone, the caller's own reference is left, and AddRef makes
  // it two.
  EXPECT_EQ(2u, root->AddRef());
  EXPECT_EQ(1u, root->Release());
}

TEST_F(StorageTest, ShareModesHoldBetweenProcesses) {
  const std::u16string path = Path("shared.voj");
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateTransacted, 0, &root));
    PutStream(root.get(), u"@Header", "h");
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  // Opens tried in a child process while this process holds the file with `held`.
  auto tryInChild = [&](DWORD held, std::vector<DWORD> modes) {
    // Stays open in this process until the lambda returns, which is after the child has tried all
    // its modes.
    Ref<IStorage> holder;
    EXPECT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, held, nullptr, 0, &holder));
    int fds[2];
    EXPECT_EQ(0, ::pipe(fds));
    pid_t pid = ::fork();
    if (pid == 0) {
      // Each successful open is released before the next one, so the modes meet the holder and not
      // each other. One result is sent for each mode, and the parent reads them in the same order.
      for (DWORD m : modes) {
        IStorage* s = nullptr;
        HRESULT hr = StgOpenStorage(path.c_str(), nullptr, m, nullptr, 0, &s);
        if (s) s->Release();
        (void)!::write(fds[1], &hr, sizeof hr);
      }
      ::_exit(0);
    }
    std::vector<HRESULT> out(modes.size());
    for (auto& hr : out) EXPECT_EQ(ssize_t(sizeof hr), ::read(fds[0], &hr, sizeof hr));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    ::close(fds[1]);
    return out;
  };
  const DWORD readDenyNone = STGM_READ | STGM_SHARE_DENY_NONE;
  const DWORD readTransacted = STGM_TRANSACTED | STGM_SHARE_DENY_WRITE;
  // The holder writes and denies writing to others. The two transacted opens, kOpenForWriting and
  // readTransacted, get the lock code, while kOpenReadOnly and the direct exclusive open get the
  // share code. readDenyNone succeeds because it accepts a writer beside it.
  EXPECT_EQ((std::vector<HRESULT>{STG_E_LOCKVIOLATION, STG_E_SHAREVIOLATION, S_OK, STG_E_LOCKVIOLATION,
                                  STG_E_SHAREVIOLATION}),
            tryInChild(kOpenForWriting, {kOpenForWriting, kOpenReadOnly, readDenyNone, readTransacted,
                                         STGM_READWRITE | STGM_SHARE_EXCLUSIVE}));
  // Opens that read and deny writing stand beside each other, but they keep a writer out.
  EXPECT_EQ((std::vector<HRESULT>{S_OK, S_OK, STG_E_SHAREVIOLATION}),
            tryInChild(kOpenReadOnly, {kOpenReadOnly, readTransacted, kOpenForWriting}));
  // A reader that denies nothing does not keep a writer out.
  EXPECT_EQ((std::vector<HRESULT>{S_OK}), tryInChild(readDenyNone, {kOpenForWriting}));
}

TEST_F(StorageTest, ReadOnlyFileRefusesWritingAndOpensReadOnly) {
  const std::u16string path = Path("ro.voj");
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateTransacted, 0, &root));
    PutStream(root.get(), u"@Header", "h");
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  ASSERT_EQ(0, ::chmod((dir / "ro.voj").c_str(), 0444));
  Ref<IStorage> root;
  EXPECT_EQ(STG_E_ACCESSDENIED, StgOpenStorage(path.c_str(), nullptr, kOpenForWriting, nullptr, 0, &root));
  // The mode names no access, which means reading because STGM_READ is 0. The same file that
  // refused a writable open has to open this way.
  ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                 &root));
  STATSTG st;
  ASSERT_EQ(S_OK, root->Stat(&st, STATFLAG_NONAME));
  EXPECT_FALSE(st.grfMode & STGM_READWRITE);
  Ref<IStream> s;
  // A child cannot have more access than its root, so writing is refused when an element is opened
  // or created, and Commit is refused as well.
  EXPECT_EQ(STG_E_ACCESSDENIED, root->OpenStream(u"@Header", nullptr, kChild, 0, &s));
  EXPECT_EQ(STG_E_ACCESSDENIED, root->CreateStream(u"new", kCreateChild, 0, 0, &s));
  EXPECT_EQ(STG_E_ACCESSDENIED, root->Commit(STGC_DEFAULT));
  EXPECT_EQ("h", GetStream(root.get(), u"@Header"));
}

TEST_F(StorageTest, TemporaryDocfileIsDeletedOnRelease) {
  Ref<IStorage> root;
  // With no name given, the storage makes up a file name, and the test learns it from Stat.
  ASSERT_EQ(S_OK, StgCreateDocfile(nullptr, kCreateDirect, 0, &root));
  STATSTG st;
  ASSERT_EQ(S_OK, root->Stat(&st, STATFLAG_DEFAULT));
  // Copied before the string is freed, because it is needed again after the release to check that
  // the file is gone.
  std::u16string name = st.pwcsName;
  CoTaskMemFree(st.pwcsName);
  EXPECT_EQ(S_OK, StgIsStorageFile(name.c_str()));
  PutStream(root.get(), u"x", "1");
  root.reset();
  EXPECT_EQ(STG_E_FILENOTFOUND, StgIsStorageFile(name.c_str()));
}

// A byte array behind ILockBytes, as a design file read from a database blob arrives.
class BytesLockBytes final : public ILockBytes {
 public:
  // Takes over the bytes and starts with one reference, the test's own. The object lives on the
  // stack, so Release counts down without deleting.
  explicit BytesLockBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  // Answers no interface at all, not even IUnknown, so code that uses it has to manage with the
  // ILockBytes pointer it was given.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER off, void* pv, ULONG cb, ULONG* got) override {
    // Limits the read to what is left: with 1536 bytes, a request for 512 at offset 1500 gives 36.
    // At or past the end it gives 0. A short read still returns S_OK, so the count has to be
    // checked.
    size_t n = off.QuadPart >= bytes_.size() ? 0 : std::min<size_t>(cb, bytes_.size() - off.QuadPart);
    std::memcpy(pv, bytes_.data() + off.QuadPart, n);
    *got = ULONG(n);
    return S_OK;
  }
  // The bytes are read-only: writing and changing the size are refused, while Flush succeeds
  // because there is nothing to write.
  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER, const void*, ULONG, ULONG*) override {
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD) override {
    // Clearing the structure leaves the name null, so the caller has nothing to free. The size is
    // what a reader needs to find the end of the bytes.
    std::memset(st, 0, sizeof *st);
    st->type = STGTY_LOCKBYTES;
    st->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }
  ULONG refs() const { return refs_; }

 private:
  std::string bytes_;
  ULONG refs_ = 1;
};

TEST_F(StorageTest, OpensACompoundFileHeldInBytes) {
  {
    Ref<IStorage> root;
    // Direct mode without a commit: the file is complete once the root is released at the end of
    // this block, before it is read back as bytes.
    ASSERT_EQ(S_OK, StgCreateDocfile(Path("design.sst").c_str(), kCreateDirect, 0, &root));
    PutStream(root.get(), u"@Header", Pattern(100, 3));
  }
  BytesLockBytes bytes(velmora::test::ReadFileBytes(dir / "design.sst"));
  Ref<IStorage> root;
  // kChild asks for writing, which these bytes do not support, so the open itself is refused and
  // not a later write.
  EXPECT_EQ(STG_E_ACCESSDENIED, StgOpenStorageOnILockBytes(&bytes, nullptr, kChild, nullptr, 0, &root));
  ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(&bytes, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                             &root));
  EXPECT_EQ(Pattern(100, 3), GetStream(root.get(), u"@Header"));
  // Checked while root is still open: the storage holds no counted reference on the bytes, so they
  // must outlive it. Here root is declared later and therefore destroyed first.
  EXPECT_EQ(1u, bytes.refs());
}

TEST_F(StorageTest, ReleasingTheRootClosesItsFiles) {
  // Counts the entries of /proc/self/fd, a Linux directory with one entry for each open
  // descriptor. The descriptor used for listing is counted too, but equally in both measurements.
  auto openFiles = [] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += !e.path().empty();
    return n;
  };
  const std::u16string path = Path("fd.voj");
  const size_t before = openFiles();
  // Three rounds of creating, committing, opening again and committing without changes, so a
  // descriptor left behind in one of these steps adds up.
  for (int i = 0; i < 3; ++i) {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateTransacted, 0, &root));
    PutStream(root.get(), u"small", "s");
    PutStream(root.get(), u"large", Pattern(100000, 1));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
    root.reset();
    ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenForWriting, nullptr, 0, &root));
    EXPECT_EQ("s", GetStream(root.get(), u"small"));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  EXPECT_EQ(before, openFiles());
}

TEST_F(StorageTest, CommitThroughASymbolicLinkReplacesTheFileItNames) {
  std::filesystem::create_directory(dir / "real");
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(W(dir / "real" / "job.voj").c_str(), kCreateTransacted, 0, &root));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  std::filesystem::create_symlink(dir / "real" / "job.voj", dir / "link.voj");
  Ref<IStorage> root;
  // Opened through the link. A rename onto the link's own path would replace the link with a file,
  // so the commit has to find the file behind it first; the checks below look at both.
  ASSERT_EQ(S_OK, StgOpenStorage(Path("link.voj").c_str(), nullptr, kOpenForWriting, nullptr, 0, &root));
  PutStream(root.get(), u"@Header", "through the link");
  ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  root.reset();
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.voj"));
  ASSERT_EQ(S_OK,
            StgOpenStorage(W(dir / "real" / "job.voj").c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root));
  EXPECT_EQ("through the link", GetStream(root.get(), u"@Header"));
}

TEST_F(StorageTest, DeeplyNestedStoragesRoundTrip) {
  const std::u16string path = Path("deep.voj");
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateDirect, 0, &root));
    std::vector<Ref<IStorage>> chain;
    // A plain pointer to the deepest storage so far. It stays valid because chain holds a
    // reference to that storage, even when the vector moves its elements.
    IStorage* at = root.get();
    for (int i = 0; i < 300; ++i) {
      chain.emplace_back();
      ASSERT_EQ(S_OK, at->CreateStorage(u"level", kCreateChild, 0, 0, &chain.back()));
      at = chain.back().get();
    }
    // Written at the 300th level and released from there upwards: the entries are popped from the
    // back, so a storage goes before the one that contains it.
    PutStream(at, u"bottom", "deep");
    while (!chain.empty()) chain.pop_back();
  }
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root));
  std::vector<Ref<IStorage>> chain;
  IStorage* at = root.get();
  // Opens level by level, since OpenStorage takes one name and not a path.
  for (int i = 0; i < 300; ++i) {
    chain.emplace_back();
    ASSERT_EQ(S_OK, at->OpenStorage(u"level", nullptr, kChildRead, nullptr, 0, &chain.back()));
    at = chain.back().get();
  }
  EXPECT_EQ("deep", GetStream(at, u"bottom"));
  while (!chain.empty()) chain.pop_back();
}

// Passes every call to a storage of ours, as a storage made by another module would look.
class ForeignStorage final : public IStorage {
 public:
  // Keeps the pointer without adding a reference, so the inner storage has to outlive the wrapper.
  explicit ForeignStorage(IStorage* inner) : inner_(inner) {}
  // Refusing every interface leaves no way to ask this object whether it is one of our own, so a
  // copy has to go through the public methods.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Fixed values, because the wrapper lives on the stack and is not managed by its count. They
  // merely look like a live object to the caller.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR* n, DWORD m, DWORD a, DWORD b, IStream** o) override {
    return inner_->CreateStream(n, m, a, b, o);
  }
  HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR* n, void* r, DWORD m, DWORD b, IStream** o) override {
    return inner_->OpenStream(n, r, m, b, o);
  }
  HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR* n, DWORD m, DWORD a, DWORD b,
                                          IStorage** o) override {
    return inner_->CreateStorage(n, m, a, b, o);
  }
  HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR* n, IStorage* p, DWORD m, SNB x, DWORD r,
                                        IStorage** o) override {
    return inner_->OpenStorage(n, p, m, x, r, o);
  }
  HRESULT STDMETHODCALLTYPE CopyTo(DWORD c, const IID* i, SNB x, IStorage* d) override {
    return inner_->CopyTo(c, i, x, d);
  }
  HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR* n, IStorage* d, const OLECHAR* nn,
                                          DWORD f) override {
    return inner_->MoveElementTo(n, d, nn, f);
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD f) override { return inner_->Commit(f); }
  HRESULT STDMETHODCALLTYPE Revert() override { return inner_->Revert(); }
  HRESULT STDMETHODCALLTYPE EnumElements(DWORD a, void* b, DWORD c, IEnumSTATSTG** o) override {
    return inner_->EnumElements(a, b, c, o);
  }
  HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR* n) override { return inner_->DestroyElement(n); }
  HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR* a, const OLECHAR* b) override {
    return inner_->RenameElement(a, b);
  }
  HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR* n, const FILETIME* c, const FILETIME* a,
                                            const FILETIME* m) override {
    return inner_->SetElementTimes(n, c, a, m);
  }
  HRESULT STDMETHODCALLTYPE SetClass(REFCLSID c) override { return inner_->SetClass(c); }
  HRESULT STDMETHODCALLTYPE SetStateBits(DWORD b, DWORD m) override { return inner_->SetStateBits(b, m); }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* s, DWORD f) override { return inner_->Stat(s, f); }

 private:
  IStorage* inner_;
};

TEST_F(StorageTest, CopyAndMoveIntoAStorageOfAnotherModule) {
  Ref<IStorage> src, dst, sub;
  ASSERT_EQ(S_OK, StgCreateDocfile(Path("src.voj").c_str(), kCreateTransacted, 0, &src));
  ASSERT_EQ(S_OK, StgCreateDocfile(Path("dst.voj").c_str(), kCreateTransacted, 0, &dst));
  ASSERT_EQ(S_OK, src->SetClass(kClassA));
  PutStream(src.get(), u"@List", Pattern(5000, 1));
  PutStream(src.get(), u"skip", "x");
  ASSERT_EQ(S_OK, src->CreateStorage(u"-img", kCreateChild, 0, 0, &sub));
  ASSERT_EQ(S_OK, sub->SetClass(kClassB));
  PutStream(sub.get(), u"@Bitmap-Draft", Pattern(100, 2));
  sub.reset();
  // The source is copied into the wrapper, and the results are then read from dst directly.
  ForeignStorage foreign(dst.get());
  OLECHAR skip[] = u"skip";
  LPOLESTR exclude[] = {skip, nullptr};
  ASSERT_EQ(S_OK, src->CopyTo(0, nullptr, exclude, &foreign));
  // "skip" is missing because it was excluded by name. The storage "-img" has to arrive with its
  // stream and its class, and the class of the source itself is copied too.
  EXPECT_EQ((std::vector<std::u16string>{u"-img", u"@List"}), Names(dst.get()));
  EXPECT_EQ(Pattern(5000, 1), GetStream(dst.get(), u"@List"));
  ASSERT_EQ(S_OK, dst->OpenStorage(u"-img", nullptr, kChildRead, nullptr, 0, &sub));
  EXPECT_EQ(Pattern(100, 2), GetStream(sub.get(), u"@Bitmap-Draft"));
  STATSTG st;
  ASSERT_EQ(S_OK, sub->Stat(&st, STATFLAG_NONAME));
  EXPECT_EQ(kClassB, st.clsid);
  sub.reset();
  ASSERT_EQ(S_OK, dst->Stat(&st, STATFLAG_NONAME));
  EXPECT_EQ(kClassA, st.clsid);

  // A move has to copy through the foreign interface and then remove the source element; a copy
  // leaves it. So "-img" goes from src while "skip" stays.
  ASSERT_EQ(S_OK, src->MoveElementTo(u"-img", &foreign, u"-moved", STGMOVE_MOVE));
  ASSERT_EQ(S_OK, src->MoveElementTo(u"skip", &foreign, u"kept", STGMOVE_COPY));
  EXPECT_EQ((std::vector<std::u16string>{u"skip", u"@List"}), Names(src.get()));
  // "-img" comes from the CopyTo above, "kept" and "-moved" from the two calls just made. The
  // order is by length first: 4, 4, 5 and 6.
  EXPECT_EQ((std::vector<std::u16string>{u"-img", u"kept", u"@List", u"-moved"}), Names(dst.get()));
  EXPECT_EQ("x", GetStream(dst.get(), u"kept"));
}

TEST_F(StorageTest, FileHandlesAndCompoundFileOpensExcludeEachOther) {
  const std::u16string path = Path("handles.voj");
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateTransacted, 0, &root));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenForWriting, nullptr, 0, &root));
  // The handle itself would share reading and writing, so the refusal comes from the storage,
  // which denies other writers.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, h);
  EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
  // A reader has to share writing here, because the storage already has the file open for writing.
  h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                  nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, h) << "reading beside a writer that shares reading";
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  // The system's own unlink would remove an open file, so DeleteFileW has to check for open users
  // itself.
  EXPECT_FALSE(DeleteFileW(path.c_str())) << "an open compound file cannot be deleted";
  root.reset();
  // Now the other way round: this handle shares reading alone, so a writable open of the storage
  // must fail while a read-only one succeeds.
  h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  Ref<IStorage> again;
  EXPECT_EQ(STG_E_SHAREVIOLATION, StgOpenStorage(path.c_str(), nullptr, kOpenForWriting, nullptr, 0, &again))
      << "the handle denies writing";
  EXPECT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenReadOnly, nullptr, 0, &again));
  // Both the storage and the handle have to be closed before the last check, where the deletion
  // that failed above must succeed.
  again.reset();
  CloseHandle(h);
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

}  // namespace
