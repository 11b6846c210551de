// Byte fixtures for stored records: spelled out field by field, independently of the writers.
#pragma once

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

}  // namespace fixture
