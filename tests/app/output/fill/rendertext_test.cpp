/*
 * Checks how marked-up text is filled from a data source and how style strings are parsed. A
 * template string becomes a text object, RenderFillText rewrites that object in place from the
 * fixture's fake source, and the tests read back its text, run formats, record layout option and
 * content key. The source logs the lookups made on it, so markup parsing can be checked apart from
 * the values returned. Style parsing is first tested alone on strings, then through fields whose
 * values are style commands.
 */
#include "output/rendertext.h"

#include <gtest/gtest.h>

#include "app/output/fill/filltest.h"
#include "core/md5.h"

namespace rendertext_test {

using filltest::FakeSource;
using filltest::NewText;
using filltest::RunAt;
using filltest::TextOf;

// The field names overlap on purpose: "b" against "a:b", and "name" against "name(x)", so a wrong
// split of qualifier, name or parentheses yields a different value instead of an empty one.
// "Nickname" exists but is empty, which a condition must treat like a missing field.
class RenderTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filltest::Gui();
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    source.fields[u"Name"] = u"Ann";
    source.fields[u"First name"] = u"Fred";
    source.fields[u"b"] = u"B";
    source.fields[u"a:b"] = u"AB";
    source.fields[u"name(x)"] = u"N";
    source.fields[u"name"] = u"n";
    source.fields[u"Nickname"] = u"";
    source.fields[u"Style"] = u"/B/C:255,0,0";
  }

  // Builds a new text object per call, so formats and keys from one case cannot reach the next;
  // the source, however, is shared.
  std::u16string Fill(const std::u16string& text) {
    CComPtr<yvoImage::ITextContent> object = NewText(text);
    RenderFillText(object, source);
    return TextOf(object);
  }

  FakeSource source;
};

struct MarkupCase {
  const char16_t* text;
  const char16_t* filled;
};

// A missing field expands to nothing, while doubled marks such as "@@" give one literal character.
// In "@name(x) y" the balanced parentheses belong to the name, giving "N"; in "@name((x" they do
// not close, so "name" is looked up and a single "(" stays, giving "n(x". Braces whose condition
// holds no field are kept as typed.
TEST_F(RenderTextTest, MarkupExpandsAgainstTheSource) {
  const MarkupCase cases[] = {
      {u"Dear @Name,", u"Dear Ann,"},
      {u"Dear @Unknown,", u"Dear ,"},
      {u"a@@b", u"a@b"},
      {u"@ x", u" x"},
      {u"@\"First name\"!", u"Fred!"},
      {u"@?\"First name\"", u"Fred"},
      {u"@a:b", u"AB"},
      {u"@b.", u"B."},
      {u"@name(x) y", u"N y"},
      {u"@name((x", u"n(x"},
      {u"{@Nickname|Hello @Nickname}", u""},
      {u"{@Name|Hello @Name}", u"Hello Ann"},
      {u"{@Nobody|yes|no}!", u"no!"},
      {u"{x}", u"{x}"},
      {u"{x|}", u"{x|}"},
      {u"{{", u"{"},
      {u"^^", u"^"},
      {u"a[b]c", u"a[b]c"},
      {u"[[", u"[["},
  };
  for (const MarkupCase& c : cases)
    EXPECT_EQ(std::u16string(c.filled), Fill(c.text)) << CStringA(c.text).GetString();
}

