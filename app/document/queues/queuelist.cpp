#include "document/queues/queuelist.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/myexception.h"
#include "document/detailsvalues.h"
#include "orders/archivecursor.h"
#include "win32/codepage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A pair of the object index with its identifier's number worked out once, in the order of
// ObjectKeyLess; the sequence keeps equal pairs in the order they were met.
struct QueueListKeyed {
  int32_t kind;
  bool numeric;
  uint32_t value;
  uint32_t sequence;
  const CString* id;
};

QueueListKeyed QueueListKey(int32_t kind, const CString& id, uint32_t sequence) {
  QueueListKeyed k{kind, false, 0, sequence, &id};
  k.numeric = IsNumericObjectID(id.GetString(), id.GetLength(), k.value);
  return k;
}

// Whether ObjectKeyLess holds the two pairs equal.
bool QueueListSamePair(const QueueListKeyed& a, const QueueListKeyed& b) {
  if (a.kind != b.kind || a.numeric != b.numeric) return false;
  return a.numeric ? a.value == b.value : a.id->View() == b.id->View();
}

void QueueListSortKeyed(std::vector<QueueListKeyed>& keyed) {
  std::sort(keyed.begin(), keyed.end(), [](const QueueListKeyed& a, const QueueListKeyed& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.numeric != b.numeric) return a.numeric;
    if (a.numeric) {
      if (a.value != b.value) return a.value < b.value;
    } else if (const int c = a.id->View().compare(b.id->View()); c != 0) {
      return c < 0;
    }
    return a.sequence < b.sequence;
  });
}

// Spreads a hash over the low bits that pick a cell: numbers hash to themselves.
[[gnu::always_inline]] inline size_t QueueListMix(size_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// A short ASCII text's bytes, eight at a time (the last eight overlapping the ones before); whether
// every byte is from 1 to 127, as the reader takes a text as it stands, is found on the way.
// QueueListMix spreads the result.
[[gnu::always_inline]] inline size_t QueueListBytesHash(const char* text, size_t size, bool& plain) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  uint64_t h = uint64_t(size) * kMultiplier;
  // High bits of the bytes, and of the bytes less one (set where a byte was zero).
  uint64_t seen = 0;
  uint64_t word = 0;
#if defined(__SSE2__)
  // Keys are mostly of 17 to 48 bytes: their plainness is found sixteen bytes at a time, apart
  // from the hash's steps.
  if (size >= 16) {
    const auto positive = [text](size_t i) __attribute__((always_inline)) {
      return _mm_cmpgt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)), _mm_setzero_si128());
    };
    // The first sixteen, the last and, past 32, those between: keys of up to 48 take no loop.
    __m128i all = _mm_and_si128(positive(0), positive(size - 16));
    if (size > 32) {
      all = _mm_and_si128(all, positive(16));
      for (size_t i = 32; i + 16 < size; i += 16) all = _mm_and_si128(all, positive(i));
    }
    // The same words in the same order as below, two a step.
    size_t i = 0;
    for (; i + 16 < size; i += 16) {
      uint64_t second = 0;
      std::memcpy(&word, text + i, 8);
      std::memcpy(&second, text + i + 8, 8);
      h = (((h ^ word) * kMultiplier) ^ second) * kMultiplier;
    }
    if (i + 8 < size) {
      std::memcpy(&word, text + i, 8);
      h = (h ^ word) * kMultiplier;
    }
    std::memcpy(&word, text + size - 8, 8);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
    plain = _mm_movemask_epi8(all) == 0xFFFF;
    return size_t(h);
  }
#endif
  if (size >= 8) {
    for (size_t i = 0; i + 8 < size; i += 8) {
      std::memcpy(&word, text + i, 8);
      seen |= word | ((word - kOnes) & ~word);
      h = (h ^ word) * kMultiplier;
    }
    std::memcpy(&word, text + size - 8, 8);
    seen |= word | ((word - kOnes) & ~word);
  } else {
    for (size_t i = 0; i < size; ++i) {
      const uint8_t byte = uint8_t(text[i]);
      seen |= uint64_t(byte) | uint64_t(uint8_t(byte - 1u));
      word |= uint64_t(byte) << (8 * i);
    }
  }
  h = (h ^ word) * kMultiplier;
  h ^= h >> 29;
  plain = (seen & kHigh) == 0;
  return size_t(h);
}

// Whether every byte of the text is from 1 to 127; eight at a time.
[[gnu::always_inline]] inline bool QueueListPlainBytes(const char* text, size_t size) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  if (size < 8) {
    bool plain = true;
    for (size_t k = 0; k < size; ++k) plain &= uint8_t(text[k]) - 1u < 0x7Fu;
    return plain;
  }
  // High bits of the bytes, and of the bytes less one (set where a byte was zero).
  uint64_t seen = 0;
  uint64_t word = 0;
  for (size_t i = 0; i + 8 < size; i += 8) {
    std::memcpy(&word, text + i, 8);
    seen |= word | ((word - kOnes) & ~word);
  }
  std::memcpy(&word, text + size - 8, 8);
  seen |= word | ((word - kOnes) & ~word);
  return (seen & kHigh) == 0;
}

// Whether two texts of the same size hold the same bytes; sixteen or eight at a time.
[[gnu::always_inline]] inline bool QueueListSameBytes(const char* a, const char* b, size_t size) {
#if defined(__SSE2__)
  if (size >= 16) {
    const auto same = [&](size_t i) {
      return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    };
    // As the keys' plainness: texts of up to 48 take no loop.
    __m128i all = _mm_and_si128(same(0), same(size - 16));
    if (size > 32) {
      all = _mm_and_si128(all, same(16));
      for (size_t i = 32; i + 16 < size; i += 16) all = _mm_and_si128(all, same(i));
    }
    return _mm_movemask_epi8(all) == 0xFFFF;
  }
#endif
  if (size < 8) return std::memcmp(a, b, size) == 0;
  uint64_t x = 0, y = 0, differ = 0;
  for (size_t i = 0; i + 8 < size; i += 8) {
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    differ |= x ^ y;
  }
  std::memcpy(&x, a + size - 8, 8);
  std::memcpy(&y, b + size - 8, 8);
  return (differ | (x ^ y)) == 0;
}

#if defined(__SSE2__)
// Of sixteen bytes, a bit for each that is the same in both.
[[gnu::always_inline]] inline int QueueListSameSixteen(const void* a, const void* b) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(static_cast<const __m128i*>(a)),
                                          _mm_loadu_si128(static_cast<const __m128i*>(b))));
}
#endif

// Whether two texts of the same size hold the same characters; eight at a time.
[[gnu::always_inline]] inline bool QueueListSameText(const char16_t* a, const char16_t* b, size_t size) {
#if defined(__SSE2__)
  if (size >= 8) {
    int all = 0xFFFF;
    for (size_t i = 0; i + 8 < size; i += 8) all &= QueueListSameSixteen(a + i, b + i);
    return (all & QueueListSameSixteen(a + size - 8, b + size - 8)) == 0xFFFF;
  }
#endif
  return QueueListSameBytes(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b),
                            size * sizeof(char16_t));
}

#if defined(__SSE2__)
// Of sixteen stored bytes, a bit for each that is from 1 to 127 and, so read, the character. The
// characters are narrowed with saturation: one past 0x7F never meets a byte from 1 to 127.
[[gnu::always_inline]] inline int QueueListPlainSixteen(const BYTE* bytes, const char16_t* text) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i narrow = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 8)));
  return _mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_setzero_si128())) &
         _mm_movemask_epi8(_mm_cmpeq_epi8(v, narrow));
}
#endif

// Whether the stored bytes are each from 1 to 127 and, so read, the text.
[[gnu::always_inline]] inline bool QueueListPlainIs(const BYTE* bytes, const char16_t* text, size_t size) {
#if defined(__SSE2__)
  if (size >= 16) {
    // The first sixteen, the last and, past 32, those between: keys of up to 48 take no loop.
    int all = QueueListPlainSixteen(bytes, text) & QueueListPlainSixteen(bytes + size - 16, text + size - 16);
    if (size > 32) {
      all &= QueueListPlainSixteen(bytes + 16, text + 16);
      for (size_t i = 32; i + 16 < size; i += 16) all &= QueueListPlainSixteen(bytes + i, text + i);
    }
    return all == 0xFFFF;
  }
#endif
  bool same = true;
  for (size_t i = 0; i < size; ++i) same &= bytes[i] == text[i] && bytes[i] - 1u < 0x7Fu;
  return same;
}

// A stored text in the common form (its count byte under 255) as the reader reads it: up to its
// first zero byte, bytes past ASCII in the ANSI code page.
std::u16string_view QueueListText(const BYTE* bytes, uint32_t length, char16_t (&buffer)[256]) {
  bool plain = true;
#if defined(__SSE2__)
  if (length >= 16) {
    // Sixteen at a time, the last sixteen overlapping the ones before.
    int all = 0xFFFF;
    for (uint32_t i = 0; i + 16 < length; i += 16) all &= CArchiveCursor::WidenSixteen(bytes + i, buffer + i);
    all &= CArchiveCursor::WidenSixteen(bytes + length - 16, buffer + length - 16);
    plain = all == 0xFFFF;
  } else
#endif
  {
    uint8_t seen = 0;
    for (uint32_t i = 0; i < length; ++i) {
      const uint8_t byte = bytes[i];
      seen |= uint8_t(byte - 1u) | byte;
      buffer[i] = char16_t(byte);
    }
    plain = !(seen & 0x80);
  }
  if (plain) return std::u16string_view(buffer, length);
  const char* text = reinterpret_cast<const char*>(bytes);
  const size_t narrow = strnlen(text, length);
  bool ascii = true;
  for (size_t i = 0; i < narrow && ascii; ++i) ascii = uint8_t(text[i]) < 0x80;
  if (ascii) return std::u16string_view(buffer, narrow);
  const std::u16string wide = win32::MultiByteToUtf16(std::string_view(text, narrow), CP_ACP);
  const size_t size = std::min<size_t>(wide.size(), 256);
  std::copy_n(wide.data(), size, buffer);
  return std::u16string_view(buffer, size);
}

