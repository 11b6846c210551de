// Damaged and hostile files are refused with the storage error codes, never a crash or a hang.
#include "com/combase.h"
#include "storage/storage.h"
#include "storagetests.h"
#include "support/testsupport.h"

using namespace storagetests;

namespace {

uint32_t Get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
  return v;
}
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}
void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = char(v);
  b[at + 1] = char(v >> 8);
}
size_t Sector(uint32_t s) { return 512u * (s + 1); }

// Opens every element below stg and reads every stream; the first failure, or S_OK.
HRESULT Walk(IStorage* stg, int depth = 0) {
  if (depth > 300) return E_FAIL;
  Ref<IEnumSTATSTG> e;
  HRESULT hr = stg->EnumElements(0, nullptr, 0, &e);
  if (FAILED(hr)) return hr;
  STATSTG st;
  ULONG got;
  while (e->Next(1, &st, &got) == S_OK) {
    std::u16string name = st.pwcsName;
    CoTaskMemFree(st.pwcsName);
    if (st.type == STGTY_STORAGE) {
      Ref<IStorage> sub;
      hr = stg->OpenStorage(name.c_str(), nullptr, kChildRead, nullptr, 0, &sub);
      if (SUCCEEDED(hr)) hr = Walk(sub.get(), depth + 1);
    } else {
      Ref<IStream> s;
      hr = stg->OpenStream(name.c_str(), nullptr, kChildRead, 0, &s);
      std::string buf(4096, '\0');
      while (SUCCEEDED(hr) && SUCCEEDED(hr = s->Read(buf.data(), ULONG(buf.size()), &got)) && got) {
      }
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

TEST(StorageDamagedFiles, AreRefusedWithTheStorageCodes) {
  velmora::test::TempDir dir;
  {
    Ref<IStorage> root, sub;
    ASSERT_EQ(S_OK, StgCreateDocfile(W(dir / "good").c_str(), kCreateTransacted, 0, &root));
    PutStream(root.get(), u"a", Pattern(300, 1));
    PutStream(root.get(), u"b", Pattern(300, 2));
    PutStream(root.get(), u"c", Pattern(300, 3));
    ASSERT_EQ(S_OK, root->CreateStorage(u"s", kCreateChild, 0, 0, &sub));
    PutStream(sub.get(), u"d", Pattern(100, 4));
    sub.reset();
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  const std::string good = velmora::test::ReadFileBytes(dir / "good");
  const uint32_t fat = Get32(good, 76), dir0 = Get32(good, 48), miniFat = Get32(good, 60);
  const uint32_t miniStream = Get32(good, Sector(dir0) + 116);
  ASSERT_EQ(4096u, good.size()) << "header, FAT, two directory sectors, mini FAT, three mini stream sectors";
  // Directory entries of our writer: root, then the root's children in name order (a, b, c, s), then d.
  auto entry = [&](uint32_t i) { return Sector(dir0) + 128 * i; };
  auto fatEntry = [&](uint32_t s) { return Sector(fat) + 4 * s; };

  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    HRESULT expected;
  } cases[] = {
      {"empty file", [](std::string& b) { b.clear(); }, STG_E_FILEALREADYEXISTS},
      {"no compound file", [](std::string& b) { b = std::string(600, 'x'); }, STG_E_FILEALREADYEXISTS},
      {"header cut short", [](std::string& b) { b.resize(300); }, STG_E_INVALIDHEADER},
      {"wrong byte order", [](std::string& b) { Put16(b, 28, 0xFEFF); }, STG_E_INVALIDHEADER},
      {"unknown sector size", [](std::string& b) { Put16(b, 30, 10); }, STG_E_INVALIDHEADER},
      {"absurd FAT sector count", [](std::string& b) { Put32(b, 44, 0xFFFFFFF0u); }, STG_E_INVALIDHEADER},
      {"absurd mini FAT sector count", [](std::string& b) { Put32(b, 64, 0x00FFFFFFu); },
       STG_E_INVALIDHEADER},
      {"FAT sector beyond the end", [](std::string& b) { Put32(b, 76, 0x00FFFFFFu); }, STG_E_DOCFILECORRUPT},
      {"directory beyond the end", [](std::string& b) { Put32(b, 48, 0x00FFFFFFu); }, STG_E_DOCFILECORRUPT},
      {"directory chain loops", [&](std::string& b) { Put32(b, fatEntry(dir0 + 1), dir0); },
       STG_E_DOCFILECORRUPT},
      {"directory chain runs into a free sector",
       [&](std::string& b) { Put32(b, fatEntry(dir0), 0xFFFFFFFFu); }, STG_E_DOCFILECORRUPT},
      {"tree node is its own child",
       [&](std::string& b) {
         uint32_t top = Get32(b, entry(0) + 76);
         Put32(b, entry(top) + 68, top);
       },
       STG_E_DOCFILECORRUPT},
      {"storage holds its own entry", [&](std::string& b) { Put32(b, entry(4) + 76, 4); },
       STG_E_DOCFILECORRUPT},
      {"tree points at the root", [&](std::string& b) { Put32(b, entry(4) + 76, 0); }, STG_E_DOCFILECORRUPT},
      {"tree points past the directory", [&](std::string& b) { Put32(b, entry(4) + 76, 5000); },
       STG_E_DOCFILECORRUPT},
      {"tree reaches an unused entry", [&](std::string& b) { Put32(b, entry(4) + 76, 7); },
       STG_E_DOCFILECORRUPT},
      {"entry of unknown type", [&](std::string& b) { b[entry(1) + 66] = 7; }, STG_E_DOCFILECORRUPT},
      {"name length beyond its field", [&](std::string& b) { Put16(b, entry(1) + 64, 200); },
       STG_E_DOCFILECORRUPT},
      {"stream larger than the file", [&](std::string& b) { Put32(b, entry(1) + 120, 0x7FFFFFF0u); },
       STG_E_DOCFILECORRUPT},
      {"small stream larger than the mini stream", [&](std::string& b) { Put32(b, entry(1) + 120, 4000); },
       STG_E_DOCFILECORRUPT},
      {"file cut inside the mini stream", [&](std::string& b) { b.resize(Sector(miniStream + 1)); },
       STG_E_DOCFILECORRUPT},
      {"mini stream chain loops", [&](std::string& b) { Put32(b, fatEntry(miniStream), miniStream); },
       STG_E_DOCFILECORRUPT},
      {"mini stream chain leaves the file",
       [&](std::string& b) { Put32(b, fatEntry(miniStream), 0x00FFFFFFu); }, STG_E_DOCFILECORRUPT},
      {"mini FAT chain loops", [&](std::string& b) { Put32(b, Sector(miniFat) + 4 * 2, 1); },
       STG_E_DOCFILECORRUPT},
      {"mini FAT chain ends early", [&](std::string& b) { Put32(b, Sector(miniFat) + 4 * 2, 0xFFFFFFFEu); },
       STG_E_DOCFILECORRUPT},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    velmora::test::WriteFileBytes(dir / "bad", bytes);
    Ref<IStorage> root;
    HRESULT hr = StgOpenStorage(W(dir / "bad").c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root);
    if (SUCCEEDED(hr)) hr = Walk(root.get());
    EXPECT_EQ(c.expected, hr) << c.what;
  }
  // The undamaged file walks cleanly, so every refusal above comes from its damage.
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(W(dir / "good").c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root));
  EXPECT_EQ(S_OK, Walk(root.get()));
}

// A file cut short, as a broken copy leaves it, keeps its header and FAT: it is refused when it is
// opened, wherever the cut falls, rather than read as zeros where its sectors went missing. A
// last sector cut short after the data it holds, as some writers leave it, still opens whole.
TEST(StorageDamagedFiles, AFileCutShortIsRefusedAtOpen) {
  velmora::test::TempDir dir;
  const std::string a(3000, 'a'), b(5000, 'b'), small(200, 's');
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(W(dir / "whole").c_str(), kCreateTransacted, 0, &root));
    PutStream(root.get(), u"a", a);
    PutStream(root.get(), u"b", b);
    PutStream(root.get(), u"small", small);
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  const std::string whole = velmora::test::ReadFileBytes(dir / "whole");
  ASSERT_EQ(0u, whole.size() % 512);
  size_t dataEnd = whole.size();
  while (dataEnd > 0 && whole[dataEnd - 1] == 0) --dataEnd;
  ASSERT_LT(whole.size() - dataEnd, 512u) << "the file should end in a stream's last sector";
  // From just after the header (a file of the header alone fails on the header itself).
  for (size_t length = 513; length < whole.size(); length += 61) {
    velmora::test::WriteFileBytes(dir / "cut", whole.substr(0, length));
    Ref<IStorage> root;
    const HRESULT hr = StgOpenStorage(W(dir / "cut").c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root);
    if (length < dataEnd) {
      EXPECT_EQ(STG_E_DOCFILECORRUPT, hr) << length;
    } else {
      ASSERT_EQ(S_OK, hr) << length;
      EXPECT_TRUE(GetStream(root.get(), u"a") == a && GetStream(root.get(), u"b") == b &&
                  GetStream(root.get(), u"small") == small)
          << length;
    }
  }
}

// Streams whose chains run through the same sectors would each hold that chain in memory: a
// few megabytes of such a directory would claim gigabytes. Together they may not claim more
// sectors than the file has.
TEST(StorageDamagedFiles, CrossLinkedStreamsAreRefused) {
  velmora::test::TempDir dir;
  constexpr uint32_t kStreams = 8, kSectorsEach = 8;
  {
    Ref<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(W(dir / "good").c_str(), kCreateTransacted, 0, &root));
    for (uint32_t i = 0; i < kStreams; ++i) {
      const std::u16string name = u"s" + std::u16string(1, char16_t(u'0' + i));
      PutStream(root.get(), name.c_str(), Pattern(512 * kSectorsEach, i));
    }
    ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  std::string bytes = velmora::test::ReadFileBytes(dir / "good");
  const uint32_t fat = Get32(bytes, 76), dir0 = Get32(bytes, 48);
  // Our writer puts the streams' sectors one run after the other, in the order of their entries.
  const uint32_t first = Get32(bytes, Sector(dir0) + 128 + 116);
  const uint32_t total = kStreams * kSectorsEach;
  for (uint32_t s = first; s + 1 < first + total; ++s) Put32(bytes, Sector(fat) + 4 * s, s + 1);
  for (uint32_t i = 1; i <= kStreams; ++i) {
    ASSERT_EQ(first + (i - 1) * kSectorsEach, Get32(bytes, Sector(dir0) + 128 * i + 116));
    Put32(bytes, Sector(dir0) + 128 * i + 116, first);
    Put32(bytes, Sector(dir0) + 128 * i + 120, 512 * (total - i));
  }
  velmora::test::WriteFileBytes(dir / "bad", bytes);
  Ref<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(W(dir / "bad").c_str(), nullptr, kOpenReadOnly, nullptr, 0, &root));
  EXPECT_EQ(STG_E_DOCFILECORRUPT, Walk(root.get()));
}
