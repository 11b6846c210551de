// Captions of a composite's rows, back row first, in each naming style and with the fixed
// captions, overrides and decorations of the row settings.
#include <gtest/gtest.h>

#include "designs/rownames.h"

namespace {

// One row of the table below. The expected captions run from the back row to the front; the
// decorated case leaves them empty because the loop checks that case by hand.
struct CaptionCase {
  const char* name;
  RowNameSettings settings;
  int count;
  QStringList captions;
};

// Naming style 0 gives "Row 1", 1 "Row One", 2 "1st Row" and 3 "First Row". Order 0 counts from
// the back row, order 1 from the front.
RowNameSettings Naming(int naming, int order = 0) {
  RowNameSettings s;
  s.naming = naming;
  s.order = order;
  return s;
}

TEST(RowCaptions, CaptionsFollowTheSettings) {
  RowNameSettings middle = Naming(0);
  // With three rows, this override changes only the middle caption; the outer rows keep "Row 1"
  // and "Row 3".
  middle.override3On = true;
  middle.override3Middle = "Middle";
  RowNameSettings fixed = Naming(0);
  fixed.backNameOn = fixed.frontNameOn = true;
  fixed.backName = "Back Row";
  fixed.frontName = "Front Row";
  // The replacement reaches the fixed captions as well as the numbered ones, so "Back Row" comes
  // out as "Back Line".
  fixed.replaceRow = "Line";
  RowNameSettings decorated = Naming(1);
  decorated.prepend = "<";
  decorated.append = ">";
  RowNameSettings single = Naming(0);
  single.override1On = true;
  single.override1Single = "Everyone";
  RowNameSettings off = Naming(0);
  off.on = false;

  const CaptionCase cases[] = {
      {"numbers", Naming(0), 4, {"Row 1", "Row 2", "Row 3", "Row 4"}},
      {"numbers from the front", Naming(0, 1), 4, {"Row 4", "Row 3", "Row 2", "Row 1"}},
      {"middle of three", middle, 3, {"Row 1", "Middle", "Row 3"}},
      {"one row in ordinal words", Naming(3), 1, {"First Row"}},
      {"one row overridden", single, 1, {"Everyone"}},
      {"fixed captions with Row replaced", fixed, 3, {"Back Line", "Line 2", "Front Line"}},
      // The twentieth row has no number word: its caption is empty, yet still decorated.
      {"decorations on an empty caption", decorated, 20, {}},
      {"off", off, 4, {}},
  };
  for (const CaptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    RowNames names(c.settings);
    const QStringList captions = names.GetCaptions(c.count);
    // This case is picked out by its name. If the name is changed in the table alone, its twenty
    // captions are compared with an empty list.
    if (std::string(c.name) == "decorations on an empty caption") {
      // The size must hold before the fixed indexes below are read, so a mismatch ends the test
      // here.
      ASSERT_EQ(captions.size(), 20);
      EXPECT_EQ(captions[0], "<Row One>");
      EXPECT_EQ(captions[18], "<Row Nineteen>");
      EXPECT_EQ(captions[19], "<>");
      continue;
    }
    EXPECT_EQ(captions, c.captions);
  }
}

TEST(RowCaptions, NumberStyles) {
  RowNames ordinals(Naming(2));
  // 11, 12 and 13 take "th" although they end in 1, 2 and 3, while 21 and 22 go back to "st" and
  // "nd".
  const std::pair<int, const char*> numbered[] = {{1, "1st Row"},   {2, "2nd Row"},   {3, "3rd Row"},
                                                  {4, "4th Row"},   {11, "11th Row"}, {12, "12th Row"},
                                                  {13, "13th Row"}, {21, "21st Row"}, {22, "22nd Row"}};
  // Caption counts rows from zero, hence the row number minus one.
  for (const auto& [row, caption] : numbered) EXPECT_EQ(ordinals.Caption(row - 1), caption) << row;
  EXPECT_EQ(ordinals.Caption(-1), "");

  RowNames words(Naming(1));
  EXPECT_EQ(words.Caption(18), "Row Nineteen");
  EXPECT_EQ(words.Caption(19), "");
  RowNames ordinalWords(Naming(3));
  // The ordinal words reach one row further than the plain number words: index 19 still has a word
  // here, and index 20 is the first without one.
  EXPECT_EQ(ordinalWords.Caption(19), "Twentieth Row");
  EXPECT_EQ(ordinalWords.Caption(20), "");
}

}  // namespace
