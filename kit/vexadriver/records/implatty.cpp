/*
 * Holds one typed attribute value and converts it between caller types, its stored form and the
 * raw bytes of a batch. The Set overloads meet in _Set, which converts first, then sizes the
 * storage and marks the attribute changed; the Get overloads read the same storage back by
 * attribute type. Numbers, short buffers and the heap pointer share one storage area, so type and
 * size together tell what it holds and must be right before a buffer is made or freed. RawStore
 * and RawCreate write and read a five-byte header followed by the value.
 */
#include "vexadriver/records/implatty.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "trelby/binarybuffer.h"
#include "trelby/error.h"
#include "trelby/variant.h"
#include "vexadriver/records/recordheap.h"

namespace qel {
namespace {

// Process-wide switch read by gGetStringType. Relaxed order is enough, as no other data is
// published through it.
std::atomic<bool> g_supportOldUCS{true};

// Indexed by type number. Slot 0 is null because types start at 1, so lookups must stay within 1
// to 11.
const char* const kTypeNames[] = {nullptr,  "Cardinal", "Integer",    "DigitalString",
                                  "String", "Boolean",  "DateTime",   "Pointer",
                                  "Binary", "Array",    "StringPlus", "Unicode"};

// Source kinds of _Set: the attribute type whose value the argument carries.
constexpr unsigned int kFromUInt = 1;
constexpr unsigned int kFromInt = 2;
constexpr unsigned int kFromNarrow = 4;
constexpr unsigned int kFromBool = 5;
constexpr unsigned int kFromWide = 11;

// Reads only the argument that source names; the others are fillers. Any source not listed falls
// through to the wide text.
template <class T>
int ConvertSource(unsigned int source, int i, unsigned int u, bool b, const char* s, const char16_t* w,
                  T& target) {
  switch (source) {
    case kFromInt:
      return GenConvert(i, target);
    case kFromUInt:
      return GenConvert(u, target);
    case kFromBool:
      return GenConvert(b, target);
    case kFromNarrow:
      return GenConvert(s, target);
    default:
      return GenConvert(w, target);
  }
}

// The size is stored in 16 bits, so a larger value could not be described.
constexpr unsigned int kMaxSize = 0xFFFF;

// Bytes of a text of the kind up to its first terminator, within size bytes.
unsigned int TextSize(StringType_t kind, const unsigned char* bytes, unsigned int size) {
  // Without a string kind, zero bytes are ordinary data and the full size counts.
  if (kind == ST_NoString) return size;
  if (!bytes) return 0;
  if (kind == ST_Narrow)
    return static_cast<unsigned int>(strnlen(reinterpret_cast<const char*>(bytes), size));
  // A wide terminator is a zero pair on a unit boundary: bytes 41 00 42 00 00 00 give 2 units, so
  // 4 bytes. Reading byte by byte needs no alignment, and an odd last byte is left out.
  unsigned int units = 0;
  while (units < size / 2u && (bytes[2 * units] != 0 || bytes[2 * units + 1] != 0)) ++units;
  return units * 2;
}

}  // namespace

std::string tsAttyType2DigitString(unsigned int type) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", type);
  return text;
}

std::string tsAttyType2AlphaString(unsigned int type) {
  if (type >= 1 && type <= 11) return kTypeNames[type];
  return "???";
}

// Inverse of tsAttyType2AlphaString, ignoring case, with "UCS" as a second name for StringPlus.
// Null and unknown names give 0, which is no valid type.
unsigned int tsString2AttyType(const char* name) {
  if (!name) return 0;
  for (unsigned int type = 1; type <= 11; ++type)
    if (strcasecmp(name, kTypeNames[type]) == 0) return type;
  if (strcasecmp(name, "UCS") == 0) return VAT_StringPlus;
  return 0;
}

bool gSupportOldUCS() { return g_supportOldUCS.load(std::memory_order_relaxed); }

// Stored values are not converted when this changes, so a StringPlus value has to be read under
// the setting it was written with.
void gSetSupportOldUCS(bool on) { g_supportOldUCS.store(on, std::memory_order_relaxed); }

// Decides for the whole class whether a value is text and how wide its units are. ST_NoString also
// covers numbers, dates and binary data.
StringType_t gGetStringType(unsigned int type) {
  switch (type) {
    case VAT_DigitalString:
    case VAT_String:
      return ST_Narrow;
    case VAT_Unicode:
      return ST_Wide;
    case VAT_StringPlus:
      return gSupportOldUCS() ? ST_Wide : ST_Narrow;
    default:
      return ST_NoString;
  }
}

