/*
 * Pins how field tokens in a text are split and answered, how one field is asked of several
 * images, and how a repeating source walks its records. FakeSource logs each lookup as a short
 * string, so the expectations cover which questions were asked, and in what order, besides the
 * answers. ExpandTokens goes straight to LookupField, while EvaluateField passes through GetValue,
 * which the fake logs separately by context. NameList hands out FakeSource records, and Walk
 * drives it with MoveFirst, MoveNext until it returns false, and then ReleaseCurrent.
 */
#include "pages/infosource/infosource.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "com/comdef.h"
#include "pages/infosource/repeatinginfosource.h"

namespace {

// Building a u16string from a null pointer is undefined, so null becomes an empty string.
std::u16string Text(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// Answers text fields, one number and one object; qualified lookups only for "subject".
class FakeSource : public CInfoSource {
 public:
  bool GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value,
                int mode) override {
    // The log is written before the base class passes the question on to LookupField. An empty
    // list therefore shows that GetValue was bypassed.
    contexts.push_back(context);
    return CInfoSource::GetValue(context, qualifier, name, flags, value, mode);
  }

  // The log entry is the qualifier in brackets if there is one, the name, a slash, the low four
  // flag bits as a digit, +16 for higher flags, and the mode unless it is text. Qualifier subject,
  // name number, flags 18 and mode 1 give [subject]number/2+16/m1. An empty qualifier shows as [],
  // a null one not at all.
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override {
    std::u16string call = qualifier ? u"[" + Text(qualifier) + u"]" : u"";
    call +=
        Text(name) + u"/" + std::u16string(1, char16_t(u'0' + (flags & 15))) + (flags >= 16 ? u"+16" : u"");
    if (mode != kFieldModeText) call += u"/m" + std::u16string(1, char16_t(u'0' + mode));
    calls.push_back(call);
    // A null qualifier passes here, while an empty one is refused like any unknown one.
    if (qualifier && !FieldNameEquals(qualifier, u"subject")) return false;
    for (const auto& [field, answer] : texts)
      if (FieldNameEquals(name, field.c_str())) {
        // Detach hands the string over to the caller's VARIANT; otherwise the destructor of text
        // would free it on return.
        _variant_t text(answer.c_str());
        *value = text.Detach();
        return true;
      }
    if (FieldNameEquals(name, u"number")) {
      value->vt = VT_I4;
      value->lVal = 42;
      return true;
    }
    if (FieldNameEquals(name, u"logo") && object) {
      value->vt = VT_UNKNOWN;
      value->punkVal = object;
      // The answer carries a reference of its own, which whoever clears the value gives back.
      object->AddRef();
      return true;
    }
    return false;
  }

  std::map<std::u16string, std::u16string> texts = {
      {u"first", u"Anna"},       {u"last", u"Lee"},  {u"full name", u"Anna Lee"},
      {u"last-name_2", u"Lee2"}, {u"it's", u"mine"}, {u"a\tb", u"tabbed"},
      {u"café", u"coffee"},      {u"empty", u""},    {u"x*=y", u"sum"}};
  // Borrowed: the source takes no reference for holding it, so the object has to outlive the
  // source.
  IUnknown* object = nullptr;
  std::vector<std::u16string> calls;
  std::vector<void*> contexts;
};

// An object that only counts its references.
class Counted : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (iid != IID_IUnknown) return *object = nullptr, E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  ULONG refs = 1;
};

// One text, its expansion, and the lookups expected on the way, in the log format of FakeSource.
struct ExpandCase {
  const char16_t* text;
  const char16_t* result;
  std::vector<std::u16string> calls;
};

