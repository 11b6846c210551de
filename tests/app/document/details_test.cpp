/*
 * Checks how detail values, field definitions and tags are stored, copied, streamed and loaded
 * from the profile. Streams are spelled by hand with Spell, run through a reader or writer, and
 * compared with expected bytes or with a second route to the same result. For values, ReadOut
 * turns a whole reading, error included, into one text, so that memory, shared-bytes and general
 * archives can be set side by side. Values read from shared bytes may stay undecoded, and IsStored
 * shows which calls end that state. The profile test writes values as it goes, so its steps depend
 * on their order.
 */
#include "document/details.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "document/archivesharedbytes.h"
#include "document/detailsprofile.h"
#include "document/detailstext.h"
#include "registry/profile.h"
#include "streamfixture.h"

using namespace fixture;

namespace {

CDetailField Field(const char16_t* id, const char16_t* name, int32_t type = 0, int32_t special = 0) {
  CDetailField f;
  f.ID = id;
  f.Name = name;
  f.Type = type;
  f.Special = special;
  return f;
}

TEST(DetailValues, SetValueStoresEmptyOnceAndRemovesStored) {
  CDetailValues values;
  values.SetValue(u"a", _variant_t());
  EXPECT_TRUE(values.Exists(u"a"));
  values.SetValue(u"a", _variant_t(5));
  EXPECT_EQ(values.GetValue(u"a").lVal, 5);
  // The same empty value that created the entry above now removes it, because the key is already
  // stored.
  values.SetValue(u"a", _variant_t());
  EXPECT_FALSE(values.Exists(u"a"));
  // A missing key also reads as VT_EMPTY, so only Exists can tell it from a stored empty value.
  EXPECT_EQ(values.GetValue(u"missing").vt, VT_EMPTY);
}

TEST(DetailValues, CopiesAreIsolated) {
  CDetailValues a;
  a.SetValue(u"f", _variant_t(1));
  CDetailValues b = a;
  // Copies share one set of data until one of them is changed; the SetValue below has to detach b
  // first, or a would change with it.
  EXPECT_TRUE(b.SharesDataWith(a));
  b.SetValue(u"f", _variant_t(2));
  EXPECT_EQ(a.GetValue(u"f").lVal, 1);
  EXPECT_EQ(b.GetValue(u"f").lVal, 2);

  const CDetailValues c = a.WithValue(u"g", _variant_t(3));
  EXPECT_FALSE(a.Exists(u"g"));
  EXPECT_TRUE(c.Exists(u"g"));

  CDetailValues d = a;
  // Here d still shares its data with a. Reading a stream of no values must empty d alone, without
  // clearing the shared data under a.
  ReadFrom(Spell().noValues(), [&](Archive& ar) { ReadDetailValues(ar, d); });
  EXPECT_EQ(d.GetCount(), 0);
  EXPECT_EQ(a.GetValue(u"f").lVal, 1);
}

// Entries out of order or repeated read as successive SetValue calls would leave them.
TEST(DetailValues, ReaderAppliesEntriesInStreamOrder) {
  const auto i4 = [](Spell& s, uint32_t v) -> Spell& { return s.u16(VT_I4).u32(v); };
  Spell s;
  // The count is the number of entries in the stream, 6, and not the number left afterwards, which
  // is 3.
  s.u16(0x0100).u32(6);
  i4(s.id("10"), 1);
  i4(s.id("9"), 2);
  i4(s.id("11"), 3);
  i4(s.id("009"), 4);  // the same key as "9"
  // "11" is already stored, so the empty value removes it, while "12" below is new and stays as an
  // empty entry.
  s.id("11").u16(VT_EMPTY);
  s.id("12").u16(VT_EMPTY);
  CDetailValues values;
  ReadFrom(s, [&](Archive& ar) { ReadDetailValues(ar, values); });
  // Copying the map into a vector lets one comparison check keys, types and order. "9" comes
  // before "10" because numeric identifiers sort by value, not as text.
  std::vector<std::pair<CString, VARTYPE>> entries;
  for (const auto& [id, value] : values.GetMap()) entries.emplace_back(id, value.vt);
  const std::vector<std::pair<CString, VARTYPE>> expected = {
      {u"9", VT_I4}, {u"10", VT_I4}, {u"12", VT_EMPTY}};
  EXPECT_EQ(entries, expected);
  // The later entry "009" has replaced the 2 read for "9", without adding a second key.
  EXPECT_EQ(values.GetValue(u"9").lVal, 4);
  EXPECT_EQ(values.GetValue(u"10").lVal, 1);
}

// An archive over bytes that is not a memory archive, so that values are read by the general readers.
class PlainBytes : public Archive {
 public:
  explicit PlainBytes(const Bytes& bytes) : m_bytes(bytes) {}
  int Read(void* buffer, int count) override {
    // A request past the end is cut to what is left: 20 bytes asked with 2 remaining gives 2, and
    // the next call gives 0.
    const int n = std::min(count, int(m_bytes.size() - m_at));
    if (n <= 0) return 0;
    std::memcpy(buffer, m_bytes.data() + m_at, size_t(n));
    m_at += size_t(n);
    return n;
  }
  int Write(const void*, int) override { return 0; }
  int Seek(int offset, int) override { return int(m_at = size_t(offset)); }
  unsigned SetSize(unsigned size) override { return size; }

