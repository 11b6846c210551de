/*
 * Checks the folders list: its stream layout, its key lookup and its walk by name. Expected bytes
 * are written out by hand and used in both directions, first against the writer and then as input
 * for the reader. The index tests change or remove folders after insertion to show which later
 * changes reach an index and which do not. Bad versions, unknown identifiers and unknown position
 * kinds must throw from the list's own source file.
 */
#include "document/folderslist.h"

#include <gtest/gtest.h>

#include "streamfixture.h"

using namespace fixture;

namespace {

CFolderRecord Folder(const char16_t* id, const char16_t* name, const char16_t* key = u"") {
  CFolderRecord f;
  f.ID = id;
  f.Name = name;
  f.Key = key;
  return f;
}

TEST(FoldersList, StreamBytesAndWhatIsNotStored) {
  CFoldersList list;
  CFolderRecord plain = Folder(u"1", u"4A");
  plain.ExcludeOnline = 1;
  CFolderRecord keyed = Folder(u"2", u"4B", u"K");
  list.Insert(plain);
  list.Insert(keyed);
  // Without a key the first folder is written as 0x0100 and ends after its details; the keyed one
  // needs 0x0200, which adds two strings, the key and an empty one.
  const Bytes expected = Spell()
                             .u16(0x0100)
                             .u32(2)
                             .u16(0x0100)
                             .id("1")
                             .str("4A")
                             .noValues()
                             .noDetails()
                             .u16(0x0200)
                             .id("2")
                             .str("4B")
                             .noValues()
                             .noDetails()
                             .str("K")
                             .str("");
  EXPECT_EQ(Written([&](Archive& ar) { WriteFoldersList(ar, list); }), expected);

  CFoldersList back;
  ReadFrom(expected, [&](Archive& ar) { ReadFoldersList(ar, back); });
  EXPECT_EQ(back.Get(u"1").ExcludeOnline, 0);  // kept by the job database only
  EXPECT_TRUE(back.Get(u"1").GID.IsEmpty());
  EXPECT_EQ(back.FindByKey(u"k"), CString(u"2"));
  EXPECT_EQ(back.m_modified, 1);
}

TEST(FoldersList, RefusedMajors) {
  CFoldersList list;
  // Nothing follows the record word, so the major must be refused before any field is read. The
  // list below is refused even though its count is zero.
  const Bytes record3 = Spell().u16(0x0100).u32(1).u16(0x0300);
  EXPECT_GT(LineIn(Thrown<Archive::BadSchema>(
                       [&] { ReadFrom(record3, [&](Archive& ar) { ReadFoldersList(ar, list); }); }),
                   "folderslist.cpp"),
            0);
  const Bytes list2 = Spell().u16(0x0200).u32(0);
  EXPECT_GT(LineIn(Thrown<Archive::BadSchema>(
                       [&] { ReadFrom(list2, [&](Archive& ar) { ReadFoldersList(ar, list); }); }),
                   "folderslist.cpp"),
            0);
}

TEST(FoldersList, KeysDifferingOnlyInCase) {
  CFoldersList list;
  CFolderRecord a = Folder(u"a", u"X", u"abc"), b = Folder(u"b", u"Y", u"ABC");
  list.Insert(a);
  list.Insert(b);
  // Both keys are equal when case is ignored, and the folder inserted first owns the entry.
  // Removing the other one must leave that entry alone.
  EXPECT_EQ(list.FindByKey(u"Abc"), CString(u"a"));
  list.Remove(u"b");
  EXPECT_EQ(list.FindByKey(u"abc"), CString(u"a"));

  list.Insert(b);
  list.Remove(u"a");
  // Removing the owner does not promote b, although b is still in the list with the key ABC, so
  // the lookup finds nothing.
  EXPECT_EQ(list.FindByKey(u"abc"), CString());  // the second was never entered
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { list.Remove(u"a"); }), "folderslist.cpp"), 0);
}

TEST(FoldersList, PositionsWalkNamesAsInserted) {
  CFoldersList list;
  const std::pair<const char16_t*, const char16_t*> folders[] = {
      {u"1", u"b"}, {u"2", u"B"}, {u"3", u"a"}, {u"4", u"b"}};
  for (auto [id, name] : folders) {
    CFolderRecord f = Folder(id, name);
    list.Insert(f);
  }
  list.Get(u"3").Name = u"z";  // a direct change leaves the index alone
  std::vector<CString> byName;
  for (auto p = list.GetPosition(1); p.valid; p = list.GetNext(p)) byName.push_back(p.GetID());
  // Names sort with case, so B comes before a and a before b, and the two folders named b come out
  // as 1, then 4. Folder 3 keeps the place it got as a; had the index followed the new name z, it
  // would be last.
  EXPECT_EQ(byName, (std::vector<CString>{u"2", u"3", u"1", u"4"}));

  CFoldersList::Position p = list.GetPosition(1), copy;
  copy = p;
  EXPECT_EQ(copy.GetID(), CString(u"2"));
  // The kind is a public field, so a position can be altered after it was handed out. GetID and
  // GetNext must therefore check it again rather than rely on GetPosition.
  p.kind = 5;
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { p.GetID(); }), "folderslist.cpp"), 0);
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { list.GetNext(p); }), "folderslist.cpp"), 0);
  // Kind 2 walks labels in the families list but does not exist for folders.
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { list.GetPosition(2); }), "folderslist.cpp"), 0);
}

}  // namespace
