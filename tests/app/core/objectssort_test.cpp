/*
 * Pins the exact bytes a sort setting is archived as, then reads them into an object with other
 * contents to show which members loading leaves alone. A second test covers equality, copying and
 * a key schema the reader refuses.
 */
#include "core/objectssort.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/archive.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ObjectsSort, ArchiveFormSkipsUnusedKeysAndBy) {
  CObjectsSort sort;
  sort.mode = 2;
  sort.keys[0] = {1, 1, u"Name", false};
  ArchiveMemory ar(4000);
  WriteObjectsSort(ar, sort);
  const Bytes expected = {
      0x00, 0x01, 0x01, 0x02, 0, 0, 0,    0,    0,   0,   0,          // schema, flag, mode, reserved
      0x00, 0x01, 0x01, 0,    0, 0, 0x04, 'N',  'a', 'm', 'e', 0x00,  // key 1
      0x00, 0x01, 0,    0,    0, 0,                                   // keys 2 to 4
      0x00, 0x01, 0,    0,    0, 0, 0x00, 0x01, 0,   0,   0,   0};
  EXPECT_EQ(Bytes(ar.GetData(), ar.GetData() + ar.GetSize()), expected);

  CObjectsSort back;
  back.keys[0].By = 7;
  // Type 0 marks the third key as not in use in the object too; its Field and Ascending differ
  // from the defaults so that an overwrite would show.
  back.keys[2] = {0, 3, u"kept", false};
  ar.Seek(0, 0);
  ReadObjectsSort(ar, back);
  EXPECT_EQ(back.keys[0].Type, 1);
  EXPECT_EQ(back.keys[0].Field, CString(u"Name"));
  EXPECT_FALSE(back.keys[0].Ascending);
  EXPECT_EQ(back.keys[0].By, 7);  // never stored
  // A key not in use keeps what the object held.
  EXPECT_EQ(back.keys[2].Field, CString(u"kept"));
  EXPECT_FALSE(back.keys[2].Ascending);
  EXPECT_EQ(back.mode, 2);
}

TEST(ObjectsSort, DefaultsEqualAndCopy) {
  CObjectsSort a, b;
  EXPECT_TRUE(a == b);
  b.keys[3].By = 1;
  EXPECT_FALSE(a == b);
  a = b;
  EXPECT_TRUE(a == b);
  // The eleven header bytes are valid; the first key then opens with 0x00 0x02 where the writer
  // puts 0x00 0x01.
  const Bytes badKey = {0x00, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x02};
  ArchiveMemory ar(badKey.data(), int(badKey.size()));
  EXPECT_THROW(ReadObjectsSort(ar, a), Archive::BadSchema);
}

}  // namespace