 private:
  Bytes m_bytes;
  size_t m_at = 0;
};

// Values, and the error of a damaged stream, as one text, so that two readings compare whole.
std::string ReadOut(Archive& ar) {
  // Declared outside the try block, so entries read before an error are still listed after the
  // error text.
  CDetailValues values;
  std::string out;
  try {
    ReadDetailValues(ar, values);
  } catch (const Archive::Exception& e) {
    out = std::string("thrown ") + e.what() + "; ";
  }
  for (const auto& [id, value] : values.GetMap()) {
    out += CStringA(id).GetString();
    out += "=" + std::to_string(value.vt) + ":";
    // A type without a case here, such as VT_EMPTY or VT_NULL, shows just its number, as in
    // "a=0:".
    switch (value.vt) {
      case VT_BSTR:
        // The length comes from SysStringLen and not from a terminator, so characters behind an
        // embedded zero reach the conversion too.
        out += value.bstrVal ? CStringA(CString(value.bstrVal, int(SysStringLen(value.bstrVal)))).GetString()
                             : "(null)";
        // The byte length exposes an odd trailing byte that the character count hides: 3 bytes
        // count as 1 character but print as "/3". It also separates a null string, "(null)/0",
        // from an empty one, "/0".
        out += "/" + std::to_string(value.bstrVal ? SysStringByteLen(value.bstrVal) : 0);
        break;
      case VT_I2:
      case VT_BOOL:
        out += std::to_string(value.iVal);
        break;
      case VT_I4:
        out += std::to_string(value.lVal);
        break;
      case VT_R4:
        out += std::to_string(value.fltVal);
        break;
      case VT_R8:
      case VT_DATE:
        out += std::to_string(value.dblVal);
        break;
      case VT_UI1:
        out += std::to_string(value.bVal);
        break;
    }
    out += " ";
  }
  return out;
}

// The reader takes the usual entries straight from a memory archive's bytes and leaves the others to
// the general readers: both ways give the same values, and the same error where the bytes are damaged.
TEST(DetailValues, StraightAndGeneralReadersAgree) {
  // Spells a text value as its byte count followed by two bytes per character and no terminator:
  // "value text" has 10 characters and is written with a count of 20.
  const auto text = [](Spell& s, const char* t) -> Spell& {
    s.u16(VT_BSTR).u32(uint32_t(2 * std::strlen(t)));
    for (const char* c = t; *c; ++c) s.u16(uint16_t(*c));
    return s;
  };
  Spell usual;
  // Must equal the number of entries spelled below, because the damaged cases are built on this
  // stream being complete. The 14 entries leave 13 values, since "009" lands on "9".
  usual.u16(0x0100).u32(14);
  usual.id("a").u16(VT_EMPTY);
  usual.id("b").u16(VT_NULL);
  usual.id("c").u16(VT_I2).u16(0xFFFE);
  usual.id("d").u16(VT_BOOL).u16(0xFFFF);
  usual.id("e").u16(VT_I4).u32(70000);
  usual.id("f").u16(VT_R8).f64(2.5);
  usual.id("g").u16(VT_DATE).f64(45000.5);
  text(usual.id("h"), "value text");
  usual.id("i").u16(VT_BSTR).u32(0);
  usual.id("j").u16(VT_BSTR).u32(3).u8('x').u8(0).u8('y');  // odd byte count
  usual.id("9").u16(VT_I4).u32(9);
  usual.id("10").u16(VT_I4).u32(10);
  usual.u16(0x0105).str("k").u16(VT_R4).f32(1.5f);  // minor version ignored
  usual.id("009").u16(VT_I4).u32(99);               // the same key as "9"
  const Bytes base = usual;

  // Builds a variant of the base stream with further entries at its end. The count sits at offset
  // 2, behind the two-byte version, and is overwritten with 14 plus the number claimed, which may
  // be more than the tail really holds.
  const auto with = [&](const Spell& tail, uint32_t count) {
    Bytes b = base;
    const uint32_t n = 14 + count;
    std::memcpy(b.data() + 2, &n, 4);
    b.insert(b.end(), tail.b.begin(), tail.b.end());
    return b;
  };
  // Case 0 is whole. Cases 1 to 3 add identifiers outside ASCII and a one-byte value, each
  // followed or formed so that reading must go on correctly. Case 4 has a refused major version
  // and case 5 a type number of 0x4242. The rest end early: 6 claims 20 text bytes and holds 2, 7
  // has 4 of the 8 bytes of a double, 8 stops after the identifier, and 9 counts 15 entries where
  // 14 exist.
  const Bytes cases[] = {
      base,
      with(Spell().u16(0x0100).str("\xE9t\xE9").u16(VT_I4).u32(1).id("z").u16(VT_I4).u32(2), 2),
      with(Spell().u16(0x0100).u8(0xFF).u16(0xFFFE).u8(2).u16(u'w').u16(0x263A).u16(VT_I4).u32(3), 1),
      with(Spell().id("u").u16(VT_UI1).u8(7).id("v").u16(VT_I4).u32(4), 2),
      with(Spell().u16(0x0200).str("bad").u16(VT_I4).u32(5), 1),
      with(Spell().id("s").u16(0x4242), 1),
      with(Spell().id("t").u16(VT_BSTR).u32(20).u16('a'), 1),
      with(Spell().id("t").u16(VT_R8).u32(1), 1),
      with(Spell().id("t"), 1),
      with(Spell(), 1),
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    ArchiveMemory memory(cases[i].data(), int(cases[i].size()));
    ArchiveSharedBytes shared(std::make_shared<const Bytes>(cases[i]));
    PlainBytes plain(cases[i]);
    const std::string straight = ReadOut(memory), kept = ReadOut(shared), general = ReadOut(plain);
    EXPECT_EQ(straight, general) << "case " << i;
    EXPECT_EQ(kept, general) << "case " << i;
    // The entry "h" precedes the added tails, so it must show up in each case. Without this check,
    // readers that all failed at the first byte would count as agreeing.
    EXPECT_NE(straight.find("h=8:value text"), std::string::npos) << "case " << i << ": " << straight;
    if (i == 0) {
      // Equal values do not prove that the same bytes were consumed, so for the undamaged stream
      // the position must also have reached the end.
      EXPECT_EQ(memory.GetPosition(), memory.GetSize());
      EXPECT_EQ(shared.GetPosition(), shared.GetSize());
    }
  }
}

// The writer gathers entries of the usual form itself and hands the others to the general writers:
// the bytes are those of the general writers for every form.
TEST(DetailValues, GatheredAndGeneralWritersAgree) {
  CDetailValues values;
  const auto set = [&](const CString& id, VARTYPE vt, auto apply) {
    _variant_t v;
    apply(v);
    // The type is set after the payload. A real text goes through the _variant_t constructor
    // instead, because the variant frees its string when destroyed.
    v.vt = vt;
    values.SetValue(id, v);
  };
  set(u"a", VT_NULL, [](VARIANT&) {});
  set(u"b", VT_I2, [](VARIANT& v) { v.iVal = -2; });
  set(u"c", VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; });
  set(u"d", VT_I4, [](VARIANT& v) { v.lVal = 70000; });
  set(u"e", VT_ERROR, [](VARIANT& v) { v.scode = 0x80004005; });
  set(u"f", VT_R4, [](VARIANT& v) { v.fltVal = 1.5f; });
  set(u"g", VT_R8, [](VARIANT& v) { v.dblVal = 2.25; });
  set(u"h", VT_DATE, [](VARIANT& v) { v.date = 45000.5; });
  set(u"i", VT_UI1, [](VARIANT& v) { v.bVal = 7; });
  set(u"j", VT_CY, [](VARIANT& v) { v.cyVal.int64 = 123456789; });
  values.SetValue(u"k", _variant_t(u"text"));
  set(u"l", VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; });
  values.SetValue(u"\u00e9t\u00e9", _variant_t(1L));
  // A length byte of 0xFF announces the longer string form, so 254 is the greatest length that
  // fits the one-byte prefix and 255 the first that does not.
  values.SetValue(CString(u'x', 254), _variant_t(2L));
  values.SetValue(CString(u'y', 255), _variant_t(3L));
  // The key is new, so the empty value is stored and has to be written like the others.
  values.SetValue(u"7", _variant_t());
  // The reference bytes are put together step by step: version, count, then identifier and variant
  // for each entry in map order.
  const Bytes general = Written([&](Archive& ar) {
    ar.WriteSchema(0x0100);
    ar.WriteDword(DWORD(values.GetCount()));
    for (const auto& [id, value] : values.GetMap()) {
      WriteObjectID(ar, id);
      ar.WriteVariant(value);
    }
  });
  EXPECT_EQ(Written([&](Archive& ar) { WriteDetailValues(ar, values); }), general);
}

