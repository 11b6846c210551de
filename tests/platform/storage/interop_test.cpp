// Files written here are read by two independent readers (python3-olefile and libgsf's gsf),
// and a file written by gsf reads here.
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "com/combase.h"
#include "storage/storage.h"
#include "storagetests.h"
#include "support/testsupport.h"

using namespace storagetests;
using velmora::test::TempDir;

namespace {

// Collects the command's standard output by length, so zero bytes inside a stream survive. When
// popen fails the result is empty, which then shows in the caller's own checks; a nonzero exit
// status fails the test here, but the output is still returned.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(0, ::pclose(p)) << command;
  return out;
}

// Encodes each UTF-16 unit by itself, so the names must stay clear of surrogate pairs. For example
// U+00E9 takes the two-byte branch: 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving
// 0xA9.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Path (names joined by "/") -> bytes of every stream in the file we write.
struct Sample {
  std::map<std::string, std::string> streams;
  std::set<std::string> storages;
};

// Writes the file and records the same names and bytes in the Sample, so the expectations cannot
// drift from the content. The sizes 4095, 4096 and 4097 lie around the 4096-byte limit below which
// a stream goes to the mini stream. "big" fills 16385 sectors of 512 bytes, and at 128 entries per
// FAT sector that takes at least 129 of them.
Sample WriteSample(const std::u16string& path) {
  Sample s;
  Ref<IStorage> root, images, img;
  EXPECT_EQ(S_OK, StgCreateDocfile(path.c_str(), kCreateTransacted, 0, &root));
  auto put = [&](IStorage* stg, const std::string& prefix, const std::u16string& name,
                 const std::string& bytes) {
    PutStream(stg, name.c_str(), bytes);
    s.streams[prefix + Utf8(name)] = bytes;
  };
  put(root.get(), "", u"@Header", Pattern(30, 1));
  put(root.get(), "", u"empty", "");
  put(root.get(), "", u"s4095", Pattern(4095, 2));
  put(root.get(), "", u"s4096", Pattern(4096, 3));
  put(root.get(), "", u"s4097", Pattern(4097, 4));
  put(root.get(), "", u"Bild-\u00e9t\u00e9", Pattern(777, 5));
  // More than 109 FAT sectors, so the DIFAT continues in its own sectors.
  put(root.get(), "", u"big", Pattern(8 * 1024 * 1024 + 3, 6));
  EXPECT_EQ(S_OK, root->CreateStorage(u"@Images-Individual", kCreateChild, 0, 0, &images));
  s.storages.insert("@Images-Individual");
  // 7919 and 1000 share no factor, so the 40 names differ, and they are not created in sorted
  // order: i = 0, 1, 2 give "-img0", "-img919", "-img838".
  for (int i = 0; i < 40; ++i) {
    std::u16string name = u"-img";
    for (char c : std::to_string(i * 7919 % 1000)) name += char16_t(c);
    EXPECT_EQ(S_OK, images->CreateStorage(name.c_str(), kCreateChild, 0, 0, &img));
    std::string prefix = "@Images-Individual/" + Utf8(name);
    s.storages.insert(prefix);
    // The draft sizes run from 1 byte to 8230 and pass the mini stream limit between i = 19 (4010
    // bytes) and i = 20 (4221 bytes). The final bitmaps start at 5000 bytes, so they use regular
    // sectors.
    put(img.get(), prefix + "/", u"@Bitmap-Draft", Pattern(size_t(i) * 211 + 1, uint32_t(i)));
    if (i % 3 == 0)
      put(img.get(), prefix + "/", u"@Bitmap-Final", Pattern(size_t(i) * 1013 + 5000, uint32_t(i + 100)));
  }
  img.reset();
  images.reset();
  EXPECT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  return s;
}

}  // namespace

