// The cursor reads what the archive reads, from the same bytes, and fails as it fails.
#include "orders/archivecursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks that reading through CArchiveCursor gives the same result as reading the archive
// directly. Each table case is run twice by CursorOutcome, once each way, and reduced to a string
// holding the value or error text plus the final position, so one comparison covers all three. The
// helpers build the stored bytes for the cases. A separate test follows one archive as reads pass
// from it to a cursor, back through ReadThrough, and out again.
enum class CursorRead { Text, ObjectID, TypedObjectID, Long, Double };

struct CursorCase {
  const char* name;
  // The whole content of the archive for this case, so a list that stops early makes the read run
  // out of bytes.
  std::vector<BYTE> bytes;
  CursorRead read;
};

// The value read (or the error's text) and the archive's position after it.
std::string CursorOutcome(Archive& ar, const CursorCase& c, bool throughCursor) {
  std::string value;
  try {
    if (throughCursor) {
      // The cursor lives only in this block. It is destroyed before the position is taken below,
      // and on a throw unwinding destroys it before the handler runs, so the position is always
      // asked of the archive with no cursor on it.
      CArchiveCursor in(ar);
      switch (c.read) {
        case CursorRead::Text:
          value = CStringA(in.ReadText()).GetString();
          break;
        case CursorRead::ObjectID: {
          CObjectID id;
          in.ReadObjectID(id);
          value = CStringA(id).GetString();
          break;
        }
        case CursorRead::TypedObjectID: {
          CTypedObjectID id;
          in.ReadTypedObjectID(id);
          // Kind and text are joined so that a difference in either one changes the outcome.
          value = std::to_string(id.kind) + ":" + CStringA(id.id).GetString();
          break;
        }
        case CursorRead::Long:
          value = std::to_string(in.ReadLong());
          break;
        case CursorRead::Double:
          value = std::to_string(in.ReadDouble());
          break;
      }
    } else {
      // The same kinds read without a cursor; this side supplies the expected outcome.
      switch (c.read) {
        case CursorRead::Text: {
          CString text;
          ar.ReadString(text);
          value = CStringA(text).GetString();
          break;
        }
        case CursorRead::ObjectID: {
          CObjectID id;
          ReadObjectID(ar, id);
          value = CStringA(id).GetString();
          break;
        }
        case CursorRead::TypedObjectID: {
          CTypedObjectID id;
          ReadTypedObjectID(ar, id);
          value = std::to_string(id.kind) + ":" + CStringA(id.id).GetString();
          break;
        }
        case CursorRead::Long: {
          LONG n;
          ar.ReadDword(n);
          value = std::to_string(n);
          break;
        }
        case CursorRead::Double: {
          double d;
          ar.ReadQword(d);
          value = std::to_string(d);
          break;
        }
      }
    }
  } catch (const Archive::Exception& e) {
    value = std::string("error: ") + e.what();
  }
  // The position is added after errors too, so a failed read must also stop at the same place. The
  // "ascii" case gives "abc @4": one count byte and three characters, with the trailing 9 left
  // unread.
  return value + " @" + std::to_string(ar.Seek(0, 1));
}

// Takes ints so that a list can mix character literals and values such as 0xE9 without a narrowing
// error; each is converted to BYTE here.
std::vector<BYTE> CursorBytes(std::initializer_list<int> values) {
  return std::vector<BYTE>(values.begin(), values.end());
}

std::vector<BYTE> LongText(int length) {
  // The marker 0xFF is followed by a 16-bit length, low byte first: 300 is 0x012C, stored as 0x2C,
  // 0x01.
  std::vector<BYTE> bytes = {0xFF, BYTE(length & 0xFF), BYTE(length >> 8)};
  for (int i = 0; i < length; ++i) bytes.push_back(BYTE('a' + i % 26));
  return bytes;
}

// A text of the common form, its count byte first, with one byte put at a place (-1 for none); a
// byte after it.
std::vector<BYTE> CountedText(int length, int at, BYTE byte) {
  // The length must stay below 255, because 0xFF as first byte marks the longer forms.
  std::vector<BYTE> bytes = {BYTE(length)};
  // The place counts from zero, so 16 is the last of 17 characters. The filler runs from '0' to
  // 'Z' and then repeats, which keeps it plain ASCII.
  for (int i = 0; i < length; ++i) bytes.push_back(BYTE(i == at ? byte : '0' + i % 43));
  bytes.push_back(9);
  return bytes;
}

