// Damaged job files: every stream of the fixtures cut short, given an overlong count or
// overwritten with random bytes. Each damage is refused, or the job opens with the stream shown
// empty, with a message that names the stream; only a file whose header says so is called newer.
// Pictures are read when first shown, and a damaged one is told of once however often it is shown.
// A file cut short, as a broken copy leaves it, is refused as damaged and left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "core/myexception.h"
#include "document/documentvoj.h"
#include "document/images/documentimagesvoj.h"
#include "document/thedocument.h"
#include "imaging/yvoimage.h"
#include "registry/profile.h"
#include "storage/storage.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

CString DamagedPath(const fs::path& p) { return CString(p.u16string().c_str()); }

// Every stream below storage, as "storage/stream" paths from the root.
void DamagedStreams(IStorage* storage, const std::u16string& prefix, std::vector<std::u16string>& out) {
  CComPtr<IEnumSTATSTG> elements;
  ASSERT_EQ(S_OK, storage->EnumElements(0, nullptr, 0, &elements));
  STATSTG stat;
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    const std::u16string name = prefix + stat.pwcsName;
    if (stat.type == STGTY_STREAM) {
      out.push_back(name);
    } else if (stat.type == STGTY_STORAGE) {
      CComPtr<IStorage> child;
      ASSERT_EQ(S_OK, storage->OpenStorage(stat.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr,
                                           0, &child));
      DamagedStreams(child, name + u"/", out);
    }
    CoTaskMemFree(stat.pwcsName);
  }
}

// Replaces the bytes of the stream at path (a "storage/stream" path) with what change makes of them.
void DamageStream(const fs::path& file, const std::u16string& path,
                  const std::function<void(std::string&)>& change) {
  CComPtr<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(DamagedPath(file).GetString(), nullptr,
                                 STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root));
  std::vector<CComPtr<IStorage>> chain{root};
  size_t start = 0;
  for (size_t slash; (slash = path.find(u'/', start)) != std::u16string::npos; start = slash + 1) {
    CComPtr<IStorage> child;
    ASSERT_EQ(S_OK, chain.back()->OpenStorage(path.substr(start, slash - start).c_str(), nullptr,
                                              STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &child));
    chain.push_back(child);
  }
  CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, chain.back()->OpenStream(path.substr(start).c_str(), nullptr,
                                           STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stream));
  std::string bytes;
  char buffer[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
  change(bytes);
  LARGE_INTEGER zero{};
  ASSERT_EQ(S_OK, stream->Seek(zero, STREAM_SEEK_SET, nullptr));
  ULARGE_INTEGER size{};
  size.QuadPart = bytes.size();
  ASSERT_EQ(S_OK, stream->SetSize(size));
  ULONG written = 0;
  ASSERT_EQ(S_OK, stream->Write(bytes.data(), ULONG(bytes.size()), &written));
  stream.Release();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) ASSERT_EQ(S_OK, (*it)->Commit(STGC_DEFAULT));
}

class DamageBoxes : public afx::DialogHook {
 public:
  DamageBoxes() : m_previous(afx::SetDialogHook(this)) {}
  ~DamageBoxes() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    texts.push_back(text);
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::vector<std::u16string> texts;

 private:
  afx::DialogHook* m_previous;
};

class DamagedJobFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    CDocumentImagesVOJ::Register();
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
  }

  // What opening file says: the refusal's text, or the message boxes shown while it opened
  // (empty when it opened without a word).
  std::u16string Open(const fs::path& file, bool& opened) {
    DamageBoxes boxes;
    auto document = std::make_unique<CTheDocument>(0);
    auto impl = std::make_shared<CTheDocumentVOJ>(document.get());
    document->SetImpl(impl);
    std::u16string said;
    opened = false;
    pictures = 0;
    try {
      opened = impl->OpenDocument(DamagedPath(file), 0);
    } catch (const CMyException& e) {
      said = CString(e.what()).GetString();
    }
    // Colour settings are read when first asked for, as printing and colour management do.
    if (impl->IsOpen())
      for (int type : {-2, -1}) try {
          impl->GetColorProfile(type);
        } catch (const CMyException& e) {
          said += CString(e.what()).GetString();
        }
    // Pictures are read when first shown; each is shown twice, as repaints do.
    if (impl->IsOpen()) {
      CDocumentImagesVOJ& images = CDocumentImagesVOJ::Of(*impl);
      for (int32_t type : {kIndividualImages, kGroupImages}) {
        const CImagesList& list = impl->GetImagesList(type);
        for (int i = 0; i < list.GetCount(type); ++i) {
          const CString id = list.GetAt(i, type).ID;
          for (int repaint = 0; repaint < 2; ++repaint) try {
              pictures += images.GetDisplayImage(id, 0) ? 1 : 0;
              pictures += images.GetFinalBitmap(id) ? 1 : 0;
            } catch (const CMyException& e) {
              said += CString(e.what()).GetString();
            } catch (const _com_error& e) {
              said += e.ErrorMessage();
            }
        }
      }
    }
    for (const std::u16string& text : boxes.texts) said += text;
    if (impl->IsOpen()) {
      impl->SetModified(false);
      impl->CloseDocument();
    }
    return said;
  }

  velmora::test::TempDir dir;
  int pictures = 0;  // pictures shown by the last Open
};

