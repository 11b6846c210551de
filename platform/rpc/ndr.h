// Network data representation (little-endian integers, ASCII characters, IEEE floats) of the
// parameters of a call. Alignment is counted from the start of the call's stub data, so a
// writer keeps counting across the fragments it has already handed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace rpc {

class NdrWriter {
 public:
  // sink receives the bytes written so far whenever at least flushAt of them wait (0: never);
  // it may take fewer than offered (a multiple of 8 keeps later fragments aligned) and
  // answers how many it took.
  using Sink = std::function<size_t(const std::uint8_t* bytes, size_t size)>;

  NdrWriter() = default;
  NdrWriter(Sink sink, size_t flushAt) : m_sink(std::move(sink)), m_flushAt(flushAt) {}

  void Align(size_t alignment);
  void U8(std::uint8_t value);
  void U16(std::uint16_t value);
  void U32(std::uint32_t value);
  void U64(std::uint64_t value);
  void Bytes(const void* bytes, size_t size);
  // A record whose wire form is its memory form (natural alignment, little-endian fields).
  void Record(const void* bytes, size_t size, size_t alignment) {
    Align(alignment);
    Bytes(bytes, size);
  }

  // Position in the stub data.
  std::uint64_t Position() const { return m_flushed + m_buffer.size(); }
  // The bytes not yet handed to the sink.
  const std::vector<std::uint8_t>& Pending() const { return m_buffer; }
  void TakePending(std::vector<std::uint8_t>& out);

 private:
  void Flush();

  Sink m_sink;
  size_t m_flushAt = 0;
  std::vector<std::uint8_t> m_buffer;
  std::uint64_t m_flushed = 0;
};

// Reads stub data; running past its end or a wrong value raises RPC_X_BAD_STUB_DATA.
class NdrReader {
 public:
  // bigEndian: the sender's data representation has big-endian integers (its PDUs say so).
  NdrReader(const std::uint8_t* bytes, size_t size, bool bigEndian = false)
      : m_bytes(bytes), m_size(size), m_bigEndian(bigEndian) {}
  explicit NdrReader(const std::vector<std::uint8_t>& bytes, bool bigEndian = false)
      : NdrReader(bytes.data(), bytes.size(), bigEndian) {}

  void Align(size_t alignment);
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::uint64_t U64();
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  void Bytes(void* out, size_t size);
  // A record read as its memory form; from a big-endian sender, whose fields would need turning
  // one by one, it is refused as bad stub data rather than misread.
  void Record(void* out, size_t size, size_t alignment);
  // The next size bytes where they lie, passed over.
  const std::uint8_t* View(size_t size) { return Take(size); }
  size_t Position() const { return m_pos; }
  size_t Left() const { return m_size - m_pos; }

 private:
  const std::uint8_t* Take(size_t size);

  const std::uint8_t* m_bytes;
  size_t m_size;
  bool m_bigEndian;
  size_t m_pos = 0;
};

}  // namespace rpc
