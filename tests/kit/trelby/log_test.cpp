/*
 * Drives the log classes against real files, a Unix datagram socket and captured standard output,
 * then compares the bytes that arrive. Expected file and console lines are built from kStamp and
 * matched with Like, because the time in them differs from run to run. Each file test works in its
 * own TempDir, and a file log has to get its name through SetFilename before its lines can land
 * anywhere. Rotation, refused names, clones and concurrent writers are judged by what is left on
 * disk.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "support/testsupport.h"
#include "trelby/logconsole.h"
#include "trelby/loginfinitefile.h"
#include "trelby/logringfile.h"
#include "trelby/logwin32mailslot.h"
#include "trelby/os.h"
#include "trelbytest.h"

namespace fs = std::filesystem;
using velmora::test::ReadFileBytes;
using velmora::test::TempDir;
using velmora::test::WriteFileBytes;

namespace {

using trelbytest::kStamp;
using trelbytest::Like;
using trelbytest::W;

}  // namespace

TEST(RingFileLog, RotatesIntoNumberedPredecessors) {
  TempDir dir;
  // An existing file past the limit takes one more line, then rotates at the next.
  WriteFileBytes(dir / "kit.log", std::string(1048576, 'o'));
  WriteFileBytes(dir / "kit_001.log", "one");
  WriteFileBytes(dir / "kit_002.log", "two");
  WriteFileBytes(dir / "kit_003.log", "three");
  WriteFileBytes(dir / "kit_012.log", "twelve");
  WriteFileBytes(dir / "kit_013.log", "thirteen");

  qel::CLog_RingFile log;
  // One size unit is 1048576 bytes, so 1 makes the file prepared above exactly full.
  log.SetRingfileSize(1);
  log.SetKeepFilesCount(3);
  ASSERT_EQ(log.SetFilename(W(dir / "kit.log").c_str(), false), 0);
  log.Add("first");
  // The predecessor still has its old text, which shows that the first line was appended without a
  // rotation.
  EXPECT_EQ(ReadFileBytes(dir / "kit_001.log"), "one");
  log.Add(std::string("second"));

  std::string old = ReadFileBytes(dir / "kit_001.log");
  // The filler is followed by 20 bytes of stamp, 5 of "first" and 2 for CR LF, 1048603 bytes in
  // all.
  EXPECT_EQ(old.size(), 1048576u + 20 + 5 + 2);
  EXPECT_TRUE(Like(old.substr(1048576), kStamp + "first\r\n"));
  EXPECT_EQ(ReadFileBytes(dir / "kit_002.log"), "one");
  // Predecessors move up one number each, so "two" lands here and the former "three" drops out, as
  // only three are kept.
  EXPECT_EQ(ReadFileBytes(dir / "kit_003.log"), "two");
  // The rotation also clears 012, a number beyond the kept count, but it does not reach 013.
  EXPECT_FALSE(fs::exists(dir / "kit_012.log"));
  EXPECT_TRUE(fs::exists(dir / "kit_013.log"));
  EXPECT_FALSE(fs::exists(dir / "kit_004.log"));
  EXPECT_TRUE(Like(ReadFileBytes(dir / "kit.log"), kStamp + "second\r\n"));
}

TEST(RingFileLog, WritesNothingWithoutTextNameOrWhenSwitchedOff) {
  TempDir dir;
  qel::CLog_RingFile unnamed;
  // With no name set there is no target; the call just has to return.
  unnamed.Add("nowhere");

  qel::CLog_RingFile log;
  ASSERT_EQ(log.SetFilename(W(dir / "a.log").c_str(), false), 0);
  EXPECT_FALSE(fs::exists(dir / "a.log"));  // the probe leaves nothing behind
  log.Add("");
  // The cast settles which Add overload receives the null. Like the empty text, it must not even
  // create the file.
  log.Add(static_cast<const char*>(nullptr));
  EXPECT_FALSE(fs::exists(dir / "a.log"));
  log.SetActive(false);
  log.Add("off");
  EXPECT_FALSE(fs::exists(dir / "a.log"));
  log.SetActive(true);
  // Wide text is written as single bytes, so U+00E4 becomes the one byte E4.
  log.Add(u"on \u00e4");
  EXPECT_TRUE(Like(ReadFileBytes(dir / "a.log"), kStamp + "on \xe4\r\n"));

  // A new name takes the next line, although the old file was still open.
  ASSERT_EQ(log.SetFilename(W(dir / "b.log").c_str(), false), 0);
  log.Add("moved");
  EXPECT_TRUE(Like(ReadFileBytes(dir / "b.log"), kStamp + "moved\r\n"));
  // The old file must not have grown after the change of name.
  EXPECT_TRUE(Like(ReadFileBytes(dir / "a.log"), kStamp + "on \xe4\r\n"));
}

TEST(RingFileLog, SetFilenameChecks) {
  TempDir dir;
  qel::CLog_RingFile log;
  EXPECT_EQ(log.SetFilename(nullptr, false), 1011);
  // This name must survive the two refused ones that follow; GetFilename is asked for it
  // afterwards.
  ASSERT_EQ(log.SetFilename(W(dir / "good.log").c_str(), false), 0);

  WriteFileBytes(dir / "ro.log", "x");
  ::chmod((dir / "ro.log").c_str(), 0444);
  // 13 is EACCES on Linux: the file exists, but its mode 0444 refuses writing.
  EXPECT_EQ(log.SetFilename(W(dir / "ro.log").c_str(), false), 13);
  EXPECT_EQ(log.SetFilename(W(dir / "missing" / "x.log").c_str(), false), ENOENT);
  // The probe for a usable name must not create missing parent folders.
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_EQ(log.GetFilename(), W(dir / "good.log"));

  // Backslashes reach the system as '/'.
  std::u16string windowsStyle = W(dir / "good.log");
  for (auto& c : windowsStyle)
    if (c == u'/') c = u'\\';
  EXPECT_EQ(log.SetFilename(windowsStyle.c_str(), false), 0);
  // The stored name is the converted one, so it compares equal to the form with slashes.
  EXPECT_EQ(log.GetFilename(), W(dir / "good.log"));

  WriteFileBytes(dir / "del.log", "x");
  WriteFileBytes(dir / "del_000.log", "x");
  WriteFileBytes(dir / "del_009.log", "x");
  WriteFileBytes(dir / "del_010.log", "x");
  // With true as second argument the old files go at once. The planted neighbours pin the range:
  // 000 and 009 are deleted, 010 stays.
  EXPECT_EQ(log.SetFilename(W(dir / "del.log").c_str(), true), 0);
  EXPECT_FALSE(fs::exists(dir / "del.log"));
  EXPECT_FALSE(fs::exists(dir / "del_000.log"));
  EXPECT_FALSE(fs::exists(dir / "del_009.log"));
  EXPECT_TRUE(fs::exists(dir / "del_010.log"));
}

TEST(RingFileLog, ClonesAreIndependentLogsOfTheSameFile) {
  TempDir dir;
  qel::CLog_RingFile log;
  log.SetRingfileSize(2);
  log.SetKeepFilesCount(4);
  log.SetFilename(W(dir / "c.log").c_str(), false);
  log.Add("one");
  // The caller owns what Clone returns, hence the unique_ptr.
  std::unique_ptr<qel::CLogIF> clone(log.Clone());
  EXPECT_STREQ(clone->GetDescription(), "Ringfile");
  auto* ring = dynamic_cast<qel::CLog_RingFile*>(clone.get());
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->GetRingfileSize(), 2u);
  EXPECT_EQ(ring->GetKeepFilesCount(), 4u);
  // Both objects now write to one path in turn. The order one, two, three shows that each appends
  // at the current end and not at a position it remembered.
  clone->Add("two");
  log.Add("three");
  std::string text = ReadFileBytes(dir / "c.log");
  EXPECT_TRUE(Like(text, kStamp + "one\r\n" + kStamp + "two\r\n" + kStamp + "three\r\n"));
}

TEST(InfiniteFileLog, LinesCarryProcessAndThread) {
  TempDir dir;
  qel::CLog_InfiniteFile log;
  ASSERT_EQ(log.SetFilename(W(dir / "inf.log").c_str(), false), 0);
  EXPECT_STRNE(log.GetDescription(), "Ringfile");
  const int kLines = 50;
  std::set<unsigned int> tids;
  auto writer = [&log](const char* text) {
    for (int i = 0; i < kLines; ++i) log.Add(text);
  };
  unsigned int tidA = 0, tidB = 0;
  std::thread a([&] {
    tidA = qel::os_tid();
    writer("from thread a");
  });
  std::thread b([&] {
    tidB = qel::os_tid();
    writer("from thread b");
  });
  // Joining comes before any check: it makes tidA and tidB readable here without a lock and
  // ensures that all 100 lines have been handed over.
  a.join();
  b.join();
  ASSERT_NE(tidA, tidB);

  std::istringstream in(ReadFileBytes(dir / "inf.log"));
  std::string line;
  int countA = 0, countB = 0;
  char pa[32], pb[32];
  // The thread id is padded to at least four digits: 87 gives "t0087", while a longer id keeps all
  // its digits.
  std::snprintf(pa, sizeof pa, "p%u t%04u ", qel::os_pid(), tidA);
  std::snprintf(pb, sizeof pb, "p%u t%04u ", qel::os_pid(), tidB);
  // getline strips only the LF, so the pattern still ends in CR.
  std::string lineA = std::string(pa) + kStamp + "from thread a\r";
  std::string lineB = std::string(pb) + kStamp + "from thread b\r";
  // The two threads may interleave in any order, so lines are counted per thread, and one that
  // matches neither pattern counts as torn.
  while (std::getline(in, line)) {
    if (Like(line, lineA))
      ++countA;
    else if (Like(line, lineB))
      ++countB;
    else
      ADD_FAILURE() << "unexpected line: " << line;
  }
  EXPECT_EQ(countA, kLines);
  EXPECT_EQ(countB, kLines);
}

TEST(MailslotLog, SendsTheFirst425BytesAsOneDatagram) {
  TempDir dir;
  std::string path = (dir / "slot").string();
  int server = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  // The socket must be bound before the first Add, so that the log finds a receiver. The datagrams
  // then wait in its queue until recv fetches them.
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  qel::CLog_Win32Mailslot log;
  log.SetMailslotName(W(path));
  log.SetNotificationStatus(false);
  std::string text(1000, 'm');
  // A different first byte shows that the head of the text is sent and not its tail.
  text[0] = 'A';
  log.Add(text);
  log.SetActive(false);
  log.Add("short");  // written whether active or not

  char buf[2048];
  // The buffer could take all 1000 bytes, so a result of 425 means that the sender did the
  // cutting.
  ssize_t n = recv(server, buf, sizeof buf, 0);
  ASSERT_EQ(n, 425);
  EXPECT_EQ(std::string(buf, 425), text.substr(0, 425));
  // The next datagram is already "short": the other 575 bytes were dropped, not sent as a second
  // message.
  n = recv(server, buf, sizeof buf, 0);
  EXPECT_EQ(std::string(buf, n), "short");
  close(server);

  std::unique_ptr<qel::CLogIF> clone(log.Clone());
  EXPECT_STREQ(clone->GetDescription(), "Win32Mailslot");
  EXPECT_TRUE(*dynamic_cast<qel::CLog_Win32Mailslot*>(clone.get()) == log);
  // Nobody listens any more: the line is dropped quietly.
  clone->Add("lost");
}

TEST(MailslotLog, MailslotNamesLiveInTheRuntimeFolder) {
  setenv("XDG_RUNTIME_DIR", "/run/user/1", 1);
  // The device prefix goes, backslashes become slashes, and the rest is placed below
  // XDG_RUNTIME_DIR. A plain path passes through unchanged.
  EXPECT_EQ(qel::CLog_Win32Mailslot::SocketPath(u"\\\\.\\mailslot\\kit\\log"),
            "/run/user/1/mailslot/kit/log");
  EXPECT_EQ(qel::CLog_Win32Mailslot::SocketPath(u"/tmp/x"), "/tmp/x");
}

TEST(ConsoleLog, WritesStampedLinesToStandardOutput) {
  qel::CLog_Console log;
  log.SetActive(false);
  testing::internal::CaptureStdout();
  log.Add("hello");
  log.Add("");
  std::string out = testing::internal::GetCapturedStdout();
  // The line appears although the log was switched off, the empty text adds nothing, and the line
  // ends in LF without CR.
  EXPECT_TRUE(Like(out, kStamp + "hello\n"));
  EXPECT_STREQ(log.GetDescription(), "Console");
}

TEST(RingFileLog, ThreadsShareOneLogAcrossRotations) {
  TempDir dir;
  qel::CLog_RingFile log;
  log.SetRingfileSize(1);
  log.SetKeepFilesCount(5);
  ASSERT_EQ(log.SetFilename(W(dir / "mt.log").c_str(), false), 0);
  const int kThreads = 4, kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, t] {
      // Each thread repeats a letter of its own, so a line mixed from two threads would contain
      // two letters.
      std::string text(1000, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) log.Add(text);
    });
  for (auto& t : threads) t.join();

  // About 1.6 MB went out: one rotation, and every line whole in one of the two files.
  int lines = 0;
  for (const char* name : {"mt.log", "mt_001.log"}) {
    std::istringstream in(ReadFileBytes(dir / name));
    std::string line;
    while (std::getline(in, line)) {
      // 1021 characters are the stamp, the text and the CR. This is an ASSERT because line[20] and
      // the substr calls below depend on the length.
      ASSERT_EQ(line.size(), 20u + 1000u + 1u) << name;
      EXPECT_TRUE(Like(line.substr(0, 20), kStamp));
      EXPECT_EQ(line.substr(20, 1000), std::string(1000, line[20]));
      ++lines;
    }
  }
  // The sum over both files shows that no line was lost or written twice around the rotation.
  EXPECT_EQ(lines, kThreads * kLines);
  EXPECT_FALSE(fs::exists(dir / "mt_002.log"));
}