// Of the pairs of entries met in list order, the first of each text, with the count of pairs met
// before it. Texts of ASCII characters are compared as their bytes, stored or not.
template <class MetPair>
class QueueListMeeting {
 public:
  // Sized for about as many distinct pairs as expected, so that a large list's table is not grown
  // and moved step by step.
  explicit QueueListMeeting(std::vector<MetPair>& met, size_t expected = 0) : m_met(met) {
    size_t cells = 64;
    while (cells < expected && cells < kLargestFirst) cells *= 2;
    Grow(cells);
    // Room for the pairs and texts the table takes before it grows: a large list's would otherwise
    // be moved several times on the way.
    if (m_met.capacity() < cells / 2) m_met.reserve(cells / 2);
    GrowArena(cells * 16);
  }
  void Meet(int32_t kind, std::u16string_view id) {
    char narrow[256];
    bool ascii = id.size() < sizeof narrow;
    for (size_t k = 0; ascii && k < id.size(); ++k) {
      ascii = id[k] - 1u < 0x7Fu;
      narrow[k] = char(id[k]);
    }
    if (ascii)
      MeetAscii(kind, narrow, id.size());
    else
      MeetOther(kind, id);
  }
  // A stored text in the common form. Only texts of bytes from 1 to 127 are kept as bytes, so a
  // text found among them is one the reader takes as it stands.
  [[gnu::always_inline]] void Meet(int32_t kind, const BYTE* id, size_t length) {
    if (MeetAscii(kind, reinterpret_cast<const char*>(id), length)) return;
    char16_t buffer[256];
    Meet(kind, QueueListText(id, uint32_t(length), buffer));
  }

 private:
  // Every byte of a text, eight at a time. Ids of a job often share long beginnings and ends (a
  // prefix, a date, a running number), so a hash of only some of their bytes would pile such ids
  // into a few places of the table.
  [[gnu::always_inline]] static size_t QuickHash(const char* text, size_t length) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t h = uint64_t(length) * kMultiplier;
    size_t k = 0;
    for (; k + 8 <= length; k += 8) {
      uint64_t word;
      std::memcpy(&word, text + k, 8);
      h = (h ^ word) * kMultiplier;
    }
    if (k < length) {
      uint64_t word = 0;
      if (length >= 8)
        std::memcpy(&word, text + length - 8, 8);
      else
        for (size_t j = 0; j < length; ++j) word |= uint64_t(uint8_t(text[j])) << (8 * j);
      h = (h ^ word) * kMultiplier;
    }
    return size_t(h ^ (h >> 29));
  }
  // False, with nothing met, for a text that is new and not of bytes from 1 to 127.
  [[gnu::always_inline]] bool MeetAscii(int32_t kind, const char* text, size_t length) {
    const size_t h = QuickHash(text, length) * 31 + size_t(uint32_t(kind));
    const uint64_t tag = Tag(kind, length, true);
    for (size_t i = QueueListMix(h) & m_mask; m_cells[i].place; i = (i + 1) & m_mask) {
      const Cell& cell = m_cells[i];
      if (cell.hash != h) continue;
      const char* met = m_arena.get() + cell.offset;
      uint64_t metTag = 0;
      std::memcpy(&metTag, met, sizeof metTag);
      if (metTag == tag && QueueListSameBytes(met + sizeof metTag, text, length)) {
        ++m_sequence;
        return true;
      }
    }
    if (!QueueListPlainBytes(text, length)) return false;
    AddAscii(kind, text, length, h);
    return true;
  }
  [[gnu::noinline]] void AddAscii(int32_t kind, const char* text, size_t length, size_t h) {
    // The text is of bytes from 1 to 127: widened as it stands.
    char16_t wide[256];
    Add(kind, CObjectID(QueueListText(reinterpret_cast<const BYTE*>(text), uint32_t(length), wide)),
        Tag(kind, length, true), text, length, h);
  }
  // A text with no ASCII form.
  void MeetOther(int32_t kind, std::u16string_view id) {
    const size_t h = ~std::hash<std::u16string_view>()(id) * 31 + size_t(uint32_t(kind));
    const uint64_t tag = Tag(kind, 0, false);
    for (size_t i = QueueListMix(h) & m_mask; m_cells[i].place; i = (i + 1) & m_mask) {
      const Cell& cell = m_cells[i];
      if (cell.hash != h) continue;
      uint64_t metTag = 0;
      std::memcpy(&metTag, m_arena.get() + cell.offset, sizeof metTag);
      if (metTag == tag && m_met[cell.place - 1].id.View() == id) {
        ++m_sequence;
        return;
      }
    }
    Add(kind, CObjectID(CString(id)), tag, nullptr, 0, h);
  }
  // The kind, the length of an ASCII text and whether it is one, compared at once.
  static uint64_t Tag(int32_t kind, size_t length, bool ascii) {
    return uint64_t(uint32_t(kind)) << 32 | uint64_t(length) << 1 | uint64_t(ascii);
  }
  // The pair's tag and ASCII bytes go to the arena, where its cell names them.
  void Add(int32_t kind, CObjectID&& id, uint64_t tag, const char* text, size_t length, size_t h) {
    if ((m_met.size() + 1) * 2 > m_mask + 1) Grow(2 * (m_mask + 1));
    if (m_arenaRoom - m_arenaSize < sizeof tag + length) GrowArena(sizeof tag + length);
    const uint32_t offset = uint32_t(m_arenaSize);
    std::memcpy(m_arena.get() + offset, &tag, sizeof tag);
    if (length) std::memcpy(m_arena.get() + offset + sizeof tag, text, length);
    m_arenaSize += sizeof tag + length;
    m_met.push_back(MetPair{kind, std::move(id), m_sequence});
    ++m_sequence;
    size_t i = QueueListMix(h) & m_mask;
    while (m_cells[i].place) i = (i + 1) & m_mask;
    m_cells[i] = Cell{h, uint32_t(m_met.size()), offset};
  }
  void Grow(size_t cells) {
    std::vector<Cell> table(cells);
    const size_t mask = table.size() - 1;
    for (const Cell& cell : m_table)
      if (cell.place) {
        size_t i = QueueListMix(cell.hash) & mask;
        while (table[i].place) i = (i + 1) & mask;
        table[i] = cell;
      }
    m_table = std::move(table);
    m_cells = m_table.data();
    m_mask = mask;
  }
  [[gnu::noinline]] void GrowArena(size_t more) {
    const size_t room = std::max(2 * m_arenaRoom, std::max<size_t>(4096, m_arenaSize + more));
    std::unique_ptr<char[]> arena(new char[room]);
    if (m_arenaSize) std::memcpy(arena.get(), m_arena.get(), m_arenaSize);
    m_arena = std::move(arena);
    m_arenaRoom = room;
  }
  // A met pair's hash, its place in m_met plus one (0 for a free cell), and where its tag and
  // ASCII bytes are in m_arena: compared against a copy of its own, as the stream's bytes lie far
  // apart and leave the cache.
  struct Cell {
    size_t hash = 0;
    uint32_t place = 0;
    uint32_t offset = 0;
  };
  // A first table of more cells than this is seldom filled.
  static constexpr size_t kLargestFirst = 4096;
  std::vector<MetPair>& m_met;
  std::unique_ptr<char[]> m_arena;
  size_t m_arenaSize = 0;
  size_t m_arenaRoom = 0;
  std::vector<Cell> m_table;
  Cell* m_cells = nullptr;
  size_t m_mask = 0;
  uint32_t m_sequence = 0;
};

struct QueueScanText {
  uint32_t offset = 0;
  uint32_t length = 0;
};

// What the walk of a stored entry found.
struct QueueScanned {
  uint32_t end = 0;
  QueueScanText key;
  int32_t objectKind = 0;
  QueueScanText object;
  int32_t objectsKind = 0;
  int32_t count = 0;
  uint32_t ids = 0;
};

// Walks a stored entry of the newest version in the form read without surprises: schema words of
// the expected majors, texts under 255 bytes, no detail values, no page kind 3. False, with nothing
// decided, for anything else or a short end; such an entry is read by the reader at once, which
// gives its values or its error. The texts are not looked at: whoever reads one reads it as the
// reader would.
class QueueScanner {
 public:
  QueueScanner(const BYTE* data, size_t size, size_t position) : m_data(data), m_size(size), m_at(position) {}

  [[gnu::always_inline]] bool Entry(QueueScanned& out) {
    if (m_at <= m_size && m_size - m_at >= kRoom) {
      const size_t start = m_at;
      if (Walk(out)) return true;
      m_at = start;
    }
    return WalkChecked(out);
  }
  // The next id of a list walked before.
  QueueScanText NextId() {
    QueueScanText text;
    Id(text);
    return text;
  }

 private:
  // More than an entry takes besides its ids, and more than one id takes.
  static constexpr size_t kRoom = 4096;

