// What the document computes over its back end: labels, sort texts, the subject comparison and
// sort, the image of an object and the two commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "core/myexception.h"
#include "document/documentcommands.h"
#include "document/sorttext.h"
#include "document/subjectevents.h"
#include "fakesubjects.h"
#include "win32/codepage.h"

namespace {

// The ID is what stored values are filed under, while the name is what templates and sort keys
// quote. A field with ID "N" and name "Name" reads the value "N" and is written "@Name" in a
// template.
CDetailField SubjectField(const char16_t* id, const char16_t* name, int32_t special = DETAIL_SPECIAL_NONE,
                          int32_t type = DETAIL_TYPE_TEXT) {
  CDetailField field;
  field.ID = id;
  field.Name = name;
  field.Special = special;
  field.Type = type;
  return field;
}

// The first text of each pair is a field ID, not a field name. A value may be given for an ID that
// no field declares; it is then left out of the label, as the first label test shows.
CDetailValues SubjectValues(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
  CDetailValues values;
  for (auto& [id, text] : pairs) values.SetValue(id, _variant_t(text));
  return values;
}

// The whole tag group is copied, one entry changed and the group assigned back, so the other
// entries of that group keep their texts. In these tests entry 1 is the label template and entry 3
// the sort text template.
void SetTagTemplate(CTheDocumentImpl& impl, int tags, int entry, const CString& text) {
  CDetailTags all = impl.GetDetailFields().tags[tags];
  all.entries[entry].Text = text;
  impl.GetDetailFields().tags[tags] = all;
}

// The list must not be longer than the fixed array of keys, since the copy below does not check
// its index. The earlier a key stands in the list, the earlier it decides.
CItemsSort SortByKeys(std::initializer_list<CObjectsSortKey> keys) {
  CItemsSort sort;
  // Every slot is reset first, so the slots behind the given keys hold default keys. An empty list
  // therefore gives a sort without keys, which leaves the order to the tie breaks.
  for (auto& key : sort.keys) key = CObjectsSortKey();
  int i = 0;
  for (const CObjectsSortKey& key : keys) sort.keys[i++] = key;
  return sort;
}

// The tests use type 1 for a value of the subject, named by field name or by a braced word such as
// "{sort}", type 2 for the folder with an empty text, and types from 256 up for the caller's own
// keys.
CObjectsSortKey SortKey(int type, const CString& text, bool ascending = true) {
  CObjectsSortKey key;
  key.Type = type;
  key.Field = text;
  key.Ascending = ascending;
  return key;
}

class DocumentSubjectsTest : public ::testing::Test {
 protected:
  DocumentSubjectsTest() : doc(0) {
    // The back end is built on the document's address and then handed to that document, so the two
    // refer to each other. The second argument is false for a job that is not a database job; the
    // last test passes true.
    auto impl = std::make_shared<CFakeSubjectsBackEnd>(&doc, false);
    // This pointer owns nothing. It stays usable because the document holds the back end for the
    // whole test, and no test that uses it gives the document another one.
    fake = impl.get();
    doc.SetImpl(impl);
  }

  // This replaces the whole field set, it does not add to it. The order of the list matters,
  // because a label without a template joins the values in field order.
  void UseSubjectFields(std::initializer_list<CDetailField> list) {
    CDetailFields fields;
    for (const CDetailField& field : list) fields.Add(field);
    fake->SetSubjectFieldSet(fields);
  }

  // The label given here is the one stored in the record. Once subject fields are set,
  // GetItemLabel builds its text from the values instead, so many tests pass an empty or
  // misleading label.
  CObjectID Subject(const CString& label, const CDetailValues& values = CDetailValues(),
                    const CString& folder = CString()) {
    return fake->AddItemWithDetails(folder, label, values);
  }

