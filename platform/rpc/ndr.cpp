#include "rpc/ndr.h"

#include <cstring>

#include "rpc/rpc.h"

namespace rpc {

void NdrWriter::Align(size_t alignment) {
  while (Position() % alignment) m_buffer.push_back(0);
}

void NdrWriter::U8(std::uint8_t value) { Bytes(&value, 1); }

void NdrWriter::U16(std::uint16_t value) {
  Align(2);
  const std::uint8_t b[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
  Bytes(b, 2);
}

void NdrWriter::U32(std::uint32_t value) {
  Align(4);
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = std::uint8_t(value >> (8 * i));
  Bytes(b, 4);
}

void NdrWriter::U64(std::uint64_t value) {
  Align(8);
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = std::uint8_t(value >> (8 * i));
  Bytes(b, 8);
}

void NdrWriter::Bytes(const void* bytes, size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  if (m_sink && m_flushAt) {
    // A long run goes to the sink from where it lies: only the bytes that complete the waiting
    // ones, and the run's end, pass through the buffer.
    while (m_buffer.size() + size >= m_flushAt) {
      if (m_buffer.empty()) {
        const size_t taken = m_sink(p, size);
        if (taken == 0) break;
        p += taken;
        size -= taken;
        m_flushed += taken;
        continue;
      }
      const size_t added = m_flushAt - m_buffer.size();
      m_buffer.insert(m_buffer.end(), p, p + added);
      p += added;
      size -= added;
      const size_t before = m_flushed;
      Flush();
      if (m_flushed == before) break;
      // What the sink left of the bytes just added is still where it lay: read from there.
      if (m_buffer.size() <= added) {
        p -= m_buffer.size();
        size += m_buffer.size();
        m_buffer.clear();
      }
    }
  }
  m_buffer.insert(m_buffer.end(), p, p + size);
  if (m_sink && m_flushAt && m_buffer.size() >= m_flushAt) Flush();
}

// What the sink takes leaves the buffer in one move, however many fragments it was.
void NdrWriter::Flush() {
  size_t done = 0;
  while (m_buffer.size() - done >= m_flushAt) {
    const size_t taken = m_sink(m_buffer.data() + done, m_buffer.size() - done);
    if (taken == 0) break;
    done += taken;
  }
  m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(done));
  m_flushed += done;
}

void NdrWriter::TakePending(std::vector<std::uint8_t>& out) {
  m_flushed += m_buffer.size();
  out.swap(m_buffer);
  m_buffer.clear();
}

const std::uint8_t* NdrReader::Take(size_t size) {
  if (size > m_size - m_pos) RaiseException(RPC_X_BAD_STUB_DATA);
  const std::uint8_t* p = m_bytes + m_pos;
  m_pos += size;
  return p;
}

void NdrReader::Align(size_t alignment) {
  const size_t pad = (alignment - m_pos % alignment) % alignment;
  Take(pad);
}

std::uint8_t NdrReader::U8() { return *Take(1); }

std::uint16_t NdrReader::U16() {
  Align(2);
  const std::uint8_t* p = Take(2);
  return m_bigEndian ? std::uint16_t((p[0] << 8) | p[1]) : std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t NdrReader::U32() {
  Align(4);
  const std::uint8_t* p = Take(4);
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(p[i]) << (m_bigEndian ? 24 - 8 * i : 8 * i);
  return v;
}

std::uint64_t NdrReader::U64() {
  Align(8);
  const std::uint8_t* p = Take(8);
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t(p[i]) << (m_bigEndian ? 56 - 8 * i : 8 * i);
  return v;
}

void NdrReader::Record(void* out, size_t size, size_t alignment) {
  if (m_bigEndian) RaiseException(RPC_X_BAD_STUB_DATA);
  Align(alignment);
  Bytes(out, size);
}

void NdrReader::Bytes(void* out, size_t size) {
  const std::uint8_t* from = Take(size);
  // An empty field has no buffer to copy into (an empty string's data may be null).
  if (size) std::memcpy(out, from, size);
}

}  // namespace rpc