  // With kRoom bytes left at the start and before each id, no field can reach past the end, so
  // only the ids are counted off against it; the checks of the form are gathered and looked at
  // before the ids and at the end. False also when the bytes run short: the checked walk decides.
  [[gnu::always_inline]] bool Walk(QueueScanned& out) {
    const BYTE* d = m_data;
    size_t at = m_at;
    // Of each id: its schema word's major byte, and its count plus one above it, which carries
    // into bit 16 for a count of 255 (a longer text). The majors must all be 1: their OR and their
    // AND are. Of each plain text, its count plus one, which reaches bit 8 the same way.
    uint32_t any = 0;
    uint32_t all = 0xFFFFFFFF;
    size_t texts = 0;
    unsigned bad = 0;
    const auto id = [&](size_t from) __attribute__((always_inline)) {
      uint16_t word = 0;
      std::memcpy(&word, d + from + 1, 2);
      const uint32_t both = uint32_t(word) + 0x100;
      any |= both;
      all &= both;
      return size_t(d[from + 2]);
    };
    const auto text = [&](size_t from) __attribute__((always_inline)) {
      const size_t n = size_t(d[from]) + 1;
      texts |= n;
      return n;
    };
    int32_t value = 0;
    bad |= d[at + 1] ^ 8u;
    // The key.
    size_t n = id(at + 2);
    out.key = QueueScanText{uint32_t(at + 5), uint32_t(n)};
    at += 5 + n;
    std::memcpy(&value, d + at, 4);
    bad |= value == 3;
    at += 4;
    // The object, typed.
    out.objectKind = d[at];
    n = id(at);
    out.object = QueueScanText{uint32_t(at + 3), uint32_t(n)};
    at += 3 + n;
    // The pose, then the owner.
    at += text(at);
    at += 3 + id(at);
    std::memcpy(&out.objectsKind, d + at, 4);
    std::memcpy(&out.count, d + at + 4, 4);
    at += 8;
    out.ids = uint32_t(at);
    if (!Plain(bad, any, all, texts)) return false;
    for (int32_t i = 0; i < out.count; ++i) {
      if (m_size - at < kRoom) return false;
      at += 3 + id(at);
    }
    if (m_size - at < kRoom) return false;
    // The pack copies: layout, item, empty detail values, copies and flags.
    bad |= d[at + 1] ^ 1u;
    at += 2;
    at += 3 + id(at);
    at += 3 + id(at);
    bad |= d[at + 1] ^ 1u;
    std::memcpy(&value, d + at + 2, 4);
    bad |= value > 0;
    at += 6 + 8;
    // The composite and group pages, the featured object, the resolution, the e-mail and the view.
    at += 3 + id(at);
    at += 3 + id(at);
    at += 3 + id(at);
    at += 4;
    at += text(at);
    at += text(at);
    if (!Plain(bad, any, all, texts)) return false;
    m_at = at;
    out.end = uint32_t(at);
    return true;
  }

  // What Walk gathered: no check failed, every major 1, no count of 255.
  [[gnu::always_inline]] static bool Plain(unsigned bad, uint32_t any, uint32_t all, size_t texts) {
    return (bad | ((any & 0x100FF) ^ 1u) | ((all & 0xFF) ^ 1u) | (texts & 0x100)) == 0;
  }

  bool WalkChecked(QueueScanned& out) {
    uint16_t schema = 0;
    int32_t value = 0;
    if (!Word(schema) || HIBYTE(schema) != 8) return false;
    if (!Id(out.key) || !Long(value) || value == 3) return false;
    if (!TypedId(out.objectKind, out.object) || !Skip() || !SkipId()) return false;
    if (!Long(out.objectsKind) || !Long(out.count)) return false;
    out.ids = uint32_t(m_at);
    QueueScanText id;
    for (int32_t i = 0; i < out.count; ++i)
      if (!Id(id)) return false;
    // The pack copies: layout, item, empty detail values, copies and flags.
    if (!Word(schema) || HIBYTE(schema) != 1 || !SkipId() || !SkipId()) return false;
    if (Left() < 6 || m_data[m_at + 1] != 1) return false;
    std::memcpy(&value, m_data + m_at + 2, 4);
    if (value > 0) return false;
    m_at += 6;
    if (!Long(value) || !Long(value)) return false;
    if (!SkipId() || !SkipId() || !SkipId() || !Long(value) || !Skip() || !Skip()) return false;
    out.end = uint32_t(m_at);
    return true;
  }

  [[gnu::always_inline]] size_t Left() const { return m_size - m_at; }
  [[gnu::always_inline]] bool Word(uint16_t& value) {
    if (Left() < 2) return false;
    std::memcpy(&value, m_data + m_at, 2);
    m_at += 2;
    return true;
  }
  [[gnu::always_inline]] bool Long(int32_t& value) {
    if (Left() < 4) return false;
    std::memcpy(&value, m_data + m_at, 4);
    m_at += 4;
    return true;
  }
  [[gnu::always_inline]] bool Text(QueueScanText& text) {
    if (Left() < 1) return false;
    const unsigned count = m_data[m_at];
    if (count >= 0xFF || Left() - 1 < count) return false;
    text = QueueScanText{uint32_t(m_at + 1), count};
    m_at += 1 + count;
    return true;
  }
  [[gnu::always_inline]] bool Skip() {
    QueueScanText text;
    return Text(text);
  }
  // An id, typed or not, whose text is not wanted.
  [[gnu::always_inline]] bool SkipId() {
    QueueScanText text;
    return Id(text);
  }
  [[gnu::always_inline]] bool Id(QueueScanText& text) {
    if (Left() < 2 || m_data[m_at + 1] != 1) return false;
    m_at += 2;
    return Text(text);
  }
  [[gnu::always_inline]] bool TypedId(int32_t& kind, QueueScanText& text) {
    if (Left() < 2 || m_data[m_at + 1] != 1) return false;
    kind = m_data[m_at];
    m_at += 2;
    return Text(text);
  }

  const BYTE* m_data;
  size_t m_size;
  size_t m_at;
};

// Each pair of a walked entry, its owner first, as its stored text.
template <class F>
void QueueScannedPairs(const BYTE* data, size_t size, const QueueScanned& scanned, F&& f) {
  f(scanned.objectKind, data + scanned.object.offset, scanned.object.length);
  QueueScanner ids(data, size, scanned.ids);
  for (int32_t i = 0; i < scanned.count; ++i) {
    const QueueScanText id = ids.NextId();
    f(scanned.objectsKind, data + id.offset, id.length);
  }
}

void QueueListReadEntry(CArchiveCursor& ar, int32_t defaultOwnerKind, CQueueEntry& entry);

// Sizes a walk's object list. A walk over pages of one object and pages of none would free the
// id's text at every page of none and take a new one at the next page with an object: the ids a
// list of none drops are kept aside on this thread instead, and a list that grows from none takes
// them back with the room their texts had.
[[gnu::noinline]] void QueueListSizeIds(std::vector<CString>& ids, size_t count) {
  thread_local std::vector<CString> held;
  if (count == 0) {
    if (held.size() < ids.size()) ids.swap(held);
    ids.clear();
    return;
  }
  if (ids.empty() && held.size() >= count) ids.swap(held);
  if (ids.size() != count) ids.resize(count);
}

// Reads an entry that QueueScanner walked (the newest version in the form read without surprises)
// straight from its bytes, as QueueListReadEntry would read it; texts not among those asked for
// are passed over. False, with the entry read in part, when one of its texts is not plain ASCII:
// QueueListReadEntry then reads it again. Fixed: the texts asked for when the reader is made for
// one set (the tests of what was asked for then fall away), 0 when they are told at each read. With
// every text asked for, the texts are read by longer steps, which a reader that passes most of them
// over would pay for in every entry.
template <uint32_t Fixed>
class QueueListWalkedReader {
  static constexpr bool Every = Fixed == QUEUE_TEXT_ALL;

 public:
  // The place read from is kept in a local of the caller, where it can stay in a register.
  static bool Read(const BYTE* p, CQueueEntry& entry, uint32_t asked) {
    const uint32_t texts = Fixed ? Fixed : asked;
    p += 2;
    if (!Id(p, entry.PageKey, texts & QUEUE_TEXT_KEY)) return false;
    entry.PageKind = Value(p);
    if (!Typed(p, entry.Object, texts & QUEUE_TEXT_OBJECT) ||
        !Text<true>(p, entry.Pose, texts & QUEUE_TEXT_POSE) ||
        !Typed(p, entry.Owner, texts & QUEUE_TEXT_OWNER))
      return false;
    entry.Objects.kind = Value(p);
    const int32_t count = Value(p);
    if (texts & QUEUE_TEXT_OBJECTS) {
      if (entry.Objects.ids.size() != size_t(std::max(count, 0)))
        QueueListSizeIds(entry.Objects.ids, size_t(std::max(count, 0)));
      for (CString& each : entry.Objects.ids)
        if (!Id(p, each, true)) return false;
    } else {
      for (int32_t i = 0; i < count; ++i) p += 3 + p[2];
    }
    // The pack copies' schema word; after the layout and the item, detail values of none.
    p += 2;
    if (!Id<true>(p, entry.Layout, texts & QUEUE_TEXT_LAYOUT) ||
        !Id<true>(p, entry.Item, texts & QUEUE_TEXT_ITEM))
      return false;
    p += 6;
    entry.Copies = Value(p);
    entry.Flags = Value(p);
    const bool special = texts & QUEUE_TEXT_SPECIAL;
    if (!Id(p, entry.CompositePageID, special) || !Id(p, entry.GroupPageID, special) ||
        !Typed(p, entry.Featured, special))
      return false;
    entry.Digital.DPI = Value(p);
    return Text(p, entry.Digital.Email, texts & QUEUE_TEXT_EMAIL) &&
           Text(p, entry.View, texts & QUEUE_TEXT_VIEW);
  }

 private:
  // Followed: sixteen bytes or more of the entry follow the text's count byte (the pose, the
  // layout and the item are followed by the rest of the entry, at least 29 bytes), so that a short
  // text is checked with one load.
  template <bool Followed = false>
  [[gnu::always_inline]] static bool Text(const BYTE*& p, CString& into, bool wanted) {
    const unsigned count = *p;
    if (wanted) {
      // Most of an entry's texts are empty, and stay so from one entry to the next.
      if (Every && count == 0) {
        if (!into.IsEmpty()) into.Empty();
        p += 1;
        return true;
      }
#if defined(__SSE2__)
      if (Every && Followed && count - 1u < 15u) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const int plain = _mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_setzero_si128())) | (0xFFFF << count);
        if ((plain & 0xFFFF) != 0xFFFF) return false;
        char16_t* wide =
            into.GetLength() == int(count) ? into.LockBuffer() : into.GetBufferSetLength(int(count));
        for (unsigned i = 0; i < count; ++i) wide[i] = char16_t(p[1 + i]);
        p += 1 + count;
        return true;
      }
      // A long text is widened as it is checked: one that is not plain fails the whole read, which
      // reads the entry again.
      if (Every && count >= 16) {
        char16_t* wide =
            into.GetLength() == int(count) ? into.LockBuffer() : into.GetBufferSetLength(int(count));
        // Ids are mostly of 17 to 48 characters: the first sixteen, the last sixteen and, past 32,
        // the sixteen after the first, without a loop.
        int all = CArchiveCursor::WidenSixteen(p + 1, wide) &
                  CArchiveCursor::WidenSixteen(p + 1 + count - 16, wide + count - 16);
        if (count > 32) {
          all &= CArchiveCursor::WidenSixteen(p + 17, wide + 16);
          for (unsigned i = 32; i + 16 < count; i += 16) all &= CArchiveCursor::WidenSixteen(p + 1 + i, wide + i);
        }
        if (all != 0xFFFF) return false;
        p += 1 + count;
        return true;
      }
