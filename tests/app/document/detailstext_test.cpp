/*
 * Checks how details become text: label templates, lists of fields, value conversion and
 * comparison, and the splitting of names. Subject supplies one set of fields and values with
 * roles, types and a deliberately missing mail value. FormatDetails is tested through expected
 * texts, and for lists also against a plain look-up of each field. The later tests cover the
 * helpers that find a name, mail or identifier by role or by field name, and the difference
 * between raw and text values.
 */
#include "document/detailstext.h"

#include <gtest/gtest.h>

namespace {

CDetailField Field(const char16_t* id, const char16_t* name, int32_t type = 0, int32_t special = 0) {
  CDetailField f;
  f.ID = id;
  f.Name = name;
  f.Type = type;
  f.Special = special;
  return f;
}

// The mail field has no value, so a test can add one and compare both outcomes. Age is a text in
// an integer field and Score a real number, which makes formatting pass through conversion.
struct Subject {
  CDetailFields fields;
  CDetailValues values;
  Subject() {
    fields.Add(Field(u"fn", u"Given", 0, DETAIL_SPECIAL_FIRSTNAME));
    fields.Add(Field(u"ln", u"Family", 0, DETAIL_SPECIAL_LASTNAME));
    fields.Add(Field(u"em", u"Mail", 0, DETAIL_SPECIAL_EMAIL));
    fields.Add(Field(u"age", u"Age", DETAIL_TYPE_INTEGER));
    fields.Add(Field(u"sc", u"Score", DETAIL_TYPE_NUMBER));
    fields.Add(Field(u"gid", u"Token", DETAIL_TYPE_GID));
    values.SetValue(u"fn", _variant_t(u"Jan"));
    values.SetValue(u"ln", _variant_t(u"Berg"));
    values.SetValue(u"age", _variant_t(u"12"));
    values.SetValue(u"sc", _variant_t(12.5));
    values.SetValue(u"gid", _variant_t(u"AAAAAAAAAAAAAAAAAAAAAA"));
  }
};

TEST(FormatDetails, Templates) {
  Subject s;
  const CString name = u"Class 4", key = u"K-17";
  // Doubled "@" and "{" stand for the single character, and a brace that forms no condition stays
  // plain text. A condition has the form {test|then|else}, and quotes keep a "|" inside the test
  // from splitting it.
  const struct {
    // A field name may be quoted or put in angle brackets, and an unclosed bracket runs to the
    // end. An apostrophe counts as part of a bare name, so "@Given's" finds no field and gives
    // nothing.
    const char16_t* pattern;
    const char16_t* withMail;
    // Unknown fields and the DETAIL_TYPE_GID field "Token" print as nothing, even though "Token"
    // has a value. "@key" prints the key passed in, but as the test of a condition it counts as
    // empty.
    const char16_t* withoutMail;
  } cases[] = {
      {u"@@ and {{", u"@ and {", u"@ and {"},
      {u"a{b", u"a{b", u"a{b"},
      {u"a}b", u"a}b", u"a}b"},
      {u"@firstname @lastname", u"Jan Berg", u"Jan Berg"},
      {u"@Given,@Family.", u"Jan,Berg.", u"Jan,Berg."},
      {u"@\"Age\"/@<Score>", u"12/12.50", u"12/12.50"},
      {u"{@email|mail: @email|no mail}", u"mail: jan@example.org", u"no mail"},
      {u"{\"@Given|x\"|[@Given]|-}", u"[Jan]", u"[Jan]"},
      {u"@firstinitial. @Family", u"J. Berg", u"J. Berg"},
      {u"@Token|@unknown|@", u"||", u"||"},
      {u"@ x", u" x", u" x"},
      {u"@<Age", u"12", u"12"},
      {u"@name (@key)", u"Class 4 (K-17)", u"Class 4 (K-17)"},
      {u"{@key|has key|no key}", u"no key", u"no key"},
      {u"@first-name is", u"Jan is", u"Jan is"},
      {u"@Given's", u"", u""},
  };
  // WithValue returns a changed copy, so s.values still lacks the mail address for the second
  // check of each pattern.
  CDetailValues mailed = s.values.WithValue(u"em", _variant_t(u"jan@example.org"));
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDetails(c.pattern, s.fields, mailed, &name, &key), CString(c.withMail))
        << CW2A(c.pattern).c_str();
    EXPECT_EQ(FormatDetails(c.pattern, s.fields, s.values, &name, &key), CString(c.withoutMail))
        << CW2A(c.pattern).c_str();
  }
  // Without a name and key passed in, both placeholders give empty text instead of remaining in
  // the label.
  EXPECT_EQ(FormatDetails(u"@name@key", s.fields, s.values), CString());
}

