// Byte fixtures for stored records: spelled out field by field, independently of the writers.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/myexception.h"

namespace fixture {

using Bytes = std::vector<uint8_t>;

struct Spell {
  Bytes b;
  Spell& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Spell& u16(uint16_t v) { return raw(&v, 2); }
  Spell& u32(uint32_t v) { return raw(&v, 4); }
  Spell& f32(float v) { return raw(&v, 4); }
  Spell& f64(double v) { return raw(&v, 8); }
  // An Archive string of ASCII text (count byte, then the characters).
  Spell& str(const char* text) {
    u8(uint8_t(std::strlen(text)));
    return raw(text, std::strlen(text));
  }
  Spell& id(const char* text) { return u16(0x0100).str(text); }
  Spell& noValues() { return u16(0x0100).u32(0); }
  Spell& noDetails() { return u16(0x0100).u16(0x0100).u32(0).noValues(); }
  Spell& raw(const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
    return *this;
  }
  operator const Bytes&() const { return b; }
};

template <class F>
Bytes Written(F write) {
  ArchiveMemory ar(256);
  write(ar);
  return Bytes(ar.GetData(), ar.GetData() + ar.GetSize());
}

template <class F>
void ReadFrom(const Bytes& bytes, F read) {
  ArchiveMemory ar(bytes.data(), int(bytes.size()));
  read(ar);
}

// The message of what the call throws as E, or "" when it throws nothing.
template <class E, class F>
std::string Thrown(F call) {
  try {
    call();
  } catch (const E& e) {
    return e.what();
  }
  return "";
}

// The line a message gives for file, as "<file>(<line>)" after a space or a line break and closing
// the message (or the stream error's ": iostream stream error"); 0 when it names no such place.
inline int LineIn(const std::string& message, const std::string& file) {
  const std::string open = file + "(";
  for (size_t at = message.find(open); at != std::string::npos; at = message.find(open, at + 1)) {
    if (at != 0 && message[at - 1] != ' ' && message[at - 1] != '\n') continue;
    size_t end = at + open.size();
    long line = 0;
    while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end])) && line < 1000000)
      line = line * 10 + (message[end++] - '0');
    if (end == at + open.size() || end >= message.size() || message[end] != ')') continue;
    const std::string rest = message.substr(end + 1);
    if (rest.empty() || rest == ": iostream stream error") return int(line);
  }
  return 0;
}

}  // namespace fixture
