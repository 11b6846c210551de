// Saves killed at any moment (power loss, kill -9): the job stays whole, and the next save
// removes the new files that the dead writers left beside it, but never the one that a live
// writer is still writing.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "storage/storage.h"
#include "storage/storagetesting.h"
#include "storagetests.h"
#include "support/testsupport.h"
#include "win32/files.h"

using namespace storagetests;
using velmora::test::TempDir;

namespace {

constexpr DWORD kWriteShared = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
constexpr size_t kJobSize = 2u << 20;

int gHookPipe = -1;

// A writer in a child process, killed and reaped at the latest when the test ends.
struct Child {
  pid_t pid = ::fork();
  ~Child() {
    if (pid > 0) Kill();
  }
  // True when it died of the kill, not by itself.
  bool Kill() {
    ::kill(pid, SIGKILL);
    int status = 0;
    bool killed = ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
    pid = -1;
    return killed;
  }
};

class KilledSaveTest : public ::testing::Test {
 protected:
  TempDir dir;
  const std::u16string path = W(dir / "job.voj");

  void SetUp() override {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateTransacted, 0, &root));
    PutStream(root.get(), u"@Images", Pattern(kJobSize, 0));
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }

  // The new files of saves of the job: ".job.voj.XXXXXX".
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      std::string name = e.path().filename().string();
      if (name.size() == 15 && name.starts_with(".job.voj.")) out.push_back(name);
    }
    return out;
  }

  // Replaces the job's stream with Pattern(kJobSize, seed) and saves.
  HRESULT Save(uint32_t seed) {
    Ref<IStorage> root;
    HRESULT hr = StgOpenStorage(path.c_str(), nullptr, kWriteShared, nullptr, 0, &root);
    if (FAILED(hr)) return hr;
    PutStream(root.get(), u"@Images", Pattern(kJobSize, seed));
    return root->Commit(STGC_DEFAULT);
  }

  // The job opens and its stream is one whole version.
  uint32_t ReadJob() {
    Ref<IStorage> root;
    EXPECT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root));
    if (!root) return 0;
    std::string bytes = GetStream(root.get(), u"@Images");
    EXPECT_EQ(kJobSize, bytes.size());
    return Crc(bytes);
  }
};