TEST(FormatDetails, ListOfEveryField) {
  CDetailFields fields;
  fields.Add(Field(u"1", u"Nick"));
  fields.Add(Field(u"2", u"Room", DETAIL_TYPE_INTEGER));
  fields.Add(Field(u"3", u"Token", DETAIL_TYPE_GID));
  fields.Add(Field(u"4", u"Desk", DETAIL_TYPE_INTEGER));  // no value: nothing, not 0
  CDetailValues values;
  values.SetValue(u"2", _variant_t(12));
  values.SetValue(u"3", _variant_t(u"secret"));
  const CString smith = u"Smith";
  // The name comes first, then one place per field: nothing for "Nick", 12 for "Room", nothing for
  // the hidden "Token" and nothing for "Desk". Five places make four separators.
  EXPECT_EQ(FormatDetails(u"@<>[, ]", fields, values, &smith), CString(u"Smith, , 12, , "));
}

// Fields in another order than their identifiers, short numbers among texts, a value stored under
// " 7" for the field "7", an identifier two fields share, fields without values, and fields added
// and removed after a list was made: each field shows the value a look-up of its own finds.
TEST(FormatDetails, ListOfEveryFieldFindsEachFieldsValue) {
  CDetailFields fields;
  for (const char16_t* id : {u"b", u"10", u"a", u"9", u"7", u"x", u"b", u"2"}) {
    CString name(u"Field ");
    name += id;
    // Appends the position so that names stay unique while the identifier repeats: the two fields
    // "b" become "Field b0" and "Field b6".
    name += CString(std::u16string(1, char16_t(u'0' + fields.GetCount())).c_str());
    fields.Add(Field(id, name.GetString()));
  }
  CDetailValues values;
  // " 7" has to be found for the field "7", while "c" and "99" belong to no field and must not
  // appear.
  for (const char16_t* id : {u"a", u"b", u"2", u"10", u" 7", u"c", u"99"}) {
    CString text(u"v");
    text += id;
    values.SetValue(id, _variant_t(text.GetString()));
  }
  // The reference label, built with a separate look-up per field. A separator is added once there
  // is text before it, so a later field without a value still leaves its place.
  const auto plain = [&] {
    CString out;
    for (int i = 0; i < fields.GetCount(); ++i) {
      if (!out.IsEmpty()) out += u", ";
      const VARIANT& value = values.GetValue(fields.GetAt(i).ID);
      if (value.vt == VT_BSTR) out += CString((const char16_t*)value.bstrVal);
    }
    return out;
  };
  EXPECT_EQ(FormatDetails(u"@<>[, ]", fields, values), CString(u"vb, v10, va, , v 7, , vb, v2"));
  EXPECT_EQ(FormatDetails(u"@<>[, ]", fields, values), plain());
  fields.Add(Field(u"1", u"One"));
  values.SetValue(u"1", _variant_t(u"v1"));
  // Now "10" comes first and "1" last, giving "v10, va, , v 7, , vb, v2, v1". Anything remembered
  // from the label made before would put values in the wrong places.
  fields.RemoveAt(0);
  EXPECT_EQ(FormatDetails(u"@<>[, ]", fields, values), plain());
  fields.Clear();
  fields.Add(Field(u"c", u"C"));
  EXPECT_EQ(FormatDetails(u"@<>[, ]", fields, values), CString(u"vc"));
}

TEST(DetailsText, ValueText) {
  EXPECT_EQ(VariantToText(_variant_t(12.5)), CString(u"12.50"));
  EXPECT_EQ(VariantToText(_variant_t(-0.5)), CString(u"-0.50"));
  EXPECT_EQ(VariantToText(_variant_t(-42)), CString(u"-42"));
  EXPECT_EQ(VariantToText(_variant_t()), CString());
  EXPECT_EQ(ConvertToFieldType(_variant_t(u"7"), DETAIL_TYPE_INTEGER).lVal, 7);
  // Text that is no number converts to an empty value and not to 0, so a label can leave it out.
  EXPECT_EQ(ConvertToFieldType(_variant_t(u"seven"), DETAIL_TYPE_INTEGER).vt, VT_EMPTY);
  EXPECT_EQ(ConvertToFieldType(_variant_t(u"x"), DETAIL_TYPE_GID).vt, VT_EMPTY);
  EXPECT_EQ(ConvertToFieldType(_variant_t(u"not a date"), DETAIL_TYPE_DATE).vt, VT_EMPTY);
}

TEST(DetailsText, CompareFieldValues) {
  const _variant_t empty;
  // An empty value sorts before one with content, and two empty ones are equal.
  EXPECT_EQ(CompareFieldValues(empty, _variant_t(u"a"), DETAIL_TYPE_TEXT), -1);
  EXPECT_EQ(CompareFieldValues(empty, empty, DETAIL_TYPE_INTEGER), 0);
  EXPECT_EQ(CompareFieldValues(_variant_t(u"abc"), _variant_t(u"ABC"), DETAIL_TYPE_TEXT), 0);
  // Compared as integers, 9 is below 10. The next check compares the same texts as characters,
  // where "9" follows "1" and the order turns round.
  EXPECT_EQ(CompareFieldValues(_variant_t(u"9"), _variant_t(u"10"), DETAIL_TYPE_INTEGER), -1);
  EXPECT_EQ(CompareFieldValues(_variant_t(u"9"), _variant_t(u"10"), DETAIL_TYPE_GID), 1);
  // True sorts before false, in line with VARIANT_TRUE being -1 and VARIANT_FALSE 0.
  EXPECT_EQ(CompareFieldValues(_variant_t(true), _variant_t(false), DETAIL_TYPE_YESNO), -1);
  EXPECT_EQ(CompareFieldValues(_variant_t(1), _variant_t(2), 9), 0);
}