TEST(StorageInterop, OlefileListsAndReadsOurFilesByteForByte) {
  TempDir dir;
  const Sample sample = WriteSample(W(dir / "job.voj"));
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before Python runs it.
  std::ofstream(dir / "dump.py") << R"(import olefile, sys, zlib
ole = olefile.OleFileIO(sys.argv[1])
for entry in ole.listdir(streams=True, storages=True):
    path = "/".join(entry)
    if ole.get_type(entry) == olefile.STGTY_STORAGE:
        print("D", path)
    else:
        data = ole.openstream(entry).read()
        print("S", path, len(data), zlib.crc32(data))
)";
  std::string out =
      Shell("/usr/bin/python3 " + (dir / "dump.py").string() + " " + (dir / "job.voj").string());
  // Both sides use the script's line format, "D path" or "S path size crc", and sets make the
  // listing order irrelevant.
  std::set<std::string> expected, actual;
  for (const auto& st : sample.storages) expected.insert("D " + st);
  for (const auto& [path, bytes] : sample.streams)
    expected.insert("S " + path + " " + std::to_string(bytes.size()) + " " + std::to_string(Crc(bytes)));
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) actual.insert(line);
  EXPECT_EQ(expected, actual);
}

TEST(StorageInterop, GsfListsAndReadsOurFilesByteForByte) {
  TempDir dir;
  const Sample sample = WriteSample(W(dir / "job.voj"));
  const std::string file = (dir / "job.voj").string();
  std::string listing = Shell("gsf list " + file);
  std::set<std::string> listed;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // Keeps the lines for files and directories and drops headings. The path is taken as the last
    // word and a file's size as the word before it, so no name in the sample may contain a space.
    if (line.size() < 2 || (line[0] != 'f' && line[0] != 'd')) continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.back() == "*root*") continue;
    listed.insert(std::string(1, line[0]) + " " + w.back() + (line[0] == 'f' ? " " + w[w.size() - 2] : ""));
  }
  std::set<std::string> expected;
  for (const auto& st : sample.storages) expected.insert("d " + st);
  for (const auto& [path, bytes] : sample.streams)
    expected.insert("f " + path + " " + std::to_string(bytes.size()));
  EXPECT_EQ(expected, listed);
  // Reads back one stream for each way of storing: mini stream, both sides of the limit, the
  // extended FAT, and a nested storage.
  for (const char* path :
       {"@Header", "s4095", "s4096", "s4097", "big", "@Images-Individual/-img0/@Bitmap-Final"}) {
    std::string cat = Shell("gsf cat " + file + " '" + path + "'");
    EXPECT_EQ(sample.streams.at(path), cat) << path;
  }
}

TEST(StorageInterop, FileMadeByGsfOpensAndReads) {
  TempDir dir;
  velmora::test::WriteFileBytes(dir / "in" / "top.txt", "top level");
  velmora::test::WriteFileBytes(dir / "in" / "sub" / "inner.bin", Pattern(5000, 9));
  velmora::test::WriteFileBytes(dir / "in" / "sub" / "small.bin", Pattern(100, 8));
  velmora::test::WriteFileBytes(dir / "in" / "zero", "");
  Shell("cd " + (dir / "in").string() + " && gsf createole " + (dir / "made.ole").string() +
        " top.txt sub zero 2>&1");
  Ref<IStorage> root, sub;
  ASSERT_EQ(S_OK, StgIsStorageFile(W(dir / "made.ole").c_str()));
  ASSERT_EQ(S_OK, StgOpenStorage(W(dir / "made.ole").c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root));
  EXPECT_EQ("top level", GetStream(root.get(), u"top.txt"));
  EXPECT_EQ("", GetStream(root.get(), u"zero"));
  ASSERT_EQ(S_OK, root->OpenStorage(u"sub", nullptr, kChildRead, nullptr, 0, &sub));
  EXPECT_EQ(Pattern(5000, 9), GetStream(sub.get(), u"inner.bin"));
  EXPECT_EQ(Pattern(100, 8), GetStream(sub.get(), u"small.bin"));
  sub.reset();
  root.reset();
  // And it can be changed and saved here, then still read by gsf.
  ASSERT_EQ(S_OK, StgOpenStorage(W(dir / "made.ole").c_str(), nullptr, kOpenForWriting, nullptr, 0, &root));
  // This save has to combine a new stream from memory with streams that still lie in the file gsf
  // made; the two reads below check one of each.
  PutStream(root.get(), u"added", "more");
  ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  root.reset();
  EXPECT_EQ("more", Shell("gsf cat " + (dir / "made.ole").string() + " added"));
  EXPECT_EQ(Pattern(5000, 9), Shell("gsf cat " + (dir / "made.ole").string() + " sub/inner.bin"));
}