#endif
      if (!CArchiveCursor::WidenPlain(p + 1, count, into)) return false;
    }
    p += 1 + count;
    return true;
  }
  template <bool Followed = false>
  [[gnu::always_inline]] static bool Id(const BYTE*& p, CString& into, bool wanted) {
    p += 2;
    return Text<Followed>(p, into, wanted);
  }
  [[gnu::always_inline]] static bool Typed(const BYTE*& p, CTypedObjectID& into, bool wanted) {
    into.kind = *p;
    p += 2;
    return Text(p, into.id, wanted);
  }
  [[gnu::always_inline]] static int32_t Value(const BYTE*& p) {
    int32_t value = 0;
    std::memcpy(&value, p, 4);
    p += 4;
    return value;
  }
};

bool QueueListReadWalked(const BYTE* bytes, CQueueEntry& entry, uint32_t texts = QUEUE_TEXT_ALL) {
  // The queue view asks for every text, the print run for the owner alone.
  if (texts == QUEUE_TEXT_ALL) return QueueListWalkedReader<QUEUE_TEXT_ALL>::Read(bytes, entry, texts);
  if (texts == QUEUE_TEXT_OWNER) return QueueListWalkedReader<QUEUE_TEXT_OWNER>::Read(bytes, entry, texts);
  return QueueListWalkedReader<0>::Read(bytes, entry, texts);
}

}  // namespace

CQueueList::Slot::Slot(Slot&& other) noexcept
    : entry(other.entry.exchange(nullptr, std::memory_order_relaxed)),
      offset(other.offset),
      length(other.length),
      keyOffset(other.keyOffset),
      keyLength(other.keyLength),
      pageNumber(other.pageNumber),
      live(other.live),
      piece(other.piece),
      keyHash(other.keyHash) {}

CQueueList::DATA& CQueueList::Own() {
  if (!m_data) {
    m_data = std::make_shared<DATA>();
  } else if (m_data.use_count() > 1) {
    const DATA& from = *m_data;
    auto copy = std::make_shared<DATA>();
    // Places stay as they are, so the indexes are copied as they stand. An index not built yet is
    // built by the copy from the same entries in the same order.
    const bool keyed = from.keysBuilt.load(std::memory_order_acquire);
    const bool indexed = from.objectsBuilt.load(std::memory_order_acquire);
    copy->items.reserve(from.items.size());
    for (size_t place = 0; place < from.items.size(); ++place) {
      const Slot& slot = from.items[place];
      Slot& to = copy->items.emplace_back();
      if (const CQueueEntry* entry = slot.entry.load(std::memory_order_acquire))
        to.entry.store(new CQueueEntry(*entry), std::memory_order_relaxed);
      to.offset = slot.offset;
      to.length = slot.length;
      to.keyOffset = slot.keyOffset;
      to.keyLength = slot.keyLength;
      to.pageNumber = slot.pageNumber;
      to.live = slot.live;
      to.piece = slot.piece;
      to.keyHash = slot.keyHash;
    }
    copy->live = from.live;
    copy->pieces = from.pieces;
    copy->queueID = from.queueID;
    copy->defaultOwnerKind = from.defaultOwnerKind;
    if (keyed) {
      copy->keys = from.keys;
      copy->keyCount = from.keyCount;
      copy->keysRepeated = from.keysRepeated;
      copy->keysBuilt.store(true, std::memory_order_relaxed);
    }
    if (indexed) {
      copy->objects = from.objects;
      copy->objectsBuilt.store(true, std::memory_order_relaxed);
    }
    copy->met = from.met;
    copy->metValid = from.metValid;
    copy->numbersRise = from.numbersRise;
    m_data = std::move(copy);
  }
  return *m_data;
}

const CQueueEntry& CQueueList::Entry(const DATA& data, Place place) {
  const Slot& slot = data.items[place];
  if (const CQueueEntry* entry = slot.entry.load(std::memory_order_acquire)) return *entry;
  // Readers on several threads may ask at once.
  std::lock_guard<std::mutex> lock(const_cast<DATA&>(data).decoding);
  if (const CQueueEntry* entry = slot.entry.load(std::memory_order_relaxed)) return *entry;
  auto entry = std::make_unique<CQueueEntry>();
  if (!QueueListReadWalked(Bytes(data, slot) + slot.offset, *entry)) {
    ArchiveMemory memory(Bytes(data, slot) + slot.offset, int(slot.length));
    CArchiveCursor in(memory);
    QueueListReadEntry(in, data.defaultOwnerKind, *entry);
  }
  entry->QueueKey = data.queueID;
  entry->PageNumber = slot.pageNumber;
  const_cast<Slot&>(slot).entry.store(entry.get(), std::memory_order_release);
  return *entry.release();
}

[[gnu::always_inline]] inline const CQueueEntry& CQueueList::PeekStored(const DATA& data, const Slot& slot,
                                                                        CQueueEntry& scratch, uint32_t texts,
                                                                        bool* keyed) {
  // Only entries of the newest version stay as their bytes, and their reading sets every field
  // that reading sets at all, texts not asked for aside: nothing else of the entry read into
  // scratch before is left.
  if (!QueueListReadWalked(Bytes(data, slot) + slot.offset, scratch, texts)) {
    ArchiveMemory memory(Bytes(data, slot) + slot.offset, int(slot.length));
    CArchiveCursor in(memory);
    QueueListReadEntry(in, data.defaultOwnerKind, scratch);
    if (keyed) *keyed = false;
  }
  // A walk keeps to one queue for long: the key is usually there already, and within a run over
  // one list it is known to be after the first entry.
  if (!keyed || !*keyed) {
    const std::u16string_view queue = data.queueID.View();
    if (size_t(scratch.QueueKey.GetLength()) != queue.size() ||
        !QueueListSameText(scratch.QueueKey.GetString(), queue.data(), queue.size()))
      scratch.QueueKey = data.queueID;
    if (keyed) *keyed = true;
  }
  scratch.PageNumber = slot.pageNumber;
  return scratch;
}

const CQueueEntry& CQueueList::PeekEntry(const DATA& data, Place place, CQueueEntry& scratch,
                                         uint32_t texts) {
  const Slot& slot = data.items[place];
  if (const CQueueEntry* entry = slot.entry.load(std::memory_order_acquire)) return *entry;
  return PeekStored(data, slot, scratch, texts, nullptr);
}

CQueueEntry& CQueueList::OwnEntry(DATA& data, Place place) {
  return const_cast<CQueueEntry&>(Entry(data, place));
}

std::u16string_view CQueueList::KeyOf(const DATA& data, Place place, char16_t (&buffer)[256]) {
  const Slot& slot = data.items[place];
  if (const CQueueEntry* entry = slot.entry.load(std::memory_order_acquire)) return entry->PageKey.View();
  return QueueListText(Bytes(data, slot) + slot.keyOffset, slot.keyLength, buffer);
}

size_t CQueueList::KeyHash(std::u16string_view key) {
  uint32_t value = 0;
  if (IsNumericObjectID(key.data(), int(key.size()), value)) return std::hash<uint32_t>()(value);
  // A text of ASCII characters hashes as its bytes, so that a stored key need not be widened.
  char narrow[256];
  if (key.size() < sizeof narrow) {
    bool ascii = true;
    for (size_t i = 0; i < key.size(); ++i) {
      ascii &= key[i] - 1u < 0x7Fu;
      narrow[i] = char(key[i]);
    }
    bool plain = false;
    if (ascii) return QueueListBytesHash(narrow, key.size(), plain);
  }
  return ~std::hash<std::u16string_view>()(key);
}

// Taken in the reading loop, once for every entry.
[[gnu::always_inline]] inline size_t CQueueList::StoredKeyHash(const BYTE* bytes, uint32_t length) {
  bool plain = false;
  const size_t h = QueueListBytesHash(reinterpret_cast<const char*>(bytes), length, plain);
  // Longer texts are never numbers.
  if (plain && length > 10) return h;
  return WidenedKeyHash(bytes, length);
}

size_t CQueueList::WidenedKeyHash(const BYTE* bytes, uint32_t length) {
  char16_t buffer[256];
  return KeyHash(QueueListText(bytes, length, buffer));
}

bool CQueueList::KeysAlike(const DATA& data, Place a, Place b) {
  const Slot& x = data.items[a];
  const Slot& y = data.items[b];
  // The same stored bytes read as the same text.
  if (!x.entry.load(std::memory_order_acquire) && !y.entry.load(std::memory_order_acquire) &&
      x.keyLength == y.keyLength &&
      std::memcmp(Bytes(data, x) + x.keyOffset, Bytes(data, y) + y.keyOffset, x.keyLength) == 0)
    return true;
  char16_t first[256], second[256];
  return KeyEqual(KeyOf(data, a, first), KeyOf(data, b, second));
}

bool CQueueList::KeyEqual(std::u16string_view a, std::u16string_view b) {
  uint32_t va = 0, vb = 0;
  const bool na = IsNumericObjectID(a.data(), int(a.size()), va);
  const bool nb = IsNumericObjectID(b.data(), int(b.size()), vb);
  if (na != nb) return false;
  return na ? va == vb : a == b;
}

