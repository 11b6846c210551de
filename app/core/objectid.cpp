#include "core/objectid.h"

#include "core/archive.h"

namespace {
bool IsConversionSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
}  // namespace

// Follows the C library's base-10 unsigned conversion on a 32-bit system: leading white space,
// an optional sign (a minus negates modulo 2^32), at least one digit, and a range error for
// magnitudes above 4294967295. The width of the host's long plays no part.
bool IsNumericObjectID(const char16_t* text, int length, uint32_t& value) {
  if (length < 1 || length > 10) return false;
  int i = 0;
  while (i < length && IsConversionSpace(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const int firstDigit = i;
  uint64_t magnitude = 0;
  for (; i < length && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - u'0');
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  if (i == firstDigit || i != length) return false;
  value = negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
  return true;
}

namespace {
// Every map lookup parses both identifiers, so plain digit runs too short to overflow skip
// the general conversion.
inline bool NumericValueOf(const CObjectID& id, uint32_t& value) {
  const char16_t* text = id.GetString();
  const int length = id.GetLength();
  if (length < 1 || length > 10) return false;
  // A conversion can only start at white space, a sign or a digit.
  const char16_t first = text[0];
  if (!(first >= u'0' && first <= u'9') && !IsConversionSpace(first) && first != u'+' && first != u'-')
    return false;
  if (length <= 9) {
    uint32_t v = 0;
    int i = 0;
    for (; i < length; ++i) {
      const unsigned digit = unsigned(text[i]) - u'0';
      if (digit > 9) break;
      v = v * 10 + digit;
    }
    if (i == length) {
      value = v;
      return true;
    }
  }
  return IsNumericObjectID(text, length, value);
}
}  // namespace

bool CObjectID::GetNumericValue(uint32_t& value) const { return NumericValueOf(*this, value); }

bool operator<(const CObjectID& a, const CObjectID& b) {
  uint32_t va = 0, vb = 0;
  const bool na = NumericValueOf(a, va);
  const bool nb = NumericValueOf(b, vb);
  if (na && nb) return va < vb;
  if (na != nb) return na;
  return a.View() < b.View();
}

Archive& ReadObjectID(Archive& ar, CObjectID& id) {
  const WORD schema = ar.ReadSchema();
  if (HIBYTE(schema) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  CString text;
  ar.ReadString(text);
  id = CObjectID(std::move(text));
  return ar;
}

Archive& WriteObjectID(Archive& ar, const CObjectID& id) {
  ar.WriteSchema(0x0100);
  return ar.WriteString(id);
}

Archive& ReadTypedObjectID(Archive& ar, CTypedObjectID& id) {
  const WORD schema = ar.ReadSchema();
  if (HIBYTE(schema) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  id.kind = LOBYTE(schema);
  CString text;
  ar.ReadString(text);
  id.id = CObjectID(std::move(text));
  return ar;
}

Archive& WriteTypedObjectID(Archive& ar, const CTypedObjectID& id) {
  ar.WriteSchema(WORD(0x0100 | (id.kind & 0xFF)));
  return ar.WriteString(id.id);
}
