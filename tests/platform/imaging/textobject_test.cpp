/*
 * Checks a text object through its COM interfaces: saving and loading, format runs, labels,
 * editing, typing formats, identity and change events. The tests work on objects from NewText,
 * which share one font, so that saved bytes can be compared with PlainForm, the byte layout built
 * by hand. Small helpers turn enumerators, BSTRs and format records into plain values and check
 * the calls on the way, while those that return an HRESULT leave it to the test, which may expect
 * a refusal. Positions count UTF-16 units, and the text as read ends in a closing paragraph mark
 * that is not stored in the saved form.
 */
#include "imaging/textobject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "com/comdef.h"
#include "com/streams.h"
#include "imaging/designimage.h"
#include "savedbytes.h"

using namespace yvoImage;

namespace yvoImage {
// The vector comparisons in the tests find this operator through the namespace of its arguments,
// so it has to stand here and not in the test namespace.
bool operator==(const TextRun& a, const TextRun& b) { return a.start == b.start && a.length == b.length; }
}  // namespace yvoImage

namespace textobject_test {

// Writing leaves the stream's position behind the last byte, so it is put back to the start; a
// Load from the unmoved position would find nothing to read. The stream frees its memory block
// with its last reference.
CComPtr<IStream> StreamOf(const std::string& bytes) {
  CComPtr<IStream> stream;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  ULONG written = 0;
  stream->Write(bytes.data(), ULONG(bytes.size()), &written);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

// Appends the value's memory as it stands, in the machine's byte order and with any padding. It
// suits only types that can be copied byte by byte, such as integers and the font record.
template <class T>
void Append(std::string& bytes, const T& value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

class TextObjectTest : public ::testing::Test {
 protected:
  // The classes have to be registered before NewText can create a text by its class identifier. A
  // failure here is fatal, so the test body is not run on top of it.
  void SetUp() override { ASSERT_EQ(S_OK, RegisterEngineClasses()); }

  // Gives a null pointer both for a null object and for an interface the object lacks. The result
  // of the query is not checked here, so a test that depends on the interface asserts the pointer
  // itself.
  template <class I>
  static CComPtr<I> As(IUnknown* object) {
    CComPtr<I> result;
    if (object) object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&result));
    return result;
  }

  // A text as the design code makes one: Times New Roman at height 256.
  static CComPtr<ITextItem> NewText(const std::u16string& s) {
    CComPtr<ITextItem> text;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_Text, nullptr, CLSCTX_ALL, uuidof<ITextItem>(),
                                     reinterpret_cast<void**>(&text)));
    // The saved form contains this whole record, so PlainForm has to fill its own in exactly the
    // same way. A member set here and not there would break each comparison with the plain bytes.
    TextFontRecord font;
    font.height = 256;
    std::u16string face = u"Times New Roman";
    std::copy(face.begin(), face.end(), font.faceName);
    EXPECT_EQ(S_OK, text->SetFont(&font));
    BSTR b = SysAllocStringLen(s.data(), UINT(s.size()));
    EXPECT_EQ(S_OK, text->SetText(b, LONG(s.size())));
    SysFreeString(b);
    return text;
  }

  // Calls the object's own Save, so the bytes begin with its magic and version. The tests count
  // their offsets from there.
  static std::string Saved(IUnknown* object) {
    CComPtr<IStream> stream;
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    EXPECT_EQ(S_OK, As<IPersistStream>(object)->Save(stream, FALSE));
    return StreamBytes(stream);
  }

  // The temporary stream and interface pointer live until the end of the whole expression, so both
  // are valid throughout Load. The result is handed back unchecked because damaged forms are
  // expected to fail.
  static HRESULT LoadInto(IUnknown* object, const std::string& bytes) {
    return As<IPersistStream>(object)->Load(StreamOf(bytes));
  }

  // A count of -1 reads to the end of the text, closing mark included. Runs are fetched one at a
  // time, and the first answer other than S_OK ends the list.
  static std::vector<TextRun> Runs(ITextItem* text, LONG start = 0, LONG count = -1) {
    CComPtr<IEnumTextRuns> runs;
    EXPECT_EQ(S_OK, text->EnumRuns(start, count, -1, &runs));
    std::vector<TextRun> result;
    TextRun run{};
    while (runs && runs->Next(1, &run, nullptr) == S_OK) result.push_back(run);
    return result;
  }

  // As the block measurement asks: size 96, mask 1, the rest zero; the height is at byte 8.
  static double Height(ITextItem* text, LONG position) {
    // The record is laid out as raw bytes, with the size at 0, the mask at 4 and the height at 8,
    // so the test also pins down the binary layout. The alignment of 8 is needed because the
    // buffer is passed on as a structure that contains doubles.
    alignas(8) unsigned char record[96] = {};
    const uint32_t head[2] = {96, 1};
    std::memcpy(record, head, sizeof head);
    EXPECT_EQ(S_OK, text->GetRunMetrics(position, 1, reinterpret_cast<TextCharFormat*>(record)));
    double h = 0;
    std::memcpy(&h, record + 8, sizeof h);
    return h;
  }

  // Only the height bit is in the mask, so the other members of the format take no part in the
  // change. The result goes back to the caller, as some tests pass heights that must be refused.
  static HRESULT SetHeight(ITextItem* text, LONG start, LONG count, double height) {
    TextCharFormat format;
    format.mask = kCharHeight;
    format.height = height;
    return text->SetCharFormat(start, count, &format);
  }

  // An empty range may come back as a null BSTR, which becomes an empty string. The length is
  // taken from the BSTR and not from a terminator, and freeing a null BSTR does nothing.
  static std::u16string Range(ITextItem* text, LONG start, LONG count) {
    BSTR b = nullptr;
    EXPECT_EQ(S_OK, text->GetText(start, count, &b));
    std::u16string s(b ? b : u"", b ? SysStringLen(b) : 0);
    SysFreeString(b);
    return s;
  }
};

