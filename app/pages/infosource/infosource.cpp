/*
 * Reads field names out of template text and turns them into answers. ExpandTokens replaces tokens
 * inside running text in text mode, while EvaluateField takes a whole element text as one
 * reference in object mode; both split it with ParseFieldName and pair the names with ChooseField.
 * ExpandTokens asks LookupField directly, whereas EvaluateField goes through GetValue and so hands
 * on the element context. The CInfoSource defaults suit a source without rows.
 */
#include "pages/infosource/infosource.h"

#include <optional>
#include <string_view>

#include "com/comdef.h"
#include "win32/codepage.h"

namespace {

// These characters end an unquoted name. The hyphen and underscore are absent, so "@last-name" is
// one name, while "@name." stops before the full stop and leaves it in the text.
constexpr std::u16string_view kNameDelimiters = u" !~@#$%^&()[]{}\\|:;,.<>?/+\r\n";

bool IsNameDelimiter(char16_t c) { return kNameDelimiters.find(c) != std::u16string_view::npos; }

// Runs up to close (or the end) and steps past close when it is there.
CString TakeUntil(LPCWSTR& text, char16_t close) {
  LPCWSTR start = text;
  while (*text && *text != close) ++text;
  CString name(start, int(text - start));
  // At the terminator the position stays put, so an unclosed quote cannot carry the caller past
  // the end of the string.
  if (*text) ++text;
  return name;
}

// The field and qualifier a token of one or two names stands for.
struct FieldReference {
  FieldName field;
  std::optional<CString> qualifier;
};

FieldReference ChooseField(FieldName first, FieldName second) {
  // "name" gives a field without qualifier, "folder:name" the field "name" qualified by "folder".
  // For ":name" the qualifier is present but empty, which is not the same as absent. Only the
  // field's own quoted and optional marks survive.
  if (second.name.IsEmpty()) return {std::move(first), std::nullopt};
  return {std::move(second), std::move(first.name)};
}

// The pointer belongs to ref and is good only while ref lives unchanged.
LPCWSTR QualifierText(const FieldReference& ref) {
  return ref.qualifier ? ref.qualifier->GetString() : nullptr;
}

void Store(VARIANT* out, _variant_t& answer) {
  // Releases what out held before it is overwritten, so out must be initialised. Detach then
  // passes ownership on, and the caller's wrapper no longer frees the string or object.
  HRESULT hr = VariantClear(out);
  if (FAILED(hr)) _com_issue_error(hr);
  *out = answer.Detach();
}

}  // namespace

bool FieldNameEquals(LPCWSTR name, LPCWSTR known) {
  return _wcsicmp(name ? name : u"", known ? known : u"") == 0;
}

FieldName ParseFieldName(LPCWSTR& text) {
  FieldName parsed;
  if (*text == u'?') {
    parsed.optional = true;
    ++text;
  }
  if (*text == u'"' || *text == u'<') {
    const char16_t close = *text == u'"' ? u'"' : u'>';
    ++text;
    parsed.quoted = true;
    parsed.name = TakeUntil(text, close);
    return parsed;
  }
  LPCWSTR start = text;
  while (*text && !IsNameDelimiter(*text)) ++text;
  parsed.name = CString(start, int(text - start));
  return parsed;
}

CInfoSource::~CInfoSource() = default;

bool CInfoSource::GetValue(void*, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  return LookupField(qualifier, name, flags, value, mode);
}

bool CInfoSource::IsMultiple() { return false; }
void CInfoSource::MoveFirst() {}
bool CInfoSource::MoveNext() { return false; }
bool CInfoSource::IsRowBreak() { return false; }
CString CInfoSource::GetRowCaption() { return CString(); }
CString CInfoSource::GetBreakText() { return CString(); }
void CInfoSource::ReleaseCurrent() {}
LONG CInfoSource::LookupObject(LONG, LONG, LONG) { return 0; }
std::shared_ptr<CPage> CInfoSource::LookupPage(LONG, LPCWSTR, const std::map<CString, _variant_t>&) {
  return nullptr;
}

CString CInfoSource::ExpandTokens(LPCWSTR text) {
  CString result;
  if (!text) return result;
  while (*text) {
    if (*text != u'@') {
      result += *text++;
      continue;
    }
    ++text;
    // A lone "@" at the end is dropped; "@@" below writes a single one.
    if (!*text) break;
    if (*text == u'@') {
      result += u'@';
      ++text;
      continue;
    }
    FieldName first = ParseFieldName(text);
    FieldName second;
    if (*text == u':') {
      ++text;
      second = ParseFieldName(text);
    }
    // The "@" is already consumed, so the loop advances even without a name: "@ x" becomes " x".
    if (first.name.IsEmpty() && second.name.IsEmpty()) continue;
    const FieldReference ref = ChooseField(std::move(first), std::move(second));
    _variant_t answer;
    if (LookupField(QualifierText(ref), ref.field.name, ref.field.Flags(), &answer, kFieldModeText) &&
        answer.vt == VT_BSTR)
      result += CString(answer.bstrVal, int(SysStringLen(answer.bstrVal)));
  }
  return result;
}

VARIANT* CInfoSource::EvaluateField(VARIANT* value, LPCWSTR text, bool object, void* context) {
  const int objectFlag = object ? kFieldObject : 0;
  _variant_t answer;
  if (!text) {
    if (!GetValue(context, nullptr, u"", objectFlag, &answer, kFieldModeObject)) answer.Clear();
    Store(value, answer);
    return value;
  }
  // An empty text, or "@" alone, stores an empty value without asking the source; a null text
  // above asks for the empty name instead.
  if (*text == u'@') ++text;
  if (!*text) {
    Store(value, answer);
    return value;
  }
  // The unsplit text is tried first, so a source can answer a name that itself contains
  // delimiters. A true answer ends the evaluation even if it is cleared below.
  if (GetValue(context, nullptr, text, objectFlag, &answer, kFieldModeObject)) {
    // A text answer to the whole element means the element names no object.
    if (answer.vt != VT_UNKNOWN && answer.vt != VT_EMPTY) answer.Clear();
    Store(value, answer);
    return value;
  }
  answer.Clear();
  FieldName first = ParseFieldName(text);
  FieldName second;
  // A quoted first name stands alone here, while ExpandTokens also accepts a colon after one.
  if (!first.quoted && *text == u':') {
    ++text;
    second = ParseFieldName(text);
  }
  const FieldReference ref = ChooseField(std::move(first), std::move(second));
  if (!GetValue(context, QualifierText(ref), ref.field.name, ref.field.Flags() | objectFlag, &answer,
                kFieldModeObject))
    answer.Clear();
  Store(value, answer);
  return value;
}

bool LookupCommonImageField(const std::vector<CObjectID>& images, const ImageInfoSourceFactory& makeSource,
                            LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  if (images.empty()) return false;
  _variant_t common;
  bool first = true;
  for (const CObjectID& image : images) {
    std::unique_ptr<CInfoSource> source = makeSource ? makeSource(image) : nullptr;
    _variant_t answer;
    if (!source || !source->LookupField(qualifier, name, flags, &answer, mode)) return false;
    if (first) {
      common = std::move(answer);
      first = false;
    } else if (!(common == answer)) {
      return false;
    }
  }
  // Reached only when all answers agree: for "A", "A", "B" the third image returns false and value
  // is left untouched.
  HRESULT hr = VariantCopy(value, &common);
  if (FAILED(hr)) _com_issue_error(hr);
  return true;
}
