// Reads a record's values straight from the bytes of an archive held in memory. Whatever is out of
// the ordinary (a short end, a wide or long text, a text with bytes past ASCII, a bad schema, an
// archive not in memory) is read by the archive itself from the same place, so results and errors
// are the archive's own; only the common case skips its calls.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/archive.h"
#include "core/objectid.h"
#include "orders/archivevalues.h"

class CArchiveCursor {
 public:
  explicit CArchiveCursor(Archive& ar) : m_ar(ar), m_memory(dynamic_cast<ArchiveMemory*>(&ar)) {
    if (m_memory && m_memory->GetData()) {
      m_data = m_memory->GetData();
      m_size = m_memory->GetSize();
      m_position = m_memory->GetPosition();
    } else {
      m_memory = nullptr;
    }
  }
  CArchiveCursor(const CArchiveCursor&) = delete;
  CArchiveCursor& operator=(const CArchiveCursor&) = delete;
  // The archive goes on from where the cursor stopped.
  ~CArchiveCursor() {
    if (m_memory) m_memory->Seek(int(m_position), 0);
  }

  // Hands the archive, at the cursor's place, to a reader that takes one; the cursor goes on
  // from where that stopped, also when it fails.
  template <class F>
  void ReadThrough(F&& read) {
    Slow([&] { read(m_ar); });
  }

  // As orders::ReservableCount.
  size_t ReservableCount(int32_t count, size_t smallestRecord) {
    if (!m_memory) return orders::ReservableCount(m_ar, count, smallestRecord);
    if (count <= 0) return 0;
    return std::min(size_t(count), Left() / std::max<size_t>(smallestRecord, 1));
  }

  WORD ReadSchema() { return Raw<WORD>(); }
  int32_t ReadLong() { return Raw<int32_t>(); }
  int16_t ReadShort() { return Raw<int16_t>(); }
  uint16_t ReadWord() { return Raw<uint16_t>(); }
  void ReadWord(WORD& value) { value = Raw<WORD>(); }
  void ReadWord(SHORT& value) { value = Raw<SHORT>(); }
  double ReadDouble() { return Raw<double>(); }
  BYTE ReadByte() { return Raw<BYTE>(); }

  void ReadString(CString& text) {
    if (!ReadPlain(text)) Slow([&] { m_ar.ReadString(text); });
  }
  CString ReadText() {
    CString text;
    ReadString(text);
    return text;
  }

  // A detail-values record of no values (schema word of major 1, a count of 0 or less) is passed
  // over; false, and nothing read, for any other.
  bool SkipEmptyDetailValues() {
    if (!m_memory || Left() < 6 || m_data[m_position + 1] != 1) return false;
    int32_t count;
    std::memcpy(&count, m_data + m_position + 2, 4);
    if (count > 0) return false;
    m_position += 6;
    return true;
  }

  // The id's schema word must have the major version 1.
  void ReadObjectID(CObjectID& id) {
    if (m_memory && Left() >= 2 && m_data[m_position + 1] == 1) {
      m_position += 2;
      // Any other than a plain text is read aside, so that a failed read leaves the id as it was.
      if (ReadPlain(id)) return;
      CString text;
      Slow([&] { m_ar.ReadString(text); });
      id = CObjectID(std::move(text));
      return;
    }
    Slow([&] { ::ReadObjectID(m_ar, id); });
  }
  // The kind is the schema word's low byte.
  void ReadTypedObjectID(CTypedObjectID& id) {
    if (m_memory && Left() >= 2 && m_data[m_position + 1] == 1) {
      id.kind = m_data[m_position];
      m_position += 2;
      if (ReadPlain(id.id)) return;
      CString text;
      Slow([&] { m_ar.ReadString(text); });
      id.id = CObjectID(std::move(text));
      return;
    }
    Slow([&] { ::ReadTypedObjectID(m_ar, id); });
  }

