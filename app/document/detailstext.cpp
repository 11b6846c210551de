/*
 * Turns a record's stored values into text, and converts and compares values by field type.
 * FormatDetails walks a pattern and hands each name to GetDetailValue, which resolves it to a
 * field or, failing that, to a name part, an initial or the caller's own name or key text. A
 * field's value is converted to the field's type first and to text second, so it shows as defined,
 * not as stored. The list of every field has its own route that can read stored bytes undecoded,
 * and its texts must match those of the general route.
 */
#include "document/detailstext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "afx/olecurrency.h"
#include "core/dateutils.h"
#include "core/stringutils.h"
#include "win32/errors.h"

namespace {

struct StandardName {
  const char16_t* name;
  int32_t special;
};

const StandardName kStandardNames[] = {
    {u"name", 1},      {u"firstname", 2},  {u"first-name", 2},  {u"surname", 3},   {u"lastname", 3},
    {u"last-name", 3}, {u"middlename", 4}, {u"middle-name", 4}, {u"birthdate", 5}, {u"birthday", 5},
    {u"unique", 6},    {u"order", 7},      {u"password", 8},    {u"email", 9},     {u"e-mail", 9},
    {u"sort", 11},     {u"height", 10},
};

bool IsEmptyVariant(const VARIANT& v) { return v.vt == VT_EMPTY; }

_variant_t ErrorValue() {
  _variant_t v;
  v.vt = VT_ERROR;
  v.scode = E_INVALIDARG;
  return v;
}

_variant_t TextVariant(const CString& text) { return _variant_t(text.GetString()); }

// The text of a field's stored value as labels show it; a global identifier never shows.
CString FieldValueText(const CDetailField& field, const CDetailValues& values) {
  const VARIANT& value = values.GetValue(field.ID);
  if (field.Type == DETAIL_TYPE_GID || IsEmptyVariant(value)) return CString();
  // A text kept as text is the text: labels of many subjects read many values, and the two
  // conversions would each copy it.
  if (field.Type == DETAIL_TYPE_TEXT && value.vt == VT_BSTR)
    return CString(value.bstrVal ? value.bstrVal : u"");
  return VariantToText(ConvertToFieldType(value, field.Type));
}

CString SpecialText(const CDetailFields& fields, const CDetailValues& values, int32_t special) {
  if (!fields.HasSpecial(special)) return CString();
  return FieldValueText(fields.GetBySpecial(special), values);
}

const CDetailField* FirstByName(const CDetailFields& fields, std::initializer_list<const char16_t*> names) {
  for (const char16_t* n : names)
    if (fields.HasField(n)) return &fields.GetField(n);
  return nullptr;
}

enum NamePart { PART_FIRST, PART_MIDDLE, PART_LAST };

bool SplitPart(const CString& full, NamePart part, CString& out) {
  CString first, middle, last;
  if (!SplitName(full, first, middle, last)) return false;
  out = part == PART_FIRST ? first : part == PART_LAST ? last : middle;
  return true;
}

// The sources are tried in order: the part's own special field, the special full name split into
// words, a field with one of the usual names, and last a field called "name", split too. A field
// made for the part ends the search even when it is empty, while a full name of one word lets it
// go on.
CString GetNamePart(const CDetailFields& fields, const CDetailValues& values, NamePart part) {
  // Indexed by NamePart, so the order must stay that of the enum.
  static const int32_t specials[] = {DETAIL_SPECIAL_FIRSTNAME, DETAIL_SPECIAL_MIDDLENAME,
                                     DETAIL_SPECIAL_LASTNAME};
  if (fields.HasSpecial(specials[part])) return SpecialText(fields, values, specials[part]);
  CString out;
  if (fields.HasSpecial(DETAIL_SPECIAL_FULLNAME) &&
      SplitPart(SpecialText(fields, values, DETAIL_SPECIAL_FULLNAME), part, out))
    return out;
  const CDetailField* named = nullptr;
  switch (part) {
    case PART_FIRST:
      named = FirstByName(fields, {u"firstname", u"first name"});
      break;
    case PART_LAST:
      named = FirstByName(fields, {u"lastname", u"last name", u"surname"});
      break;
    case PART_MIDDLE:
      named = FirstByName(fields, {u"middlename", u"middle name"});
      break;
  }
  if (named) return FieldValueText(*named, values);
  if (fields.HasField(u"name") && SplitPart(FieldValueText(fields.GetField(u"name"), values), part, out))
    return out;
  return CString();
}

// A hyphen, an underscore and an apostrophe do not end a name, so @first-name is read whole, while
// "@name." stops before the full stop.
bool EndsBareName(char16_t c) {
  static const char16_t kEnders[] = u" !~@#$%^&()[]{}\\|:;,.<>?/+\r\n";
  for (const char16_t* p = kEnders; *p; ++p)
    if (*p == c) return true;
  return false;
}

// FieldValueText of a value found (null: none) appended to out: a label joins many values, and a
// text kept as text needs no copy of its own on the way.
void AppendFieldValueText(CString& out, const CDetailField& field, const VARIANT* value) {
  if (field.Type == DETAIL_TYPE_GID || !value || IsEmptyVariant(*value)) return;
  if (field.Type == DETAIL_TYPE_TEXT && value->vt == VT_BSTR) {
    if (value->bstrVal) out += (const char16_t*)value->bstrVal;
    return;
  }
  out += VariantToText(ConvertToFieldType(*value, field.Type));
}

// Each field's entry among entries in identifier order (null: none), by the field's index. The
// fields are met in identifier order, the entries' own, so one walk over the entries finds them
// all: each step is what a look-up of the field would find (the first entry not before the field,
// if it is the field's).
template <class Entry>
void FindFieldEntries(const CDetailFields& fields, const Entry* begin, const Entry* end, const Entry** found) {
  const Entry* at = begin;
  for (const int index : fields.IndexesById()) {
    const CObjectID& id = fields.GetAt(index).ID;
    while (at != end && !(at->first == id) && at->first < id) ++at;
    found[index] = at != end && (at->first == id || !(id < at->first)) ? at : nullptr;
  }
}

// Room for n items: within itself up to N of them, else on the heap.
template <class T, size_t N>
class Scratch {
 public:
  explicit Scratch(size_t n) {
    if (n > N) {
      m_more.resize(n);
      m_data = m_more.data();
    }
  }
  // m_data may point at this object's own m_kept, so a copy would go on using the storage of the
  // object it came from.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  T* Data() { return m_data; }

