/*
 * Fills a template text in place. RenderFillText captures the characters and formats, empties the
 * text object and has RenderRefillText build the output by appending. RenderExpandText walks the
 * captured template: it copies literal runs, looks up fields in the info source and recurses into
 * list bodies and condition branches, whose extents the scan functions find first. Scan positions
 * index the captured template, while positions derived from TextLength index the text being built,
 * and the two must not be mixed. The capture has to precede the emptying, because afterwards the
 * template exists only in RenderTextState.
 */
#include "output/rendertext.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "com/comdef.h"
#include "core/md5.h"
#include "imaging/yvoimage.h"
#include "pages/infosource/infosource.h"

namespace {

// An unquoted field name ends at the first of these. Hyphen, underscore and asterisk are not among
// them and stay part of the name.
constexpr std::u16string_view kTextNameDelimiters = u" !~@#$%^&()[]{}\\|:;,.<>?/+\r\n";
constexpr LONG kTextAllMembers = -1;

// Separates an interface the object lacks, which gives null, from a query that fails otherwise,
// which is raised. A null object gives null too, so callers test the result.
template <class Interface>
CComPtr<Interface> TextOptional(IUnknown* object) {
  CComPtr<Interface> result;
  if (!object) return result;
  const HRESULT hr = object->QueryInterface(uuidof<Interface>(), reinterpret_cast<void**>(&result));
  if (hr == E_NOINTERFACE) return nullptr;
  if (FAILED(hr)) _com_issue_error(hr);
  return result;
}

void TextCheck(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

LONG TextLength(yvoImage::ITextContent* text) {
  LONG length = 0;
  TextCheck(text->GetLength(&length));
  return length;
}

void TextAppend(yvoImage::ITextContent* text, const char16_t* chars, LONG count) {
  if (count > 0) TextCheck(text->AppendText(chars, count));
}

void TextAppend(yvoImage::ITextContent* text, const CString& value) {
  TextAppend(text, value.GetString(), value.GetLength());
}

// A record holds from its key up to the next key. With keys 0, 5 and 9, position 7 finds 9 as
// upper bound and steps back to the record at 5. A position before the first key gives null.
template <class Record>
const Record* TextInEffect(const std::map<LONG, Record>& records, LONG position) {
  auto it = records.upper_bound(position);
  if (it == records.begin()) return nullptr;
  return &std::prev(it)->second;
}

// The paragraph of the text about to be appended: it goes where the caret stands, at the
// end of what is filled so far.
void TextSetParagraph(const RenderTextState& state, yvoImage::ITextContent* text, LONG position) {
  const yvoImage::TextParaFormat* record = TextInEffect(state.paragraphs, position);
  if (!record) return;
  CComPtr<yvoImage::ITextParagraphs> paragraphs = TextOptional<yvoImage::ITextParagraphs>(text);
  if (!paragraphs) return;
  // The length counts the closing character, so with 12 reported the caret stands at 11. The clamp
  // below covers a reported length of 0.
  const LONG end = TextLength(text) - 1;
  yvoImage::TextParaFormat copy = *record;
  TextCheck(paragraphs->SetParaFormat(std::max<LONG>(end, 0), 1, &copy));
}

yvoImage::TextRunFormat TextQueryRun(yvoImage::ITextContent* text, LONG position) {
  // Every field starts zero, so records digest the same whatever memory they were made in.
  yvoImage::TextRunFormat record;
  record.mask = 0xFFFFFFFFu;
  TextCheck(text->GetRunFormat(position, 1, &record));
  return record;
}

CString TextOf(const RenderTextState& state, LONG from, LONG to) {
  CString result;
  for (LONG p = from; p < to; ++p) result += state.At(p);
  return result;
}

bool TextIsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool TextIsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Three numbers separated by anything else; missing ones are 0.
COLORREF TextParseColour(std::u16string_view value) {
  // Any non-digit separates, and the first number becomes the low byte: "255,128,0" gives
  // 0x0080FF. Numbers wrap at 256 digit by digit, so 300 becomes 44 and a long row of digits
  // cannot overflow.
  size_t i = 0;
  unsigned parts[3] = {0, 0, 0};
  for (unsigned& part : parts) {
    while (i < value.size() && !TextIsDigit(value[i])) ++i;
    unsigned number = 0;
    while (i < value.size() && TextIsDigit(value[i]))
      number = (number * 10 + unsigned(value[i++] - u'0')) % 256;
    part = number;
  }
  return COLORREF(parts[0] | (parts[1] << 8) | (parts[2] << 16));
}

// Without a slash the result is the text's size, which keeps the callers' substr and their next
// index in range.
size_t TextFindSlash(std::u16string_view text, size_t from) {
  const size_t slash = text.find(u'/', from);
  return slash == std::u16string_view::npos ? text.size() : slash;
}

// Scans one name at p: quoted to its closing quote, or plain to a delimiter or the terminator.
CString TextScanName(const RenderTextState& state, LONG& p, LONG end, char16_t terminator, bool& quoted,
                     bool& terminated) {
  CString name;
  quoted = false;
  terminated = false;
  // Inside quotes or angle brackets the delimiters lose their meaning, so <a.b> is one name. An
  // unclosed quote runs to end.
  if (p < end && (state.At(p) == u'"' || state.At(p) == u'<')) {
    const char16_t close = state.At(p) == u'"' ? u'"' : u'>';
    quoted = true;
    ++p;
    while (p < end && state.At(p) != close) name += state.At(p++);
    if (p < end) ++p;
    if (terminator && p < end && state.At(p) == terminator) {
      ++p;
      terminated = true;
    }
    return name;
  }
  while (p < end) {
    const char16_t c = state.At(p);
    // Tested before the delimiters because '^' is one of them: the other way round it would be
    // left unread and terminated would stay false.
    if (terminator && c == terminator) {
      ++p;
      terminated = true;
      break;
    }
    // The delimiter is left unread, so the caller can still see a colon or parenthesis after the
    // name, or treat it as literal text.
    if (kTextNameDelimiters.find(c) != std::u16string_view::npos) break;
    name += c;
    ++p;
  }
  return name;
}

// Passes over a nested span that opens at p; doubled openers are two ordinary characters.
LONG TextSkipBranch(const RenderTextState& state, LONG p, LONG end, bool lists, bool stopAtBar) {
  // Nested spans are scanned whole, so their bars and braces do not end this branch: in
  // a{x|b|c}d|e the scan jumps from the brace to d and stops at the bar before e. The result is
  // the stopping character's position, or end.
  while (p < end) {
    const char16_t c = state.At(p);
    if (c == u'{') {
      if (p + 1 < end && state.At(p + 1) == u'{') {
        p += 2;
        continue;
      }
      p = RenderScanCondition(state, p, end, lists).end;
      continue;
    }
    if (lists && c == u'[') {
      if (p + 1 < end && state.At(p + 1) == u'[') {
        p += 2;
        continue;
      }
      p = RenderScanList(state, p, end).end;
      continue;
    }
    // In an else branch a bar is an ordinary character: {x|a|b|c} has the else text b|c.
    if (c == u'}' || (stopAtBar && c == u'|')) break;
    ++p;
  }
  return p;
}

// The position is digested with the record, so the same format at another place gives another key.
// It goes in as 32 bits whatever the width of LONG.
void TextAddRecord(CMD5& md5, LONG position, const void* record, size_t size) {
  const int32_t at = position;
  md5.Update(&at, sizeof at);
  md5.Update(record, size);
}

}  // namespace

// Positions outside the captured text read as 0, which matches no marker.
char16_t RenderTextState::At(LONG position) const {
  if (!text || position < 0 || size_t(position) >= text->size()) return 0;
  return (*text)[size_t(position)];
}

// Reads commands opened by slashes, in either letter case: "/b/i-/C 255,0,0" switches bold on and
// italic off and sets red. Parsing stops at the first thing after a command and blanks that is not
// a slash, keeping what was read so far.
RenderStyle RenderParseStyle(const CString& value) {
  RenderStyle style;
  const std::u16string_view text(value.GetString(), size_t(value.GetLength()));
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && TextIsBlank(text[i])) ++i;
    if (i >= text.size() || text[i] != u'/') break;
    while (i < text.size() && text[i] == u'/') ++i;
    if (i >= text.size()) break;
    const char16_t command = text[i] >= u'a' && text[i] <= u'z' ? char16_t(text[i] - 32) : text[i];
    ++i;
    auto onOff = [&]() {
      if (i < text.size() && text[i] == u'-') {
        ++i;
        return -1;
      }
      return 1;
    };
    auto skipLead = [&]() {
      while (i < text.size() && (text[i] == u':' || text[i] == u' ' || text[i] == u'\t')) ++i;
    };
    switch (command) {
      case u'B':
        style.bold = onOff();
        break;
      case u'I':
        style.italic = onOff();
        break;
      case u'U':
        style.underline = onOff();
        break;
      case u'S':
        style.strikeout = onOff();
        break;
      case u'C': {
        skipLead();
        const size_t slash = TextFindSlash(text, i);
        style.color = TextParseColour(text.substr(i, slash - i));
        style.colorSet = true;
        i = slash;
        break;
      }
      case u'F': {
        skipLead();
        const size_t slash = TextFindSlash(text, i);
        style.face = CString(text.data() + i, int(slash - i));
        style.face.Trim(u' ');
        style.faceSet = true;
        i = slash;
        break;
      }
      case u'O': {
        // The number is consumed, so commands after it are read as well.
        unsigned number = 0;
        // Digits must follow the letter directly, as in /O128; with none the opacity becomes 0.
        while (i < text.size() && TextIsDigit(text[i]))
          number = (number * 10 + unsigned(text[i++] - u'0')) % 256;
        style.opacity = BYTE(number);
        style.opacitySet = true;
        break;
      }
      default:
        // This resumes the while loop and skips setting any, so an unknown letter alone does not
        // count as a style.
        continue;
    }
    style.any = true;
  }
  // No command was recognised, so the rest up to a slash is taken as a bare colour: "0,0,255"
  // gives blue.
  if (!style.any && i < text.size()) {
    const size_t slash = TextFindSlash(text, i);
    style.color = TextParseColour(text.substr(i, slash - i));
    style.colorSet = true;
    style.any = true;
  }
  return style;
}

