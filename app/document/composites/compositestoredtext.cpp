/*
 * Converts composite text between its wide and narrow forms, packs long texts for storage, and
 * writes and reads a tweak map as one run of text. Packing compresses before it encodes, and
 * unpacking takes the two steps backwards. The tweak writer narrows item names to UTF-8 and the
 * reader widens them again through the matching function. Nothing is kept between calls. Failures
 * found here are thrown as CMyException, except that packed data which cannot be expanded reads as
 * an empty text.
 */
#include "document/composites/compositestoredtext.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "core/base64.h"
#include "core/myexception.h"
#include "designs/compressedbuffer.h"
#include "win32/codepage.h"

namespace {

// Lead bytes C0 and C1 are refused because they could only start overlong forms. The bytes E2 82
// AC, for example, gather to 02, then 82, then 20AC, which is in range for a three-byte form.
bool CompIsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its absent bytes would be read.
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

void CompAppendNumber(std::string& out, double value) {
  char buffer[64];
  // Six significant digits, whatever the locale: 0.1234567 is written as 0.123457, so a frame read
  // back can differ slightly from the one written.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  out.append(buffer, result.ptr);
}

[[noreturn]] void CompTweakTextFails(int line) { throw CMyException(E_FAIL, "E_FAIL", __FILE__, line); }

}  // namespace

CString WidenCompositeText(std::string_view bytes) {
  if (CompIsValidUtf8(bytes)) return CString(win32::Utf8ToUtf16(bytes));
  return CString(win32::MultiByteToUtf16(bytes, 1252));
}

std::string NarrowCompositeText(const CString& text) { return win32::Utf16ToUtf8(text.GetStdString()); }

std::string EncodeStoredText(std::string_view text) {
  if (text.empty()) return std::string();
  auto packed = DeflateToVector(text.data(), DWORD(text.size()));
  if (!packed) throw CMyException(E_OUTOFMEMORY, "E_OUTOFMEMORY", __FILE__, __LINE__);
  return Base64Encode(packed->data(), packed->size(), true).GetStdString();
}

std::string DecodeStoredText(std::string_view value) {
  std::vector<BYTE> bytes;
  if (!Base64Decode(value.data(), value.size(), bytes)) return std::string(value);
  auto text = InflateToVector(bytes.data(), DWORD(bytes.size()), kStoredTextLimit);
  if (!text) return std::string();
  return std::string(text->begin(), text->end());
}

std::string FormatTweakText(const CTweakMap& map) {
  std::string out;
  for (const auto& [name, frame] : map) {
    out += NarrowCompositeText(name);
    out += ": ";
    char units[16];
    out.append(units, std::to_chars(units, units + sizeof units, frame.units).ptr);
    for (double value : {frame.x, frame.y, frame.width, frame.height, frame.angle}) {
      out += ' ';
      CompAppendNumber(out, value);
    }
    out += ' ';
  }
  return out;
}

void ReadTweakText(std::string_view text, CTweakMap& map) {
  size_t pos = 0;
  auto skipSpace = [&] {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  };
  auto readNumber = [&](auto& value) {
    skipSpace();
    const char* first = text.data() + pos;
    const char* last = text.data() + text.size();
    // from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over first.
    if (first < last && *first == '+') ++first;
    auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc()) CompTweakTextFails(__LINE__);
    pos = size_t(result.ptr - text.data());
  };
  for (;;) {
    skipSpace();
    if (pos >= text.size()) return;
    const size_t colon = text.find(':', pos);
    if (colon == std::string_view::npos) CompTweakTextFails(__LINE__);
    const std::string_view name = text.substr(pos, colon - pos);
    size_t characters = 0;
    // Continuation bytes are left out of the count, so a two-byte letter counts once towards the
    // limit of 128.
    for (char c : name)
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    if (characters > 128) CompTweakTextFails(__LINE__);
    pos = colon + 1;
    CTweakFrame frame;
    readNumber(frame.units);
    for (double* value : {&frame.x, &frame.y, &frame.width, &frame.height, &frame.angle}) readNumber(*value);
    // An entry without a name is dropped only after its six numbers are read, so that pos already
    // stands at the next entry. Its units are not checked.
    if (name.empty()) continue;
    if (frame.units < 2 || frame.units > 4) CompTweakTextFails(__LINE__);
    map.emplace(WidenCompositeText(name), frame);
  }
}