// Entries in their usual form and in order are kept as their bytes and decoded when first asked
// for: the values then are those read at once, and copies and changes see them as well.
TEST(DetailValues, KeptBytesAnswerAsValuesReadAtOnce) {
  Spell s;
  s.u16(0x0100).u32(5);
  // The identifiers stand in map order, numbers by value and then "B" before "a". That order is a
  // condition for the entries to be kept as bytes.
  s.id("2").u16(VT_I4).u32(7);
  s.id("10").u16(VT_BSTR).u32(4).u16('o').u16('k');
  s.id("B").u16(VT_R8).f64(2.5);
  s.id("a").u16(VT_EMPTY);
  s.id("b").u16(VT_BSTR).u32(0);
  s.u32(0xC0FFEE);  // what follows the values
  const Bytes bytes = s;
  const auto block = std::make_shared<const Bytes>(bytes);
  // Each call returns fresh, undecoded values over the same block. The word behind them must come
  // out intact, which shows that the reader skipped exactly the entries even though it did not
  // decode them. The archive is gone by the time the values are used.
  const auto read = [&] {
    ArchiveSharedBytes ar(block);
    CDetailValues values;
    ReadDetailValues(ar, values);
    DWORD after = 0;
    ar.ReadDword(after);
    EXPECT_EQ(after, 0xC0FFEEu);
    return values;
  };
  ArchiveMemory memory(bytes.data(), int(bytes.size()));
  const std::string atOnce = ReadOut(memory);

  CDetailValues kept = read();
  EXPECT_TRUE(kept.GetMap().IsStored());
  // The count is answered without decoding, as the second IsStored check confirms. GetValue
  // further down is the first call that needs the entries themselves.
  EXPECT_EQ(kept.GetCount(), 5);
  EXPECT_TRUE(kept.GetMap().IsStored());
  // The copy is taken while the entries are still bytes, and must equal the original after that
  // one has been decoded.
  const CDetailValues copy = kept;
  EXPECT_EQ(kept.GetValue(u"10").vt, VT_BSTR);
  EXPECT_FALSE(kept.GetMap().IsStored());
  EXPECT_TRUE(copy.GetMap() == kept.GetMap());

  CDetailValues changed = read();
  // A change to undecoded values has to bring in the stored entries first: 5 stored plus "3" gives
  // 6, and "2" still holds 7.
  changed.SetValue(u"3", _variant_t(3L));
  EXPECT_EQ(changed.GetCount(), 6);
  EXPECT_EQ(changed.GetValue(u"2").lVal, 7);
  CDetailValues::Map stored;
  // The entries start behind the 2-byte version and 4-byte count, hence 6. The length leaves out
  // those 6 bytes and the 4 of the trailing word, hence 10.
  stored.KeepStored(block, block->data() + 6, bytes.size() - 10, 5);
  CDetailValues::Map moved(std::move(stored));
  EXPECT_TRUE(moved.IsStored());
  // Moving takes the stored bytes along and leaves the source empty, so it must not go on
  // reporting five entries.
  EXPECT_TRUE(stored.empty());
  EXPECT_TRUE(moved == kept.GetMap());

  // Several threads asking at once decode once and see the same entries.
  const CDetailValues shared = read();
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own element and no lock is needed.
  // The elements are read only after the joins.
  std::vector<int> seen(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(
        [&, t] { seen[t] = int(std::distance(shared.GetMap().begin(), shared.GetMap().end())); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(seen, std::vector<int>(4, 5));

  // The block has served many readings by now, so this also shows that decoding left its bytes
  // unchanged.
  ArchiveSharedBytes again(block);
  EXPECT_EQ(ReadOut(again), atOnce);
  // Cut short anywhere, or with a byte changed, the bytes are refused or read as a memory archive
  // over them reads them.
  for (size_t cut = 0; cut < bytes.size() - 4; ++cut) {
    Bytes damaged(bytes.begin(), bytes.begin() + cut);
    ArchiveSharedBytes shared(std::make_shared<const Bytes>(damaged));
    ArchiveMemory plain(damaged.data(), int(damaged.size()));
    EXPECT_EQ(ReadOut(shared), ReadOut(plain)) << "cut at " << cut;
    damaged = bytes;
    // Flips the highest and lowest bit of a single byte in a stream of full length, so damage is
    // tested apart from truncation. A version byte of 0x01, for example, becomes 0x80.
    damaged[cut] ^= 0x81;
    ArchiveSharedBytes sharedChanged(std::make_shared<const Bytes>(damaged));
    ArchiveMemory plainChanged(damaged.data(), int(damaged.size()));
    EXPECT_EQ(ReadOut(sharedChanged), ReadOut(plainChanged)) << "changed at " << cut;
  }

  // Written unread, as read, or decoded: the same bytes, those of the stream.
  const Bytes stream(bytes.begin(), bytes.end() - 4);
  const CDetailValues unread = read();
  EXPECT_EQ(Written([&](Archive& ar) { WriteDetailValues(ar, unread); }), stream);
  // Writing must not decode: the stored entries can go out as they are.
  EXPECT_TRUE(unread.GetMap().IsStored());
  EXPECT_EQ(Written([&](Archive& ar) { WriteDetailValues(ar, kept); }), stream);
  // An identifier's minor version is not written back: such bytes are written from the values.
  Bytes minor = bytes;
  // Byte 6 is the low byte of the first identifier's version, which turns 0x0100 into 0x0105. The
  // entries are still kept as bytes, but copying them out unchanged would carry the 5 along,
  // whereas the expected stream has 0.
  minor[6] = 0x05;
  CDetailValues fromMinor;
  ArchiveSharedBytes minorAr(std::make_shared<const Bytes>(minor));
  ReadDetailValues(minorAr, fromMinor);
  EXPECT_TRUE(fromMinor.GetMap().IsStored());
  EXPECT_EQ(Written([&](Archive& ar) { WriteDetailValues(ar, fromMinor); }), stream);
}

// A label made while the values are still their stored bytes reads as one made from the decoded
// values: odd, zero-holding and long texts, numbers in text fields, texts in number fields, empty
// values, a global identifier, fields with no value or an equivalent identifier.
TEST(DetailValues, LabelsOfStoredValuesReadAsOfDecodedOnes) {
  std::string longText(300, 'w');
  longText[150] = 'q';
  Spell s;
  s.u16(0x0100).u32(12);
  s.id("2").u16(VT_I4).u32(7);
  s.id("3").u16(VT_BSTR).u32(4).u16('o').u16('k');
  s.id("4").u16(VT_BSTR).u32(4).u16('1').u16('2');
  // Three characters with a zero in the middle. The last check of this test shows that a label
  // takes only the "a" before it.
  s.id("5").u16(VT_BSTR).u32(6).u16('a').u16(0).u16('b');
  // Three bytes make one and a half characters, so the text cannot be treated as whole 16-bit
  // units.
  s.id("6").u16(VT_BSTR).u32(3).u8('x').u8('y').u8('z');
  s.id("7").u16(VT_BSTR).u32(0);
  s.id("8").u16(VT_EMPTY);
  s.id("9").u16(VT_BSTR).u32(2).u16('g');
  s.id("10").u16(VT_R8).f64(2.5);
  s.id("B").u16(VT_BSTR).u32(uint32_t(2 * longText.size()));
  for (char c : longText) s.u16(uint16_t(c));
  s.id("a").u16(VT_BSTR).u32(6).u16('e').u16(0xE9).u16('!');
  s.id("c").u16(VT_BOOL).u16(0xFFFF);
  const auto block = std::make_shared<const Bytes>(Bytes(s));
  const auto read = [&] {
    ArchiveSharedBytes ar(block);
    CDetailValues values;
    ReadDetailValues(ar, values);
    return values;
  };
  const CDetailValues decoded = read();
  // The result is not used; the call is there to force decoding, which the next line confirms.
  decoded.GetValue(u"2");
  ASSERT_FALSE(decoded.GetMap().IsStored());
  // Pairs each identifier with the field type at the same index. The first case follows the stored
  // order. The second jumps about, asks for "1" and "z", which have no value, and uses "07" for
  // the stored "7". The third asks for "5" twice, and the last has no fields at all.
  const struct {
    std::vector<const char16_t*> ids;
    std::vector<int32_t> types;
  } cases[] = {
      {{u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"B", u"a", u"c"},
       {DETAIL_TYPE_TEXT, DETAIL_TYPE_TEXT, DETAIL_TYPE_TEXT, DETAIL_TYPE_TEXT, DETAIL_TYPE_TEXT, DETAIL_TYPE_TEXT,
        DETAIL_TYPE_TEXT, DETAIL_TYPE_GID, DETAIL_TYPE_TEXT, DETAIL_TYPE_TEXT, DETAIL_TYPE_TEXT, DETAIL_TYPE_TEXT}},
      {{u"c", u"a", u"10", u"1", u"3", u"4", u"07", u"B", u"z"},
       {DETAIL_TYPE_YESNO, DETAIL_TYPE_TEXT, DETAIL_TYPE_NUMBER, DETAIL_TYPE_TEXT, DETAIL_TYPE_INTEGER,
        DETAIL_TYPE_INTEGER, DETAIL_TYPE_TEXT, DETAIL_TYPE_DATE, DETAIL_TYPE_TEXT}},
      {{u"6", u"5", u"2", u"5", u"a", u"0"},
       {DETAIL_TYPE_INTEGER, DETAIL_TYPE_TEXT, DETAIL_TYPE_NUMBER, DETAIL_TYPE_TEXT, DETAIL_TYPE_TEXT, DETAIL_TYPE_TEXT}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    CDetailFields fields;
    for (size_t i = 0; i < c.ids.size(); ++i) {
      CString name(c.ids[i]);
      // Field names must be unique while identifiers may repeat. The letter of the position keeps
      // them apart: the two fields "5" in the third case are named "5b" and "5d".
      name += CString(std::u16string(1, char16_t(u'a' + i)).c_str());
      fields.Add(Field(c.ids[i], name.GetString(), c.types[i]));
    }
    // Read anew for each case, so no earlier label can have decoded the values.
    const CDetailValues stored = read();
    ASSERT_TRUE(stored.GetMap().IsStored());
    const CString label = FormatDetails(u"@<>[, ]", fields, stored);
    // Making the label has to work from the bytes alone, leaving the values undecoded.
    EXPECT_TRUE(stored.GetMap().IsStored());
    EXPECT_EQ(label, FormatDetails(u"@<>[, ]", fields, decoded)) << c.ids.size() << " fields";
    EXPECT_TRUE(stored.GetMap() == decoded.GetMap());
  }
  // Compares with a text written out here, since the stored and decoded routes could agree on the
  // same wrong label.
  CDetailFields all;
  for (const char16_t* id : {u"5", u"B", u"a"}) all.Add(Field(id, id));
  CString expected(u"a, ");
  expected += CString(std::u16string(longText.begin(), longText.end()).c_str());
  expected += u", e\u00e9!";
  EXPECT_EQ(FormatDetails(u"@<>[, ]", all, read()), expected);
}

TEST(DetailFields, NamesAndSpecialsAreUnique) {
  CDetailFields fields;
  fields.Add(Field(u"1", u"FirstName", 0, 2));
  fields.Add(Field(u"2", u"Email", 0, 9));
  // Names are compared without regard to case, so "firstname" collides with "FirstName" although
  // the identifier is new.
  const int sameName =
      LineIn(Thrown<CMyException>([&] { fields.Add(Field(u"3", u"firstname")); }), "detailsfields.cpp");
  // Special 9 already belongs to field "2". Special 0 is exempt, as other tests add several fields
  // that carry it.
  const int sameSpecial =
      LineIn(Thrown<CMyException>([&] { fields.Add(Field(u"4", u"Mail", 0, 9)); }), "detailsfields.cpp");
  EXPECT_GT(sameName, 0);
  EXPECT_GT(sameSpecial, 0);
  EXPECT_NE(sameName, sameSpecial);
  EXPECT_TRUE(fields.HasField(u"FIRSTNAME"));
  EXPECT_EQ(fields.GetBySpecial(9).ID, CString(u"2"));
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { fields.Lookup(u"9"); }), "detailsfields.cpp"), 0);
  // Index 2 is out of range because both refused additions left the list at two fields.
  EXPECT_THROW(fields.GetAt(2), std::out_of_range);
}

TEST(DetailFields, CopyOnWriteAndMerge) {
  CDetailFields a;
  a.Add(Field(u"1", u"Name"));
  a.Add(Field(u"2", u"Class"));
  CDetailFields b = a;
  // Removing from the copy must detach it first, so a keeps both fields.
  b.RemoveAt(0);
  EXPECT_EQ(a.GetCount(), 2);
  EXPECT_EQ(b.GetCount(), 1);
  EXPECT_FALSE(b.Exists(u"1"));
  EXPECT_TRUE(a.Exists(u"1"));

  const CDetailFields c = a.WithField(Field(u"3", u"Year"));
  EXPECT_EQ(a.GetCount(), 2);
  EXPECT_EQ(c.GetCount(), 3);

  CDetailFields other;
  other.Add(Field(u"2", u"Group"));  // same identifier as Class
  other.Add(Field(u"9", u"NAME"));   // same name as field 1
  // Fields are matched by identifier and by name. "Group" replaces "Class" through the shared
  // identifier "2", and "NAME" displaces field "1" through its name, so two fields remain, with
  // "9" behind "Group".
  a.Merge(other);
  ASSERT_EQ(a.GetCount(), 2);
  EXPECT_EQ(a.GetAt(0).Name, CString(u"Group"));
  EXPECT_EQ(a.GetAt(1).ID, CString(u"9"));
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { a.Remove(u"1"); }), "detailsfields.cpp"), 0);
}