// Position is just after the marker. In "?db:Total(2) x" the token is optional, with qualifier db
// and name Total(2), parentheses included, and its end is the blank before x.
RenderFieldToken RenderScanField(const RenderTextState& state, LONG position, LONG end, char16_t terminator) {
  RenderFieldToken token;
  token.start = position;
  LONG p = position;
  if (p < end && state.At(p) == u'?') {
    token.optional = true;
    ++p;
  }
  bool quoted = false, terminated = false;
  CString name = TextScanName(state, p, end, terminator, quoted, terminated);
  // Once the terminator has been consumed the field is over, and a colon or parenthesis after it
  // is literal text.
  if (!terminated && p < end && state.At(p) == u':') {
    token.qualifier = name;
    ++p;
    name = TextScanName(state, p, end, terminator, quoted, terminated);
  }
  if (!terminated && p < end && state.At(p) == u'(') {
    // A doubled parenthesis is no argument: one is passed over and the other stays as text, so
    // "Total((x)" is the field Total followed by "(x)".
    if (p + 1 < end && state.At(p + 1) == u'(') {
      ++p;
    } else {
      while (p < end && state.At(p) != u')') name += state.At(p++);
      if (p < end) name += state.At(p++);
    }
  }
  token.name = name;
  // This describes the name, not the qualifier, since each scan resets the flag.
  token.quoted = quoted;
  token.end = p;
  return token;
}

