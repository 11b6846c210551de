/*
 * Tests the engine that lays out equally sized blocks in areas, from single parts up to cached
 * runs on a thread. A search tries block sizes, and a part counts the cells of one area, fills its
 * rows and yields the slots that become placements. Placements are written as text and stored
 * under a key digested from the inputs, so a later run with equal inputs can skip the search.
 * Tests on a part or on Search work directly, without the thread; those that use Run wait for the
 * done event before they read what a search produced.
 */
#include "designs/compositearrangement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/md5.h"
#include "designs/compositearrangementcache.h"
#include "win32/errors.h"
#include "win32/sync.h"

namespace {

using A = CCompositeArrangement;
using yvoImage::Millimetre;
using yvoImage::Relative;

// Relative extents give proportions, so this asks for square blocks of whatever size the search
// finds.
constexpr A::EXTENT kSquare{Relative, 1, 1, 0};

// The x and y of a frame are its centre: Area(100, 50, 200, 100) covers 0 to 200 mm across and 0
// to 100 mm down.
A::AREA Area(double x, double y, double w, double h) {
  A::AREA area;
  area.frame = {Millimetre, x, y, w, h, 0};
  return area;
}

A::INPUT OneArea(const A::AREA& area) {
  A::INPUT input;
  input.areas.push_back(area);
  return input;
}

// A part sized for square blocks of the given side.
struct Part {
  // Copies the area and the board size into members declared before part, so both exist when
  // part's constructor receives them and last as long as it does.
  Part(const A::AREA& a, double side, A::EXTENT board = kSquare)
      : area(a), boardSize(board), part(area, boardSize, 0, 0, false) {
    part.SetBlockSize({Millimetre, side, side, 0});
  }
  A::AREA area;
  A::EXTENT boardSize;
  A::PART part;
};

// Lists the items of each row from top to bottom. Its length follows grid.rows, so a row dropped
// during filling shows up as a shorter list.
std::vector<int> RowItems(const A::GRID& grid) {
  std::vector<int> items;
  for (int r = 0; r < grid.rows; ++r) items.push_back(grid.RowItems(r));
  return items;
}

TEST(ArrangementEngine, OneAreaReachesTheBlockThatHoldsAllItems) {
  A arrangement(nullptr);
  arrangement.input = OneArea(Area(100, 50, 200, 100));
  arrangement.blockSize = kSquare;
  // Eight 50 mm squares cover 8 × 2500 = 20000 square millimetres, exactly the 200 by 100 area, so
  // no larger block could hold all the items.
  arrangement.itemCount = 8;
  auto [ok, message] = arrangement.Search();
  ASSERT_TRUE(ok) << CStringA(message).GetString();
  ASSERT_EQ(arrangement.placements.size(), 1u);
  const A::PLACEMENT& p = arrangement.placements[0];
  EXPECT_DOUBLE_EQ(p.blockSize.width, 50);
  EXPECT_DOUBLE_EQ(p.blockSize.height, 50);
  ASSERT_EQ(p.blockFrames.size(), 8u);
  // Two rows of four 50 mm blocks, filled left to right, top row first.
  for (int i = 0; i < 8; ++i) {
    EXPECT_DOUBLE_EQ(p.blockFrames[size_t(i)].x, 25 + 50 * (i % 4)) << i;
    EXPECT_DOUBLE_EQ(p.blockFrames[size_t(i)].y, 25 + 50 * (i / 4)) << i;
    EXPECT_DOUBLE_EQ(p.blockFrames[size_t(i)].width, 50);
  }
  EXPECT_EQ(p.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(p.board);
}

TEST(ArrangementEngine, BlocksOfTwentySquareMillimetresAreGivenUp) {
  // The limit itself is refused: 4 × 5.0 = 20 fails, while 4 × 5.1 = 20.4 is accepted.
  const struct {
    double height;
    bool ok;
  } cases[] = {{5.0, false}, {5.1, true}};
  for (const auto& c : cases) {
    A arrangement(nullptr);
    arrangement.input = OneArea(Area(10, 10, 4, c.height));
    arrangement.blockSize = {Millimetre, 4, c.height, 0};
    arrangement.itemCount = 1;
    auto [ok, message] = arrangement.Search();
    EXPECT_EQ(ok, c.ok) << c.height;
    if (!ok) {
      EXPECT_EQ(message, CString(u"Could not get valid block size"));
    }
  }
}

TEST(ArrangementEngine, TransformAndDirectionShapeThePlacement) {
  A arrangement(nullptr);
  A::AREA area = Area(100, 50, 200, 100);
  area.directionA = 1;
  arrangement.input = OneArea(area);
  // Scale and offset are applied to the finished blocks. The first block has its centre at 25, 25
  // and is 50 wide; doubling across gives x 50 and width 100, and the offset moves y to 35.
  arrangement.input.scaleX = 2;
  arrangement.input.offsetY = 10;
  arrangement.blockSize = kSquare;
  arrangement.itemCount = 8;
  ASSERT_TRUE(arrangement.Search().first);
  const A::PLACEMENT& p = arrangement.placements[0];
  EXPECT_DOUBLE_EQ(p.blockFrames[0].x, 50);
  EXPECT_DOUBLE_EQ(p.blockFrames[0].width, 100);
  EXPECT_DOUBLE_EQ(p.blockFrames[0].y, 35);
  // Reversed: the slots of the last row come first in the order list.
  EXPECT_EQ(p.order, (std::vector<int>{4, 5, 6, 7, 0, 1, 2, 3}));
}

TEST(ArrangementEngine, GroupsTakeTheirMembersInTheirAreas) {
  A arrangement(nullptr);
  A::AREA general = Area(100, 50, 200, 100);
  A::AREA grouped = Area(100, 200, 200, 100);
  grouped.groupArea = true;
  grouped.keys = {u"teachers"};
  arrangement.input.areas = {general, grouped};
  // The group is tied to its area twice: by the key teachers, and by the area's index in
  // input.areas. Its three members go there, and the other 9 - 3 = 6 items fall to the general
  // area.
  A::GROUP group;
  group.id = 1;
  group.memberCount = 3;
  group.areas = {1};
  arrangement.input.groups[{u"teachers"}] = group;
  arrangement.blockSize = kSquare;
  arrangement.itemCount = 9;
  ASSERT_TRUE(arrangement.Search().first);
  EXPECT_EQ(arrangement.placements[0].blockFrames.size(), 6u);
  EXPECT_EQ(arrangement.placements[1].blockFrames.size(), 3u);
}

TEST(ArrangementPart, ObstaclesCutEdgesOrCells) {
  A::AREA bottom = Area(50, 50, 100, 100);
  bottom.obstacles.push_back({Millimetre, 50, 95, 120, 30, 0});  // over the whole bottom edge
  A::PART cut(bottom, kSquare, 0, 0, false);
  // The obstacle covers 80 to 110 mm down and the full width, so the usable height shrinks from
  // 100 to 80 and the centre moves up to 40.
  EXPECT_DOUBLE_EQ(cut.frame.height, 80);
  EXPECT_DOUBLE_EQ(cut.frame.y, 40);

  A::AREA middle = Area(50, 50, 100, 100);
  middle.obstacles.push_back({Millimetre, 50, 95, 10, 30, 0});  // only the middle of that edge
  // This obstacle spans just 45 to 55 mm across, so the edge is not trimmed. Of the 4 × 4 cells of
  // 25 mm it touches two in the last row, which leaves 14.
  Part part(middle, 25);
  EXPECT_DOUBLE_EQ(part.part.frame.height, 100);
  EXPECT_EQ(part.part.cells, 14);  // the two middle cells of the last row
}

TEST(ArrangementPart, BoardRowAndWidth) {
  {
    A::AREA area = Area(50, 10, 100, 20);
    area.boardPlace = 5;
    // The board is two blocks wide, 40 mm, and centred at 50, so it covers 30 to 70 mm. That
    // touches the cells 20 to 40, 40 to 60 and 60 to 80.
    Part part(area, 20, {Relative, 2, 1, 0});
    EXPECT_EQ(part.part.rows, 1);
    EXPECT_EQ(part.part.cells, 2);  // five cells less the three under the board
    EXPECT_DOUBLE_EQ(part.part.boardFrame.y, 10);
    EXPECT_DOUBLE_EQ(part.part.boardFrame.width, 40);
  }
  {
    A::AREA area = Area(50, 10, 100, 20);
    area.boardPlace = 5;
    // Six blocks of 20 mm make a board of 120 mm, wider than the 100 mm area, so no cell is
    // usable.
    Part part(area, 20, {Relative, 6, 1, 0});
    EXPECT_EQ(part.part.cells, 0);
  }
  {
    // Second-to-last row blocked: the search goes on upwards before it looks below.
    A::AREA area = Area(50, 30, 100, 60);
    area.boardPlace = 5;
    area.obstacles.push_back({Millimetre, 50, 30, 2, 2, 0});
    // The three rows have their centres at 10, 30 and 50. The obstacle sits in the one at 30, and
    // the board goes to 10 although the row at 50 is free too.
    Part part(area, 20, {Relative, 1, 1, 0});
    EXPECT_EQ(part.part.rows, 3);
    EXPECT_DOUBLE_EQ(part.part.boardFrame.y, 10);
  }
}

TEST(ArrangementPart, FirstRowRuleCountsTheRestStrictly) {
  A::AREA area = Area(60, 45, 120, 90);
  area.firstRowCount = 3;
  Part part(area, 30);
  ASSERT_EQ(part.part.columns, 4);
  ASSERT_EQ(part.part.rows, 3);
  // Three items belong to the first row. Six items leave three for the rest, which passes; seven
  // leave four, as many as a row has columns, and are refused.
  EXPECT_TRUE(part.part.CheckRowLimits(4));
  EXPECT_TRUE(part.part.CheckRowLimits(6));
  EXPECT_FALSE(part.part.CheckRowLimits(7));
}

TEST(ArrangementPart, FillRowsByMode) {
  // The expected lists give the items left in each row, top to bottom, and add up to count. For
  // the taper, 24 cells lose six to reach 18, and the rows grow from three to six.
  const struct {
    const char* name;
    int columns, rows, count, flags;
    bool groupPass;
    std::vector<int> expected;
  } cases[] = {
      {"middle-out, mode 2", 4, 3, 5, 2, false, {2, 1, 2}},
      {"group pass drops a row", 4, 3, 5, 2, true, {2, 3}},
      {"taper", 6, 4, 18, 5, false, {3, 4, 5, 6}},
      {"nothing to take", 4, 2, 8, 1, false, {4, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The centre is half the size, so the area starts at 0, and with 10 mm blocks it yields
    // exactly the wanted columns and rows.
    Part part(Area(c.columns * 5.0, c.rows * 5.0, c.columns * 10.0, c.rows * 10.0), 10);
    ASSERT_EQ(part.part.columns, c.columns);
    ASSERT_EQ(part.part.rows, c.rows);
    part.part.FillRows(c.count, c.flags, c.groupPass);
    EXPECT_EQ(RowItems(*part.part.grid), c.expected);
    // Filling takes cells away until as many are left as there are items, so the grid's own count
    // must agree with the row lists.
    EXPECT_EQ(part.part.grid->cells, c.count);
  }
}

TEST(ArrangementPart, RowsWithAGapShrinkFromBothSides) {
  // The blocked fourth cell splits the row into two runs of three. Positions are counted in cells:
  // the second run covers 4 to 7, so its centre is 5.5. Both outer edges lie 3.5 from the middle
  // of the seven columns.
  std::vector<bool> mask = {true, true, true, false, true, true, true};
  A::GRID grid(7, 1, mask);
  ASSERT_EQ(grid.rowList[0].runs.size(), 2u);
  EXPECT_DOUBLE_EQ(grid.rowList[0].runs[1].centre, 5.5);
  EXPECT_TRUE(grid.rowList[0].hasGap);
  EXPECT_DOUBLE_EQ(grid.LeftReach(0), 3.5);
  EXPECT_DOUBLE_EQ(grid.RightReach(0), 3.5);

  // Two runs an odd step off their parity reset it instead of losing items, so both keep one.
  A::AREA area = Area(35, 5, 70, 10);
  // The obstacle covers 34 to 36 mm and so blocks the fourth cell alone, leaving six cells in two
  // runs. Filling two items must then take four cells away without emptying either run.
  area.obstacles.push_back({Millimetre, 35, 5, 2, 2, 0});
  Part part(area, 10);
  ASSERT_EQ(part.part.cells, 6);
  part.part.FillRows(2, 2, false);
  const auto& runs = part.part.grid->rowList[0].runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].items, 1);
  EXPECT_EQ(runs[1].items, 1);
}

TEST(ArrangementPart, SlotOrderAndDensity) {
  // Each list names slots in the order they are filled. Order 1 goes from right to left, 2 takes
  // the odd slots before the even ones, 3 works inwards from both ends, and 4 outwards from the
  // middle. With an even count, order 4 starts at the left one of the two middle slots.
  const struct {
    int rowOrder, count;
    std::vector<int> fill;
  } cases[] = {
      {0, 5, {0, 1, 2, 3, 4}}, {1, 5, {4, 3, 2, 1, 0}}, {2, 5, {1, 3, 0, 2, 4}},
      {3, 5, {4, 0, 3, 1, 2}}, {4, 4, {1, 2, 0, 3}},    {4, 5, {2, 1, 3, 0, 4}},
  };
  for (const auto& c : cases) {
    A::AREA area = Area(c.count * 10.0, 10, c.count * 20.0, 20);
    area.rowOrder = c.rowOrder;
    Part part(area, 20);
    part.part.FillRows(c.count, 1, false);
    const A::SLOTS slots = part.part.GetSlots(1, 1);
    ASSERT_EQ(slots.rows.size(), 1u);
    EXPECT_EQ(slots.rows[0].fill, c.fill) << c.rowOrder;
  }

  Part part(Area(50, 10, 100, 20), 20);
  part.part.FillRows(5, 1, false);
  // A density of 1.25 shrinks block and step alike: 20 / 1.25 = 16 mm.
  const A::SLOTS slots = part.part.GetSlots(1.25, 1);
  ASSERT_EQ(slots.frames.size(), 5u);
  EXPECT_DOUBLE_EQ(slots.frames[0].width, 16);
  EXPECT_DOUBLE_EQ(slots.frames[1].x - slots.frames[0].x, 16);
}

TEST(ArrangementCounting, OverlapSpans) {
  // Three 10 mm blocks at half overlap span 20 mm, so they need a little more room than that.
  EXPECT_EQ(CountFitting(20, 10, 0.5), 2);
  EXPECT_EQ(CountFitting(20.01, 10, 0.5), 3);
  // A block without width fits no times; the count must not divide by it.
  EXPECT_EQ(CountFitting(100, 0, 0), 0);
  // Without overlap an exact fit counts in full, 100 / 25 = 4, unlike the overlapping case above.
  EXPECT_EQ(CountFitting(100, 25, 0), 4);

  A::AREA area = Area(10.01, 5, 20.02, 10);
  A::PART part(area, kSquare, 0.5, 0, false);
  part.SetBlockSize({Millimetre, 10, 10, 0});
  ASSERT_EQ(part.columns, 3);
  part.FillRows(3, A::GROUP_TYPE, false);
  const A::SLOTS slots = part.GetSlots(1, A::GROUP_TYPE);
  ASSERT_EQ(slots.frames.size(), 3u);
  // The centres are taken out by half a block on either side to measure from outer edge to outer
  // edge: 10 + 2 × 5 = 20 mm, although the area is 20.02 mm wide.
  EXPECT_DOUBLE_EQ(slots.frames[2].x + 5 - (slots.frames[0].x - 5), 20);
}

// ---- text forms -----------------------------------------------------------------------------

TEST(ArrangementText, WritesAndReads) {
  // The middle placement stays at its defaults, which shows what an untouched one looks like in
  // the text.
  std::vector<A::PLACEMENT> list(3);
  list[0].blockSize = {Millimetre, 12.345678, 5, 0};
  list[0].blockFrames.push_back({Millimetre, 1, 2, 3, 4, 0});
  list[2].order = {0};
  list[2].board = true;
  const CString text = ArrangementToText(list);
  // After the version and the number of placements, each placement gives its block size, a counted
  // list of frames, a counted order list, the board flag and the board frame. Numbers keep six
  // significant digits, so 12.345678 is stored as 12.3457 and reads back as that.
  EXPECT_EQ(CStringA(text).GetString(),
            std::string("2456500 3 4 12.3457 5 1 4 1 2 3 4 0 0 0 2 0 0 1 1 0 2 1 1 0 0 0 2 0 0 1 1 0 "
                        "2 1 1 0 1 0 1 2 0 0 1 1 0 "));
  const auto back = ArrangementFromText(text);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_DOUBLE_EQ(back[0].blockSize.width, 12.3457);
  EXPECT_EQ(back[2].order, std::vector<int>{0});
  EXPECT_TRUE(back[2].board);

  list[2].order.clear();
  // When no placement has an order, the text begins with the other version number and carries no
  // order counts.
  EXPECT_EQ(CStringA(ArrangementToText(list)).Left(8), CStringA("2455206 "));

  // Reading is all or nothing: one bad unit, count or missing number gives an empty list, the same
  // result as a text that holds no placements.
  const struct {
    const char16_t* text;
    size_t placements;
  } reads[] = {
      {u"", 0},
      {u"2455206 0 ", 0},
      {u"2455206 1 2 1 1 0 0 2 0 0 1 1 0 ", 1},
      {u"2455206 1 5 1 1 0 0 2 0 0 1 1 0 ", 0},  // twips
      {u"2455206 1 2 1 1 1 5 0 0 1 1 0 0 2 0 0 1 1 0 ", 0},
      {u"2455207 1 2 1 1 0 0 2 0 0 1 1 0 ", 0},
      {u"2455206 2 2 1 1 0 0 2 0 0 1 1 0 ", 0},  // one placement short of its count
      {u"2455206 -1 ", 0},
      {u"garbage", 0},
  };
  for (const auto& r : reads)
    EXPECT_EQ(ArrangementFromText(r.text).size(), r.placements) << CStringA(r.text).GetString();
}

// The numbers of a stored text read as a classic-locale stream reads them. The oracle is such a
// stream; the texts are written ones, cut at every place and with every character changed to
// each of the characters a number can hold or end at.
std::vector<A::PLACEMENT> StreamRead(const CString& text) {
  if (text.IsEmpty()) return {};
  std::istringstream in(std::string(CStringA(text).GetString()));
  in.imbue(std::locale::classic());
  // A stream accepts a minus sign for an unsigned number and wraps it, so -4292512090 reads as
  // 2455206. One of the texts below relies on this.
  unsigned version = 0;
  if (!(in >> version) || (version != 2455206 && version != 2456500)) return {};
  // The short type sets the limit: 40000 does not fit, and the extraction fails.
  short count = 0;
  if (!(in >> count) || count < 0) return {};
  auto units = [](int u) { return u >= Relative && u <= Millimetre; };
  auto frame = [&](A::FRAME& f) {
    return bool(in >> f.units >> f.x >> f.y >> f.width >> f.height >> f.angle) && units(f.units);
  };
  std::vector<A::PLACEMENT> placements;
  for (; count > 0; --count) {
    A::PLACEMENT p;
    if (!(in >> p.blockSize.units >> p.blockSize.width >> p.blockSize.height) || !units(p.blockSize.units))
      return {};
    // The text holds no angle for the block size, so it is set here.
    p.blockSize.angle = 0;
    short frames = 0;
    if (!(in >> frames) || frames < 0) return {};
    p.blockFrames.resize(size_t(frames));
    for (auto& f : p.blockFrames)
      if (!frame(f)) return {};
    // Order lists exist in this version alone; reading a count in the other would swallow the
    // board flag and shift everything after it.
    if (version == 2456500) {
      short entries = 0;
      if (!(in >> entries) || entries < 0) return {};
      p.order.resize(size_t(entries));
      for (int& entry : p.order)
        if (!(in >> entry)) return {};
    }
    int board = 0;
    if (!(in >> board) || !frame(p.boardFrame)) return {};
    p.board = board != 0;
    placements.push_back(std::move(p));
  }
  return placements;
}

// Packs the placements into raw bytes, so that two readers can be compared bit for bit. Unlike a
// comparison of doubles, this tells 0 from -0. Each list is preceded by its length, so entries
// cannot slip from one list into the next unnoticed.
std::string Flat(const std::vector<A::PLACEMENT>& placements) {
  std::string out;
  auto number = [&](double v) {
    char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    out.append(bytes, sizeof v);
  };
  auto frame = [&](const A::FRAME& f) {
    for (double v : {double(f.units), f.x, f.y, f.width, f.height, f.angle}) number(v);
  };
  for (const auto& p : placements) {
    for (double v : {double(p.blockSize.units), p.blockSize.width, p.blockSize.height, p.blockSize.angle})
      number(v);
    number(double(p.blockFrames.size()));
    for (const auto& f : p.blockFrames) frame(f);
    number(double(p.order.size()));
    for (int entry : p.order) number(entry);
    number(p.board);
    frame(p.boardFrame);
  }
  return out;
}

TEST(ArrangementText, ReadsAsAStreamReadsIt) {
  std::vector<A::PLACEMENT> list(2);
  list[0].blockSize = {Millimetre, 12.345678, 5e-7, 0};
  list[0].blockFrames.push_back({Millimetre, -1.25, 2e15, 3, 0.1, 0.75});
  list[1].blockFrames.push_back({Relative, 0.5, 0.5, 1, 1, 0});
  list[1].order = {0};
  list[1].board = true;
  // The hand-written texts probe the number syntax: other white space, plus signs, bare points,
  // exponents, values too large or too small, hexadecimal, infinity, wrapping, and counts and
  // flags beyond their type.
  std::vector<CString> texts = {ArrangementToText(list),
                                u"\t2455206\n1 2 1 1 0 0 2 0 0 1 1 0 ",
                                u"+2455206 +1 +2 +.5 5. 0 0 +2 -0 0e0 1E+0 1e-0 0 ",
                                u"2455206 1 2 1e400 1 0 0 2 0 0 1 1 0 ",
                                u"2455206 1 2 1e-400 1 0 0 2 0 0 1 1 0 ",
                                u"2455206 1 2 0x10 1 0 0 2 0 0 1 1 0 ",
                                u"2455206 1 2 inf 1 0 0 2 0 0 1 1 0 ",
                                u"-4292512090 1 2 1 1 0 0 2 0 0 1 1 0 ",
                                u"2455206 40000 ",
                                u"2455206 1 2 1 1 0 99999999999 2 0 0 1 1 0 "};
  // Without its only order list the same data is written in the other version, so both forms go
  // through the variants.
  list[1].order.clear();
  texts.push_back(ArrangementToText(list));
  const std::string changes = "0129+-.eE x\t";
  for (const CString& text : texts) {
    std::vector<CString> variants{text};
    // Together with the replacements below, a text of n characters yields 1 + n + 12n variants; 80
    // characters give 1041.
    for (int cut = 0; cut < text.GetLength(); ++cut) variants.push_back(text.Left(cut));
    for (int at = 0; at < text.GetLength(); ++at)
      for (char c : changes) {
        CString changed = text;
        changed.SetAt(at, char16_t(c));
        variants.push_back(changed);
      }
    for (const CString& variant : variants) {
      ASSERT_EQ(Flat(ArrangementFromText(variant)), Flat(StreamRead(variant)))
          << CStringA(variant).GetString();
    }
  }
  // Signs, bare points, exponents and a value too small to hold read; one too large does not.
  const size_t placements[] = {2, 1, 1, 0, 1, 0, 0, 1, 0, 0, 2};
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(ArrangementFromText(texts[i]).size(), placements[i]) << CStringA(texts[i]).GetString();
}

// Written as a classic-locale stream writes the same numbers, which the stored texts were.
TEST(ArrangementText, WritesAsAStreamWritesIt) {
  using Limits = std::numeric_limits<double>;
  const double huge = Limits::max(), inf = Limits::infinity(), nan = Limits::quiet_NaN();
  // Chosen for the edges of number formatting: signed zero, rounding up at 999999.5, the changes
  // to exponent form, the smallest and largest doubles, infinities and NaN.
  const double values[] = {0,    -0.0, 0.1,       1.0 / 3,  12.345678, 123456, 1234567, 999999.5, 1e-5,
                           1e-4, 1e16, -2.5e-300, 4.9e-324, huge,      inf,    -inf,    nan,      -nan};
  std::vector<A::PLACEMENT> list(2);
  std::ostringstream expected;
  expected.imbue(std::locale::classic());
  auto frame = [&](const A::FRAME& f) {
    expected << f.units << ' ' << f.x << ' ' << f.y << ' ' << f.width << ' ' << f.height << ' ' << f.angle
             << ' ';
  };
  for (size_t i = 0; i < std::size(values); ++i)
    list[i % 2].blockFrames.push_back({Millimetre, values[i], -values[i], values[i] * 3, 1, values[i] / 7});
  list[0].blockSize = {Millimetre, values[3], values[7], 0};
  // Entries are written as they are, whether or not they name a frame. One order list is enough to
  // put the whole text into version 2456500, so the first placement gets a count of 0.
  list[1].order = {1, 0, -7, 2147483647};
  list[1].board = true;
  expected << 2456500 << ' ' << list.size() << ' ';
  for (const auto& p : list) {
    expected << p.blockSize.units << ' ' << p.blockSize.width << ' ' << p.blockSize.height << ' ';
    expected << p.blockFrames.size() << ' ';
    for (const auto& f : p.blockFrames) frame(f);
    expected << p.order.size() << ' ';
    for (int entry : p.order) expected << entry << ' ';
    expected << (p.board ? '1' : '0') << ' ';
    frame(p.boardFrame);
  }
  EXPECT_EQ(CStringA(ArrangementToText(list)).GetString(), expected.str());
}

// ---- key ------------------------------------------------------------------------------------

struct Feed {
  // Collects the bytes the key is expected to digest: integers as 16 bits, doubles as 8 bytes,
  // strings as UTF-16 with their terminator. Nothing is lower-cased here, so callers pass names
  // already lowered.
  std::vector<uint8_t> bytes;
  void i16(int v) {
    const uint16_t x = uint16_t(v);
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&x), reinterpret_cast<const uint8_t*>(&x) + 2);
  }
  void f64(double v) {
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 8);
  }
  void str(const char16_t* lower) {
    const size_t n = std::char_traits<char16_t>::length(lower) + 1;
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(lower),
                 reinterpret_cast<const uint8_t*>(lower + n));
  }
};

