// The job the pack page tests share: a folder with two subjects and a family, posed images,
// a pack layout with a plate, image views, pre-order sets, and stand-in group and composite
// pages for the factory and the nested nodes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/md5.h"
#include "fakepackdocument.h"
#include "pages/packpage.h"

namespace packtest {

// A page of another kind: fixed digest, kinds and options; records what reaches it.
class StandInPage : public CPage {
 public:
  StandInPage(CPageDocument* document, int32_t tag) : CPage(document), tag(tag) {}
  CPageDesignInfo GetDesignInfo() override { return info; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return nullptr; }
  CPageDigest GetDigest() override { return digest; }
  std::set<int32_t> GetKindSet() override { return kinds; }
  bool NeedsVersionChoice() override { return true; }
  void ClearSubject() override { cleared = true; }
  // Appends instead of overwriting, so a test sees repeated selections as well as the name.
  void SelectVersionByName(const CString& name) override { selected.push_back(name); }
  void SetSubject(const CString& subject) override { subjectSet = subject; }
  // The hook runs before options is returned, so whatever it changes in options shows up in the
  // same call.
  CDesignOptions GetDesignOptions() override {
    if (onOptions) onOptions();
    return options;
  }
  // The fixed id lands in a set, where a second insertion would be invisible; the counter is what
  // reveals repeated collection.
  std::set<CString>& CollectImages(std::set<CString>& ids, std::set<const CPage*>&) override {
    ++collects;
    ids.insert(u"NESTED");
    return ids;
  }

  int32_t tag;
  CPageDigest digest{};
  std::set<int32_t> kinds{1};
  CPageDesignInfo info{yvoImage::Inch, 2, 3, 0};
  CDesignOptions options;
  // Empty unless a test sets it, hence the check before the call: invoking an empty std::function
  // throws.
  std::function<void()> onOptions;
  bool cleared = false;
  std::vector<CString> selected;
  CString subjectSet;
  int collects = 0;
};

// Records the arguments a maker was given. The shared pointer keeps the page alive after the
// handle that asked for it is gone, so tests may discard the handle and still inspect the page.
struct MadePage {
  CString kind;
  CTypedObjectID owner;
  CString id;
  CString version;
  CString specialize;
  std::shared_ptr<StandInPage> page;
};

class PackJobTest : public ::testing::Test {
 protected:
  // Saves the shared makers before replacing them, then fills the document. S1 has both a folder
  // and a family, S2 has a folder but no family, and S3 and S4 share the name Cal and have no
  // image.
  void SetUp() override {
    m_savedMakers = PackPageMakers();
    // The index is stored as decimal text, so index 1 is recorded as version "1".
    PackPageMakers().group = [this](CPackPageDocument* d, const CTypedObjectID& owner, const CObjectID& id,
                                    int32_t index, const CString& specialize) -> std::shared_ptr<CPage> {
      CString version;
      version.Format(u"%d", index);
      return Made(u"group", d, owner, id, version, specialize);
    };
    // The key is recorded unchanged in the version field.
    PackPageMakers().composite = [this](CPackPageDocument* d, const CTypedObjectID& owner,
                                        const CObjectID& id, const CString& key,
                                        const CString& specialize) -> std::shared_ptr<CPage> {
      return Made(u"composite", d, owner, id, key, specialize);
    };
    PackPageMakers().collage = [this](CPackPageDocument* d, const CObjectID& id) -> std::shared_ptr<CPage> {
      return Made(u"collage", d, {}, id, CString(), CString());
    };

    auto& info = doc.info;
    info.folders[u"F1"].name = u"Year 4";
    info.folders[u"F1"].image = u"IMGF";
    info.families[u"FA1"].name = u"Smith";
    info.families[u"FA1"].folder = u"F1";
    info.families[u"FA1"].image = u"IMGM";
    info.subjects[u"S1"] = {u"Ann", u"F1", u"FA1", u"IMG1", u"", u"", u"", {}};
    info.subjects[u"S2"] = {u"Ben", u"F1", u"", u"IMG3", u"", u"", u"", {}};
    info.subjects[u"S3"] = {u"Cal", u"F1", u"", u"", u"", u"", u"", {}};
    info.subjects[u"S4"] = {u"Cal", u"F1", u"", u"", u"", u"", u"", {}};
    // Owners are written as kind number, colon, id: 1 goes with folder F1, 2 with the subjects and
    // 4 with family FA1.
    AddImage(u"IMG1", 1, {u"A"}, {u"2:S1"});
    AddImage(u"IMG2", 2, {u"B", u"Smile"}, {u"2:S1"});
    AddImage(u"IMG3", 3, {}, {u"2:S2"});
    AddImage(u"IMGF", 4, {u"Class"}, {u"1:F1"});
    AddImage(u"IMGF2", 5, {u"Team", u"*"}, {u"1:F1"});
    AddImage(u"IMGM", 6, {u"Fam"}, {u"4:FA1"});
    AddImage(u"IMGM2", 7, {u"Kids"}, {u"4:FA1"});
    doc.views = {{u"Close", u"V1"}, {u"Wide", u"V2"}};
    doc.AddLayout(u"L1", u"Portrait pack", 4, 6);
    doc.AddLayout(u"L2", u"Wallets", 5, 7);
    doc.AddPlate(u"P1", u"Eight up", 8, 10);
    doc.AddPlate(u"Item1", u"Item one", 2, 2);
    doc.AddPlate(u"Item2", u"Item two", 3, 3);
    Entry(u"E1", OBJECT_KIND_SUBJECT, u"S1");
  }
  // The replacement makers capture this fixture, so leaving them installed would let a later test
  // call into a destroyed object.
  void TearDown() override { PackPageMakers() = m_savedMakers; }