// Position is at the opening bracket. For [@Name|, ] at 0 the body is 1 to 6, the separator 7 to 9
// and the end 10, with all ends exclusive.
RenderListSpan RenderScanList(const RenderTextState& state, LONG position, LONG end) {
  RenderListSpan span;
  span.start = position;
  LONG p = position + 1;
  span.bodyStart = p;
  while (p < end) {
    const char16_t c = state.At(p);
    if (c == u'{') {
      if (p + 1 < end && state.At(p + 1) == u'{') {
        p += 2;
        continue;
      }
      // A condition is passed over whole, so its bars and brackets do not end the body. Lists do
      // not nest, hence false.
      p = RenderScanCondition(state, p, end, false).end;
      continue;
    }
    if (c == u']' || c == u'|') break;
    ++p;
  }
  span.bodyEnd = p;
  if (p < end && state.At(p) == u'|') {
    // Without a bar separatorStart stays -1. An empty separator has equal start and end and copies
    // nothing.
    span.separatorStart = ++p;
    while (p < end && state.At(p) != u']') ++p;
    span.separatorEnd = p;
  }
  if (p < end) ++p;
  span.end = p;
  return span;
}

// Position is at the opening brace. For {c|a|b} at 0 the condition is "c", the then branch 3 to 4,
// the else branch 5 to 6 and the end 7. Without a bar thenStart stays -1, which RenderExpandText
// uses to recognise a literal brace.
RenderConditionSpan RenderScanCondition(const RenderTextState& state, LONG position, LONG end, bool lists) {
  RenderConditionSpan span;
  span.start = position;
  LONG p = position + 1;
  const LONG conditionStart = p;
  while (p < end && state.At(p) != u'}' && state.At(p) != u'|') ++p;
  span.condition = TextOf(state, conditionStart, p);
  if (p < end && state.At(p) == u'|') {
    span.thenStart = ++p;
    p = TextSkipBranch(state, p, end, lists, true);
    span.thenEnd = p;
    if (p < end && state.At(p) == u'|') {
      span.elseStart = ++p;
      p = TextSkipBranch(state, p, end, lists, false);
      span.elseEnd = p;
    }
  }
  if (p < end && state.At(p) == u'}') ++p;
  span.end = p;
  return span;
}