// Only the low four bits of the type are kept. A DateTime gets 7 bytes whatever size is asked for,
// as its stored form has that fixed length.
ImplAtty::ImplAtty(unsigned int id, unsigned int type, unsigned int size)
    : m_id(static_cast<std::uint16_t>(id)), m_typeBits(static_cast<unsigned char>(type & 0x0F)) {
  _MakeBuffer(static_cast<std::uint16_t>(type == VAT_DateTime ? 7 : size));
}

// Runs through assignment, which first frees the current buffer, so the members must already
// describe an empty value here.
ImplAtty::ImplAtty(const ImplAtty& other) { *this = other; }

// Deep copy: a buffered value gets its own memory. The state, check and user flags of the target
// are left alone, unlike in the move. If memory runs out, id and type are copied but the size ends
// up 0.
ImplAtty& ImplAtty::operator=(const ImplAtty& other) {
  if (this == &other) return *this;
  _Reset();
  m_id = other.m_id;
  // Set before _MakeBuffer, which needs the type to tell whether the value is buffered at all.
  m_typeBits = other.m_typeBits;
  if (other._HasBuffer()) {
    if (_MakeBuffer(other.m_size)) std::memcpy(_Buffer(), other._Buffer(), other.m_size);
  } else {
    m_size = other.m_size;
    m_value = other.m_value;
  }
  return *this;
}

ImplAtty::ImplAtty(ImplAtty&& other) noexcept { *this = std::move(other); }

// Takes over the storage area byte for byte, including a heap pointer if there is one, so nothing
// is allocated and the flags come along.
ImplAtty& ImplAtty::operator=(ImplAtty&& other) noexcept {
  if (this == &other) return *this;
  // Must come before the size and type are overwritten, since they tell whether there is heap
  // memory to free and how much.
  _FreeBuffer();
  m_id = other.m_id;
  m_size = other.m_size;
  std::memcpy(m_inPlace, other.m_inPlace, sizeof m_inPlace);
  m_typeBits = other.m_typeBits;
  m_stateFlags = other.m_stateFlags;
  m_checkFlags = other.m_checkFlags;
  m_userFlags = other.m_userFlags;
  // The value went with the move: nothing is left for the other to let go of.
  other.m_size = 0;
  // Without this both objects would own the same heap block and it would be freed twice.
  other.m_heap = nullptr;
  other._Reset();
  return *this;
}

ImplAtty::~ImplAtty() { _FreeBuffer(); }

// Prepares storage for the current type. True with no allocation when the value is not buffered or
// fits in place; false, with size 0, when the heap is exhausted. It does not free an earlier
// block, so callers deal with that first.
bool ImplAtty::_MakeBuffer(unsigned int size) {
  m_size = static_cast<std::uint16_t>(size);
  m_heap = nullptr;
  if (!_HasBuffer() || _InPlace()) return true;
  try {
    // Two spare bytes leave room for a narrow or a wide terminator that the size does not count.
    m_heap = static_cast<unsigned char*>(recordheap::Allocate(size + 2u));
  } catch (const std::bad_alloc&) {
    m_size = 0;
    return false;
  }
  std::memset(m_heap, 0, size + 2u);
  return true;
}

// Changes the buffer size and keeps the bytes that still fit. Between two heap blocks, growing
// from 200 to 300 bytes allocates 302 zeroed bytes, copies 200 and frees the old 202. On failure
// the old value is put back untouched.
bool ImplAtty::_MoveBuffer(unsigned int size) {
  unsigned char* from = _Buffer();
  const unsigned int kept = std::min<unsigned int>(from ? m_size : 0, size);
  const bool wasOnHeap = from && !_InPlace();
  // An unchanged heap size reuses the block, so the old bytes stay until the caller overwrites
  // them.
  if (wasOnHeap && size > kInPlace && size == m_size) return true;
  // In-place bytes are set aside because _MakeBuffer writes the heap pointer over the same
  // storage.
  unsigned char held[kInPlace + 2] = {};
  if (from && !wasOnHeap) {
    std::memcpy(held, from, kept);
    from = held;
  }
  const std::uint16_t oldSize = m_size;
  unsigned char* const oldHeap = wasOnHeap ? m_heap : nullptr;
  if (!_MakeBuffer(size)) {
    m_size = oldSize;
    m_heap = oldHeap;
    if (!wasOnHeap && from) std::memcpy(m_inPlace, held, sizeof held);
    return false;
  }
  if (unsigned char* to = _Buffer(); to && kept) std::memcpy(to, from, kept);
  // Freed only after the copy, and with the old size, because m_size already holds the new one.
  if (oldHeap) recordheap::Free(oldHeap, oldSize + 2u);
  return true;
}