 private:
  T m_kept[N];
  std::vector<T> m_more;
  T* m_data = m_kept;
};

// A stored entry and, once a comparison needs it, its identifier.
struct StoredField {
  CDetailValueMap::StoredEntry entry{};
  CObjectID id;
  bool made = false;

  const CObjectID& Id() {
    if (!made) {
      // A stored identifier has at most 254 ASCII characters, so it fits, and each byte widens to
      // one character.
      char16_t text[256];
      for (int c = 0; c < entry.length; ++c) text[c] = char16_t(entry.id[c]);
      id = CObjectID(std::u16string_view(text, size_t(entry.length)));
      made = true;
    }
    return id;
  }
  // Whether the identifier is the very text of id (identifier equality).
  bool Is(const CObjectID& other) const {
    const std::u16string_view text = other.View();
    if (text.size() != size_t(entry.length)) return false;
    for (int c = 0; c < entry.length; ++c)
      if (char16_t(entry.id[c]) != text[size_t(c)]) return false;
    return true;
  }
};

// FindFieldEntries over stored entries. Fields mostly name the entries' very identifiers, met in
// step: an identifier equal to the field's is taken where the walk would stop on it (the entry at
// hand, or the next one, past one before it in the order), without making identifiers to compare.
void FindStoredFields(const CDetailFields& fields, StoredField* begin, StoredField* end, const StoredField** found) {
  StoredField* at = begin;
  for (const int index : fields.IndexesById()) {
    const CObjectID& id = fields.GetAt(index).ID;
    // With entries a, b, d and the field b while at stands on a, the next entry matches and one
    // step is enough; for the field d from a, the loop compares identifiers and walks on.
    if (at != end && !at->Is(id)) {
      if (at + 1 != end && (at + 1)->Is(id))
        ++at;
      else
        while (at != end && !at->Is(id) && at->Id() < id) ++at;
    }
    // An entry whose text differs still belongs to the field when neither identifier comes before
    // the other.
    found[index] = at != end && (at->Is(id) || !(id < at->Id())) ? at : nullptr;
  }
}

// AppendFieldValueText of an entry still in its stored form, without decoding the record's values.
void AppendStoredFieldValueText(CString& out, const CDetailField& field, const CDetailValueMap::StoredEntry* entry) {
  if (!entry) return;
  if (field.Type == DETAIL_TYPE_TEXT && entry->vt == VT_BSTR && entry->size % 2 == 0) {
    // The text as its decoded value reads: up to its first zero character.
    const size_t length = entry->size / 2;
    // The bytes follow an identifier of any length and may lie at an odd address, so they are
    // copied before being read as characters.
    Scratch<char16_t, 256> room(length);
    char16_t* text = room.Data();
    if (length) std::memcpy(text, entry->data, entry->size);
    const size_t shown = size_t(std::find(text, text + length, u'\0') - text);
    if (shown) out.Append(text, int(shown));
    return;
  }
  // Everything else, such as a number or a text with an odd number of bytes, is decoded by itself
  // and takes the general route.
  const _variant_t value = CDetailValueMap::StoredValue(*entry);
  AppendFieldValueText(out, field, &value);
}

// Every field's value joined by ", ". Values still held as their stored bytes are read from them,
// as their decoded values would show; a label is often all that is asked of a record.
CString JoinFieldValues(CString out, const CDetailFields& fields, const CDetailValues& values) {
  // A separator goes in whenever out already has text, not for each value: the values "", "A", "",
  // "B" give "A, , B". Empty values before the first text leave no mark, later ones leave their
  // separator.
  const int count = fields.GetCount();
  const CDetailValues::Map& map = values.GetMap();
  // Holding the block keeps the bytes in place for the whole walk, even if another thread decodes
  // the map meanwhile and the map lets go of them.
  std::shared_ptr<const void> block;
  const unsigned char* data = nullptr;
  size_t size = 0, stored = 0;
  if (map.GetStored(block, data, size, stored)) {
    Scratch<StoredField, 64> entryRoom(stored);
    StoredField* entries = entryRoom.Data();
    const unsigned char* const end = data + size;
    for (size_t i = 0; i < stored; ++i) data = CDetailValueMap::NextStored(data, end, entries[i].entry);
    Scratch<const StoredField*, 64> foundRoom{size_t(count)};
    const StoredField** found = foundRoom.Data();
    FindStoredFields(fields, entries, entries + stored, found);
    // The texts' own lengths and the separators: one allocation for most labels.
    size_t length = size_t(out.GetLength()) + 2 * size_t(count);
    for (int i = 0; i < count; ++i)
      if (found[i] && found[i]->entry.vt == VT_BSTR) length += found[i]->entry.size / 2;
    // A name of 5 characters, three fields and texts of 10 and 14 bytes reserve 5 + 6 + 5 + 7 =
    // 23. The limit of 1048576 holds only for this reservation; a longer label still grows.
    out.Preallocate(int(std::min<size_t>(length, 1u << 20)));
    for (int i = 0; i < count; ++i) {
      if (!out.IsEmpty()) out += u", ";
      AppendStoredFieldValueText(out, fields.GetAt(i), found[i] ? &found[i]->entry : nullptr);
    }
    return out;
  }
  using Entry = CDetailValues::Map::value_type;
  Scratch<const Entry*, 64> foundRoom{size_t(count)};
  const Entry** found = foundRoom.Data();
  const Entry* first = map.empty() ? nullptr : &*map.begin();
  FindFieldEntries(fields, first, first ? first + map.size() : nullptr, found);
  for (int i = 0; i < count; ++i) {
    if (!out.IsEmpty()) out += u", ";
    AppendFieldValueText(out, fields.GetAt(i), found[i] ? &found[i]->second : nullptr);
  }
  return out;
}

void AppendValue(CString& out, const CString& name, bool quoted, const CDetailFields& fields,
                 const CDetailValues& values, const CString* nameText, const CString* keyText) {
  if (name.IsEmpty()) return;
  _variant_t v = GetDetailValue(name, quoted, fields, values, nameText, keyText);
  if (v.vt == VT_BSTR && v.bstrVal) out += CString(v.bstrVal);
}

}  // namespace

