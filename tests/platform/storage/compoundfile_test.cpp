// The format engine on its own: trees written and read back without the COM layer.
#include "storage/compoundfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>

#include "storage/storagenode.h"
#include "support/testsupport.h"

using namespace stg;

namespace {

std::string CompoundPattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = char(x >> 16);
  }
  return s;
}

std::shared_ptr<Node> Stream(const std::u16string& name, const std::string& bytes,
                             const std::shared_ptr<ChunkPool>& pool) {
  auto n = std::make_shared<Node>();
  n->name = name;
  EXPECT_EQ(S_OK, n->data.Write(pool, 0, bytes.data(), bytes.size()));
  return n;
}

std::string ReadAll(const StreamData& d) {
  std::string s(d.size, '\0');
  EXPECT_EQ(S_OK, d.Read(0, s.data(), s.size()));
  return s;
}

std::u16string Name(const char* prefix, size_t i) {
  std::string s = prefix + std::to_string(i);
  return std::u16string(s.begin(), s.end());
}

// Size and checksum of a file's bytes.
std::pair<uint64_t, uint32_t> Sum(const std::filesystem::path& p) {
  std::string bytes = velmora::test::ReadFileBytes(p);
  return {bytes.size(), uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())))};
}

HRESULT OpenFile(const std::filesystem::path& p, std::shared_ptr<CompoundFile>* out) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return STG_E_FILENOTFOUND;
  return CompoundFile::Open(fd, out);
}

}  // namespace

TEST(CompoundFileEngine, NamesOrderByLengthThenUpperCase) {
  EXPECT_LT(CompareNames(u"zz", u"aaa"), 0);
  EXPECT_EQ(CompareNames(u"abc", u"ABC"), 0);
  EXPECT_LT(CompareNames(u"abc", u"ABD"), 0);
  EXPECT_EQ(CompareNames(u"\u00e9t\u00e9", u"\u00c9T\u00c9"), 0);
  EXPECT_EQ(CompareNames(u"\u0101\u013a\u014b\u017a\u00ff", u"\u0100\u0139\u014a\u0179\u0178"), 0);
  EXPECT_NE(CompareNames(u"\u0179", u"\u0178"), 0);
  EXPECT_EQ(CompareNames(u"\u0436\u0451", u"\u0416\u0401"), 0);
  EXPECT_EQ(S_OK, ValidateName(u"\x05SummaryInformation"));
  EXPECT_EQ(STG_E_INVALIDNAME, ValidateName(u""));
  EXPECT_EQ(STG_E_INVALIDNAME, ValidateName(u"a/b"));
  EXPECT_EQ(STG_E_INVALIDNAME, ValidateName(u"a!"));
  EXPECT_EQ(S_OK, ValidateName(u"1234567890123456789012345678901"));
  EXPECT_EQ(STG_E_INVALIDNAME, ValidateName(u"12345678901234567890123456789012"));
}

