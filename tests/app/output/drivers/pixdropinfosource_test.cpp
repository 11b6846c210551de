/*
 * Checks the COM object from which a driver reads texts about what is being printed, either by
 * number or by format string. Numbered texts are filled by UpdateInfo from a field source; formats
 * are registered with Require and expanded by UpdateFormats. Clear empties both kinds of value but
 * keeps the registrations. The helpers turn an answer into result code plus text, because S_OK
 * with an empty text and S_FALSE with an empty text mean different things here. Each test creates
 * its own source on the heap and gives it up with Release.
 */
#include "output/pixdropinfosource.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "outputtestenv.h"

namespace {

struct InfoAnswer {
  HRESULT hr;
  std::u16string text;
  bool operator==(const InfoAnswer&) const = default;
};

InfoAnswer ValueAt(IPixdropInfoSource* source, int index) {
  BSTR text = nullptr;
  const HRESULT hr = source->get_Value(index, &text);
  // A null string becomes <null>, so a source that leaves the pointer unset does not pass for one
  // that answers an empty text. SysStringLen takes the stored length, which keeps embedded zeros.
  InfoAnswer answer{hr, text ? std::u16string(text, SysStringLen(text)) : u"<null>"};
  SysFreeString(text);
  return answer;
}

InfoAnswer FormatValue(IPixdropInfoSource2* source, const char16_t* format) {
  // A BSTR carries its length in front of the characters, so the plain literal cannot be passed
  // directly. The caller keeps ownership of it and frees it after the call.
  BSTR name = SysAllocString(format);
  BSTR text = nullptr;
  const HRESULT hr = source->get_Value(name, &text);
  InfoAnswer answer{hr, text ? std::u16string(text, SysStringLen(text)) : u"<null>"};
  SysFreeString(text);
  SysFreeString(name);
  return answer;
}

void Require(IPixdropInfoSource2* source, const char16_t* format) {
  BSTR name = SysAllocString(format);
  EXPECT_EQ(S_OK, source->Require(name));
  SysFreeString(name);
}

// Answers "qualifier:name" keys; the empty qualifier stands for the source's own record.
class QualifiedFields : public CInfoSource {
 public:
  explicit QualifiedFields(std::map<std::u16string, std::u16string> fields) : m_fields(std::move(fields)) {}
  // Qualifier and name are joined with a colon: "order" and "key" look up "order:key", while a
  // null or empty qualifier gives ":key". A miss returns false and leaves value as it was.
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int, VARIANT* value, int) override {
    const std::u16string key = std::u16string(qualifier ? qualifier : u"") + u":" + name;
    const auto found = m_fields.find(key);
    if (found == m_fields.end()) return false;
    // Frees a string the variant may still hold before its pointer is overwritten. The new string
    // then belongs to the variant, and whoever clears that frees it.
    VariantClear(value);
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(found->second.c_str());
    return true;
  }

 private:
  std::map<std::u16string, std::u16string> m_fields;
};

TEST(PixdropInfoSourceTest, InterfacesAndReferenceCounting) {
  CPixdropInfoSource* source = new CPixdropInfoSource();
  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, source->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  IPixdropInfoSource* one = nullptr;
  ASSERT_EQ(S_OK, source->QueryInterface(uuidof<IPixdropInfoSource>(), reinterpret_cast<void**>(&one)));
  IPixdropInfoSource2* two = nullptr;
  ASSERT_EQ(S_OK, source->QueryInterface(uuidof<IPixdropInfoSource2>(), reinterpret_cast<void**>(&two)));
  // The three interfaces must share one address, so a driver may compare the pointers to tell
  // whether it holds the same object.
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(one));
  EXPECT_EQ(static_cast<void*>(one), static_cast<void*>(two));
  // The non-null start value shows that the failed query itself sets the pointer to null.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, source->QueryInterface(uuidof<IPixdropSetInfoSource>(), &other));
  EXPECT_EQ(nullptr, other);
  // The creator's reference and the three queried ones.
  EXPECT_EQ(5u, source->AddRef());
  EXPECT_EQ(4u, source->Release());
  EXPECT_EQ(3u, unknown->Release());
  EXPECT_EQ(2u, one->Release());
  EXPECT_EQ(1u, two->Release());
  EXPECT_EQ(0u, source->Release());
}