namespace {

// A cell of the keys' index: the place plus one, and above it the low half of the mixed key hash,
// which gives the cell's home without reading the entry, and tells most keys apart.
inline uint64_t QueueListKeyCell(uint32_t place, size_t mixed) {
  return uint64_t(uint32_t(mixed)) << 32 | (place + 1);
}
inline uint32_t QueueListCellPlace(uint64_t cell) { return uint32_t(cell); }
inline uint32_t QueueListCellMixed(uint64_t cell) { return uint32_t(cell >> 32); }

}  // namespace

void CQueueList::GrowKeys(DATA& data, size_t size) {
  std::vector<uint64_t> keys(size, 0);
  const size_t mask = size - 1;
  for (const uint64_t cell : data.keys)
    if (QueueListCellPlace(cell)) {
      size_t i = QueueListCellMixed(cell) & mask;
      while (keys[i]) i = (i + 1) & mask;
      keys[i] = cell;
    }
  data.keys = std::move(keys);
}

void CQueueList::IndexKey(DATA& data, Place place) {
  Slot& slot = data.items[place];
  // An entry still kept as its bytes had its key hashed as it was read.
  if (const CQueueEntry* entry = slot.entry.load(std::memory_order_acquire))
    slot.keyHash = KeyHash(entry->PageKey.View());
  IndexHashed(data, place, slot.keyHash);
}

void CQueueList::IndexHashed(DATA& data, Place place, size_t h) {
  if ((data.keyCount + 1) * 2 > data.keys.size()) GrowKeys(data, std::max<size_t>(16, data.keys.size() * 2));
  const size_t mixed = QueueListMix(h);
  const size_t mask = data.keys.size() - 1;
  size_t i = mixed & mask;
  for (; data.keys[i]; i = (i + 1) & mask) {
    if (QueueListCellMixed(data.keys[i]) != uint32_t(mixed)) continue;
    const Place at = QueueListCellPlace(data.keys[i]) - 1;
    if (data.items[at].keyHash == h && KeysAlike(data, at, place)) {
      data.keysRepeated = true;
      return;
    }
  }
  data.keys[i] = QueueListKeyCell(place, mixed);
  ++data.keyCount;
}

void CQueueList::UnindexKey(DATA& data, Place place) {
  if (data.keys.empty()) return;
  const size_t mask = data.keys.size() - 1;
  size_t hole = QueueListMix(data.items[place].keyHash) & mask;
  for (; QueueListCellPlace(data.keys[hole]) != place + 1; hole = (hole + 1) & mask)
    if (!data.keys[hole]) return;
  // Later cells of the run move back into the hole where their search would pass it.
  for (size_t j = (hole + 1) & mask; data.keys[j]; j = (j + 1) & mask) {
    const size_t home = QueueListCellMixed(data.keys[j]) & mask;
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    data.keys[hole] = data.keys[j];
    hole = j;
  }
  data.keys[hole] = 0;
  --data.keyCount;
}

// The keys of a list being read, indexed in list order as its entries are taken, each a few
// entries late: its cell is fetched meanwhile, as a large list's index is larger than the cache.
// The first walk then finds the index built from hashes worked out while the bytes were at hand.
class CQueueList::KeysWhileReading {
 public:
  // Sized for the entries expected, as BuildKeys sizes it for the entries there are.
  KeysWhileReading(DATA& data, size_t expected) : m_data(data) {
    size_t size = 16;
    while (size < expected * 2 + 2) size *= 2;
    data.keys.assign(size, 0);
    data.keyCount = 0;
    data.keysRepeated = false;
    Sized();
  }
  // An entry taken as its stored bytes, whose key hashes to h.
  [[gnu::always_inline]] void Stored(Place place, size_t h) {
    const size_t mixed = QueueListMix(h);
    __builtin_prefetch(m_cells + (mixed & m_mask), 1);
    // With kLate keys waiting, the oldest is where this one goes.
    Late& late = m_late[m_taken % kLate];
    if (m_taken - m_indexed == kLate) {
      Index(late);
      ++m_indexed;
    }
    late = Late{place, h, mixed};
    ++m_taken;
  }
  // An entry read whole.
  void Read(Place place) {
    Flush();
    IndexKey(m_data, place);
    Sized();
  }
  // Every entry taken is indexed: the index is the list's.
  void Finish() {
    Flush();
    m_data.keysBuilt.store(true, std::memory_order_release);
  }
  // After a failure: the index is built on first use, from the entries the list keeps.
  void Drop() noexcept {
    m_data.keys.clear();
    m_data.keyCount = 0;
    m_data.keysRepeated = false;
    m_indexed = m_taken;
  }

 private:
  static constexpr size_t kLate = 8;
  struct Late {
    Place place;
    size_t h;
    size_t mixed;
  };
  void Sized() {
    m_cells = m_data.keys.data();
    m_mask = m_data.keys.size() - 1;
    m_most = m_data.keys.size() / 2;
  }
  // A key whose cell is free on the way is indexed here; the rest, and the index's growth, are
  // IndexHashed's.
  [[gnu::always_inline]] void Index(const Late& late) {
    if (m_data.keyCount < m_most) {
      size_t i = late.mixed & m_mask;
      for (; m_cells[i]; i = (i + 1) & m_mask)
        if (QueueListCellMixed(m_cells[i]) == uint32_t(late.mixed)) break;
      if (!m_cells[i]) {
        m_cells[i] = QueueListKeyCell(late.place, late.mixed);
        ++m_data.keyCount;
        return;
      }
    }
    IndexHashed(m_data, late.place, late.h);
    Sized();
  }
  void Flush() {
    while (m_indexed != m_taken) Index(m_late[m_indexed++ % kLate]);
  }

  DATA& m_data;
  uint64_t* m_cells = nullptr;
  size_t m_mask = 0;
  // The most keys the index holds before it grows.
  size_t m_most = 0;
  Late m_late[kLate];
  size_t m_taken = 0;
  size_t m_indexed = 0;
};

void CQueueList::BuildKeys(DATA& data) {
  size_t size = 16;
  while (size < data.live * 2 + 2) size *= 2;
  data.keys.assign(size, 0);
  data.keyCount = 0;
  data.keysRepeated = false;
  // The table is not grown on the way; the cells of the keys a few places on are fetched ahead, as
  // a large list's table is larger than the cache.
  constexpr Place kAhead = 8;
  const size_t mask = size - 1;
  const Place count = Place(data.items.size());
  for (Place place = 0; place < count; ++place) {
    if (place + kAhead < count) {
      const Slot& ahead = data.items[place + kAhead];
      if (!ahead.entry.load(std::memory_order_relaxed))
        __builtin_prefetch(&data.keys[QueueListMix(ahead.keyHash) & mask], 1);
    }
    if (data.items[place].live) IndexKey(data, place);
  }
}

const std::vector<uint64_t>& CQueueList::Keys(const DATA& data) {
  if (!data.keysBuilt.load(std::memory_order_acquire)) {
    DATA& building = const_cast<DATA&>(data);
    std::lock_guard<std::mutex> lock(building.keying);
    if (!data.keysBuilt.load(std::memory_order_relaxed)) {
      BuildKeys(building);
      building.keysBuilt.store(true, std::memory_order_release);
    }
  }
  return data.keys;
}

uint32_t CQueueList::FindKey(const DATA& data, const CObjectID& key) {
  const std::vector<uint64_t>& keys = Keys(data);
  const size_t h = KeyHash(key.View());
  const size_t mixed = QueueListMix(h);
  const size_t mask = keys.size() - 1;
  char16_t buffer[256];
  for (size_t i = mixed & mask; keys[i]; i = (i + 1) & mask) {
    if (QueueListCellMixed(keys[i]) != uint32_t(mixed)) continue;
    const Place at = QueueListCellPlace(keys[i]) - 1;
    if (data.items[at].keyHash == h && KeyEqual(KeyOf(data, at, buffer), key.View())) return at + 1;
  }
  return 0;
}

template <class F>
void CQueueList::ForEachPair(const DATA& data, Place place, F&& f) {
  const Slot& slot = data.items[place];
  if (const CQueueEntry* entry = slot.entry.load(std::memory_order_acquire)) {
    f(entry->Object.kind, entry->Object.id.View());
    for (const CString& id : entry->Objects.ids) f(entry->Objects.kind, id.View());
    return;
  }
  const BYTE* bytes = Bytes(data, slot);
  QueueScanned scanned;
  QueueScanner(bytes, slot.offset + slot.length, slot.offset).Entry(scanned);
  char16_t buffer[256];
  QueueScannedPairs(
      bytes, slot.offset + slot.length, scanned,
      [&](int32_t kind, const BYTE* id, uint32_t length) { f(kind, QueueListText(id, length, buffer)); });
}

void CQueueList::BuildObjects(DATA& data) {
  std::vector<std::pair<int32_t, CObjectID>> pairs;
  std::vector<Place> places;
  for (Place place = 0; place < data.items.size(); ++place) {
    if (!data.items[place].live) continue;
    ForEachPair(data, place, [&](int32_t kind, std::u16string_view id) {
      pairs.emplace_back(kind, CObjectID(CString(id)));
      places.push_back(place);
    });
  }
  std::vector<QueueListKeyed> keyed;
  keyed.reserve(pairs.size());
  for (const auto& [kind, id] : pairs) keyed.push_back(QueueListKey(kind, id, uint32_t(keyed.size())));
  QueueListSortKeyed(keyed);
  // Sorted and stable, each pair goes after its equals, where a search would have put it.
  ObjectIndex objects;
  for (const QueueListKeyed& k : keyed)
    objects.emplace_hint(objects.end(), ObjectKey(k.kind, CObjectID(*k.id)), places[k.sequence]);
  data.objects = std::move(objects);
}