TEST(CompoundFileEngine, TreeRoundTripWithBlockSharing) {
  velmora::test::TempDir dir;
  auto pool = std::make_shared<ChunkPool>(dir.str(), 1 << 20);  // small budget: forces the spool
  Node root;
  root.storage = true;
  root.name = u"Root Entry";
  const size_t sizes[] = {0, 1, 63, 64, 4095, 4096, 4097, 65536, 65537, 3 * 1024 * 1024 + 5};
  for (size_t i = 0; i < std::size(sizes); ++i)
    root.Insert(
        Stream(u"s" + std::u16string(1, char16_t(u'A' + i)), CompoundPattern(sizes[i], uint32_t(i)), pool));
  auto sub = std::make_shared<Node>();
  sub->storage = true;
  sub->name = u"Sub";
  sub->clsid = GUID{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
  sub->stateBits = 0x55;
  sub->ctime = FILETIME{1, 2};
  sub->mtime = FILETIME{3, 4};
  sub->Insert(Stream(u"inner", CompoundPattern(5000, 99), pool));
  root.Insert(sub);

  // A copy shares blocks; writing to it must not change the original.
  auto copy = root.Find(u"sH")->Clone();
  ASSERT_EQ(S_OK, copy->data.Write(pool, 10, "XYZ", 3));
  EXPECT_EQ(CompoundPattern(65536, 7), ReadAll(root.Find(u"sH")->data));

  auto path = dir / "t.cfb";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::shared_ptr<CompoundFile> written;
  ASSERT_EQ(S_OK, WriteTree(fd, root, &written));
  ::close(fd);
  // After writing, the tree reads from the new file.
  EXPECT_TRUE(root.Find(u"sJ")->data.blocks.empty());
  EXPECT_EQ(CompoundPattern(sizes[9], 9), ReadAll(root.Find(u"sJ")->data));

  std::shared_ptr<CompoundFile> file;
  ASSERT_EQ(S_OK, OpenFile(path, &file));
  std::shared_ptr<Node> back;
  ASSERT_EQ(S_OK, ReadTree(file, &back));
  ASSERT_EQ(back->children.size(), std::size(sizes) + 1);
  for (size_t i = 0; i < std::size(sizes); ++i) {
    auto n = back->Find(u"s" + std::u16string(1, char16_t(u'A' + i)));
    ASSERT_TRUE(n) << i;
    EXPECT_EQ(CompoundPattern(sizes[i], uint32_t(i)), ReadAll(n->data)) << sizes[i];
  }
  auto s = back->Find(u"SUB");
  ASSERT_TRUE(s && s->storage);
  EXPECT_EQ(s->name, u"Sub");
  EXPECT_EQ(s->clsid, sub->clsid);
  EXPECT_EQ(s->stateBits, 0x55u);
  EXPECT_EQ(s->mtime.dwLowDateTime, 3u);
  EXPECT_EQ(CompoundPattern(5000, 99), ReadAll(s->Find(u"inner")->data));
}

TEST(CompoundFileEngine, ChangesAreCopiedOnWriteAndTruncated) {
  velmora::test::TempDir dir;
  auto pool = std::make_shared<ChunkPool>(dir.str(), 0);  // everything in the spool
  StreamData d;
  std::string a = CompoundPattern(200000, 1);
  ASSERT_EQ(S_OK, d.Write(pool, 0, a.data(), a.size()));
  StreamData copy = d;
  ASSERT_EQ(S_OK, d.SetSize(pool, 70000));
  ASSERT_EQ(S_OK, d.SetSize(pool, 140000));
  std::string b = ReadAll(d);
  EXPECT_EQ(a.substr(0, 70000), b.substr(0, 70000));
  EXPECT_EQ(std::string(70000, '\0'), b.substr(70000));
  EXPECT_EQ(a, ReadAll(copy));
  ASSERT_EQ(S_OK, d.Write(pool, 150000, "q", 1));
  EXPECT_EQ(150001u, d.size);
  EXPECT_EQ('\0', ReadAll(d)[149999]);
}

// Writes gather in memory within the budget and go to the spool past it; a block moves from one
// to the other part-way. Every step must read back as the same writes into a plain string do.
TEST(CompoundFileEngine, WritesOfEverySizeMixMemoryAndSpool) {
  velmora::test::TempDir dir;
  auto pool = std::make_shared<ChunkPool>(dir.str(), 64 * 1024);
  struct Step {
    size_t off, len;
  };
  const Step steps[] = {
      {0, 10},         // memory
      {10, 600},       // the block grows in memory
      {5, 3},          // a small write inside it
      {70000, 100},    // a new block past a gap that reads as zeros, in memory
      {69990, 40},     // across two blocks: the first outgrows the budget and moves to the spool
      {5, 3},          // a small write into a spooled block
      {65536, 65536},  // a whole block over one in memory: a copy (the snapshots keep the old)
      {200000, 511},   // a block past the budget: the spool
      {200300, 512},   // over part of it
  };
  StreamData d;
  std::string model;
  std::vector<StreamData> snapshots;
  std::vector<std::string> snapshotModels;
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    snapshots.push_back(d);
    snapshotModels.push_back(model);
    std::string bytes = CompoundPattern(steps[i].len, uint32_t(i + 1));
    ASSERT_EQ(S_OK, d.Write(pool, steps[i].off, bytes.data(), bytes.size()));
    if (model.size() < steps[i].off + bytes.size()) model.resize(steps[i].off + bytes.size(), '\0');
    model.replace(steps[i].off, bytes.size(), bytes);
    ASSERT_EQ(model, ReadAll(d));
  }
  ASSERT_EQ(S_OK, d.SetSize(pool, 70010));
  ASSERT_EQ(S_OK, d.SetSize(pool, 70020));
  model = model.substr(0, 70010) + std::string(10, '\0');
  EXPECT_EQ(model, ReadAll(d));
  for (size_t i = 0; i < snapshots.size(); ++i) EXPECT_EQ(snapshotModels[i], ReadAll(snapshots[i])) << i;

  Node root;
  root.storage = true;
  root.name = u"Root Entry";
  auto n = std::make_shared<Node>();
  n->name = u"mixed";
  n->data = d;
  root.Insert(n);
  auto path = dir / "m.cfb";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::shared_ptr<CompoundFile> written;
  ASSERT_EQ(S_OK, WriteTree(fd, root, &written));
  ::close(fd);
  EXPECT_EQ(model, ReadAll(n->data));

  // Once nothing refers to them, the spooled bytes are dropped, so they never reach the disk.
  EXPECT_GE(pool->fd(), 0);
  d = StreamData();
  snapshots.clear();
  EXPECT_EQ(-1, pool->fd());
}