// A quoted or bracketed name contributes 1 to the flags and "@?" contributes 2, so "@?<First
// name>" asks with 3. A name written without a qualifier is asked for with "-".
TEST_F(RenderTextTest, FieldsAreAskedWithQualifierAndFlags) {
  struct Case {
    const char16_t* text;
    const char16_t* qualifier;
    const char16_t* name;
    int flags;
  };
  const Case cases[] = {
      {u"@\"First name\"", u"-", u"First name", 1},
      {u"@a:b", u"a", u"b", 0},
      {u"@b", u"-", u"b", 0},
      {u"@?b", u"-", u"b", 2},
      {u"@?<First name>", u"-", u"First name", 3},
  };
  for (const Case& c : cases) {
    // The log lives in the shared source, so it must be emptied before each case; the size check
    // below then proves exactly one lookup per fill.
    source.asked.clear();
    Fill(c.text);
    ASSERT_EQ(1u, source.asked.size()) << CStringA(c.text).GetString();
    EXPECT_EQ(CString(c.qualifier), source.asked[0].qualifier);
    EXPECT_EQ(CString(c.name), source.asked[0].name);
    EXPECT_EQ(c.flags, source.asked[0].flags);
  }
}

TEST_F(RenderTextTest, ListsRepeatTheBodyForEachRecordOfAMultipleSource) {
  source.multiple = true;
  source.groups = {{u"K1", u"N1", {u"Ann", u"Bob"}}, {u"K2", u"N2", {u"Cy"}}};
  // The first group gives its key "K1", the body once per record joined by ", ", then "N1" and a
  // line break: "K1Ann, BobN1\r\n". With a multiple source "[[" becomes a literal "[", whereas the
  // markup table above expects it untouched with a single one.
  CComPtr<yvoImage::ITextContent> text = NewText(u"<[@Name|, ]>[[");
  RenderFillText(text, source);
  EXPECT_EQ(u"<K1Ann, BobN1\r\nK2CyN2\r\n>[", TextOf(text));
  CComQIPtr<yvoImage::ITextLayout> layout(text);
  LONG option = 0;
  ASSERT_EQ(S_OK, layout->GetRecordLayout(&option));
  EXPECT_EQ(1, option);

  source.multiple = false;
  // A second object is used because the first already carries layout option 1.
  CComPtr<yvoImage::ITextContent> single = NewText(u"@Name");
  RenderFillText(single, source);
  CComQIPtr<yvoImage::ITextLayout> singleLayout(single);
  ASSERT_EQ(S_OK, singleLayout->GetRecordLayout(&option));
  EXPECT_EQ(0, option);
}

struct StyleCase {
  // For bold, italic and underline, 1 switches on, -1 switches off and 0 leaves the text's own
  // setting.
  const char16_t* text;
  bool any;
  int colour;   // -1: not set
  int opacity;  // -1: not set
  int bold;
  int italic;
  int underline;
};

// Colours are COLORREF values with red in the low byte, so 1 2 3 reads as 0x030201. Numbers wrap
// to one byte rather than clamp: 300 becomes 44 (0x2C) and 256 becomes 0, hence 0x01002C for
// "300,256,1" and opacity 44 for "/O300". An unknown command leaves the style empty.
TEST(RenderParseStyleTest, ReadsCommandsAndBareColours) {
  const StyleCase cases[] = {
      {u"/B/C:255,0,0", true, 0x0000FF, -1, 1, 0, 0},
      {u"/I-", true, -1, -1, 0, -1, 0},
      {u"255 0 0", true, 0x0000FF, -1, 0, 0, 0},
      {u"  /c: 1 2 3/u", true, 0x030201, -1, 0, 0, 1},
      {u"300,256,1", true, 0x01002C, -1, 0, 0, 0},
      {u"/O128/B", true, -1, 128, 1, 0, 0},
      {u"/O300", true, -1, 44, 0, 0, 0},
      {u"/B+/I", true, -1, -1, 1, 0, 0},
      {u"/X", false, -1, -1, 0, 0, 0},
      {u"", false, -1, -1, 0, 0, 0},
  };
  for (const StyleCase& c : cases) {
    const RenderStyle style = RenderParseStyle(c.text);
    SCOPED_TRACE(CStringA(c.text).GetString());
    EXPECT_EQ(c.any, style.any);
    EXPECT_EQ(c.colour >= 0, style.colorSet);
    // The value is compared only when a colour is expected, so what the member holds while unset
    // is left open.
    if (c.colour >= 0) {
      EXPECT_EQ(COLORREF(c.colour), style.color);
    }
    EXPECT_EQ(c.opacity >= 0, style.opacitySet);
    if (c.opacity >= 0) {
      EXPECT_EQ(c.opacity, style.opacity);
    }
    EXPECT_EQ(c.bold, style.bold);
    EXPECT_EQ(c.italic, style.italic);
    EXPECT_EQ(c.underline, style.underline);
  }
  // Spaces around the face name are dropped, spaces inside it are kept, and the next slash ends
  // it.
  const RenderStyle face = RenderParseStyle(u"/F:  Times New Roman /B");
  EXPECT_TRUE(face.faceSet);
  EXPECT_EQ(CString(u"Times New Roman"), face.face);
  EXPECT_EQ(1, face.bold);
}