CQueueList::ObjectIndex& CQueueList::Objects(DATA& data) {
  if (!data.objectsBuilt.load(std::memory_order_acquire)) {
    // Readers on several threads may ask at once.
    std::lock_guard<std::mutex> lock(data.building);
    if (!data.objectsBuilt.load(std::memory_order_relaxed)) {
      BuildObjects(data);
      data.objectsBuilt.store(true, std::memory_order_release);
    }
  }
  return data.objects;
}

std::vector<CQueueList::ObjectKey> CQueueList::IndexPairs(const CQueueEntry& entry) {
  std::vector<ObjectKey> pairs;
  pairs.reserve(entry.Objects.ids.size() + 1);
  pairs.emplace_back(entry.Object.kind, entry.Object.id);
  for (const CString& id : entry.Objects.ids) pairs.emplace_back(entry.Objects.kind, CObjectID(id));
  return pairs;
}

void CQueueList::Append(DATA& data, CQueueEntry* entry) {
  std::unique_ptr<CQueueEntry> owned(entry);
  data.items.emplace_back();
  const Place place = Place(data.items.size() - 1);
  data.items[place].entry.store(owned.release(), std::memory_order_relaxed);
  data.items[place].pageNumber = entry->PageNumber;
  ++data.live;
  // Without the indexes, the new entry goes where building them would put it: last.
  const bool keyed = data.keysBuilt.load(std::memory_order_acquire);
  const bool indexed = data.objectsBuilt.load(std::memory_order_acquire);
  try {
    if (keyed) IndexKey(data, place);
    if (indexed) {
      data.objects.emplace(ObjectKey(entry->Object.kind, entry->Object.id), place);
      for (const CString& id : entry->Objects.ids)
        data.objects.emplace(ObjectKey(entry->Objects.kind, CObjectID(id)), place);
    }
  } catch (...) {
    if (indexed)
      for (const ObjectKey& pair : IndexPairs(*entry)) Unindex(pair, place);
    if (keyed) UnindexKey(data, place);
    --data.live;
    data.items.pop_back();
    throw;
  }
}

void CQueueList::Add(const CQueueEntry& entry) {
  DATA& data = Own();
  data.metValid = false;
  data.numbersRise = false;
  Append(data, new CQueueEntry(entry));
}

void CQueueList::AddAll(std::list<CQueueEntry>&& entries) {
  if (entries.empty()) return;
  if (m_data && m_data->live > 0) {
    for (const CQueueEntry& entry : entries) Add(entry);
    return;
  }
  // Built aside and put in place whole, so that a failure leaves the list as it was. The indexes
  // wait for their first use.
  auto data = std::make_shared<DATA>();
  data->items.reserve(entries.size());
  for (CQueueEntry& entry : entries) Append(*data, new CQueueEntry(std::move(entry)));
  entries.clear();
  m_data = std::move(data);
}

CQueueList::Place CQueueList::FindPlace(const CObjectID& key, int line) {
  DATA& data = Own();
  // The entry may change through what this answers.
  data.metValid = false;
  data.numbersRise = false;
  const uint32_t cell = FindKey(data, key);
  if (!cell) throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, line);
  return cell - 1;
}

CQueueEntry& CQueueList::Find(const CObjectID& key) {
  const Place place = FindPlace(key, __LINE__);
  return OwnEntry(*m_data, place);
}

const CQueueEntry& CQueueList::Find(const CObjectID& key) const {
  if (m_data)
    if (const uint32_t cell = FindKey(*m_data, key)) return Entry(*m_data, cell - 1);
  throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
}

const CQueueEntry& CQueueList::Peek(const CObjectID& key, CQueueEntry& scratch) const {
  if (m_data)
    if (const uint32_t cell = FindKey(*m_data, key))
      return PeekEntry(*m_data, cell - 1, scratch, QUEUE_TEXT_ALL);
  throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
}

const CQueueEntry& CQueueList::Peek(const CObjectID& key, CQueueEntry& scratch, size_t& next,
                                    uint32_t texts) const {
  if (m_data)
    if (const uint32_t cell = FindKey(*m_data, key)) {
      next = cell;
      return PeekEntry(*m_data, cell - 1, scratch, texts);
    }
  throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
}

[[gnu::always_inline]] inline void CQueueList::FetchAhead(const DATA& data, size_t place) {
  constexpr size_t kAhead = 6;
  if (place + kAhead >= data.items.size()) return;
  if (const Slot& ahead = data.items[place + kAhead]; ahead.length) {
    // Entries are mostly under 256 bytes: four lines, without a loop; a prefetch past the entry's
    // end does no harm.
    const BYTE* bytes = Bytes(data, ahead) + ahead.offset;
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(bytes + 128);
    __builtin_prefetch(bytes + ahead.length - 1);
  }
}

[[gnu::always_inline]] inline const CQueueEntry* CQueueList::NextEntry(const DATA& data, std::u16string_view page,
                                                                      size_t& next, CQueueEntry& scratch,
                                                                      uint32_t texts, bool* keyed) {
  const size_t count = data.items.size();
  // Pages may leave out some entries of the list (a walk over the pages a caller kept of a listing):
  // the page is looked for among the next few live entries before the walk gives up.
  constexpr int kPassed = 3;
  for (size_t place = next, passed = 0;; ++place, ++passed) {
    while (place < count && !data.items[place].live) ++place;
    if (place >= count || passed > kPassed) return nullptr;
    const Slot& slot = data.items[place];
    if (const CQueueEntry* entry = slot.entry.load(std::memory_order_acquire)) {
      if (entry->PageKey.View() != page) continue;
      next = place + 1;
      return entry;
    }
    // The stored key, read as plain text, usually is the page; any other is widened to be sure.
    if (slot.keyLength != page.size() ||
        !QueueListPlainIs(Bytes(data, slot) + slot.keyOffset, page.data(), page.size())) {
      char16_t buffer[256];
      if (KeyOf(data, Place(place), buffer) != page) continue;
    }
    FetchAhead(data, place);
    next = place + 1;
    return &PeekStored(data, slot, scratch, texts, keyed);
  }
}

const CQueueEntry* CQueueList::PeekNext(std::u16string_view page, size_t& next, CQueueEntry& scratch,
                                        uint32_t texts) const {
  if (!m_data) return nullptr;
  const DATA& data = *m_data;
  // With no key repeated, the entry whose key is exactly the page's is the one its key finds.
  if (!data.keysBuilt.load(std::memory_order_acquire)) Keys(data);
  if (data.keysRepeated) return nullptr;
  return NextEntry(data, page, next, scratch, texts, nullptr);
}

size_t CQueueList::PeekRun(const std::vector<CObjectID>& pages, size_t from, size_t& next, CQueueEntry& scratch,
                           uint32_t texts, const std::function<void(size_t, const CQueueEntry&, bool)>& visit) const {
  if (!m_data) return from;
  // Held for the run: a visit that changed the list would leave the run at once.
  const std::shared_ptr<DATA> held = m_data;
  const DATA& data = *held;
  if (!data.keysBuilt.load(std::memory_order_acquire)) Keys(data);
  // The pages' texts a few places on are fetched ahead: each is a block of its own on the heap.
  constexpr size_t kAhead = 8;
  // Whether scratch holds this list's queue key: nothing but reading into it changes it.
  bool keyed = false;
  size_t i = from;
  for (; i < pages.size(); ++i) {
    if (m_data.get() != &data || data.keysRepeated) break;
    if (i + kAhead < pages.size()) __builtin_prefetch(pages[i + kAhead].GetString());
    const CQueueEntry* entry = NextEntry(data, pages[i].View(), next, scratch, texts, &keyed);
    if (!entry) break;
    visit(i, *entry, entry->IsPrinted());
  }
  return i;
}

void CQueueList::Unindex(const ObjectKey& pair, Place place) {
  auto [at, end] = m_data->objects.equal_range(pair);
  for (; at != end; ++at)
    if (at->second == place) {
      m_data->objects.erase(at);
      return;
    }
}

void CQueueList::Update(const CObjectID& key, const CQueueEntry& entry) {
  const Place place = FindPlace(key, __LINE__);
  ObjectIndex& objects = Objects(*m_data);
  CQueueEntry& stored = OwnEntry(*m_data, place);
  // Compared as sorted lists, so that an owner that is also one of the objects, or an object
  // listed twice, keeps as many index items as it needs.
  std::vector<ObjectKey> before = IndexPairs(stored);
  std::vector<ObjectKey> after = IndexPairs(entry);
  const ObjectKeyLess less;
  std::sort(before.begin(), before.end(), less);
  std::sort(after.begin(), after.end(), less);
  auto b = before.begin();
  auto a = after.begin();
  while (b != before.end() || a != after.end()) {
    if (a == after.end() || (b != before.end() && less(*b, *a))) {
      Unindex(*b++, place);
    } else if (b == before.end() || less(*a, *b)) {
      objects.emplace(*a++, place);
    } else {
      ++a, ++b;
    }
  }
  // The key index stays as it was; so does the key the entry is found by, at every moment, as the
  // index reads it from the entry.
  CQueueEntry updated = entry;
  updated.PageKey = stored.PageKey;
  stored = std::move(updated);
}

void CQueueList::Erase(Place place) {
  DATA& data = *m_data;
  data.metValid = false;
  // A later entry of the same key must not take its place in an index built afterwards.
  Keys(data);
  if (data.objectsBuilt.load(std::memory_order_acquire))
    for (const ObjectKey& pair : IndexPairs(Entry(data, place))) Unindex(pair, place);
  UnindexKey(data, place);
  Slot& slot = data.items[place];
  delete slot.entry.exchange(nullptr, std::memory_order_relaxed);
  slot.length = 0;
  slot.live = false;
  --data.live;
}

void CQueueList::Remove(const CObjectID& key) { Erase(FindPlace(key, __LINE__)); }

