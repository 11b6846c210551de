/*
 * Runs a CFolderWatcher on real temporary folders and checks when its callback fires. The callback
 * runs on a worker thread, so it reports through global atomics that the test thread polls. A test
 * adds folders, starts the watcher, changes files, waits for the count to rise and stops the
 * watcher. Where no call is expected, the test sleeps for a fixed time and checks that the count
 * stood still.
 */
#include "core/folderwatcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "com/combase.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int> g_calls{0};
std::atomic<DWORD> g_data{0};
void Count(DWORD data) {
  // The data is stored before the count goes up, so a test that sees the new count also finds the
  // data in place.
  g_data = data;
  ++g_calls;
}

// Waits up to five seconds for the callback count to reach at least n.
bool CallsReach(int n) {
  for (int i = 0; i < 500 && g_calls < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return g_calls >= n;
}

CString U(const fs::path& p) { return CString(p.u16string().c_str()); }

class FolderWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is global and would otherwise carry over from the test before.
    g_calls = 0;
    fs::create_directories(dir / "a" / "deep");
  }
  velmora::test::TempDir dir;
};

TEST_F(FolderWatcherTest, EmptyListStartsNothing) {
  CFolderWatcher watcher(Count, 7);
  watcher.Start();
  EXPECT_FALSE(watcher.IsRunning());
  // Stopping a watcher that never got going has to be harmless.
  watcher.Stop();
}

TEST_F(FolderWatcherTest, ChangesAnywhereBelowAFolderCallBack) {
  CFolderWatcher watcher(Count, 42);
  watcher.AddFolder(U(dir / "a"));
  watcher.AddFolder(U(dir / "missing"));  // skipped silently
  watcher.Start();
  ASSERT_TRUE(watcher.IsRunning());

  std::ofstream(dir / "a" / "deep" / "new.txt") << "x";
  ASSERT_TRUE(CallsReach(1));
  EXPECT_EQ(g_data, 42u);

  // A folder made after the start is watched too.
  fs::create_directory(dir / "a" / "later");
  // Lets the callback for the new folder arrive before the count is read, so the rename has to
  // raise it by itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int before = g_calls;
  fs::rename(dir / "a" / "deep" / "new.txt", dir / "a" / "later" / "moved.txt");
  ASSERT_TRUE(CallsReach(before + 1));

  // Attributes alone report nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  before = g_calls;
  chmod((dir / "a" / "later" / "moved.txt").c_str(), 0600);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(g_calls, before);
  watcher.Stop();
  EXPECT_FALSE(watcher.IsRunning());
  EXPECT_EQ(watcher.GetFailure(), 0u);
}

TEST_F(FolderWatcherTest, RestartsRepeatedlyAndTakesNewFoldersAtStart) {
  CFolderWatcher watcher(Count, 1);
  watcher.AddFolder(U(dir / "a"));
  // Repeated cycles show that Stop leaves the watcher fit for another Start.
  for (int i = 0; i < 5; ++i) {
    watcher.Start();
    watcher.Stop();
  }
  fs::create_directory(dir / "b");
  watcher.Start();
  watcher.AddFolder(U(dir / "b"));  // not watched until the next start
  // b lies beside a, not below it, so the watch on a doesn't cover this file.
  std::ofstream(dir / "b" / "one.txt") << "1";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(g_calls, 0);
  watcher.Stop();
  watcher.Start();
  std::ofstream(dir / "b" / "two.txt") << "2";
  EXPECT_TRUE(CallsReach(1));
  watcher.Stop();
}

// E_FAIL differs from the expected S_FALSE, so the test can't pass unless the callback stored a
// result.
std::atomic<HRESULT> g_comState{E_FAIL};
void NoteComState(DWORD) {
  // S_FALSE: the worker had already initialised COM for its thread.
  const HRESULT hr = CoInitialize(nullptr);
  // S_FALSE counts as success too, and each successful CoInitialize needs its own CoUninitialize.
  if (SUCCEEDED(hr)) CoUninitialize();
  g_comState = hr;
  ++g_calls;
}

TEST_F(FolderWatcherTest, CallbackRunsOnAThreadWithComInitialised) {
  CFolderWatcher watcher(NoteComState, 0);
  watcher.AddFolder(U(dir / "a"));
  watcher.Start();
  std::ofstream(dir / "a" / "com.txt") << "x";
  ASSERT_TRUE(CallsReach(1));
  watcher.Stop();
  EXPECT_EQ(g_comState, S_FALSE);
  EXPECT_EQ(watcher.GetFailure(), 0u);
}

}  // namespace