TEST(DetailFields, StreamForm) {
  CDetailFields fields;
  CDetailField f = Field(u"7", u"Height", 2, 10);
  f.Aux1 = u"x";
  f.Scope = 0;
  f.Value = u"not stored";
  fields.Add(f);
  // After the list's version and count, each field carries its own version, identifier, name,
  // type, two auxiliary texts and special. Neither Scope nor Value is written.
  const Bytes expected =
      Spell().u16(0x0100).u32(1).u16(0x0100).id("7").str("Height").u32(2).str("x").str("").u32(10);
  EXPECT_EQ(Written([&](Archive& ar) { WriteDetailFields(ar, fields); }), expected);

  CDetailFields back;
  // Reading replaces what the list held, so this field must be gone afterwards.
  back.Add(Field(u"old", u"Old"));
  ReadFrom(expected, [&](Archive& ar) { ReadDetailFields(ar, back); });
  ASSERT_EQ(back.GetCount(), 1);
  EXPECT_EQ(back.GetAt(0).Scope, 2);
  EXPECT_TRUE(back.GetAt(0).Value.IsEmpty());
  // Scope was 0 when written but reads back as 2, so the expected field needs 2 as well. Its Value
  // still holds a text that the field read back lacks, which shows that equality ignores Value.
  f.Scope = 2;
  CDetailFields scoped;
  scoped.Add(f);
  EXPECT_TRUE(back == scoped);
}