TEST(ArrangementKey, DigestOfEveryInput) {
  A arrangement(nullptr);
  A::INPUT input = OneArea(Area(100, 50, 200, 100));
  input.subjectGroups[u"AbC"] = 7;
  arrangement.input = input;
  arrangement.itemCount = 8;
  arrangement.keySet = {u"Key"};

  // The digest input is spelled out field by field, because stored arrangements are found by this
  // key alone. A field added, moved or given another width changes the keys, and texts stored
  // before would no longer be found.
  Feed f;
  f.i16(3);  // key version: an area aligned to the centre
  f.i16(1);
  f.i16(Millimetre);
  for (double v : {100.0, 50.0, 200.0, 100.0, 0.0}) f.f64(v);
  for (int v : {0, 0, 0, 0}) f.i16(v);  // obstacles, board place, group area, keys
  f.i16(0);                             // horizontal alignment
  f.i16(0);                             // row order
  f.i16(0);                             // string sets
  f.i16(0);                             // groups
  f.i16(0);                             // area group ids
  f.i16(1);
  // The name was given as AbC but enters the digest in lower case, followed by its number.
  f.str(u"abc");
  f.i16(7);
  for (double v : {1.0, 1.0, 0.0, 0.0}) f.f64(v);
  f.i16(Relative);
  for (double v : {1.0, 1.0, 0.0}) f.f64(v);
  f.i16(8);
  f.i16(0);
  f.i16(1);
  f.str(u"key");
  f.i16(Relative);
  for (double v : {1.0, 1.0, 0.0}) f.f64(v);
  f.f64(0);
  f.f64(0);
  uint8_t digest[16];
  MD5Digest(digest, f.bytes.data(), f.bytes.size());
  const CString key = arrangement.GetKey();
  // Sixteen bytes are 128 bits; at six bits a character that takes 22 characters without padding.
  EXPECT_EQ(key.GetLength(), 22);
  EXPECT_EQ(key, CString(Base64UrlEncode16(digest)));
  // The same input again, as the next page brings it, and after another input: the same key.
  for (const bool afterOther : {false, true}) {
    if (afterOther) {
      A other(nullptr);
      other.input = OneArea(Area(100, 60, 200, 100));
      other.itemCount = 8;
      other.GetKey();
    }
    A again(nullptr);
    again.input = input;
    again.itemCount = 8;
    again.keySet = {u"Key"};
    EXPECT_EQ(again.GetKey(), key) << afterOther;
  }
}

