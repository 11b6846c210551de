/*
 * Keeps an editable text together with its base font, format runs, paragraph formats and labels,
 * and measures, draws and stores it. Runs and labels are keyed by character position, so inserting
 * and deleting move them along with the characters, and Coalesce then brings the runs back to
 * their shortest form. Geometry and drawing calls go through PlaceText, which copies the state
 * into a TextLayoutSource and builds a fresh CTextFrameLayout. Save picks the lowest stream
 * version that can hold the state, and Load checks a whole stream before it changes the object.
 */
#include "imaging/textobject.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "afx/gdi.h"
#include "com/streams.h"
#include "imaging/designimage.h"

namespace yvoImage {

namespace {
constexpr char kTextMagic[4] = {'Y', 'V', 'T', 'X'};
// Version 1 holds font, text and effects. Version 2 adds the sizing and the format runs; a text
// whose sizing is the default and whose characters all have the base format is still written as
// version 1, so designs saved before keep their bytes and digests.
constexpr uint16_t kTextPlainVersion = 1;
constexpr uint16_t kTextSizedVersion = 2;
// Version 3 adds the layout: vertical alignment, wrap and fit modes and the paragraph formats; a
// text with the default layout keeps the older versions' bytes.
constexpr uint16_t kTextLaidOutVersion = 3;
// Version 4 adds the spacing factor and the labels; a text with neither keeps the older bytes.
constexpr uint16_t kTextLabelledVersion = 4;
constexpr uint32_t kTextParaMembers = kParaAlignment | kParaLineSpacing;
// Runs carry this full mask. SameCharFormat compares masks too, so a run with another mask would
// never merge with an equal neighbour.
constexpr uint32_t kTextKnownMembers =
    kCharHeight | kCharWeight | kCharEffects | kCharColor | kCharCodePage | kCharFace;
// Fits are measured on a frame whose longer side has this many pixels, whatever the caller's
// device units, so measuring costs the same for any rectangle.
constexpr double kTextMeasurePixels = 1000;
// The second pass of MeasureFit aims at this glyph size, where a step of one pixel is half a
// percent.
constexpr double kTextMeasureFit = 200;

// Evaluates the expression once and leaves the calling function with its failure code. The
// do/while makes it a single statement, so it can stand after an if.
#define TEXT_RETURN_IF_FAILED(expr) \
  do {                              \
    const HRESULT hr_ = (expr);     \
    if (FAILED(hr_)) return hr_;    \
  } while (0)

// Writes the value's bytes as they lie in memory. Callers cast LONG members to fixed-width types
// first, because the type passed decides how many bytes the stream gets.
template <class T>
HRESULT WriteTextValue(IStream* stream, const T& value) {
  return detail::WriteBytes(stream, &value, sizeof value);
}
template <class T>
HRESULT ReadTextValue(IStream* stream, T* value) {
  return detail::ReadBytes(stream, value, sizeof *value);
}

// The reference added here is the one the caller ends up owning through its out parameter. On
// failure *object is left untouched.
template <class T>
HRESULT CreateTextEngineObject(T** object) {
  velmora::com::CComObject<T>* created = nullptr;
  TEXT_RETURN_IF_FAILED(velmora::com::CComObject<T>::CreateInstance(&created));
  created->AddRef();
  *object = created;
  return S_OK;
}

// Face names are compared and saved whole, so nothing may follow the terminator.
void CopyTextFace(char16_t (&target)[32], const char16_t (&source)[32]) {
  // Copies at most 31 characters, so the last element is always a terminator. Source and target
  // must be different arrays, since the fill would wipe the source before it is copied.
  size_t n = 0;
  while (n < 31 && source[n]) ++n;
  std::fill(std::begin(target), std::end(target), u'\0');
  std::copy(source, source + n, target);
}

// Touches neither the target's mask nor its reserved word. Code that has to carry opacity along,
// such as InsertText and Load, copies the reserved word itself.
void MergeCharFormat(TextCharFormat& target, const TextCharFormat& source, uint32_t mask) {
  if (mask & kCharHeight) target.height = source.height;
  if (mask & kCharWeight) target.weight = source.weight;
  if (mask & kCharEffects) target.effects = source.effects & (kCharItalic | kCharUnderline | kCharStrikeOut);
  if (mask & kCharColor) target.color = source.color;
  if (mask & kCharCodePage) target.codePage = source.codePage;
  if (mask & kCharFace) CopyTextFace(target.faceName, source.faceName);
}

// Compares the whole structure, so two formats match only if mask, reserved word and the
// characters after the face name's terminator agree as well. CopyTextFace and the fixed mask of
// the runs make that hold for equal formats.
bool SameCharFormat(const TextCharFormat& a, const TextCharFormat& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool ValidTextUnits(LONG units) { return units >= Device && units <= Twip; }

// A height a caller applies: finite and not negative.
bool ValidCharFormat(const TextCharFormat& format) {
  // A height whose mask bit is clear is not checked, because MergeCharFormat will not copy it.
  return !(format.mask & kCharHeight) || (std::isfinite(format.height) && format.height >= 0);
}

// Hands out a list its creator filled in beforehand, so later edits of the text do not change it.
// With three runs, Next(2) gives two and S_OK, and a second Next(2) gives one and S_FALSE.
class CTextRunEnum : public velmora::com::CComObjectRootEx, public IEnumTextRuns {
 public:
  BEGIN_COM_MAP(CTextRunEnum)
  COM_INTERFACE_ENTRY(IEnumTextRuns)
  END_COM_MAP()

  STDMETHODIMP Next(ULONG count, TextRun* runs, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (count > 0 && !runs) return E_POINTER;
    ULONG n = 0;
    while (n < count && m_next < m_runs.size()) runs[n++] = m_runs[m_next++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }

  std::vector<TextRun> m_runs;
  size_t m_next = 0;
};

// Works like CTextRunEnum but returns strings. Each name is a separate CoTaskMemAlloc copy with a
// terminator, which the caller releases with CoTaskMemFree.
class CTextNameEnum : public velmora::com::CComObjectRootEx, public IEnumTextNames {
 public:
  BEGIN_COM_MAP(CTextNameEnum)
  COM_INTERFACE_ENTRY(IEnumTextNames)
  END_COM_MAP()

  STDMETHODIMP Next(ULONG count, LPOLESTR* names, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (count > 0 && !names) return E_POINTER;
    ULONG n = 0;
    while (n < count && m_next < m_names.size()) {
      const std::u16string& name = m_names[m_next];
      auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(char16_t)));
      if (!copy) return E_OUTOFMEMORY;
      std::copy(name.begin(), name.end(), copy);
      copy[name.size()] = 0;
      names[n++] = copy;
      ++m_next;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }

  std::vector<std::u16string> m_names;
  size_t m_next = 0;
};

// The character-format members that differ between two formats, as mask bits.
uint32_t DifferingCharBits(const TextCharFormat& a, const TextCharFormat& b) {
  // The reserved word is not compared, so runs that differ only in opacity count as alike here,
  // although SameCharFormat keeps them apart.
  uint32_t bits = 0;
  if (a.height != b.height) bits |= kCharHeight;
  if (a.weight != b.weight) bits |= kCharWeight;
  if (a.effects != b.effects) bits |= kCharEffects;
  if (a.color != b.color) bits |= kCharColor;
  if (a.codePage != b.codePage) bits |= kCharCodePage;
  if (std::memcmp(a.faceName, b.faceName, sizeof a.faceName) != 0) bits |= kCharFace;
  return bits;
}
}  // namespace

// ---- formats ---------------------------------------------------------------------------
TextCharFormat CTextObject::BaseFormat() const {
  TextCharFormat format;
  format.mask = kTextKnownMembers;
  // A font height may carry a sign, as in a LOGFONT, while run heights are never negative: -12 and
  // 12 both give 12. Colour, code page and reserved word keep the defaults of TextCharFormat.
  format.height = std::abs(double(m_font.height));
  format.weight = m_font.weight;
  format.effects = (m_font.italic ? uint32_t(kCharItalic) : 0u) |
                   (m_font.underline ? uint32_t(kCharUnderline) : 0u) |
                   (m_font.strikeOut ? uint32_t(kCharStrikeOut) : 0u);
  CopyTextFace(format.faceName, m_font.faceName);
  return format;
}

// A run holds from its key up to the next key. With runs at 0 and 5, position 4 finds the first
// and position 5 the second. No runs at all means that the whole text has the base format.
TextCharFormat CTextObject::FormatAt(LONG position) const {
  auto it = m_runs.upper_bound(position);
  if (it == m_runs.begin()) return BaseFormat();
  return std::prev(it)->second;
}

// Splits the runs at both ends before merging, so the change stops exactly at start and end. With
// one run at 0 and nine positions, making [2, 5) bold leaves runs at 0, 2 and 5, of which only the
// one at 2 is bold. The emplace calls do nothing where a run already begins.
void CTextObject::ApplyFormat(LONG start, LONG end, const TextCharFormat& format) {
  start = std::clamp(start, LONG(0), Positions());
  end = std::clamp(end, start, Positions());
  if (start == end) return;
  if (m_runs.empty()) m_runs[0] = BaseFormat();
  const TextCharFormat after = FormatAt(end);
  const TextCharFormat first = FormatAt(start);
  m_runs.emplace(start, first);
  if (end < Positions()) m_runs.emplace(end, after);
  for (auto it = m_runs.find(start); it != m_runs.end() && it->first < end; ++it)
    MergeCharFormat(it->second, format, format.mask);
  Coalesce();
}

// Restores the shortest form of m_runs after a change: no run past the last position, no two equal
// neighbours, and an empty map when everything has the base format. Save depends on the last rule
// to recognise a plain text.
void CTextObject::Coalesce() {
  const TextCharFormat* previous = nullptr;
  for (auto it = m_runs.begin(); it != m_runs.end();) {
    if (it->first >= Positions() || (previous && SameCharFormat(*previous, it->second))) {
      it = m_runs.erase(it);
    } else {
      // The pointer stays valid across later erases, since a std::map invalidates only the erased
      // element.
      previous = &it->second;
      ++it;
    }
  }
  if (m_runs.size() == 1 && SameCharFormat(m_runs.begin()->second, BaseFormat())) m_runs.clear();
}

// Save uses this to decide whether the layout block is needed, so a new layout setting has to be
// tested here or it would be lost on saving.
bool CTextObject::HasDefaultLayout() const {
  return m_verticalAlignment == 0 && m_wrapMode == 0 && m_fitMode == 0 && m_paragraphs.empty();
}

// Counts the carriage returns before the position, which is also how CTextFrameLayout::Build
// numbers paragraphs. A mark belongs to the paragraph it ends: in "ab\rcd" position 2 is in
// paragraph 0 and position 3 in paragraph 1.
LONG CTextObject::ParagraphAt(LONG position) const {
  const LONG end = std::clamp(position, LONG(0), LONG(m_text.size()));
  return LONG(std::count(m_text.begin(), m_text.begin() + end, u'\r'));
}

void CTextObject::LayoutSettings(TextLayoutSource& source) const {
  source.sizeMode = m_sizeMode;
  source.textHeight = m_textHeight;
  source.scale = m_scale;
  source.verticalAlignment = m_verticalAlignment;
  source.wrapMode = m_wrapMode;
  source.fitMode = m_fitMode;
}

// The values tested are the ones Load assumes for a version 1 stream, which does not store them.
// Both places have to change together.
bool CTextObject::HasDefaultSizing() const {
  return m_sizeMode == 1 && m_textHeight.units == 0 && m_textHeight.value == 0.0 && m_scale == 0.0;
}

// ---- text and editing ------------------------------------------------------------------
STDMETHODIMP CTextObject::GetLength(LONG* length) {
  if (!length) return E_POINTER;
  *length = Positions();
  return S_OK;
}

STDMETHODIMP CTextObject::GetCaret(LONG* index) {
  if (!index) return E_POINTER;
  *index = m_caret;
  return S_OK;
}

STDMETHODIMP CTextObject::SetCaret(LONG index) {
  // The caret may stand after the last character but not beyond the closing mark.
  m_caret = std::clamp(index, LONG(0), LONG(m_text.size()));
  // A format chosen for typing holds only where it was chosen. InsertText moves m_caret directly
  // instead of calling this, so the format lasts while typing goes on.
  m_typingFormat.reset();
  return S_OK;
}

STDMETHODIMP CTextObject::GetSelStart(LONG* index) {
  if (!index) return E_POINTER;
  *index = m_selStart;
  return S_OK;
}

STDMETHODIMP CTextObject::SetSelStart(LONG index) {
  // Each end is clamped on its own, and no order between start and end is enforced.
  m_selStart = std::clamp(index, LONG(0), LONG(m_text.size()));
  return S_OK;
}

STDMETHODIMP CTextObject::GetSelEnd(LONG* index) {
  if (!index) return E_POINTER;
  *index = m_selEnd;
  return S_OK;
}

STDMETHODIMP CTextObject::SetSelEnd(LONG index) {
  m_selEnd = std::clamp(index, LONG(0), LONG(m_text.size()));
  return S_OK;
}

// Callers fire this as their last step, when text, runs and labels agree again, so a sink that
// reads the object back sees the finished change. Without a connection point nothing happens.
void CTextObject::FireChanged() {
  if (auto* point = ConnectionPoint(uuidof<IImageEvents>()))
    point->ForEachSink<IImageEvents>([](IImageEvents* sink) { sink->OnChanged(0); });
}

STDMETHODIMP CTextObject::SetFont(const TextFontRecord* font) {
  if (!font) return E_POINTER;
  if (font->size != int32_t(sizeof(TextFontRecord))) return E_INVALIDARG;
  m_font = *font;
  // The caller's array may hold leftovers after the terminator. Copying the name again clears
  // them, as formats made from this font are compared byte by byte.
  CopyTextFace(m_font.faceName, font->faceName);
  // Runs hold complete formats and so keep their look under a new base font. If a single run is
  // left and it now equals the base format, it is dropped.
  Coalesce();
  FireChanged();
  return S_OK;
}

STDMETHODIMP CTextObject::GetFont(TextFontRecord* font) {
  if (!font) return E_POINTER;
  *font = m_font;
  return S_OK;
}

// The length may be shorter than the BSTR but not longer, and a null text is accepted with length
// 0. Runs, paragraph formats and labels describe places in the old text and are cleared, while
// font, sizing and spacing stay.
STDMETHODIMP CTextObject::SetText(BSTR text, LONG length) {
  if (length < 0 || (length > 0 && !text)) return E_INVALIDARG;
  if (text && UINT(length) > SysStringLen(text)) return E_INVALIDARG;
  m_text.assign(text ? text : u"", size_t(length));
  m_runs.clear();
  m_paragraphs.clear();
  m_labels.clear();
  m_caret = m_selStart = m_selEnd = 0;
  m_typingFormat.reset();
  FireChanged();
  return S_OK;
}

// The first call starts from the format of the character before the caret, or from that of the
// first position when the caret is at 0. Only the members in the caller's mask are replaced, and
// nothing in the text changes until InsertText.
STDMETHODIMP CTextObject::SetTypingFormat(const TextCharFormat* format) {
  if (!format) return E_POINTER;
  if (format->size != sizeof(TextCharFormat) || !ValidCharFormat(*format)) return E_INVALIDARG;
  // Formats set one after another at the same typing position add up, as SetAppendFormat's do:
  // bold chosen before typing stays when the typed character's code page is set.
  TextCharFormat typing = m_typingFormat ? *m_typingFormat : FormatAt(m_caret > 0 ? m_caret - 1 : 0);
  MergeCharFormat(typing, *format, format->mask);
  m_typingFormat = typing;
  return S_OK;
}

STDMETHODIMP CTextObject::InsertText(const WCHAR* text, LONG count) {
  if (count < 0) return E_INVALIDARG;
  if (count > 0 && !text) return E_POINTER;
  if (count == 0) return S_OK;
  const LONG at = m_caret;
  // Inserted characters take the format of the character before them.
  std::map<LONG, TextCharFormat> shifted;
  // Runs after the caret move right, and so does one starting exactly at it. With runs at 0 and 5,
  // inserting three characters at 5 moves the second run to 8, so the new characters belong to the
  // first. At caret 0 the run at 0 stays, because the map must begin there and no character comes
  // before it.
  for (const auto& [position, format] : m_runs)
    shifted.emplace(position > at || (position == at && at > 0) ? position + count : position, format);
  m_runs = std::move(shifted);
  m_text.insert(size_t(at), text, size_t(count));
  // A selection end that lies exactly at the insertion point stays in front of the new characters.
  auto move = [&](LONG& p) {
    if (p > at) p += count;
  };
  move(m_selStart);
  move(m_selEnd);
  m_caret = at + count;
  ShiftLabels(at, count, 0);
  if (m_typingFormat) {
    // This has to follow the insertion into m_text, because ApplyFormat clamps its range to the
    // current number of positions.
    ApplyFormat(at, at + count, *m_typingFormat);
    // Opacity and attributes come with the typing format too.
    SetRunWord(at, at + count, m_typingFormat->reserved);
  }
  Coalesce();
  FireChanged();
  return S_OK;
}

// A negative count deletes through the last character. The sum is formed in 64 bits, so a very
// large count is cut to the text's length instead of overflowing.
STDMETHODIMP CTextObject::DeleteRange(LONG start, LONG count) {
  const LONG length = LONG(m_text.size());
  if (start < 0 || start > length) return E_INVALIDARG;
  // The closing paragraph mark stays.
  const LONG end = count < 0 ? length : LONG(std::min<int64_t>(int64_t(start) + count, length));
  if (end <= start) return S_OK;
  const LONG removed = end - start;
  if (!m_runs.empty()) {
    // The character that moves up to start has to keep its format, even if its run began inside
    // the deleted part. With runs at 0, 3 and 6, deleting [2, 5) leaves runs at 0, 2 and 3: the
    // one at 2 has the format of the old run at 3, and the old run at 6 is now at 3.
    const TextCharFormat after = FormatAt(end);
    std::map<LONG, TextCharFormat> kept;
    for (const auto& [position, format] : m_runs) {
      if (position < start)
        kept.emplace(position, format);
      else if (position > end)
        kept.emplace(position - removed, format);
    }
    kept[start] = after;
    m_runs = std::move(kept);
  }
  m_text.erase(size_t(start), size_t(removed));
  // Positions behind the deleted part move left by its length, and those inside it fall back to
  // its start.
  auto move = [&](LONG& p) {
    if (p >= end)
      p -= removed;
    else if (p > start)
      p = start;
  };
  move(m_caret);
  move(m_selStart);
  move(m_selEnd);
  ShiftLabels(start, 0, removed);
  Coalesce();
  FireChanged();
  return S_OK;
}

STDMETHODIMP CTextObject::GetText(LONG start, LONG count, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (start < 0 || start > Positions()) return E_INVALIDARG;
  const LONG end = count < 0 ? Positions() : LONG(std::min<int64_t>(int64_t(start) + count, Positions()));
  std::u16string range;
  // The closing mark has no character in m_text and is supplied here. For "ab" a start of 0 and a
  // count of -1 return "ab\r", while the overload without a range returns just "ab".
  for (LONG p = start; p < end; ++p) range.push_back(p < LONG(m_text.size()) ? m_text[size_t(p)] : u'\r');
  *text = SysAllocStringLen(range.data(), UINT(range.size()));
  return *text ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CTextObject::GetText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = SysAllocStringLen(m_text.data(), UINT(m_text.size()));
  return *text ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CTextObject::GetCharFormat(LONG start, LONG count, TextCharFormat* format) {
  if (!format) return E_POINTER;
  if (format->size != sizeof(TextCharFormat)) return E_INVALIDARG;
  if (start < 0 || start >= Positions()) return E_INVALIDARG;
  const TextCharFormat first = FormatAt(start);
  // Members that change within the range lose their bit; the first character's values stay.
  uint32_t mask = format->mask;
  const LONG end = RangeEnd(start, count);
  // Only runs that begin after start and before end can bring in another format. If the first
  // character has height 10 and a later run 12, the height bit is cleared and the height returned
  // is 10.
  for (auto it = m_runs.upper_bound(start); it != m_runs.end() && it->first < end; ++it)
    mask &= ~DifferingCharBits(first, it->second);
  // Members the caller did not ask for keep the caller's bytes.
  MergeCharFormat(*format, first, format->mask);
  format->mask = mask;
  return S_OK;
}

// A negative count means everything up to and including the closing mark. The 64-bit sum keeps a
// large count from wrapping round to a negative end.
LONG CTextObject::RangeEnd(LONG start, LONG count) const {
  return count < 0 ? Positions() : LONG(std::min<int64_t>(int64_t(start) + count, Positions()));
}

// Moves the labels after an insertion or a deletion, with the other amount given as 0. A label [2,
// 5) becomes [3, 6) when one character is inserted at 2, [2, 6) when it goes in at 3, and stays as
// it is at 5, so text typed at either edge is not labelled.
void CTextObject::ShiftLabels(LONG at, LONG inserted, LONG removed) {
  const LONG end = at + removed;
  auto map = [&](LONG p, bool isEnd) {
    if (inserted) return p > at || (p == at && !isEnd) ? p + inserted : p;
    // A border inside the deleted part moves to its start: deleting [4, 8) cuts a label [2, 5) to
    // [2, 4). A label wholly inside ends up empty and is dropped below.
    return p <= at ? p : p >= end ? p - removed : at;
  };
  std::vector<Label> kept;
  for (Label label : m_labels) {
    label.start = map(label.start, false);
    label.end = map(label.end, true);
    if (label.end > label.start) kept.push_back(std::move(label));
  }
  m_labels = std::move(kept);
}

STDMETHODIMP CTextObject::SetCharFormat(LONG start, LONG count, const TextCharFormat* format) {
  if (!format) return E_POINTER;
  if (format->size != sizeof(TextCharFormat) || !ValidCharFormat(*format)) return E_INVALIDARG;
  if (start < 0 || start >= Positions()) return E_INVALIDARG;
  const LONG end = count < 0 ? Positions() : LONG(std::min<int64_t>(int64_t(start) + count, Positions()));
  // ApplyFormat changes only the members named in the caller's mask, so a range of mixed sizes can
  // be made bold without losing its sizes.
  ApplyFormat(start, end, *format);
  FireChanged();
  return S_OK;
}

STDMETHODIMP CTextObject::EnumRuns(LONG start, LONG count, LONG, IEnumTextRuns** runs) {
  if (!runs) return E_POINTER;
  *runs = nullptr;
  if (start < 0 || start > Positions()) return E_INVALIDARG;
  const LONG end = count < 0 ? Positions() : LONG(std::min<int64_t>(int64_t(start) + count, Positions()));
  // A run ends where the format changes; the closing paragraph mark is a run of its own.
  std::set<LONG> cuts{start, end};
  for (const auto& entry : m_runs)
    if (entry.first > start && entry.first < end) cuts.insert(entry.first);
  // A text of five characters with a run starting at 3 has the cuts 0, 3, 5 and 6, which give the
  // runs (0, 3), (3, 2) and (5, 1) as start and length.
  const LONG mark = LONG(m_text.size());
  if (mark > start && mark < end) cuts.insert(mark);
  CTextRunEnum* enumerator = nullptr;
  TEXT_RETURN_IF_FAILED(CreateTextEngineObject(&enumerator));
  // An empty range leaves a single cut, so the loop does not run and the enumerator is empty.
  for (auto it = cuts.begin(); std::next(it) != cuts.end(); ++it)
    enumerator->m_runs.push_back(TextRun{*it, *std::next(it) - *it});
  *runs = enumerator;
  return S_OK;
}

// ---- editing geometry ------------------------------------------------------------------
namespace {
// The layout refers to source inside the same object, so a PlacedText must stay where it is once
// its layout is built. Source is declared before layout and is therefore destroyed after it.
struct PlacedText {
  TextLayoutSource source;
  QRectF frame;
  std::unique_ptr<CTextFrameLayout> layout;
};

// Moves a box from frame pixels to device units and rounds it outward, so it covers everything
// inside: edges at 10.2 and 19.6 become 10 and 20.
RECT TextDeviceRect(const QRectF& rect, const QRectF& frame) {
  const QRectF moved = rect.translated(frame.topLeft());
  return RECT{LONG(std::floor(moved.left())), LONG(std::floor(moved.top())), LONG(std::ceil(moved.right())),
              LONG(std::ceil(moved.bottom()))};
}
}  // namespace

// Common first step of the geometry calls and Render. Laying the text out anew each time keeps a
// hit test, a caret box and the drawing in agreement with the current text, at the cost of a full
// layout per call.
static HRESULT PlaceText(const CTextObject& text, HDC dc, const void* placement, PlacedText& placed) {
  if (!placement) return E_POINTER;
  // Glyphs are measured with the application's fonts.
  if (!qGuiApp) return E_UNEXPECTED;
  double values[4];
  // The four doubles at byte 24 are used as centre x, centre y, width and height. A centre of
  // (100, 50) with a size of 40 by 20 gives a frame whose corner is at (80, 40).
  std::memcpy(values, static_cast<const BYTE*>(placement) + 24, sizeof values);
  // Written as a negated test so that a width or height that is not a number is refused too.
  if (!(values[2] > 0 && values[3] > 0)) return E_INVALIDARG;
  placed.frame = QRectF(values[0] - values[2] / 2, values[1] - values[3] / 2, values[2], values[3]);
  placed.source = TextLayoutSourceOf(text);
  // Without a device context, or when it reports no resolution, 96 dots per inch are assumed,
  // which makes 4/3 pixels per point.
  const int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 0;
  placed.layout = std::make_unique<CTextFrameLayout>(placed.source, placed.frame.width(),
                                                     placed.frame.height(), (dpi > 0 ? dpi : 96) / 72.0);
  return S_OK;
}

STDMETHODIMP CTextObject::GetLineCount(HDC dc, const void* placement, const void*, LONG, LONG* count) {
  if (!count) return E_POINTER;
  PlacedText placed;
  TEXT_RETURN_IF_FAILED(PlaceText(*this, dc, placement, placed));
  *count = placed.layout->LineCount();
  return S_OK;
}

STDMETHODIMP CTextObject::GetCharLine(HDC dc, const void* placement, const void*, LONG, LONG index,
                                      LONG* line, LONG* lineHeight) {
  if (!line) return E_POINTER;
  PlacedText placed;
  TEXT_RETURN_IF_FAILED(PlaceText(*this, dc, placement, placed));
  QRectF rect;
  *line = placed.layout->LineOf(index, &rect);
  // The height is rounded to the nearest pixel, unlike the rectangles of the other calls, which
  // are rounded outward. It is 0 if no line was found.
  if (lineHeight) *lineHeight = LONG(std::lround(rect.height()));
  return S_OK;
}

// An index outside the text is not an error: CharRect clamps it, so the box of the nearest
// position comes back.
STDMETHODIMP CTextObject::GetCharRect(HDC dc, const void* placement, const void*, LONG, LONG index,
                                      RECT* rect) {
  if (!rect) return E_POINTER;
  PlacedText placed;
  TEXT_RETURN_IF_FAILED(PlaceText(*this, dc, placement, placed));
  *rect = TextDeviceRect(placed.layout->CharRect(index), placed.frame);
  return S_OK;
}

STDMETHODIMP CTextObject::HitTest(HDC dc, const void* placement, const void*, LONG, POINT point, LONG* index,
                                  RECT* charRect) {
  if (!index) return E_POINTER;
  PlacedText placed;
  TEXT_RETURN_IF_FAILED(PlaceText(*this, dc, placement, placed));
  // The layout knows nothing of where its frame lies, so the device point is first made relative
  // to the frame's corner.
  const QPointF at = QPointF(point.x, point.y) - placed.frame.topLeft();
  *index = std::clamp(LONG(placed.layout->HitTest(at)), LONG(0), LONG(m_text.size()));
  if (charRect) *charRect = TextDeviceRect(placed.layout->CharRect(*index), placed.frame);
  return S_OK;
}

STDMETHODIMP CTextObject::GetCharLineRect(HDC dc, const void* placement, const void*, LONG, LONG index,
                                          LONG* line, RECT* lineRect) {
  if (!line) return E_POINTER;
  PlacedText placed;
  TEXT_RETURN_IF_FAILED(PlaceText(*this, dc, placement, placed));
  QRectF rect;
  *line = placed.layout->LineOf(index, &rect);
  // The rectangle spans the frame's full width, however short the line is, as LineOf builds it.
  if (lineRect) *lineRect = TextDeviceRect(rect, placed.frame);
  return S_OK;
}

// The box encloses the lines' text and not the frame. A text without any visible width gives a box
// at the frame's left edge that is as high as its lines.
STDMETHODIMP CTextObject::GetBounds(HDC dc, const void* placement, const void*, LONG, RECT* bounds) {
  if (!bounds) return E_POINTER;
  PlacedText placed;
  TEXT_RETURN_IF_FAILED(PlaceText(*this, dc, placement, placed));
  *bounds = TextDeviceRect(placed.layout->Bounds(), placed.frame);
  return S_OK;
}

// The record is read as a placement just as in the geometry calls, so characters appear where
// GetCharRect and HitTest place them.
STDMETHODIMP CTextObject::Render(HDC dc, void* record, void*, void*, LONG) {
  if (!dc || !record) return E_POINTER;
  PlacedText placed;
  TEXT_RETURN_IF_FAILED(PlaceText(*this, dc, record, placed));
  QPainter* painter = afx::PainterOf(dc);
  if (!painter) return E_FAIL;
  // Saving and restoring keeps the translation and the render hint from leaking into what the
  // caller draws next with the same context.
  painter->save();
  painter->setRenderHint(QPainter::TextAntialiasing, true);
  painter->translate(placed.frame.topLeft());
  placed.layout->Draw(*painter);
  painter->restore();
  return S_OK;
}

// ---- spacing and labels ----------------------------------------------------------------
STDMETHODIMP CTextObject::GetSpacing(double* factor) {
  if (!factor) return E_POINTER;
  *factor = m_spacing;
  return S_OK;
}

// Any factor other than 1.0 makes Save write version 4. Infinite, undefined and negative factors
// are refused, as Load refuses them in a stream.
STDMETHODIMP CTextObject::SetSpacing(double factor) {
  if (!std::isfinite(factor) || factor < 0) return E_INVALIDARG;
  m_spacing = factor;
  FireChanged();
  return S_OK;
}

STDMETHODIMP CTextObject::EnumLabelNames(LONG start, LONG count, IEnumTextNames** names) {
  if (!names) return E_POINTER;
  *names = nullptr;
  if (start < 0 || start > Positions()) return E_INVALIDARG;
  const LONG end = RangeEnd(start, count);
  // The set returns each name once and in sorted order, however many ranges carry it.
  std::set<std::u16string> found;
  for (const Label& label : m_labels)
    if (label.start < end && label.end > start) found.insert(label.name);
  CTextNameEnum* enumerator = nullptr;
  TEXT_RETURN_IF_FAILED(CreateTextEngineObject(&enumerator));
  enumerator->m_names.assign(found.begin(), found.end());
  *names = enumerator;
  return S_OK;
}

// A label that touches the range is reported whole, not cut to it: asking for [4, 6) finds a label
// [2, 5) as start 2 and length 3. A missing name becomes an empty one, which no stored label has.
STDMETHODIMP CTextObject::EnumLabelRanges(LONG start, LONG count, BSTR name, IEnumTextRuns** ranges) {
  if (!ranges) return E_POINTER;
  *ranges = nullptr;
  if (start < 0 || start > Positions()) return E_INVALIDARG;
  const LONG end = RangeEnd(start, count);
  const std::u16string wanted = name ? std::u16string(name, SysStringLen(name)) : std::u16string();
  CTextRunEnum* enumerator = nullptr;
  TEXT_RETURN_IF_FAILED(CreateTextEngineObject(&enumerator));
  for (const Label& label : m_labels)
    if (label.name == wanted && label.start < end && label.end > start)
      enumerator->m_runs.push_back(TextRun{label.start, label.end - label.start});
  *ranges = enumerator;
  return S_OK;
}

// Gives a range one name, replacing whatever labels it had. A null or empty name only removes
// them.
STDMETHODIMP CTextObject::SetLabel(LONG start, LONG count, BSTR name) {
  if (start < 0 || start > LONG(m_text.size())) return E_INVALIDARG;
  // Labels cover characters only, never the closing mark.
  const LONG end =
      count < 0 ? LONG(m_text.size()) : LONG(std::min<int64_t>(int64_t(start) + count, m_text.size()));
  if (end <= start) return S_OK;
  std::vector<Label> kept;
  for (const Label& label : m_labels) {
    if (label.end <= start || label.start >= end) {
      kept.push_back(label);
      continue;
    }
    // A label reaching beyond the range keeps its outer parts. Naming [2, 4) "b" inside a label
    // "a" over [0, 6) leaves "a" on [0, 2), "b" on [2, 4) and "a" on [4, 6).
    if (label.start < start) kept.push_back(Label{label.start, start, label.name});
    if (label.end > end) kept.push_back(Label{end, label.end, label.name});
  }
  if (name && SysStringLen(name) > 0)
    kept.push_back(Label{start, end, std::u16string(name, SysStringLen(name))});
  // The new range was added last, so sorting is needed before neighbours can be joined. Load also
  // insists on labels in ascending order.
  std::sort(kept.begin(), kept.end(), [](const Label& a, const Label& b) { return a.start < b.start; });
  // Touching ranges of one name are one range.
  m_labels.clear();
  for (Label& label : kept) {
    if (!m_labels.empty() && m_labels.back().end == label.start && m_labels.back().name == label.name)
      m_labels.back().end = label.end;
    else
      m_labels.push_back(std::move(label));
  }
  return S_OK;
}

// ---- sizing ----------------------------------------------------------------------------
STDMETHODIMP CTextObject::GetSizeMode(VARIANT_BOOL* automatic) {
  if (!automatic) return E_POINTER;
  *automatic = m_sizeMode ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Mode 1 fits the text to its frame. In mode 0 the text height decides, or the run heights as
// points when no text height is set.
STDMETHODIMP CTextObject::SetSizeMode(LONG mode) {
  if (mode != 0 && mode != 1) return E_INVALIDARG;
  m_sizeMode = mode;
  FireChanged();
  return S_OK;
}

STDMETHODIMP CTextObject::GetTextHeight(TextSizeUnit* height) {
  if (!height) return E_POINTER;
  *height = m_textHeight;
  return S_OK;
}

// A value of 0 means that no height is set. The height is kept in either size mode, but the layout
// looks at it only in mode 0.
STDMETHODIMP CTextObject::SetTextHeight(const TextSizeUnit* height) {
  if (!height) return E_POINTER;
  if (!ValidTextUnits(height->units) || !std::isfinite(height->value) || height->value < 0)
    return E_INVALIDARG;
  m_textHeight = *height;
  FireChanged();
  return S_OK;
}

STDMETHODIMP CTextObject::GetScale(double* scale) {
  if (!scale) return E_POINTER;
  *scale = m_scale;
  return S_OK;
}

// A scale of 0 stands for none: the layout multiplies by it only when it is greater than 0.
STDMETHODIMP CTextObject::SetScale(double scale) {
  if (!std::isfinite(scale) || scale < 0) return E_INVALIDARG;
  m_scale = scale;
  FireChanged();
  return S_OK;
}

// Finds the largest height of the tallest run, in the rectangle's own units, at which the text
// fits. The object's scale and fit mode play no part in the result.
STDMETHODIMP CTextObject::MeasureFit(HDC, const RECT* device, const void*, LONG, double* height) {
  if (!device || !height) return E_POINTER;
  *height = 0;
  // Converted to double before subtracting, so coordinates far apart cannot overflow a LONG.
  const double width = double(device->right) - device->left;
  const double available = double(device->bottom) - device->top;
  if (width <= 0 || available <= 0) return E_INVALIDARG;
  // Glyphs are measured with the application's fonts; a process without a GUI application has none.
  if (!qGuiApp) return E_UNEXPECTED;
  const TextLayoutSource source = TextLayoutSourceOf(*this);
  // Glyph sizes are whole pixels: a first pass on a frame of a fixed size finds the fit roughly,
  // a second one on a frame scaled to make it large measures it to half a percent.
  double pixels = kTextMeasurePixels / std::max(width, available);
  const double rough =
      CTextFrameLayout::FitTallest(source, width * pixels, available * pixels, source.wrapMode);
  double fit = rough;
  if (rough < kTextMeasureFit) {
    // A rectangle of 2000 by 500 is first measured at 0.5 pixels per unit. If the rough fit is 50,
    // the second frame is four times larger, 4000 by 1000 at 2 pixels per unit, and a fit of 203
    // there means a height of 101.5.
    pixels *= kTextMeasureFit / rough;
    // The true size lies below rough + 1, so the search can stop soon after that: for a rough fit
    // of 50 the limit is 204 + 1 = 205.
    const int limit = int(std::ceil(kTextMeasureFit * (rough + 1) / rough)) + 1;
    fit = CTextFrameLayout::FitTallest(source, width * pixels, available * pixels, source.wrapMode, limit);
  }
  *height = fit / pixels;
  return S_OK;
}

STDMETHODIMP CTextObject::GetFitMode(LONG* mode) {
  if (!mode) return E_POINTER;
  *mode = m_fitMode;
  return S_OK;
}

// The range check relies on the fit modes being numbered without gaps.
STDMETHODIMP CTextObject::SetFitMode(LONG mode) {
  if (mode < kTextFitNone || mode > kTextFitGrow) return E_INVALIDARG;
  m_fitMode = mode;
  FireChanged();
  return S_OK;
}

// ---- paragraphs ------------------------------------------------------------------------
STDMETHODIMP CTextObject::GetParaFormat(LONG position, LONG count, TextParaFormat* format) {
  if (!format) return E_POINTER;
  if (format->size != sizeof(TextParaFormat)) return E_INVALIDARG;
  if (position < 0 || position >= Positions()) return E_INVALIDARG;
  auto formatOf = [this](LONG paragraph) {
    // A paragraph without an entry has the default format. The lookup uses find, because indexing
    // would add an entry and make the layout look changed.
    auto it = m_paragraphs.find(paragraph);
    return it != m_paragraphs.end() ? it->second : TextParaFormat{};
  };
  const LONG first = ParagraphAt(position);
  TextParaFormat out = formatOf(first);
  out.mask = kTextParaMembers;
  // A member that differs between the range's paragraphs loses its bit.
  const LONG last = count <= 1 ? first : ParagraphAt(RangeEnd(position, count) - 1);
  // A count of 1 or less, negative ones included, looks only at the paragraph holding the
  // position. Later paragraphs can clear mask bits, but the values returned are those of the
  // first.
  for (LONG p = first + 1; p <= last; ++p) {
    const TextParaFormat other = formatOf(p);
    if (other.alignment != out.alignment) out.mask &= ~kParaAlignment;
    if (other.lineSpacing != out.lineSpacing) out.mask &= ~kParaLineSpacing;
  }
  *format = out;
  return S_OK;
}

STDMETHODIMP CTextObject::SetParaFormat(LONG position, LONG count, const TextParaFormat* format) {
  if (!format) return E_POINTER;
  if (format->size != sizeof(TextParaFormat)) return E_INVALIDARG;
  if (position < 0 || position >= Positions()) return E_INVALIDARG;
  // All members are checked before the loop below, so a refused call changes no paragraph.
  if ((format->mask & kParaAlignment) && (format->alignment < 0 || format->alignment > 3))
    return E_INVALIDARG;
  if ((format->mask & kParaLineSpacing) && format->lineSpacing < 0) return E_INVALIDARG;
  // Formats belong to whole paragraphs, even if the range touches only one character. In "ab\rcd"
  // position 1 with count 3 ends at position 3, so both paragraphs are changed.
  const LONG last =
      count <= 0 ? ParagraphAt(position)
                 : ParagraphAt(LONG(std::min<int64_t>(int64_t(position) + count - 1, Positions() - 1)));
  for (LONG p = ParagraphAt(position); p <= last; ++p) {
    TextParaFormat& target = m_paragraphs[p];
    if (format->mask & kParaAlignment) target.alignment = format->alignment;
    if (format->mask & kParaLineSpacing) target.lineSpacing = format->lineSpacing;
    target.mask = 0;
    // Entries that are back at the default are removed, so HasDefaultLayout is true again and the
    // text can be saved in an older version. The reference target must not be used after this.
    if (target.alignment == 0 && target.lineSpacing == 0) m_paragraphs.erase(p);
  }
  FireChanged();
  return S_OK;
}

// ---- image -----------------------------------------------------------------------------
STDMETHODIMP CTextObject::GetContentKey(BYTE key[16]) {
  if (!key) return E_POINTER;
  // A digest given through SetDigest takes precedence. Without one the key is computed from the
  // object itself.
  if (m_identity) {
    std::copy(m_identity->begin(), m_identity->end(), key);
    return S_OK;
  }
  return detail::DigestObject(static_cast<ITextObject*>(this), key);
}

STDMETHODIMP CTextObject::SetDigest(const BYTE digest[16]) {
  if (!digest) return E_POINTER;
  m_identity.emplace();
  std::copy(digest, digest + 16, m_identity->begin());
  return S_OK;
}

// A text fills the frame it is placed in.
STDMETHODIMP CTextObject::GetSize(ImageSize* size) {
  if (!size) return E_POINTER;
  *size = ImageSize{Relative, 1.0, 1.0, 0};
  return S_OK;
}

STDMETHODIMP CTextObject::Clone(IImage** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  CComPtr<IUnknown> object;
  TEXT_RETURN_IF_FAILED(detail::CloneObject(static_cast<ITextObject*>(this), &object));
  // QueryInterface takes the reference the caller will own, and the smart pointer gives up its own
  // on return.
  return object->QueryInterface(uuidof<IImage>(), reinterpret_cast<void**>(copy));
}

STDMETHODIMP CTextObject::Save(IStream* stream, LONG, LONG, LONG) { return Save(stream, FALSE); }

STDMETHODIMP CTextObject::EnumNamedValues(IUnknown** names) {
  if (!names) return E_POINTER;
  *names = nullptr;
  // The pointer was set to null first, so a caller that ignores the code does not hold a stray
  // one.
  return E_NOTIMPL;
}

STDMETHODIMP CTextObject::GetNamedValue(BSTR, VARIANT* value) {
  if (!value) return E_POINTER;
  // Every name yields an empty value with S_OK. VariantInit does not release earlier contents, so
  // the caller must pass a variant that holds nothing.
  VariantInit(value);
  return S_OK;
}

// ---- persistence -----------------------------------------------------------------------
STDMETHODIMP CTextObject::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_Text;
  return S_OK;
}

STDMETHODIMP CTextObject::Save(IStream* stream, BOOL) {
  if (!stream) return E_POINTER;
  // Each version contains the blocks of the ones before it, so the flags build on each other. A
  // text with a label and nothing else special is written as version 4, with its default sizing
  // and layout included.
  const bool labelled = m_spacing != 1.0 || !m_labels.empty();
  const bool laidOut = labelled || !HasDefaultLayout();
  const bool plain = !laidOut && HasDefaultSizing() && m_runs.empty();
  TEXT_RETURN_IF_FAILED(detail::WriteBytes(stream, kTextMagic, 4));
  TEXT_RETURN_IF_FAILED(WriteTextValue(stream, plain      ? kTextPlainVersion
                                               : labelled ? kTextLabelledVersion
                                               : laidOut  ? kTextLaidOutVersion
                                                          : kTextSizedVersion));
  TEXT_RETURN_IF_FAILED(detail::WriteBytes(stream, &m_font, sizeof m_font));
  TEXT_RETURN_IF_FAILED(detail::WriteText(stream, m_text));
  TEXT_RETURN_IF_FAILED(m_effects.Save(stream));
  if (plain) return S_OK;
  TEXT_RETURN_IF_FAILED(WriteTextValue(stream, int32_t(m_sizeMode)));
  TEXT_RETURN_IF_FAILED(WriteTextValue(stream, int32_t(m_textHeight.units)));
  TEXT_RETURN_IF_FAILED(WriteTextValue(stream, m_textHeight.value));
  TEXT_RETURN_IF_FAILED(WriteTextValue(stream, m_scale));
  TEXT_RETURN_IF_FAILED(WriteTextValue(stream, uint32_t(m_runs.size())));
  // The map yields its runs in ascending order, which Load requires.
  for (const auto& [position, format] : m_runs) {
    TEXT_RETURN_IF_FAILED(WriteTextValue(stream, int32_t(position)));
    TEXT_RETURN_IF_FAILED(detail::WriteBytes(stream, &format, sizeof format));
  }
  if (!laidOut) return S_OK;
  TEXT_RETURN_IF_FAILED(WriteTextValue(stream, int32_t(m_verticalAlignment)));
  TEXT_RETURN_IF_FAILED(WriteTextValue(stream, int32_t(m_wrapMode)));
  TEXT_RETURN_IF_FAILED(WriteTextValue(stream, int32_t(m_fitMode)));
  TEXT_RETURN_IF_FAILED(WriteTextValue(stream, uint32_t(m_paragraphs.size())));
  // The mask of a paragraph format is not written, as a stored entry always holds both members.
  for (const auto& [index, format] : m_paragraphs) {
    TEXT_RETURN_IF_FAILED(WriteTextValue(stream, int32_t(index)));
    TEXT_RETURN_IF_FAILED(WriteTextValue(stream, int32_t(format.alignment)));
    TEXT_RETURN_IF_FAILED(WriteTextValue(stream, int32_t(format.lineSpacing)));
  }
  if (!labelled) return S_OK;
  TEXT_RETURN_IF_FAILED(WriteTextValue(stream, m_spacing));
  TEXT_RETURN_IF_FAILED(WriteTextValue(stream, uint32_t(m_labels.size())));
  for (const Label& label : m_labels) {
    TEXT_RETURN_IF_FAILED(WriteTextValue(stream, int32_t(label.start)));
    // Stored as a length, from which Load works out the end again.
    TEXT_RETURN_IF_FAILED(WriteTextValue(stream, int32_t(label.end - label.start)));
    TEXT_RETURN_IF_FAILED(detail::WriteText(stream, label.name));
  }
  return S_OK;
}

STDMETHODIMP CTextObject::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  // Everything is read into locals and checked, and the members are assigned only at the end. A
  // stream that fails halfway leaves the object as it was.
  char magic[4];
  uint16_t version = 0;
  TextFontRecord font;
  std::u16string text;
  TEXT_RETURN_IF_FAILED(detail::ReadBytes(stream, magic, 4));
  if (std::memcmp(magic, kTextMagic, 4) != 0) return STG_E_DOCFILECORRUPT;
  TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &version));
  if (version != kTextPlainVersion && version != kTextSizedVersion && version != kTextLaidOutVersion &&
      version != kTextLabelledVersion)
    return STG_E_OLDFORMAT;
  TEXT_RETURN_IF_FAILED(detail::ReadBytes(stream, &font, sizeof font));
  if (font.size != int32_t(sizeof font)) return STG_E_DOCFILECORRUPT;
  TEXT_RETURN_IF_FAILED(detail::ReadText(stream, &text));
  ItemEffects effects;
  TEXT_RETURN_IF_FAILED(effects.Load(stream));
  // These values stand for a version 1 stream, which has no sizing block.
  int32_t sizeMode = 1, units = 0;
  double heightValue = 0, scale = 0;
  std::map<LONG, TextCharFormat> runs;
  if (version >= kTextSizedVersion) {
    uint32_t count = 0;
    TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &sizeMode));
    TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &units));
    TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &heightValue));
    TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &scale));
    TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &count));
    // There can be at most one run per position, closing mark included, so a larger count is
    // refused before the loop reads any run.
    if ((sizeMode != 0 && sizeMode != 1) || !ValidTextUnits(units) || !std::isfinite(heightValue) ||
        heightValue < 0 || !std::isfinite(scale) || scale < 0 || count > text.size() + 1)
      return STG_E_DOCFILECORRUPT;
    for (uint32_t i = 0; i < count; ++i) {
      int32_t position = 0;
      TextCharFormat format;
      TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &position));
      TEXT_RETURN_IF_FAILED(detail::ReadBytes(stream, &format, sizeof format));
      // Runs start at 0 and ascend inside the text.
      const int32_t expectedFloor = runs.empty() ? 0 : runs.rbegin()->first + 1;
      if (format.size != sizeof format || !std::isfinite(format.height) || format.height < 0 ||
          position < expectedFloor || position > int32_t(text.size()) || (runs.empty() && position != 0))
        return STG_E_DOCFILECORRUPT;
      // Built from a fresh format, so stray effect bits and bytes after the face name are not
      // taken over. SameCharFormat would otherwise see differences that mean nothing.
      TextCharFormat clean;
      clean.mask = kTextKnownMembers;
      MergeCharFormat(clean, format, kTextKnownMembers);
      // Opacity and attributes of a run (textcontent.cpp).
      clean.reserved = format.reserved;
      runs.emplace(position, clean);
    }
  }
  int32_t vertical = 0, wrap = 0, fit = 0;
  std::map<LONG, TextParaFormat> paragraphs;
  if (version >= kTextLaidOutVersion) {
    uint32_t count = 0;
    TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &vertical));
    TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &wrap));
    TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &fit));
    TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &count));
    if (vertical < 0 || vertical > 2 || fit < kTextFitNone || fit > kTextFitGrow || count > text.size() + 1)
      return STG_E_DOCFILECORRUPT;
    for (uint32_t i = 0; i < count; ++i) {
      int32_t index = 0;
      TextParaFormat format;
      TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &index));
      TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &format.alignment));
      TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &format.lineSpacing));
      // Each paragraph but the first needs a carriage return in the text, so an index can never
      // exceed the number of characters.
      if (index < 0 || index > int32_t(text.size()) || format.alignment < 0 || format.alignment > 3 ||
          format.lineSpacing < 0)
        return STG_E_DOCFILECORRUPT;
      paragraphs[index] = format;
    }
  }
  double spacing = 1.0;
  std::vector<Label> labels;
  if (version >= kTextLabelledVersion) {
    uint32_t count = 0;
    TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &spacing));
    TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &count));
    // Labels cover at least one character each and do not overlap, so there cannot be more of them
    // than characters.
    if (!std::isfinite(spacing) || spacing < 0 || count > text.size()) return STG_E_DOCFILECORRUPT;
    for (uint32_t i = 0; i < count; ++i) {
      int32_t start = 0, length = 0;
      std::u16string name;
      TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &start));
      TEXT_RETURN_IF_FAILED(ReadTextValue(stream, &length));
      TEXT_RETURN_IF_FAILED(detail::ReadText(stream, &name));
      // Ranges ascend without overlapping, inside the characters, and carry a name.
      const int64_t floor = labels.empty() ? 0 : labels.back().end;
      // The end is summed in 64 bits, so a huge length cannot wrap round and pass the test.
      if (start < floor || length <= 0 || int64_t(start) + length > int64_t(text.size()) || name.empty())
        return STG_E_DOCFILECORRUPT;
      labels.push_back(Label{start, start + length, std::move(name)});
    }
  }
  m_font = font;
  CopyTextFace(m_font.faceName, font.faceName);
  m_text = std::move(text);
  m_effects = std::move(effects);
  m_sizeMode = sizeMode;
  m_textHeight = TextSizeUnit{units, heightValue};
  m_scale = scale;
  m_runs = std::move(runs);
  m_verticalAlignment = vertical;
  m_wrapMode = wrap;
  m_fitMode = fit;
  m_paragraphs = std::move(paragraphs);
  m_spacing = spacing;
  m_labels = std::move(labels);
  // Caret, selection and typing format belong to editing and are not stored, so they start afresh.
  m_caret = m_selStart = m_selEnd = 0;
  m_typingFormat.reset();
  // Comes after font, text and runs are in place, because Coalesce compares with the base format
  // and the number of positions. Sinks are not notified by a load.
  Coalesce();
  return S_OK;
}

STDMETHODIMP CTextObject::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  // Adds up the fields of the fullest version, whichever one Save will choose, so a plain text
  // gets more than it needs. Each paragraph counts 12 bytes for its three 32-bit values.
  size->QuadPart = 4 + 2 + sizeof m_font + 4 + m_text.size() * 2 + 4 + m_effects.effects.size() * (16 + 36) +
                   4 + 4 + 8 + 8 + 4 + m_runs.size() * (4 + sizeof(TextCharFormat)) + 4 + 4 + 4 + 4 +
                   m_paragraphs.size() * 12 + 8 + 4;
  for (const Label& label : m_labels) size->QuadPart += 4 + 4 + 4 + label.name.size() * 2;
  return S_OK;
}

STDMETHODIMP CTextObject::GetObjectId(CHAR id[16]) {
  if (!id) return E_POINTER;
  // The identifier is four letters followed by twelve zero bytes, without counting on a
  // terminator.
  std::memset(id, 0, 16);
  std::memcpy(id, "text", 4);
  return S_OK;
}

}  // namespace yvoImage

#undef TEXT_RETURN_IF_FAILED