TEST(DetailTags, FifthEntryIsNotStored) {
  CDetailTags tags;
  tags.entries[0] = {0, u"C"};
  tags.entries[1] = {1, u"ignored"};
  tags.entries[4] = {0, u"friendly"};
  // An outer version is followed by four entries of version, flag and text. The text of entry 1 is
  // written even though its flag is 1.
  const Bytes expected = Spell()
                             .u16(0x0100)
                             .u16(0x0100)
                             .u8(0)
                             .str("C")
                             .u16(0x0100)
                             .u8(1)
                             .str("ignored")
                             .u16(0x0100)
                             .u8(0)
                             .str("")
                             .u16(0x0100)
                             .u8(0)
                             .str("");
  EXPECT_EQ(Written([&](Archive& ar) { WriteDetailTags(ar, tags); }), expected);
  CDetailTags back;
  ReadFrom(expected, [&](Archive& ar) { ReadDetailTags(ar, back); });
  EXPECT_TRUE(back.entries[4].Text.IsEmpty());
  tags.entries[1].Text = u"other";  // an entry without text compares by its flag only
  tags.entries[4] = CDetailTag();
  EXPECT_TRUE(back == tags);
}

TEST(Details, RefusedMajors) {
  const struct {
    Bytes bytes;
    const char* file;
  } cases[] = {
      {Spell().u16(0x0200).u32(0), "detailsfields.cpp"},
      {Spell().u16(0x0100).u32(1).u16(0x0200), "detailsfields.cpp"},
      {Spell().u16(0x0200).u32(0), "detailsvalues.cpp"},
      {Spell().u16(0x0200), "details.cpp"},
      {Spell().u16(0x0200), "detailstags.cpp"},
      {Spell().u16(0x0100).u16(0x0200), "detailstags.cpp"},
  };
  // Matched to the cases by index, so both arrays must keep the same order and length. The second
  // case passes the list's version and count of 1, and is refused only at the field's own version.
  const std::function<void(Archive&)> readers[] = {
      [](Archive& ar) {
        CDetailFields f;
        ReadDetailFields(ar, f);
      },
      [](Archive& ar) {
        CDetailFields f;
        ReadDetailFields(ar, f);
      },
      [](Archive& ar) {
        CDetailValues v;
        ReadDetailValues(ar, v);
      },
      [](Archive& ar) {
        CDetails d;
        ReadDetails(ar, d);
      },
      [](Archive& ar) {
        CDetailTags t;
        ReadDetailTags(ar, t);
      },
      [](Archive& ar) {
        CDetailTags t;
        ReadDetailTags(ar, t);
      },
  };
  int lines[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string what = Thrown<Archive::BadSchema>([&] { ReadFrom(cases[i].bytes, readers[i]); });
    lines[i] = LineIn(what, cases[i].file);
    EXPECT_GT(lines[i], 0) << cases[i].file << ": " << what;
  }
  // The outer and the inner record of one file are refused by different checks.
  EXPECT_NE(lines[0], lines[1]);
  EXPECT_NE(lines[4], lines[5]);
}