// The heap is told the size it once allocated, m_size plus 2, so m_size must not change while a
// heap block is held.
void ImplAtty::_FreeBuffer() {
  if (_HasBuffer() && !_InPlace()) recordheap::Free(m_heap, m_size + 2u);
  m_size = 0;
  m_heap = nullptr;
}

// Frees first, while the type bits still tell whether a buffer exists. The flags are not touched.
void ImplAtty::_Reset() {
  _FreeBuffer();
  m_id = 0;
  m_typeBits = 0;
}

// From 0 the state may go to 1 or 2, and from there only back to 0; other requests are ignored. An
// attribute in state 1 therefore stays 1 when Set later asks for 2.
void ImplAtty::SetStateFlags(unsigned char state) {
  const bool allowed = m_stateFlags == 0 ? (state == 1 || state == 2) : state == 0;
  if (allowed) m_stateFlags = state;
}

// The flag bits share a byte with the type, so the bit passed in must lie above the low four.
// Changing one counts as a change of the attribute.
void ImplAtty::_SetBit(unsigned char bit, bool on) {
  m_typeBits = on ? (m_typeBits | bit) : (m_typeBits & ~bit);
  SetStateFlags(2);
}

// Each overload fills one argument slot of _Set and names it by the source kind; the rest are
// placeholders.
int ImplAtty::Set(int value) { return _Set(kFromInt, value, 0, false, nullptr, nullptr); }
int ImplAtty::Set(unsigned int value) { return _Set(kFromUInt, 0, value, false, nullptr, nullptr); }
int ImplAtty::Set(bool value) { return _Set(kFromBool, 0, 0, value, nullptr, nullptr); }
int ImplAtty::Set(const char* value) { return _Set(kFromNarrow, 0, 0, false, value, nullptr); }
int ImplAtty::Set(const char16_t* value) { return _Set(kFromWide, 0, 0, false, nullptr, value); }

// Checks a size against the type and makes room for it. Numbers accept 0 to 4 bytes here, though
// _Set and _GetInteger work only with 1, 2 or 4. Boolean takes exactly 1, the remaining types up
// to 65535.
int ImplAtty::_Resize(unsigned int size) {
  const unsigned int type = GetAttyType();
  if (type < 1 || type > 11) return VEXA_E_BADTYPE;
  if (type == VAT_Cardinal || type == VAT_Integer) {
    if (size >= 5) return VEXA_E_BADSIZE;
    // Any buffer has to go before m_size changes, as freeing depends on the old size.
    if (_HasBuffer()) _FreeBuffer();
    m_size = static_cast<std::uint16_t>(size);
    return 0;
  }
  if (type == VAT_Boolean) {
    if (size != 1) return VEXA_E_BADSIZE;
    if (_HasBuffer()) _FreeBuffer();
    m_size = 1;
    return 0;
  }
  if (size > kMaxSize) return VEXA_E_BADSIZE;
  if (size == 0) {
    _FreeBuffer();
    return 0;
  }
  // The old bytes are kept as far as they reach; callers write the value next.
  return _MoveBuffer(size) ? 0 : VEXA_E_NOMEMORY;
}

// Expects _Resize to have made room for exactly this text; the terminator goes into the spare
// bytes behind it. Empty text is skipped because size 0 has no buffer to write to.
void ImplAtty::_StoreNarrow(const std::string& text) {
  if (text.empty()) return;
  unsigned char* buffer = _Buffer();
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = 0;
}

void ImplAtty::_StoreWide(const std::u16string& text) {
  if (text.empty()) return;
  unsigned char* buffer = _Buffer();
  std::memcpy(buffer, text.data(), text.size() * 2);
  buffer[text.size() * 2] = 0;
  buffer[text.size() * 2 + 1] = 0;
}

