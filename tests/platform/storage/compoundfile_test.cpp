// The format engine on its own: trees written and read back without the COM layer.
#include "storage/compoundfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