// Splits the range wherever a character format starts, because the append format applies to a
// whole append. Copying 3 to 10 with formats starting at 0 and 6 appends 3 to 6 and then 6 to 10.
void RenderCopyTextRun(const RenderTextState& state, yvoImage::ITextContent* text, LONG from, LONG to) {
  if (to <= from) return;
  TextSetParagraph(state, text, from);
  const char16_t* chars = state.text ? state.text->data() : nullptr;
  // Clipped to the characters really captured, so chars is not read past its end, nor at all when
  // there is no text.
  const LONG last = std::min<LONG>(to, state.text ? LONG(state.text->size()) : 0);
  LONG p = from;
  while (p < last) {
    auto next = state.characters.upper_bound(p);
    const LONG stop = next == state.characters.end() ? last : std::min(last, next->first);
    if (const yvoImage::TextRunFormat* record = TextInEffect(state.characters, p)) {
      yvoImage::TextRunFormat copy = *record;
      TextCheck(text->SetAppendFormat(&copy));
    }
    TextAppend(text, chars + p, stop - p);
    p = stop;
  }
}

void RenderInsertFieldText(const RenderTextState& state, yvoImage::ITextContent* text, LONG position,
                           const CString& value) {
  TextSetParagraph(state, text, position);
  yvoImage::TextRunFormat record;
  // The value takes the format in effect at its marker; only the code page is replaced.
  if (const yvoImage::TextRunFormat* current = TextInEffect(state.characters, position)) record = *current;
  record.mask |= yvoImage::kRunCodePage;
  record.codePage = kRenderFieldCodePage;
  TextCheck(text->SetAppendFormat(&record));
  TextAppend(text, value);
}