TEST(ArrangementKey, EveryOrderInputChangesTheKey) {
  auto key = [](int directionA, int directionB, int rowOrder) {
    A arrangement(nullptr);
    A::AREA area = Area(100, 50, 200, 100);
    area.directionA = directionA;
    area.directionB = directionB;
    area.rowOrder = rowOrder;
    arrangement.input = OneArea(area);
    arrangement.itemCount = 8;
    return arrangement.GetKey();
  };
  EXPECT_NE(key(0, 0, 0), key(0, 1, 0));
  EXPECT_NE(key(1, 0, 0), key(0, 0, 0));
  EXPECT_NE(key(1, 0, 0), key(1, 1, 0));
  EXPECT_NE(key(1, 0, 1), key(0, 0, 1));
  // Equal inputs in separate objects give equal keys, so the differences above come from the
  // inputs and not from the objects.
  EXPECT_EQ(key(0, 0, 1), key(0, 0, 1));
}

TEST(ArrangementKey, RunsSharingAnInputDigestKeyAsTheirOwnInputs) {
  A::INPUT input;
  // Builds two group areas, Red at y 50 and Blue at y 200. Until the area is added at the end of
  // the loop, the size of input.areas is its future index, and the group id is one more.
  for (const char16_t* name : {u"Red", u"Blue"}) {
    A::AREA area = Area(100, input.areas.empty() ? 50 : 200, 200, 100);
    area.groupArea = true;
    area.keys = {name};
    A::GROUP group;
    group.id = int(input.areas.size()) + 1;
    group.memberCount = 2;
    group.areas = {int(input.areas.size())};
    input.groups[{name}] = group;
    input.stringSets[group.id] = {name};
    input.areaGroupIds[int(input.areas.size())] = group.id;
    input.areas.push_back(area);
  }
  // Upper-case and non-ASCII names are digested lower-cased.
  input.subjectGroups = {{u"\u00C9MILE", 1}, {u"Zo\u00CB", 1}, {u"Ab", 2}, {u"Cd", 2}};
  // Just one area is moved, by 10 mm, which must be enough to change the key.
  A::INPUT other = input;
  other.areas[1].frame.y = 210;

  const std::vector<A::KEY_SET> keySets{{}, {u"Red"}, {u"Blue"}};
  const auto keyOf = [](const A::INPUT& in, const A::KEY_SET& keys, std::shared_ptr<A::INPUT_DIGEST> digest) {
    A arrangement(nullptr);
    // The key depends on the inputs and not on the result, so it is read straight after Run
    // without waiting for the search.
    arrangement.Run(in, kSquare, 4, 0, 0, 0, kSquare, keys, std::move(digest));
    return arrangement.GetKey();
  };
  const auto shared = A::NewInputDigest();
  // The shared digest covers what the three runs have in common. The key set differs between them
  // and must still enter each key, or Red and Blue would find each other's arrangement.
  for (const auto& keys : keySets) EXPECT_EQ(keyOf(input, keys, shared), keyOf(input, keys, nullptr));
  EXPECT_NE(keyOf(input, {u"Red"}, nullptr), keyOf(input, {u"Blue"}, nullptr));
  EXPECT_NE(keyOf(other, {}, nullptr), keyOf(input, {}, nullptr));
  A::INPUT lower = input;  // the same order of names
  lower.subjectGroups = {{u"\u00E9mile", 1}, {u"zo\u00EB", 1}, {u"ab", 2}, {u"cd", 2}};
  EXPECT_EQ(keyOf(lower, {u"Red"}, nullptr), keyOf(input, {u"Red"}, shared));

  // A run without the shared digest keys its own input, after one that shared it.
  A arrangement(nullptr);
  arrangement.Run(input, kSquare, 4, 0, 0, 0, kSquare, {}, shared);
  EXPECT_EQ(arrangement.GetKey(), keyOf(input, {}, nullptr));
  // The same object now runs another input without a digest, so the one kept from the run before
  // must not be used.
  arrangement.Run(other, kSquare, 4, 0, 0, 0, kSquare);
  EXPECT_EQ(arrangement.GetKey(), keyOf(other, {}, nullptr));
}