void CQueueList::RemoveObject(int32_t kind, const CObjectID& id) {
  DATA& data = Own();
  ObjectIndex& objects = Objects(data);
  const ObjectKey pair(kind, id);
  for (;;) {
    const auto at = objects.find(pair);
    if (at == objects.end()) break;
    Erase(at->second);
  }
}

bool CQueueList::HasObject(int32_t kind, const CObjectID& id) const {
  if (!m_data) return false;
  const ObjectIndex& objects = Objects(*m_data);
  return objects.find(ObjectKey(kind, id)) != objects.end();
}

// The key stored at key, of length characters, as text: widened into buffer.
[[gnu::always_inline]] static inline std::u16string_view QueueListStoredKey(const BYTE* key, uint32_t length,
                                                                            char16_t (&buffer)[256]) {
#if defined(__SSE2__)
  // Keys are mostly plain texts of sixteen characters or more: widened here, sixteen at a time.
  if (length >= 16) {
    // As the walked reader widens them: keys of up to 48 characters take no loop.
    int all = CArchiveCursor::WidenSixteen(key, buffer) &
              CArchiveCursor::WidenSixteen(key + length - 16, buffer + length - 16);
    if (length > 32) {
      all &= CArchiveCursor::WidenSixteen(key + 16, buffer + 16);
      for (uint32_t i = 32; i + 16 < length; i += 16)
        all &= CArchiveCursor::WidenSixteen(key + i, buffer + i);
    }
    if (all == 0xFFFF) return std::u16string_view(buffer, length);
  }
#endif
  return QueueListText(key, length, buffer);
}

std::vector<CObjectID> CQueueList::GetKeys() const {
  std::vector<CObjectID> keys;
  if (!m_data) return keys;
  const DATA& data = *m_data;
  keys.reserve(data.live);
  char16_t buffer[256];
  const size_t count = data.items.size();
  for (Place place = 0; place < count; ++place) {
    const Slot& slot = data.items[place];
    if (!slot.live) continue;
    // The keys lie one in each entry's bytes: those a few places on are fetched ahead.
    if (place + 8 < count)
      if (const Slot& ahead = data.items[place + 8]; ahead.length)
        __builtin_prefetch(Bytes(data, ahead) + ahead.keyOffset);
    if (const CQueueEntry* entry = slot.entry.load(std::memory_order_acquire)) {
      keys.emplace_back(entry->PageKey.View());
      continue;
    }
    keys.emplace_back(QueueListStoredKey(Bytes(data, slot) + slot.keyOffset, slot.keyLength, buffer));
  }
  return keys;
}

bool CQueueList::KeysHeldOnce() const {
  if (!m_data) return true;
  const DATA& data = *m_data;
  if (!data.keysBuilt.load(std::memory_order_acquire)) Keys(data);
  return !data.keysRepeated;
}

void CQueueList::VisitInOrder(
    CQueueEntry& scratch, uint32_t texts,
    const std::function<void(std::u16string_view, const CQueueEntry&)>& visit) const {
  if (!m_data) return;
  // Held for the walk: a visit that changed the list gets a copy of its own.
  const std::shared_ptr<DATA> held = m_data;
  const DATA& data = *held;
  // Whether scratch holds this list's queue key: nothing but reading into it changes it.
  bool keyed = false;
  char16_t buffer[256];
  const size_t count = data.items.size();
  for (Place place = 0; place < count; ++place) {
    const Slot& slot = data.items[place];
    if (!slot.live) continue;
    if (const CQueueEntry* entry = slot.entry.load(std::memory_order_acquire)) {
      visit(entry->PageKey.View(), *entry);
      continue;
    }
    FetchAhead(data, place);
    const std::u16string_view key =
        QueueListStoredKey(Bytes(data, slot) + slot.keyOffset, slot.keyLength, buffer);
    visit(key, PeekStored(data, slot, scratch, texts, &keyed));
  }
}

std::vector<CObjectID> CQueueList::GetKeysOfObject(int32_t kind, const CObjectID& id) const {
  std::vector<CObjectID> keys;
  if (!m_data) return keys;
  auto [at, end] = Objects(*m_data).equal_range(ObjectKey(kind, id));
  char16_t buffer[256];
  for (; at != end; ++at) keys.emplace_back(CString(KeyOf(*m_data, at->second, buffer)));
  return keys;
}

int32_t CQueueList::GetLargestPageNumber() const {
  int32_t largest = 0;
  if (!m_data) return largest;
  if (m_data->numbersRise) {
    for (size_t place = m_data->items.size(); place-- > 0;) {
      const Slot& slot = m_data->items[place];
      if (!slot.live) continue;
      const CQueueEntry* entry = slot.entry.load(std::memory_order_acquire);
      return entry ? entry->PageNumber : slot.pageNumber;
    }
    return largest;
  }
  for (size_t place = 0; place < m_data->items.size(); ++place) {
    const Slot& slot = m_data->items[place];
    if (!slot.live) continue;
    const CQueueEntry* entry = slot.entry.load(std::memory_order_acquire);
    largest = std::max(largest, entry ? entry->PageNumber : slot.pageNumber);
  }
  return largest;
}

std::vector<CTypedObjectID> CQueueList::GetObjects() const {
  std::vector<CTypedObjectID> objects;
  if (!m_data) return objects;
  if (m_data->objectsBuilt.load(std::memory_order_acquire)) {
    const ObjectIndex& index = m_data->objects;
    for (auto at = index.begin(); at != index.end(); at = index.upper_bound(at->first))
      objects.emplace_back(at->first.first, at->first.second);
    return objects;
  }
  // What the index built from the entries would list: of each set of equal pairs, the one met
  // first. Repeats of one text are dropped before sorting what is left.
  std::vector<DATA::MetPair> metHere;
  const std::vector<DATA::MetPair>* met = &m_data->met;
  if (!m_data->metValid) {
    QueueListMeeting<DATA::MetPair> meeting(metHere, m_data->live / 4);
    for (Place place = 0; place < m_data->items.size(); ++place)
      if (m_data->items[place].live)
        ForEachPair(*m_data, place,
                    [&meeting](int32_t kind, std::u16string_view id) { meeting.Meet(kind, id); });
    met = &metHere;
  }
  std::vector<QueueListKeyed> keyed;
  keyed.reserve(met->size());
  for (const DATA::MetPair& pair : *met) keyed.push_back(QueueListKey(pair.kind, pair.id, pair.sequence));
  QueueListSortKeyed(keyed);
  for (size_t i = 0; i < keyed.size(); ++i)
    if (i == 0 || !QueueListSamePair(keyed[i - 1], keyed[i]))
      objects.emplace_back(keyed[i].kind, *keyed[i].id);
  return objects;
}

std::vector<CTypedObjectID> CQueueList::GetObjectsInAnyOrder() const {
  std::vector<CTypedObjectID> objects;
  if (m_data && m_data->metValid) objects.reserve(m_data->met.size());
  ForEachObjectInAnyOrder([&objects](int32_t kind, const CObjectID& id) { objects.emplace_back(kind, id); });
  return objects;
}

void CQueueList::Clear() {
  m_flag = 0;
  m_data.reset();
}

