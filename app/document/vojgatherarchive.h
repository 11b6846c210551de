// Records gathered in memory before they go to a stream of the job file.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/archive.h"

// A stream's records are gathered in memory and handed to the stream in one write: each of their
// many small writes would otherwise be a call through every storage layer. The buffer grows by
// doubling, in place where the allocator can, and is never filled beforehand: a job's lists take
// tens of megabytes, whose copies and first touches would otherwise cost more than gathering them.
class VojGatherArchive : public Archive {
 public:
  VojGatherArchive() = default;
  VojGatherArchive(const VojGatherArchive&) = delete;
  VojGatherArchive& operator=(const VojGatherArchive&) = delete;
  ~VojGatherArchive() override { std::free(m_data); }

  int Read(void* buffer, int count) override {
    TakeUp();
    if (count <= 0 || m_position >= m_size) return 0;
    const size_t n = std::min(m_size - m_position, size_t(count));
    std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return int(n);
  }
  int Write(const void* buffer, int count) override {
    TakeUp();
    if (count <= 0) return 0;
    const size_t end = m_position + size_t(count);
    if (end > 0x7FFFFFFF) throw std::bad_alloc();
    Reserve(end);
    // A write past the end leaves zeros between.
    if (m_position > m_size) std::memset(m_data + m_size, 0, m_position - m_size);
    std::memcpy(m_data + m_position, buffer, size_t(count));
    m_size = std::max(m_size, end);
    m_position = end;
    Lend();
    return count;
  }
  int Seek(int offset, int origin) override {
    TakeUp();
    switch (origin) {
      case 0:
        m_position = size_t(unsigned(offset));
        break;
      case 1:
        m_position = size_t(unsigned(m_position) + unsigned(offset));
        break;
      case 2:
        m_position = size_t(unsigned(m_size) + unsigned(offset));
        break;
      default:
        throw std::invalid_argument("Archive Origin");
    }
    return int(m_position);
  }
  unsigned SetSize(unsigned size) override {
    TakeUp();
    if (size > m_size) {
      Reserve(size);
      std::memset(m_data + m_size, 0, size - m_size);
    }
    m_size = size;
    return size;
  }

  const BYTE* GetData() const { return m_data; }
  size_t GetSize() const { return std::max(m_size, GetPosition()); }
  size_t GetPosition() const { return m_put ? size_t(m_put - m_data) : m_position; }

 private:
  // The room past the position up to the capacity is lent for the small writes that follow, as
  // long as no gap lies before it; its end is kept within what a record list may take.
  void Lend() {
    if (m_position > m_size) return;
    m_put = m_data + m_position;
    m_putEnd = m_data + std::min<size_t>(m_capacity, 0x7FFFFFFF);
  }
  void TakeUp() {
    if (!m_put) return;
    m_position = size_t(m_put - m_data);
    m_size = std::max(m_size, m_position);
    m_put = m_putEnd = nullptr;
  }
  void Reserve(size_t end) {
    if (end <= m_capacity) return;
    const size_t capacity = std::max({end, m_capacity * 2, size_t(4096)});
    auto* grown = static_cast<BYTE*>(std::realloc(m_data, capacity));
    if (!grown) throw std::bad_alloc();
    m_data = grown;
    m_capacity = capacity;
  }

  BYTE* m_data = nullptr;
  size_t m_capacity = 0;
  size_t m_size = 0;
  size_t m_position = 0;
};

// The stream ends up as a direct write would leave it, cut at the position the records end at.
inline void WriteGatheredBytes(IStream* stream, const VojGatherArchive& gathered) {
  ArchiveStream ar(stream);
  if (gathered.GetSize() > 0) ar.Write(gathered.GetData(), int(gathered.GetSize()));
  ar.Seek(int(gathered.GetPosition()), 0);
  ar.Truncate();
}

template <class Fn>
void WriteGathered(IStream* stream, Fn&& body) {
  VojGatherArchive gathered;
  body(gathered);
  WriteGatheredBytes(stream, gathered);
}