TEST(ExpandTokens, FollowsTheTokenRules) {
  // The digit after the slash is 1 for a quoted or bracketed name, 2 for a question mark and 3 for
  // both, so @?"full name" logs full name/3. Without a closing quote or bracket the name runs to
  // the end of the text. A colon after a plain name is consumed either way, but it makes that name
  // a qualifier only if another name follows: "@first: x" asks for first and gives "Anna x". A
  // number answer prints nothing.
  const ExpandCase cases[] = {
      {u"", u"", {}},
      {u"no tokens here", u"no tokens here", {}},
      {u"a@@b", u"a@b", {}},
      {u"end@", u"end", {}},
      {u"@@@first", u"@Anna", {u"first/0"}},
      {u"@first, x", u"Anna, x", {u"first/0"}},
      {u"@FIRST", u"Anna", {u"FIRST/0"}},
      {u"@last-name_2.", u"Lee2.", {u"last-name_2/0"}},
      {u"@it's", u"mine", {u"it's/0"}},
      {u"@a\tb", u"tabbed", {u"a\tb/0"}},
      {u"@café!", u"coffee!", {u"café/0"}},
      {u"@x*=y", u"sum", {u"x*=y/0"}},
      {u"@first@last", u"AnnaLee", {u"first/0", u"last/0"}},
      {u"@\"full name\"!", u"Anna Lee!", {u"full name/1"}},
      {u"@<full name>x", u"Anna Leex", {u"full name/1"}},
      {u"@\"full name", u"Anna Lee", {u"full name/1"}},
      {u"@<full, name", u"", {u"full, name/1"}},
      {u"@?first", u"Anna", {u"first/2"}},
      {u"@?\"full name\"", u"Anna Lee", {u"full name/3"}},
      {u"@ x", u" x", {}},
      {u"@{first}", u"{first}", {}},
      {u"@first: x", u"Anna x", {u"first/0"}},
      {u"@:first", u"", {u"[]first/0"}},
      {u"@subject:first", u"Anna", {u"[subject]first/0"}},
      {u"@Subject:?<full name>.", u"Anna Lee.", {u"[Subject]full name/3"}},
      {u"@other:first", u"", {u"[other]first/0"}},
      {u"@number and @missing", u" and ", {u"number/0", u"missing/0"}},
      {u"[@empty]", u"[]", {u"empty/0"}},
  };
  for (const ExpandCase& c : cases) {
    // A new source for each case starts with an empty log.
    FakeSource source;
    EXPECT_EQ(source.ExpandTokens(c.text).GetStdString(), std::u16string(c.result))
        << "text: " << CStringA(c.text).GetString();
    EXPECT_EQ(source.calls, c.calls) << "text: " << CStringA(c.text).GetString();
    EXPECT_TRUE(source.contexts.empty()) << "expansion asks LookupField only";
  }
}

TEST(ExpandTokens, ObjectAnswerDisappears) {
  Counted logo;
  {
    FakeSource source;
    source.object = &logo;
    // An object has no text, so nothing is printed between the brackets. The value still has to be
    // cleared, or the count below would stay at 2.
    EXPECT_EQ(source.ExpandTokens(u"(@logo)").GetStdString(), u"()");
    EXPECT_EQ(source.calls, (std::vector<std::u16string>{u"logo/0"}));
  }
  EXPECT_EQ(logo.refs, 1u);
}

TEST(ParseFieldName, StopsAtEveryDelimiter) {
  const std::u16string delimiters = u" !~@#$%^&()[]{}\\|:;,.<>?/+\r\n";
  // Guards the literal against a mistyped escape: the backslash, \r and \n count as one character
  // each.
  ASSERT_EQ(delimiters.size(), 28u);
  for (char16_t d : delimiters) {
    const std::u16string text = u"ab" + std::u16string(1, d) + u"c";
    LPCWSTR position = text.c_str();
    const FieldName name = ParseFieldName(position);
    EXPECT_EQ(name.name.GetStdString(), u"ab") << int(d);
    // The position stops on the delimiter and not behind it: for "ab,c" it has moved by 2 and
    // points at the comma.
    EXPECT_EQ(position, text.c_str() + 2) << int(d);
  }
}