// The plain saved form: what every text object wrote before it had sizing and format runs.
std::string PlainForm(const std::u16string& text) {
  // The order is magic, version, font record, character count, characters and effect count. With a
  // font record of 96 bytes, "Hi" takes 4 + 2 + 96 + 4 + 4 + 4 = 114 bytes.
  std::string bytes = "YVTX";
  Append(bytes, uint16_t(1));
  TextFontRecord font;
  font.height = 256;
  std::u16string face = u"Times New Roman";
  std::copy(face.begin(), face.end(), font.faceName);
  Append(bytes, font);
  Append(bytes, uint32_t(text.size()));
  // The count before this is in characters, while the bytes are twice as many. No terminator and
  // no closing mark are written.
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  Append(bytes, uint32_t(0));  // no effects
  return bytes;
}

TEST_F(TextObjectTest, DefaultSettingsKeepThePlainSavedForm) {
  auto text = NewText(u"Hi");
  EXPECT_EQ(Saved(text), PlainForm(u"Hi"));

  // A plain form loads with the default sizing: automatic size, no height, no scale.
  auto loaded = NewText(u"");
  ASSERT_EQ(S_OK, LoadInto(loaded, PlainForm(u"Hi")));
  VARIANT_BOOL automatic = VARIANT_FALSE;
  ASSERT_EQ(S_OK, loaded->GetSizeMode(&automatic));
  EXPECT_EQ(automatic, VARIANT_TRUE);
  // Starts from values that are not the defaults, so the zeros expected below can only come from
  // the call.
  TextSizeUnit height{-1, -1};
  ASSERT_EQ(S_OK, loaded->GetTextHeight(&height));
  EXPECT_EQ(height.units, 0);
  EXPECT_EQ(height.value, 0.0);
  // Two characters were stored, and the third one read here is the closing mark that the object
  // adds itself.
  EXPECT_EQ(Range(loaded, 0, -1), u"Hi\r");

  // Settings put back to their defaults give the plain bytes again.
  ASSERT_EQ(S_OK, text->SetSizeMode(0));
  // Height 99 on the first character makes a run that the plain form cannot express. Going back to
  // 256, the font's own height, has to remove that run again, or the last comparison would find
  // extra bytes.
  ASSERT_EQ(S_OK, SetHeight(text, 0, 1, 99));
  EXPECT_NE(Saved(text), PlainForm(u"Hi"));
  ASSERT_EQ(S_OK, text->SetSizeMode(1));
  ASSERT_EQ(S_OK, SetHeight(text, 0, 1, 256));
  EXPECT_EQ(Saved(text), PlainForm(u"Hi"));
}