// Writes no characters. It derives a format from the one in effect at the marker and stores it in
// the state, where later copies and inserted values find it. A value that cannot become a string,
// or holds no style, leaves the character formats as they were.
void RenderApplyStyleField(RenderTextState& state, yvoImage::ITextContent* text, LONG position,
                           const VARIANT& value) {
  TextSetParagraph(state, text, position);
  yvoImage::TextRunFormat record;
  if (const yvoImage::TextRunFormat* current = TextInEffect(state.characters, position)) record = *current;
  _variant_t converted;
  if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_BSTR))) return;
  const RenderStyle style =
      RenderParseStyle(CString(converted.bstrVal, int(SysStringLen(converted.bstrVal))));
  if (!style.any) return;
  using namespace yvoImage;
  if (style.colorSet) {
    record.mask |= kRunColor;
    record.color = style.color;
  }
  if (style.opacitySet) {
    record.mask |= kRunOpacity;
    record.opacity = style.opacity;
  }
  if (style.faceSet) {
    record.mask |= kRunFace;
    // The face field holds 31 characters and its terminator; a longer name is cut.
    std::fill(std::begin(record.faceName), std::end(record.faceName), u'\0');
    const int n = std::min(style.face.GetLength(), 31);
    std::copy(style.face.GetString(), style.face.GetString() + n, record.faceName);
  }
  // Switching off sets the mask bit as well, so it is recorded as a choice. A change of 0 touches
  // neither mask nor effects and keeps what was inherited.
  auto effect = [&](int change, uint32_t bit, uint32_t maskBit) {
    if (change == 0) return;
    record.mask |= maskBit;
    record.effects = change > 0 ? (record.effects | bit) : (record.effects & ~bit);
  };
  effect(style.bold, kRunEffectBold, kRunBold);
  effect(style.italic, kRunEffectItalic, kRunItalic);
  effect(style.underline, kRunEffectUnderline, kRunUnderline);
  effect(style.strikeout, kRunEffectStrikeOut, kRunStrikeOut);
  // Keyed by the marker's template position, the style lasts until the next recorded start: with
  // the marker at 10 and a run starting at 25, it covers 10 to 24.
  state.characters[position] = record;
}

// The current format is read first, so that the character keeps its other attributes when the
// record is written back.
void RenderMarkBranchEnd(yvoImage::ITextContent* text, LONG position) {
  yvoImage::TextRunFormat record = TextQueryRun(text, position);
  record.mask |= yvoImage::kRunAttributes;
  record.attributes |= yvoImage::kRunBranchEnd;
  TextCheck(text->SetRunFormat(position, 1, &record));
}

