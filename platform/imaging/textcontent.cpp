/*
 * Reads and writes the formats of character ranges, translating between the 96-byte run records
 * that callers exchange and the character formats stored per run. Stored runs sit in a map keyed
 * by first position, each holding until the next key, with the base format standing in while the
 * map is empty. Range writes split runs at the range's edges, change what lies between and
 * coalesce the result; range reads keep the members that agree throughout. Appended text draws on
 * a separate typing format, so it has to be set before the text is appended.
 */
#include "imaging/textcontent.h"

#include <algorithm>
#include <cstring>

#include "imaging/textobject.h"

namespace yvoImage {

namespace {

constexpr uint32_t kContentRunMask = kRunBold | kRunItalic | kRunUnderline | kRunStrikeOut | kRunColor |
                                     kRunCodePage | kRunHeight | kRunFace | kRunAttributes | kRunOpacity;
// Marks every member of the typing format as meaningful, whichever ones the caller's record named.
constexpr uint32_t kContentCharMask =
    kCharHeight | kCharWeight | kCharEffects | kCharColor | kCharCodePage | kCharFace;
constexpr int32_t kContentBoldWeight = 700;
constexpr int32_t kContentNormalWeight = 400;

// The run word keeps transparency rather than opacity, so that zero is the plain run.
uint16_t ContentOpacity(uint16_t word) { return uint16_t(255 - (word & 0xFF)); }
// The attribute is bit 8, just above the transparency byte.
uint16_t ContentAttributes(uint16_t word) { return uint16_t((word >> 8) & 1); }
// Inverse of the two readers above. Opacity 200 with attribute 1 gives 55 | 0x100 = 0x137, which
// reads back as 255 - 55 = 200 and 1. Opacity above 255 is capped, since the subtraction would
// otherwise spill into the attribute bits.
uint16_t ContentWord(uint16_t opacity, uint16_t attributes) {
  return uint16_t((255 - std::min<uint16_t>(opacity, 255)) | ((attributes & 1) << 8));
}

// Keeps at most 31 characters and zeroes the rest, so equal names are equal in all 64 bytes, which
// DifferingRunBits relies on. The target is cleared before the copy, so it must not be the source
// array.
void ContentCopyFace(char16_t (&target)[32], const char16_t (&source)[32]) {
  size_t n = 0;
  while (n < 31 && source[n]) ++n;
  std::fill(std::begin(target), std::end(target), u'\0');
  std::copy(source, source + n, target);
}

void ContentSetEffect(TextCharFormat& format, uint32_t bit, bool on) {
  format.effects = on ? (format.effects | bit) : (format.effects & ~bit);
}

// The fields of record that its mask names, written onto a character format.
void ContentApply(TextCharFormat& format, const TextRunFormat& record) {
  const uint32_t mask = record.mask;
  // A record carries only a bold flag, so writing it replaces the exact weight: a run of weight
  // 600 reads as bold and becomes 700 when its record is written back.
  if (mask & kRunBold)
    format.weight = (record.effects & kRunEffectBold) ? kContentBoldWeight : kContentNormalWeight;
  if (mask & kRunItalic) ContentSetEffect(format, kCharItalic, record.effects & kRunEffectItalic);
  if (mask & kRunUnderline) ContentSetEffect(format, kCharUnderline, record.effects & kRunEffectUnderline);
  if (mask & kRunStrikeOut) ContentSetEffect(format, kCharStrikeOut, record.effects & kRunEffectStrikeOut);
  if (mask & kRunColor) format.color = record.color;
  if (mask & kRunCodePage) format.codePage = record.codePage;
  // A negative height leaves the run's height as it was.
  if (mask & kRunHeight && record.height >= 0) format.height = record.height;
  if (mask & kRunFace) ContentCopyFace(format.faceName, record.faceName);
  // Opacity and attribute share one word, so both are unpacked first; a record naming only one of
  // them then keeps the other.
  uint16_t opacity = ContentOpacity(format.reserved), attributes = ContentAttributes(format.reserved);
  if (mask & kRunOpacity) opacity = record.opacity;
  if (mask & kRunAttributes) attributes = record.attributes;
  format.reserved = ContentWord(opacity, attributes);
}

TextRunFormat RunRecordOf(const TextCharFormat& run, uint32_t mask) {
  TextRunFormat out;
  out.mask = mask;
  const bool bold = run.weight >= 600;
  if (mask & kRunBold && bold) out.effects |= kRunEffectBold;
  if (mask & kRunItalic && (run.effects & kCharItalic)) out.effects |= kRunEffectItalic;
  if (mask & kRunUnderline && (run.effects & kCharUnderline)) out.effects |= kRunEffectUnderline;
  if (mask & kRunStrikeOut && (run.effects & kCharStrikeOut)) out.effects |= kRunEffectStrikeOut;
  if (mask & kRunColor) out.color = run.color;
  if (mask & kRunCodePage) out.codePage = run.codePage;
  if (mask & kRunHeight) out.height = run.height;
  if (mask & kRunFace) ContentCopyFace(out.faceName, run.faceName);
  if (mask & kRunAttributes) out.attributes = ContentAttributes(run.reserved);
  if (mask & kRunOpacity) out.opacity = ContentOpacity(run.reserved);
  return out;
}

// The mask bits whose members differ between two records read under the same mask.
uint32_t DifferingRunBits(const TextRunFormat& a, const TextRunFormat& b) {
  uint32_t bits = 0;
  auto effect = [&](uint32_t bit, uint32_t effectBit) {
    if ((a.effects ^ b.effects) & effectBit) bits |= bit;
  };
  effect(kRunBold, kRunEffectBold);
  effect(kRunItalic, kRunEffectItalic);
  effect(kRunUnderline, kRunEffectUnderline);
  effect(kRunStrikeOut, kRunEffectStrikeOut);
  if (a.color != b.color) bits |= kRunColor;
  if (a.codePage != b.codePage) bits |= kRunCodePage;
  if (a.height != b.height) bits |= kRunHeight;
  if (std::memcmp(a.faceName, b.faceName, sizeof a.faceName) != 0) bits |= kRunFace;
  if (a.attributes != b.attributes) bits |= kRunAttributes;
  if (a.opacity != b.opacity) bits |= kRunOpacity;
  return bits;
}

}  // namespace

template <class Change>
void CTextObject::ChangeRuns(LONG start, LONG end, Change change) {
  start = std::clamp(start, LONG(0), Positions());
  end = std::clamp(end, start, Positions());
  if (start == end) return;
  if (m_runs.empty()) m_runs[0] = BaseFormat();
  // Both edge formats are read before the map is split or changed. The entry at end restores the
  // old format there; without it the change would run on to the next key.
  const TextCharFormat after = FormatAt(end);
  const TextCharFormat first = FormatAt(start);
  // emplace leaves an existing entry alone, so a run already starting at an edge keeps its format.
  m_runs.emplace(start, first);
  if (end < Positions()) m_runs.emplace(end, after);
  for (auto it = m_runs.find(start); it != m_runs.end() && it->first < end; ++it) change(it->second);
  Coalesce();
}

// Returns a copy that always has an entry at 0, leaving the stored runs untouched.
std::map<LONG, TextCharFormat> CTextObject::FormatRuns() const {
  std::map<LONG, TextCharFormat> runs = m_runs;
  if (runs.empty() || runs.begin()->first != 0) runs.emplace(0, BaseFormat());
  return runs;
}

STDMETHODIMP CTextObject::GetRunFormat(LONG start, LONG count, TextRunFormat* format) {
  if (!format) return E_POINTER;
  if (format->size != sizeof(TextRunFormat)) return E_INVALIDARG;
  if (start < 0 || start >= Positions()) return E_INVALIDARG;
  const uint32_t mask = format->mask & kContentRunMask;
  TextRunFormat out = RunRecordOf(FormatAt(start), mask);
  // A member that changes within the range loses its bit.
  const LONG end = RangeEnd(start, count);
  // Starts at the first run after the one holding start, which out already describes. If red bold
  // text is followed by blue bold text, the colour bit goes and the bold bit stays. The record is
  // then rebuilt under the remaining mask, so dropped members return to zero.
  for (auto it = m_runs.upper_bound(start); it != m_runs.end() && it->first < end && out.mask; ++it)
    out.mask &= ~DifferingRunBits(out, RunRecordOf(it->second, mask));
  *format = RunRecordOf(FormatAt(start), out.mask);
  return S_OK;
}

STDMETHODIMP CTextObject::GetAppendFormat(TextRunFormat* format) {
  if (!format) return E_POINTER;
  if (format->size != sizeof(TextRunFormat)) return E_INVALIDARG;
  // Without a typing format, the character before the caret decides, or the first position when
  // the caret is at 0.
  const TextCharFormat typing = m_typingFormat ? *m_typingFormat : FormatAt(m_caret > 0 ? m_caret - 1 : 0);
  *format = RunRecordOf(typing, format->mask & kContentRunMask);
  return S_OK;
}

// Replaces opacity and attribute together, and leaves it to the caller to announce the change.
void CTextObject::SetRunWord(LONG start, LONG end, uint16_t word) {
  ChangeRuns(start, end, [word](TextCharFormat& run) { run.reserved = word; });
}

STDMETHODIMP CTextObject::SetRunFormat(LONG start, LONG count, const TextRunFormat* format) {
  if (!format) return E_POINTER;
  if (format->size != sizeof(TextRunFormat)) return E_INVALIDARG;
  if (start < 0 || start >= Positions()) return E_INVALIDARG;
  // The sum is taken in 64 bits because start 10 with count 2147483647 would overflow a LONG. A
  // negative count reaches to the end of the text.
  const LONG end = count < 0 ? Positions() : LONG(std::min<int64_t>(int64_t(start) + count, Positions()));
  ChangeRuns(start, end, [&](TextCharFormat& run) { ContentApply(run, *format); });
  FireChanged();
  return S_OK;
}

STDMETHODIMP CTextObject::SetAppendFormat(const TextRunFormat* format) {
  if (!format) return E_POINTER;
  if (format->size != sizeof(TextRunFormat)) return E_INVALIDARG;
  // Formats set one after another on the same typing position add up.
  TextCharFormat typing = m_typingFormat ? *m_typingFormat : FormatAt(m_caret > 0 ? m_caret - 1 : 0);
  typing.mask = kContentCharMask;
  // Only members named by the record's mask are replaced; the others keep the typing format's
  // values.
  ContentApply(typing, *format);
  m_typingFormat = typing;
  // Kept equal to the typing format's word, so the two must be updated together.
  m_appendWord = typing.reserved;
  return S_OK;
}

STDMETHODIMP CTextObject::AppendText(const WCHAR* text, LONG count) {
  // Typed text takes the typing format's run word (textobject.cpp), which SetAppendFormat set.
  return InsertText(text, count);
}

STDMETHODIMP CTextObject::GetVerticalAlignment(LONG* alignment) {
  if (!alignment) return E_POINTER;
  *alignment = m_verticalAlignment;
  return S_OK;
}
STDMETHODIMP CTextObject::SetVerticalAlignment(LONG alignment) {
  // Rejected before anything is stored, so a bad value leaves the alignment unchanged and fires no
  // change.
  if (alignment < 0 || alignment > 2) return E_INVALIDARG;
  m_verticalAlignment = alignment;
  FireChanged();
  return S_OK;
}
STDMETHODIMP CTextObject::GetWrapMode(LONG* mode) {
  if (!mode) return E_POINTER;
  *mode = m_wrapMode;
  return S_OK;
}
STDMETHODIMP CTextObject::SetWrapMode(LONG mode) {
  m_wrapMode = mode;
  FireChanged();
  return S_OK;
}
// Unlike the alignment and wrap setters, this stores the option without firing a change.
STDMETHODIMP CTextObject::SetRecordLayout(LONG option) {
  m_recordLayout = option;
  return S_OK;
}
STDMETHODIMP CTextObject::GetRecordLayout(LONG* option) {
  if (!option) return E_POINTER;
  *option = m_recordLayout;
  return S_OK;
}

}  // namespace yvoImage
