/*
 * Pre-order items are exercised from their text forms up to their stored bytes. Option text such
 * as <group>subtype=x</group> is parsed into a map of sections and formatted back, while content
 * records carry the same values as fields split by "%", which folding moves into the options.
 * Items are gathered in tables keyed by identifier, and tables in maps keyed by object. Readers
 * and writers are compared with hand-built byte sequences and with each other. The id counters
 * outlive a test, so the test that sets them puts them back to 0.
 */
#include "orders/preorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/stringutils.h"
#include "fixturebytes.h"

namespace {

// The kind picks the meaning of the fields in text: in the cases below 1 goes with the portrait
// section, 2 with composite and 3 with group.
CPreOrderContent Content(int kind, const CString& text, int copies) {
  CPreOrderContent c;
  c.m_kind = kind;
  c.m_text = text;
  c.m_copies = copies;
  return c;
}

// Each input goes through the item's constructor, which parses it, and comes back through
// GetOptionsText. Sections are written in sorted order, so group precedes portrait whatever the
// input order. A closing tag that doesn't match, like </portraits>, or text before the first tag
// yields no options at all.
TEST(PreOrderOptions, TextForms) {
  const struct {
    const char16_t* in;
    // Repeated keys and sections collapse here: pose=1,pose=2 leaves pose=2, and two group
    // sections become one with both keys. A key without "=" gets an empty value and is written as
    // "flag=".
    const char16_t* written;
  } cases[] = {
      {u"", u""},
      {u"<portrait>item-key=12,pose=3</portrait><group>subtype=x</group>",
       u"<group>subtype=x</group><portrait>item-key=12,pose=3</portrait>"},
      {u"<portrait>item-key=12</portraits>", u""},
      {u"<portrait>pose=1,pose=2</portrait>", u"<portrait>pose=2</portrait>"},
      {u"<portrait>flag</portrait>", u"<portrait>flag=</portrait>"},
      {u" \t\r\n<group>subtype=x</group>\n<group>version=2</group>", u"<group>subtype=x,version=2</group>"},
      {u"<portrait></portrait>", u""},
      // A later segment without its closing tag ends the parse; earlier ones stay.
      {u"<group>subtype=x</group><portrait>pose=1", u"<group>subtype=x</group>"},
      {u"junk<group>subtype=x</group>", u""},
      {u"<composite>subtype=a&comma;b</composite>", u"<composite>subtype=a&comma;b</composite>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CString(c.in)));
    const CPreOrderItem item(CString(), u"PK", c.in, 1);
    EXPECT_EQ(item.GetOptionsText(), CString(c.written));
    // Reading the written form must give the same map, not merely similar text. For
    // <portrait></portrait> the written form is empty, so the parse may not leave an empty
    // portrait section behind.
    EXPECT_EQ(CPreOrderItem(CString(), u"PK", c.written, 1).m_options, item.m_options);
  }
}

// The values hold the separators, the markup characters, line breaks and text that already looks
// like an escape. "&comma;" has to return as those seven characters, which works only if its
// ampersand is escaped on writing.
TEST(PreOrderOptions, ValuesRoundTrip) {
  const char16_t* values[] = {u"a,b", u"<x>&'\"", u"line\r\nbreak", u"", u"=,=", u"&comma;", u"tab\there"};
  for (const char16_t* value : values) {
    CPreOrderItem item;
    item.m_options[u"portrait"][u"pose"] = value;
    // view sorts after pose and so follows it in the text; an unescaped comma or tag in the value
    // of pose would damage this neighbour too.
    item.m_options[u"portrait"][u"view"] = u"front";
    const CString text = item.GetOptionsText();
    EXPECT_EQ(CPreOrderItem(CString(), CString(), text, 1).m_options, item.m_options)
        << testing::PrintToString(text);
  }
  CPreOrderItem item;
  // The comma has an escape of its own, &comma;, because it separates fields; the other five
  // characters become the usual XML entities.
  item.m_options[u"composite"][u"subtype"] = u"a,b<'\">&";
  EXPECT_EQ(item.GetOptionsText(),
            CString(u"<composite>subtype=a&comma;b&lt;&apos;&quot;&gt;&amp;</composite>"));
}

// Names read from a stored text may hold the format's own characters; written, they read back.
TEST(PreOrderOptions, NamesRoundTrip) {
  // "=" and "&equals;" matter for names because the first "=" would otherwise end the name.
  // "&amp;lt;" catches unescaping done twice: one pass too many would turn it into "<".
  const char16_t* names[] = {u">k",       u"a,b",         u"a=b",      u"\"q",       u"<x>&",    u"&comma;",
                             u"&equals;", u"</portrait>", u"k\x1e<a>", u"tab\there", u"&amp;lt;"};
  for (const char16_t* name : names) {
    CPreOrderItem item;
    item.m_options[u"portrait"][name] = u"v";
    // A plain second key shows that the odd name neither swallows nor splits the field next to it.
    item.m_options[u"portrait"][u"pose"] = u"2";
    const CString text = item.GetOptionsText();
    EXPECT_EQ(CPreOrderItem(CString(), CString(), text, 1).m_options, item.m_options)
        << testing::PrintToString(text);
  }
  // Control characters stay: two names differing only in one remain two names.
  CPreOrderItem two;
  two.m_options[u"group"][u"k\x01"] = u"1";
  two.m_options[u"group"][u"k"] = u"2";
  EXPECT_EQ(CPreOrderItem(CString(), CString(), two.GetOptionsText(), 1).m_options, two.m_options);
  // Plain names are written as they always were.
  CPreOrderItem item;
  item.m_options[u"portrait"][u"item-key"] = u"12";
  EXPECT_EQ(item.GetOptionsText(), CString(u"<portrait>item-key=12</portrait>"));
  // The name the fuzzer found: a leading ">" was lost between a read and the next.
  const CPreOrderOptions read = ParsePreOrderOptions(u"<a>\"><a>k\",k=</a>");
  // The quotes hold the first field together, so the markup inside them becomes part of the key
  // instead of opening a second section.
  ASSERT_EQ(read.at(u"a").count(u"><a>k"), 1u);
  EXPECT_EQ(ParsePreOrderOptions(FormatPreOrderOptions(read)), read);
}

// GetKindText takes the section that belongs to the kind and joins the values of its known keys
// with "%" in the order of PreOrderKeyName. A portrait text starts with an empty field, so pose=3
// without an item-key gives "%%3". Missing values at the end add no separators, keys without a
// position such as "other" are left out, and a kind that doesn't fit the section, or kind 4, gives
// empty text.
TEST(PreOrderItem, KindTexts) {
  const struct {
    const char16_t* options;
    int kind;
    const char16_t* text;
  } cases[] = {
      {u"<portrait>item-key=12,pose=3</portrait>", 1, u"%12%3"},
      {u"<portrait>pose=3</portrait>", 1, u"%%3"},
      {u"<portrait>item-key=12,pose=3,view=front,other=1</portrait>", 1, u"%12%3%front"},
      {u"<composite>subtype=a,version=2</composite>", 2, u"a%2"},
      {u"<composite>version=2</composite>", 2, u"%2"},
      {u"<group>subtype=g</group>", 3, u"g"},
      {u"<group>subtype=g</group>", 2, u""},
      {u"<portrait>pose=</portrait>", 1, u""},
      {u"<portrait>pose=3</portrait>", 4, u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CPreOrderItem(CString(), CString(), c.options, 1).GetKindText(c.kind), CString(c.text))
        << c.kind;

  CPreOrderItem empty;
  // Indexing alone creates a portrait section without keys. Its text must be empty rather than a
  // run of separators.
  empty.m_options[u"portrait"];
  EXPECT_EQ(empty.GetKindText(1), CString());
}

// Fields count from 0, an index past the end gives empty text, and -1 stands for the whole text
// while -2 does not.
TEST(PreOrderContent, FieldsAndNames) {
  const CPreOrderContent c = Content(1, u"T1%12", 1);
  EXPECT_EQ(c.GetField(0), CString(u"T1"));
  EXPECT_EQ(c.GetField(1), CString(u"12"));
  EXPECT_EQ(c.GetField(2), CString());
  EXPECT_EQ(c.GetField(-1), CString(u"T1%12"));
  EXPECT_EQ(c.GetField(-2), CString());
  EXPECT_EQ(Content(1, u"%%3", 1).GetField(2), CString(u"3"));
  // GetField cuts at every "%", even between quotes, so field 1 of "a%b"%c is b with the closing
  // quote. SplitPreOrderContentText below honours quotes instead; the two can't be swapped for
  // quoted texts.
  EXPECT_EQ(Content(1, u"\"a%b\"%c", 1).GetField(1), CString(u"b\""));

  // Portrait field 0 has no key name because it holds the package code, which folding puts into
  // m_packageCode. An index past the last key or an unknown kind gives an empty name too.
  EXPECT_EQ(PreOrderKeyName(1, 0), CString());
  EXPECT_EQ(PreOrderKeyName(1, 3), CString(u"view"));
  EXPECT_EQ(PreOrderKeyName(3, 1), CString(u"version"));
  EXPECT_EQ(PreOrderKeyName(2, 2), CString());
  EXPECT_EQ(PreOrderKeyName(5, 0), CString());

  // T1 and extra sit at indexes 0 and 4, which have no key name for kind 1, so both are dropped.
  // The quoted "1%2" stays a single field and becomes the item-key.
  const auto split = SplitPreOrderContentText(1, u"T1%\"1%2\"%3%front%extra");
  EXPECT_EQ(split, (std::map<CString, CString>{{u"item-key", u"1%2"}, {u"pose", u"3"}, {u"view", u"front"}}));
  EXPECT_TRUE(SplitPreOrderContentText(2, CString()).empty());
}

// Stored texts are split field by field as TakeDelimitedField splits them, quotes included.
TEST(PreOrderContent, FieldsSplitAsDelimitedFields) {
  // The texts cover empty fields, doubled quotes, a quote that never closes, characters after a
  // closing quote and a trailing separator.
  const char16_t* texts[] = {u"a%b%c",  u"%%3",          u"\"1%2\"%3", u"\"open%rest", u"\"a\"\"b\"%c",
                             u"\"\"%x", u"\"x\"y%\"z\"", u"trailing%", u"\"",          u"\"\"\"%\"%q"};
  for (const char16_t* text : texts) {
    SCOPED_TRACE(testing::PrintToString(CString(text)));
    for (int kind = 1; kind <= 3; ++kind) {
      std::map<CString, CString> expected;
      CString rest = text;
      // TakeDelimitedField removes the field from the front of rest, so the loop ends when nothing
      // is left. The index advances for empty fields as well: in "%%3" the 3 is reached at index
      // 2, which is pose for kind 1.
      for (int index = 0; !rest.IsEmpty(); ++index) {
        const CString field = TakeDelimitedField(rest, u'%');
        // Empty fields get no entry, so a key in the result means that a value was present.
        if (!PreOrderKeyName(kind, index).IsEmpty() && !field.IsEmpty())
          expected[PreOrderKeyName(kind, index)] = field;
      }
      EXPECT_EQ(SplitPreOrderContentText(kind, text), expected);
    }
  }
  // Quotes around a whole option field protect its comma, yet subtype is still separated from a,b.
  // With three opening quotes the equals sign ends up within the name, giving the key k=v with an
  // empty value. In "k"=1,x=2 the quote closes early and k arrives alone, without the 1 and
  // without x. An unclosed quote still lets a=1 through.
  const struct {
    const char16_t* in;
    CPreOrderOptions options;
  } cases[] = {
      {u"<group>\"subtype=a,b\",version=2</group>", {{u"group", {{u"subtype", u"a,b"}, {u"version", u"2"}}}}},
      {u"<group>\"\"\"k=v\",x=1</group>", {{u"group", {{u"k=v", u""}, {u"x", u"1"}}}}},
      {u"<group>\"k\"=1,x=2</group>", {{u"group", {{u"k", u""}}}}},
      {u"<group>\"a=1</group>", {{u"group", {{u"a", u"1"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(CString(c.in)));
    EXPECT_EQ(ParsePreOrderOptions(c.in), c.options);
  }
}

// Many fields in one stored text all arrive.
TEST(PreOrderOptions, LongTextsReadWhole) {
  // The text becomes k0=v0, up to k19999=v19999, with a comma left before the closing tag. Exactly
  // 20000 entries are expected, so that last comma may not add an empty one.
  CString text = u"<portrait>";
  // The leading "%" leaves field 0 empty, so the first x lands on item-key; fields after view have
  // no name and are skipped.
  CString content = u"%";
  for (int i = 0; i < 20000; ++i) {
    CString field;
    field.Format(u"k%d=v%d,", i, i);
    text += field;
    content += u"x%";
  }
  text += u"</portrait><group>subtype=last</group>";
  const CPreOrderOptions options = ParsePreOrderOptions(text);
  ASSERT_EQ(options.at(u"portrait").size(), 20000u);
  EXPECT_EQ(options.at(u"portrait").at(u"k19999"), CString(u"v19999"));
  // The group comes after the long section, so finding it shows that the parse went on past all
  // the fields.
  EXPECT_EQ(options.at(u"group").at(u"subtype"), CString(u"last"));
  EXPECT_EQ(SplitPreOrderContentText(1, content),
            (std::map<CString, CString>{{u"item-key", u"x"}, {u"pose", u"x"}, {u"view", u"x"}}));
}

// Folding empties m_contents and moves what it held into the item. T1%12%3%front sets the package
// code to T1, copies to 2 and the three portrait keys. The composite item keeps its own code PK
// and its 4 copies, and its content of unknown kind 7 changes nothing.
TEST(PreOrderItem, Fold) {
  CPreOrderItem portrait;
  portrait.m_contents.Append(Content(1, u"T1%12%3%front", 2));
  CPreOrderItem composite(u"second", u"PK", u"<composite>subtype=keep</composite>", 4);
  composite.m_contents.Append(Content(2, u"%2", 1));
  composite.m_contents.Append(Content(2, u"new%3", 1));
  composite.m_contents.Append(Content(7, u"x", 1));
  const CPreOrderItems folded = FoldPreOrderContents({portrait, composite});
  ASSERT_EQ(folded.size(), 2u);

  EXPECT_EQ(folded[0].m_packageCode, CString(u"T1"));
  EXPECT_EQ(folded[0].m_copies, 2);
  EXPECT_TRUE(folded[0].m_contents.IsEmpty());
  EXPECT_EQ(folded[0].m_options,
            (CPreOrderOptions{{u"portrait", {{u"item-key", u"12"}, {u"pose", u"3"}, {u"view", u"front"}}}}));

  EXPECT_EQ(folded[1].m_packageCode, CString(u"PK"));
  EXPECT_EQ(folded[1].m_secondaryText, CString(u"second"));
  EXPECT_EQ(folded[1].m_copies, 4);
  // Values already there win: subtype stays "keep" although the second content says "new", and
  // version is the 2 of the first content, not the 3 of the second.
  EXPECT_EQ(folded[1].m_options.at(u"composite"),
            (std::map<CString, CString>{{u"subtype", u"keep"}, {u"version", u"2"}}));
  EXPECT_EQ(folded[1].GetOptionsText(), CString(u"<composite>subtype=keep,version=2</composite>"));

  // With no subtype in "%2", the map gets version alone and no empty subtype entry.
  CPreOrderItem version;
  version.m_contents.Append(Content(2, u"%2", 1));
  EXPECT_EQ(FoldPreOrderContents({version})[0].m_options,
            (CPreOrderOptions{{u"composite", {{u"version", u"2"}}}}));
}

// Totals cover the requested kind and are keyed by the exact text. For kind 1, T1%12 adds up to 2
// + 3 = 5, the 7 copies of kind 2 don't count, and t1%12 stays apart because case matters.
TEST(PreOrderItem, TotalsAndEquality) {
  CPreOrderItem a, b;
  a.m_contents.Append(Content(1, u"T1%12", 2));
  b.m_contents.Append(Content(1, u"T1%12", 3));
  b.m_contents.Append(Content(2, u"T1%12", 7));
  b.m_contents.Append(Content(1, u"t1%12", 1));
  EXPECT_EQ(TotalPreOrderCopies({a, b}, 1), (std::map<CString, int32_t>{{u"T1%12", 5}, {u"t1%12", 1}}));

  // Copies read from a file can be anything: the totals stay at the ends of the range.
  CPreOrderItem huge;
  // Together with the 2 copies in a, this would pass the top of int32_t; INT32_MIN and -1 below do
  // the same at the bottom.
  huge.m_contents.Append(Content(1, u"T1%12", INT32_MAX));
  huge.m_contents.Append(Content(1, u"x", INT32_MIN));
  huge.m_contents.Append(Content(1, u"x", -1));
  EXPECT_EQ(TotalPreOrderCopies({a, huge}, 1), (std::map<CString, int32_t>{{u"T1%12", INT32_MAX}, {u"x", INT32_MIN}}));

  // Items are compared pairwise in order, so the same items swapped, or one more of them, count as
  // different.
  EXPECT_TRUE(EqualPreOrderItems({a, b}, {a, b}));
  EXPECT_FALSE(EqualPreOrderItems({a, b}, {b, a}));
  EXPECT_FALSE(EqualPreOrderItems({a}, {a, b}));
  CPreOrderItem c = a;
  // Copying an item shares the content storage. Edit() must detach it before handing out write
  // access, or the change to c would show up in a.
  EXPECT_TRUE(c.m_contents.SharesWith(a.m_contents));
  c.m_contents.Edit()[0].m_copies = 9;
  EXPECT_EQ(a.m_contents[0].m_copies, 2);
  EXPECT_FALSE(EqualPreOrderItems({a}, {c}));
  // Assigning a again before each change leaves exactly one difference, so each comparison tests a
  // single field.
  c = a;
  c.m_secondaryText = u"s";
  EXPECT_FALSE(EqualPreOrderItems({a}, {c}));
  c = a;
  c.m_packageCode = u"pk";
  EXPECT_FALSE(EqualPreOrderItems({a}, {c}));
  c = a;
  c.m_options[u"group"][u"subtype"] = u"x";
  EXPECT_FALSE(EqualPreOrderItems({a}, {c}));
}

TEST(PreOrderTables, ObjectTable) {
  CPreOrderObjectTable objects;
  EXPECT_TRUE(objects.Keys().empty());
  // An absent key gives an empty table, not a failure, so callers need no check before using the
  // result.
  EXPECT_TRUE(objects.Find(CTypedObjectID(2, u"1")).IsEmpty());

  CPreOrderTable table;
  table.Set(u"p1", {CPreOrderItem(CString(), u"PK", CString(), 1)});
  objects.Set(CTypedObjectID(2, u"10"), table);
  objects.Set(CTypedObjectID(1, u"x"), table);
  objects.Set(CTypedObjectID(2, u"9"), table);
  // Keys sort by kind first and then by identifier, with numeric identifiers compared as numbers:
  // 9 comes before 10 although the text "10" is smaller.
  const std::vector<CTypedObjectID> keys = {{1, u"x"}, {2, u"9"}, {2, u"10"}};
  EXPECT_EQ(objects.Keys(), keys);
  EXPECT_TRUE(objects.Find(CTypedObjectID(2, u"9")).SharesWith(table));
  EXPECT_TRUE(objects.Find(CTypedObjectID(4, u"9")).IsEmpty());
  // Erasing an absent key is harmless: of the two calls only the second removes something, leaving
  // 2 of the 3 entries.
  objects.Erase(CTypedObjectID(4, u"9"));
  objects.Erase(CTypedObjectID(2, u"9"));
  EXPECT_EQ(objects.size(), 2u);

  CPreOrderTableMap map;
  map.Set(u"10", table);
  map.Set(u"x", CPreOrderTable());
  EXPECT_TRUE(map.Contains(u"10"));
  // The entries of the map go in under kind 2. An empty table still gets its key, (2, x), and the
  // entry of kind 1 is untouched. In the key order numbers come before other identifiers, so 10
  // precedes x.
  objects.MergeKind(2, map);
  EXPECT_EQ(objects.Keys(), (std::vector<CTypedObjectID>{{1, u"x"}, {2, u"10"}, {2, u"x"}}));

  // A copy detaches on its first change.
  CPreOrderTable copy = table;
  copy.Set(u"p2", {});
  EXPECT_EQ(table.Count(), 1u);
  EXPECT_EQ(copy.Count(), 2u);
}

// Flattening makes one entry per object and strings together the items of all its pre-orders in
// identifier order. Pre-order 9 gives A and B and comes first, then 10 gives C, although 10 was
// set first. An object without pre-orders keeps an entry with no items.
TEST(PreOrderTables, Flatten) {
  CPreOrderTable first;
  first.Set(u"10", {CPreOrderItem(CString(), u"C", CString(), 1)});
  first.Set(u"9",
            {CPreOrderItem(CString(), u"A", CString(), 1), CPreOrderItem(CString(), u"B", CString(), 1)});
  CPreOrderTableMap map;
  map.Set(u"s1", first);
  map.Set(u"s2", CPreOrderTable());
  const CPreOrderTable flat = map.Flatten();
  ASSERT_EQ(flat.Count(), 2u);
  const CPreOrderItems* items = flat.Find(u"s1");
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].m_packageCode, CString(u"A"));
  EXPECT_EQ((*items)[2].m_packageCode, CString(u"C"));
  EXPECT_TRUE(flat.Find(u"s2")->empty());
}

// Several objects, one of them without pre-orders, with several pre-orders of several items;
// texts of each stored form (short, wide and long) and items with contents.
CPreOrderTableMap StoredFormsMap() {
  CPreOrderItem wide(u"\u00E9t\u00E9", u"W", u"<portrait>pose=1</portrait>", 2);
  wide.m_contents.Append(CPreOrderContent{1, u"caf\u00E9", 2});
  // 300 characters are more than a one-byte length can count.
  CPreOrderItem longText(CString(std::u16string(300, u'x').c_str()), u"L", CString(), 1);
  CPreOrderTable first;
  first.Set(u"10", {wide});
  first.Set(u"9", {CPreOrderItem(CString(), u"A", CString(), 1), longText});
  CPreOrderTable other;
  other.Set(u"11", {CPreOrderItem(CString(), u"D", CString(), 2)});
  CPreOrderTableMap map;
  map.Set(u"s1", first);
  map.Set(u"s2", CPreOrderTable());
  map.Set(u"s3", other);
  return map;
}

// The bytes are copied out because the archive and its buffer end with this call.
std::vector<BYTE> WrittenBytes(const std::function<void(Archive&)>& write) {
  ArchiveMemory ar(64);
  write(ar);
  return std::vector<BYTE>(ar.GetData(), ar.GetData() + ar.GetSize());
}

// One route builds the flat table and writes it, the other writes straight from the map. Their
// bytes must agree, for the empty map too, since stored flat forms are compared byte by byte.
TEST(PreOrderTables, FlattenedFormIsWrittenAsTheFlatTableIs) {
  for (const CPreOrderTableMap& tables : {StoredFormsMap(), CPreOrderTableMap()})
    EXPECT_EQ(WrittenBytes([&](Archive& ar) { WritePreOrderTable(ar, tables.Flatten()); }),
              WrittenBytes([&](Archive& ar) { WriteFlattenedPreOrderTable(ar, tables); }))
        << tables.size() << " objects";
}

// What the stored table map gives as its flat form, compared without reading either into objects.
TEST(PreOrderTables, StoredFlatFormIsFoundByItsBytes) {
  const CPreOrderTableMap map = StoredFormsMap();
  CPreOrderTableMap changed = map;
  CPreOrderTable edited;
  // D becomes E and nothing else changes, so both flat forms have the same length and only a
  // comparison of the content can tell them apart.
  edited.Set(u"11", {CPreOrderItem(CString(), u"E", CString(), 2)});
  changed.Set(u"s3", edited);

  const std::vector<BYTE> tables = WrittenBytes([&](Archive& ar) { WritePreOrderTableMap(ar, map); });
  const std::vector<BYTE> flat = WrittenBytes([&](Archive& ar) { WritePreOrderTable(ar, map.Flatten()); });
  std::vector<BYTE> longer = flat;
  longer.push_back(0);
  const std::vector<BYTE> shorter(flat.begin(), flat.end() - 1);
  const struct {
    const char* what;
    std::vector<BYTE> flat;
    bool matches;
  } cases[] = {
      {"its own flat form", flat, true},
      {"another map's", WrittenBytes([&](Archive& ar) { WritePreOrderTable(ar, changed.Flatten()); }), false},
      {"one byte more", longer, false},
      {"one byte less", shorter, false},
      {"none", {}, false},
  };
  // In the "none" case data() may be null; the size of 0 is what describes it.
  for (const auto& c : cases)
    EXPECT_EQ(StoredFlatFormMatches(tables.data(), tables.size(), c.flat.data(), c.flat.size()), c.matches)
        << c.what;
  // Table bytes cut short anywhere are not followed.
  for (size_t cut = 0; cut < tables.size(); cut += 7)
    EXPECT_FALSE(StoredFlatFormMatches(tables.data(), cut, flat.data(), flat.size())) << cut;
  const CPreOrderTableMap none;
  const std::vector<BYTE> noTables = WrittenBytes([&](Archive& ar) { WritePreOrderTableMap(ar, none); });
  const std::vector<BYTE> noFlat = WrittenBytes([&](Archive& ar) { WritePreOrderTable(ar, none.Flatten()); });
  // An empty map still has a flat form, a header with a count of 0, and that one matches, unlike
  // the zero bytes of the "none" case.
  EXPECT_TRUE(StoredFlatFormMatches(noTables.data(), noTables.size(), noFlat.data(), noFlat.size()));
}

// Each counter stores the last number given out: after 41 come 42 and 43, and the order-set
// counter moves on its own. Past INT32_MAX the count continues at -2147483648, so ids can be
// negative.
TEST(PreOrderCounters, Next) {
  SetPreOrderIdCounters(41, 0);
  EXPECT_EQ(NextPreOrderId(), CString(u"42"));
  EXPECT_EQ(NextPreOrderId(), CString(u"43"));
  EXPECT_EQ(NextOrderSetId(), CString(u"1"));
  SetPreOrderIdCounters(INT32_MAX, -5);
  EXPECT_EQ(NextPreOrderId(), CString(u"-2147483648"));
  EXPECT_EQ(NextOrderSetId(), CString(u"-4"));
  // The counters belong to the whole process; resetting them keeps this test from affecting
  // others.
  SetPreOrderIdCounters(0, 0);
}

// ---- Stored forms ----

FixtureBytes ItemsFixture() {
  // Fields run in stored order: schema word, item count, then for each item the package code,
  // secondary text, options text, 16-bit copies and the counted contents. The code precedes the
  // secondary text here, the reverse of the CPreOrderItem constructor.
  return FixtureBytes()
      .w(0x0200)
      .l(2)
      .s("PK")
      .s("second")
      .s("<portrait>pose=3</portrait>")
      .w(0xFFFF)
      .l(1)
      .l(1)
      .s("T1%12")
      .l(2)
      .s("B")
      .s("")
      .s("")
      .w(2)
      .l(0);
}

TEST(PreOrderForms, Items) {
  const FixtureBytes bytes = ItemsFixture();
  ArchiveMemory ar(bytes.Bytes().data(), int(bytes.Size()));
  // Three items are there beforehand, so a reader that appended instead of replacing would end
  // with five.
  CPreOrderItems items(3);
  ReadPreOrderItems(ar, items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].m_packageCode, CString(u"PK"));
  EXPECT_EQ(items[0].m_secondaryText, CString(u"second"));
  // Copies are a signed 16-bit value in the stream, so 0xFFFF reads as -1 and is kept as it is.
  EXPECT_EQ(items[0].m_copies, -1);
  EXPECT_EQ(items[0].m_options.at(u"portrait").at(u"pose"), CString(u"3"));
  ASSERT_EQ(items[0].m_contents.Count(), 1);
  EXPECT_EQ(items[0].m_contents[0], Content(1, u"T1%12", 2));
  EXPECT_EQ(items[1].m_copies, 2);

  ArchiveMemory out(64);
  WritePreOrderItems(out, items);
  EXPECT_EQ(ArchiveBytes(out), bytes.Bytes());

  // Schema 1: the package code and the contents only.
  const FixtureBytes one = FixtureBytes().w(0x0101).l(1).s("PK").l(1).l(3).s("g%1").l(4);
  ArchiveMemory oneAr(one.Bytes().data(), int(one.Size()));
  ReadPreOrderItems(oneAr, items);
  ASSERT_EQ(items.size(), 1u);
  // Schema 1 stores neither copies nor options, so the item gets 1 copy and an empty map; nothing
  // of the two items read before may remain.
  EXPECT_EQ(items[0].m_copies, 1);
  EXPECT_TRUE(items[0].m_options.empty());
  EXPECT_EQ(items[0].m_contents[0], Content(3, u"g%1", 4));
}

TEST(PreOrderForms, ItemFailures) {
  CPreOrderItems items;
  const std::string bad =
      ReadFailure(FixtureBytes().w(0x0300).l(0).Bytes(), [&](Archive& ar) { ReadPreOrderItems(ar, items); });
  EXPECT_NE(bad.find("Bad schema"), std::string::npos);
  EXPECT_NE(bad.find("preorder.cpp("), std::string::npos) << bad;

  // The stream ends inside the copies of the second item: the first stays.
  const FixtureBytes bytes = ItemsFixture();
  // Five bytes off the end remove the 4-byte content count and one of the two bytes of the copies.
  const std::vector<uint8_t> cut = bytes.Cut(bytes.Size() - 5);
  ArchiveMemory ar(cut.data(), int(cut.size()));
  EXPECT_THROW(ReadPreOrderItems(ar, items), Archive::EndOfFile);
  EXPECT_EQ(items.size(), 1u);

  // The unary plus turns each lambda into a plain function pointer; without it the three would
  // have different types and couldn't share one braced list.
  for (const auto& reader : {+[](Archive& a) {
                               CPreOrderTable t;
                               ReadPreOrderTable(a, t);
                             },
                             +[](Archive& a) {
                               CPreOrderTableMap m;
                               ReadPreOrderTableMap(a, m);
                             },
                             +[](Archive& a) {
                               CPreOrderSetNames n;
                               ReadPreOrderSetNames(a, n);
                             }}) {
    EXPECT_NE(ReadFailure(FixtureBytes().w(0x0200).l(0).Bytes(), reader).find("preorder.cpp("),
              std::string::npos);
  }
}

TEST(PreOrderForms, TablesRoundTrip) {
  CPreOrderItems items = {CPreOrderItem(u"s", u"PK", u"<group>subtype=x,version=1</group>", 3)};
  items[0].m_contents.Append(Content(1, u"T%1", 1));

  CPreOrderTable table;
  table.Set(u"12", items);
  table.Set(u"7", {});
  ArchiveMemory out(64);
  WritePreOrderTable(out, table);
  // Identifier 7 is written before 12 although it was set later. Each item list carries its own
  // schema word and count, even the empty one.
  EXPECT_EQ(ArchiveBytes(out), FixtureBytes()
                                   .w(0x0100)
                                   .l(2)
                                   .id("7")
                                   .w(0x0200)
                                   .l(0)
                                   .id("12")
                                   .w(0x0200)
                                   .l(1)
                                   .s("PK")
                                   .s("s")
                                   .s("<group>subtype=x,version=1</group>")
                                   .w(3)
                                   .l(1)
                                   .l(1)
                                   .s("T%1")
                                   .l(1)
                                   .Bytes());
  // The same archive serves for reading, so it has to be wound back to the start first.
  out.Seek(0, 0);
  CPreOrderTable tableBack;
  ReadPreOrderTable(out, tableBack);
  EXPECT_EQ(tableBack, table);

  CPreOrderTableMap map;
  map.Set(u"s1", table);
  map.Set(u"s2", CPreOrderTable());
  ArchiveMemory mapOut(64);
  WritePreOrderTableMap(mapOut, map);
  mapOut.Seek(0, 0);
  CPreOrderTableMap mapBack;
  ReadPreOrderTableMap(mapOut, mapBack);
  EXPECT_EQ(mapBack, map);

  const CPreOrderSetNames names = {{u"1", u"Spring"}, {u"x", u"Fall \u00e9"}};
  ArchiveMemory namesOut(64);
  WritePreOrderSetNames(namesOut, names);
  namesOut.Seek(0, 0);
  // The old entry must be gone afterwards, as reading replaces the names instead of merging them.
  CPreOrderSetNames namesBack = {{u"old", u"gone"}};
  ReadPreOrderSetNames(namesOut, namesBack);
  EXPECT_EQ(namesBack, names);
}

TEST(PreOrderForms, RepeatedKeysTakeTheLater) {
  const FixtureBytes table =
      FixtureBytes().w(0x0100).l(2).id("a").w(0x0100).l(1).s("X").l(0).id("a").w(0x0100).l(1).s("Y").l(0);
  ArchiveMemory ar(table.Bytes().data(), int(table.Size()));
  CPreOrderTable t;
  ReadPreOrderTable(ar, t);
  ASSERT_EQ(t.Count(), 1u);
  EXPECT_EQ((*t.Find(u"a"))[0].m_packageCode, CString(u"Y"));

  const FixtureBytes names = FixtureBytes().w(0x0100).l(2).id("1").s("a").id("1").s("b");
  ArchiveMemory namesAr(names.Bytes().data(), int(names.Size()));
  CPreOrderSetNames n;
  ReadPreOrderSetNames(namesAr, n);
  EXPECT_EQ(n, (CPreOrderSetNames{{u"1", u"b"}}));

  // Inside a table map each table has only a count and no schema word of its own. Object o appears
  // twice, and its first table already repeats pre-order p.
  const FixtureBytes map = FixtureBytes()
                               .w(0x0100)
                               .l(2)
                               .id("o")
                               .l(2)
                               .id("p")
                               .w(0x0100)
                               .l(1)
                               .s("X")
                               .l(0)
                               .id("p")
                               .w(0x0100)
                               .l(1)
                               .s("Y")
                               .l(0)
                               .id("o")
                               .l(1)
                               .id("q")
                               .w(0x0100)
                               .l(0);
  ArchiveMemory mapAr(map.Bytes().data(), int(map.Size()));
  CPreOrderTableMap m;
  ReadPreOrderTableMap(mapAr, m);
  ASSERT_EQ(m.size(), 1u);
  // The second table of o replaces the first as a whole, so q is the only pre-order left and p is
  // gone.
  EXPECT_EQ(m.at(u"o").Count(), 1u);
  EXPECT_NE(m.at(u"o").Find(u"q"), nullptr);
}

}  // namespace