  void AddImage(const CString& id, int index, std::vector<CString> poses, std::set<CString> owners) {
    fakejob::Image& image = doc.info.images[id];
    image.index = index;
    image.poses = std::move(poses);
    image.tag = u"-";
    image.path = u"C:\\photos\\" + id + u".jpg";
    image.file = image.path;
    doc.imageOwners[id] = std::move(owners);
  }
  // Returns the stored entry so callers can adjust it further. Reusing a key resets the four
  // members assigned here; anything else set earlier, such as Item or Digital, stays.
  CQueueEntry& Entry(const CString& key, int32_t kind, const CString& object) {
    CQueueEntry& entry = doc.entries[key];
    entry.PageKey = key;
    entry.PageKind = QUEUE_PAGE_OBJECT;
    entry.Object = CTypedObjectID(kind, object);
    entry.Layout = u"L1";
    return entry;
  }
  // Copies the low bytes of up to 16 characters of the id into the digest and leaves the rest
  // zero. Two pages made for "G1" therefore have equal digests even when owner, version or tag
  // differ.
  std::shared_ptr<CPage> Made(const CString& kind, CPackPageDocument* d, const CTypedObjectID& owner,
                              const CObjectID& id, const CString& version, const CString& specialize) {
    auto page = MakePage<StandInPage>(d, int32_t(made.size() + 1));
    // Pages of one record share their identity.
    for (int i = 0; i < id.GetLength() && i < 16; ++i) page->digest[size_t(i)] = BYTE(id[i]);
    made.push_back({kind, owner, id, version, specialize, page});
    return page;
  }
  // Builds a new page on each call, so a test changes the entry first and then asks for a page
  // again.
  template <class T>
  std::shared_ptr<T> Page(const CString& key, int imageSetKind = 0) {
    return MakePage<T>(&doc, CObjectID(key), imageSetKind);
  }

  // Declared before made, so it is destroyed after it: the recorded pages were constructed with a
  // pointer to this document.
  FakePackDocument doc;
  std::vector<MadePage> made;

 private:
  CPackPageMakers m_savedMakers;
};

// Maps a refused lookup to "<false>" and a non-text value to "<type>", so a test can tell a
// refusal from a field that is answered with empty text.
inline CString Text(CInfoSource& source, LPCWSTR qualifier, LPCWSTR name, int flags = 0) {
  _variant_t value;
  if (!source.LookupField(qualifier, name, flags, &value, 0)) return u"<false>";
  return value.vt == VT_BSTR ? CString(value.bstrVal) : CString(u"<type>");
}

// Works on a copy because GetValue takes a modifiable pointer. The returned pointer holds its own
// reference, so the object survives the release done by the local variant.
inline CComPtr<IUnknown> Object(CInfoSource& source, const CPackAttributes& attributes,
                                LPCWSTR name = nullptr, int flags = 0) {
  _variant_t value;
  CPackAttributes copy = attributes;
  if (!source.GetValue(&copy, nullptr, name, flags, &value, 1)) return nullptr;
  EXPECT_EQ(value.vt, VT_UNKNOWN);
  CComPtr<IUnknown> object(value.punkVal);
  return object;
}

// Hashes by length, so zero bytes inside the string count.
inline std::array<BYTE, 16> Md5Of(const std::string& bytes) {
  std::array<BYTE, 16> digest{};
  MD5Digest(digest.data(), bytes.data(), bytes.size());
  return digest;
}
// The terminating zero becomes part of the hashed bytes: "packpageitem/" gives 13 characters plus
// one zero, 14 bytes.
inline std::string Narrow(const char* text) { return std::string(text) + '\0'; }
// Writes the low byte of each unit first and adds no terminator: "F1" becomes 46 00 31 00.
inline std::string Wide(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    out += char(c & 0xFF);
    out += char(c >> 8);
  }
  return out;
}
// Four bytes, lowest first: 1 becomes 01 00 00 00. The unsigned cast keeps the shift independent
// of the sign.
inline std::string Int32(int32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += char((uint32_t(value) >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace packtest