  CTheDocument doc;
  CFakeSubjectsBackEnd* fake;
};

// ----- labels --------------------------------------------------------------------------------

TEST_F(DocumentSubjectsTest, SubjectLabelsJoinEveryFieldOrExpandTheTemplate) {
  // The record has both a label and a value for "N", yet the result is empty: without a declared
  // field there is nothing to join, and the stored label is no fallback for subjects.
  const CObjectID bare = Subject(u"x", SubjectValues({{u"N", u"Ada"}}));
  EXPECT_TRUE(doc.GetItemLabel(bare).IsEmpty()) << "no subject fields, no template";

  UseSubjectFields({SubjectField(u"N", u"Name"), SubjectField(u"C", u"Class")});
  struct Case {
    const char16_t* name;
    const char16_t* klass;
    const char16_t* label;
  } cases[] = {
      {u"Ada", u"", u"Ada, "},  // the separator goes before an empty value too
      {u"", u"Ada", u"Ada"},    // but not while the text is still empty
      {u"Ada", u"4B", u"Ada, 4B"},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    // The stored label "ignored" must not turn up in any result, which proves that the text comes
    // from the values alone.
    const CObjectID s = Subject(u"ignored", SubjectValues({{u"N", c.name}, {u"C", c.klass}}));
    EXPECT_EQ(doc.GetItemLabel(s), CString(c.label)) << CStringA(CString(c.label)).GetString();
  }
  EXPECT_TRUE(doc.GetItemLabel(u"no-such-subject").IsEmpty());

  // From here on the template takes the place of the joining. The values Ada and 4B gave "Ada, 4B"
  // above and now give "Ada (4B)", with the brackets copied as plain text.
  SetTagTemplate(*fake, CDetailsSettings::TAGS_SUBJECTS, 1, u"@Name (@Class)");
  const CObjectID s = Subject(u"", SubjectValues({{u"N", u"Ada"}, {u"C", u"4B"}}));
  EXPECT_EQ(doc.GetItemLabel(s), CString(u"Ada (4B)"));
}

// Folders and families differ from subjects in their fallback: both start from the stored name.
// The test goes from no template to a template step by step, so each expectation depends on the
// settings made before it.
TEST_F(DocumentSubjectsTest, FolderAndFamilyLabels) {
  const CObjectID folder =
      fake->AddFolderWithDetails(CString(), u"Class 4A", SubjectValues({{u"T", u"Mr. Brown"}}));
  EXPECT_EQ(doc.GetFolderLabel(folder), CString(u"Class 4A")) << "an empty template gives the name";
  CDetailFields folderFields;
  folderFields.Add(SubjectField(u"T", u"Teacher"));
  fake->SetFolderFieldSet(folderFields);
  // Three kinds of placeholder meet here: @name is the folder's own name, @Teacher a declared
  // folder field and @key the folder's key. The square brackets are plain text around the key.
  SetTagTemplate(*fake, CDetailsSettings::TAGS_FOLDERS, 1, u"@name - @Teacher [@key]");
  // The key is not a text fixed by the test, so it is fetched first and the expected label is
  // built around it.
  const CString key = fake->EnsureFolderKey(folder);
  EXPECT_EQ(doc.GetFolderLabel(folder), CString(u"Class 4A - Mr. Brown [") + key + u"]");
  EXPECT_TRUE(doc.GetFolderLabel(u"no-such-folder").IsEmpty());

  const CObjectID family = fake->AddFamilyWithDetails(CString(), CString(), u"Curie", CDetailValues());
  EXPECT_EQ(doc.GetFamilyLabel(family), CString(u"Curie")) << "no family fields: the name";
  CDetailFields familyFields;
  familyFields.Add(SubjectField(u"P", u"Phone"));
  fake->SetFamilyFieldSet(familyFields);
  // The value is added after the family was made and is filed under the field ID "P". The label
  // then changes from "Curie" to "Curie, 555", the name coming first and the field values after
  // it.
  fake->SetFamilyExtra(family, u"P", _variant_t(u"555"));
  EXPECT_EQ(doc.GetFamilyLabel(family), CString(u"Curie, 555"));
  EXPECT_TRUE(doc.GetFamilyLabel(u"no-such-family").IsEmpty());

  // Templates of families and folder sort texts are expanded against the records' info sources.
  SetTagTemplate(*fake, CDetailsSettings::TAGS_FAMILIES, 1, u"Call @Phone");
  EXPECT_EQ(doc.GetFamilyLabel(family), CString(u"Call 555"));
  // Entry 3 feeds the sort text and leaves the label alone. "Mr. Brown" does not start with a
  // digit, so its prefix is "?", and the two parts after the second slash stay empty.
  SetTagTemplate(*fake, CDetailsSettings::TAGS_FOLDERS, 3, u"@Teacher");
  EXPECT_EQ(doc.GetFolderSortText(folder, 0), CString(u"?/Mr. Brown//"));
}

// ----- sort texts ----------------------------------------------------------------------------

TEST(MakeSortTextTest, PrefixOrdersLeadingNumbersByValue) {
  // A sort text is a prefix, the first text, the second and the third, parted by slashes. A
  // leading number is padded with blanks to ten places: "10b" gives eight blanks and "10". That
  // way 2 comes before 10, which plain text order would turn round. Other texts get "?" and an
  // empty one "_". The blank before the 7 is enough to make " 7" count as text.
  struct Case {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"2", u"         2/2//"},
      {u"10b", u"        10/10b//"},
      {u"2147483647", u"2147483647/2147483647//"},
      {u"2147483648", u"         0/2147483648//"},    // beyond 32 bits counts as 0
      {u"12345678901", u"         0/12345678901//"},  // eleven digits
      {u" 7", u"?/ 7//"},
      {u"Smith", u"?/Smith//"},
      {u"", u"_///"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeSortText(c.text, u"", u""), CString(c.expected));
  // With an empty first text the prefix is "_" and nothing stands between the first two slashes;
  // the other two texts still take their places behind them.
  EXPECT_EQ(MakeSortText(u"", u"Ada", u"KEY"), CString(u"_//Ada/KEY"));
}

// The second argument asks for the sort value and the third, when it is 1, for the label and the
// key. The sort value falls back to the label while the field marked DETAIL_SPECIAL_SORT is empty.
TEST_F(DocumentSubjectsTest, SubjectSortTextByTheFallbackAndFullBytes) {
  UseSubjectFields({SubjectField(u"N", u"Name"), SubjectField(u"S", u"Sort", DETAIL_SPECIAL_SORT)});
  const CObjectID s = Subject(u"", SubjectValues({{u"N", u"Ada"}}));
  const CString key = fake->GetItemKey(s);
  // The label is "Ada, " (the empty sort value follows the name).
  EXPECT_EQ(doc.GetItemSortText(s, 1, 0), CString(u"?/Ada, //"));
  // With both arguments 0 nothing is put in, which leaves the prefix of an empty text and the
  // three slashes.
  EXPECT_EQ(doc.GetItemSortText(s, 0, 0), CString(u"_///"));
  EXPECT_EQ(doc.GetItemSortText(s, 0, 1), CString(u"_//Ada, /") + key);
  EXPECT_EQ(doc.GetItemSortText(s, 0, 7), doc.GetItemSortText(s, 1, 0)) << "other full bytes fall back";
  // As soon as the sort field has a value it takes the place of the label. "42" is a number, so
  // eight blanks fill its prefix up to ten places.
  fake->SetItemExtra(s, u"S", _variant_t(u"42"));
  EXPECT_EQ(doc.GetItemSortText(s, 1, 0), CString(u"        42/42//"));
  // An unknown subject gives an empty string, not the "_///" that a known subject without texts
  // gives.
  EXPECT_TRUE(doc.GetItemSortText(u"no-such-subject", 1, 0).IsEmpty());

  const CObjectID folder = fake->AddFolderWithDetails(CString(), u"Room 12", CDetailValues());
  // Without a folder template the name is used. The 12 in "Room 12" does not count, because only a
  // number at the very start makes a numeric prefix.
  EXPECT_EQ(doc.GetFolderSortText(folder, 0), CString(u"?/Room 12//"));
  // The full form puts the name in the second text place. Nothing follows the last slash for this
  // folder, for which no key was asked in this test.
  EXPECT_EQ(doc.GetFolderSortText(folder, 1), CString(u"_//Room 12/"));
}

// ----- comparison and sort -------------------------------------------------------------------

TEST_F(DocumentSubjectsTest, SortValueKeyOrdersByTheTenPlacePrefix) {
  UseSubjectFields({SubjectField(u"S", u"Sort", DETAIL_SPECIAL_SORT)});
  const CObjectID ten = Subject(u"ten", SubjectValues({{u"S", u"10"}}));
  const CObjectID two = Subject(u"two", SubjectValues({{u"S", u"2"}}));
  const CObjectID five = Subject(u"five", SubjectValues({{u"S", u"5"}}));
  const CObjectID huge = Subject(u"huge", SubjectValues({{u"S", u"12345678901"}}));
  // "{sort}" picks the field by its special role and not by its name. The prefixes stand for 10,
  // 2, 5 and 0, because eleven digits do not fit in 32 bits, so the huge value comes first and not
  // last.
  const CItemsSort sort = SortByKeys({SortKey(1, u"{sort}")});
  EXPECT_EQ(doc.SortItems(CIdSet{ten, two, five, huge}, sort, nullptr), (CIdList{huge, two, five, ten}));
  EXPECT_LT(doc.CompareItems(two, ten, sort, nullptr, false), 0);
  // The four prefixes all differ, so the descending order is the exact reverse and no tie break
  // takes part.
  const CItemsSort descending = SortByKeys({SortKey(1, u"{sort}", false)});
  EXPECT_EQ(doc.SortItems(CIdSet{ten, two, five, huge}, descending, nullptr),
            (CIdList{ten, five, two, huge}));
}

TEST_F(DocumentSubjectsTest, MissingFolderOrImageSortsLastAscendingAndFirstDescending) {
  const CObjectID folder = fake->AddFolderWithDetails(CString(), u"A", CDetailValues());
  const CObjectID filed = Subject(u"filed", CDetailValues(), folder);
  const CObjectID loose = Subject(u"loose");
  // The exact results 1 and -1 are checked, not only their sign. The direction of the key applies
  // to the missing folder as well, which moves the loose subject from the end to the front.
  EXPECT_EQ(doc.CompareItems(loose, filed, SortByKeys({SortKey(2, u"")}), nullptr, false), 1);
  EXPECT_EQ(doc.CompareItems(loose, filed, SortByKeys({SortKey(2, u"", false)}), nullptr, false), -1);
  EXPECT_EQ(doc.SortItems(CIdSet{loose, filed}, SortByKeys({SortKey(2, u"")}), nullptr),
            (CIdList{filed, loose}));
  EXPECT_EQ(doc.SortItems(CIdSet{loose, filed}, SortByKeys({SortKey(2, u"", false)}), nullptr),
            (CIdList{loose, filed}));

  const CObjectID first = fake->AddFakeImage(u"first.jpg");
  const CObjectID second = fake->AddFakeImage(u"second.jpg");
  // The second image is matched before the first, so the expected order follows the order in which
  // the images were added and not the order in which they were matched.
  fake->MatchImageToItem(fake->GetImageMatch(second), loose);
  fake->MatchImageToItem(fake->GetImageMatch(first), filed);
  const CObjectID without = Subject(u"without");
  const CItemsSort byNumber = SortByKeys({SortKey(1, u"{image:no}")});
  EXPECT_EQ(doc.SortItems(CIdSet{without, loose, filed}, byNumber, nullptr),
            (CIdList{filed, loose, without}));
  const CObjectID alsoWithout = Subject(u"also without");
  EXPECT_EQ(doc.CompareItems(without, alsoWithout, SortByKeys({SortKey(1, u"{image:tag}")}), nullptr, true),
            0)
      << "neither has an image; exact ends the tie";
}

TEST_F(DocumentSubjectsTest, CallerKeysNeedAComparatorAndGetTheTypeLess256) {
  // The comparator notes the type and text it is given and answers with the fixed value -5. No
  // rule of the document gives that number here, so a result of -5 or 5 can only come from the
  // recorder.
  struct Recorder : CItemsComparator {
    int Compare(const CString&, const CString&, int type, const CString& text) override {
      types.push_back(type);
      texts.push_back(text);
      return -5;
    }
    std::vector<int> types;
    std::vector<CString> texts;
  } recorder;
  UseSubjectFields({SubjectField(u"N", u"Name")});
  const CObjectID a = Subject(u"", SubjectValues({{u"N", u"B"}}));
  const CObjectID b = Subject(u"", SubjectValues({{u"N", u"A"}}));
  const CItemsSort sort = SortByKeys({SortKey(300, u"custom")});
  // Without a comparator the key is passed over. The label of a is "B" and that of b is "A", so a
  // is the greater one.
  EXPECT_GT(doc.CompareItems(a, b, sort, nullptr, false), 0) << "no effect: the labels decide";
  EXPECT_EQ(doc.CompareItems(a, b, sort, nullptr, true), 0) << "no effect: a tie under exact";
  EXPECT_EQ(doc.CompareItems(a, b, sort, &recorder, false), -5);
  // The comparator sees the caller's own numbering: 300 - 256 = 44. The text is handed on
  // unchanged.
  EXPECT_EQ(recorder.types, std::vector<int>{44});
  EXPECT_EQ(recorder.texts, std::vector<CString>{u"custom"});
  // The caller's result is turned round for a descending key just as the document's own are: -5
  // becomes 5.
  EXPECT_EQ(doc.CompareItems(a, b, SortByKeys({SortKey(300, u"custom", false)}), &recorder, false), 5);
  // The recorder is given here too, but a key of type 7 does not reach it. Otherwise the result
  // would be -5 and not 0.
  EXPECT_EQ(doc.CompareItems(a, b, SortByKeys({SortKey(7, u"x")}), &recorder, true), 0)
      << "types 3 to 255 are unused";
}

TEST_F(DocumentSubjectsTest, ExactByteEndsTiesOtherwiseTheTieBreaksDecide) {
  UseSubjectFields({SubjectField(u"L", u"Last", DETAIL_SPECIAL_LASTNAME), SubjectField(u"G", u"Group")});
  const CObjectID a = Subject(u"", SubjectValues({{u"L", u"Zeta"}, {u"G", u"1"}}));
  const CObjectID b = Subject(u"", SubjectValues({{u"L", u"Alpha"}, {u"G", u"1"}}));
  // Both subjects have the group "1", so this key always ties and the last argument alone decides
  // what happens next: true stops at 0, false goes on to the tie breaks.
  const CItemsSort byGroup = SortByKeys({SortKey(1, u"Group")});
  EXPECT_EQ(doc.CompareItems(a, b, byGroup, nullptr, true), 0);
  EXPECT_GT(doc.CompareItems(a, b, byGroup, nullptr, false), 0) << "the name sort keys break the tie";
  // A subject compared with itself stays at 0 even when every tie break is asked.
  EXPECT_EQ(doc.CompareItems(a, a, byGroup, nullptr, false), 0);
}

TEST_F(DocumentSubjectsTest, UnknownIdsCompareByIdOrderBothWays) {
  // No keys are given, so the tie breaks decide at once. Ids without a record are compared as ids,
  // numbers by value, and come before a known subject whichever side they stand on.
  const CItemsSort none = SortByKeys({});
  const CObjectID known = Subject(u"k");
  struct Case {
    CString a, b;
    int expected;
  } cases[] = {
      {u"5", u"10", -1},                      // smaller in id order
      {u"10", u"5", 1},                       // larger in id order, though not greater as plain text
      {u"b", u"a", 1},                        // larger in both
      {u"a", u"b", -1},  {u"zz", known, -1},  // an unknown first id
      {known, u"zz", 1},                      // only the second unknown
  };
  for (const Case& c : cases)
    EXPECT_EQ(doc.CompareItems(c.a, c.b, none, nullptr, false), c.expected)
        << CStringA(c.a).GetString() << " " << CStringA(c.b).GetString();
}

TEST_F(DocumentSubjectsTest, ShellSortOfKnownAndUnknownIdsFollowsTheHandTrace) {
  UseSubjectFields({SubjectField(u"N", u"Name")});
  const CObjectID labelB = Subject(u"", SubjectValues({{u"N", u"B"}}));  // "sub001"
  const CObjectID labelA = Subject(u"", SubjectValues({{u"N", u"A"}}));  // "sub002"
  // The trace below starts from the order of the ids in the set, so it holds only if the back end
  // hands out exactly these two ids. The labels run against the ids, which shows that the labels
  // decide.
  ASSERT_EQ(labelB, CObjectID(u"sub001"));
  ASSERT_EQ(labelA, CObjectID(u"sub002"));
  // The set gives [9, 10, sub001, sub002, zz]. Gap 2 swaps sub001 with zz; gap 1 then only
  // swaps nothing: 9 < 10 < zz as unknown ids, zz before the known, A before B by label.
  const CIdList sorted = doc.SortItems(CIdSet{u"zz", u"10", labelB, u"9", labelA}, SortByKeys({}), nullptr);
  EXPECT_EQ(sorted, (CIdList{u"9", u"10", u"zz", labelA, labelB}));
}

TEST_F(DocumentSubjectsTest, SubjectsThatTieButForTheirFullSortTextsOrderByThoseTexts) {
  // Shared labels, labels apart only by case or length, and keys apart by case, accent or length:
  // the order is that of the full sort texts' collation, with or without the labels kept.
  UseSubjectFields({SubjectField(u"G", u"Group")});
  // Each pair is a label and a key text. Both end up in the full sort text, so "same" with "b"
  // gives "_//same/b".
  const std::pair<const char16_t*, const char16_t*> subjects[] = {
      {u"same", u"b"},  {u"same", u"Ac"}, {u"same", u"a"},      {u"same", u"\u00E9"}, {u"same", u"e"},
      {u"same", u"ab"}, {u"Same", u"aa"}, {u"sam", u"z"},       {u"same", u""},        {u"same b", u"a"},
      {u"Same", u"ad"}, {u"sam", u"b"},   {u"same", u"\u00E8"}, {u"", u"m"}};
  CIdSet all;
  for (const auto& [label, key] : subjects) {
    const CObjectID id = Subject(u"", SubjectValues({{u"G", label}}));
    // The key is set once the subject exists and before anything is sorted, because it is part of
    // the full sort text.
    fake->SetItemKeyText(id, key);
    all.insert(id);
  }
  CIdList expected(all.begin(), all.end());
  // The expected order is worked out apart from SortItems: the full sort texts are fetched afresh
  // for each comparison and collated directly.
  std::sort(expected.begin(), expected.end(), [&](const CObjectID& a, const CObjectID& b) {
    return win32::CollateCompare(std::u16string_view(doc.GetItemSortText(a, 0, 1).GetString()),
                                 std::u16string_view(doc.GetItemSortText(b, 0, 1).GetString()), true) < 0;
  });
  // The list is sorted, so two equal texts would stand next to each other and comparing neighbours
  // is enough. Without ties there is only one right order, which makes the expected list
  // independent of the sorting method.
  for (size_t i = 1; i < expected.size(); ++i)
    ASSERT_NE(win32::CollateCompare(std::u16string_view(doc.GetItemSortText(expected[i - 1], 0, 1).GetString()),
                                    std::u16string_view(doc.GetItemSortText(expected[i], 0, 1).GetString()), true),
              0)
        << "the case needs texts that never tie: "
        << CStringToUtf8(doc.GetItemSortText(expected[i], 0, 1));
  EXPECT_EQ(doc.SortItems(all, SortByKeys({}), nullptr), expected);
  // The returned pointer keeps the labels for as long as it lives, so it has to be held in a
  // variable. A result thrown away at once would end that before the next sort.
  const std::shared_ptr<void> labels = doc.KeepItemLabels();
  EXPECT_EQ(doc.SortItems(all, SortByKeys({}), nullptr), expected);
}

TEST_F(DocumentSubjectsTest, ASortOrdersAsTheShellSortOfItsComparisonsDoes) {
  // Many ties under the first keys, subjects in and out of folders, and unknown ids where no key
  // asks for a value: the sort keeps what its comparisons asked of each subject, and must still come
  // out as the halving-gap sort of the comparisons made afresh each time.
  UseSubjectFields({SubjectField(u"L", u"Last", DETAIL_SPECIAL_LASTNAME), SubjectField(u"G", u"Group"),
                    SubjectField(u"S", u"Sort", DETAIL_SPECIAL_SORT)});
  // Two folders share a name (so their sort texts are equal), and a folder is renamed between sorts.
  const CObjectID roomA = fake->AddFolderWithDetails(CString(), u"Room A", CDetailValues());
  const CObjectID roomB = fake->AddFolderWithDetails(CString(), u"Room B", CDetailValues());
  const CObjectID alsoA = fake->AddFolderWithDetails(CString(), u"Room A", CDetailValues());
  const char16_t* lasts[] = {u"Khan", u"Abel", u"Zhou", u"Moss", u"Abel", u"Diaz", u"Khan"};
  CIdSet known;
  // The remainders by 3, 4, 5 and 7 spread the groups, sort values, folders and last names
  // unevenly, so ties under one key split under another. Subject 8, for example, gets group "3",
  // sort value "a", last name "Abel" and the folder alsoA.
  for (int i = 0; i < 23; ++i) {
    const CString group(std::u16string(1, char16_t(u'1' + i % 3)).c_str());
    const CString sortValue(std::u16string(1, char16_t(u'a' + i % 4)).c_str());
    // The tests are taken in order: every fifth subject has no folder, then a remainder of 1 by 7
    // gives alsoA, then odd numbers give roomA and the rest roomB. Subject 1 is odd but goes to
    // alsoA.
    const CObjectID folder = i % 5 == 0 ? CObjectID() : i % 7 == 1 ? alsoA : i % 2 ? roomA : roomB;
    known.insert(Subject(u"", SubjectValues({{u"L", lasts[i % 7]}, {u"G", group.GetString()},
                                             {u"S", sortValue.GetString()}}),
                         folder));
  }
  CIdSet withUnknown = known;
  withUnknown.insert({u"77", u"zz"});
  // The place in this table matters: the last part of the test takes the keys of entry 3 by index.
  // The ids without records go only with the entry that has no keys.
  const std::pair<CItemsSort, CIdSet> sorts[] = {
      {SortByKeys({SortKey(1, u"Group")}), known},
      {SortByKeys({SortKey(2, u""), SortKey(1, u"{sort}", false)}), known},
      {SortByKeys({SortKey(1, u"{label}"), SortKey(1, u"Group", false)}), known},
      {SortByKeys({SortKey(1, u"Group"), SortKey(1, u"Last", false), SortKey(2, u"")}), known},
      {SortByKeys({}), withUnknown},
      {SortByKeys({SortKey(2, u"", false), SortKey(1, u"", false)}), known},
      {SortByKeys({SortKey(1, u""), SortKey(2, u""), SortKey(1, u"Group")}), known},
  };
  const auto expectShellSorts = [&](const char* when) {
    for (const auto& [sort, all] : sorts) {
      CIdList expected(all.begin(), all.end());
      const int n = int(expected.size());
      // This sort can reorder tied items, so start and gaps must match those of SortItems: the
      // set's order, then the gap halved from n / 2. For 23 subjects the gaps are 11, 5, 2 and 1.
      for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = 0; i < n - gap; ++i)
          for (int j = i; j >= 0 && doc.CompareItems(expected[size_t(j)], expected[size_t(j + gap)], sort,
                                                     nullptr, false) > 0;
               j -= gap)
            std::swap(expected[size_t(j)], expected[size_t(j + gap)]);
      EXPECT_EQ(doc.SortItems(all, sort, nullptr), expected) << when;
      // The labels stay kept to the end of the loop body, so the sort that also returns folders
      // runs with them too. They are let go before the next entry is sorted.
      const std::shared_ptr<void> labels = doc.KeepItemLabels();
      EXPECT_EQ(doc.SortItems(all, sort, nullptr), expected) << when << ", labels kept";
      // The folders handed back with the order are the subjects' own, looked up to sort or not, up
      // to the first id whose look-up throws (the unknown ones).
      CIdList folders, own;
      EXPECT_EQ(doc.SortItems(all, sort, nullptr, &folders), expected) << when;
      // The look-up throws at the first id without a record, which leaves only the folders before
      // it. Ids without records sort to the front, so for that entry both lists are empty.
      try {
        for (const CObjectID& subject : expected) own.push_back(fake->GetItemFolder(subject));
      } catch (...) {
      }
      EXPECT_EQ(folders, own) << when;
    }
  };
  expectShellSorts("as made");
  const CItemsSort byFolder = SortByKeys({SortKey(2, u"")});
  // "Room 0" comes before "Room A", so this folder moves from last to first. Running the same
  // sorts again shows that no folder text is carried over from an earlier sort.
  fake->RenameFolder(roomB, u"Room 0");
  expectShellSorts("after a rename");
  EXPECT_EQ(fake->GetItemFolder(doc.SortItems(known, byFolder, nullptr).front()), roomB)
      << "the renamed folder's subjects come first";
  // Each key answers with its own field: the second decides among the ties of the first.
  const CIdList byGroupThenLast = doc.SortItems(known, sorts[3].first, nullptr);
  // Reading the variant as a string directly relies on these values having been stored as strings,
  // which SubjectValues does.
  const auto text = [&](const CObjectID& id, const char16_t* field) {
    return CString(fake->GetItemExtra(id, field).bstrVal);
  };
  // Neighbours are enough to check the order: the group may never fall, and within one group the
  // last name may never rise, because that key is descending.
  for (size_t i = 1; i < byGroupThenLast.size(); ++i) {
    const CObjectID& before = byGroupThenLast[i - 1];
    const CObjectID& after = byGroupThenLast[i];
    ASSERT_LE(text(before, u"G").Compare(text(after, u"G")), 0);
    if (text(before, u"G") == text(after, u"G")) {
      EXPECT_GE(text(before, u"L").Compare(text(after, u"L")), 0);
    }
  }
}