// Converts into a local first and touches the storage only after that succeeds, so a refused value
// leaves the old one and the state flags as they were. Numbers keep the attribute's existing size;
// text resizes it. Pointer, Binary and Array end in VEXA_E_BADTYPE.
int ImplAtty::_Set(unsigned int source, int i, unsigned int u, bool b, const char* s, const char16_t* w) {
  if ((source == kFromNarrow && !s) || (source == kFromWide && !w)) return VEXA_E_NULLTEXT;
  const unsigned int type = GetAttyType();
  int code = 0;
  switch (type) {
    case VAT_Cardinal: {
      unsigned int v = 0;
      if ((code = ConvertSource(source, i, u, b, s, w, v)) != 0) return code;
      if (m_size != 1 && m_size != 2 && m_size != 4) return VEXA_E_BADSIZE;
      // A value wider than the attribute is refused rather than stored cut.
      if (m_size < 4 && (v >> (8 * m_size)) != 0) return VEXA_E_BADSIZE;
      m_value = v;
      break;
    }
    case VAT_Integer: {
      int v = 0;
      if ((code = ConvertSource(source, i, u, b, s, w, v)) != 0) return code;
      if (m_size != 1 && m_size != 2 && m_size != 4) return VEXA_E_BADSIZE;
      if (m_size < 4) {
        // Judged by the value given: an unsigned 4294967295 is no -1 for a narrow attribute.
        const int limit = 1 << (8 * m_size - 1);
        if (v < -limit || v >= limit || (source == kFromUInt && u >= static_cast<unsigned int>(limit)))
          return VEXA_E_BADSIZE;
      }
      // Only the low bytes are kept: -2 in one byte becomes 0xFE, which _GetInteger extends back
      // to -2. The four-byte mask is written out because a shift by 32 is undefined.
      m_value = static_cast<std::uint32_t>(v) & (m_size == 4 ? 0xFFFFFFFFu : (1u << (8 * m_size)) - 1);
      break;
    }
    case VAT_Boolean: {
      bool v = false;
      if ((code = ConvertSource(source, i, u, b, s, w, v)) != 0) return code;
      // Keeps the size but runs the Boolean check, so an attribute whose size is not 1 is refused.
      if ((code = _Resize(m_size)) != 0) return code;
      m_value = v ? 1 : 0;
      break;
    }
    case VAT_DateTime: {
      // Filled before _Resize, so a date that does not parse leaves the stored one intact. A wide
      // text is narrowed first, and a bool source is refused.
      unsigned char bytes[7] = {};
      if (source == kFromInt || source == kFromUInt) {
        long t = source == kFromInt ? static_cast<long>(i) : static_cast<long>(u);
        code = GenConvertDateTime_t2b(t, bytes);
      } else if (source == kFromNarrow) {
        code = GenConvertDateTime_s2b(s, bytes);
      } else if (source == kFromWide) {
        std::string narrow;
        code = GenConvert(w, narrow);
        if (code == 0) code = GenConvertDateTime_s2b(narrow, bytes);
      } else {
        return VEXA_E_BADTYPE;
      }
      if (code != 0) return code;
      if ((code = _Resize(7)) != 0) return code;
      std::memcpy(_Buffer(), bytes, 7);
      break;
    }
    case VAT_DigitalString:
    case VAT_String:
    case VAT_StringPlus:
    case VAT_Unicode:
      if (gGetStringType(type) == ST_Narrow) {
        std::string text;
        if ((code = ConvertSource(source, i, u, b, s, w, text)) != 0) return code;
        if (m_id == VEXA_ATTY_BATCHNUMBER) {
          // Leading zeros go; a batch number that is no number is refused, not stored as 0.
          unsigned int number = 0;
          // "00042" becomes 42 and is written back as "42", so the attribute shrinks from 5 bytes
          // to 2.
          if ((code = GenConvert(text.c_str(), number)) != 0) return code;
          GenConvert(number, text);
        }
        // The length is capped at 65536, one more than allowed, so a huge text cannot wrap in the
        // cast and still fails in _Resize.
        if ((code = _Resize(static_cast<unsigned int>(std::min<size_t>(text.size(), kMaxSize + 1)))) != 0)
          return code;
        _StoreNarrow(text);
      } else {
        std::u16string text;
        if ((code = ConvertSource(source, i, u, b, s, w, text)) != 0) return code;
        // Tested in units before doubling: at most 32767 units, which is 65534 bytes.
        if (text.size() > kMaxSize / 2) return VEXA_E_BADSIZE;
        if ((code = _Resize(static_cast<unsigned int>(text.size() * 2))) != 0) return code;
        _StoreWide(text);
      }
      break;
    default:
      return VEXA_E_BADTYPE;
  }
  // Reached only when a value was stored; the error paths return before it.
  SetStateFlags(2);
  return 0;
}