// ---- run, cache and thread ------------------------------------------------------------------

// The document's two arrangement operations: a job database keeps the first text under a key.
struct FakeDocument {
  bool database = true;
  std::map<CString, CString> rows;
  int lookups = 0;
  // Empty text stands for a missing row as well as for a document without a database, so the
  // caller sees a plain miss in both cases.
  CString GetCompositeArrangement(const CString& key) {
    ++lookups;
    if (!database) return CString();
    auto it = rows.find(key);
    return it == rows.end() ? CString() : it->second;
  }
  void SetCompositeArrangement(const CString& key, const CString& text) {
    // emplace leaves an existing row alone. Tests that need a damaged text therefore write to rows
    // directly.
    if (database) rows.emplace(key, text);
  }
};

// Waits at most 20 seconds, so a search that hangs fails its test instead of blocking the whole
// run.
bool WaitDone(A& arrangement) { return WaitForSingleObject(arrangement.doneEvent, 20000) == WAIT_OBJECT_0; }

TEST(ArrangementRun, OverlapChecks) {
  // With the group type an overlap of 1 is refused and 0.999 still passes; a negative one is
  // refused too. When both values are wrong, the horizontal one is reported.
  const struct {
    int flags;
    double h, v;
    const char16_t* message;
  } cases[] = {
      {A::GROUP_TYPE, 1.0, 0, u"Illegal horizontal overlap value"},
      {A::GROUP_TYPE, 0.5, -0.1, u"Illegal vertical overlap value"},
      {A::GROUP_TYPE, 1.0, 1.0, u"Illegal horizontal overlap value"},
      {0, 1.0, 7, nullptr},  // ignored without the group type
      {A::GROUP_TYPE, 0.999, 0, nullptr},
  };
  for (const auto& c : cases) {
    A arrangement(nullptr);
    arrangement.Run(OneArea(Area(100, 50, 200, 100)), kSquare, 3, c.flags, c.h, c.v, kSquare);
    ASSERT_TRUE(WaitDone(arrangement));
    arrangement.Wait();
    if (c.message) {
      EXPECT_FALSE(arrangement.Succeeded());
      EXPECT_EQ(arrangement.GetMessage(), CString(c.message));
    } else {
      EXPECT_TRUE(arrangement.Succeeded()) << CStringA(arrangement.GetMessage()).GetString();
      EXPECT_TRUE(arrangement.GetMessage().IsEmpty());
    }
  }
  A arrangement(nullptr);
  arrangement.Run(A::INPUT(), kSquare, -3, 0, 0, 0, kSquare);
  // A negative count is taken as 0, and even a run with no areas must signal its end, or a waiting
  // caller would be stuck.
  EXPECT_EQ(arrangement.itemCount, 0);
  ASSERT_TRUE(WaitDone(arrangement));
}

