/*
 * Exercises the base page through small derived pages: field lookup across child sources, the
 * image key set, the bytes fed into digests, the prompts for unreadable files, and the page's
 * lifetime as a COM object. Lookups start at the page and pass to its child sources in the order
 * added. The digest tests compare a helper's MD5 with one taken over bytes that are spelled out in
 * the test. The lifetime tests show that a page can outlive its shared pointer while an engine
 * element is still connected to it.
 */
#include "pages/page.h"

#include <gtest/gtest.h>

#include "fakepagedocument.h"
#include "imaging/designitems.h"
#include "pages/pagedigest.h"

namespace page_test {

using pagetest::FakePageDocument;
using pagetest::Int32;
using pagetest::Md5Of;
using pagetest::Narrow;
using pagetest::ScriptedDialogs;
using pagetest::Wide;

// A child source that knows a fixed set of fields and answers LookupObject with a fixed number.
class FixedSource : public CInfoSource {
 public:
  // An object number of 0 counts as no answer, so the default lets the lookup move on to the next
  // child.
  FixedSource(std::map<std::u16string, std::u16string> fields, LONG object = 0)
      : m_fields(std::move(fields)), m_object(object) {}
  bool LookupField(LPCWSTR, LPCWSTR name, int, VARIANT* value, int) override {
    auto it = m_fields.find(name);
    if (it == m_fields.end()) return false;
    // Frees what the variant held before its type is overwritten. The new string then belongs to
    // the caller, whose _variant_t releases it.
    VariantClear(value);
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(it->second.c_str());
    return true;
  }
  LONG LookupObject(LONG, LONG, LONG) override { return m_object; }
  std::shared_ptr<CPage> LookupPage(LONG, LPCWSTR, const std::map<CString, _variant_t>&) override {
    return page;
  }
  std::shared_ptr<CPage> page;

 private:
  std::map<std::u16string, std::u16string> m_fields;
  LONG m_object;
};

// A kind with one field of its own; with the optional mark it lets its children answer first,
// as group, composite and collage pages do.
class FieldPage : public CPage {
 public:
  using CPage::CPage;
  using CPage::InsertImageKey;
  // Static, so that it can be read after the page is gone. It is shared by all tests, and a test
  // that relies on it sets it to zero first.
  static inline int destroyed = 0;
  ~FieldPage() override { ++destroyed; }
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override {
    // With the optional mark, a child's "Name" wins over the page's own. If no child answers, the
    // page's value is used, and other names go through the base once more below.
    if ((flags & kFieldOptional) && CPage::LookupField(qualifier, name, flags, value, mode)) return true;
    if (FieldNameEquals(name, u"Name")) {
      VariantClear(value);
      value->vt = VT_BSTR;
      value->bstrVal = SysAllocString(u"page");
      return true;
    }
    return CPage::LookupField(qualifier, name, flags, value, mode);
  }
  CPageDesignInfo GetDesignInfo() override { return {}; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return nullptr; }
};

// The base page alone: no fields of its own.
class BarePage : public CPage {
 public:
  using CPage::CPage;
  using CPage::InsertImageKey;
  CPageDesignInfo GetDesignInfo() override { return {}; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return nullptr; }
};

// An empty result can mean no answer, an answer that is not a string, or an empty string. Pass
// found to learn whether anything answered.
std::u16string Answer(CPage& page, const char16_t* name, int flags, bool* found = nullptr) {
  _variant_t value;
  const bool ok = page.GetValue(nullptr, nullptr, name, flags, &value, kFieldModeText);
  if (found) *found = ok;
  return ok && value.vt == VT_BSTR ? std::u16string(value.bstrVal) : std::u16string();
}

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses()); }
  FakePageDocument doc;
};