// Gives both readings of the stored number and lets the caller pick by type: 0xFE in one byte is
// 254 or -2. False for a buffered value or a size other than 1, 2 or 4.
bool ImplAtty::_GetInteger(std::uint32_t& zeroExtended, std::int32_t& signExtended) const {
  if (_HasBuffer()) return false;
  switch (m_size) {
    case 1:
      zeroExtended = m_value & 0xFF;
      signExtended = static_cast<std::int8_t>(zeroExtended);
      return true;
    case 2:
      zeroExtended = m_value & 0xFFFF;
      signExtended = static_cast<std::int16_t>(zeroExtended);
      return true;
    case 4:
      zeroExtended = m_value;
      signExtended = static_cast<std::int32_t>(m_value);
      return true;
    default:
      return false;
  }
}

// Takes the full m_size bytes, embedded zeros included; callers that pass c_str() on stop at the
// first zero.
std::string ImplAtty::_Narrow() const {
  const unsigned char* buffer = _Buffer();
  return buffer ? std::string(reinterpret_cast<const char*>(buffer), m_size) : std::string();
}

std::u16string ImplAtty::_Wide() const {
  std::u16string text;
  if (const unsigned char* buffer = _Buffer()) {
    // Halving drops an odd last byte. The copy below avoids reading the buffer as char16_t, which
    // it may not be aligned for.
    text.resize(m_size / 2);
    std::memcpy(text.data(), buffer, text.size() * 2);
  }
  return text;
}

// Shared tail of the numeric getters. Types that hold no text, such as Binary, end here with
// VEXA_E_BADTYPE.
template <typename T>
int ImplAtty::_GetFromText(unsigned int type, T& value) const {
  switch (gGetStringType(type)) {
    case ST_Narrow:
      return GenConvert(_Narrow().c_str(), value);
    case ST_Wide:
      return GenConvert(_Wide().c_str(), value);
    default:
      return VEXA_E_BADTYPE;
  }
}

int ImplAtty::Get(int& value) const {
  const unsigned int type = GetAttyType();
  std::uint32_t z = 0;
  std::int32_t s = 0;
  switch (type) {
    case VAT_Cardinal:
    case VAT_Integer:
      if (!_GetInteger(z, s)) return VEXA_E_BADSIZE;
      value = type == VAT_Cardinal ? static_cast<int>(z) : s;
      return 0;
    case VAT_Boolean:
      value = static_cast<int>(_Value() & 0xFF);
      return 0;
    case VAT_DateTime: {
      // The date converter is given exactly 7 bytes, so another size is refused before the buffer
      // is read.
      if (m_size != 7 || !_Buffer()) return VEXA_E_BADSIZE;
      long t = 0;
      const int code = GenConvertDateTime_b2t(_Buffer(), t);
      if (code == 0) value = static_cast<int>(t);
      return code;
    }
    default:
      break;
  }
  return _GetFromText(type, value);
}

int ImplAtty::Get(unsigned int& value) const {
  const unsigned int type = GetAttyType();
  std::uint32_t z = 0;
  std::int32_t s = 0;
  switch (type) {
    case VAT_Cardinal:
    case VAT_Integer:
      if (!_GetInteger(z, s)) return VEXA_E_BADSIZE;
      // Integers are zero-extended too: a one-byte -1 reads as 255, not 4294967295.
      value = z;
      return 0;
    case VAT_Boolean:
      value = _Value() & 0xFF;
      return 0;
    case VAT_DateTime: {
      if (m_size != 7 || !_Buffer()) return VEXA_E_BADSIZE;
      long t = 0;
      const int code = GenConvertDateTime_b2t(_Buffer(), t);
      if (code == 0) value = static_cast<unsigned int>(t);
      return code;
    }
    default:
      break;
  }
  return _GetFromText(type, value);
}

// A DateTime has no case here; it falls through to _GetFromText, which refuses it as no text.
int ImplAtty::Get(bool& value) const {
  const unsigned int type = GetAttyType();
  std::uint32_t z = 0;
  std::int32_t s = 0;
  switch (type) {
    case VAT_Cardinal:
    case VAT_Integer:
      if (!_GetInteger(z, s)) return VEXA_E_BADSIZE;
      value = z != 0;
      return 0;
    case VAT_Boolean:
      value = (_Value() & 0xFF) != 0;
      return 0;
    default:
      break;
  }
  return _GetFromText(type, value);
}