TEST_F(TextObjectTest, SizingAndRunsSurviveSaveAndClone) {
  auto text = NewText(u"Name\rLine");
  const TextSizeUnit height{Relative, 0.25};
  ASSERT_EQ(S_OK, text->SetSizeMode(0));
  ASSERT_EQ(S_OK, text->SetTextHeight(&height));
  ASSERT_EQ(S_OK, text->SetScale(0.85));
  // Positions 5 to 8 are "Line"; the paragraph break at 4 keeps the base height.
  ASSERT_EQ(S_OK, SetHeight(text, 5, 4, 10));

  // Bytes 4 and 5, right after the magic, are the version in little-endian order. Sizing or runs
  // that differ from the defaults raise it from 1 to 2.
  const std::string bytes = Saved(text);
  EXPECT_EQ(bytes.substr(4, 2), std::string("\x02\x00", 2));

  CComPtr<IImage> copy;
  ASSERT_EQ(S_OK, As<IImage>(text)->Clone(&copy));
  auto clone = As<ITextItem>(copy);
  ASSERT_TRUE(clone);
  // Equal bytes cover everything that is stored; the getters below then show that the clone also
  // answers with these values.
  EXPECT_EQ(Saved(clone), bytes);
  VARIANT_BOOL automatic = VARIANT_TRUE;
  ASSERT_EQ(S_OK, clone->GetSizeMode(&automatic));
  EXPECT_EQ(automatic, VARIANT_FALSE);
  TextSizeUnit got{};
  ASSERT_EQ(S_OK, clone->GetTextHeight(&got));
  EXPECT_EQ(got.units, Relative);
  EXPECT_EQ(got.value, 0.25);
  double scale = 0;
  ASSERT_EQ(S_OK, clone->GetScale(&scale));
  EXPECT_EQ(scale, 0.85);
  EXPECT_EQ(Height(clone, 0), 256.0);
  EXPECT_EQ(Height(clone, 6), 10.0);

  // The same settings made again give the same bytes.
  auto again = NewText(u"Name\rLine");
  ASSERT_EQ(S_OK, SetHeight(again, 5, 4, 10));
  ASSERT_EQ(S_OK, again->SetScale(0.85));
  ASSERT_EQ(S_OK, again->SetTextHeight(&height));
  ASSERT_EQ(S_OK, again->SetSizeMode(0));
  EXPECT_EQ(Saved(again), bytes);
}