CResolvedDetailField ResolveDetailField(const CString& name, bool quoted, const CDetailFields& fields) {
  CResolvedDetailField result;
  if (!quoted) {
    for (const StandardName& s : kStandardNames) {
      if (name.CompareNoCase(s.name) == 0) {
        // Kept even when no field has this code, so that GetDetailValue can still build a name
        // part from other fields.
        result.special = s.special;
        // A field with the code comes before one that merely has the name: @surname takes the
        // field of code 3 even if another is called "surname".
        if (fields.HasSpecial(s.special)) {
          result.id = fields.GetBySpecial(s.special).ID;
          return result;
        }
        break;
      }
    }
  }
  // Quoted names come straight here and match only a field's own name, with special left at 0.
  if (fields.HasField(name)) result.id = fields.GetField(name).ID;
  return result;
}

_variant_t GetDetailValue(const CString& name, bool quoted, const CDetailFields& fields,
                          const CDetailValues& values, const CString* nameText, const CString* keyText) {
  const CResolvedDetailField resolved = ResolveDetailField(name, quoted, fields);
  if (!resolved.id.IsEmpty()) {
    const CDetailField& field = fields.Lookup(resolved.id);
    if (field.Type == DETAIL_TYPE_GID) return _variant_t();
    const VARIANT& stored = values.GetValue(resolved.id);
    if (IsEmptyVariant(stored)) return _variant_t();
    return TextVariant(VariantToText(ConvertToFieldType(stored, field.Type)));
  }
  // A standard name without a field of its own is put together from the name fields, so @firstname
  // gives "Ann" on a record that has only the full name "Ann Lee".
  switch (resolved.special) {
    case DETAIL_SPECIAL_FIRSTNAME:
      return TextVariant(GetFirstName(fields, values));
    case DETAIL_SPECIAL_LASTNAME:
      return TextVariant(GetLastName(fields, values));
    case DETAIL_SPECIAL_MIDDLENAME:
      return TextVariant(GetMiddleName(fields, values));
    default:
      break;
  }
  // A field called "firstinitial" has answered before this point. Without a name to draw on, the
  // initial is an empty text, not an error. Quoted names get here as well.
  if (resolved.special == 0) {
    CString part;
    bool initial = true;
    if (name.CompareNoCase(u"firstinitial") == 0)
      part = GetFirstName(fields, values);
    else if (name.CompareNoCase(u"lastinitial") == 0)
      part = GetLastName(fields, values);
    else if (name.CompareNoCase(u"middleinitial") == 0)
      part = GetMiddleName(fields, values);
    else
      initial = false;
    if (initial) return TextVariant(part.Left(1));
  }
  // The caller's texts come last: a field that answers to "name" or "key" hides them, even when
  // its value is empty.
  if (nameText && name.CompareNoCase(u"name") == 0) return TextVariant(*nameText);
  if (keyText && name.CompareNoCase(u"key") == 0) return TextVariant(*keyText);
  return ErrorValue();
}

