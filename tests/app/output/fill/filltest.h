// A fake info source with fields, pictures, pages and record groups, and helpers that make
// engine texts and composites for the filling tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <map>
#include <vector>

#include "com/comdef.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/holderfaces.h"
#include "imaging/textobject.h"
#include "pages/infosource/infosource.h"
#include "pages/page.h"

namespace filltest {

// The application is built on the first call and shared by later ones, since Qt allows one per
// process. Its argc and argv are static because QApplication keeps referring to them for as long
// as it lives.
inline QApplication& Gui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// One recorded field lookup. The "-" keeps a lookup with a null qualifier apart from one with an
// empty qualifier.
struct Asked {
  CString qualifier;  // "-" for none
  CString name;
  int flags;
};

// An info source that answers from the maps a test fills and records what it was asked, so a test
// can check both the result of a filling and the lookups behind it.
class FakeSource : public CInfoSource {
 public:
  // Fields by name, or by "qualifier:name".
  std::map<CString, CString> fields;
  // Searched by name alone: the qualifier of an object lookup is recorded but plays no part in the
  // search.
  std::map<CString, CComPtr<IUnknown>> objects;
  std::map<std::pair<LONG, CString>, std::shared_ptr<CPage>> pages;
  std::vector<Asked> asked;
  int objectCalls = 0;
  std::vector<std::pair<LONG, CString>> pageCalls;

  // Groups of records for sources of several records.
  struct Group {
    CString key;
    CString name;
    std::vector<CString> names;
  };
  bool multiple = false;
  std::vector<Group> groups;

  // The lookup is recorded before anything is searched, so failed lookups count in asked as well.
  // On false the caller's value is left untouched.
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override {
    const CString q = qualifier ? CString(qualifier) : CString(u"-");
    asked.push_back({q, CString(name), flags});
    if (mode == kFieldModeObject) {
      ++objectCalls;
      auto it = objects.find(CString(name));
      if (it == objects.end()) return false;
      VariantClear(value);
      value->vt = VT_UNKNOWN;
      value->punkVal = it->second;
      // The map keeps its own reference, so the variant needs one more; without it, clearing the
      // variant would release the map's.
      value->punkVal->AddRef();
      return true;
    }
    // Qualifier "order" and name "Second" give the key "order:Second".
    CString key = qualifier ? q + u":" + name : CString(name);
    // Inside a record, Name comes from the record whatever the qualifier. Before the first record
    // and on a break row it falls through to the fields.
    if (multiple && InRecord() && CString(name) == u"Name") {
      return Answer(value, groups[m_group].names[size_t(m_record)]);
    }
    auto it = fields.find(key);
    if (it == fields.end()) return false;
    return Answer(value, it->second);
  }

  bool IsMultiple() override { return multiple; }
  // Stands before the first record, so MoveNext has to be called once before a record can be read.
  void MoveFirst() override {
    m_group = 0;
    m_record = -1;
  }
  // Each group takes one step more than it has names, the extra one being its break row. With two
  // names the record runs 0, 1, then 2 for the break, and the next step, 3, moves to record 0 of
  // the following group. A group without names is just its break row. After the last break the
  // result stays false until MoveFirst.
  bool MoveNext() override {
    if (m_group >= groups.size()) return false;
    ++m_record;
    if (m_record > LONG(groups[m_group].names.size())) {
      ++m_group;
      m_record = 0;
      if (m_group >= groups.size()) return false;
    }
    return true;
  }
  bool IsRowBreak() override {
    return m_group < groups.size() && m_record == LONG(groups[m_group].names.size());
  }
  CString GetRowCaption() override { return m_group < groups.size() ? groups[m_group].key : CString(); }
  CString GetBreakText() override { return m_group < groups.size() ? groups[m_group].name : CString(); }

  std::shared_ptr<CPage> LookupPage(LONG kind, LPCWSTR name, const std::map<CString, _variant_t>&) override {
    pageCalls.emplace_back(kind, CString(name));
    auto it = pages.find({kind, CString(name)});
    return it == pages.end() ? nullptr : it->second;
  }

 private:
  // False before the first record and on a break row, which makes it the bounds check for indexing
  // names.
  bool InRecord() const {
    return m_group < groups.size() && m_record >= 0 && m_record < LONG(groups[m_group].names.size());
  }
  // The variant's old content is freed first, and the new string then belongs to the variant.
  // Passing the length keeps embedded null characters.
  static bool Answer(VARIANT* value, const CString& text) {
    VariantClear(value);
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
    return true;
  }

  size_t m_group = 0;
  LONG m_record = -1;
};

// A page that hands out the same image for whatever kind is asked, null if the test set none, and
// records the kinds in order.
class FakePage : public CPage {
 public:
  FakePage() : CPage(nullptr) {}
  CPageDesignInfo GetDesignInfo() override { return CPageDesignInfo{}; }
  CComPtr<yvoImage::IImage> GetImage(int kind) override {
    kinds.push_back(kind);
    return image;
  }
  CComPtr<yvoImage::IImage> image;
  std::vector<int> kinds;
};

// A failed creation marks the test as failed but does not stop it; the caller then gets a null
// pointer.
template <class I>
CComPtr<I> Create(REFCLSID clsid) {
  CComPtr<I> object;
  EXPECT_EQ(S_OK,
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<I>(), reinterpret_cast<void**>(&object)));
  return object;
}

// A text object holding the template in the given face and height.
inline CComPtr<yvoImage::ITextContent> NewText(const std::u16string& text, const char16_t* face = u"Arial",
                                               LONG height = 12) {
  CComPtr<yvoImage::ITextObject> object = Create<yvoImage::ITextObject>(yvoImage::CLSID_Text);
  yvoImage::TextFontRecord font;
  font.height = height;
  font.weight = 400;
  std::u16string_view name(face);
  std::copy(name.begin(), name.end(), font.faceName);
  EXPECT_EQ(S_OK, object->SetFont(&font));
  BSTR chars = SysAllocStringLen(text.data(), UINT(text.size()));
  EXPECT_EQ(S_OK, object->SetText(chars, LONG(text.size())));
  SysFreeString(chars);
  CComQIPtr<yvoImage::ITextContent> content(object);
  return CComPtr<yvoImage::ITextContent>(content);
}

// The end position passed to GetText is inclusive, hence length - 1. A null result becomes an
// empty text, and SysStringLen keeps characters after an embedded null.
inline std::u16string TextOf(yvoImage::ITextContent* text) {
  LONG length = 0;
  text->GetLength(&length);
  BSTR chars = nullptr;
  text->GetText(0, length - 1, &chars);
  std::u16string result(chars ? chars : u"", chars ? SysStringLen(chars) : 0);
  SysFreeString(chars);
  return result;
}

inline yvoImage::TextRunFormat RunAt(yvoImage::ITextContent* text, LONG position) {
  yvoImage::TextRunFormat record;
  record.mask = 0xFFFFFFFFu;
  EXPECT_EQ(S_OK, text->GetRunFormat(position, 1, &record));
  return record;
}

// An object without IImage fails the test without ending it, and no key is fetched for it.
inline std::array<BYTE, 16> KeyOf(IUnknown* object) {
  std::array<BYTE, 16> key{};
  CComQIPtr<yvoImage::IImage> image(object);
  EXPECT_TRUE(image);
  if (image) {
    EXPECT_EQ(S_OK, image->GetContentKey(key.data()));
  }
  return key;
}

}  // namespace filltest