// ----- images and matches --------------------------------------------------------------------

TEST_F(DocumentSubjectsTest, ImageForObjectByKind) {
  const CObjectID folder = fake->AddFolderWithDetails(CString(), u"F", CDetailValues());
  const CObjectID s = Subject(u"S");
  const CObjectID group = fake->AddFakeImage(u"group.jpg", {u"smile"});
  const CObjectID plain = fake->AddFakeImage(u"plain.jpg", {u"1"});
  const CObjectID posed = fake->AddFakeImage(u"posed.jpg", {u"2", u"smile"});
  fake->MatchImageToFolder(fake->GetImageMatch(group), folder);
  fake->MatchImageToItem(fake->GetImageMatch(plain), s);
  fake->MatchImageToItem(fake->GetImageMatch(posed), s);

  // The pose "nothing" matches no image. The folder still gets its image, because the pose counts
  // for subjects only.
  EXPECT_EQ(doc.GetImageForObject({OBJECT_KIND_FOLDER, folder}, u"nothing"), group)
      << "the pose is not used for folders";
  // Two images are matched to the subject. An empty pose gives plain, while "SMILE" passes over it
  // and finds the image whose poses contain "smile".
  EXPECT_EQ(doc.GetImageForObject({OBJECT_KIND_SUBJECT, s}, CString()), plain);
  EXPECT_EQ(doc.GetImageForObject({OBJECT_KIND_SUBJECT, s}, u"SMILE"), posed) << "poses ignore case";
  // For an image the id itself is the answer and is handed back without a check that such an image
  // exists.
  EXPECT_EQ(doc.GetImageForObject({OBJECT_KIND_IMAGE, u"no-such-image"}, CString()),
            CObjectID(u"no-such-image"));
  for (int kind : {0, -1, 3, 5, 7}) {
    try {
      // The call has to throw. If it returns, the next line reports the kind that was wrongly
      // accepted.
      doc.GetImageForObject({kind, s}, CString());
      ADD_FAILURE() << kind;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid object type in GetImageForObject()");
    }
  }
  // The poses of all images matched to the subject are merged: "1" from one, "2" and "smile" from
  // the other.
  EXPECT_EQ(doc.GetItemImagePoses(s), (CPoseSet{u"1", u"2", u"smile"}));
}