TEST(DetailsText, SplitName) {
  // The first word is the first name and the last word normally the last name, but a word such as
  // "van" or "MAC" starts the last name earlier. Words in between go to the middle name, each with
  // a space before it. A single word is refused, and the placeholders show that all three texts
  // are then left alone.
  const struct {
    const char16_t* full;
    bool ok;
    const char16_t* first;
    const char16_t* middle;
    const char16_t* last;
  } cases[] = {
      {u"Anna van der Berg", true, u"Anna", u"(m)", u"van der Berg"},
      {u"Anna Maria Berg", true, u"Anna", u"(m) Maria", u"Berg"},
      {u"Ann Mary Lou MAC Donald", true, u"Ann", u"(m) Mary Lou", u"MAC Donald"},
      {u"  Anna   Berg ", true, u"Anna", u"(m)", u"Berg"},
      {u"Anna", false, u"(f)", u"(m)", u"(l)"},
      {u"", false, u"(f)", u"(m)", u"(l)"},
  };
  for (const auto& c : cases) {
    // The middle words are appended to what the caller's middle text holds.
    CString first = u"(f)", middle = u"(m)", last = u"(l)";
    EXPECT_EQ(SplitName(c.full, first, middle, last), c.ok);
    EXPECT_EQ(first, CString(c.first));
    EXPECT_EQ(middle, CString(c.middle));
    EXPECT_EQ(last, CString(c.last));
  }
}

TEST(DetailsText, NamesByRoleAndFallbacks) {
  CDetailFields fields;
  fields.Add(Field(u"full", u"Whole", 0, DETAIL_SPECIAL_FULLNAME));
  fields.Add(Field(u"e", u"E-Mail"));
  fields.Add(Field(u"u", u"ID"));
  CDetailValues values;
  values.SetValue(u"full", _variant_t(u"Anna van der Berg"));
  values.SetValue(u"e", _variant_t(u"a@b.c"));
  // No field has the first or last name role, so both are split out of the full name.
  EXPECT_EQ(GetFirstName(fields, values), CString(u"Anna"));
  EXPECT_EQ(GetLastName(fields, values), CString(u"van der Berg"));
  EXPECT_EQ(GetMiddleName(fields, values), CString());
  EXPECT_EQ(FormatDetails(u"@lastinitial", fields, values), CString(u"v"));
  // No field has the mail role either, so it is found by its name "E-Mail"; "ID" is found the same
  // way below. Where neither role nor name matches, the result is empty.
  EXPECT_EQ(GetEmailField(fields), CString(u"e"));
  EXPECT_EQ(GetEmailText(fields, values), CString(u"a@b.c"));
  EXPECT_EQ(GetUniqueField(fields), CString(u"u"));
  EXPECT_EQ(GetSortField(fields), CString());
  EXPECT_EQ(GetHeightField(fields), CString());

  CDetailFields named;
  named.Add(Field(u"n", u"Name"));
  CDetailValues v;
  v.SetValue(u"n", _variant_t(u"Jo Ann Smith"));
  // A field called "Name" serves as the full name even without the role. The result lacks the
  // space that SplitName puts before an appended word.
  EXPECT_EQ(GetMiddleName(named, v), CString(u"Ann"));
}

TEST(DetailsText, RawAndTextValues) {
  Subject s;
  const CDetails details(s.fields, s.values);
  _variant_t raw, text;
  EXPECT_TRUE(details.GetRawValue(u"Score", false, raw));
  EXPECT_EQ(raw.vt, VT_R8);
  EXPECT_TRUE(details.GetTextValue(u"Score", false, text));
  EXPECT_EQ(CString(text.bstrVal), CString(u"12.50"));
  _variant_t initial;
  // The initial is worked out from the first name and stored nowhere, so it exists as text but has
  // no raw value.
  EXPECT_FALSE(details.GetRawValue(u"firstinitial", false, initial));
  EXPECT_TRUE(details.GetTextValue(u"firstinitial", false, initial));
  EXPECT_EQ(CString(initial.bstrVal), CString(u"J"));
  _variant_t none;
  EXPECT_FALSE(details.GetTextValue(u"nothing", false, none));
  // A quoted standard name only finds a field of that name.
  EXPECT_EQ(ResolveDetailField(u"firstname", true, s.fields).id, CString());
  // Unquoted, the standard name is matched to the role without regard to case and leads to the
  // field "Given", whose identifier is "fn".
  EXPECT_EQ(ResolveDetailField(u"FirstName", false, s.fields).id, CString(u"fn"));
}

}  // namespace