TEST_F(TextObjectTest, DamagedSizedFormsAreRefused) {
  auto text = NewText(u"Ab");
  ASSERT_EQ(S_OK, SetHeight(text, 1, 1, 7));
  const std::string good = Saved(text);
  // Offsets of the sizing block: after magic, version, font, text and effect count.
  const size_t sizing = 4 + 2 + 96 + 4 + 4 + 4;
  // The sizing block is the mode, the unit, the value and the scale, 24 bytes in all. For "Ab" it
  // starts at 114, so the run count is at 138. Each run then takes 100 bytes, a start of 4 and a
  // format of 96, which puts the start of the second run at 138 + 4 + 100 = 242.
  const size_t runs = sizing + 4 + 4 + 8 + 8;
  // Overwrites bytes in place and keeps the length, so a refusal comes from the changed value and
  // not from fields that have moved.
  auto patched = [&](size_t at, const std::string& with) {
    std::string bytes = good;
    bytes.replace(at, with.size(), with);
    return bytes;
  };
  auto word = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto real = [](double v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
  // "Ab" has three positions with its closing mark, so four runs are too many and a run starting
  // at 3 lies past the end. The negative height is put at byte 8 of the first run's format. The
  // unchanged form comes first, to show that the bytes being patched do load.
  struct Case {
    const char* what;
    std::string bytes;
    HRESULT expected;
  } cases[] = {
      {"good", good, S_OK},
      {"size mode 2", patched(sizing, word(2)), STG_E_DOCFILECORRUPT},
      {"unit 9", patched(sizing + 4, word(9)), STG_E_DOCFILECORRUPT},
      {"more runs than positions", patched(runs, word(4)), STG_E_DOCFILECORRUPT},
      {"first run not at 0", patched(runs + 4, word(1)), STG_E_DOCFILECORRUPT},
      {"runs out of order", patched(runs + 4 + 100, word(0)), STG_E_DOCFILECORRUPT},
      {"run past the text", patched(runs + 4 + 100, word(3)), STG_E_DOCFILECORRUPT},
      {"negative run height", patched(runs + 4 + 4 + 8, real(-1)), STG_E_DOCFILECORRUPT},
      {"short", good.substr(0, good.size() - 1), STG_E_READFAULT},
      {"version 5", patched(4, std::string("\x05\x00", 2)), STG_E_OLDFORMAT},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh target with text of its own. A load that fails, even one that runs
    // short at the last byte, must leave that text as it was.
    auto target = NewText(u"keep");
    EXPECT_EQ(LoadInto(target, c.bytes), c.expected) << c.what;
    if (FAILED(c.expected)) {
      EXPECT_EQ(Range(target, 0, -1), u"keep\r") << c.what;
    }
  }
}

TEST_F(TextObjectTest, RunsEndAtFormatChangesAndTheClosingMark) {
  auto text = NewText(u"Name\rLine");
  LONG length = 0;
  ASSERT_EQ(S_OK, text->GetLength(&length));
  EXPECT_EQ(length, 10);  // nine characters and the closing paragraph mark
  // The closing mark is a run of its own even where its format equals that of the text before it.
  EXPECT_EQ(Runs(text), (std::vector<TextRun>{{0, 9}, {9, 1}}));
  EXPECT_EQ(Range(text, 9, 1), u"\r");

  ASSERT_EQ(S_OK, SetHeight(text, 5, 2, 10));
  EXPECT_EQ(Runs(text), (std::vector<TextRun>{{0, 5}, {5, 2}, {7, 2}, {9, 1}}));
  // Runs are cut to the range asked for: of {5, 2} only position 6 lies in it, and of {7, 2} only
  // position 7.
  EXPECT_EQ(Runs(text, 6, 2), (std::vector<TextRun>{{6, 1}, {7, 1}}));
  EXPECT_EQ(Height(text, 4), 256.0);
  EXPECT_EQ(Height(text, 5), 10.0);
  EXPECT_EQ(Height(text, 7), 256.0);

  // Unrequested members keep the caller's bytes.
  TextCharFormat record;
  record.mask = kCharHeight;
  // A marker value: weight is not in the mask, so the call must leave it alone.
  record.weight = 1234;
  ASSERT_EQ(S_OK, text->GetCharFormat(5, 1, &record));
  EXPECT_EQ(record.weight, 1234);
  // One byte less than the 96 of the real record, so the size check has to refuse it.
  record.size = 95;
  EXPECT_EQ(text->GetCharFormat(5, 1, &record), E_INVALIDARG);
  EXPECT_EQ(text->GetCharFormat(10, 1, &record), E_INVALIDARG);
  // Heights below zero are refused, and so is NaN, which a plain test for less than zero would let
  // through.
  EXPECT_EQ(SetHeight(text, 0, 1, -1), E_INVALIDARG);
  EXPECT_EQ(SetHeight(text, 0, 1, std::nan("")), E_INVALIDARG);
}

TEST_F(TextObjectTest, EditingKeepsFormatsWithTheirCharacters) {
  auto text = NewText(u"abcd");
  ASSERT_EQ(S_OK, SetHeight(text, 2, 2, 10));  // "cd" small
  // Typed text takes the format of the character before the caret.
  ASSERT_EQ(S_OK, text->SetCaret(3));
  ASSERT_EQ(S_OK, text->InsertText(u"XY", 2));
  EXPECT_EQ(Range(text, 0, -1), u"abcXYd\r");
  EXPECT_EQ(Height(text, 3), 10.0);
  LONG caret = 0;
  ASSERT_EQ(S_OK, text->GetCaret(&caret));
  EXPECT_EQ(caret, 5);
  // At the start of a run, typing continues the run before it.
  ASSERT_EQ(S_OK, text->SetCaret(2));
  ASSERT_EQ(S_OK, text->InsertText(u"Z", 1));
  EXPECT_EQ(Height(text, 2), 256.0);
  // A typing format applies to what is typed next.
  TextCharFormat typing;
  typing.mask = kCharHeight;
  typing.height = 30;
  // The caret is now at 3, behind "Z". Without the typing format "Q" would get 256 from "Z"; with
  // it the height is 30, and "c" moves on to position 4 with its own 10.
  ASSERT_EQ(S_OK, text->SetTypingFormat(&typing));
  ASSERT_EQ(S_OK, text->InsertText(u"Q", 1));
  EXPECT_EQ(Range(text, 0, -1), u"abZQcXYd\r");
  EXPECT_EQ(Height(text, 3), 30.0);
  EXPECT_EQ(Height(text, 4), 10.0);

  // Deleting across runs leaves the format that followed the deleted range.
  ASSERT_EQ(S_OK, text->DeleteRange(1, 4));
  EXPECT_EQ(Range(text, 0, -1), u"aXYd\r");
  EXPECT_EQ(Height(text, 0), 256.0);
  EXPECT_EQ(Height(text, 1), 10.0);
  // The closing mark cannot be deleted, and a whole-text delete leaves the base format only.
  ASSERT_EQ(S_OK, text->DeleteRange(0, 100));
  EXPECT_EQ(Range(text, 0, -1), u"\r");
  EXPECT_EQ(Saved(text), PlainForm(u""));
}

TEST_F(TextObjectTest, CaptionFitSettingsReachTheTextItem) {
  auto text = NewText(u"Ab\rCd");
  auto fit = As<IImageTextFit>(text);
  ASSERT_TRUE(fit);
  // This rectangle is 10 high but has no width, so there is nothing to fit a text into.
  RECT empty{0, 0, 0, 10};
  double height = 0;
  EXPECT_EQ(fit->MeasureFit(nullptr, &empty, nullptr, 0, &height), E_INVALIDARG);

  // The caption settings reach the text item's view of the same object.
  const TextSizeUnit relative{Relative, 0.4};
  // Set through one interface and read back through the other: both have to work on the same
  // stored settings, not on copies of their own.
  ASSERT_EQ(S_OK, fit->SetTextHeight(&relative));
  ASSERT_EQ(S_OK, fit->SetSizeMode(0));
  TextSizeUnit got{};
  ASSERT_EQ(S_OK, text->GetTextHeight(&got));
  EXPECT_EQ(got.value, 0.4);
  EXPECT_EQ(fit->SetSizeMode(2), E_INVALIDARG);
  const TextSizeUnit badUnit{7, 1};
  EXPECT_EQ(fit->SetTextHeight(&badUnit), E_INVALIDARG);
  EXPECT_EQ(fit->SetScale(-1), E_INVALIDARG);
}

TEST_F(TextObjectTest, IdentityStaysWithTheObject) {
  auto text = NewText(u"Hi");
  auto image = As<IImage>(text);
  // Three keys are compared: the one before the digest is set, the one after, and that of a clone
  // made after.
  BYTE before[16], stamped[16], cloned[16];
  ASSERT_EQ(S_OK, image->GetContentKey(before));
  const BYTE digest[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(S_OK, As<IImageIdentity>(text)->SetDigest(digest));
  ASSERT_EQ(S_OK, image->GetContentKey(stamped));
  EXPECT_EQ(0, std::memcmp(stamped, digest, 16));
  CComPtr<IImage> copy;
  ASSERT_EQ(S_OK, image->Clone(&copy));
  ASSERT_EQ(S_OK, copy->GetContentKey(cloned));
  // The clone answers with the key from before the digest was set, so a digest belongs to the one
  // object it was given to and is not carried over by Clone.
  EXPECT_EQ(0, std::memcmp(cloned, before, 16));
}

// ---- labels, spacing, range reads, typing opacity --------------------------------------------

std::vector<std::u16string> LabelNames(ITextItem* text, LONG start = 0, LONG count = -1) {
  // A range lists the names of labels that it touches, even if only in part.
  CComPtr<IEnumTextNames> names;
  EXPECT_EQ(S_OK, text->EnumLabelNames(start, count, &names));
  std::vector<std::u16string> result;
  LPOLESTR name = nullptr;
  while (names && names->Next(1, &name, nullptr) == S_OK) {
    result.emplace_back(name);
    // The enumerator hands over each name in task memory, which the caller has to free. The string
    // above has taken its copy by then.
    CoTaskMemFree(name);
  }
  return result;
}

// A label that is not in the text gives an empty list, with the call itself still succeeding.
std::vector<TextRun> LabelRanges(ITextItem* text, const char16_t* label) {
  CComPtr<IEnumTextRuns> ranges;
  BSTR name = SysAllocString(label);
  EXPECT_EQ(S_OK, text->EnumLabelRanges(0, -1, name, &ranges));
  SysFreeString(name);
  std::vector<TextRun> result;
  TextRun run{};
  while (ranges && ranges->Next(1, &run, nullptr) == S_OK) result.push_back(run);
  return result;
}

// A null label is passed on as a null BSTR, which takes labels off the range. Freeing the null
// BSTR afterwards does nothing.
HRESULT Label(ITextItem* text, LONG start, LONG count, const char16_t* label) {
  BSTR name = label ? SysAllocString(label) : nullptr;
  const HRESULT hr = text->SetLabel(start, count, name);
  SysFreeString(name);
  return hr;
}

TEST_F(TextObjectTest, LabelsNameRangesAndFollowTheirCharacters) {
  auto text = NewText(u"Dear Anna Smith");
  ASSERT_EQ(S_OK, Label(text, 5, 4, u"First"));
  ASSERT_EQ(S_OK, Label(text, 10, 5, u"Last"));
  EXPECT_EQ(LabelNames(text), (std::vector<std::u16string>{u"First", u"Last"}));
  // Positions 0 to 5 reach only the first letter of "Anna", which is enough for "First" to be
  // listed; "Last" starts at 10.
  EXPECT_EQ(LabelNames(text, 0, 6), (std::vector<std::u16string>{u"First"}));
  EXPECT_EQ(LabelRanges(text, u"Last"), (std::vector<TextRun>{{10, 5}}));

  // A label set over part of another splits it; touching ranges of one name join.
  ASSERT_EQ(S_OK, Label(text, 7, 4, u"Last"));
  EXPECT_EQ(LabelRanges(text, u"First"), (std::vector<TextRun>{{5, 2}}));
  EXPECT_EQ(LabelRanges(text, u"Last"), (std::vector<TextRun>{{7, 8}}));

  // Inserting before a label moves it, inside it grows it; deleting shrinks it.
  ASSERT_EQ(S_OK, text->SetCaret(0));
  ASSERT_EQ(S_OK, text->InsertText(u"Oh ", 3));
  EXPECT_EQ(LabelRanges(text, u"First"), (std::vector<TextRun>{{8, 2}}));
  // After the three characters at the front "Last" is {10, 8}. Position 12 lies inside it, so two
  // more characters make it {10, 10}.
  ASSERT_EQ(S_OK, text->SetCaret(12));
  ASSERT_EQ(S_OK, text->InsertText(u"xx", 2));
  EXPECT_EQ(LabelRanges(text, u"Last"), (std::vector<TextRun>{{10, 10}}));
  // Deletes positions 9 to 12: one character of "First" and three of "Last". That leaves lengths
  // of 1 and 7, and "Last" moves up to 9.
  ASSERT_EQ(S_OK, text->DeleteRange(9, 4));
  EXPECT_EQ(LabelRanges(text, u"First"), (std::vector<TextRun>{{8, 1}}));
  EXPECT_EQ(LabelRanges(text, u"Last"), (std::vector<TextRun>{{9, 7}}));

  // An empty name takes the labels off; new text drops them all.
  ASSERT_EQ(S_OK, Label(text, 0, 9, nullptr));
  EXPECT_EQ(LabelNames(text), (std::vector<std::u16string>{u"Last"}));
  BSTR chars = SysAllocString(u"New");
  ASSERT_EQ(S_OK, text->SetText(chars, 3));
  SysFreeString(chars);
  EXPECT_TRUE(LabelNames(text).empty());
}

TEST_F(TextObjectTest, SpacingAndLabelsAreSavedOnlyWhenSet) {
  auto text = NewText(u"Hi there");
  double spacing = 0;
  ASSERT_EQ(S_OK, text->GetSpacing(&spacing));
  EXPECT_EQ(spacing, 1.0);
  // Setting the default value outright must not count as a setting, or the bytes would no longer
  // be the plain ones.
  ASSERT_EQ(S_OK, text->SetSpacing(1.0));
  EXPECT_EQ(Saved(text), PlainForm(u"Hi there"));
  EXPECT_EQ(E_INVALIDARG, text->SetSpacing(-1));

  ASSERT_EQ(S_OK, text->SetSpacing(1.5));
  ASSERT_EQ(S_OK, Label(text, 3, 5, u"Who"));
  const std::string bytes = Saved(text);
  auto loaded = NewText(u"");
  ASSERT_EQ(S_OK, LoadInto(loaded, bytes));
  ASSERT_EQ(S_OK, loaded->GetSpacing(&spacing));
  EXPECT_EQ(spacing, 1.5);
  EXPECT_EQ(LabelRanges(loaded, u"Who"), (std::vector<TextRun>{{3, 5}}));
  CComPtr<IImage> copy;
  ASSERT_EQ(S_OK, As<IImage>(text)->Clone(&copy));
  EXPECT_EQ(LabelRanges(As<ITextItem>(copy), u"Who"), (std::vector<TextRun>{{3, 5}}));

  // A label reaching past the text is a damaged form.
  std::string damaged = bytes;
  // The last label: start, length, then its name (a count and three characters).
  const size_t lengthAt = damaged.size() - (4 + 4 + 3 * 2);
  // From position 3, a length of 50 goes far past the eight characters of the text.
  const int32_t tooLong = 50;
  std::memcpy(&damaged[lengthAt], &tooLong, 4);
  EXPECT_EQ(STG_E_DOCFILECORRUPT, LoadInto(NewText(u""), damaged));

  // Back at the defaults, the plain bytes come back.
  ASSERT_EQ(S_OK, text->SetSpacing(1.0));
  ASSERT_EQ(S_OK, Label(text, 0, -1, nullptr));
  EXPECT_EQ(Saved(text), PlainForm(u"Hi there"));
}

TEST_F(TextObjectTest, RangeReadsDropTheBitsOfMembersThatChange) {
  auto text = NewText(u"abcdef");
  auto runs = As<ITextContent>(text);
  TextRunFormat bold;
  bold.mask = kRunBold | kRunHeight;
  bold.effects = kRunEffectBold;
  bold.height = 300;
  ASSERT_EQ(S_OK, runs->SetRunFormat(2, 2, &bold));
  struct Case {
    LONG start, count;
    bool sameBold, sameHeight;
  };
  // Positions 2 and 3 are bold and 300 high. {0, 3} takes in one of them and {3, 3} leaves them
  // after one, so both ranges are mixed; the other ranges lie wholly inside or outside. A count of
  // -1 reads to the end.
  const Case cases[] = {{0, 2, true, true},   {0, 3, false, false}, {2, 2, true, true},
                        {3, 3, false, false}, {4, -1, true, true},  {1, 1, true, true}};
  for (const Case& c : cases) {
    // Gives each case a number for the failure message, for example 33 for {3, 3} and 39 for {4,
    // -1}.
    SCOPED_TRACE(c.start * 10 + c.count);
    TextRunFormat format;
    format.mask = kRunBold | kRunHeight | kRunColor | kRunFace | kRunOpacity;
    ASSERT_EQ(S_OK, runs->GetRunFormat(c.start, c.count, &format));
    EXPECT_EQ((format.mask & kRunBold) != 0, c.sameBold);
    EXPECT_EQ((format.mask & kRunHeight) != 0, c.sameHeight);
    EXPECT_TRUE(format.mask & kRunColor);
    EXPECT_TRUE(format.mask & kRunFace);
    EXPECT_TRUE(format.mask & kRunOpacity);
    // The same range is read through the character format, where bold shows as the weight. Both
    // views have to drop the same bits.
    TextCharFormat chars;
    chars.mask = kCharHeight | kCharWeight | kCharColor;
    ASSERT_EQ(S_OK, text->GetCharFormat(c.start, c.count, &chars));
    EXPECT_EQ((chars.mask & kCharWeight) != 0, c.sameBold);
    EXPECT_EQ((chars.mask & kCharHeight) != 0, c.sameHeight);
    EXPECT_TRUE(chars.mask & kCharColor);
  }

  // Paragraph reads over a range lose the alignment bit where paragraphs differ.
  auto paragraphs = As<ITextParagraphs>(NewText(u"one\rtwo"));
  TextParaFormat centre;
  centre.mask = kParaAlignment;
  centre.alignment = 1;
  // Position 4 is the first character of "two". One character is enough, as the alignment belongs
  // to the whole paragraph.
  ASSERT_EQ(S_OK, paragraphs->SetParaFormat(4, 1, &centre));
  TextParaFormat read;
  ASSERT_EQ(S_OK, paragraphs->GetParaFormat(0, 7, &read));
  EXPECT_FALSE(read.mask & kParaAlignment);
  ASSERT_EQ(S_OK, paragraphs->GetParaFormat(4, 3, &read));
  EXPECT_TRUE(read.mask & kParaAlignment);
  EXPECT_EQ(read.alignment, 1);
}

TEST_F(TextObjectTest, TypedTextTakesTheTypingFormatsOpacity) {
  auto text = NewText(u"ab");
  auto runs = As<ITextContent>(text);
  ASSERT_EQ(S_OK, text->SetCaret(2));
  TextRunFormat typing;
  typing.mask = kRunOpacity;
  typing.opacity = 100;
  ASSERT_EQ(S_OK, runs->SetAppendFormat(&typing));
  typing.mask = kRunBold;
  typing.effects = kRunEffectBold;
  // The second call has only bold in its mask, so it must add to the typing format and leave the
  // opacity of 100 from the first call in place.
  ASSERT_EQ(S_OK, runs->SetAppendFormat(&typing));
  TextRunFormat read;
  read.mask = kRunOpacity | kRunBold;
  ASSERT_EQ(S_OK, runs->GetAppendFormat(&read));
  EXPECT_EQ(read.opacity, 100);
  EXPECT_EQ(read.effects, uint32_t(kRunEffectBold));
  ASSERT_EQ(S_OK, text->InsertText(u"cd", 2));
  // Clears the values read before, so that those checked next come from the typed characters and
  // not from the typing format.
  read = TextRunFormat{};
  read.mask = kRunOpacity | kRunBold;
  ASSERT_EQ(S_OK, runs->GetRunFormat(2, 2, &read));
  EXPECT_EQ(read.opacity, 100);
  EXPECT_EQ(read.effects, uint32_t(kRunEffectBold));
  read.mask = kRunOpacity;
  // The two characters that were there before keep the full opacity of 255, so the typing format
  // did not reach back to them.
  ASSERT_EQ(S_OK, runs->GetRunFormat(0, 2, &read));
  EXPECT_EQ(read.opacity, 255);
}

// Counts the change events of the object it is advised on.
class ChangeCounter : public IImageEvents {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    // Answers only for the two interfaces it has. No reference is counted, which matches the fixed
    // counts below.
    if (iid != IID_IUnknown && iid != uuidof<IImageEvents>()) return E_NOINTERFACE;
    *object = static_cast<IImageEvents*>(this);
    return S_OK;
  }
  // The counter is a local variable of the test, so the counts are fixed and Release never deletes
  // it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // Only this event is counted; the item events are accepted and ignored.
  STDMETHODIMP OnChanged(LONG) override { return ++changes, S_OK; }
  STDMETHODIMP OnItemChanged(LONG, LONG) override { return S_OK; }
  STDMETHODIMP OnItemMoved(LONG, LONG) override { return S_OK; }
  int changes = 0;
};

// Gives 0 if the object has no connection point for these events or the advise fails. The caller
// has to check for that, or a sink that was never connected would look like an object that reports
// nothing.
DWORD Advise(IUnknown* object, IImageEvents* sink) {
  CComPtr<IConnectionPointContainer> container;
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  EXPECT_EQ(S_OK,
            object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)));
  if (container && SUCCEEDED(container->FindConnectionPoint(uuidof<IImageEvents>(), &point))) {
    EXPECT_EQ(S_OK, point->Advise(sink, &cookie));
  }
  return cookie;
}