namespace {

// Layout, item, the detail values kept with them but no longer used, copies and flags. Detail
// values other than none, and anything unusual, are read by the archive's own readers.
void QueueListReadPackCopies(CArchiveCursor& ar, CQueueEntry& entry) {
  const WORD schema = ar.ReadSchema();
  if (HIBYTE(schema) != 1) {
    ar.ReadThrough([&](Archive& archive) {
      archive.Seek(-2, 1);
      ReadPackCopies(archive, entry);
    });
    return;
  }
  CObjectID layout, item;
  ar.ReadObjectID(layout);
  ar.ReadObjectID(item);
  entry.Layout = std::move(layout);
  entry.Item = std::move(item);
  if (!ar.SkipEmptyDetailValues())
    ar.ReadThrough([](Archive& archive) {
      CDetailValues values;
      ReadDetailValues(archive, values);
    });
  entry.Copies = ar.ReadLong();
  entry.Flags = ar.ReadLong();
}

void QueueListReadEntry(CArchiveCursor& ar, int32_t defaultOwnerKind, CQueueEntry& entry) {
  const int version = HIBYTE(ar.ReadSchema());
  if (version < 1 || version > 8) throw Archive::BadSchema(__FILE__, __LINE__);
  ar.ReadObjectID(entry.PageKey);
  const int32_t kind = ar.ReadLong();
  // Older versions stored 0 and 1 where newer ones store -1.
  entry.PageKind = version >= 6 || (kind != 0 && kind != 1) ? kind : -1;
  if (version >= 6) {
    ar.ReadTypedObjectID(entry.Object);
  } else {
    ar.ReadObjectID(entry.Object.id);
    entry.Object.kind = defaultOwnerKind;
  }
  if (version >= 2) ar.ReadString(entry.Pose);
  if (version >= 6) {
    ar.ReadTypedObjectID(entry.Owner);
  } else if (version >= 3) {
    const CString customer = ar.ReadText();
    entry.Owner = customer.IsEmpty() ? CTypedObjectID() : CTypedObjectID(3, customer);
  }
  if (version >= 4) {
    entry.Objects.kind = version >= 6 ? ar.ReadLong() : int32_t(OBJECT_KIND_IMAGE);
    const int32_t count = ar.ReadLong();
    entry.Objects.ids.clear();
    // An id takes at least its schema word and a count.
    entry.Objects.ids.reserve(ar.ReservableCount(count, 3));
    for (int32_t i = 0; i < count; ++i) {
      CObjectID id;
      ar.ReadObjectID(id);
      entry.Objects.ids.push_back(std::move(id));
    }
  }
  if (kind == 3) throw Archive::Exception("BadClass", __FILE__, __LINE__);
  QueueListReadPackCopies(ar, entry);
  if (version >= 7) {
    CObjectID id;
    ar.ReadObjectID(id);
    entry.CompositePageID = std::move(id);
    ar.ReadObjectID(id);
    entry.GroupPageID = std::move(id);
    ar.ReadTypedObjectID(entry.Featured);
    entry.Digital.DPI = ar.ReadLong();
    ar.ReadString(entry.Digital.Email);
  } else {
    entry.CompositePageID.Empty();
    entry.GroupPageID.Empty();
    entry.Featured = CTypedObjectID();
    entry.Digital = CDigitalPart();
  }
  if (version >= 8)
    ar.ReadString(entry.View);
  else
    entry.View.Empty();
}

// The list's schema and its count of entries.
int32_t QueueListReadHead(CArchiveCursor& in) {
  if (HIBYTE(in.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  return in.ReadLong();
}

}  // namespace

void ReadQueueEntry(CQueueArchive& ar, CQueueEntry& entry) {
  CArchiveCursor in(ar.Inner());
  QueueListReadEntry(in, ar.DefaultOwnerKind, entry);
}

void ReadQueueList(CQueueArchive& ar, CQueueList& list) { ReadQueueList(ar, list, nullptr); }

void ReadQueueList(CQueueArchive& ar, CQueueList& list, std::shared_ptr<const BYTE> bytes) {
  using DATA = CQueueList::DATA;
  list.Clear();
  int32_t count = 0;
  size_t reservable = 0;
  {
    CArchiveCursor in(ar.Inner());
    count = QueueListReadHead(in);
    // An entry takes at least 40 bytes.
    reservable = in.ReservableCount(count, 40);
  }
  auto data = std::make_shared<DATA>();
  data->items.reserve(reservable);
  data->queueID = ar.QueueID;
  data->defaultOwnerKind = ar.DefaultOwnerKind;
  // Entries in the common form stay as their bytes; the others are read at once. The indexes wait
  // for their first use; the pairs the open's check lists are met here.
  ArchiveMemory* memory = dynamic_cast<ArchiveMemory*>(&ar.Inner());
  if (memory && !memory->GetData()) memory = nullptr;
  const BYTE* stream = memory ? memory->GetData() : nullptr;
  const size_t size = memory ? memory->GetSize() : 0;
  size_t at = memory ? memory->GetPosition() : 0;
  // Bytes not handed over are copied once read, from the first entry kept as bytes on.
  const bool handed = bytes && memory && bytes.get() == stream;
  size_t first = SIZE_MAX;
  QueueListMeeting<DATA::MetPair> meeting(data->met, reservable / 4);
  data->metValid = true;
  data->numbersRise = true;
  const auto keep = [&] {
    if (first != SIZE_MAX && !handed) {
      auto copied = std::make_shared<std::vector<BYTE>>(stream + first, stream + at);
      const BYTE* start = copied->data();
      for (size_t place = 0; place < data->items.size(); ++place)
        if (CQueueList::Slot& slot = data->items[place]; slot.length) {
          slot.offset -= uint32_t(first);
          slot.keyOffset -= uint32_t(first);
        }
      bytes = std::shared_ptr<const BYTE>(std::move(copied), start);
    }
    if (bytes) data->pieces.push_back(std::move(bytes));
    if (data->live > 0) list.m_data = std::move(data);
  };
  try {
    for (int32_t i = 0; i < count; ++i) {
      QueueScanned scanned;
      if (memory && size <= UINT32_MAX && QueueScanner(stream, size, at).Entry(scanned)) {
        data->AddStored(uint32_t(at), scanned.end, scanned.key.offset, scanned.key.length,
                        CQueueList::StoredKeyHash(stream + scanned.key.offset, scanned.key.length), i, 0);
        first = std::min(first, at);
        at = scanned.end;
        QueueScannedPairs(stream, size, scanned, [&meeting](int32_t kind, const BYTE* id, uint32_t length) {
          meeting.Meet(kind, id, length);
        });
        continue;
      }
      auto entry = std::make_unique<CQueueEntry>();
      if (memory) memory->Seek(int(at), 0);
      {
        CArchiveCursor in(ar.Inner());
        QueueListReadEntry(in, ar.DefaultOwnerKind, *entry);
      }
      if (memory) at = memory->GetPosition();
      data->AddRead(std::move(entry), ar.QueueID, i,
                    [&meeting](int32_t kind, const auto& id) { meeting.Meet(kind, id.View()); });
    }
  } catch (...) {
    // A stream that fails part-way leaves the entries before the fault in the list; the reader
    // left the archive where it stopped.
    keep();
    throw;
  }
  if (memory) memory->Seek(int(at), 0);
  keep();
}

void ReadQueueList(const CObjectID& queueID, int32_t defaultOwnerKind, CQueueList& list,
                   CQueueListSource& source) {
  using DATA = CQueueList::DATA;
  // Room for an entry and its first ids to be walked at once; in small pieces, half a piece.
  constexpr size_t kRoom = 4096;
  list.Clear();
  auto data = std::make_shared<DATA>();
  data->queueID = queueID;
  data->defaultOwnerKind = defaultOwnerKind;
  // The piece read into, the bytes in it, the place reached in it, and whether its bytes run to the
  // end of the source; whether the list keeps it.
  std::shared_ptr<BYTE> piece;
  size_t capacity = 0;
  size_t filled = 0;
  size_t at = 0;
  bool end = false;
  bool kept = false;
  // The place in the piece from which on the next piece is taken before an entry is walked: less
  // than kRoom (in small pieces, half a piece) left, and more to come.
  size_t refill = 0;
  // The bytes from the place reached on go to the start of a new piece, filled up from the source.
  const auto next = [&] {
    const size_t tail = filled - at;
    size_t room = 0;
    std::shared_ptr<BYTE> fresh = source.Take(std::max<size_t>(2 * tail, 16), room);
    if (tail) std::memcpy(fresh.get(), piece.get() + at, tail);
    const size_t got = source.Read(fresh.get() + tail, room - tail);
    piece = std::move(fresh);
    capacity = room;
    filled = tail + got;
    at = 0;
    end = filled < capacity;
    kept = false;
    const size_t left = std::min(kRoom, capacity / 2);
    refill = end ? SIZE_MAX : filled >= left ? filled - left + 1 : 0;
  };
  next();
  int32_t count = 0;
  {
    ArchiveMemory memory(piece.get(), int(filled));
    {
      CArchiveCursor in(memory);
      count = QueueListReadHead(in);
    }
    at = memory.GetPosition();
  }
  // An entry takes at least 40 bytes.
  const size_t expected = count > 0 ? std::min<size_t>(size_t(count), (source.Stated() + filled) / 40) : 0;
  data->items.reserve(expected);
  // Entries in the common form stay as their bytes; the others are read at once. The keys are
  // indexed on the way and the pairs the open's check lists are met here; the object index waits
  // for its first use.
  QueueListMeeting<DATA::MetPair> meeting(data->met, expected / 4);
  data->metValid = true;
  data->numbersRise = true;
  CQueueList::KeysWhileReading keys(*data, expected);
  try {
    for (int32_t i = 0; i < count; ++i) {
      if (at >= refill) next();
      QueueScanned scanned;
      if (QueueScanner(piece.get(), filled, at).Entry(scanned)) {
        if (!kept) {
          if (data->pieces.size() > 0xFFFF) throw std::bad_alloc();
          data->pieces.push_back(piece);
          kept = true;
        }
        const size_t keyHash = CQueueList::StoredKeyHash(piece.get() + scanned.key.offset, scanned.key.length);
        data->AddStored(uint32_t(at), scanned.end, scanned.key.offset, scanned.key.length, keyHash, i,
                        uint16_t(data->pieces.size() - 1));
        keys.Stored(CQueueList::Place(data->items.size() - 1), keyHash);
        at = scanned.end;
        QueueScannedPairs(
            piece.get(), filled, scanned,
            [&meeting](int32_t kind, const BYTE* id, uint32_t length)
            __attribute__((always_inline)) { meeting.Meet(kind, id, length); });
        continue;
      }
      auto entry = std::make_unique<CQueueEntry>();
      ArchiveMemory memory(piece.get(), int(filled));
      memory.Seek(int(at), 0);
      try {
        CArchiveCursor in(memory);
        QueueListReadEntry(in, defaultOwnerKind, *entry);
      } catch (...) {
        // The entry may go on past the piece: it is read again from a piece that holds more, up
        // to the end of the source, where its failure is its own.
        if (end) throw;
        next();
        --i;
        continue;
      }
      at = memory.GetPosition();
      data->AddRead(std::move(entry), queueID, i,
                    [&meeting](int32_t kind, const auto& id) { meeting.Meet(kind, id.View()); });
      keys.Read(CQueueList::Place(data->items.size() - 1));
    }
    keys.Finish();
  } catch (...) {
    // A stream that fails part-way leaves the entries before the fault in the list.
    keys.Drop();
    if (data->live > 0) list.m_data = std::move(data);
    throw;
  }
  if (data->live > 0) list.m_data = std::move(data);
}

void WriteQueueEntry(Archive& ar, const CQueueEntry& entry) {
  ar.WriteSchema(0x0800);
  WriteObjectID(ar, entry.PageKey);
  ar.WriteLong(entry.PageKind);
  WriteTypedObjectID(ar, entry.Object);
  ar.WriteString(entry.Pose);
  WriteTypedObjectID(ar, entry.Owner);
  ar.WriteLong(entry.Objects.kind).WriteLong(LONG(entry.Objects.ids.size()));
  for (const CString& id : entry.Objects.ids) WriteObjectID(ar, CObjectID(id));
  WritePackCopies(ar, entry);
  WriteObjectID(ar, CObjectID(entry.CompositePageID));
  WriteObjectID(ar, CObjectID(entry.GroupPageID));
  WriteTypedObjectID(ar, entry.Featured);
  ar.WriteLong(entry.Digital.DPI).WriteString(entry.Digital.Email);
  ar.WriteString(entry.View);
}

void WriteQueueList(Archive& ar, const CQueueList& list) {
  ar.WriteSchema(0x0100).WriteLong(list.GetCount());
  list.ForEachEntry([&ar](const CQueueEntry& entry) { WriteQueueEntry(ar, entry); });
}