// The range is half-open in template positions. lists tells whether '[' opens a list; where it is
// false, the bracket is copied as text.
void RenderExpandText(RenderTextState& state, yvoImage::ITextContent* text, CInfoSource& source, LONG from,
                      LONG to, bool lists) {
  LONG runStart = -1, runEnd = -1;
  // Literal characters are gathered and copied in one go. Each marker must flush before it writes
  // anything, or the output would lose its order, and before doubled overwrites the pending run.
  auto flush = [&]() {
    if (runStart >= 0) RenderCopyTextRun(state, text, runStart, runEnd);
    runStart = runEnd = -1;
  };
  auto extend = [&](LONG p) {
    if (runStart < 0) runStart = p;
    runEnd = p + 1;
  };
  // A doubled marker: the second one starts a literal run.
  auto doubled = [&](LONG& p, char16_t marker) {
    // For "@@" at 4 the run becomes 5 to 6 and scanning goes on at 6: the first marker is dropped,
    // and literals that follow extend the run.
    if (p + 1 < to && state.At(p + 1) == marker) {
      runStart = p + 1;
      runEnd = p + 2;
      p += 2;
      return true;
    }
    return false;
  };
  LONG p = from;
  while (p < to) {
    const char16_t c = p < state.length ? state.At(p) : 0;
    if (c == u'@' || c == u'^') {
      flush();
      if (doubled(p, c)) continue;
      const RenderFieldToken token = RenderScanField(state, p + 1, to, c == u'^' ? u'^' : 0);
      if (!token.name.IsEmpty()) {
        const int flags = (token.quoted ? kFieldQuoted : 0) | (token.optional ? kFieldOptional : 0);
        _variant_t value;
        const bool known =
            source.LookupField(token.qualifier.IsEmpty() ? nullptr : token.qualifier.GetString(),
                               token.name.GetString(), flags, &value, kFieldModeText);
        if (known && c == u'@' && value.vt == VT_BSTR)
          RenderInsertFieldText(state, text, p, CString(value.bstrVal, int(SysStringLen(value.bstrVal))));
        else if (known && c == u'^' && value.vt != VT_EMPTY && value.vt != VT_NULL)
          RenderApplyStyleField(state, text, p, value);
      }
      // The field is passed over whether or not it was found, so an unknown one leaves nothing in
      // the output.
      p = std::max(token.end, p + 1);
      continue;
    }
    if (c == u'[' && lists) {
      flush();
      if (doubled(p, c)) continue;
      const RenderListSpan span = RenderScanList(state, p, to);
      source.MoveFirst();
      // True once a record has been written since the last row break. The first record of a group
      // is preceded by the row caption, later ones by the separator.
      bool inGroup = false;
      while (source.MoveNext()) {
        if (source.IsRowBreak()) {
          // Break text closes only a group that has records; the line break is written either way.
          if (inGroup) TextAppend(text, source.GetBreakText());
          TextAppend(text, u"\r\n", 2);
          inGroup = false;
          continue;
        }
        if (inGroup) {
          if (span.separatorStart >= 0)
            RenderCopyTextRun(state, text, span.separatorStart, span.separatorEnd);
        } else {
          TextAppend(text, source.GetRowCaption());
          inGroup = true;
        }
        // Taken before the record is expanded, so the mark falls on the last character ahead of
        // it. With 10 reported, the closing character is at 9 and that character at 8.
        const LONG n = TextLength(text);
        RenderExpandText(state, text, source, span.bodyStart, span.bodyEnd, false);
        if (n - 2 >= 0) RenderMarkBranchEnd(text, n - 2);
      }
      source.ReleaseCurrent();
      p = span.end;
      continue;
    }
    if (c == u'{') {
      flush();
      if (doubled(p, c)) continue;
      const RenderConditionSpan span = RenderScanCondition(state, p, to, lists);
      // Without a bar, or with an empty then branch, the brace is literal. Scanning resumes right
      // after it, so fields inside are still filled.
      if (span.thenStart < 0 || span.thenEnd - span.thenStart < 1) {
        extend(p);
        ++p;
        continue;
      }
      // Only emptiness decides: an expansion of "0" still selects the then branch. An empty one
      // without an else branch writes nothing.
      const CString condition = source.ExpandTokens(span.condition.GetString());
      const LONG n = TextLength(text);
      if (!condition.IsEmpty())
        RenderExpandText(state, text, source, span.thenStart, span.thenEnd, lists);
      else if (span.elseStart >= 0)
        RenderExpandText(state, text, source, span.elseStart, span.elseEnd, lists);
      // Below 2 nothing stands ahead of the branch, so there is no character to mark.
      if (n - 2 >= 0) RenderMarkBranchEnd(text, n - 2);
      p = span.end;
      continue;
    }
    extend(p);
    ++p;
  }
  flush();
}