TEST_F(DamagedJobFilesTest, EachDamagedStreamIsRefusedOrShownEmptyWithItsName) {
  const std::u16string newer = u"more recent version";
  std::mt19937 random(85);
  struct Damage {
    const char* name;
    std::function<void(std::string&)> change;
    bool mustBeSeen;  // an overlong count is seen only where the stream starts with a count
  };
  const Damage damages[] = {
      {"one byte short", [](std::string& b) { b.resize(b.size() - 1); }, true},
      {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }, true},
      {"overlong count",
       [](std::string& b) {
         if (b.size() >= 6) b.replace(2, 4, "\xF0\xFF\xFF\x7F", 4);
       },
       false},
      {"random bytes",
       [&random](std::string& b) {
         for (char& c : b) c = char(random());
         // A schema word that happens to read as this version tells nothing; keep it off that.
         if (b.size() >= 2 && b[1] == 1) b[1] = 7;
       },
       true},
  };
  int cases = 0, pictureCases = 0, wholePictures = 0;
  for (const char* fixture : {"images.voj", "subjects.voj"}) {
    const fs::path original = fs::path(JOBFILE_FIXTURES) / fixture;
    std::vector<std::u16string> streams;
    {
      CComPtr<IStorage> root;
      ASSERT_EQ(S_OK, StgOpenStorage(DamagedPath(original).GetString(), nullptr,
                                     STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root));
      DamagedStreams(root, u"", streams);
    }
    ASSERT_GT(streams.size(), 5u);
    {
      const fs::path file = dir / "whole.voj";
      fs::remove(file);
      fs::copy_file(original, file);
      bool opened = false;
      EXPECT_EQ(u"", Open(file, opened)) << fixture;
      EXPECT_TRUE(opened) << fixture;
      wholePictures += pictures;
    }
    for (const std::u16string& stream : streams) {
      // The first six bytes of the header tell a job file from anything else: that refusal
      // has its own test. The subjects' two copies are written for earlier releases and never
      // read; pictures are read when first shown, and colour settings are asked for below.
      const auto ends = [&](const std::u16string& tail) {
        return stream.size() >= tail.size() &&
               stream.compare(stream.size() - tail.size(), tail.size(), tail) == 0;
      };
      if (stream == u"@Header" || ends(u"/@List_2") || ends(u"/@List_copy")) continue;
      const bool picture = ends(u"/@Bitmap-Draft") || ends(u"/@Bitmap-Final");
      for (const Damage& damage : damages) {
        const fs::path file = dir / "damaged.voj";
        fs::remove(file);
        fs::copy_file(original, file);
        std::string before;
        DamageStream(file, stream, [&](std::string& bytes) {
          before = bytes;
          if (!bytes.empty()) damage.change(bytes);
        });
        bool opened = false;
        const std::u16string said = Open(file, opened);
        const std::string where = std::string(fixture) + " " + CStringToUtf8(CString(stream.c_str())) + ": " +
                                  damage.name + " -> " + CStringToUtf8(CString(said.c_str()));
        ++cases;
        EXPECT_EQ(said.find(newer), std::u16string::npos) << where;
        if (before.empty() || (!damage.mustBeSeen && said.empty())) continue;
        // Named with its storage: "@List" alone is in many.
        const size_t slash = stream.rfind(u'/');
        const size_t parent = slash == std::u16string::npos || slash == 0 ? std::u16string::npos
                                                                          : stream.rfind(u'/', slash - 1);
        const std::u16string named = parent == std::u16string::npos ? stream : stream.substr(parent + 1);
        // A print queue is shown empty, named as the operator knows it.
        const bool queueShownEmpty =
            stream.rfind(u"#Packs*/-", 0) == 0 &&
            said.find(u"could not be read and is shown empty") != std::u16string::npos;
        const bool colourNamed = ends(u"/@ICM") && said.find(u"stored for the job's") != std::u16string::npos;
        EXPECT_TRUE(queueShownEmpty || colourNamed || said.find(named) != std::u16string::npos) << where;
        if (picture) {
          // Shown empty, the others shown as before, and told once for both repaints.
          EXPECT_TRUE(opened) << where;
          EXPECT_EQ(said.find(named), said.rfind(named)) << where;
          EXPECT_NE(said.find(u"could not be read and is shown empty"), std::u16string::npos) << where;
          ++pictureCases;
        }
      }
    }
  }
  EXPECT_GT(cases, 40);
  EXPECT_GT(pictureCases, 0);
  EXPECT_GT(wholePictures, 0);
}

TEST_F(DamagedJobFilesTest, AFileCutShortIsRefusedAsDamagedAndLeftAsItWas) {
  const std::u16string damaged = u"Cannot open file as it is damaged";
  const std::string whole = velmora::test::ReadFileBytes(fs::path(JOBFILE_FIXTURES) / "images.voj");
  // From inside the header to the start of the last sector, at odd places as well as on sectors.
  const size_t first = 300, last = whole.size() - 512;
  for (int i = 0; i < 20; ++i) {
    const size_t length = first + (last - first) * size_t(i) / 19;
    const std::string cut = whole.substr(0, length);
    const fs::path file = dir / "cut.voj";
    velmora::test::WriteFileBytes(file, cut);
    bool opened = false;
    const std::u16string said = Open(file, opened);
    EXPECT_FALSE(opened) << length;
    EXPECT_EQ(said.rfind(damaged, 0), 0u) << length << ": " << CStringToUtf8(CString(said.c_str()));
    EXPECT_TRUE(velmora::test::ReadFileBytes(file) == cut) << length;
  }
}

}  // namespace