TEST_F(TextObjectTest, EveryChangeOfWhatItShowsIsReportedAndCaretMovesAreNot) {
  auto text = NewText(u"abc");
  ChangeCounter sink;
  ASSERT_NE(Advise(text, &sink), 0u);
  TextCharFormat bold;
  bold.mask = kCharWeight;
  bold.weight = 700;
  TextParaFormat centred;
  centred.mask = kParaAlignment;
  centred.alignment = 1;
  TextRunFormat opaque;
  opaque.mask = kRunOpacity;
  opaque.opacity = 128;
  const TextSizeUnit height{3, 0.5};
  // The changes run in this order on one text, each on what the one before left. Typing and
  // deleting one character leave three, so the ranges used after that are still within the text.
  const std::pair<const char*, std::function<HRESULT()>> changes[] = {
      {"typing", [&] { return text->InsertText(u"d", 1); }},
      {"deleting", [&] { return text->DeleteRange(0, 1); }},
      {"a character format", [&] { return text->SetCharFormat(0, 2, &bold); }},
      {"a run format", [&] { return As<ITextContent>(text)->SetRunFormat(0, 1, &opaque); }},
      {"a paragraph format", [&] { return As<ITextParagraphs>(text)->SetParaFormat(0, 1, &centred); }},
      {"the size mode", [&] { return text->SetSizeMode(0); }},
      {"the text height", [&] { return text->SetTextHeight(&height); }},
      {"the vertical alignment", [&] { return As<ITextLayout>(text)->SetVerticalAlignment(1); }},
      {"the wrap mode", [&] { return As<ITextLayout>(text)->SetWrapMode(3); }},
      {"the whole text",
       [&] {
         BSTR b = SysAllocString(u"new");
         const HRESULT hr = text->SetText(b, 3);
         SysFreeString(b);
         return hr;
       }},
  };
  for (const auto& [what, change] : changes) {
    const int before = sink.changes;
    ASSERT_EQ(S_OK, change()) << what;
    // Exactly one event is expected for each call, so both a missing report and a doubled one
    // fail.
    EXPECT_EQ(sink.changes, before + 1) << what;
  }
  const int before = sink.changes;
  // The caret and the selection do not alter the picture, so the count has to stay as the last
  // change left it.
  ASSERT_EQ(S_OK, text->SetCaret(2));
  ASSERT_EQ(S_OK, text->SetSelStart(1));
  ASSERT_EQ(S_OK, text->SetSelEnd(2));
  EXPECT_EQ(sink.changes, before);

  // A clone has sinks of its own: changing it tells nobody here.
  CComPtr<IImage> copy;
  ASSERT_EQ(S_OK, As<IImage>(text)->Clone(&copy));
  // Had the clone taken over the list of sinks, this insertion would raise the count here.
  ASSERT_EQ(S_OK, As<ITextObject>(copy)->InsertText(u"x", 1));
  EXPECT_EQ(sink.changes, before);
}