TEST(NumericAwareLessTest, NumbersFirstByValueThenTextWithoutCase) {
  // "0" is not ranked as a number. It comes after 2 and 10 and takes its place among the texts,
  // ahead of the letters.
  const CPoseSet poses{u"b", u"10", u"A", u"2", u"0", u"c"};
  EXPECT_EQ(std::vector<CString>(poses.begin(), poses.end()),
            (std::vector<CString>{u"2", u"10", u"0", u"A", u"b", u"c"}));
}

// ----- folders -------------------------------------------------------------------------------

TEST_F(DocumentSubjectsTest, CanMoveFolderStopsAtAParentCycle) {
  const CObjectID a = fake->AddFolderWithDetails(CString(), u"A", CDetailValues());
  const CObjectID b = fake->AddFolderWithDetails(a, u"B", CDetailValues());
  const CObjectID c = fake->AddFolderWithDetails(CString(), u"C", CDetailValues());
  // Damaged links: A and B name each other as parent.
  fake->m_folders[a].parent = b;
  EXPECT_FALSE(fake->CanMoveFolder(c, a));
  // B lies below A, so this move would also put a folder inside its own subtree. The last move is
  // allowed because C is at the top level and its chain ends at once.
  EXPECT_FALSE(fake->CanMoveFolder(a, b));
  EXPECT_TRUE(fake->CanMoveFolder(b, c));
}

