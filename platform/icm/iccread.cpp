/*
 * Walks an ICC profile through a caller-supplied reader and hands the header and tags to a
 * consumer, then decodes the text held in description tags. IccReadProfile drives the pass: header
 * first, then the tag table, then each tag the consumer accepts, and a nonzero result ends it,
 * except 2 from the tag callback. The parsers take one tag's bytes and fill an IccText whose
 * pointers lead into those bytes, so the tag data must outlive it. Lengths come from the profile
 * and are checked against the tag size before use.
 */
#include "icm/iccread.h"

#include <cstring>

namespace {

constexpr uint32_t kMaxTags = 5000;
constexpr uint32_t kMaxTagSize = 0x80000;

// The casts come before the shifts so that a top byte of 0x80 or more never lands in the sign bit
// of an int.
uint32_t Be32(const BYTE* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t Be16(const BYTE* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Le32(const BYTE* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Swap16At(BYTE* p) { std::swap(p[0], p[1]); }
void Swap32At(BYTE* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

bool TypeIs(const BYTE* data, const char (&type)[5]) { return std::memcmp(data, type, 4) == 0; }

}  // namespace

// Asks with a null pointer first, which lets the reader offer its own memory; result 3 means it
// wants a buffer, so one is allocated and the read repeated. On success data points either into
// the reader's memory or into owned, so owned must live as long as data is used. On failure data
// is left unchanged.
int32_t IccReadBlock(yvo::iccReader& reader, uint32_t offset, const BYTE*& data, uint32_t size,
                     std::unique_ptr<BYTE[]>& owned) {
  void* offered = nullptr;
  int32_t result = reader.Read(offset, &offered, size);
  if (result == 0) {
    data = static_cast<const BYTE*>(offered);
    return 0;
  }
  if (result != 3) return result;
  owned.reset();
  owned.reset(new BYTE[size ? size : 1]);
  void* buffer = owned.get();
  result = reader.Read(offset, &buffer, size);
  if (result != 0) {
    owned.reset();
    return result;
  }
  data = owned.get();
  return 0;
}

// Reverses each numeric field in place, so a second call restores the header. Bytes from 84 on are
// left as read.
void IccSwapHeader(BYTE* h) {
  for (int offset = 0; offset <= 20; offset += 4) Swap32At(h + offset);
  for (int offset = 24; offset <= 34; offset += 2) Swap16At(h + offset);
  for (int offset : {36, 40, 44, 48, 52}) Swap32At(h + offset);
  // The 64-bit attributes as one value: halves exchanged, each byte-swapped.
  for (int i = 0; i < 4; ++i) std::swap(h[56 + i], h[63 - i]);
  for (int offset : {64, 68, 72, 76, 80}) Swap32At(h + offset);
}

int32_t IccReadProfile(yvo::iccReader& reader, DWORD flags, yvo::iccReadFn& consumer) {
  BYTE header[128];
  void* buffer = header;
  int32_t result = reader.Read(0, &buffer, sizeof header);
  if (result == -2) return -3;
  if (result != 0) return result;
  // Size and signature are taken while the header is still in file order; swapping first would
  // reverse both.
  const uint32_t profileSize = Be32(header);
  if (std::memcmp(header + 36, "acsp", 4) != 0) return -3;
  const bool hostOrder = (flags & ICC_READ_HOST_ORDER) != 0;
  if (hostOrder) IccSwapHeader(header);
  result = consumer.Header(header);
  if (result != 0) return result;

  BYTE countBytes[4];
  buffer = countBytes;
  result = reader.Read(128, &buffer, 4);
  if (result != 0) return result;
  const uint32_t count = Be32(countBytes);
  // Also bounds the table read: 5000 entries of 12 bytes are 60000, so count * 12 cannot wrap.
  if (count > kMaxTags) return -4;
  if (count == 0) return 0;

  std::unique_ptr<BYTE[]> tableOwned;
  const BYTE* table = nullptr;
  result = IccReadBlock(reader, 132, table, count * 12, tableOwned);
  if (result != 0) return result;

  for (uint32_t i = 0; i < count; ++i) {
    const BYTE* entry = table + i * 12;
    // For the tag 'desc', Be32 gives 0x64657363 and Le32 gives 0x63736564, which on a
    // little-endian machine keeps the file's byte order in memory.
    const uint32_t signature = hostOrder ? Be32(entry) : Le32(entry);
    const uint32_t offset = Be32(entry + 4);
    const uint32_t size = Be32(entry + 8);
    // Subtracting avoids the overflow offset + size could have, and the first test keeps the
    // difference positive. With a profile of 1000 bytes and offset 900, size 100 passes and 104
    // fails.
    if (offset >= profileSize || size > profileSize - offset || offset % 4 != 0 || size < 8) return -4;
    // Called without data to ask whether the tag is wanted; 2 skips it unread, so the size limit
    // below applies to wanted tags only.
    result = consumer.Tag(signature, nullptr, size);
    if (result == 2) continue;
    if (result != 0) return result;
    if (size >= kMaxTagSize) return -4;
    std::unique_ptr<BYTE[]> tagOwned;
    const BYTE* tag = nullptr;
    result = IccReadBlock(reader, offset, tag, size, tagOwned);
    if (result != 0) return result;
    result = consumer.Tag(signature, tag, size);
    if (result != 0 && result != 2) return result;
  }
  return 0;
}

int32_t IccParseTextTag(const BYTE* data, uint32_t size, IccText& text) {
  if (!data || size < 8) return -4;
  if (TypeIs(data, "text")) {
    text = IccText{};
    uint32_t length = size - 8;
    // Drops at most one terminator: a 12-byte tag holding "abc" and a zero gives length 3.
    if (length > 0 && data[size - 1] == 0) --length;
    text.asciiLength = length;
    text.ascii = reinterpret_cast<const char*>(data + 8);
    return 0;
  }
  if (TypeIs(data, "desc")) return IccParseDescTag(data, size, text);
  if (TypeIs(data, "mluc")) return IccParseMlucTag(data, size, text);
  return -5;
}

int32_t IccParseDescTag(const BYTE* data, uint32_t size, IccText& text) {
  text = IccText{};
  if (!data || size <= 22) return -4;
  const uint64_t n = Be32(data + 8);
  // The fixed parts take 23 bytes: 12 before the ASCII text, 8 for language and count, 3 for
  // script code and length. With n = 5 the tag needs at least 28.
  if (n > 0xFFFFFFE8u || uint64_t(size) < n + 23) return -4;
  if (n > 0 && data[12 + n - 1] != 0) return -4;
  const BYTE* after = data + 12 + n;
  const uint32_t language = Be32(after);
  const uint64_t m = Be32(after + 4);
  if (m >= 0x80000000u) return -4;
  const uint64_t unicodeEnd = n + 2 * m + 23;
  if (unicodeEnd > size) return -4;
  const BYTE* unicode = after + 8;
  if (m > 0 && (unicode[2 * m - 2] != 0 || unicode[2 * m - 1] != 0)) return -4;
  const BYTE* script = unicode + 2 * m;
  const uint64_t k = script[2];
  if (unicodeEnd + k > size) return -4;
  const WORD scriptCode = Be16(script);
  // Country 0 never matches the US test in IccPreferredUnicode, so this text is reached there as
  // the first entry.
  if (m > 0) text.unicode.push_back(IccUnicodeText{WORD(language & 0xFFFF), 0, DWORD(m - 1), unicode});
  if (k > 0) {
    text.scriptCode = scriptCode;
    text.scriptLength = DWORD(script[3 + k - 1] == 0 ? k - 1 : k);
    text.script = script + 3;
  }
  if (n > 0) {
    text.asciiLength = DWORD(n - 1);
    text.ascii = reinterpret_cast<const char*>(data + 12);
  }
  return 0;
}

// Version 4 descriptions: records of language, country, byte length and offset from the tag's
// start, each text big-endian UTF-16 without a terminator.
int32_t IccParseMlucTag(const BYTE* data, uint32_t size, IccText& text) {
  text = IccText{};
  if (!data || size < 16) return -4;
  const uint64_t count = Be32(data + 8);
  const uint64_t recordSize = Be32(data + 12);
  // Both factors are below 2^32, so the 64-bit product plus 16 cannot wrap. Records longer than 12
  // bytes are stepped over by their stated size.
  if (recordSize < 12 || 16 + count * recordSize > size) return -4;
  for (uint64_t i = 0; i < count; ++i) {
    const BYTE* record = data + 16 + i * recordSize;
    const uint64_t length = Be32(record + 4);
    const uint64_t offset = Be32(record + 8);
    if (length % 2 != 0 || offset + length > size) return -4;
    text.unicode.push_back(
        IccUnicodeText{Be16(record), Be16(record + 2), DWORD(length / 2), length ? data + offset : nullptr});
  }
  return 0;
}

std::u16string IccDecodeUnicode(const BYTE* units, DWORD count) {
  std::u16string out;
  if (!units || count == 0) return out;
  auto host = [&](DWORD i) { return char16_t(units[2 * i] | units[2 * i + 1] << 8); };
  auto bigEndian = [&](DWORD i) { return char16_t(units[2 * i] << 8 | units[2 * i + 1]); };
  DWORD i = 0;
  // Bytes FF FE mark little-endian text; FE FF marks big-endian and is skipped below. Without a
  // mark, big-endian is assumed, so 00 41 gives 'A'.
  if (host(0) == 0xFEFF) {
    out.reserve(count - 1);
    for (i = 1; i < count; ++i) out.push_back(host(i));
    return out;
  }
  if (host(0) == 0xFFFE) i = 1;
  out.reserve(count - i);
  for (; i < count; ++i) out.push_back(bigEndian(i));
  return out;
}

// The first en-US entry wins, else the first of any language, or null if there is none. The
// pointer is into text.unicode and lasts until that changes.
const IccUnicodeText* IccPreferredUnicode(const IccText& text) {
  for (const IccUnicodeText& u : text.unicode)
    if (u.language == ('e' << 8 | 'n') && u.country == ('U' << 8 | 'S')) return &u;
  return text.unicode.empty() ? nullptr : &text.unicode.front();
}