// Serves twice: it saves the template before the text is emptied, and it reads the filled text
// back for the content key.
RenderTextState RenderCaptureText(yvoImage::ITextContent* text) {
  RenderTextState state;
  state.length = TextLength(text);
  BSTR chars = nullptr;
  TextCheck(text->GetText(0, state.length, &chars));
  // Copied before the BSTR is freed, and by its stored length, so embedded zero characters
  // survive. A null BSTR becomes an empty string.
  state.text = std::make_shared<const std::u16string>(chars ? chars : u"", chars ? SysStringLen(chars) : 0);
  SysFreeString(chars);
  CComPtr<yvoImage::IEnumTextRuns> runs;
  TextCheck(text->EnumRuns(0, state.length, kTextAllMembers, &runs));
  for (;;) {
    yvoImage::TextRun run{};
    ULONG fetched = 0;
    if (!runs || runs->Next(1, &run, &fetched) != S_OK || fetched == 0) break;
    state.characters[run.start] = TextQueryRun(text, run.start);
  }
  if (CComPtr<yvoImage::ITextParagraphs> paragraphs = TextOptional<yvoImage::ITextParagraphs>(text)) {
    auto query = [&](LONG position) {
      yvoImage::TextParaFormat record;
      record.mask = 0xFFFFFFFFu;
      TextCheck(paragraphs->GetParaFormat(position, 1, &record));
      state.paragraphs[position] = record;
    };
    // The first paragraph has no break before it. Its record at 0 also ensures that TextInEffect
    // finds one for each later position.
    query(0);
    // A closing carriage return starts no paragraph of its own.
    for (LONG i = 0; i < state.length;) {
      if (state.At(i) == u'\r' && i + 1 < state.length) {
        query(i + 1);
        i += 2;
      } else {
        ++i;
      }
    }
  }
  return state;
}

void RenderRefillText(RenderTextState& state, yvoImage::ITextContent* text, CInfoSource& source) {
  const bool multiple = source.IsMultiple();
  // The closing character is left out, because the emptied text still has its own.
  RenderExpandText(state, text, source, 0, state.length - 1, multiple);
  if (multiple) {
    if (CComPtr<yvoImage::ITextLayout> layout = TextOptional<yvoImage::ITextLayout>(text))
      TextCheck(layout->SetRecordLayout(1));
  }
  CComPtr<yvoImage::IContentKey> keyed = TextOptional<yvoImage::IContentKey>(text);
  if (!keyed) return;
  CComPtr<yvoImage::IImage> image = TextOptional<yvoImage::IImage>(text);
  BYTE old[16] = {};
  if (image) TextCheck(image->GetContentKey(old));
  // Captured anew because the key must cover the characters and formats now in the object, not
  // those of the template.
  const RenderTextState filled = RenderCaptureText(text);
  CMD5 md5;
  md5.Update(old, 16);
  md5.Update(filled.text->data(), filled.text->size() * 2);
  // The counts separate the two groups of records, so a paragraph record cannot pass for a
  // character record in the digest.
  const uint32_t paragraphs = uint32_t(filled.paragraphs.size());
  md5.Update(&paragraphs, 4);
  for (const auto& [position, record] : filled.paragraphs)
    TextAddRecord(md5, position, &record, sizeof record);
  const uint32_t characters = uint32_t(filled.characters.size());
  md5.Update(&characters, 4);
  for (const auto& [position, record] : filled.characters)
    TextAddRecord(md5, position, &record, sizeof record);
  BYTE key[16];
  md5.Final(key);
  TextCheck(keyed->SetContentKey(key));
}

void RenderFillText(IUnknown* object, CInfoSource& source) {
  CComPtr<yvoImage::ITextContent> text = TextOptional<yvoImage::ITextContent>(object);
  // A null object ends here too, since TextOptional returns null for it.
  if (!text) _com_issue_error(E_NOINTERFACE);
  RenderTextState state = RenderCaptureText(text);
  const LONG length = TextLength(text);
  // Everything but the closing character goes. The caret is then set to the start, where the
  // refilling begins.
  TextCheck(text->DeleteRange(0, length - 1));
  TextCheck(text->SetCaret(0));
  RenderRefillText(state, text, source);
}