TEST(ArrangementRun, CacheHitsMissesAndStores) {
  FakeDocument document;
  CCompositeArrangementCache<FakeDocument> cache(&document);
  const A::INPUT input = OneArea(Area(100, 50, 200, 100));
  CString key;
  {
    A arrangement(&cache);
    arrangement.Run(input, kSquare, 8, 0, 0, 0, kSquare);
    ASSERT_TRUE(WaitDone(arrangement));
    arrangement.Wait();
    ASSERT_TRUE(arrangement.Succeeded());
    // The key is kept to inspect and replace the stored row later in the test.
    key = arrangement.GetKey();
    ASSERT_EQ(document.rows.count(key), 1u);
  }
  const CString stored = document.rows[key];
  {
    A arrangement(&cache);
    arrangement.Run(input, kSquare, 8, 0, 0, 0, kSquare);
    EXPECT_TRUE(arrangement.IsDone());  // answered from the cache, no search
    EXPECT_EQ(arrangement.placements[0].blockFrames.size(), 8u);
  }
  // A text one placement short, or with a frame too many, does not fit and starts a search.
  auto extraFrame = ArrangementFromText(stored);
  // Repeats the last frame, giving nine for eight items. The text still parses, so it has to be
  // rejected by comparing it with the run's inputs.
  extraFrame[0].blockFrames.push_back(extraFrame[0].blockFrames.back());
  for (const CString& damaged : {CString(u"2455206 0 "), ArrangementToText(extraFrame)}) {
    document.rows[key] = damaged;
    A arrangement(&cache);
    arrangement.Run(input, kSquare, 8, 0, 0, 0, kSquare);
    ASSERT_TRUE(WaitDone(arrangement));
    arrangement.Wait();
    EXPECT_TRUE(arrangement.Succeeded());
    EXPECT_EQ(arrangement.placements.size(), 1u);
    EXPECT_EQ(arrangement.placements[0].blockFrames.size(), 8u);
  }
  // The first text stays under its key.
  document.rows.clear();
  document.rows[key] = u"2455206 0 ";
  // A valid text is offered for a key that already holds a useless one, and the old one must stay.
  cache.Store(key, stored);
  EXPECT_EQ(document.rows[key], CString(u"2455206 0 "));

  // A job file never finds a stored arrangement; no document finds nothing either.
  FakeDocument jobFile;
  jobFile.database = false;
  CCompositeArrangementCache<FakeDocument> fileCache(&jobFile);
  fileCache.Store(key, stored);
  EXPECT_TRUE(jobFile.rows.empty());
  EXPECT_TRUE(fileCache.Lookup(key).IsEmpty());
  CCompositeArrangementCache<FakeDocument> none(nullptr);
  EXPECT_TRUE(none.Lookup(key).IsEmpty());
  none.Store(key, stored);
}

