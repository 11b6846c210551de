/*
 * Checks how an image's colour space is found from the type number it carries and the settings of
 * its job. A fake image holds the type as a named value; ImageSourceSpace reads it and, unless the
 * type is missing or 0, asks the document's DocumentIcmCache, which gets the setting through the
 * access functions the fixture installs. A counter of those questions shows when a space comes
 * from the cache and when it is looked up again. The document's signals empty the cache, and the
 * access functions must be cleared after each test because they refer to the fixture.
 */
#include "document/composites/documenticmcache.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/document/fakeengineimage.h"
#include "core/myexception.h"
#include "document/thedocument.h"
#include "platform/icm/testprofiles.h"

namespace {

using velmora::test::FakeEngineImage;

// Wraps a number as VT_I4, the form in which the fake images carry their type.
VARIANT Int(LONG v) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = v;
  return value;
}

// A job whose image types have settings the test sets; counts the questions.
class DocumentIcmCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velmora::test::UseTestColorDir();
    DocumentIcmCache::SetAccess({[this](CTheDocument&, int type) {
                                   ++asked;
                                   // Looked up with count first, so that asking for an unknown
                                   // type does not add it to the map; such a type reads as 0.
                                   return settings.count(type) ? settings[type] : 0;
                                 },
                                 [this](CTheDocument&, int, ColorProfile::ProfileStream& out) {
                                   // With no stored bytes the document reports that it has no
                                   // profile to give, which the cache turns into E_FAIL.
                                   if (stored.empty()) return false;
                                   out.Write(stored.data(), stored.size());
                                   return true;
                                 }});
  }
  void TearDown() override { DocumentIcmCache::SetAccess({}); }

  IUnknown* Image(int type) { return Fake(type)->Unknown(); }
  // Makes an image of the given type; -100 leaves the named value unset. The images are held by
  // pointer, so those handed out earlier stay valid while the vector grows, and they live until
  // the fixture ends.
  FakeEngineImage* Fake(int type) {
    images.push_back(std::make_unique<FakeEngineImage>());
    if (type != -100) images.back()->Set(u"_Orlenth_IcmTransform", Int(type));
    return images.back().get();
  }

  std::map<int, int> settings;
  std::string stored;
  int asked = 0;
  std::vector<std::unique_ptr<FakeEngineImage>> images;
};

TEST_F(DocumentIcmCacheTest, DefaultImagesAreSrgb) {
  CTheDocument document(0);
  ImageSourceSpace source(&document);
  FakeEngineImage* none = Fake(-100);
  FakeEngineImage* zero = Fake(0);
  FakeEngineImage* text = Fake(-100);
  VARIANT words;
  VariantInit(&words);
  words.vt = VT_BSTR;
  words.bstrVal = SysAllocString(u"portrait");
  text->Set(u"_Orlenth_IcmTransform", words);
  VariantClear(&words);
  FakeEngineImage* plain = Fake(5);
  plain->holder = false;  // carries no named values
  // Four ways of having no usable type, namely no value, 0, text instead of a number and no named
  // values at all, lead to working space 1.
  for (FakeEngineImage* image : {none, zero, text, plain}) {
    ColorSpacePtr space = source.GetColorSpace(image->Unknown());
    ASSERT_TRUE(space);
    EXPECT_EQ(1, space->GetData().workingSpace);
  }
  // The default is settled from the image alone, without asking the document.
  EXPECT_EQ(0, asked);
  ImageSourceSpace detached(nullptr);
  // Type 3 would normally need a setting; without a document the answer is the default again.
  EXPECT_EQ(1, detached.GetColorSpace(Image(3))->GetData().workingSpace);
  sRgbSourceSpace srgb;
  EXPECT_EQ(1, srgb.GetColorSpace(Image(3))->GetData().workingSpace);

  FakeEngineImage* failing = Fake(3);
  // A real failure while reading the value is passed on with its own code and is not mistaken for
  // a missing value.
  failing->namedValueFailure = E_OUTOFMEMORY;
  try {
    source.GetColorSpace(failing->Unknown());
    FAIL();
  } catch (const CMyException& e) {
    EXPECT_EQ(E_OUTOFMEMORY, e.GetHResult());
  }
}