TEST_F(PageTest, OwnFieldsFirstThenChildrenInTheOrderAdded) {
  FieldPage page(&doc);
  page.AddInfoSource(std::make_shared<FixedSource>(
      std::map<std::u16string, std::u16string>{{u"Name", u"first child"}, {u"Shared", u"first"}}, 0));
  auto second = std::make_shared<FixedSource>(
      std::map<std::u16string, std::u16string>{{u"Shared", u"second"}, {u"Late", u"second only"}}, 42);
  // The first child has neither a page nor a non-zero object number, so both lookups below must
  // pass over it to reach this one.
  second->page = std::make_shared<BarePage>(&doc);
  page.AddInfoSource(second);
  struct Case {
    const char16_t* name;
    int flags;
    std::u16string expected;
  } cases[] = {
      {u"Name", 0, u"page"},
      {u"Name", kFieldOptional, u"first child"},
      {u"Shared", 0, u"first"},
      {u"Late", 0, u"second only"},
  };
  // The failure message narrows the first four characters of the name, which each name in the
  // table has.
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Answer(page, c.name, c.flags)) << std::string(c.name, c.name + 4);
  bool found = true;
  Answer(page, u"Unknown", 0, &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(42, page.LookupObject(1, 2, 3));  // the first non-zero answer
  EXPECT_EQ(second->page, page.LookupPage(1, u"Back", {}));
}