CString FormatDetails(const CString& pattern, const CDetailFields& fields, const CDetailValues& values,
                      const CString* nameText, const CString* keyText) {
  CString out;
  // Only a pattern of exactly this form lists the fields. Within a longer one @<> has an empty
  // name and writes nothing, and the brackets are copied as they stand.
  if (pattern == u"@<>[, ]") {
    return JoinFieldValues(nameText ? *nameText : CString(), fields, values);
  }
  const int n = pattern.GetLength();
  int i = 0;
  while (i < n) {
    const char16_t c = pattern[i];
    if (c == u'{') {
      if (i + 1 < n && pattern[i + 1] == u'{') {
        out += u'{';
        i += 2;
        continue;
      }
      // The first closing brace ends the group, so groups do not nest.
      const int close = pattern.Find(u'}', i + 1);
      if (close < 0) {
        out += u'{';
        ++i;
        continue;
      }
      CString rest = pattern.Mid(i + 1, close - i - 1);
      const CString test = TakeDelimitedField(rest, u'|');
      const CString then = TakeDelimitedField(rest, u'|');
      // The test is judged by its formatted text: a single character in it, even a space, selects
      // the second part.
      if (!FormatDetails(test, fields, values).IsEmpty())
        out += FormatDetails(then, fields, values);
      else
        out += FormatDetails(rest, fields, values);
      i = close + 1;
      continue;
    }
    if (c != u'@') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= n) break;
    const char16_t next = pattern[i];
    if (next == u'@') {
      out += u'@';
      ++i;
    } else if (next == u'"' || next == u'<') {
      const char16_t closing = next == u'"' ? u'"' : u'>';
      int end = pattern.Find(closing, i + 1);
      if (end < 0) end = n;
      AppendValue(out, pattern.Mid(i + 1, end - i - 1), true, fields, values, nameText, keyText);
      i = end < n ? end + 1 : n;
    } else {
      // The ending character is left for the next round, so "@surname, @firstname" keeps its
      // comma.
      int end = i;
      while (end < n && !EndsBareName(pattern[end])) ++end;
      AppendValue(out, pattern.Mid(i, end - i), false, fields, values, nameText, keyText);
      i = end;
    }
  }
  return out;
}

