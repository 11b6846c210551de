// Reading the usual forms of stored records straight from the bytes of an archive in memory.
#pragma once

#include <cstring>

#include "core/archive.h"
#include "core/objectid.h"

// The general readers go through the archive's calls for every field; a job's large lists hold
// thousands of records whose fields nearly always take the simplest forms. This reads those forms
// from the bytes themselves. A field it does not take, or bytes cut short, answer false: the caller
// then goes back to where the record began (Rewind) and reads it with the general readers, which
// take every form and raise the errors of a damaged record, and carries on from where they stopped
// (Follow). Works only over an ArchiveMemory; over any other archive it is never Active.
class CUsualReader {
 public:
  explicit CUsualReader(Archive& ar) : m_memory(dynamic_cast<ArchiveMemory*>(&ar)) {
    if (m_memory && m_memory->GetData()) {
      m_data = m_memory->GetData();
      m_end = m_data + m_memory->GetSize();
      Follow();
    }
  }
  CUsualReader(const CUsualReader&) = delete;
  CUsualReader& operator=(const CUsualReader&) = delete;

  bool Active() const { return m_data != nullptr; }
  const BYTE* Mark() const { return m_at; }
  // Hands the archive the place of the mark, for the general readers.
  void Rewind(const BYTE* mark) {
    m_at = mark;
    m_memory->Seek(int(m_at - m_data), 0);
  }
  // Leaves the archive after what was read.
  void Finish() {
    if (Active()) m_memory->Seek(int(m_at - m_data), 0);
  }
  // Carries on from where the general readers left the archive.
  void Follow() {
    const unsigned at = m_memory->GetPosition();
    m_at = m_data + (at < m_memory->GetSize() ? at : m_memory->GetSize());
  }

  template <class T>
  bool Raw(T& value) {
    if (size_t(m_end - m_at) < sizeof value) return false;
    std::memcpy(&value, m_at, sizeof value);
    m_at += sizeof value;
    return true;
  }
  // A schema word of major version 1.
  bool Version1() {
    WORD word;
    return Raw(word) && HIBYTE(word) == 1;
  }
  // A string of up to 254 ASCII characters without a zero, or the empty string.
  bool Text(CString& text) {
    if (m_at == m_end) return false;
    const int length = *m_at;
    if (length == 0xFF || m_end - m_at - 1 < length) return false;
    const BYTE* chars = m_at + 1;
    char16_t* out = text.GetBufferSetLength(length);
    for (int i = 0; i < length; ++i) {
      if (chars[i] == 0 || chars[i] >= 0x80) return false;
      out[i] = char16_t(chars[i]);
    }
    m_at = chars + length;
    return true;
  }
  // A CObjectID as it is stored: its schema word, then its text.
  bool ObjectID(CString& id) { return Version1() && Text(id); }

 private:
  ArchiveMemory* m_memory;
  const BYTE* m_data = nullptr;
  const BYTE* m_end = nullptr;
  const BYTE* m_at = nullptr;
};