TEST(ArrangementRun, ALayoutWhoseGroupsNeedMoreThanTheCountIsFoundInTheCache) {
  // A featured layout whose two groups hold all five subjects, the featured one included, runs
  // for four items without a key set: its search places the five the groups need.
  A::INPUT input;
  for (const char16_t* key : {u"red", u"blue"}) {
    A::AREA area = Area(100, input.areas.empty() ? 50 : 200, 200, 100);
    area.groupArea = true;
    area.keys = {key};
    A::GROUP group;
    group.id = int(input.areas.size()) + 1;
    // Three and two members make five, one more than the four items of the run, so a stored text
    // cannot be judged by the item count alone.
    group.memberCount = input.areas.empty() ? 3 : 2;
    group.areas = {int(input.areas.size())};
    input.groups[{key}] = group;
    input.areas.push_back(area);
  }
  FakeDocument document;
  CCompositeArrangementCache<FakeDocument> cache(&document);
  std::vector<size_t> searched;
  {
    A arrangement(&cache);
    arrangement.Run(input, kSquare, 4, 0, 0, 0, kSquare);
    ASSERT_TRUE(WaitDone(arrangement));
    arrangement.Wait();
    ASSERT_TRUE(arrangement.Succeeded());
    for (const auto& placement : arrangement.placements) searched.push_back(placement.blockFrames.size());
    ASSERT_EQ(searched, (std::vector<size_t>{3, 2}));
    ASSERT_EQ(document.rows.size(), 1u);
  }
  const CString stored = document.rows.begin()->second;
  A arrangement(&cache);
  arrangement.Run(input, kSquare, 4, 0, 0, 0, kSquare);
  EXPECT_TRUE(arrangement.IsDone());  // answered from the cache, no search
  // Comparing the written forms covers all the stored fields at once, to the digits the text
  // keeps.
  EXPECT_EQ(ArrangementToText(arrangement.placements), stored);
  // A group's own run needs one item less of its group: its count is what it places.
  A group(&cache);
  group.Run(input, kSquare, 4, 0, 0, 0, kSquare, {u"red"});
  ASSERT_TRUE(WaitDone(group));
  group.Wait();
  A again(&cache);
  again.Run(input, kSquare, 4, 0, 0, 0, kSquare, {u"red"});
  EXPECT_TRUE(again.IsDone());
  // A text with a frame more than the groups need still starts a search.
  auto extraFrame = ArrangementFromText(stored);
  extraFrame[1].blockFrames.push_back(extraFrame[1].blockFrames.back());
  // Written straight into the row, because the document would keep the text it already has.
  document.rows.begin()->second = ArrangementToText(extraFrame);
  A damaged(&cache);
  damaged.Run(input, kSquare, 4, 0, 0, 0, kSquare);
  ASSERT_TRUE(WaitDone(damaged));
  damaged.Wait();
  EXPECT_EQ(damaged.placements[1].blockFrames.size(), 2u);
}