TEST_F(TextObjectTest, AFormatChosenBeforeTypingStaysWhenTheTypedCharactersCodePageIsSet) {
  auto text = NewText(u"ab");
  TextCharFormat bold;
  bold.mask = kCharWeight;
  bold.weight = 700;
  TextCharFormat codePage;
  codePage.mask = kCharCodePage;
  codePage.codePage = 1252;
  // Reads the weight of one character, with only that member in the mask.
  const auto weightAt = [&](LONG at) {
    TextCharFormat read;
    read.mask = kCharWeight;
    EXPECT_EQ(S_OK, text->GetCharFormat(at, 1, &read));
    return read.weight;
  };
  ASSERT_EQ(S_OK, text->SetCaret(2));
  ASSERT_EQ(S_OK, text->SetTypingFormat(&bold));
  // Setting just the code page has to be merged into the typing format. If it replaced the format,
  // the bold chosen a moment before would be lost and "c" would come out in the weight of "b".
  ASSERT_EQ(S_OK, text->SetTypingFormat(&codePage));
  ASSERT_EQ(S_OK, text->InsertText(u"c", 1));
  EXPECT_EQ(weightAt(2), 700);
  // The next character typed goes on in the same format.
  ASSERT_EQ(S_OK, text->SetTypingFormat(&codePage));
  ASSERT_EQ(S_OK, text->InsertText(u"d", 1));
  EXPECT_EQ(weightAt(3), 700);
  // A caret put elsewhere types in the format found there.
  ASSERT_EQ(S_OK, text->SetCaret(1));
  ASSERT_EQ(S_OK, text->SetTypingFormat(&codePage));
  ASSERT_EQ(S_OK, text->InsertText(u"e", 1));
  EXPECT_NE(weightAt(1), 700);
}

}  // namespace textobject_test
