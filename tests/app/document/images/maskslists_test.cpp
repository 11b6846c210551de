/*
 * Runs the masks and graphics lists through the stored form they share with the backgrounds list,
 * and checks that each reports failures under its own name. Fill gives both lists the same two
 * entries, and the templates let one body of checks serve both classes. The error tests look for
 * the list's name or source file in the exception text, so that wording is part of what is tested.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/archive.h"
#include "core/myexception.h"
#include "document/graphics.h"
#include "document/masks.h"

namespace {

template <class List>
void Fill(List& list) {
  // One entry with an empty text and a zero, one with every field filled, so both kinds pass
  // through the archive.
  list.Set(u"7", CBackgroundValue{u"Oval", u"", 0});
  list.Set(u"abc", CBackgroundValue{u"Heart", u"x", 3});
}

}  // namespace

TEST(MasksAndGraphics, RoundTripThroughTheBackgroundsForm) {
  CMasks masks;
  Fill(masks);
  ArchiveMemory ar(64);
  WriteBackgrounds(ar, masks);
  ar.Seek(0, 0);
  CMasks back;
  // An entry from before the read, to show that reading replaces the contents and does not add to
  // them.
  back.Set(u"old", CBackgroundValue{u"gone", u"", 0});
  // Cleared so that only the read can raise it again.
  back.modified = false;
  ReadMasks(ar, back);
  EXPECT_TRUE(back.modified);
  EXPECT_EQ(2u, back.GetCount());
  EXPECT_FALSE(back.Exists(u"old"));
  EXPECT_EQ(CString(u"Heart"), back.Lookup(u"abc").name);
  EXPECT_EQ(3, back.Lookup(u"abc").number);

  CGraphics graphics;
  Fill(graphics);
  ArchiveMemory gar(64);
  WriteBackgrounds(gar, graphics);
  gar.Seek(0, 0);
  CGraphics gback;
  ReadGraphics(gar, gback);
  EXPECT_EQ(CString(u"Oval"), gback.Lookup(u"7").name);

  // An empty list read leaves the flag alone.
  ArchiveMemory empty(16);
  WriteBackgrounds(empty, CMasks());
  empty.Seek(0, 0);
  CMasks none;
  ReadMasks(empty, none);
  EXPECT_FALSE(none.modified);
}

TEST(MasksAndGraphics, FailuresNameTheirList) {
  CGraphics graphics;
  Fill(graphics);
  ArchiveMemory ar(64);
  WriteBackgrounds(ar, graphics);
  // The first entry's word follows the list word (2), the count (4) and the id "7".
  BYTE* data = const_cast<BYTE*>(ar.GetData());
  int entryWord = 2 + 4;
  entryWord += 2 + 1 + 1;  // the id's word, its count byte and its one character
  // The offset is now 6 + 4 = 10. Words are stored low byte first, so the byte at 11 is the high
  // half of the entry's word, and a 2 there makes it a version the reader refuses.
  data[entryWord + 1] = 2;
  ar.Seek(0, 0);
  CGraphics back;
  try {
    ReadGraphics(ar, back);
    FAIL() << "no exception";
  } catch (const Archive::BadSchema& e) {
    EXPECT_NE(std::string::npos, e.Message().find("graphics")) << e.Message();
  }
  CMasks masks;
  try {
    masks.Lookup(u"none");
    FAIL() << "no exception";
  } catch (const CMyException& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("masks")) << e.what();
  }
  EXPECT_THROW(masks.Remove(u"none"), CMyException);
}

// Walking past the end fails in the list's own file, not in the backgrounds list it builds on.
template <class List>
void ExpectWalkAndEndFailure(const char* file) {
  List list;
  Fill(list);
  std::vector<CObjectID> keys;
  typename List::Iterator at = list.GetFirst();
  for (; at.IsValid(); at = list.GetNext(at)) keys.push_back(at.Get().key);
  EXPECT_EQ((std::vector<CObjectID>{u"7", u"abc"}), keys);
  try {
    // The end position can be obtained freely; only reading through it throws.
    list.GetEnd().Get();
    FAIL() << "no exception";
  } catch (const CMyException& e) {
    EXPECT_EQ(E_HANDLE, e.GetHResult());
    EXPECT_NE(std::string::npos, std::string(e.what()).find(file)) << e.what();
  }
}

TEST(MasksAndGraphics, IteratorFailuresNameTheirList) {
  ExpectWalkAndEndFailure<CMasks>("masks.cpp(");
  ExpectWalkAndEndFailure<CGraphics>("graphics.cpp(");
}
