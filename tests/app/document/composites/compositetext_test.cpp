// The text forms of composite tweaks and arrangements, the layout routines behind tweaks and the
// numbered key of labels.
#include <gtest/gtest.h>

#include "compositelayouts.h"
#include "core/base64.h"
#include "core/myexception.h"
#include "document/composites/compositestoredtext.h"
#include "document/composites/compositetweakframes.h"
#include "document/composites/documentcompositesvoj.h"

namespace {

using comptest::Frame;

CTweakMap TwoItems() {
  CTweakMap map;
  map.emplace(u"A", Frame{2, 0, 0, 1, 1, 0});
  map.emplace(u"B", Frame{3, 1.5, 2, 0.25, 0.25, 0.125});
  return map;
}

TEST(CompositeTweakText, TwoItemsFormatExactly) {
  EXPECT_EQ(FormatTweakText(TwoItems()), "A: 2 0 0 1 1 0 B: 3 1.5 2 0.25 0.25 0.125 ");
  // Six significant digits, no fixed notation.
  CTweakMap precise;
  precise.emplace(u"P", Frame{4, 1.0 / 3, 1234567.0, 1e-7, 100, -0.5});
  EXPECT_EQ(FormatTweakText(precise), "P: 4 0.333333 1.23457e+06 1e-07 100 -0.5 ");
}

TEST(CompositeTweakText, StoredFormRoundTripsAndIsUrlSafeBase64) {
  const std::string text = FormatTweakText(TwoItems());
  const std::string stored = EncodeStoredText(text);
  EXPECT_EQ(stored.find_first_of("+/"), std::string::npos);
  EXPECT_EQ(stored.size() % 4, 0u);
  EXPECT_EQ(DecodeStoredText(stored), text);
  CTweakMap read;
  ReadTweakText(DecodeStoredText(stored), read);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_TRUE(comptest::SameFrame(read.at(u"B"), Frame{3, 1.5, 2, 0.25, 0.25, 0.125}));
  EXPECT_EQ(EncodeStoredText(""), "");
}

TEST(CompositeTweakText, DecodingTellsPlainTextFromBase64) {
  // Text that is no base64 is the text itself; base64 that is no zlib data is nothing.
  EXPECT_EQ(DecodeStoredText("A: 2 0 0 1 1 0 "), "A: 2 0 0 1 1 0 ");
  EXPECT_EQ(DecodeStoredText(Base64Encode("hello", 5, false).GetStdString()), "");
}

TEST(CompositeTweakText, ReadingStopsAtTheFirstBadEntry) {
  struct Case {
    const char* text;
    size_t keptBefore;  // entries read before the failure
    bool fails;
  } cases[] = {
      {"A: 2 0 0 1 1 0 B: 5 0 0 1 1 0 C: 2 0 0 1 1 0 ", 1, true},  // units outside 2 to 4
      {"A: 2 0 0 1 1 0 B: 1 0 0 1 1 0 ", 1, true},
      {"A: 2 0 0 1 1 0 B: 2 0 0 1 ", 1, true},  // a missing number
      {"A: 2 0 0 1 1 0 no colon", 1, true},
      {"  A: 4 1 2 3 4 5\n B: 3 0 0 1 1 0 ", 2, false},
      {": 9 0 0 1 1 0 A: 2 0 0 1 1 0 ", 1, false},  // an empty name is skipped, whatever its units
      {"A: 2 0 0 1 1 0 A: 3 9 9 9 9 9 ", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CTweakMap map;
    if (c.fails)
      EXPECT_THROW(ReadTweakText(c.text, map), CMyException);
    else
      EXPECT_NO_THROW(ReadTweakText(c.text, map));
    EXPECT_EQ(map.size(), c.keptBefore);
  }
  CTweakMap map;
  ReadTweakText("A: 2 0 0 1 1 0 A: 3 9 9 9 9 9 ", map);
  EXPECT_EQ(map.at(u"A").units, 2);  // the first frame of a name stays
  // A name of 128 characters is read, one of 129 ends the reading.
  EXPECT_NO_THROW(ReadTweakText(std::string(128, 'n') + ": 2 0 0 1 1 0 ", map));
  EXPECT_THROW(ReadTweakText(std::string(129, 'n') + ": 2 0 0 1 1 0 ", map), CMyException);
}

TEST(CompositeTweakText, NamesAreUtf8AndOlderBytesReadAsWindows1252) {
  CTweakMap map;
  map.emplace(u"Zo\u00eb \u4e2d", Frame{2, 0, 0, 1, 1, 0});
  const std::string text = FormatTweakText(map);
  EXPECT_EQ(text, "Zo\xc3\xab \xe4\xb8\xad: 2 0 0 1 1 0 ");
  CTweakMap read;
  ReadTweakText(text, read);
  EXPECT_EQ(read.begin()->first, CString(u"Zo\u00eb \u4e2d"));
  EXPECT_EQ(WidenCompositeText("Zo\xeb \x80"), CString(u"Zo\u00eb \u20ac"));
  EXPECT_EQ(WidenCompositeText("\xc3\xab"), CString(u"\u00eb"));
  EXPECT_EQ(WidenCompositeText("\xed\xa0\x80"), CString(u"\u00ed\u00a0\u20ac"));  // a surrogate is no UTF-8
}

TEST(CompositeTweakFrames, FrameMapOfALayout) {
  EXPECT_TRUE(BuildTweakFrameMap(nullptr).empty());
  auto layout = comptest::MakeLayout({{u"b", {4, 1, 2, 3, 4, 0}},
                                      {nullptr, {4, 9, 9, 9, 9, 0}},
                                      {u"a", {3, 5, 6, 7, 8, 0.25}},
                                      {u"b", {4, 0, 0, 0, 0, 0}}});
  const CTweakMap map = BuildTweakFrameMap(layout);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_TRUE(comptest::SameFrame(map.at(u"a"), Frame{3, 5, 6, 7, 8, 0.25}));
  EXPECT_TRUE(comptest::SameFrame(map.at(u"b"), Frame{4, 1, 2, 3, 4, 0}));
}

TEST(CompositeTweakFrames, ApplyingRewritesOnlyPlainRecordsOfKindOne) {
  // The record is read after the frame moved, so its third field is the new frame's units.
  struct Case {
    int32_t kind;
    int32_t units;
    bool rewritten;
  } cases[] = {{1, 4, true}, {1, 3, true}, {1, 2, false}, {3, 4, false}, {0, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " units " << c.units);
    const Frame moved{c.units, 10, 20, 30, 40, 0.5};
    auto layout =
        comptest::MakeLayout({{u"item", {4, 1, 1, 1, 1, 0}, c.kind}, {u"other", {4, 1, 1, 1, 1, 0}}});
    CTweakMap map;
    map.emplace(u"item", moved);
    ApplyTweakFrames(map, layout);
    const auto record = comptest::RecordOf(layout, u"item");
    EXPECT_TRUE(comptest::SameFrame(record.frame, moved));  // the frame always moves
    EXPECT_EQ(record.count, c.rewritten ? 0 : 3);           // the rest of a rewritten record is zero
    EXPECT_EQ(record.kind, c.kind);
    EXPECT_TRUE(comptest::SameFrame(comptest::RecordOf(layout, u"other").frame, Frame{4, 1, 1, 1, 1, 0}));
  }
  // Nothing for an empty map or a null layout.
  auto layout = comptest::MakeLayout({{u"item", {4, 1, 1, 1, 1, 0}}});
  ApplyTweakFrames(CTweakMap(), layout);
  ApplyTweakFrames(TwoItems(), nullptr);
  EXPECT_EQ(comptest::RecordOf(layout, u"item").count, 3);
}

TEST(CompositeNumberedKey, LeadingNumbersAlignInTenPlaces) {
  struct Case {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"12B", u"        12/12B/x/y"},
      {u"", u"_//x/y"},
      {u"A1", u"?/A1/x/y"},
      {u"007", u"         7/007/x/y"},
      {u"99999999999", u"         0/99999999999/x/y"},  // past 32 bits: 0
      {u"2147483647", u"2147483647/2147483647/x/y"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatNumberedKey(c.text, u"x", u"y"), CString(c.expected)) << CStringToUtf8(CString(c.text));
}

}  // namespace