  // The count bytes as text when each is from 1 to 127, as the archive reads them; false, and
  // text as it was, for any other. A text of the same length keeps its buffer.
  [[gnu::always_inline]] static bool WidenPlain(const BYTE* bytes, unsigned count, CString& text) {
#if defined(__SSE2__)
    // Keys are texts of some 40 characters: sixteen at a time, the last sixteen overlapping the ones
    // before.
    if (count >= 16) {
      const __m128i zero = _mm_setzero_si128();
      int plain = 0xFFFF;
      for (unsigned i = 0; i + 16 < count; i += 16)
        plain &= _mm_movemask_epi8(
            _mm_cmpgt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), zero));
      plain &= _mm_movemask_epi8(
          _mm_cmpgt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + count - 16)), zero));
      if (plain != 0xFFFF) return false;
      char16_t* wide = Room(text, count);
      for (unsigned i = 0; i + 16 < count; i += 16) WidenSixteen(bytes + i, wide + i);
      WidenSixteen(bytes + count - 16, wide + count - 16);
      return true;
    }
#endif
    bool plain = true;
    for (unsigned i = 0; i < count; ++i) plain &= bytes[i] - 1u < 0x7Fu;
    if (!plain) return false;
    if (count == 0) {
      text.Empty();
      return true;
    }
    char16_t* wide = Room(text, count);
    for (unsigned i = 0; i < count; ++i) wide[i] = char16_t(bytes[i]);
    return true;
  }

#if defined(__SSE2__)
  // Sixteen bytes as characters; a bit for each that is from 1 to 127.
  [[gnu::always_inline]] static int WidenSixteen(const BYTE* bytes, char16_t* wide) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wide), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + 8), _mm_unpackhi_epi8(v, zero));
    return _mm_movemask_epi8(_mm_cmpgt_epi8(v, zero));
  }
#endif

 private:
  // The text's characters, count of them.
  [[gnu::always_inline]] static char16_t* Room(CString& text, unsigned count) {
    return text.GetLength() == int(count) ? text.LockBuffer() : text.GetBufferSetLength(int(count));
  }
  // An empty text or one of ASCII characters, read into text in place, where it keeps the room it
  // had; false, with nothing read, for any other (counts of 255 and up lead a longer count or a
  // wide text).
  bool ReadPlain(CString& text) {
    if (!m_memory || Left() == 0) return false;
    const unsigned count = m_data[m_position];
    if (count >= 0xFF || Left() - 1 < count) return false;
    if (!WidenPlain(m_data + m_position + 1, count, text)) return false;
    m_position += 1 + count;
    return true;
  }
  unsigned Left() const { return m_position < m_size ? m_size - m_position : 0; }
  template <class T>
  T Raw() {
    T value;
    if (m_memory && Left() >= sizeof value) {
      std::memcpy(&value, m_data + m_position, sizeof value);
      m_position += unsigned(sizeof value);
      return value;
    }
    Slow([&] { ReadRaw(value); });
    return value;
  }
  template <class T>
  void ReadRaw(T& value) {
    if constexpr (sizeof(T) == 1) {
      BYTE b;
      m_ar.ReadByte(b);
      std::memcpy(&value, &b, 1);
    } else if constexpr (sizeof(T) == 2) {
      WORD w;
      m_ar.ReadWord(w);
      std::memcpy(&value, &w, 2);
    } else if constexpr (sizeof(T) == 4) {
      DWORD d;
      m_ar.ReadDword(d);
      std::memcpy(&value, &d, 4);
    } else {
      QWORD q;
      m_ar.ReadQword(q);
      std::memcpy(&value, &q, 8);
    }
  }
  // The archive reads from the cursor's place; the cursor goes on from where it stopped, also
  // when it fails.
  template <class F>
  void Slow(F&& read) {
    if (!m_memory) {
      read();
      return;
    }
    m_memory->Seek(int(m_position), 0);
    try {
      read();
    } catch (...) {
      m_position = m_memory->GetPosition();
      throw;
    }
    m_position = m_memory->GetPosition();
  }

  Archive& m_ar;
  ArchiveMemory* m_memory;
  const BYTE* m_data = nullptr;
  unsigned m_size = 0;
  unsigned m_position = 0;
};