TEST(EvaluateField, PrefersObjectsAndAsksOnceForAWholeName) {
  Counted logo;
  int context = 0;
  {
    FakeSource source;
    _variant_t value;
    // Everything after the @ is one plain name. Reading it as a token would ask for the same name
    // again, and the log shows a single question.
    source.EvaluateField(&value, u"@first", false, &context);
    EXPECT_EQ(value.vt, VT_EMPTY);  // a text answer is no object
    EXPECT_EQ(source.calls, (std::vector<std::u16string>{u"first/0/m1"}));
    EXPECT_EQ(source.contexts, (std::vector<void*>{&context}));
  }
  {
    FakeSource source;
    source.object = &logo;
    _variant_t value;
    source.EvaluateField(&value, u"logo", true, &context);
    EXPECT_EQ(value.vt, VT_UNKNOWN);
    EXPECT_EQ(value.punkVal, &logo);
    EXPECT_EQ(source.calls, (std::vector<std::u16string>{u"logo/0+16/m1"}));
  }
  EXPECT_EQ(logo.refs, 1u);
  {
    // The whole text is no field: it is read as a token, and any answer counts.
    FakeSource source;
    _variant_t value;
    // First the text behind the @ is asked for as one name, colon and question mark included. With
    // no answer it is split into qualifier subject, name number and flag 2, and then even a number
    // is accepted. The true argument adds 16 to the flags of both questions.
    source.EvaluateField(&value, u"@subject:?number", true, &context);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(source.calls,
              (std::vector<std::u16string>{u"subject:?number/0+16/m1", u"[subject]number/2+16/m1"}));
    EXPECT_EQ(source.contexts, (std::vector<void*>{&context, &context}));
  }
  {
    // After a quoted name a colon starts nothing.
    FakeSource source;
    _variant_t value;
    source.EvaluateField(&value, u"\"full name\":first", false, nullptr);
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(source.calls, (std::vector<std::u16string>{u"\"full name\":first/0/m1", u"full name/1/m1"}));
  }
  {
    FakeSource source;
    // The 7 has to be gone afterwards: the value is cleared even when no question is asked.
    _variant_t value(7L);
    source.EvaluateField(&value, u"@", false, nullptr);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_TRUE(source.calls.empty());
    // Null text is asked for as an empty name, unlike a lone @, which asks nothing.
    source.EvaluateField(&value, nullptr, false, nullptr);
    EXPECT_EQ(source.calls, (std::vector<std::u16string>{u"/0/m1"}));
    source.EvaluateField(&value, u"missing", false, nullptr);
    EXPECT_EQ(value.vt, VT_EMPTY);
  }
}

// Image sources with a tag each; an absent tag is a field the image does not know.
class TaggedImage : public CInfoSource {
 public:
  explicit TaggedImage(std::optional<std::u16string> tag) : m_tag(std::move(tag)) {}
  bool LookupField(LPCWSTR, LPCWSTR name, int, VARIANT* value, int) override {
    if (!m_tag || !FieldNameEquals(name, u"tag")) return false;
    _variant_t text(m_tag->c_str());
    *value = text.Detach();
    return true;
  }

 private:
  std::optional<std::u16string> m_tag;
};

TEST(LookupCommonImageField, AnswersOnlyWhatEveryImageAnswersAlike) {
  // Image 3 differs from 1 and 2 by one capital letter, which is enough to count as different,
  // although the field name is matched without regard to case (TAG finds tag).
  const std::map<CObjectID, std::optional<std::u16string>> tags = {
      {u"1", u"blue"}, {u"2", u"blue"}, {u"3", u"Blue"}, {u"4", std::nullopt}};
  int made = 0;
  const ImageInfoSourceFactory factory = [&](const CObjectID& id) {
    // Counting the sources made shows where the loop over the images stopped.
    ++made;
    return std::make_unique<TaggedImage>(tags.at(id));
  };
  struct Case {
    std::vector<CObjectID> images;
    bool answered;
    int made;
  };
  const Case cases[] = {
      {{u"1", u"2"}, true, 2},
      {{u"1", u"3", u"2"}, false, 2},  // stops at the first difference
      {{u"1", u"4", u"2"}, false, 2},  // stops at the first image without an answer
      {{}, false, 0},
  };
  for (const Case& c : cases) {
    made = 0;
    _variant_t value;
    // An empty image list has no common answer, so it yields false and leaves the value empty.
    EXPECT_EQ(LookupCommonImageField(c.images, factory, nullptr, u"TAG", 0, &value, kFieldModeText),
              c.answered);
    EXPECT_EQ(made, c.made);
    if (c.answered)
      EXPECT_EQ(CString(value.bstrVal), CString(u"blue"));
    else
      EXPECT_EQ(value.vt, VT_EMPTY);
  }
}

