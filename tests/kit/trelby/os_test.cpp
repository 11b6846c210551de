/*
 * Runs the qel::os_ functions against the live Linux system: paths, files and folders, text
 * conversion, volumes, program start and small runtime calls. Paths go in as UTF-16, often with
 * backslashes, and the effect is then read back through std::filesystem or as raw bytes, so a
 * result is not judged by the function that made it. The current folder belongs to the whole
 * process, so tests that change it put it back. The program start tests need cat, printf and true
 * on the search path.
 */
#include "trelby/os.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "support/testsupport.h"
#include "trelbytest.h"

namespace fs = std::filesystem;
using velmora::test::ReadFileBytes;
using velmora::test::TempDir;
using velmora::test::WriteFileBytes;

namespace {

using trelbytest::Like;
using trelbytest::W;

// Cuts each unit down to one char, so it suits only plain ASCII such as the paths and ids compared
// here.
std::string N(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Builds the Windows form of a path, to show that the called function turns backslashes into
// slashes before the system sees them.
std::u16string Backslashed(const fs::path& p) {
  std::u16string s = W(p);
  for (auto& c : s)
    if (c == u'/') c = u'\\';
  return s;
}

}  // namespace

TEST(Os, PathsAndSplitting) {
  char16_t path[] = u"C:\\data\\in\\x.b00";
  EXPECT_EQ(std::u16string(qel::os_path(path)), u"C:/data/in/x.b00");
  EXPECT_EQ(qel::os_path(static_cast<char16_t*>(nullptr)), nullptr);
  // This form leaves the constant source alone and writes to a separate buffer, which needs room
  // for the terminator too.
  char16_t copy[32];
  EXPECT_EQ(std::u16string(qel::os_path(u"a\\b", copy)), u"a/b");

  struct Case {
    const char16_t* path;
    const char16_t *dir, *name, *ext;
  };
  // An extension starts at the last dot of the last path part: a.b/c has none, and x.tar.gz gives
  // x.tar and .gz. A drive letter stays in the folder part, so drive comes out empty even for C:.
  const Case cases[] = {{u"C:\\data\\in\\x.b00", u"C:/data/in/", u"x", u".b00"},
                        {u"/var/log/kit.log", u"/var/log/", u"kit", u".log"},
                        {u"a.b/c", u"a.b/", u"c", u""},
                        {u"name", u"", u"name", u""},
                        {u"x.tar.gz", u"", u"x.tar", u".gz"}};
  for (const Case& c : cases) {
    char16_t drive[8], dir[64], name[64], ext[64];
    qel::os_splitpath(c.path, drive, dir, name, ext);
    EXPECT_EQ(std::u16string(drive), u"");
    EXPECT_EQ(std::u16string(dir), c.dir);
    EXPECT_EQ(std::u16string(name), c.name);
    EXPECT_EQ(std::u16string(ext), c.ext);
  }
}

TEST(Os, FullPath) {
  TempDir dir;
  fs::path before = fs::current_path();
  fs::current_path(dir.path());
  char16_t out[1024];
  // Neither a nor b exists, so the dots must be resolved in the text alone: a/./b/../c.txt becomes
  // a/c.txt.
  ASSERT_NE(qel::os_fullpath(u"a\\.\\b\\..\\c.txt", out, 1024), nullptr);
  // canonical is needed because the temporary folder may be reached through a link, while the
  // system reports the current folder with links resolved.
  EXPECT_EQ(N(out), (fs::canonical(dir.path()) / "a" / "c.txt").string());
  ASSERT_NE(qel::os_fullpath(u"rel\\x", out, 8), nullptr);  // does not fit: the source instead
  // Eight units are too few for the absolute path but hold rel/x, which takes six with its
  // terminator.
  EXPECT_EQ(std::u16string(out), u"rel/x");
  char16_t cwd[1024];
  ASSERT_NE(qel::os_getcwd(cwd, 1024), nullptr);
  EXPECT_EQ(N(cwd), fs::canonical(dir.path()).string());
  fs::current_path(before);
}

TEST(Os, StatMkdirAndRmdir) {
  TempDir dir;
  std::u16string deep = Backslashed(dir / "a" / "b" / "c");
  // One call creates all three levels, as neither a nor b exists yet.
  EXPECT_EQ(qel::os_mkdir(deep.c_str()), 0);
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  EXPECT_EQ(qel::os_mkdir(deep.c_str()), 0);  // existing is success

  // The struct keyword is required: os_stat is also a function, and the function's name hides the
  // type.
  struct qel::os_stat st;
  EXPECT_EQ(qel::os_stat((Backslashed(dir / "a") + u"\\").c_str(), &st), 0);
  // The top four mode bits give the kind of entry: 0x4000 is a directory, 0x8000 a regular file.
  EXPECT_EQ(st.mode & 0xF000, 0x4000u);
  WriteFileBytes(dir / "a" / "f.bin", "12345");
  EXPECT_EQ(qel::os_stat(W(dir / "a" / "f.bin").c_str(), &st), 0);
  EXPECT_EQ(st.mode & 0xF000, 0x8000u);
  EXPECT_EQ(st.size, 5u);
  EXPECT_NE(st.mtime, 0u);
  EXPECT_EQ(qel::os_stat(W(dir / "nope").c_str(), &st), -1);
  // The failed call cleared the structure, which still held size 5 from the call before.
  EXPECT_EQ(st.size, 0u);
  EXPECT_EQ(qel::os_stat(W(dir / "nope").c_str(), nullptr), -1);

  std::set<std::u16string> names;
  qel::os_findfile entry;
  std::intptr_t h = qel::os_findfirst(W(dir / "a").c_str(), &entry);
  ASSERT_NE(h, -1);
  // os_findfirst has already filled entry, so the body runs before os_findnext; a plain while loop
  // would lose the first name.
  do {
    // Attribute bit 0x10 marks a folder. Names go into a set because directory order is not fixed.
    names.insert(std::u16string(entry.name) + ((entry.attrib & 0x10) ? u"/" : u""));
  } while (qel::os_findnext(h, &entry) == 0);
  qel::os_closefind(h);
  EXPECT_EQ(names, (std::set<std::u16string>{u"./", u"../", u"b/", u"f.bin"}));
  EXPECT_EQ(qel::os_findfirst(W(dir / "nope").c_str(), &entry), -1);
  // The -1 of a failed search may be passed on: os_findnext fails and os_closefind simply returns.
  EXPECT_EQ(qel::os_findnext(-1, &entry), -1);
  qel::os_closefind(-1);

  // Without the recursive flag a folder that still has contents is refused; with it the whole tree
  // goes.
  EXPECT_NE(qel::os_rmdir(W(dir / "a").c_str(), false), 0);
  EXPECT_EQ(qel::os_rmdir(Backslashed(dir / "a").c_str(), true), 0);
  EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(Os, CopyFile) {
  TempDir dir;
  std::string big(10000, 'x');
  // A different last byte shows that the copy reaches the very end of the file.
  big[9999] = 'y';
  WriteFileBytes(dir / "src.bin", big);
  WriteFileBytes(dir / "dst.bin", "old target");
  EXPECT_EQ(qel::os_copyfile(W(dir / "src.bin").c_str(), Backslashed(dir / "dst.bin").c_str()), 0);
  EXPECT_EQ(ReadFileBytes(dir / "dst.bin"), big);
  // A file that reports no size still has its bytes copied; an empty one gives an empty copy.
  EXPECT_EQ(qel::os_copyfile(u"/proc/version", W(dir / "dst.bin").c_str()), 0);
  EXPECT_EQ(ReadFileBytes(dir / "dst.bin"), ReadFileBytes("/proc/version"));
  // Guards the comparison above, which two empty results would also pass.
  EXPECT_FALSE(ReadFileBytes(dir / "dst.bin").empty());
  WriteFileBytes(dir / "src.bin", "");
  EXPECT_EQ(qel::os_copyfile(W(dir / "src.bin").c_str(), W(dir / "dst.bin").c_str()), 0);
  // The target held the version text before, so an empty result proves that it was truncated.
  EXPECT_EQ(ReadFileBytes(dir / "dst.bin"), "");

  // A source that cannot be opened leaves the target as it was.
  WriteFileBytes(dir / "keep.bin", "precious");
  // This requires the source to be opened before the target is emptied.
  EXPECT_EQ(qel::os_copyfile(W(dir / "missing.bin").c_str(), W(dir / "keep.bin").c_str()), -1);
  EXPECT_EQ(ReadFileBytes(dir / "keep.bin"), "precious");

  // Copying a file onto itself must not truncate it first, since that would destroy the only copy.
  EXPECT_EQ(qel::os_copyfile(W(dir / "keep.bin").c_str(), W(dir / "keep.bin").c_str()), 0);
  EXPECT_EQ(ReadFileBytes(dir / "keep.bin"), "precious");
  EXPECT_EQ(qel::os_copyfile(nullptr, W(dir / "keep.bin").c_str()), -1);
  EXPECT_EQ(qel::os_copyfile(W(dir / "src.bin").c_str(), W(dir / "no" / "dir.bin").c_str()), -1);
  // Only src.bin, dst.bin and keep.bin may remain: neither a success nor a failure leaves an extra
  // file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(Os, FilesWriteRenameUnlinkChmod) {
  TempDir dir;
  std::u16string f = Backslashed(dir / "w.bin");
  // The length is passed separately, so the leading zero byte does not end the data.
  EXPECT_EQ(qel::os_writefile(f.c_str(), "\0\1\2", 3), 0);
  EXPECT_EQ(ReadFileBytes(dir / "w.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(qel::os_writefile(f.c_str(), nullptr, 3), -1);
  EXPECT_EQ(qel::os_writefile(W(dir / "no" / "x").c_str(), "a", 1), -1);

  // 0x0100 is octal 0400, read permission for the owner alone, so no write bit may be left.
  EXPECT_EQ(qel::os_chmod(f.c_str(), 0x0100), 0);
  struct qel::os_stat st;
  qel::os_stat(f.c_str(), &st);
  EXPECT_EQ(st.mode & 0222, 0u);
  EXPECT_EQ(qel::os_chmod(f.c_str(), 0600), 0);
  qel::os_stat(f.c_str(), &st);
  EXPECT_EQ(st.mode & 0200, 0200u);

  EXPECT_EQ(qel::os_rename(f.c_str(), W(dir / "r.bin").c_str()), 0);
  EXPECT_EQ(qel::os_unlink(W(dir / "r.bin").c_str()), 0);
  EXPECT_EQ(qel::os_unlink(W(dir / "r.bin").c_str()), -1);
  // The error is read straight after the failed unlink, before another call can change it.
  EXPECT_EQ(qel::os_errno(), ENOENT);

  char16_t templ[256];
  std::u16string t = W(dir / "tmpXXXXXX");
  // The + 1 takes the terminator along. The template must be writable because the name is made in
  // place.
  std::copy(t.c_str(), t.c_str() + t.size() + 1, templ);
  ASSERT_EQ(qel::os_mktemp(templ), templ);
  EXPECT_EQ(std::u16string(templ).size(), t.size());
  EXPECT_EQ(std::u16string(templ).find(u"XXXXXX"), std::u16string::npos);
  // Only a free name is produced; no file is created for it.
  EXPECT_FALSE(fs::exists(N(templ)));
}

TEST(Os, CaseInsensitiveCompare) {
  struct Case {
    const char *a, *b;
    unsigned int n;  // 0: whole texts
    int sign;
  };
  // A length of 4 compares just "Roll", so Roll1 equals ROLL2, and a text that is a prefix of the
  // other sorts first.
  const Case cases[] = {{"Batch", "BATCH", 0, 0}, {"abc", "abd", 0, -1}, {"abd", "ABC", 0, 1},
                        {"Roll1", "ROLL2", 4, 0}, {"ab", "abc", 0, -1},  {"x", "y", 0u, -1}};
  for (const Case& c : cases) {
    int r = c.n ? qel::os_strnicmpA(c.a, c.b, c.n) : qel::os_stricmpA(c.a, c.b);
    // Only the sign counts: the expression turns 5, 0 and -3 into 1, 0 and -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
  }
  // Length 0 means whole text in the table above, so the real zero length is tested here.
  EXPECT_EQ(qel::os_strnicmpA("a", "b", 0), 0);
  EXPECT_EQ(qel::os_stricmpW(u"Batch", u"bATCH"), 0);
  EXPECT_LT(qel::os_strnicmpW(u"Roll1", u"ROLL2", 5), 0);
}

TEST(Os, TextConversions) {
  char16_t w[8];
  EXPECT_EQ(qel::os_a2w("abc", w, 4), nullptr);  // one unit must stay spare
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(qel::os_a2w("abc", w, 5), w);
  EXPECT_EQ(std::u16string(w), u"abc");
  char a[8];
  EXPECT_EQ(qel::os_w2a(u"abc", a, 4), nullptr);
  EXPECT_EQ(qel::os_w2a(u"ab\u00e4", a, 5), a);
  EXPECT_STREQ(a, "ab\xe4");
  // The buffer is large enough; the conversion fails because the character has no single-byte
  // form.
  EXPECT_EQ(qel::os_w2a(u"\u4e2d", a, 8), nullptr);
  // Unlike the two conversions above, this one needs no spare unit: 4 holds abc and its
  // terminator. A buffer that is too small yields an empty text, not null.
  EXPECT_STREQ(qel::os_a2a("abc", a, 3), "");
  EXPECT_STREQ(qel::os_a2a("abc", a, 4), "abc");

  // In the DOS code page 0x84 is ä and 0xE1 is ß, which are 0xE4 and 0xDF in Latin-1. The A
  // between them must stay.
  char16_t text[] = {0x84, 0x41, 0xE1, 0};
  qel::os_umlauts(qel::OS_UMLAUT_DOS2LATIN1, text);
  EXPECT_EQ(std::u16string(text), (std::u16string{0xE4, 0x41, 0xDF}));
  qel::os_umlauts(qel::OS_UMLAUT_LATIN12DOS, text);
  EXPECT_EQ(std::u16string(text), (std::u16string{0x84, 0x41, 0xE1}));
  // The value 3 selects neither direction, so the text is left alone.
  qel::os_umlauts(static_cast<qel::OS_UMLAUT_E>(3), text);
  EXPECT_EQ(text[0], 0x84);
}

TEST(Os, VolumesAndIdentifiers) {
  char out[64];
  EXPECT_EQ(qel::os_getvolumesize(u"/", 4, out), -1);
  EXPECT_EQ(qel::os_getvolumesize(u"/", 1, nullptr), 1013);
  EXPECT_EQ(qel::os_getvolumesize(nullptr, 1, out), 1011);
  ASSERT_EQ(qel::os_getvolumesize(u"/", 2, out), 0);
  // The pattern is made as long as the text, so this tests for digits and a first digit other than
  // 0, whatever the volume's size.
  EXPECT_TRUE(Like(out, std::string(std::strlen(out), '#')) && out[0] != '0') << out;
  EXPECT_EQ(qel::os_getvolumesize(u"/no/such/volume", 1, out), ENOENT);

  char16_t vol[8];
  EXPECT_EQ(qel::os_getvolumes(vol, 8), 0);
  EXPECT_EQ(std::u16string(vol), u"/");
  // One unit cannot hold both the slash and its terminator.
  EXPECT_EQ(qel::os_getvolumes(vol, 1), -1);

  char16_t id[40];
  // 37 is the least that works: 36 characters and the terminator. The call with 36 below fails.
  ASSERT_EQ(qel::os_uuid(id, 37), id);
  EXPECT_TRUE(Like(N(id), "%%%%%%%%-%%%%-4%%%-%%%%-%%%%%%%%%%%%")) << N(id);
  // Position 19 follows the third hyphen and holds the variant, which a random UUID limits to 8,
  // 9, a or b.
  EXPECT_NE(std::string("89ab").find(static_cast<char>(id[19])), std::string::npos);
  char16_t other[40];
  qel::os_uuid(other, 40);
  EXPECT_NE(std::u16string(id), std::u16string(other));
  EXPECT_EQ(qel::os_uuid(id, 36), nullptr);
}

TEST(Os, FormattedOutput) {
  testing::internal::CaptureStdout();
  // %s takes wide text and %hs narrow text, and both come out as UTF-8. 2.25 is exact in binary,
  // so the tie rounds to the even digit, giving 2.2 padded to five characters.
  qel::os_stdout(u"%s=%i %hs %5.1f%% %c\n", u"k\u00e4", -3, "n\xe4", 2.25, u'z');
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "k\xc3\xa4=-3 n\xc3\xa4   2.2% z\n");
}

TEST(Os, ExecConsoleRedirectsAndWaits) {
  TempDir dir;
  WriteFileBytes(dir / "stdin.txt", "from input\n");
  fs::path before = fs::current_path();
  // Flag 1 reads stdin.txt, 2 writes stdout.txt, 4 writes stderr.txt, all in the given folder, and
  // 16 waits for the end. cat copies its input, then complains about the missing file, so one
  // command fills both outputs. Its own failure does not show in the result, which stays 0 once
  // the program has started.
  EXPECT_EQ(qel::os_execconsole(u"cat", u"- nothing-here", W(dir.path()).c_str(), 1 | 2 | 4 | 16), 0);
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_EQ(ReadFileBytes(dir / "stdout.txt"), "from input\n");
  EXPECT_NE(ReadFileBytes(dir / "stderr.txt").find("nothing-here"), std::string::npos);
  EXPECT_EQ(qel::os_execconsole(u"no-such-program-here", nullptr, nullptr, 16), ENOENT);
  // A program that cannot be started is reported even when nobody waits for its end.
  EXPECT_EQ(qel::os_execconsole(u"no-such-program-here", nullptr, nullptr, 0), ENOENT);

  testing::internal::CaptureStderr();
  EXPECT_EQ(qel::os_execconsole(u"true", nullptr, W(dir / "nope").c_str(), 16), ENOENT);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("os_execconsole: chdir("), std::string::npos);
  EXPECT_EQ(qel::os_execconsole(nullptr, nullptr, nullptr, 0), -1);
  EXPECT_EQ(qel::os_execconsole(u"true", nullptr, W(dir / "nope2").c_str(), 0), ENOENT);
  fs::remove(dir / "stdin.txt");
  // A requested stdin.txt must exist; otherwise the call fails.
  EXPECT_EQ(qel::os_execconsole(u"cat", nullptr, W(dir.path()).c_str(), 1), ENOENT);
}

// The command line is split into words by the rules of a process's command line and handed to the
// program as they are: blanks, quotes and backslashes group and escape, and no shell reads the
// words, waited for or not.
TEST(Os, ExecConsolePassesWordsWithoutAShell) {
  TempDir dir;
  const char16_t* arguments = u"%s| \"a b\" ; $HOME >&2 `id` c\\\"d e\\\\ \"f\"\"g\"";
  // printf reuses its format for each further argument, so a bar closes every word and makes the
  // word boundaries visible.
  const std::string expected = "a b|;|$HOME|>&2|`id`|c\"d|e\\\\|f\"g|";
  for (unsigned int wait : {16u, 0u}) {
    SCOPED_TRACE(wait);
    // Output of the first round would otherwise satisfy the second one before its program has run.
    fs::remove(dir / "stdout.txt");
    EXPECT_EQ(qel::os_execconsole(u"printf", arguments, W(dir.path()).c_str(), 2 | 4 | wait), 0);
    // Without the wait flag the output may come later, so it is polled for up to 500 times 10 ms,
    // about five seconds.
    for (int i = 0; i < 500 && ReadFileBytes(dir / "stdout.txt") != expected; ++i) usleep(10000);
    EXPECT_EQ(ReadFileBytes(dir / "stdout.txt"), expected);
    EXPECT_EQ(ReadFileBytes(dir / "stderr.txt"), "");
  }
}

// Unwaited, the command still gets its redirected input and output, and leaves neither a child
// nor a thread of this library behind to reap it.
TEST(Os, ExecConsoleWithoutWaitLeavesNothingBehind) {
  TempDir dir;
  WriteFileBytes(dir / "stdin.txt", "from input\n");
  // /proc/self/task has one entry per thread of this process.
  const auto threads = [] {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
  };
  const auto before = threads();
  EXPECT_EQ(qel::os_execconsole(u"cat", u"- nothing-here", W(dir.path()).c_str(), 1 | 2 | 4), 0);
  EXPECT_EQ(threads(), before);
  // The complaint on stderr is awaited because cat writes it last; once it is there, stdout.txt is
  // complete.
  for (int i = 0; i < 500 && ReadFileBytes(dir / "stderr.txt").find("nothing-here") == std::string::npos; ++i)
    usleep(10000);
  EXPECT_EQ(ReadFileBytes(dir / "stdout.txt"), "from input\n");
  EXPECT_NE(ReadFileBytes(dir / "stderr.txt").find("nothing-here"), std::string::npos);
  int status = 0;
  // -1 with ECHILD means that there is no child at all, not even a finished one waiting to be
  // collected.
  EXPECT_EQ(-1, waitpid(-1, &status, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
}

TEST(Os, ProcessAndTime) {
  EXPECT_EQ(qel::os_pid(), static_cast<unsigned int>(getpid()));
  EXPECT_NE(qel::os_tid(), 0u);
  unsigned int t0 = qel::os_timestamp();
  qel::os_sleep(5);
  // The unsigned difference stays right even if the counter wraps between the two readings.
  EXPECT_GE(qel::os_timestamp() - t0, 5u);
  qel::os_errno(28);
  EXPECT_EQ(errno, 28);
  EXPECT_EQ(qel::os_errno(), 28);
  void* p = qel::os_calloc(4, 4);
  ASSERT_NE(p, nullptr);
  // The last of the four ints is read to show that all 16 bytes were cleared.
  EXPECT_EQ(static_cast<int*>(p)[3], 0);
  p = qel::os_realloc(p, 64);
  qel::os_free(p);
}