TEST_F(DocumentIcmCacheTest, OneTypeSharesOneSpaceUntilTheSettingsChange) {
  CTheDocument document(0);
  // One setting per outcome: 2 is a working space, -1 means none, 0 is not set and 12 is out of
  // range.
  settings = {{3, 2}, {4, -1}, {5, 0}, {6, 12}};
  ImageSourceSpace source(&document);
  ColorSpacePtr first = source.GetColorSpace(Image(3));
  EXPECT_EQ(2, first->GetData().workingSpace);
  // Two different images of type 3 yield the very same object, and the setting was asked for once.
  EXPECT_EQ(first, source.GetColorSpace(Image(3)));
  EXPECT_EQ(1, asked);
  EXPECT_EQ(DocumentIcmCache::ForDocument(document), DocumentIcmCache::ForDocument(document));

  document.icmChanged.Emit();
  ColorSpacePtr second = source.GetColorSpace(Image(3));
  // The signal drops the cached space, so an equal but separate object is built. The first stays
  // usable because the test still holds it.
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->IsSame(*second));
  document.fileClosed.Emit();
  source.GetColorSpace(Image(3));
  // Asked once at the start, once after the settings changed and once after the file was closed.
  EXPECT_EQ(3, asked);

  // -1: no colour management, and asked again each time.
  EXPECT_FALSE(source.GetColorSpace(Image(4)));
  EXPECT_FALSE(source.GetColorSpace(Image(4)));
  EXPECT_EQ(5, asked);
  EXPECT_EQ(nullptr, source.GetColorSpaceHandle(Image(4)));
  EXPECT_FALSE(source.MatchesColorSpace(Image(4), GetWorkingSpace(1)));

  auto code = [&](int type) {
    try {
      source.GetColorSpace(Image(type));
    } catch (const CMyException& e) {
      return e.GetHResult();
    }
    return S_OK;
  };
  // A type whose setting is 0 is an error here, unlike an image of type 0, which gets the default.
  EXPECT_EQ(E_UNEXPECTED, code(5));
  EXPECT_EQ(E_INVALIDARG, code(6));
}

TEST_F(DocumentIcmCacheTest, StoredProfilesAndMatching) {
  CTheDocument document(0);
  // Type 7 is used up by the failing attempt and type 8 by the successful one, so neither result
  // can come from the other's cached state.
  settings = {{7, -2}, {8, -2}};
  ImageSourceSpace source(&document);
  auto code = [&](int type) {
    try {
      source.GetColorSpace(Image(type));
    } catch (const CMyException& e) {
      return e.GetHResult();
    }
    return S_OK;
  };
  EXPECT_EQ(E_FAIL, code(7)) << "the document could not hand the bytes over";
  stored = velmora::test::ReadFileBytes(velmora::test::WriteTestProfile(
      velmora::test::UseTestColorDir() / "job.icc", velmora::test::kTestAdobe, "Adobe RGB (1998)", 4.3));
  ColorSpacePtr space = source.GetColorSpace(Image(8));
  ASSERT_TRUE(space);
  EXPECT_EQ(ColorSpace::KIND_PROFILE, space->GetData().kind);
  // The match goes by what the profile describes, as the stored space is of the profile kind and
  // yet equals working space 2.
  EXPECT_TRUE(source.MatchesColorSpace(Image(8), GetWorkingSpace(2)));
  EXPECT_FALSE(source.MatchesColorSpace(Image(0), GetWorkingSpace(2)));
  EXPECT_NE(nullptr, source.GetColorSpaceHandle(Image(8)));
  EXPECT_THROW(source.MatchesColorSpace(Image(8), nullptr), CMyException);
}

TEST_F(DocumentIcmCacheTest, CacheGoesWithItsDocument) {
  auto document = std::make_unique<CTheDocument>(0);
  DocumentIcmCache* cache = DocumentIcmCache::ForDocument(*document);
  ASSERT_TRUE(cache);
  document.reset();
  auto next = std::make_unique<CTheDocument>(0);
  // The second document may be placed at the address of the first. Getting 4 from its own cache
  // shows that it is served by a live entry and not by one left from the destroyed document.
  settings = {{3, 4}};
  EXPECT_EQ(4, DocumentIcmCache::ForDocument(*next)->getDocumentSpace(3)->GetData().workingSpace);
}

}  // namespace
