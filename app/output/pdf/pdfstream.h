// Sources of stream data for the PDF writer.
#pragma once

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "win32/types.h"

namespace pdf {

class StreamObject {
 public:
  virtual ~StreamObject() = default;
  // Whether the data is Flate-compressed.
  virtual bool IsCompressed() const { return false; }
  // False when the data's own source failed; the writer checks its output itself.
  virtual bool WriteData(std::ostream& out) const = 0;
  // The byte count, or -1 when it is known only after writing.
  virtual int64_t GetLength() const { return -1; }
};

// For images whose data stays in an outside file.
class EmptyStreamObject : public StreamObject {
 public:
  bool WriteData(std::ostream&) const override { return true; }
  int64_t GetLength() const override { return 0; }
};

// The caller's bytes, which must outlive the writing of the stream.
class IndirectStreamObject : public StreamObject {
 public:
  IndirectStreamObject(const void* bytes, size_t count) : m_bytes(bytes), m_count(count) {}
  bool WriteData(std::ostream& out) const override;
  int64_t GetLength() const override { return int64_t(m_count); }

 private:
  const void* m_bytes;
  size_t m_count;
};

// A whole file (8-bit path, UTF-8), copied when the stream is written and never held in memory.
class FileStreamObject : public StreamObject {
 public:
  explicit FileStreamObject(std::string path) : m_path(std::move(path)) {}
  bool WriteData(std::ostream& out) const override;

 private:
  std::string m_path;
};

// A file's bytes held in memory (the caller's, which must outlive the writing of the stream),
// written as FileStreamObject writes the file: the length follows the data.
class FileBytesStreamObject : public IndirectStreamObject {
 public:
  using IndirectStreamObject::IndirectStreamObject;
  int64_t GetLength() const override { return -1; }
};

// Text the owner writes into, optionally Flate-compressed; compressed once per buffer size, so the
// length and the data cost one compression.
class BufferStreamObject : public StreamObject {
 public:
  explicit BufferStreamObject(bool compress);

  // Numbers go in the C locale with the default six significant digits.
  std::ostream& Stream() { return m_buffer; }
  std::string_view GetText() const { return m_buffer.view(); }
  // False as well when compression failed: the data then goes out plain.
  bool IsCompressed() const override;
  bool WriteData(std::ostream& out) const override;
  int64_t GetLength() const override;

 protected:
  // zlib format at the default level; empty on failure.
  virtual std::optional<std::vector<BYTE>> Deflate(std::string_view text) const;

 private:
  void Prepare() const;
  int64_t BufferSize() const;

  std::ostringstream m_buffer;
  bool m_compress;
  mutable std::vector<BYTE> m_compressed;
  mutable int64_t m_compressedFrom = -1;  // the buffer size m_compressed was made at
  mutable bool m_compressFailed = false;
};

}  // namespace pdf