// Cleared first, so the size and type errors leave an empty string rather than the caller's old
// text. Narrow text is returned whole, wide text goes through GenConvert.
int ImplAtty::Get(std::string& value) const {
  value.clear();
  const unsigned int type = GetAttyType();
  std::uint32_t z = 0;
  std::int32_t s = 0;
  switch (type) {
    case VAT_Cardinal:
      if (!_GetInteger(z, s)) return VEXA_E_BADSIZE;
      return GenConvert(static_cast<unsigned int>(z), value);
    case VAT_Integer:
      if (!_GetInteger(z, s)) return VEXA_E_BADSIZE;
      return GenConvert(static_cast<int>(s), value);
    case VAT_Boolean:
      return GenConvert((_Value() & 0xFF) != 0, value);
    case VAT_DateTime:
      if (m_size != 7 || !_Buffer()) return VEXA_E_BADSIZE;
      return GenConvertDateTime_b2s(_Buffer(), value);
    default:
      break;
  }
  switch (gGetStringType(type)) {
    case ST_Narrow:
      value = _Narrow();
      return 0;
    case ST_Wide:
      return GenConvert(_Wide().c_str(), value);
    default:
      return VEXA_E_BADTYPE;
  }
}

int ImplAtty::Get(std::u16string& value) const {
  value.clear();
  const unsigned int type = GetAttyType();
  std::uint32_t z = 0;
  std::int32_t s = 0;
  switch (type) {
    case VAT_Cardinal:
      if (!_GetInteger(z, s)) return VEXA_E_BADSIZE;
      return GenConvert(static_cast<unsigned int>(z), value);
    case VAT_Integer:
      if (!_GetInteger(z, s)) return VEXA_E_BADSIZE;
      return GenConvert(static_cast<int>(s), value);
    case VAT_Boolean:
      return GenConvert((_Value() & 0xFF) != 0, value);
    case VAT_DateTime: {
      if (m_size != 7 || !_Buffer()) return VEXA_E_BADSIZE;
      std::string text;
      const int code = GenConvertDateTime_b2s(_Buffer(), text);
      // Widens the narrow date text one character at a time.
      if (code == 0) value.assign(text.begin(), text.end());
      return code;
    }
    default:
      break;
  }
  switch (gGetStringType(type)) {
    case ST_Narrow:
      return GenConvert(_Narrow().c_str(), value);
    case ST_Wide:
      value = _Wide();
      return 0;
    default:
      return VEXA_E_BADTYPE;
  }
}

// Has no error code: when the value cannot be read, the variant is returned as it was constructed.
CVariant ImplAtty::Get() const {
  CVariant result;
  const unsigned int type = GetAttyType();
  std::uint32_t z = 0;
  std::int32_t s = 0;
  switch (type) {
    case VAT_Cardinal:
      if (!_GetInteger(z, s)) break;
      // The variant's type follows the stored width, so a one-byte Cardinal comes back as unsigned
      // char and a four-byte one as unsigned int.
      if (m_size == 1)
        result.Set(static_cast<unsigned char>(z));
      else if (m_size == 2)
        result.Set(static_cast<unsigned short>(z));
      else
        result.Set(static_cast<unsigned int>(z));
      break;
    case VAT_Integer:
      if (!_GetInteger(z, s)) break;
      if (m_size == 1)
        result.Set(static_cast<signed char>(s));
      else if (m_size == 2)
        result.Set(static_cast<short>(s));
      else
        result.Set(static_cast<int>(s));
      break;
    case VAT_Boolean:
      result.Set((_Value() & 0xFF) != 0);
      break;
    case VAT_DateTime: {
      std::string text;
      if (Get(text) == 0) result.Set(text.c_str());
      break;
    }
    default:
      if (gGetStringType(type) == ST_Narrow)
        result.Set(_Narrow().c_str());
      else if (gGetStringType(type) == ST_Wide)
        result.Set(_Wide().c_str());
      break;
  }
  return result;
}

// Compares values, not storage: a Cardinal 5 in one byte equals a 5 in four. Dates are compared as
// converted times. Values that cannot be read are unequal, and Binary, Array and Pointer give
// false even against themselves.
bool ImplAtty::IsEqual(const ImplAtty& other) const {
  if (m_id != other.m_id || GetAttyType() != other.GetAttyType()) return false;
  switch (GetAttyType()) {
    case VAT_Cardinal:
    case VAT_DateTime: {
      unsigned int a = 0, b = 0;
      return Get(a) == 0 && other.Get(b) == 0 && a == b;
    }
    case VAT_Integer: {
      int a = 0, b = 0;
      return Get(a) == 0 && other.Get(b) == 0 && a == b;
    }
    case VAT_Boolean: {
      bool a = false, b = false;
      return Get(a) == 0 && other.Get(b) == 0 && a == b;
    }
    default:
      break;
  }
  switch (gGetStringType(GetAttyType())) {
    case ST_Narrow:
      return _Narrow() == other._Narrow();
    case ST_Wide:
      return _Wide() == other._Wide();
    default:
      return false;
  }
}

