#include "output/wholefile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "win32/errors.h"

namespace {

namespace fs = std::filesystem;

CString WholeFileName(const fs::path& path) { return CString(path.u16string().c_str()); }

std::string WholeFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> WholeFileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    here = fs::temp_directory_path() / ("wholefile-" + std::to_string(::getpid()));
    fs::remove_all(here);
    fs::create_directories(here);
  }
  void TearDown() override {
    fs::remove_all(here);
    if (!other.empty()) fs::remove_all(other);
  }
  fs::path here, other;
};

// An existing name is kept unless replacing was asked for; a failed commit leaves the temporary
// to its owner, which removes it.
TEST_F(WholeFileTest, ACommitReplacesOnlyWhenAsked) {
  std::ofstream(here / "page.pdf") << "older";
  {
    CWholeFile file(WholeFileName(here / "page.pdf"), ".~vmtest");
    ASSERT_TRUE(file.IsOpen());
    std::ofstream(fs::path(file.Path().GetStdString())) << "newer";
    EXPECT_FALSE(file.Commit(WholeFileName(here / "page.pdf"), false));
    EXPECT_EQ(file.Error(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WholeFileText(here / "page.pdf"), "older");
    EXPECT_TRUE(file.Commit(WholeFileName(here / "page.pdf"), true));
  }
  EXPECT_EQ(WholeFileText(here / "page.pdf"), "newer");
  EXPECT_EQ(WholeFileNames(here), std::vector<std::string>{"page.pdf"});
}

// Syncs ahead run beside the writer: what is written after them is committed too, and a file
// dropped while one may still run leaves nothing.
TEST_F(WholeFileTest, SyncsAheadWhileWritingKeepEveryByteOrNone) {
  std::string expected;
  {
    CWholeFile file(WholeFileName(here / "job.pdf"), ".~vmtest");
    ASSERT_TRUE(file.IsOpen());
    std::ofstream out(fs::path(file.Path().GetStdString()), std::ios::binary);
    for (int part = 0; part < 20; ++part) {
      const std::string bytes(size_t(64 * 1024 + part), char('a' + part));
      out << bytes << std::flush;
      expected += bytes;
      file.SyncAhead();
      if (part == 10) {
        EXPECT_TRUE(file.Sync());
      }
    }
    EXPECT_TRUE(file.Commit(WholeFileName(here / "job.pdf"), false));
  }
  EXPECT_EQ(WholeFileText(here / "job.pdf"), expected);
  {
    CWholeFile dropped(WholeFileName(here / "other.pdf"), ".~vmtest");
    std::ofstream(fs::path(dropped.Path().GetStdString())) << expected;
    dropped.SyncAhead();
  }
  EXPECT_EQ(WholeFileNames(here), std::vector<std::string>{"job.pdf"});
  // A writer done with its file leaves the sync behind it; the commit waits for it.
  {
    CWholeFile page(WholeFileName(here / "page.jpg"), ".~vmtest");
    std::ofstream(fs::path(page.Path().GetStdString()), std::ios::binary) << expected;
    page.SyncBehind();
    EXPECT_TRUE(page.Commit(WholeFileName(here / "page.jpg"), false));
    CWholeFile dropped(WholeFileName(here / "other.jpg"), ".~vmtest");
    std::ofstream(fs::path(dropped.Path().GetStdString())) << expected;
    dropped.SyncBehind();
  }
  EXPECT_EQ(WholeFileText(here / "page.jpg"), expected);
  EXPECT_EQ(WholeFileNames(here), (std::vector<std::string>{"job.pdf", "page.jpg"}));
}

// The file a temporary becomes has the permissions of one made the ordinary way, not the
// temporary's private ones: a hot folder's service reads it as another user.
TEST_F(WholeFileTest, ACommittedFileIsReadableAsAFileMadeDirectly) {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  CWholeFile file(WholeFileName(here / "page.jpg"), ".~vmtest");
  ASSERT_TRUE(file.IsOpen());
  std::ofstream(fs::path(file.Path().GetStdString())) << "page";
  ASSERT_TRUE(file.Commit(WholeFileName(here / "page.jpg"), true));
  struct stat made {};
  ASSERT_EQ(::stat((here / "page.jpg").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, mode_t(0666 & ~mask));
}

// A temporary on another file system reaches its name through a hidden whole copy beside it;
// neither folder keeps a temporary.
TEST_F(WholeFileTest, ACommitAcrossFileSystemsCopiesBesideTheTarget) {
  other = fs::path("/dev/shm") / ("wholefile-" + std::to_string(::getpid()));
  struct stat a, b;
  if (::stat("/dev/shm", &b) != 0 || ::stat(here.c_str(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system to commit across";
  fs::create_directories(other);
  {
    CWholeFile file(WholeFileName(other / "made.pdf"), "~vmtest");
    ASSERT_TRUE(file.IsOpen());
    std::ofstream(fs::path(file.Path().GetStdString())) << std::string(100000, 'p');
    ASSERT_TRUE(file.Commit(WholeFileName(here / "made.pdf"), false)) << file.Error();
  }
  EXPECT_EQ(WholeFileText(here / "made.pdf"), std::string(100000, 'p'));
  EXPECT_EQ(WholeFileNames(here), std::vector<std::string>{"made.pdf"});
  EXPECT_TRUE(WholeFileNames(other).empty());
}

}  // namespace
