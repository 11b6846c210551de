#include "designs/compressedbuffer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

std::optional<std::vector<BYTE>> DeflateToVector(const void* source, DWORD length, int level) {
  // compressBound works in uLong, so large inputs cannot wrap the capacity as a 32-bit sum would.
  uLongf size = compressBound(uLong(length));
  std::vector<BYTE> out(size);
  static const Bytef empty = 0;
  const Bytef* input = length ? static_cast<const Bytef*>(source) : &empty;
  if (compress2(out.data(), &size, input, uLong(length), level) != Z_OK) return std::nullopt;
  out.resize(size);
  return out;
}

std::optional<std::vector<BYTE>> InflateToVector(const void* source, DWORD length, size_t limit) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  static Bytef empty = 0;
  stream.next_in = length ? const_cast<Bytef*>(static_cast<const Bytef*>(source)) : &empty;
  stream.avail_in = uInt(length);

  // One byte more than the limit is room enough to see that the data goes past it.
  const size_t cap = limit < std::numeric_limits<size_t>::max() ? limit + 1 : limit;
  std::vector<BYTE> out(std::min(std::max<size_t>(size_t(length) * 16, 256), cap));
  size_t produced = 0;
  int rc = Z_OK;
  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= cap) {
        rc = Z_MEM_ERROR;
        break;
      }
      out.resize(out.size() > cap / 2 ? cap : out.size() * 2);
    }
    const size_t room = std::min<size_t>(out.size() - produced, std::numeric_limits<uInt>::max());
    stream.next_out = out.data() + produced;
    stream.avail_out = uInt(room);
    rc = inflate(&stream, Z_NO_FLUSH);
    produced += room - stream.avail_out;
    if (rc == Z_STREAM_END) break;
    // A stall with room left means the input ended before the stream did.
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && stream.avail_out == 0)) break;
    if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      rc = Z_DATA_ERROR;
      break;
    }
  }
  inflateEnd(&stream);
  if (rc != Z_STREAM_END || produced > limit) return std::nullopt;
  out.resize(produced);
  return out;
}