// A composite's name list: subject keys, an empty key between rows.
class NameList : public CRepeatingInfoSource {
 public:
  NameList(std::vector<CObjectID> keys, std::vector<CString> captions)
      : CRepeatingInfoSource(std::move(keys)), m_captions(std::move(captions)) {}

  int made = 0;

 protected:
  std::unique_ptr<CInfoSource> MakeRecordSource(const CObjectID& key) override {
    ++made;
    auto source = std::make_unique<FakeSource>();
    // Replaces the default answers, so a record knows just its own key as name.
    source->texts = {{u"name", key.GetStdString()}};
    return source;
  }
  bool IsBreakKey(const CObjectID& key) const override { return key.IsEmpty(); }
  // The row number keeps growing over repeated walks, so it can pass the last caption; such rows
  // get an empty one.
  CString GetCaptionOfRow(int row) override {
    return row < int(m_captions.size()) ? m_captions[size_t(row)] : CString();
  }
  // Answers while no record is current, which in Walk is before the first MoveNext and after the
  // last. That is why the trace starts and ends with <owner>.
  bool LookupOutside(LPCWSTR, LPCWSTR name, int, VARIANT* value, int) override {
    if (!FieldNameEquals(name, u"name")) return false;
    _variant_t text(u"owner");
    *value = text.Detach();
    return true;
  }

 private:
  std::vector<CString> m_captions;
};

// The renderer's walk, written as a trace.
std::u16string Walk(CInfoSource& source) {
  std::u16string trace;
  bool rowHasRecord = false;
  source.MoveFirst();
  trace += source.ExpandTokens(u"<@name>").GetStdString();
  // MoveNext also returns true for a row break, so the break has to be tested before a name is
  // asked for.
  while (source.MoveNext()) {
    if (source.IsRowBreak()) {
      trace += u"|break";
      rowHasRecord = false;
      continue;
    }
    // The caption is written with the first record of a row; the flag falls back to false at a
    // break so that the next row gets its own.
    if (!rowHasRecord) trace += u"|" + source.GetRowCaption().GetStdString() + u":";
    trace += source.ExpandTokens(u" @name").GetStdString();
    rowHasRecord = true;
  }
  trace += source.ExpandTokens(u"|<@name>").GetStdString();
  source.ReleaseCurrent();
  return trace;
}

TEST(RepeatingInfoSource, WalksRowsAndKeepsCountingRows) {
  NameList list({u"A", u"B", u"", u"C"}, {u"Row 1", u"Row 2", u"Row 3"});
  EXPECT_TRUE(list.IsMultiple());
  EXPECT_EQ(Walk(list), u"<owner>|Row 1: A B|break|Row 2: C|<owner>");
  // Four keys, but the empty one is a break and makes no source.
  EXPECT_EQ(list.made, 3);
  // A second walk continues the row count: two rows (the break and the end) have passed.
  EXPECT_EQ(Walk(list), u"<owner>|Row 3: A B|break|: C|<owner>");
  // Once the walk has ended, further moves stay false; it was MoveFirst in Walk that allowed the
  // second one.
  EXPECT_FALSE(list.MoveNext());
  EXPECT_FALSE(list.MoveNext());
}

TEST(RepeatingInfoSource, EmptyListEndsAtOnce) {
  NameList list({}, {u"Row 1"});
  list.MoveFirst();
  EXPECT_FALSE(list.MoveNext());
  EXPECT_FALSE(list.IsRowBreak());
  list.ReleaseCurrent();
  // A second release with nothing current has to be harmless.
  list.ReleaseCurrent();
  EXPECT_EQ(list.made, 0);
}

}  // namespace
