/*
 * Checks the translation between messages and their bytes on the wire, in both directions.
 * Messages are built in memory, encoded and compared with literal bytes, or literal bytes are
 * decoded and compared by result code and fields. A message is a two-letter key, fields that are
 * fixed in form, delimited or counted, and the end word "EM". The encoder lets some lengths
 * through that the decoder refuses, and the tests pin down both sides. Others cover the machine ID
 * carried from message to message, pictures written to files, and the forms that avoid copying
 * large data.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "commtest.h"
#include "vexacomm/vexacommcodes.h"
#include "vexacomm/vexacommparser.h"

using namespace qel;
using commtest::Buffer;
using commtest::Bytes;

namespace {

// Kept as a string of its own because a hex escape takes in all hex digits after it: "\x1Eabc"
// would not be this byte followed by "abc".
const std::string RS = "\x1E";

// Keeps the order of the fields, on which the tests rely when they read them by index.
VexaCommMsg Msg(const char* key, std::vector<std::pair<const char*, std::string>> fields) {
  VexaCommMsg m;
  m.SetKey(VexaCommMsg::MakeKey(key[0], key[1]));
  for (auto& [k, v] : fields) {
    VexaCommDataField f;
    CBinaryBuffer data = Buffer(v);
    f.SetSwapped(VexaCommDataField::MakeKey(k[0], k[1]), data);
    m.AddDataFieldSwap(f);
  }
  return m;
}

std::string Field(const VexaCommMsg& m, int i) {
  return Bytes(m.GetDataField(static_cast<unsigned>(i)).GetData());
}
std::string FieldKey(const VexaCommMsg& m, int i) {
  return VexaCommDataField::Key2String(m.GetDataField(static_cast<unsigned>(i)).GetKey());
}

// machineId is a copy, so an ID found in the message is lost to the caller. Tests that follow the
// ID call Bin2Msg directly.
int Decode(const std::string& bytes, VexaCommMsg& out, int machineId = 0) {
  VexaCommParser p;
  return p.Bin2Msg(Buffer(bytes), out, machineId);
}

// The twenty bytes are RB (2), bn with six digits (8), fd (2), the length 3 between two separators
// (3), abc (3) and EM (2).
TEST(Codec, ExampleOneIsTwentyBytesAndDecodesWithMachineId) {
  VexaCommParser p;
  CBinaryBuffer out;
  ASSERT_EQ(p.Msg2Bin(Msg("RB", {{"bn", "42"}, {"fd", "abc"}}), out), 0);
  EXPECT_EQ(Bytes(out), std::string("RBbn000042fd\x1E"
                                    "3\x1E"
                                    "abcEM"));
  EXPECT_EQ(out.GetSize(), 20u);

  VexaCommMsg back;
  // The message has no "mi", so the decoder appends the 17 passed in as a third field.
  int mi = 17;
  ASSERT_EQ(p.Bin2Msg(out, back, mi), 0);
  EXPECT_EQ(back.GetKey(), MSGKEY_RB);
  ASSERT_EQ(back.GetDataFieldCount(), 3);
  EXPECT_EQ(FieldKey(back, 0), "bn");
  EXPECT_EQ(Field(back, 0), "000042");
  EXPECT_EQ(Field(back, 1), "abc");
  EXPECT_EQ(FieldKey(back, 2), "mi");
  EXPECT_EQ(Field(back, 2), "17");
  // Text fields read as zero-terminated strings; counted data is not terminated for them.
  EXPECT_STREQ(reinterpret_cast<const char*>(back.GetDataField(0).GetData().GetData()), "000042");
}

// The first letter is the low byte: "RB" is 0x52 and 0x42, giving 0x4252. Message keys are folded
// to upper case and field keys to lower case, while "@" stays as it is.
TEST(Codec, KeysAreTheirTwoLettersLowByteFirst) {
  EXPECT_EQ(VexaCommMsg::MakeKey('r', 'b'), 0x4252);
  EXPECT_EQ(VexaCommDataField::MakeKey('B', 'n'), 0x6E62);
  EXPECT_EQ(VexaCommDataField::MakeKey('v', '@'), 0x4076);
  EXPECT_EQ(VexaCommMsg::Key2String(MSGKEY_NC), "NC");
}

// For a refused case wire is empty and is not compared.
struct EncodeCase {
  const char* key;
  std::string data;
  int rc;
  std::string wire;  // field key and framed data
};

TEST(Codec, EncoderPadsAndRefusesOnlyDataThatWouldLeaveItsField) {
  // Data is refused if it would end its field early. A separator inside "or" closes that field,
  // and the "a" in "12a" would be read as the start of the next field key. The same bytes are fine
  // in "fd", whose length is sent first. Padding to six digits applies to "bn" and "v@" but not to
  // "mi".
  const std::vector<EncodeCase> cases = {
      {"bn", "42", 0, "bn000042"},
      {"v@", "405", 0, "v@000405"},
      {"mi", "7", 0, "mi7"},
      {"st", std::string(249, 'a'), 0, "st" + RS + std::string(249, 'a') + RS},
      // Lengths are the peer's to refuse: these go out as they are.
      {"st", std::string(250, 'a'), 0, "st" + RS + std::string(250, 'a') + RS},
      {"bn", "1234567", 0, "bn1234567"},
      {"bn", "", 0, "bn000000"},
      {"mi", "", 0, "mi"},
      {"tm", "2024:01:02:03:04", 0, "tm2024:01:02:03:04"},
      {"tm", "2024:01:02:03:04:05", 0, "tm2024:01:02:03:04:05"},
      {"fd", "EM" + RS, 0, "fd" + RS + "3" + RS + "EM" + RS},
      // Data the peer would read as further fields.
      {"or", "a" + RS + "b", VEXACOMM_E_PARSE, ""},
      {"ci", "12a", VEXACOMM_E_PARSE, ""},
      {"bn", "1stConnectionTest", VEXACOMM_E_PARSE, ""},
      {"tm", "2024:01:02:03:04:05bn000042", VEXACOMM_E_PARSE, ""},
      {"xx", "raw", VEXACOMM_E_PARSE, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " '" + c.data + "'");
    VexaCommParser p;
    CBinaryBuffer out;
    EXPECT_EQ(p.Msg2Bin(Msg("ER", {{c.key, c.data}}), out), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(Bytes(out), "ER" + c.wire + "EM");
    }
  }
}

// Each of these is encoded with result 0 and refused on decoding: no digits, 250 bytes where 249
// is the limit, seven digits where six are allowed, and a time of 16 characters where 19 are
// needed.
TEST(Codec, WhatTheEncoderSendsOutsideTheLimitsTheDecoderRefuses) {
  for (const auto& field : std::vector<std::pair<const char*, std::string>>{
           {"mi", ""}, {"st", std::string(250, 'a')}, {"bn", "1234567"}, {"tm", "2024:01:02:03:04"}}) {
    SCOPED_TRACE(field.first);
    VexaCommParser p;
    CBinaryBuffer out;
    ASSERT_EQ(p.Msg2Bin(Msg("ER", {{field.first, field.second}}), out), 0);
    VexaCommMsg back;
    int mi = 0;
    EXPECT_EQ(p.Bin2Msg(out, back, mi), VEXACOMM_E_PARSE);
  }
}

struct DecodeCase {
  std::string name;
  std::string bytes;
  int rc;
};

TEST(Codec, DecoderRefusesWhatBreaksTheRules) {
  // The limit for delimited data depends on the field: "st" ends at 249 bytes, while "id" still
  // passes with 254. "EM" ends a message only at the very end of the input; with a byte after it,
  // it is read as a field key and refused as such. The decoder does not fold case, unlike MakeKey.
  const std::vector<DecodeCase> cases = {
      {"delimited 249", "ERst" + RS + std::string(249, 'a') + RS + "EM", 0},
      {"delimited 250", "ERst" + RS + std::string(250, 'a') + RS + "EM", VEXACOMM_E_PARSE},
      {"id 254", "RPid" + RS + std::string(254, 'a') + RS + "EM", 0},
      {"counted holds RS and EM", "BDfd" + RS + "5" + RS + "a" + RS + "EMbEM", 0},
      {"counted longer than input", "BDfd" + RS + "9" + RS + "abcEM", VEXACOMM_E_PARSE},
      {"time 19", "RTtm2024:01:02:03:04:05EM", 0},
      {"time four colons", "RTtm2024:01:02:03:0405EM", VEXACOMM_E_PARSE},
      {"lower-case message key", "rbEM", VEXACOMM_E_MSGKEY},
      {"unknown message key", "XQEM", VEXACOMM_E_MSGKEY},
      {"field key Bn", "RBBn000042EM", VEXACOMM_E_FIELDKEY},
      {"field key b1", "RBb1000042EM", VEXACOMM_E_FIELDKEY},
      {"end word plus a byte", "RBbn000042EMx", VEXACOMM_E_FIELDKEY},
      {"no end word", "RBbn000042", VEXACOMM_E_PARSE},
      {"numeric without digits", "RBbnEM", VEXACOMM_E_PARSE},
      {"key not in table", "RBxxEM", VEXACOMM_E_PARSE},
      {"one byte", "R", VEXACOMM_E_PARSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VexaCommMsg m;
    EXPECT_EQ(Decode(c.bytes, m), c.rc);
  }
  // The count of 5 covers a, the separator, E, M and b, so neither the separator nor the end word
  // inside the data may cut it short.
  VexaCommMsg counted;
  ASSERT_EQ(Decode("BDfd" + RS + "5" + RS + "a" + RS + "EMbEM", counted), 0);
  EXPECT_EQ(Field(counted, 0), "a" + RS + "EMb");
}

// The ID parameter is read and written: 34 is stored by the first call and added by the second to
// a message that has none. Where a message brings its own ID, nothing is added, hence two fields
// and not three.
TEST(Codec, MachineIdTravelsWithTheConnection) {
  int mi = 0;
  VexaCommParser p;
  VexaCommMsg first;
  ASSERT_EQ(p.Bin2Msg(Buffer("ERmi12mi34EM"), first, mi), 0);
  EXPECT_EQ(mi, 34);  // the last one counts
  EXPECT_EQ(first.GetDataFieldCount(), 2);
  VexaCommMsg second;
  ASSERT_EQ(p.Bin2Msg(Buffer("RTEM"), second, mi), 0);
  ASSERT_EQ(second.GetDataFieldCount(), 1);
  EXPECT_EQ(Field(second, 0), "34");
}

TEST(Codec, PictureDataIsSpooledToAFileThatHoldsItExactly) {
  // The process ID keeps runs at the same time apart, and the removal clears what an earlier run
  // may have left.
  auto dir = std::filesystem::temp_directory_path() / ("vexacomm_spool_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  // Separator, end word and zero bytes inside the picture would each spoil the file if the data
  // were read up to a mark and not by its length.
  std::string picture = "\xFF\xD8" + RS + "EM" + std::string(1000, '\0') + "EM";
  VexaCommParser p(std::u16string(dir.u16string()).c_str());
  VexaCommMsg m;
  int mi = 0;
  std::string wire =
      "PDid" + RS + "x.jpg" + RS + "fd" + RS + std::to_string(picture.size()) + RS + picture + "EM";
  ASSERT_EQ(p.Bin2Msg(Buffer(wire), m, mi), 0);
  // For a "PD" message the "fd" field holds the path of the written file, not the picture.
  std::string path = Field(m, 1);
  EXPECT_EQ(path.rfind((dir / "tmp" / "pic").string(), 0), 0u) << path;
  std::ifstream in(path, std::ios::binary);
  std::string spooled((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(spooled, picture);
  std::filesystem::remove_all(dir);
}

// A peer's message of many picture fields, or one that breaks off after a picture, must not leave
// files behind: one picture a message, and what a failed decode spooled is removed.
TEST(Codec, APictureMessageSpoolsOnePictureAndNothingOnFailure) {
  auto dir = std::filesystem::temp_directory_path() / ("vexacomm_spool_many_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  VexaCommParser p(std::u16string(dir.u16string()).c_str());
  // A picture field of length zero, which keeps the message of 2000 fields small.
  const std::string empty = "fd" + RS + RS;
  std::string many = "PD";
  for (int i = 0; i < 2000; ++i) many += empty;
  // The picture is complete here, but "id" is followed directly by the end word, so decoding fails
  // after the file was written.
  const std::string truncated = "PDfd" + RS + "3" + RS + "abc" + "id";
  for (const std::string& wire : {many + "EM", truncated + "EM"}) {
    VexaCommMsg m;
    int mi = 0;
    EXPECT_EQ(VEXACOMM_E_PARSE, p.Bin2Msg(Buffer(wire), m, mi));
    const auto spool = dir / "tmp";
    // Both outcomes are right: the folder was never made, or it was emptied again.
    EXPECT_TRUE(!std::filesystem::exists(spool) || std::filesystem::is_empty(spool));
  }
  VexaCommMsg one;
  int mi = 0;
  // The same empty picture is accepted when alone, so the long message was refused for its number
  // of pictures and not for their size.
  ASSERT_EQ(0, p.Bin2Msg(Buffer("PD" + empty + "EM"), one, mi));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir / "tmp"), {}));
  // After a successful decode the file stays until the receiver of the message removes it this
  // way.
  VexaCommParser::RemoveSpooledPictures(one);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
  std::filesystem::remove_all(dir);
}

// Swapping leaves the source empty, so neither the buffer nor the field may be expected to keep
// its content after being handed over.
TEST(Codec, FieldsAndMessagesSwapWithoutCopying) {
  CBinaryBuffer data = Buffer("abc");
  VexaCommDataField f;
  f.SetSwapped(DFKEY_ID, data);
  EXPECT_EQ(data.GetSize(), 0u);
  VexaCommMsg m;
  m.AddDataFieldSwap(f);
  EXPECT_EQ(f.GetKey(), DFKEY_NONE);
  EXPECT_EQ(f.GetData().GetSize(), 0u);
  EXPECT_EQ(m.GetDataField(1).GetKey(), DFKEY_NONE);  // past the end: the shared empty field
  VexaCommMsg copy(m);
  EXPECT_EQ(copy, m);
}

// Large file data is sent from the message and taken over on receipt; the bytes on the wire
// and the decoded message are those of the copying forms.
TEST(Codec, LargeFileDataTravelsInPiecesAndIsTakenOver) {
  const std::string big(70000, 'q'), bigger(300000, 'z');
  // Covers small data, large data followed by a field, large data at the end, and two large fields
  // with another between them.
  const VexaCommMsg cases[] = {
      Msg("BD", {{"fd", "small"}, {"mi", "7"}}),
      Msg("BD", {{"fd", big}, {"mi", "7"}}),
      Msg("BD", {{"mi", "7"}, {"fd", big}}),
      Msg("BD", {{"fd", big}, {"st", "between"}, {"fd", bigger}, {"mi", "7"}}),
  };
  VexaCommParser p;
  for (const VexaCommMsg& m : cases) {
    CBinaryBuffer whole, head;
    std::vector<VexaCommPiece> pieces;
    ASSERT_EQ(p.Msg2Bin(m, whole), VEXACOMM_OK);
    ASSERT_EQ(p.Msg2Pieces(m, head, pieces), VEXACOMM_OK);
    std::string joined;
    // Pieces hold pointers, so the message and head must stay alive and unchanged until they have
    // been read.
    for (const VexaCommPiece& piece : pieces)
      joined.append(reinterpret_cast<const char*>(piece.data), piece.length);
    EXPECT_EQ(joined, Bytes(whole));
    // Nine bytes reach past the field key into the framing: for the large data they end within the
    // length, after "7000" of "70000".
    EXPECT_EQ(VexaCommWireHead(pieces, 9), Bytes(whole).substr(0, 9));

    VexaCommMsg copied, taken;
    int mi = 0, takenMi = 0;
    ASSERT_EQ(p.Bin2Msg(whole, copied, mi), VEXACOMM_OK);
    // Works on a copy because Bin2MsgSwap can empty its input, and whole is still needed below.
    CBinaryBuffer in = whole;
    ASSERT_EQ(p.Bin2MsgSwap(in, taken, takenMi), VEXACOMM_OK);
    EXPECT_EQ(taken, copied);
    EXPECT_EQ(takenMi, 7);
    // The input is emptied just when it held large data: true for three cases, while the small
    // message leaves it as it was.
    EXPECT_EQ(in.GetSize() == 0, whole.GetSize() > big.size());

    // Cut short after the large data: refused as the copying form refuses it.
    CBinaryBuffer cut;
    // The two bytes cut off are the end word, so all fields are complete and only the end is
    // missing.
    cut.Append(whole.GetData(), whole.GetSize() - 2);
    VexaCommMsg refused;
    EXPECT_EQ(p.Bin2MsgSwap(cut, refused, mi), VEXACOMM_E_PARSE);
  }
}

}  // namespace
