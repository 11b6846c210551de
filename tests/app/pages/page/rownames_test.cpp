/*
 * Checks how ImageRowNames carries row-name settings between an image's named values and a
 * RowNameSettings record. The tests either plant values in a fake image or let SetRows write them,
 * then compare the record with the fake's write log and read count. After a first GetRows the
 * settings are cached, and SetRows updates both cache and image; a SetRows made before any read
 * only writes, so the next GetRows asks the image. Conversion failures and a null image surface as
 * _com_error.
 */
#include "designs/rownames.h"

#include <gtest/gtest.h>

#include <vector>

#include "com/atlbase.h"
#include "com/comdef.h"

namespace rownames_test {

// An engine image that keeps named values and records every call.
class NamedValues : public velmora::com::CComObjectRootEx, public yvoImage::IImage {
 public:
  BEGIN_COM_MAP(NamedValues)
  COM_INTERFACE_ENTRY(yvoImage::IImage)
  END_COM_MAP()
  STDMETHODIMP GetContentKey(BYTE*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSize(yvoImage::ImageSize*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(const yvoImage::ImageSize*) override { return E_NOTIMPL; }
  STDMETHODIMP Parse(IUnknown*, LONG, const void*, const void*, const void*, LONG) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Clone(yvoImage::IImage**) override { return E_NOTIMPL; }
  STDMETHODIMP Save(IStream*, LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Update(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Draw(HDC, const RECT*, const RECT*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Render(HDC, void*, void*, void*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP EnumNamedValues(IUnknown**) override { return E_NOTIMPL; }
  // The log keeps every write in order, repeats included, while the map keeps only the last value
  // for a name.
  STDMETHODIMP SetNamedValue(BSTR name, VARIANT value) override {
    writes.emplace_back(std::u16string(name), _variant_t(value));
    values[name] = value;
    return S_OK;
  }
  // Counts every request, also for names that are not stored, so an unchanged count proves that a
  // cache answered.
  STDMETHODIMP GetNamedValue(BSTR name, VARIANT* value) override {
    ++reads;
    auto it = values.find(name);
    // A missing name succeeds and leaves the caller's variant untouched, so the reader has to
    // supply its own default.
    if (it == values.end()) return S_OK;
    return VariantCopy(value, &it->second);
  }
  STDMETHODIMP Refresh(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Prepare(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP ListItems(IUnknown*, const void*, const void*, LONG) override { return E_NOTIMPL; }
// Fills the numbered slots of the interface so that the class is not abstract. The order here is
// free, because the base interface fixes the vtable layout.
#define ROWNAMES_RESERVED(n) \
  STDMETHODIMP Reserved##n() override { return E_NOTIMPL; }
  STDMETHODIMP GetFillMode(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetFillMode(LONG) override { return E_NOTIMPL; }
  ROWNAMES_RESERVED(20)
  ROWNAMES_RESERVED(21)
  ROWNAMES_RESERVED(22)
  ROWNAMES_RESERVED(23)
  ROWNAMES_RESERVED(24)
  ROWNAMES_RESERVED(25)
  ROWNAMES_RESERVED(26)
  ROWNAMES_RESERVED(27)
#undef ROWNAMES_RESERVED
  STDMETHODIMP DrawOnDevice(HDC, void*, void*, void*) override { return E_NOTIMPL; }

  std::map<std::u16string, _variant_t> values;
  std::vector<std::pair<std::u16string, _variant_t>> writes;
  int reads = 0;
};

class RowNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, velmora::com::CComObject<NamedValues>::CreateInstance(&element));
    // This reference keeps the object alive for the test; element stays a raw pointer for reaching
    // the fake's own fields.
    held = element;
  }
  velmora::com::CComObject<NamedValues>* element = nullptr;
  CComPtr<yvoImage::IImage> held;
};

TEST_F(RowNamesTest, BareElementReadsTheDefaults) {
  ImageRowNames names(element);
  const RowNameSettings s = names.GetRows();
  EXPECT_FALSE(s.on);
  EXPECT_EQ(0, s.naming);
  EXPECT_EQ(0, s.order);
  EXPECT_FALSE(s.backNameOn || s.frontNameOn || s.override1On || s.override3On);
  for (const QString& text :
       {s.backName, s.frontName, s.override1Single, s.override3Middle, s.replaceRow, s.prepend, s.append})
    EXPECT_TRUE(text.isEmpty());
  // The delimiter is the one text whose default is not empty.
  EXPECT_EQ(QStringLiteral(": "), s.delimiter);
  // A fresh record, before any reading, is switched on.
  EXPECT_TRUE(RowNameSettings().on);
}

TEST_F(RowNamesTest, NumbersStoredAsTextConvert) {
  // Text and numbers convert in both directions: "2" is read as 2, "-1" as true because it is not
  // zero, and the number 5 as the text "5".
  element->values[u"Naming"] = _variant_t(u"2");
  element->values[u"Order"] = _variant_t(LONG(1));
  element->values[u"On"] = _variant_t(u"-1");
  element->values[u"FrontName"] = _variant_t(LONG(5));
  const RowNameSettings s = ImageRowNames(element).GetRows();
  EXPECT_EQ(2, s.naming);
  EXPECT_EQ(1, s.order);
  EXPECT_TRUE(s.on);
  EXPECT_EQ(QStringLiteral("5"), s.frontName);

  element->values[u"Naming"] = _variant_t(u"second");
  try {
    // A new ImageRowNames is needed here, since one that had already read would answer from its
    // cache and never meet the bad text.
    ImageRowNames(element).GetRows();
    ADD_FAILURE() << "no exception";
  } catch (const _com_error& e) {
    EXPECT_EQ(DISP_E_TYPEMISMATCH, e.Error());
  }
}

TEST_F(RowNamesTest, SettingAfterReadingUpdatesEngineAndCache) {
  ImageRowNames names(element);
  RowNameSettings s = names.GetRows();
  s.naming = 3;
  s.frontName = QStringLiteral("Front row");
  names.SetRows(s);
  // Taken after SetRows, so that only reads made by the next GetRows could change the count.
  const int reads = element->reads;
  EXPECT_EQ(s, names.GetRows());
  EXPECT_EQ(reads, element->reads);  // the engine is not asked again
  EXPECT_EQ(_variant_t(SHORT(3)), element->values[u"Naming"]);
}

TEST_F(RowNamesTest, SettingBeforeReadingWritesTheEngineInTableOrder) {
  ImageRowNames names(element);
  // Left at its fresh state apart from three fields, so on is true and is written as 1 further
  // down.
  RowNameSettings s;
  s.backNameOn = true;
  s.backName = QStringLiteral("Back");
  s.delimiter = QStringLiteral(" - ");
  names.SetRows(s);
  EXPECT_EQ(0, element->reads);
  // All fifteen values are written, including those left at their defaults. Flags and numbers go
  // out as VT_I2, and texts as VT_BSTR even when empty.
  const std::vector<std::pair<const char16_t*, VARTYPE>> expected = {
      {u"On", VT_I2},
      {u"Naming", VT_I2},
      {u"Order", VT_I2},
      {u"BackNameOn", VT_I2},
      {u"BackName", VT_BSTR},
      {u"FrontNameOn", VT_I2},
      {u"FrontName", VT_BSTR},
      {u"Override1On", VT_I2},
      {u"Override1Single", VT_BSTR},
      {u"Override3On", VT_I2},
      {u"Override3Middle", VT_BSTR},
      {u"ReplaceRow", VT_BSTR},
      {u"Prepend", VT_BSTR},
      {u"Append", VT_BSTR},
      {u"Delimiter", VT_BSTR},
  };
  // Has to stop the test on a mismatch, because the loop indexes both lists by the same counter.
  ASSERT_EQ(expected.size(), element->writes.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::u16string(expected[i].first), element->writes[i].first);
    EXPECT_EQ(expected[i].second, element->writes[i].second.vt) << i;
  }
  // True is stored as the number 1, not as the -1 of a COM boolean.
  EXPECT_EQ(_variant_t(SHORT(1)), element->values[u"On"]);
  EXPECT_EQ(s, names.GetRows());  // the first read takes the new values from the element
}

TEST(RowNamesNull, NullElementRaisesInvalidPointer) {
  // Building on a null image is allowed; the error comes only with the first read.
  ImageRowNames names(nullptr);
  try {
    names.GetRows();
    ADD_FAILURE() << "no exception";
  } catch (const _com_error& e) {
    EXPECT_EQ(E_POINTER, e.Error());
  }
}

}  // namespace rownames_test