TEST(Details, FormatGID) {
  BYTE zero[16] = {};
  // The 128 bits are taken six at a time: 21 characters cover 126 bits and a 22nd holds the last
  // two.
  EXPECT_EQ(FormatGID(zero).GetStdString(), std::string(22, 'A'));
  BYTE ones[16];
  for (BYTE& b : ones) b = 0xFF;
  // Six set bits, 63, give "-". The last two bits are padded with zeros to 110000, which is 48, or
  // "w".
  EXPECT_EQ(FormatGID(ones).GetStdString(), std::string(21, '-') + "w");
  BYTE plus[16] = {0xFB, 0xEF};
  // 0xFB 0xEF begins with 111110 twice, so the value 62 is written as "+".
  EXPECT_EQ(FormatGID(plus).Left(2).GetStdString(), "++");
}

TEST(Details, DefaultDefinitionsFromTheProfile) {
  AfxProfile().SetRegistryKey(u"Velmora");
  AfxProfile().SetProfileName(u"docmodel");

  CDetailsSettings defaults;
  // Loaded before the test writes any value, so these are the built-in definitions.
  LoadDefaultDetailDefinitions(defaults);
  const CDetailFields& subjects = defaults.fields[CDetailsSettings::FIELDS_SUBJECTS];
  ASSERT_EQ(subjects.GetCount(), 7);
  const char16_t* names[] = {u"Lastname", u"Firstname", u"ID", u"Birthdate", u"Email", u"Height", u"Sort"};
  const int32_t specials[] = {3, 2, 6, 5, 9, 10, 11};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(subjects.GetAt(i).Name, CString(names[i]));
    EXPECT_EQ(subjects.GetAt(i).Special, specials[i]);
    // 22 is the length of a FormatGID text, the form the built-in identifiers take.
    EXPECT_EQ(subjects.GetAt(i).ID.GetLength(), 22);
  }
  EXPECT_EQ(subjects.GetAt(3).Type, DETAIL_TYPE_DATE);

  CDetailFields stored;
  stored.Add(Field(u"f1", u"Team"));
  Bytes blob = Written([&](Archive& ar) { WriteDetailFields(ar, stored); });
  ASSERT_TRUE(WriteProfileBinary(u"General\\Details", u"Items", blob.data(), UINT(blob.size())));
  // Three bytes hold the version and one byte of the count, so the value breaks off before the
  // first field.
  ASSERT_TRUE(WriteProfileBinary(u"General\\Details", u"Folders", blob.data(), 3));  // does not read
  CDetailsSettings loaded;
  LoadDefaultDetailDefinitions(loaded);
  EXPECT_TRUE(loaded.fields[CDetailsSettings::FIELDS_SUBJECTS] == stored);

  CDetailFields target;
  // An unreadable value and an absent one both give false, so the result alone does not tell them
  // apart.
  EXPECT_FALSE(LoadDetailFieldsFromProfile(u"General\\Details", u"Folders", target));
  EXPECT_FALSE(LoadDetailFieldsFromProfile(u"General\\Details", u"Missing", target));

  // A value that ends inside its second definition or tag entry leaves the member as it was.
  CDetailFields two;
  two.Add(Field(u"f1", u"Team"));
  two.Add(Field(u"f2", u"Room"));
  Bytes fields = Written([&](Archive& ar) { WriteDetailFields(ar, two); });
  // The last four bytes are the special of the second field, so the first definition is complete
  // and the second is not.
  ASSERT_TRUE(WriteProfileBinary(u"General\\Details", u"File", fields.data(), UINT(fields.size() - 4)));
  CDetailTags tags;
  tags.entries[0].Text = u"code";
  tags.entries[1].Text = u"match";
  Bytes tagBytes = Written([&](Archive& ar) { WriteDetailTags(ar, tags); });
  ASSERT_TRUE(
      WriteProfileBinary(u"General\\Details", u"ItemTags", tagBytes.data(), UINT(tagBytes.size() - 2)));
  CDetailsSettings damaged;
  LoadDefaultDetailDefinitions(damaged);
  // The complete first definition is not kept either: a value counts as a whole or not at all.
  EXPECT_EQ(damaged.fields[CDetailsSettings::FIELDS_JOB].GetCount(), 0);
  EXPECT_TRUE(damaged.tags[CDetailsSettings::TAGS_SUBJECTS] == CDetailTags());
  // An empty target could not show whether a failed load had cleared it, so it gets a field first.
  target.Add(Field(u"k", u"Kept"));
  EXPECT_FALSE(LoadDetailFieldsFromProfile(u"General\\Details", u"File", target));
  ASSERT_EQ(target.GetCount(), 1);
  EXPECT_EQ(target.GetAt(0).Name, CString(u"Kept"));
}

}  // namespace