TEST_F(KilledSaveTest, LeftoverNewFilesOfTheJobAreRemovedByItsNextSave) {
  const auto put = [&](const char* name) { velmora::test::WriteFileBytes(dir / name, "left over"); };
  put(".job.voj.Ab3xZ9");    // a dead writer's: goes
  put(".job.voj.000000");    // likewise
  put(".job.voj.backup1");   // not the pattern: one character too many
  put(".job.voj.ab-c12");    // not the pattern: mkstemp uses letters and digits only
  put(".other.voj.Ab3xZ9");  // another job's
  put("job.voj.Ab3xZ9");     // not hidden
  std::filesystem::create_directory(dir / ".job.voj.Dir123");
  std::filesystem::create_symlink(dir / "job.voj", dir / ".job.voj.Lnk123");
  // A live writer's, in this process: its mark keeps it.
  const std::string live = (dir / ".job.voj.Liv123").string();
  int liveFd = ::open(live.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(liveFd, 0);
  ASSERT_TRUE(win32::MarkTemporaryInUse(liveFd, live));

  ASSERT_EQ(S_OK, Save(1));
  EXPECT_EQ(Crc(Pattern(kJobSize, 1)), ReadJob());
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    left.insert(e.path().filename().string());
  EXPECT_EQ(
      (std::set<std::string>{"job.voj", ".job.voj.backup1", ".job.voj.ab-c12", ".other.voj.Ab3xZ9",
                             "job.voj.Ab3xZ9", ".job.voj.Dir123", ".job.voj.Lnk123", ".job.voj.Liv123"}),
      left);

  // Once its writer lets it go, it is a dead writer's too.
  ::close(liveFd);
  ASSERT_EQ(S_OK, Save(2));
  EXPECT_FALSE(std::filesystem::exists(live));
  EXPECT_EQ(Crc(Pattern(kJobSize, 2)), ReadJob());
}

// A writer in another process stops just before its rename: while it lives, another save of
// the job leaves its new file alone; once it is killed, the next save removes it.
TEST_F(KilledSaveTest, NewFileOfAWriterKilledBeforeItsRenameGoesAtTheNextSaveAndNotBefore) {
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  Child child;
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    ::close(fds[0]);
    gHookPipe = fds[1];
    stg::testing::RunBeforeNextRename([] {
      (void)!::write(gHookPipe, "R", 1);
      for (;;) ::pause();
    });
    IStorage* root = nullptr;
    if (SUCCEEDED(StgOpenStorage(path.c_str(), nullptr, kWriteShared, nullptr, 0, &root))) {
      IStream* s = nullptr;
      if (SUCCEEDED(root->CreateStream(u"@Images", kCreateChild, 0, 0, &s))) {
        const std::string bytes = Pattern(kJobSize, 99);
        ULONG put = 0;
        s->Write(bytes.data(), ULONG(bytes.size()), &put);
        s->Release();
        root->Commit(STGC_DEFAULT);
      }
    }
    (void)!::write(fds[1], "F", 1);
    ::_exit(1);
  }
  ::close(fds[1]);
  char got = 0;
  ASSERT_EQ(1, ::read(fds[0], &got, 1));
  ::close(fds[0]);
  ASSERT_EQ('R', got) << "the child did not reach its rename";
  const std::vector<std::string> childFile = Temporaries();
  ASSERT_EQ(1u, childFile.size());
  EXPECT_GT(std::filesystem::file_size(dir / childFile[0]), kJobSize) << "written whole";

  ASSERT_EQ(S_OK, Save(1));
  EXPECT_EQ(childFile, Temporaries()) << "a live writer's new file stays";
  EXPECT_EQ(Crc(Pattern(kJobSize, 1)), ReadJob());

  ASSERT_TRUE(child.Kill());
  EXPECT_EQ(childFile, Temporaries()) << "nothing removes it before the next save";
  EXPECT_EQ(Crc(Pattern(kJobSize, 1)), ReadJob());

  ASSERT_EQ(S_OK, Save(2));
  EXPECT_TRUE(Temporaries().empty());
  EXPECT_EQ(Crc(Pattern(kJobSize, 2)), ReadJob());
}

// Writers that save over and over are killed at any moment, mostly while a new file exists:
// the job is always one whole version, and the next save leaves no new file behind.
TEST_F(KilledSaveTest, WritersKilledAtAnyMomentLeaveAWholeJobAndTheNextSaveCleansUp) {
  constexpr int kKills = 24;
  std::set<uint32_t> versions = {Crc(Pattern(kJobSize, 0))};
  for (uint32_t seed = 100; seed < 100 + 64; ++seed) versions.insert(Crc(Pattern(kJobSize, seed)));
  for (int k = 0; k < kKills; ++k) {
    const std::vector<std::string> before = Temporaries();
    const auto fresh = [&] {
      for (const std::string& t : Temporaries())
        if (std::find(before.begin(), before.end(), t) == before.end()) return true;
      return false;
    };
    Child child;
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
      for (uint32_t seed = 100;; seed = seed + 1 < 100 + 64 ? seed + 1 : 100) {
        if (FAILED(Save(seed))) ::_exit(1);
      }
    }
    // Kill it as soon as a new file of its shows (or after a while when none does); every
    // third time only after a few milliseconds, further into its saves.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    if (k % 3 == 2) std::this_thread::sleep_for(std::chrono::milliseconds(1 + k));
    while (!fresh() && std::chrono::steady_clock::now() < until) {
    }
    ASSERT_TRUE(child.Kill()) << "the writer failed by itself";
    // A save that starts sweeps the earlier writers' files, so at most the last one's is left.
    EXPECT_LE(Temporaries().size(), 1u);
    EXPECT_EQ(1u, versions.count(ReadJob())) << "the job is one whole version after kill " << k;
  }
  ASSERT_EQ(S_OK, Save(1));
  EXPECT_TRUE(Temporaries().empty());
  EXPECT_EQ(Crc(Pattern(kJobSize, 1)), ReadJob());
}

}  // namespace