// Past the memory budget a spool that refuses a write (here a file size limit stands in for a full
// disk) fails the write as a full disk, and every stream still holds what it held before.
TEST(CompoundFileEngine, WriteTheSpoolRefusesFailsAndLosesNothing) {
  velmora::test::TempDir dir;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {96 * 1024, 96 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto pool = std::make_shared<ChunkPool>(dir.str(), 64 * 1024);
    // The first stream stays in memory, the second takes the spool's first slot, the third's
    // slot lies past the limit.
    std::vector<StreamData> streams(3);
    const HRESULT expected[] = {S_OK, S_OK, STG_E_MEDIUMFULL};
    bool same = true;
    for (size_t i = 0; i < streams.size(); ++i) {
      std::string bytes = CompoundPattern(40000, uint32_t(i));
      same = same && streams[i].Write(pool, 0, bytes.data(), bytes.size()) == expected[i];
    }
    same = same && streams[2].size == 0 && pool->fd() >= 0;
    for (size_t i = 0; i < 2; ++i) {
      std::string back(streams[i].size, '\0');
      same = same && streams[i].Read(0, back.data(), back.size()) == S_OK &&
             back == CompoundPattern(40000, uint32_t(i));
    }
    ::_exit(same ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A job of many streams of every size class in storages, written from memory, the spool and an
// earlier file: the bytes are those this writer has always produced (the sums were taken from it
// before stream bytes were written from where they lie).
TEST(CompoundFileEngine, ManyStreamsWriteTheBytesTheyAlwaysHad) {
  velmora::test::TempDir dir;
  auto pool = std::make_shared<ChunkPool>(dir.str(), 2 << 20);
  Node root;
  root.storage = true;
  root.name = u"Root Entry";
  root.clsid = GUID{0x0BADF00D, 3, 4, {9, 8, 7, 6, 5, 4, 3, 2}};
  for (size_t i = 0; i < 600; ++i) {
    size_t size = i % 97 == 5 ? 200000 + i : i % 7 == 0 ? 4096 + i * 311 : (i * 37) % 4200;
    root.Insert(Stream(Name("@Item-", i), CompoundPattern(size, uint32_t(i)), pool));
  }
  for (size_t k = 0; k < 3; ++k) {
    auto sub = std::make_shared<Node>();
    sub->storage = true;
    sub->name = Name("Folder", k);
    sub->clsid = GUID{uint32_t(0x1000 + k), 1, 2, {1, 2, 3, 4, 5, 6, 7, uint8_t(k)}};
    sub->stateBits = uint32_t(k);
    sub->ctime = FILETIME{uint32_t(10 + k), 20};
    sub->mtime = FILETIME{uint32_t(30 + k), 40};
    for (size_t i = 0; i < 40; ++i)
      sub->Insert(
          Stream(Name("s", i), CompoundPattern((i * 1013 + k * 7) % 70000, uint32_t(1000 * k + i)), pool));
    root.Insert(sub);
  }
  std::shared_ptr<CompoundFile> written;
  int fd = ::open((dir / "a.cfb").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(S_OK, WriteTree(fd, root, &written));
  ::close(fd);

  // Changed in parts over the file just written: the rest comes from that file.
  std::string over = CompoundPattern(70000, 77);
  ASSERT_EQ(S_OK, root.Find(u"@Item-5")->data.Write(pool, 1000, over.data(), over.size()));
  ASSERT_EQ(S_OK, root.Find(u"@Item-7")->data.SetSize(pool, 100));
  ASSERT_EQ(S_OK, root.Find(u"@Item-14")->data.SetSize(pool, 9000));
  root.Remove(u"@Item-21");
  root.Insert(Stream(u"@Added", CompoundPattern(150000, 78), pool));
  root.Find(u"Folder1")->Insert(Stream(u"tiny", "x", pool));
  fd = ::open((dir / "b.cfb").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(S_OK, WriteTree(fd, root, &written));
  ::close(fd);

  EXPECT_EQ((std::pair<uint64_t, uint32_t>{13287936, 0xf11133b5}), Sum(dir / "a.cfb"));
  EXPECT_EQ((std::pair<uint64_t, uint32_t>{13422592, 0xc647002c}), Sum(dir / "b.cfb"));
}