// Exchanging the storage area also exchanges any heap pointer in it, so nothing is allocated. Size
// and type must travel with it; the state, check and user flags stay with their objects.
void ImplAtty::Swap(ImplAtty& other) {
  std::swap(m_id, other.m_id);
  std::swap(m_typeBits, other.m_typeBits);
  std::swap(m_size, other.m_size);
  std::swap(m_inPlace, other.m_inPlace);
}

// Builds one line, with two spaces per indent level and one field per bit in flags. Flags 0x05
// give id and size only. A value that cannot be read as text is shown as empty data.
std::string ImplAtty::ToString(unsigned int indent, unsigned int flags) const {
  std::string line(2 * indent, ' ');
  char part[64];
  if (flags & 0x01) {
    std::snprintf(part, sizeof part, "%5u", GetAttyID());
    line += part;
  }
  if (flags & 0x04) {
    std::snprintf(part, sizeof part, " size=%-3u", GetAttySize());
    line += part;
  }
  if (flags & 0x08) {
    std::snprintf(part, sizeof part, " type=%u", GetAttyType());
    line += part;
  }
  if (flags & 0x10) {
    std::snprintf(part, sizeof part, " bits=%i%i%i", GetOvrBit() ? 1 : 0, GetManBit() ? 1 : 0,
                  GetModBit() ? 1 : 0);
    line += part;
  }
  if (flags & 0x20) {
    std::string data;
    if (Get(data) != 0) data.clear();
    line += " data=\"" + data + "\"";
  }
  line += "\n";
  return line;
}

unsigned int ImplAtty::_TextSize() const {
  return TextSize(gGetStringType(GetAttyType()), _Buffer(), m_size);
}

// Writes id (2 bytes), type bits (1), size (2) and then the value, so the String "42" takes 7
// bytes. Type and size errors are found after the header is appended; on failure the caller must
// not use what was added.
int ImplAtty::RawStore(CBinaryBuffer& buffer) const {
  const unsigned int type = GetAttyType();
  const StringType_t kind = gGetStringType(type);
  // Only the text up to its terminator is written.
  const unsigned int size = kind != ST_NoString ? _TextSize() : m_size;
  if (!buffer.Append(static_cast<unsigned short>(m_id)) || !buffer.Append(m_typeBits) ||
      !buffer.Append(static_cast<unsigned short>(size)))
    return VEXA_E_NOMEMORY;
  if (size == 0) return 0;
  bool appended = true;
  switch (type) {
    case VAT_Cardinal:
    case VAT_Integer:
      // Numbers are written from m_value, which holds no number once the type and size call for a
      // buffer.
      if (_HasBuffer()) return VEXA_E_BADSIZE;
      if (size == 1)
        appended = buffer.Append(static_cast<unsigned char>(m_value));
      else if (size == 2)
        appended = buffer.Append(static_cast<unsigned short>(m_value));
      else if (size == 4)
        appended = buffer.Append(static_cast<unsigned int>(m_value));
      else
        return VEXA_E_BADSIZE;
      break;
    case VAT_Boolean:
      if (size != 1) return VEXA_E_BADSIZE;
      appended = buffer.Append(static_cast<unsigned char>(_Value()));
      break;
    case VAT_Pointer:
      if (const unsigned char* value = _Buffer()) {
        appended = buffer.Append(value, size);
      } else {
        // A Pointer without a buffer sits in m_value and is written low byte first: 0x01020304
        // goes out as 04 03 02 01, cut to size.
        const unsigned char bytes[4] = {
            static_cast<unsigned char>(m_value), static_cast<unsigned char>(m_value >> 8),
            static_cast<unsigned char>(m_value >> 16), static_cast<unsigned char>(m_value >> 24)};
        appended = buffer.Append(bytes, size);
      }
      break;
    case VAT_DigitalString:
    case VAT_String:
    case VAT_DateTime:
    case VAT_Binary:
    case VAT_Array:
    case VAT_StringPlus:
    case VAT_Unicode:
      if (!_Buffer()) return VEXA_E_BADSIZE;
      appended = buffer.Append(_Buffer(), size);
      break;
    default:
      return VEXA_E_BADTYPE;
  }
  return appended ? 0 : VEXA_E_NOMEMORY;
}