TEST(ArchiveCursor, ReadsAndFailsAsTheArchive) {
  // No expected values are listed, since the direct read provides them. A new case needs only a
  // name, its bytes and the kind of read.
  const CursorCase cases[] = {
      {"ascii", CursorBytes({3, 'a', 'b', 'c', 9}), CursorRead::Text},
      {"empty", CursorBytes({0, 9}), CursorRead::Text},
      {"254 bytes",
       [] {
         // 254 is the largest length that fits the single count byte.
         std::vector<BYTE> b = {254};
         b.insert(b.end(), 254, 'x');
         return b;
       }(),
       CursorRead::Text},
      {"past ascii", CursorBytes({2, 0xE9, 'x'}), CursorRead::Text},
      {"zero inside", CursorBytes({3, 'a', 0, 'b', 9}), CursorRead::Text},
      {"wide", CursorBytes({0xFF, 0xFE, 0xFF, 2, 'h', 0, 'i', 0}), CursorRead::Text},
      {"long", LongText(300), CursorRead::Text},
      {"cut text", CursorBytes({5, 'a', 'b'}), CursorRead::Text},
      {"no count", CursorBytes({}), CursorRead::Text},
      {"object id", CursorBytes({0x00, 0x01, 2, '1', '2'}), CursorRead::ObjectID},
      {"object id of another major", CursorBytes({0x00, 0x02, 1, 'x'}), CursorRead::ObjectID},
      {"object id cut in its schema", CursorBytes({0x00}), CursorRead::ObjectID},
      {"object id cut in its text", CursorBytes({0x00, 0x01, 4, 'a'}), CursorRead::ObjectID},
      {"typed id", CursorBytes({0x02, 0x01, 1, '7'}), CursorRead::TypedObjectID},
      {"typed id of another major", CursorBytes({0x02, 0x03, 1, '7'}), CursorRead::TypedObjectID},
      {"long", CursorBytes({0x78, 0x56, 0x34, 0x12}), CursorRead::Long},
      {"cut long", CursorBytes({0x78, 0x56}), CursorRead::Long},
      {"double", CursorBytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), CursorRead::Double},
      // Texts long enough to be read many bytes at a time, with a byte that is not plain ASCII at
      // their first, a middle and their last place.
      {"15 bytes", CountedText(15, -1, 0), CursorRead::Text},
      {"16 bytes", CountedText(16, -1, 0), CursorRead::Text},
      {"17 bytes", CountedText(17, -1, 0), CursorRead::Text},
      {"38 bytes", CountedText(38, -1, 0), CursorRead::Text},
      {"object id of 38 bytes",
       [] {
         std::vector<BYTE> b = {0x00, 0x01};
         const std::vector<BYTE> text = CountedText(38, -1, 0);
         b.insert(b.end(), text.begin(), text.end());
         return b;
       }(),
       CursorRead::ObjectID},
      {"16 bytes past ascii first", CountedText(16, 0, 0xE9), CursorRead::Text},
      {"17 bytes past ascii last", CountedText(17, 16, 0xE9), CursorRead::Text},
      {"33 bytes past ascii inside", CountedText(33, 20, 0x80), CursorRead::Text},
      {"38 bytes zero last", CountedText(38, 37, 0), CursorRead::Text},
      {"40 bytes zero inside", CountedText(40, 15, 0), CursorRead::Text},
      {"40 bytes of 0x7F", CountedText(40, 39, 0x7F), CursorRead::Text},
      {"40 bytes of 0xFF", CountedText(40, 1, 0xFF), CursorRead::Text},
      {"cut 38 bytes",
       [] {
         std::vector<BYTE> b = CountedText(38, -1, 0);
         // Leaves the count at 38 but only 29 characters behind it.
         b.resize(30);
         return b;
       }(),
       CursorRead::Text},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each side gets its own archive, so neither read moves the other's position.
    ArchiveMemory plain(c.bytes.data(), int(c.bytes.size()));
    ArchiveMemory viaCursor(c.bytes.data(), int(c.bytes.size()));
    EXPECT_EQ(CursorOutcome(viaCursor, c, true), CursorOutcome(plain, c, false));
  }
}

TEST(ArchiveCursor, ReadsOnFromWhereTheArchiveStandsAndHandsItBack) {
  // Three counted texts, starting at offsets 0, 2 and 5, nine bytes in all.
  const std::vector<BYTE> bytes = CursorBytes({1, 'a', 2, 'b', 'c', 3, 'd', 'e', 'f'});
  ArchiveMemory ar(bytes.data(), int(bytes.size()));
  CString text;
  ar.ReadString(text);
  {
    // Starts at offset 2, since the archive has already read "a".
    CArchiveCursor in(ar);
    EXPECT_EQ(in.ReadText(), u"bc");
    // The archive handed to the callback must stand at 5, past what the cursor has read, or "def"
    // would not come out.
    in.ReadThrough([](Archive& through) {
      CString inner;
      through.ReadString(inner);
      EXPECT_EQ(inner, u"def");
    });
    // The cursor must go on from where the callback left the archive; had it stayed at 5, it would
    // read "def" again instead of throwing.
    EXPECT_THROW(in.ReadText(), Archive::EndOfFile);
  }
  EXPECT_EQ(ar.Seek(0, 1), int(bytes.size()));
}

}  // namespace