CString VariantToText(const VARIANT& value) {
  switch (value.vt) {
    case VT_EMPTY:
      return CString();
    case VT_I4: {
      CString text;
      text.Format(u"%d", int(value.lVal));
      return text;
    }
    case VT_R8: {
      char buffer[64];
      // Two decimals whatever the value: 1.5 reads "1.50". A number too long for the buffer is cut
      // at 63 characters.
      std::snprintf(buffer, sizeof buffer, "%.2f", value.dblVal);
      return CString(buffer);
    }
    case VT_DATE:
      return FormatDateNumeric(COleDateTime(value.date));
    default: {
      VARIANT text;
      VariantInit(&text);
      if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return CString();
      // The text is copied before VariantClear frees it.
      CString result(text.bstrVal ? text.bstrVal : u"");
      VariantClear(&text);
      return result;
    }
  }
}

// The table is indexed by the field type, so its order must follow the type codes 0 to 5. Callers
// in this file test for an empty value before converting.
_variant_t ConvertToFieldType(const VARIANT& value, int32_t type) {
  static const VARTYPE kTypes[] = {VT_BSTR, VT_I4, VT_R8, VT_DATE, VT_CY, VT_BOOL};
  if (type < 0 || type > 5) return _variant_t();
  if (type == DETAIL_TYPE_TEXT && value.vt == VT_DATE)
    return TextVariant(FormatDateNumeric(COleDateTime(value.date)));
  if (type == DETAIL_TYPE_DATE) {
    // An empty value stays empty instead of going through the general conversion below.
    if (value.vt == VT_EMPTY) return _variant_t();
    if (value.vt == VT_BSTR) {
      const COleDateTime date = ParseDate(CString(value.bstrVal ? value.bstrVal : u""));
      if (date.GetStatus() != COleDateTime::valid) return _variant_t();
      _variant_t result;
      result.vt = VT_DATE;
      result.date = DATE(date);
      return result;
    }
  }
  _variant_t result;
  if (FAILED(VariantChangeType(&result, &value, 0, kTypes[type]))) return _variant_t();
  return result;
}