TEST_F(PageTest, PageWithoutFieldsOrChildrenAnswersNothing) {
  BarePage page(&doc);
  bool found = true;
  Answer(page, u"Name", 0, &found);
  EXPECT_FALSE(found);
  // The optional mark must not turn a missing field into a found one.
  Answer(page, u"Name", kFieldOptional, &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(0, page.LookupObject(1, 2, 3));
  EXPECT_EQ(nullptr, page.LookupPage(1, u"Back", {}));
  EXPECT_EQ(CPageDigest{}, page.GetDigest());
  EXPECT_TRUE(page.GetKindSet().empty());
}

TEST_F(PageTest, ImageIdSetIsExactlyTheInsertedKeysSorted) {
  BarePage page(&doc);
  // Alpha goes in twice and out of order; the set must give it back once and in first place.
  for (const char16_t* key : {u"Zeta", u"Alpha", u"Mid", u"Alpha"}) page.InsertImageKey(key);
  std::set<CString> ids;
  page.GetImageIDSet(ids);
  EXPECT_EQ((std::vector<CString>{u"Alpha", u"Mid", u"Zeta"}), std::vector<CString>(ids.begin(), ids.end()));
}

TEST_F(PageTest, DigestHelpersHashTheDocumentedBytes) {
  BarePage page(&doc);
  // Hashes into a fresh MD5 each time, so that no expectation depends on what was fed before it.
  auto run = [](auto&& feed) {
    CMD5 md5;
    feed(md5);
    std::array<BYTE, 16> out{};
    md5.Final(out.data());
    return out;
  };
  // Folder: name, ',', then each detail as name, ',', value as text, ';'.
  EXPECT_EQ(Md5Of(Wide(u"Year 4") + "," + Wide(u"Class") + "," + Wide(u"4b") + ";" + Wide(u"Teacher") + "," +
                  Wide(u"12") + ";"),
            run([&](CMD5& m) { page.AddFolderToDigest(m, u"F1"); }));
  // Subject: each detail by the subjects' own fields, which here are fewer than the folders'.
  EXPECT_EQ(Md5Of(Wide(u"Class") + "," + Wide(u"Ann") + ";"),
            run([&](CMD5& m) { page.AddItemToDigest(m, u"S1"); }));
  // The subject has no Teacher value, yet the field still adds its name, the comma and the
  // semicolon, giving "Teacher,;".
  EXPECT_EQ(Md5Of(Wide(u"Class") + "," + Wide(u"Ann") + ";" + Wide(u"Teacher") + ",;"),
            run([&](CMD5& m) { page.AddDetailsToDigest(m, doc.folderFields, doc.subjectDetails); }));
  // Texts hash as their UTF-16LE units, however many runs they are fed in.
  for (const int length : {0, 1, 63, 64, 65, 200}) {
    std::u16string text;
    // The units run from 0x4E01 up to 0x6AC4 for the longest text. None is zero, so c_str() below
    // passes on the full length, and none is a surrogate.
    for (int i = 0; i < length; ++i) text.push_back(char16_t(0x4E01 + i * 37));
    EXPECT_EQ(Md5Of(Wide(text)), run([&](CMD5& m) { PageDigestText(m, CString(text.c_str())); })) << length;
  }
  // Missing records hash a 32-bit zero.
  for (auto feed : std::vector<std::function<void(CMD5&)>>{
           [&](CMD5& m) { page.AddFolderToDigest(m, u"NOFOLDER"); },
           [&](CMD5& m) { page.AddItemToDigest(m, u"NOSUBJECT"); },
           [&](CMD5& m) { page.AddImageToDigest(m, u"NOIMAGE"); },
       })
    EXPECT_EQ(Md5Of(Int32(0)), run(feed));

  pagetest::FakeImage& image = doc.Image(u"IMG1");
  image.record = CPageImageRecord{0x01020304, 5, 6};
  image.recordValue = -2;
  image.views[u""] = CCropScale();
  image.views[u""].CropX = 0.5;
  image.corrections = CColorCorrect(1, 2, 3, 4, 5, 6);
  // The corrections built from 1 to 6 are hashed in the order 1, 2, 3, 4, 6, 5. The chroma part
  // comes last and is passed in, because it is what differs between the two checks.
  auto imageBytes = [&](const std::string& chroma) {
    return Int32(0x01020304) + "\x05\x06" + Int32(-2) + pagetest::Real(0.5) + pagetest::Real(0.0) +
           pagetest::Real(1.0) + Int32(1) + Int32(2) + Int32(3) + Int32(4) + Int32(6) + Int32(5) + chroma;
  };
  EXPECT_EQ(Md5Of(imageBytes("-")), run([&](CMD5& m) { page.AddImageToDigest(m, u"IMG1"); }));
  // With no chroma set the part is a single "-". With kind 1 it is the three texts joined without
  // separators, so the empty second one leaves no trace, and the accented bytes go in unchanged.
  image.chroma.kind = 1;
  image.chroma.texts[0] = "Green";
  image.chroma.texts[1] = "";
  image.chroma.texts[2] = "\xE9t\xE9";
  EXPECT_EQ(Md5Of(imageBytes("Green\xE9t\xE9")), run([&](CMD5& m) { page.AddImageToDigest(m, u"IMG1"); }));

  // Without a scope the helper hashes a zero and returns false. Once mode 2 is active it hashes
  // three integers and returns true.
  EXPECT_EQ(Md5Of(Int32(0)), run([&](CMD5& m) { EXPECT_FALSE(page.AddFinalImageModesToDigest(m)); }));
  auto scope = CPage::FinalImageModeScope::Begin(&doc, 2);
  EXPECT_EQ(Md5Of(Int32(1) + Int32(0) + Int32(2)),
            run([&](CMD5& m) { EXPECT_TRUE(page.AddFinalImageModesToDigest(m)); }));
}

TEST_F(PageTest, MissingAndUnreadableFilesAskAbortRetryIgnore) {
  struct Case {
    const char16_t* image;
    std::u16string text;
    HRESULT hr;
  } cases[] = {
      {u"MISSING", u"Cannot find bitmap image file missing.jpg", E_CANNOT_FIND_IMAGE_FILE},
      {u"BROKEN", u"Cannot open bitmap image file broken.jpg", E_CANNOT_OPEN_IMAGE_FILE},
  };
  for (const Case& c : cases) {
    BarePage page(&doc);
    {
      // Retry three times, then Ignore: no image and no error.
      ScriptedDialogs dialogs({IDRETRY, IDRETRY, IDRETRY, IDIGNORE});
      doc.opens = 0;
      CComPtr<yvoImage::IRaster> raster;
      EXPECT_NO_THROW(raster = page.LoadImage(c.image));
      EXPECT_FALSE(raster);
      // One first attempt and three retries make four opens, and each failed open asks once.
      EXPECT_EQ(4, doc.opens);
      ASSERT_EQ(4u, dialogs.texts.size());
      for (const auto& text : dialogs.texts) EXPECT_EQ(c.text, text);
      EXPECT_EQ(MB_ABORTRETRYIGNORE | MB_ICONWARNING | MB_SYSTEMMODAL, dialogs.types[0]);
    }
    {
      // Abort passes the failure itself on.
      ScriptedDialogs dialogs({IDABORT});
      try {
        page.LoadImage(c.image);
        ADD_FAILURE() << "no exception";
      } catch (const CMyException& e) {
        EXPECT_EQ(c.hr, e.GetHResult());
      }
    }
  }
  // Other failures pass unchanged and ask nothing.
  doc.Image(u"BROKEN").openFailure = E_OUTOFMEMORY;
  // The scripted Retry would only be used if a prompt came up; the empty list of texts proves that
  // none did.
  ScriptedDialogs dialogs({IDRETRY});
  BarePage page(&doc);
  try {
    page.LoadImage(u"BROKEN");
    ADD_FAILURE() << "no exception";
  } catch (const CMyException& e) {
    EXPECT_EQ(E_OUTOFMEMORY, e.GetHResult());
  }
  EXPECT_TRUE(dialogs.texts.empty());
  // A key without an image record gives a null raster and no exception.
  EXPECT_FALSE(page.LoadImage(u"NOIMAGE"));
}

TEST_F(PageTest, EngineConnectionKeepsThePageAliveUntilItIsDropped) {
  // Earlier tests may have destroyed pages of this class, so the counter is cleared first.
  FieldPage::destroyed = 0;
  std::shared_ptr<FieldPage> page = MakePage<FieldPage>(&doc);
  CComPtr<IUnknown> element;
  ASSERT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Layout, nullptr, CLSCTX_ALL, IID_IUnknown,
                                   reinterpret_cast<void**>(&element)));
  page->WatchImageHolder(element, 1, {u"IMG1", u""}, 2);
  CComPtr<yvoImage::IImageAccessEvents> sink;
  ASSERT_EQ(S_OK, page->GetControllingUnknown()->QueryInterface(yvoImage::IID_IImageAccessEvents,
                                                                reinterpret_cast<void**>(&sink)));
  // Drops the test's own ownership. From here the sink pointer and the element's connection keep
  // the page alive.
  page.reset();
  EXPECT_EQ(0, FieldPage::destroyed);
  EXPECT_EQ(-1, sink->OnPictureNeeded(element));  // the engine can still call it
  // Leaves the element's connection as the last reference to the page.
  sink.Release();
  EXPECT_EQ(0, FieldPage::destroyed);

  // The engine lets go of its connection: nothing holds the page any more.
  CComQIPtr<IConnectionPointContainer> container(element);
  CComPtr<IConnectionPoint> point;
  ASSERT_EQ(S_OK, container->FindConnectionPoint(yvoImage::IID_IImageAccessEvents, &point));
  // The cookie 1 belongs to the first connection made on this new element, the one from
  // WatchImageHolder. The page is destroyed during this call, so nothing may use it afterwards.
  ASSERT_EQ(S_OK, point->Unadvise(1));
  EXPECT_EQ(1, FieldPage::destroyed);
}

TEST_F(PageTest, SinkAnswersForThePagesControllingUnknown) {
  // The page lives on the stack. The smart pointers are declared after it, so they give up their
  // references before it is destroyed.
  BarePage page(&doc);
  IUnknown* outer = page.GetControllingUnknown();
  CComPtr<yvoImage::IImageAccessEvents> sink;
  ASSERT_EQ(S_OK, outer->QueryInterface(yvoImage::IID_IImageAccessEvents, reinterpret_cast<void**>(&sink)));
  CComPtr<IUnknown> identity;
  ASSERT_EQ(S_OK, sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  // COM identity requires that asking any interface of an object for IUnknown gives the same
  // pointer.
  EXPECT_EQ(outer, identity.p);
  CComPtr<IUnknown> none;
  EXPECT_EQ(E_NOINTERFACE,
            sink->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&none)));
  // A refused query must leave the output null, and it adds no reference to the count checked
  // next.
  EXPECT_FALSE(none);
  EXPECT_EQ(3, page.m_dwRef.load());  // the creator's, the sink's and the identity's
  EXPECT_EQ(-1, sink->OnReserved5(nullptr));
}

}  // namespace page_test