TEST(ArrangementRun, ARunOnASharedInputRunsAsOnItsOwnCopy) {
  FakeDocument document;
  CCompositeArrangementCache<FakeDocument> cache(&document);
  const A::INPUT input = OneArea(Area(100, 50, 200, 100));
  const auto shared = std::make_shared<const A::INPUT>(input);
  A own(&cache);
  own.Run(input, kSquare, 8, 0, 0, 0, kSquare);
  ASSERT_TRUE(WaitDone(own));
  own.Wait();
  ASSERT_TRUE(own.Succeeded());
  // Found in the cache under the same key, with the same placements.
  A found(&cache);
  found.Run(shared, kSquare, 8, 0, 0, 0, kSquare, {}, nullptr);
  EXPECT_TRUE(found.IsDone());
  EXPECT_EQ(found.GetKey(), own.GetKey());
  EXPECT_EQ(ArrangementToText(found.placements), ArrangementToText(own.placements));
  // The run refers to the caller's object instead of copying it, and its own input member stays
  // empty. Code that needs the input of a run must therefore go through GetInput.
  EXPECT_EQ(&found.GetInput(), shared.get());
  EXPECT_TRUE(found.input.areas.empty());
  // Searched without a cache: the same placements again.
  A searched(nullptr);
  searched.Run(shared, kSquare, 8, 0, 0, 0, kSquare, {}, nullptr);
  ASSERT_TRUE(WaitDone(searched));
  searched.Wait();
  ASSERT_TRUE(searched.Succeeded());
  EXPECT_EQ(ArrangementToText(searched.placements), ArrangementToText(own.placements));
  EXPECT_EQ(searched.MapFrame(searched.placements[0].blockFrames[0]).x,
            own.MapFrame(own.placements[0].blockFrames[0]).x);
  // A run on its own input lets the shared one go.
  searched.Run(OneArea(Area(100, 50, 200, 100)), kSquare, 6, 0, 0, 0, kSquare);
  ASSERT_TRUE(WaitDone(searched));
  searched.Wait();
  // After a run on its own input, GetInput must return the member again and not the shared object
  // used before.
  EXPECT_EQ(&searched.GetInput(), &searched.input);
  EXPECT_EQ(shared.use_count(), 2);  // this test's and found's
  EXPECT_EQ(searched.placements[0].blockFrames.size(), 6u);
}