// Answers -1, 0 or 1. The type decides the order: "10" and "9" compare as numbers in an integer
// field and give 1, but collate as texts in a text field, where "10" comes first.
int CompareFieldValues(const VARIANT& a, const VARIANT& b, int32_t type) {
  const bool emptyA = IsEmptyVariant(a), emptyB = IsEmptyVariant(b);
  // A text comparison with an empty side goes on to the test for empty values below, which always
  // settles it, so the switch needs no case for text.
  if (type == DETAIL_TYPE_TEXT && !emptyA && !emptyB) {
    VARIANT ta, tb;
    VariantInit(&ta);
    VariantInit(&tb);
    int result = 0;
    if (SUCCEEDED(VariantChangeType(&ta, &a, 0, VT_BSTR)) &&
        SUCCEEDED(VariantChangeType(&tb, &b, 0, VT_BSTR))) {
      const int c = CString(ta.bstrVal ? ta.bstrVal : u"").CollateNoCase(tb.bstrVal ? tb.bstrVal : u"");
      result = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    VariantClear(&ta);
    VariantClear(&tb);
    return result;
  }
  // An empty value sorts before a filled one and equals another empty one.
  if (emptyA || emptyB) return emptyA == emptyB ? 0 : emptyA ? -1 : 1;
  // Uses only <, so a NaN compares equal to every number.
  auto sign = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
  VARTYPE vt;
  switch (type) {
    case DETAIL_TYPE_INTEGER:
      vt = VT_I4;
      break;
    case DETAIL_TYPE_NUMBER:
      vt = VT_R8;
      break;
    case DETAIL_TYPE_DATE:
      vt = VT_DATE;
      break;
    case DETAIL_TYPE_CURRENCY:
      vt = VT_CY;
      break;
    case DETAIL_TYPE_YESNO:
      vt = VT_BOOL;
      break;
    case DETAIL_TYPE_GID:
      vt = VT_BSTR;
      break;
    default:
      return 0;
  }
  _variant_t ca, cb;
  // A value that does not convert counts as equal to the other one.
  if (FAILED(VariantChangeType(&ca, &a, 0, vt)) || FAILED(VariantChangeType(&cb, &b, 0, vt))) return 0;
  switch (vt) {
    case VT_I4:
      return sign(ca.lVal, cb.lVal);
    case VT_R8:
      return sign(ca.dblVal, cb.dblVal);
    case VT_DATE:
      return sign(ca.date, cb.date);
    case VT_CY:
      // Currency is a whole number of ten-thousandths, 1.5 being 15000, so the comparison is
      // exact.
      return sign(ca.cyVal.int64, cb.cyVal.int64);
    case VT_BOOL:
      return sign(ca.boolVal, cb.boolVal);  // yes (-1) before no (0)
    default: {
      const int c = CString(ca.bstrVal ? ca.bstrVal : u"").Compare(cb.bstrVal ? cb.bstrVal : u"");
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
  }
}

bool SplitName(const CString& fullName, CString& first, CString& middle, CString& last) {
  std::vector<CString> words;
  int start = 0;
  const int n = fullName.GetLength();
  while (start < n) {
    while (start < n && fullName[start] == u' ') ++start;
    int end = start;
    while (end < n && fullName[end] != u' ') ++end;
    if (end > start) words.push_back(fullName.Mid(start, end - start));
    start = end;
  }
  if (words.size() < 2) return false;
  if (words.size() == 2) {
    first = words[0];
    last = words[1];
    return true;
  }
  static const char16_t* kParticles[] = {u"Mc", u"Mac", u"Le", u"La", u"Van", u"Der"};
  auto isParticle = [](const CString& w) {
    for (const char16_t* p : kParticles)
      if (w.CompareNoCase(p) == 0) return true;
    return false;
  };
  // Particles join the word after them, working from the end: "Anna Maria Van Der Berg" goes
  // through "Der Berg" to the last name "Van Der Berg", leaving "Maria" in the middle. Two words
  // always remain, so "Van Der Berg" alone gives "Van" and "Der Berg".
  while (words.size() > 2 && isParticle(words[words.size() - 2])) {
    words[words.size() - 2] += u' ';
    words[words.size() - 2] += words.back();
    words.pop_back();
  }
  first = words.front();
  last = words.back();
  // What middle already holds is kept and added to, so the caller passes it empty, as SplitPart
  // does.
  for (size_t i = 1; i + 1 < words.size(); ++i) {
    if (!middle.IsEmpty()) middle += u' ';
    middle += words[i];
  }
  return true;
}

CString GetFirstName(const CDetailFields& fields, const CDetailValues& values) {
  return GetNamePart(fields, values, PART_FIRST);
}
CString GetLastName(const CDetailFields& fields, const CDetailValues& values) {
  return GetNamePart(fields, values, PART_LAST);
}
CString GetMiddleName(const CDetailFields& fields, const CDetailValues& values) {
  return GetNamePart(fields, values, PART_MIDDLE);
}

// A failure in the look-ups reads as no such field. A special field comes before the names.
CString GetEmailField(const CDetailFields& fields) {
  try {
    if (fields.HasSpecial(DETAIL_SPECIAL_EMAIL)) return fields.GetBySpecial(DETAIL_SPECIAL_EMAIL).ID;
    if (const CDetailField* f = FirstByName(fields, {u"email", u"e-mail"})) return f->ID;
  } catch (...) {
  }
  return CString();
}

CString GetHeightField(const CDetailFields& fields) {
  try {
    if (fields.HasSpecial(DETAIL_SPECIAL_HEIGHT)) return fields.GetBySpecial(DETAIL_SPECIAL_HEIGHT).ID;
    if (const CDetailField* f = FirstByName(fields, {u"height"})) return f->ID;
  } catch (...) {
  }
  return CString();
}

// Unlike its neighbours this has no names to fall back on; only the special code counts.
CString GetSortField(const CDetailFields& fields) {
  try {
    if (fields.HasSpecial(DETAIL_SPECIAL_SORT)) return fields.GetBySpecial(DETAIL_SPECIAL_SORT).ID;
  } catch (...) {
  }
  return CString();
}

CString GetUniqueField(const CDetailFields& fields) {
  try {
    if (fields.HasSpecial(DETAIL_SPECIAL_UNIQUE)) return fields.GetBySpecial(DETAIL_SPECIAL_UNIQUE).ID;
    if (const CDetailField* f = FirstByName(fields, {u"id", u"unique"})) return f->ID;
  } catch (...) {
  }
  return CString();
}

CString GetEmailText(const CDetailFields& fields, const CDetailValues& values) {
  const CString id = GetEmailField(fields);
  return id.IsEmpty() ? CString() : FieldValueText(fields.Lookup(id), values);
}

CString GetUniqueText(const CDetailFields& fields, const CDetailValues& values) {
  const CString id = GetUniqueField(fields);
  return id.IsEmpty() ? CString() : FieldValueText(fields.Lookup(id), values);
}

// Gives the value as stored, a global identifier included. True means that a field answers the
// name; when it has no value, the output is left as it was. VariantCopy clears what it overwrites,
// so the caller passes an initialised VARIANT.
bool CDetails::GetRawValue(const CString& name, bool quoted, VARIANT& value) const {
  const CResolvedDetailField resolved = ResolveDetailField(name, quoted, Fields);
  if (resolved.id.IsEmpty()) return false;
  const VARIANT& stored = Values.GetValue(resolved.id);
  if (stored.vt != VT_EMPTY) VariantCopy(&value, &stored);
  return true;
}

// Also answers names without a field of their own, such as initials, which GetRawValue refuses. An
// empty value or a global identifier gives true and leaves the output as it was.
bool CDetails::GetTextValue(const CString& name, bool quoted, VARIANT& value) const {
  _variant_t v = GetDetailValue(name, quoted, Fields, Values);
  if (v.vt == VT_ERROR) return false;
  if (v.vt != VT_EMPTY) VariantCopy(&value, &v);
  return true;
}
