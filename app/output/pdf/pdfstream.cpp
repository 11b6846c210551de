/*
 * Supplies stream bytes to the PDF writer from memory, a file or a text buffer. For buffered text,
 * the compression flag, length and data all rest on Prepare, so they match as long as nothing is
 * added to the buffer between asking for them and writing.
 */
#include "output/pdf/pdfstream.h"

#include <fstream>
#include <locale>

#include "designs/compressedbuffer.h"
#include "win32/codepage.h"
#include "win32/paths.h"

namespace pdf {

bool IndirectStreamObject::WriteData(std::ostream& out) const {
  if (m_count) out.write(static_cast<const char*>(m_bytes), std::streamsize(m_count));
  return true;
}

bool FileStreamObject::WriteData(std::ostream& out) const {
  std::ifstream in(win32::ToOsPath(win32::Utf8ToUtf16(m_path)), std::ios::binary);
  if (!in) return false;
  // Kept between calls: a fresh megabyte per picture costs more in page faults than the copy saves.
  thread_local std::vector<char> chunk(size_t(1) << 20);
  for (;;) {
    in.read(chunk.data(), std::streamsize(chunk.size()));
    // The last read usually falls short and sets the fail state, yet its bytes are valid, so they
    // are written before the state is tested.
    const std::streamsize got = in.gcount();
    if (got > 0) out.write(chunk.data(), got);
    if (!in) break;
  }
  return in.eof() && !in.bad();
}

BufferStreamObject::BufferStreamObject(bool compress) : m_compress(compress) {
  // Keeps a point as the decimal sign and no digit grouping, whatever the global locale.
  m_buffer.imbue(std::locale::classic());
}

int64_t BufferStreamObject::BufferSize() const {
  return int64_t(const_cast<std::ostringstream&>(m_buffer).tellp());
}

std::optional<std::vector<BYTE>> BufferStreamObject::Deflate(std::string_view text) const {
  return DeflateToVector(text.data(), DWORD(text.size()));
}

void BufferStreamObject::Prepare() const {
  const int64_t size = BufferSize();
  // The size marks whether the text has changed, which relies on it only ever being appended to.
  // The initial -1 makes the first call compress, and a failure is also remembered until the text
  // grows.
  if (!m_compress || size == m_compressedFrom) return;
  m_compressed.clear();
  m_compressFailed = false;
  if (size > 0) {
    if (auto bytes = Deflate(m_buffer.view()))
      m_compressed = std::move(*bytes);
    else
      m_compressFailed = true;
  }
  m_compressedFrom = size;
}

bool BufferStreamObject::IsCompressed() const {
  Prepare();
  return m_compress && !m_compressFailed;
}

int64_t BufferStreamObject::GetLength() const {
  return IsCompressed() ? int64_t(m_compressed.size()) : BufferSize();
}

bool BufferStreamObject::WriteData(std::ostream& out) const {
  // Empty text is written as no bytes at all, without a zlib header.
  if (GetLength() == 0) return true;
  if (IsCompressed()) {
    out.write(reinterpret_cast<const char*>(m_compressed.data()), std::streamsize(m_compressed.size()));
  } else {
    const std::string_view text = m_buffer.view();
    out.write(text.data(), std::streamsize(text.size()));
  }
  return true;
}

}  // namespace pdf