TEST(ArrangementRun, ASecondRunKeysAndStoresItsOwnInputs) {
  FakeDocument document;
  CCompositeArrangementCache<FakeDocument> cache(&document);
  A arrangement(&cache);
  arrangement.Run(OneArea(Area(100, 50, 200, 100)), kSquare, 8, 0, 0, 0, kSquare);
  arrangement.Wait();
  const CString first = arrangement.GetKey();
  arrangement.Run(OneArea(Area(100, 50, 200, 100)), kSquare, 6, 0, 0, 0, kSquare);
  ASSERT_TRUE(WaitDone(arrangement));
  arrangement.Wait();
  EXPECT_NE(arrangement.GetKey(), first);
  // Each run stored its own row, so the second did not reuse the key or the result of the first.
  EXPECT_EQ(document.rows.size(), 2u);
  EXPECT_EQ(arrangement.placements[0].blockFrames.size(), 6u);

  // A failed search offers nothing: its placements are those of the run before.
  arrangement.Run(OneArea(Area(1, 1, 2, 2)), kSquare, 6, 0, 0, 0, kSquare);
  ASSERT_TRUE(WaitDone(arrangement));
  arrangement.Wait();
  // The area has 4 square millimetres in all, below the 20 a block must exceed, so this search has
  // to fail.
  EXPECT_FALSE(arrangement.Succeeded());
  EXPECT_EQ(document.rows.size(), 2u);
}

TEST(ArrangementRun, StopIsBounded) {
  A idle(nullptr);
  idle.Stop();
  // Stopping an object that never ran returns at once and leaves the stop event set. A timeout of
  // 0 just looks at the event without waiting.
  EXPECT_EQ(WaitForSingleObject(idle.stopEvent, 0), WAIT_OBJECT_0);

  A busy(nullptr);
  A::INPUT input;
  // A hundred areas of two by two metres and 40000 items keep the search busy long enough for the
  // checks below to catch it running.
  for (int i = 0; i < 100; ++i) input.areas.push_back(Area(1000, 1000 + i * 2000, 2000, 2000));
  busy.Run(input, kSquare, 40000, 0, 0, 0, kSquare);
  EXPECT_EQ(WaitForSingleObject(busy.stopEvent, 0), WAIT_TIMEOUT);  // the run cleared it
  EXPECT_EQ(WaitForSingleObject(busy.doneEvent, 0), WAIT_TIMEOUT);  // searching
  // The event is set directly instead of calling Stop, so the wait below measures how soon the
  // search itself notices it.
  SetEvent(busy.stopEvent);
  ASSERT_TRUE(WaitDone(busy));
  EXPECT_FALSE(busy.Succeeded());
  // A stopped run has not succeeded, but it carries no message either; this tells it apart from a
  // search that failed.
  EXPECT_TRUE(busy.GetMessage().IsEmpty());
}

}  // namespace
