// Files, folders, share modes, find handles and temporary names of the win32 layer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "support/testsupport.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "win32/wintime.h"

namespace {

using velmora::test::ReadFileBytes;
using velmora::test::TempDir;
using velmora::test::WriteFileBytes;

// Does not turn slashes round, so a path passed through here reaches the layer without the
// Backslashed step.
std::u16string W(const std::filesystem::path& path) { return win32::FromOsPath(path.string()); }

// Windows callers write "\"; every test path goes through that form.
std::u16string Backslashed(const std::filesystem::path& path) {
  std::u16string text = W(path);
  for (auto& c : text)
    if (c == u'/') c = u'\\';
  return text;
}

// The default disposition opens existing files only, so a missing file is an error instead of
// being created.
HANDLE Open(const std::u16string& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
  return CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// GoogleTest builds a new fixture object for each test, so every test works in its own TempDir.
class Win32Files : public ::testing::Test {
 protected:
  TempDir dir;
  std::u16string Path(const std::string& name) { return Backslashed(dir / name); }
};

TEST_F(Win32Files, MoveFileRefusesAnExistingTargetAndMoveFileExReplacesIt) {
  WriteFileBytes(dir / "a.txt", "source");
  WriteFileBytes(dir / "b.txt", "target");

  // A refused move must leave both files as they were, hence the check of both contents after the
  // error code.
  EXPECT_FALSE(MoveFileW(Path("a.txt").c_str(), Path("b.txt").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "source");
  EXPECT_EQ(ReadFileBytes(dir / "b.txt"), "target");

  // With no flags the extended call has to refuse just as the plain one does; replacing is
  // something the caller must ask for.
  EXPECT_FALSE(MoveFileExW(Path("a.txt").c_str(), Path("b.txt").c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));

  EXPECT_TRUE(MoveFileExW(Path("a.txt").c_str(), Path("b.txt").c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_FALSE(std::filesystem::exists(dir / "a.txt"));
  EXPECT_EQ(ReadFileBytes(dir / "b.txt"), "source");

  EXPECT_TRUE(MoveFileW(Path("b.txt").c_str(), Path("c.txt").c_str()));
  EXPECT_EQ(ReadFileBytes(dir / "c.txt"), "source");

  EXPECT_TRUE(MoveFileA((dir / "c.txt").c_str(), (dir / "d.txt").c_str()));
  EXPECT_EQ(ReadFileBytes(dir / "d.txt"), "source");

  // The two failures have distinct codes: a missing source is "file not found", while a missing
  // target folder is "path not found". In the second case the source must survive.
  EXPECT_FALSE(MoveFileW(Path("missing").c_str(), Path("x").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(MoveFileW(Path("d.txt").c_str(), Path("nofolder\\x").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(ReadFileBytes(dir / "d.txt"), "source");
}

TEST_F(Win32Files, MoveAcrossFileSystemsCopiesOnlyWhenAllowed) {
  // /dev/shm is a separate memory file system on Linux; where it is not, both moves rename.
  const std::filesystem::path other = "/dev/shm/velmora-w32-" + std::to_string(getpid());
  // The process id in the name keeps concurrent runs out of each other's folder.
  std::filesystem::create_directories(other);
  struct stat a, b;
  ASSERT_EQ(stat(dir.str().c_str(), &a), 0);
  ASSERT_EQ(stat(other.c_str(), &b), 0);
  // Differing device numbers mean a rename cannot do the move, so data would have to be copied.
  const bool crossDevice = a.st_dev != b.st_dev;

  WriteFileBytes(dir / "job.bin", std::string(200000, 'j'));
  WriteFileBytes(other / "job.bin", "old");
  // Skipped on a single device, where this call would succeed by renaming and use up the job.bin
  // that the following steps still need.
  if (crossDevice) {
    EXPECT_FALSE(
        MoveFileExW(Path("job.bin").c_str(), W(other / "job.bin").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SAME_DEVICE));
  }
  // Permission to copy is not permission to replace, so the existing target wins whether or not
  // the devices differ.
  EXPECT_FALSE(MoveFileExW(Path("job.bin").c_str(), W(other / "job.bin").c_str(), MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReadFileBytes(other / "job.bin"), "old");
  EXPECT_TRUE(MoveFileExW(Path("job.bin").c_str(), W(other / "job.bin").c_str(),
                          MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadFileBytes(other / "job.bin"), std::string(200000, 'j'));
  EXPECT_FALSE(std::filesystem::exists(dir / "job.bin"));
  // Listing the whole target folder catches extra files that checking job.bin alone would miss.
  std::vector<std::string> left;
  for (auto& e : std::filesystem::directory_iterator(other)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"job.bin"});  // no staging file left behind
  // This folder lies outside the fixture's TempDir, so it has to be removed here.
  std::filesystem::remove_all(other);
}

// One pair of opens on the same file. The first must always succeed; "allowed" speaks of the
// second, made while the first is still held.
struct ShareCase {
  const char* what;
  DWORD access1, share1, access2, share2;
  bool allowed;
};

// Sharing is checked in both directions: the first handle's share mode must cover the second's
// access, and the second's share mode must cover the access the first already has.
TEST_F(Win32Files, ShareModesBetweenHandlesOfOneProcess) {
  const DWORD R = GENERIC_READ, Wr = GENERIC_WRITE, RW = R | Wr;
  const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
  // For example, a writer sharing everything followed by a reader sharing only reads is refused,
  // because the reader does not tolerate the write access already granted. Asking for attributes
  // alone takes no part in the check, so it passes even against share mode 0.
  const ShareCase cases[] = {
      {"readers sharing read", R, SR, R, SR, true},
      {"first denies write", R, SR, Wr, SR | SW, false},
      {"second denies the first's write", Wr, SR | SW, R, SR, false},
      {"exclusive first", R, 0, R, SR | SW, false},
      {"writer sharing read, reader sharing all", Wr, SR, R, SR | SW, true},
      {"both share everything", RW, SR | SW, RW, SR | SW, true},
      {"attribute-only open ignores denial", R, 0, FILE_READ_ATTRIBUTES, 0, true},
      {"delete access needs share delete", R, SR, DELETE, SR | SW | SD, false},
      {"delete access granted", R, SR | SD, DELETE, SR | SW | SD, true},
  };
  WriteFileBytes(dir / "shared.dat", "0123456789");
  const std::u16string path = Path("shared.dat");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE first = Open(path, c.access1, c.share1);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open(path, c.access2, c.share2);
    if (c.allowed) {
      EXPECT_NE(second, INVALID_HANDLE_VALUE);
    } else {
      EXPECT_EQ(second, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    }
    // Both handles go before the next case, since a leftover one would add its own denial to that
    // case.
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    CloseHandle(first);
  }

  // A refused CREATE_ALWAYS leaves the contents alone; closing lifts the denial.
  HANDLE holder = Open(path, R, SR);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS empties an existing file, so the sharing check has to come before the
  // truncation. The unchanged ten digits prove that order.
  EXPECT_EQ(Open(path, Wr, SR | SW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(ReadFileBytes(dir / "shared.dat"), "0123456789");
  // Deleting and renaming both need delete sharing from every open handle, and the holder shares
  // reads only.
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileW(path.c_str(), Path("moved.dat").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  CloseHandle(holder);
  // Share mode 0 tolerates no other reader or writer, so this open shows that nothing of the
  // holder's claim is left.
  HANDLE writer = Open(path, Wr, 0);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

// Runs an open in a child process and answers its last error (0 when it succeeded).
DWORD OpenInChild(const std::u16string& path, DWORD access, DWORD share) {
  // The child starts with a copy of the parent's memory, including its handle bookkeeping, while
  // the parent's handles stay open. The conflict therefore has to be noticed between two
  // processes.
  const pid_t pid = fork();
  if (pid == 0) {
    HANDLE h = Open(path, access, share);
    // An exit status carries eight bits; ERROR_SHARING_VIOLATION is 32 and fits. _exit skips exit
    // handlers and does not flush stdio buffers copied from the parent, which would print their
    // output twice.
    _exit(h == INVALID_HANDLE_VALUE ? int(GetLastError() & 0xFF) : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code and is reported as 0xFF, which matches none of the
  // results the tests expect.
  return WIFEXITED(status) ? DWORD(WEXITSTATUS(status)) : 0xFFu;
}

TEST_F(Win32Files, ShareModesHoldAgainstAnotherProcess) {
  WriteFileBytes(dir / "order.txt", "order");
  const std::u16string path = Path("order.txt");
  HANDLE denyWrite = Open(path, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(denyWrite, INVALID_HANDLE_VALUE);
  // A second handle closed in this process must not drop the first one's denial.
  HANDLE other = Open(path, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  // POSIX record locks vanish when a process closes any descriptor of the file, so a denial
  // resting on them alone would be lost at this point.
  CloseHandle(other);

  EXPECT_EQ(OpenInChild(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE),
            DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(OpenInChild(path, GENERIC_READ, FILE_SHARE_READ), 0u);
  // Reading is within what the parent shares, but the child's share mode 0 refuses the parent's
  // existing read access, so the conflict comes from the other direction.
  EXPECT_EQ(OpenInChild(path, GENERIC_READ, 0), DWORD(ERROR_SHARING_VIOLATION));
  CloseHandle(denyWrite);

  // The opposite case: when both sides share reads and writes, a second writer in another process
  // must get in.
  HANDLE denyNone = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(denyNone, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenInChild(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), 0u);
  CloseHandle(denyNone);
}

TEST_F(Win32Files, ReadWriteSeekAndSize) {
  const std::u16string path = Path("data.bin");
  HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A successful creation also resets the last error, so callers can tell a new file from an
  // existing one by reading it afterwards.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  // Offset 6 is the "w" of "hello world". Five bytes remain, so the 16-byte read succeeds and
  // reports 5.
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "world");
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));  // end of file: success, nothing read
  EXPECT_EQ(n, 0u);
  // The pointer stands at 11 after the reads, so moving back 100 would give -89. The call must
  // fail instead of clamping to zero.
  EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
  LONG high = 1;  // 4 GiB + 5: a sparse file reaches past 32 bits
  // The high word goes in and comes back: 1 * 2^32 + 5 is the position, returned as 5 with high
  // still 1.
  EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
  EXPECT_EQ(high, 1);
  ASSERT_TRUE(SetEndOfFile(h));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 5u);
  EXPECT_EQ(sizeHigh, 1u);
  LARGE_INTEGER to{};
  to.QuadPart = 5;
  // Cutting the file back to five bytes drops the sparse tail and leaves "hello", the contents the
  // disposition cases start from.
  ASSERT_TRUE(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 5);
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  EXPECT_EQ(ReadFileBytes(dir / "data.bin"), "hello");

  // The cases run in order on shared files: the two that expect "hello" must come before
  // CREATE_ALWAYS empties data.bin. The error is compared on success too, because OPEN_ALWAYS and
  // CREATE_ALWAYS succeed on an existing file yet report ERROR_ALREADY_EXISTS. A null
  // contentsAfter skips the contents check.
  struct DispositionCase {
    const char* what;
    DWORD disposition;
    const char* name;
    bool ok;
    DWORD error;
    const char* contentsAfter;
  } cases[] = {
      {"create new over existing", CREATE_NEW, "data.bin", false, ERROR_FILE_EXISTS, "hello"},
      {"open always existing", OPEN_ALWAYS, "data.bin", true, ERROR_ALREADY_EXISTS, "hello"},
      {"create always existing", CREATE_ALWAYS, "data.bin", true, ERROR_ALREADY_EXISTS, ""},
      {"open existing missing", OPEN_EXISTING, "none.bin", false, ERROR_FILE_NOT_FOUND, nullptr},
      {"missing folder", OPEN_ALWAYS, "nofolder\\x.bin", false, ERROR_PATH_NOT_FOUND, nullptr},
      {"open always missing", OPEN_ALWAYS, "new.bin", true, ERROR_SUCCESS, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE f = Open(Path(c.name), GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(f != INVALID_HANDLE_VALUE, c.ok);
    // Read before CloseHandle, which could overwrite the last error.
    EXPECT_EQ(GetLastError(), c.error);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    if (c.contentsAfter) {
      EXPECT_EQ(ReadFileBytes(dir / c.name), c.contentsAfter);
    }
  }

  // The file is empty by now, yet the read must fail for lack of access and not pass as an end of
  // file.
  HANDLE writeOnly = Open(path, GENERIC_WRITE, 0);
  EXPECT_FALSE(ReadFile(writeOnly, buffer, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  CloseHandle(writeOnly);
  // Nothing is opened between the two closes, so the old value cannot have been handed out again
  // and must be recognised as stale.
  EXPECT_FALSE(CloseHandle(writeOnly));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// On POSIX systems root may write to files without write permission. The refusals here are
// expected whoever runs the test, so permission bits alone would not be enough.
TEST_F(Win32Files, ReadOnlyAttributeBindsEveryone) {
  WriteFileBytes(dir / "ro.txt", "keep");
  const std::u16string path = Path("ro.txt");
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(path.c_str()), DWORD(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Open(path, GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // Mode 2 asks for write access, 4 for read, 6 for both, and 0 merely whether the file exists.
  EXPECT_EQ(_waccess(path.c_str(), 2), -1);
  EXPECT_EQ(_waccess(path.c_str(), 4), 0);
  HANDLE reader = Open(path, GENERIC_READ, FILE_SHARE_READ);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);

  // Setting the normal attribute clears read-only; without this step the deletion below would be
  // refused again.
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(path.c_str()), DWORD(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(_waccess(path.c_str(), 6), 0);
  EXPECT_TRUE(DeleteFileW(path.c_str()));
  EXPECT_EQ(_waccess(path.c_str(), 0), -1);
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(Win32Files, CopyFileKeepsContentsTimesAndRefusesWhenAsked) {
  WriteFileBytes(dir / "src.txt", std::string(100000, 's'));
  WriteFileBytes(dir / "dst.txt", "old");
  HANDLE h = Open(Path("src.txt"), GENERIC_WRITE, 0);
  // The third field is the weekday and the fourth the day of the month. Milliseconds are zero, so
  // even a file system that keeps whole seconds can return the exact time.
  SYSTEMTIME when{2020, 5, 0, 17, 8, 30, 0, 0};
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&when, &ft));
  // The two null arguments leave the creation and access times alone; the last write time is the
  // one that the copy is later checked for.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
  FILETIME back;
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &back));
  EXPECT_EQ(CompareFileTime(&ft, &back), 0);
  // This handle shares nothing, so it must be closed before CopyFileW opens the source for
  // reading.
  CloseHandle(h);

  // TRUE means fail if the target exists. The code is ERROR_FILE_EXISTS here, whereas a move onto
  // an existing file gives ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(CopyFileW(Path("src.txt").c_str(), Path("dst.txt").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  EXPECT_EQ(ReadFileBytes(dir / "dst.txt"), "old");
  EXPECT_TRUE(CopyFileW(Path("src.txt").c_str(), Path("dst.txt").c_str(), FALSE));
  EXPECT_EQ(ReadFileBytes(dir / "dst.txt"), std::string(100000, 's'));
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(Path("dst.txt").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &ft), 0);
  EXPECT_EQ(data.nFileSizeLow, 100000u);

  // Copying a file onto itself must not truncate it.
  EXPECT_FALSE(CopyFileW(Path("src.txt").c_str(), Path("src.txt").c_str(), FALSE));
  EXPECT_EQ(ReadFileBytes(dir / "src.txt").size(), 100000u);
}

TEST_F(Win32Files, FoldersAndTheirErrors) {
  EXPECT_TRUE(CreateDirectoryW(Path("sub").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(Path("sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(Path("no\\sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(Path("sub").c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  // Windows opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, which Open does not pass, so the
  // answer is "access denied" although the folder exists.
  EXPECT_EQ(Open(Path("sub"), GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(Path("sub").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // The file serves two checks: it makes the folder non-empty, and it is itself a path that
  // RemoveDirectoryW must reject as not being a folder. It has to be deleted before the folder can
  // go.
  WriteFileBytes(dir / "sub" / "f", "x");
  EXPECT_FALSE(RemoveDirectoryW(Path("sub").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryW(Path("sub\\f").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
  EXPECT_TRUE(DeleteFileW(Path("sub\\f").c_str()));
  EXPECT_TRUE(RemoveDirectoryW(Path("sub").c_str()));
  // A missing last component gives "file not found", while a missing parent, as in the next call,
  // gives "path not found".
  EXPECT_FALSE(RemoveDirectoryW(Path("sub").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileW(Path("gone\\f").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(Win32Files, TempFileNamesAreUniqueAndCreated) {
  std::set<std::u16string> names;
  // Files from earlier rounds stay on disk, so each new name has to avoid all those before it.
  for (int i = 0; i < 40; ++i) {
    WCHAR name[MAX_PATH];
    // Number 0 asks the function to pick a number and create the file. Just three characters of
    // the prefix count, so "~vmx" becomes "~vm".
    const UINT number = GetTempFileNameW(W(dir.path()).c_str(), u"~vmx", 0, name);
    ASSERT_NE(number, 0u);
    const std::u16string text(name);
    EXPECT_TRUE(names.insert(text).second);
    // "<folder>/~vm" + four upper-case hex digits + ".tmp"
    const std::u16string file(win32::PathFileNamePart(text));
    // Three prefix characters, four digits and four for ".tmp" make 11.
    ASSERT_EQ(file.size(), 11u);
    EXPECT_EQ(file.substr(0, 3), u"~vm");
    EXPECT_EQ(file.substr(7), u".tmp");
    char digits[8];
    // Zero padding matters: number 0x2B has to appear in the name as "002B". The returned number
    // and the name must agree.
    snprintf(digits, sizeof digits, "%04X", number);
    EXPECT_EQ(win32::ToOsPath(file.substr(3, 4)), digits);
    EXPECT_TRUE(std::filesystem::exists(win32::ToOsPath(text)));
  }

  WCHAR name[MAX_PATH];
  // A number given by the caller is merely formatted into the name: no file is created and no
  // uniqueness is checked.
  EXPECT_EQ(GetTempFileNameW(Path("").c_str(), u"ab", 0x1A2B, name), 0x1A2Bu);
  EXPECT_EQ(std::u16string(name), Path("ab1A2B.tmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "ab1A2B.tmp"));
  EXPECT_EQ(GetTempFileNameW(Path("missing").c_str(), u"x", 0, name), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));

  char narrow[MAX_PATH];
  EXPECT_NE(GetTempFileNameA(dir.str().c_str(), "yvo", 0, narrow), 0u);
  EXPECT_TRUE(std::filesystem::exists(narrow));

  WCHAR temp[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(temp[length - 1], u'/');
  // Success returns the length without the terminator, but a buffer that is too small gets the
  // size needed including it. For "/tmp/" that would be 5 and then 6.
  EXPECT_EQ(GetTempPathW(2, temp), length + 1);
}

TEST_F(Win32Files, FindFirstFileMatchesWildcardsWithoutCase) {
  // Each file holds its own name, so its size equals the name's length.
  for (const char* name : {"Alpha.TXT", "beta.txt", "a1.txt", "ab.txt", "gamma.jpg", "noext", "photo.JPEG"})
    WriteFileBytes(dir / name, name);
  std::filesystem::create_directory(dir / "Sub");

  // The lists are compared in order, so results must come sorted without regard to case: "ab.txt"
  // before "Alpha.TXT". By the Windows rules "*.*" also matches names without a dot, and "*."
  // matches nothing but those.
  struct FindCase {
    const char16_t* pattern;
    std::vector<std::u16string> names;
  } cases[] = {
      {u"*.txt", {u"a1.txt", u"ab.txt", u"Alpha.TXT", u"beta.txt"}},
      {u"A?.TXT", {u"a1.txt", u"ab.txt"}},
      {u"*.jp*g", {u"gamma.jpg", u"photo.JPEG"}},
      {u"ALPHA.txt", {u"Alpha.TXT"}},
      {u"*.", {u"noext", u"Sub"}},
      {u"*.*",
       {u".", u"..", u"a1.txt", u"ab.txt", u"Alpha.TXT", u"beta.txt", u"gamma.jpg", u"noext", u"photo.JPEG",
        u"Sub"}},
      {u"sub", {u"Sub"}},
      {u"zzz*", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(win32::ToOsPath(c.pattern));
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(win32::JoinPaths(Path(""), c.pattern).c_str(), &data);
    std::vector<std::u16string> found;
    if (find != INVALID_HANDLE_VALUE) {
      // FindFirstFileW already delivers the first match, so it is stored before the next one is
      // requested. The loop's final failure must mean "no more files", and it is read before
      // FindClose can change the last error.
      do found.push_back(data.cFileName);
      while (FindNextFileW(find, &data));
      EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
      EXPECT_TRUE(FindClose(find));
    } else {
      // No match in an existing folder is "file not found"; a missing folder, tested at the end,
      // is "path not found".
      EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    }
    EXPECT_EQ(found, c.names);
  }

  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Path("gamma.*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // "gamma.jpg" is nine characters long, and so is its contents.
  EXPECT_EQ(data.nFileSizeLow, 9u);
  EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_NORMAL));
  FindClose(find);
  find = FindFirstFileW(Path("S*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));
  FindClose(find);
  EXPECT_EQ(FindFirstFileW(Path("nofolder\\*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(Win32Files, DeleteOnCloseAndAppendOnly) {
  const std::u16string path = Path("scratch.tmp");
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HANDLE copy = nullptr;
  // Both handles now refer to one open file, so deletion has to wait for the last of them and not
  // for the handle that was created with the flag.
  ASSERT_TRUE(
      DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  CloseHandle(h);
  EXPECT_TRUE(std::filesystem::exists(dir / "scratch.tmp"));  // the duplicate keeps it open
  CloseHandle(copy);
  EXPECT_FALSE(std::filesystem::exists(dir / "scratch.tmp"));

  WriteFileBytes(dir / "log.txt", "one;");
  // Append access without general write access sends each write to the end of the file, wherever
  // the pointer stands.
  HANDLE log = Open(Path("log.txt"), FILE_APPEND_DATA, FILE_SHARE_READ);
  ASSERT_NE(log, INVALID_HANDLE_VALUE);
  DWORD n;
  // If this rewind had an effect on the write, "two;" would replace "one;" and the file would hold
  // four bytes instead of eight.
  SetFilePointer(log, 0, nullptr, FILE_BEGIN);
  ASSERT_TRUE(WriteFile(log, "two;", 4, &n, nullptr));
  CloseHandle(log);
  EXPECT_EQ(ReadFileBytes(dir / "log.txt"), "one;two;");
}

// Reads one character at a time up to the end. The int keeps EOF apart from a 0xFF byte.
std::string ReadStream(FILE* f) {
  std::string text;
  int c;
  while ((c = fgetc(f)) != EOF) text += char(c);
  return text;
}

TEST_F(Win32Files, TextModeStreamsWriteCrLfAndHonourShareFlags) {
  const std::u16string path = Path("device.txt");
  // Without "b" in the mode the stream is text, so each LF is written as CR LF, and appending
  // follows the same rule.
  FILE* out = _wfopen(path.c_str(), u"w");
  ASSERT_NE(out, nullptr);
  fputs("a\nb\n", out);
  fclose(out);
  out = _wfopen(path.c_str(), u"a");
  ASSERT_NE(out, nullptr);
  fputs("c\n", out);
  fclose(out);
  EXPECT_EQ(ReadFileBytes(dir / "device.txt"), "a\r\nb\r\nc\r\n");

  // Covers a CR before an ordinary character, two pairs in a row, and a CR as the last byte, where
  // no following character can decide whether it belongs to a pair.
  WriteFileBytes(dir / "mixed.txt", "x\ry\r\n\r\n\r");
  for (bool unbuffered : {false, true}) {
    SCOPED_TRACE(unbuffered ? "unbuffered" : "buffered");
    FILE* in = _wfopen(Path("mixed.txt").c_str(), u"rt");
    ASSERT_NE(in, nullptr);
    // Must come before the first read. Without a buffer, CR and LF may arrive in separate reads,
    // so folding has to work across that boundary.
    if (unbuffered) setvbuf(in, nullptr, _IONBF, 0);
    EXPECT_EQ(ReadStream(in), "x\ry\n\n\r");  // only CR LF pairs fold
    fclose(in);
  }
  FILE* binary = _wfopen(Path("mixed.txt").c_str(), u"rb");
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(ReadStream(binary), "x\ry\r\n\r\n\r");
  fclose(binary);

  FILE* holder = _wfsopen(path.c_str(), u"r", _SH_DENYWR);
  ASSERT_NE(holder, nullptr);
  // Cleared so that a value left by an earlier call cannot satisfy the check below.
  errno = 0;
  // Mode "w" truncates, so the share check must refuse before the file is touched; the contents
  // are compared for that reason.
  EXPECT_EQ(_wfopen(path.c_str(), u"w"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(ReadFileBytes(dir / "device.txt"), "a\r\nb\r\nc\r\n");
  fclose(holder);

  EXPECT_EQ(_wfopen(Path("none.txt").c_str(), u"r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  // The "x" makes the open exclusive: it fails on an existing file instead of emptying it.
  EXPECT_EQ(_wfopen(path.c_str(), u"wx"), nullptr);
  EXPECT_EQ(errno, EEXIST);
  // Binary mode writes LF unchanged, in contrast to the text streams above.
  FILE* narrow = _fsopen((dir / "narrow.txt").c_str(), "wb", _SH_DENYNO);
  ASSERT_NE(narrow, nullptr);
  fputs("1\n", narrow);
  fclose(narrow);
  EXPECT_EQ(ReadFileBytes(dir / "narrow.txt"), "1\n");
}

// Re-arms until no change is left over; the kernel may report one write as several events.
void DrainChanges(HANDLE change) {
  for (int i = 0; i < 50; ++i) {
    FindNextChangeNotification(change);
    if (WaitForSingleObject(change, 100) == WAIT_TIMEOUT) return;
  }
  ADD_FAILURE() << "change notification never settled";
}

TEST_F(Win32Files, ChangeNotificationsCoverTheSubtree) {
  std::filesystem::create_directories(dir / "in" / "deep");
  HANDLE change = FindFirstChangeNotificationW(
      Path("in").c_str(), TRUE,
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  // A fresh watch starts unsignalled, even though its folders were created a moment ago.
  EXPECT_EQ(WaitForSingleObject(change, 0), DWORD(WAIT_TIMEOUT));

  WriteFileBytes(dir / "in" / "deep" / "order.xml", "x");
  EXPECT_EQ(WaitForSingleObject(change, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(change, 0), WAIT_OBJECT_0);  // stays signalled until re-armed
  DrainChanges(change);

  // A folder made after the watch started is watched too.
  std::filesystem::create_directory(dir / "in" / "later");
  EXPECT_EQ(WaitForSingleObject(change, 10000), WAIT_OBJECT_0);
  // Late events from creating the folder are used up here; otherwise the next wait could succeed
  // without the photo having been noticed.
  DrainChanges(change);
  WriteFileBytes(dir / "in" / "later" / "photo.jpg", "x");
  // The event in slot 0 is never set, so index 1 shows that a change handle can be waited on
  // together with other kinds of handle and is reported by its own position.
  HANDLE both[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), change};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), WAIT_OBJECT_0 + 1);
  CloseHandle(both[0]);
  EXPECT_TRUE(FindCloseChangeNotification(change));

  // Only what the filter names signals.
  HANDLE writes = FindFirstChangeNotificationW(Path("in").c_str(), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
  ASSERT_NE(writes, INVALID_HANDLE_VALUE);
  // Creating a folder is a change of directory names, which this filter leaves out. The short wait
  // must run its full 200 ms, whereas the 10-second waits end as soon as a signal arrives.
  std::filesystem::create_directory(dir / "in" / "ignored");
  EXPECT_EQ(WaitForSingleObject(writes, 200), DWORD(WAIT_TIMEOUT));
  WriteFileBytes(dir / "in" / "written.txt", "x");
  EXPECT_EQ(WaitForSingleObject(writes, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(FindCloseChangeNotification(writes));

  EXPECT_EQ(FindFirstChangeNotificationW(Path("none").c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

}  // namespace