TEST(PixdropInfoSourceTest, IndexedTextsFollowSubjectsAndNeverLeakIntoTheNext) {
  CPixdropInfoSource* source = new CPixdropInfoSource();
  for (const int index : {0, 5, 11, 12, 28, 29, 30, -7, 1000})
    EXPECT_EQ((InfoAnswer{S_FALSE, u""}), ValueAt(source, index)) << index;

  QualifiedFields first({{u":key", u"S1"},
                         {u":firstname", u"Anna"},
                         {u":lastname", u"Berg"},
                         {u"folder:name", u"3B"},
                         {u"order:key", u"O-1"},
                         {u"order:firstname", u"Carl"},
                         {u"order:address", u"1 Main St"},
                         {u"order:email", u"carl@example.org"},
                         {u"order:date", u"2026-12-01"}});
  source->UpdateInfo(&first);
  EXPECT_EQ((InfoAnswer{S_OK, u"S1"}), ValueAt(source, infoSubjectKey));
  EXPECT_EQ((InfoAnswer{S_OK, u"Berg"}), ValueAt(source, infoSubjectLastname));
  EXPECT_EQ((InfoAnswer{S_OK, u"3B"}), ValueAt(source, infoFolderName));
  EXPECT_EQ((InfoAnswer{S_OK, u"O-1"}), ValueAt(source, infoOrderKey));
  EXPECT_EQ((InfoAnswer{S_OK, u"carl@example.org"}), ValueAt(source, infoDeliveryEmail));
  EXPECT_EQ((InfoAnswer{S_FALSE, u""}), ValueAt(source, infoDeliveryCity));

  // The next subject has no order: the previous customer's name, address and e-mail go.
  QualifiedFields second({{u":key", u"S2"}, {u":firstname", u"Ben"}});
  source->UpdateInfo(&second);
  EXPECT_EQ((InfoAnswer{S_OK, u"S2"}), ValueAt(source, infoSubjectKey));
  for (const int index : {infoSubjectLastname, infoFolderName, infoOrderKey, infoOrderDate,
                          infoDeliveryFirstname, infoDeliveryAddress, infoDeliveryEmail})
    EXPECT_EQ((InfoAnswer{S_FALSE, u""}), ValueAt(source, index)) << index;

  // A text set directly, not through UpdateInfo, has to go with Clear as well.
  source->SetText(infoJobKey, u"J");
  source->Clear();
  for (int index = 0; index <= 30; ++index) EXPECT_EQ(S_FALSE, ValueAt(source, index).hr) << index;
  source->Release();
}

TEST(PixdropInfoSourceTest, RequiredFormatsAreExactExpandedPerUpdateAndSurviveClear) {
  CPixdropInfoSource* source = new CPixdropInfoSource();
  EXPECT_EQ((InfoAnswer{S_FALSE, u""}), FormatValue(source, u"@key"));
  Require(source, u"@key @lastname");
  Require(source, u"@KEY");
  // Required but not yet expanded: the answer is S_OK with an empty text, whereas a format nobody
  // required gets S_FALSE.
  EXPECT_EQ((InfoAnswer{S_OK, u""}), FormatValue(source, u"@key @lastname"));
  EXPECT_EQ((InfoAnswer{S_FALSE, u""}), FormatValue(source, u"@Key @lastname"));

  outputtest::FieldTable subject({{u"key", u"S1"}, {u"lastname", u"Berg"}});
  source->UpdateFormats(&subject);
  EXPECT_EQ((InfoAnswer{S_OK, u"S1 Berg"}), FormatValue(source, u"@key @lastname"));
  // Required again: the computed value stays.
  Require(source, u"@key @lastname");
  EXPECT_EQ((InfoAnswer{S_OK, u"S1 Berg"}), FormatValue(source, u"@key @lastname"));

  outputtest::FieldTable page({{u"key", u"P7"}, {u"lastname", u"Dahl"}});
  // A second update replaces the first one's values instead of adding to them.
  source->UpdateFormats(&page);
  EXPECT_EQ((InfoAnswer{S_OK, u"P7 Dahl"}), FormatValue(source, u"@key @lastname"));

  source->Clear();
  EXPECT_EQ((InfoAnswer{S_OK, u""}), FormatValue(source, u"@key @lastname"));
  EXPECT_EQ((InfoAnswer{S_OK, u""}), FormatValue(source, u"@KEY"));
  source->Release();
}

}  // namespace