// Replaces the attribute with the one at position and moves position past it. The value goes to a
// buffer or into m_value, depending on type and size.
int ImplAtty::RawCreate(const CBinaryBuffer& buffer, unsigned int& position) {
  // A batch read makes every attribute fresh: there is no value to let go of then.
  if (m_size != 0 || m_heap) _FreeBuffer();
  m_id = 0;
  m_typeBits = 0;
  const unsigned char* data = buffer.GetData();
  const unsigned int total = buffer.GetSize();
  unsigned short id = 0;
  unsigned char typeBits = 0;
  unsigned short size = 0;
  // The order matters: total - position is unsigned and would wrap if position were beyond the
  // end.
  if (data && position <= total && total - position >= 5) {
    // The header read in place: a batch read does this for every attribute.
    std::memcpy(&id, data + position, 2);
    typeBits = data[position + 2];
    std::memcpy(&size, data + position + 3, 2);
    position += 5;
  } else if (!buffer.Get(position, &id, 1) || !buffer.Get(position, &typeBits, 1) ||
             !buffer.Get(position, &size, 1)) {
    return VEXA_E_TRUNCATED;
  }
  int code = 0;
  m_id = id;
  m_typeBits = typeBits;
  if (_IsPointer(typeBits, size)) {
    if (size > total - position) {
      code = VEXA_E_TRUNCATED;
    } else {
      // A text is kept up to its terminator: the room is made for what is kept, and every byte
      // of it is written, the value and then the two terminating zeros.
      const unsigned char* value = data + position;
      // A String stored with size 10 but ended after 2 characters keeps 2 bytes, while position
      // still moves on by 10 to the next attribute.
      const unsigned int kept = TextSize(gGetStringType(typeBits & 0x0F), value, size);
      // Set before the heap check below, which depends on it. When the text is short enough, the
      // bytes go straight into the in-place storage.
      m_size = static_cast<std::uint16_t>(kept);
      unsigned char* to = m_inPlace;
      if (_HasBuffer() && !_InPlace()) {
        try {
          to = m_heap = static_cast<unsigned char*>(recordheap::Allocate(kept + 2u));
        } catch (const std::bad_alloc&) {
          m_size = 0;
          code = VEXA_E_NOMEMORY;
        }
      }
      if (code == 0) {
        if (kept != 0) std::memcpy(to, value, kept);
        to[kept] = 0;
        to[kept + 1] = 0;
        position += size;
      }
    }
  } else {
    const unsigned int type = typeBits & 0x0F;
    // Inline values have 0, 1, 2 or 4 bytes, and a Boolean at most 1; other sizes are refused
    // before any byte is read.
    if (type == VAT_Boolean && size > 1) {
      code = VEXA_E_BADINLINESIZE;
    } else if (size != 0 && size != 1 && size != 2 && size != 4) {
      code = VEXA_E_BADINLINESIZE;
    } else if (size > total - position) {
      code = VEXA_E_TRUNCATED;
    } else {
      // Little-endian, the platform's own order, read in place.
      std::uint32_t value = 0;
      // Starting from 0, a shorter value fills the low bytes and leaves the upper ones clear; size
      // 0 reads as 0.
      if (size != 0) std::memcpy(&value, data + position, size);
      position += size;
      m_value = type == VAT_Boolean ? (value != 0) : value;
    }
    m_size = size;
  }
  if (code == 0 && m_id == VEXA_ATTY_BATCHNUMBER && m_size != 0 &&
      gGetStringType(GetAttyType()) == ST_Narrow) {
    // Stored batch numbers read back without leading zeros; one that is no number is kept as
    // it stands rather than turned into 0.
    unsigned int number = 0;
    if (GenConvert(_Narrow().c_str(), number) == 0) {
      std::string text;
      GenConvert(number, text);
      // "007" shrinks to "7" with size 1. The position has already passed the three stored bytes,
      // so the next read is unaffected.
      if ((code = _Resize(static_cast<unsigned int>(text.size()))) == 0) _StoreNarrow(text);
    }
  }
  // A failed read leaves no id, type or value behind, whichever step failed.
  if (code != 0) _Reset();
  return code;
}

}  // namespace qel
