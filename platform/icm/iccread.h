// A small reader of ICC profiles (big-endian ICC.1 layout): a walk over the 128-byte header and
// the tag table, driven by a byte source and a consumer, and parsers of the text tag types.
// Nothing here throws apart from allocation failure; every problem is a result code:
//   0 complete, -3 not an ICC profile, -4 malformed, -5 a tag type that is not text;
//   the byte source's and the consumer's own answers are passed through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win32/types.h"

namespace yvo {

// Where the profile's bytes come from.
class iccReader {
 public:
  virtual ~iccReader() = default;
  // Reads size bytes at offset. When *buffer is set the bytes go there; when it is null the
  // source may point it at bytes of its own (answer 0) or answer 3 to ask for a buffer.
  // Answers: 0 done, 3 buffer wanted, -1 read error, -2 fewer bytes than asked.
  virtual int32_t Read(uint32_t offset, void** buffer, uint32_t size) = 0;
};

// What to do with the header and the tags.
class iccReadFn {
 public:
  virtual ~iccReadFn() = default;
  // The 128-byte header; 0 goes on, anything else ends the walk with it.
  virtual int32_t Header(BYTE* header) = 0;
  // First without data (2 skips the tag, 0 wants it, anything else ends the walk), then for a
  // wanted tag with its bytes (0 and 2 go on, anything else ends the walk).
  virtual int32_t Tag(uint32_t signature, const BYTE* data, uint32_t size) = 0;
};

}  // namespace yvo

// Four-character signature as the walk passes it without host order: the stored bytes read as
// a little-endian integer ("desc" arrives as 0x63736564).
constexpr uint32_t IccStoredSignature(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// One Unicode text of a text tag: big-endian UTF-16 inside the tag's bytes.
struct IccUnicodeText {
  WORD language = 0;
  WORD country = 0;
  DWORD length = 0;  // UTF-16 units, without a terminating zero
  const BYTE* text = nullptr;
};

// The texts of a parsed tag. Pointers refer to the tag's bytes, which the caller keeps alive.
struct IccText {
  DWORD asciiLength = 0;
  const char* ascii = nullptr;
  WORD scriptCode = 0;
  DWORD scriptLength = 0;
  const BYTE* script = nullptr;
  std::vector<IccUnicodeText> unicode;
};

// Flag bit 0: header fields and tag signatures in host order.
constexpr DWORD ICC_READ_HOST_ORDER = 1;

int32_t IccReadProfile(yvo::iccReader& reader, DWORD flags, yvo::iccReadFn& consumer);
// Reads a block, taking the source's own bytes when it offers them, otherwise into owned.
int32_t IccReadBlock(yvo::iccReader& reader, uint32_t offset, const BYTE*& data, uint32_t size,
                     std::unique_ptr<BYTE[]>& owned);
void IccSwapHeader(BYTE* header);

// Types "text", "desc" and "mluc"; -4 for malformed counts, -5 for other types.
int32_t IccParseTextTag(const BYTE* data, uint32_t size, IccText& text);
int32_t IccParseDescTag(const BYTE* data, uint32_t size, IccText& text);
int32_t IccParseMlucTag(const BYTE* data, uint32_t size, IccText& text);

// A Unicode text of a record: a leading FF FE keeps the rest as little-endian, a leading FE FF
// is skipped; without a mark the units are big-endian.
std::u16string IccDecodeUnicode(const BYTE* units, DWORD count);

// The Unicode record to show: en-US when there is one, else the first; null for none.
const IccUnicodeText* IccPreferredUnicode(const IccText& text);