TEST_F(RenderTextTest, StyleFieldFormatsTheTextUpToTheTemplatesNextFormatChange) {
  CComPtr<yvoImage::ITextContent> text = NewText(u"A^Style^BC D");
  yvoImage::TextRunFormat italic;
  italic.mask = yvoImage::kRunItalic;
  italic.effects = yvoImage::kRunEffectItalic;
  // Position 11 is the "D" of the unfilled template, marker included. Filling removes the seven
  // characters of "^Style^", so the italic run ends up at position 4 and bounds the style at
  // positions 1 to 3.
  ASSERT_EQ(S_OK, text->SetRunFormat(11, 1, &italic));
  RenderFillText(text, source);
  ASSERT_EQ(u"ABC D", TextOf(text));
  EXPECT_EQ(0u, RunAt(text, 0).effects);
  for (LONG p : {1, 2, 3}) {
    EXPECT_EQ(yvoImage::kRunEffectBold, RunAt(text, p).effects) << p;
    EXPECT_EQ(COLORREF(0x0000FF), RunAt(text, p).color) << p;
  }
  EXPECT_EQ(yvoImage::kRunEffectItalic, RunAt(text, 4).effects);
  EXPECT_EQ(COLORREF(0), RunAt(text, 4).color);
}

TEST_F(RenderTextTest, StyleFieldsSwitchOffAndSetOpacityAndFace) {
  source.fields[u"Off"] = u"/I-";
  source.fields[u"Both"] = u"/O128/B";
  // Forty characters exceed the 32-unit face name array, so 31 must survive with a terminator
  // behind them.
  source.fields[u"Face"] = u"/F" + std::u16string(40, u'x');
  CComPtr<yvoImage::ITextContent> text = NewText(u"a^Off^b^Both^c^Face^d");
  yvoImage::TextRunFormat italic;
  italic.mask = yvoImage::kRunItalic;
  italic.effects = yvoImage::kRunEffectItalic;
  // The whole template is one italic run, so no format change ends a style field's reach. That is
  // why "c" is bold without italic: the earlier "/I-" still holds when "/O128/B" is applied.
  ASSERT_EQ(S_OK, text->SetRunFormat(0, -1, &italic));
  RenderFillText(text, source);
  ASSERT_EQ(u"abcd", TextOf(text));
  EXPECT_EQ(yvoImage::kRunEffectItalic, RunAt(text, 0).effects);
  EXPECT_EQ(0u, RunAt(text, 1).effects);
  EXPECT_EQ(255, RunAt(text, 1).opacity);
  EXPECT_EQ(yvoImage::kRunEffectBold, RunAt(text, 2).effects);
  EXPECT_EQ(128, RunAt(text, 2).opacity);
  const yvoImage::TextRunFormat cut = RunAt(text, 3);
  EXPECT_EQ(std::u16string(31, u'x'), std::u16string(cut.faceName));
  EXPECT_EQ(u'\0', cut.faceName[31]);
}