// ----- commands ------------------------------------------------------------------------------

TEST_F(DocumentSubjectsTest, NotesCommandStoresTheDialogTextOnOkOnly) {
  std::vector<bool> editable;
  bool confirm = true;
  CString typed = u"Retake row 3";
  // The hook stands in for the dialog. It captures by reference, so changing the button or the
  // typed text below affects the next call without setting a new hook.
  NotesDialogHook old = SetNotesDialogHook([&](CString& notes, bool canEdit) {
    editable.push_back(canEdit);
    notes = typed;
    return confirm;
  });
  fake->SetJobNotes(u"first");
  fake->m_modified = false;
  doc.OnNotes();
  EXPECT_EQ(doc.GetJobNotes(), CString(u"Retake row 3"));
  // The hook still writes its text into the notes here and only its result says Cancel, so the
  // text must be dropped by the command and not by the dialog.
  confirm = false;
  typed = u"dropped";
  doc.OnNotes();
  EXPECT_EQ(doc.GetJobNotes(), CString(u"Retake row 3")) << "Cancel stores nothing";
  EXPECT_EQ(editable, (std::vector<bool>{true, true}));
  EXPECT_TRUE(doc.OnUpdateNotes());
  fake->m_open = false;
  EXPECT_FALSE(doc.OnUpdateNotes());
  // The hook refers to local variables of this test, so the old one must be back before they go
  // out of scope.
  SetNotesDialogHook(old);
}

TEST_F(DocumentSubjectsTest, LookupSubjectIsEnabledForDatabaseJobsOnly) {
  EXPECT_FALSE(doc.OnUpdateLookupSubject());
  CTheDocument database(0);
  // The only difference from the fixture's back end is the second argument, true, which marks a
  // database job and enables the command.
  database.SetImpl(std::make_shared<CFakeSubjectsBackEnd>(&database, true));
  EXPECT_TRUE(database.OnUpdateLookupSubject());
}

}  // namespace