TEST_F(RenderTextTest, InsertedValuesCarryTheAnsiCodePageAndBranchesAreMarked) {
  CComPtr<yvoImage::ITextContent> text = NewText(u"x@Name{@Name|yes}");
  RenderFillText(text, source);
  ASSERT_EQ(u"xAnnyes", TextOf(text));
  EXPECT_EQ(0, RunAt(text, 0).codePage);
  EXPECT_EQ(kRenderFieldCodePage, RunAt(text, 1).codePage);
  // The mask bit is checked as well as the value, because the mask says which members of the
  // record are set.
  EXPECT_EQ(yvoImage::kRunCodePage, RunAt(text, 1).mask & yvoImage::kRunCodePage);
  // The branch is marked at the character before it, where the object ended when it began.
  EXPECT_EQ(yvoImage::kRunBranchEnd, RunAt(text, 3).attributes);
  EXPECT_EQ(0, RunAt(text, 2).attributes);
  EXPECT_EQ(0, RunAt(text, 4).attributes);
}

TEST_F(RenderTextTest, ContentKeyIsTheDigestOfTextAndRuns) {
  // Filled texts are clones that carry their template's key.
  const std::array<BYTE, 16> old = {7, 7, 7};
  // The key must be set before filling, since the old key is the first thing hashed into the new
  // one.
  auto keyed = [&](CComPtr<yvoImage::ITextContent> text) {
    EXPECT_EQ(S_OK, CComQIPtr<yvoImage::IContentKey>(text)->SetContentKey(old.data()));
    return text;
  };
  CComPtr<yvoImage::ITextContent> text = keyed(NewText(u"Hi @Name"));
  RenderFillText(text, source);
  ASSERT_EQ(u"Hi Ann", TextOf(text));

  // Built from what the runs hold: Arial 12, then the inserted value with its code page; the
  // closing mark is a run of its own in the template's format.
  yvoImage::TextRunFormat plain;
  plain.mask = 0x7FE;
  plain.height = 12;
  plain.opacity = 255;
  std::u16string_view arial(u"Arial");
  std::copy(arial.begin(), arial.end(), plain.faceName);
  yvoImage::TextRunFormat inserted = plain;
  inserted.codePage = 1252;
  CMD5 md5;
  md5.Update(old.data(), 16);
  // Six characters and the closing paragraph mark make seven UTF-16 units, 14 bytes.
  md5.Update(u"Hi Ann\r", 14);
  // One paragraph, left-aligned and single-spaced, as the engine reports it.
  const uint32_t one = 1, three = 3;
  const int32_t start = 0;
  yvoImage::TextParaFormat paragraph;
  paragraph.mask = yvoImage::kParaAlignment | yvoImage::kParaLineSpacing;
  md5.Update(&one, 4);
  md5.Update(&start, 4);
  md5.Update(&paragraph, 16);
  md5.Update(&three, 4);
  // The inserted "Ann" takes positions 3 to 5, so the closing mark at 6 returns to the plain
  // format and the text has three runs.
  const std::pair<int32_t, const yvoImage::TextRunFormat*> runs[] = {
      {0, &plain}, {3, &inserted}, {6, &plain}};
  // Records are hashed as raw bytes, 96 per run after a four-byte position, so any member set
  // differently above changes the digest.
  for (const auto& [position, record] : runs) {
    md5.Update(&position, 4);
    md5.Update(record, 96);
  }
  std::array<BYTE, 16> expected;
  md5.Final(expected.data());
  EXPECT_EQ(expected, filltest::KeyOf(text));

  CComPtr<yvoImage::ITextContent> again = keyed(NewText(u"Hi @Name"));
  RenderFillText(again, source);
  EXPECT_EQ(expected, filltest::KeyOf(again));
  // The template and old key stay the same here; the inserted value alone must change the key.
  source.fields[u"Name"] = u"Bob";
  CComPtr<yvoImage::ITextContent> other = keyed(NewText(u"Hi @Name"));
  RenderFillText(other, source);
  EXPECT_NE(expected, filltest::KeyOf(other));
}

}  // namespace rendertext_test
