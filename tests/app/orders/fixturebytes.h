// Builds byte fixtures field by field, as the stored forms lay them out.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/archive.h"
#include "win32/codepage.h"
#include "win32/cstring.h"

class FixtureBytes {
 public:
  FixtureBytes& b(uint8_t v) {
    m_bytes.push_back(v);
    return *this;
  }
  FixtureBytes& w(uint16_t v) { return Raw(&v, 2); }
  FixtureBytes& l(int32_t v) { return Raw(&v, 4); }
  FixtureBytes& q(int64_t v) { return Raw(&v, 8); }
  FixtureBytes& d(double v) { return Raw(&v, 8); }
  // An ASCII text in the Archive's 8-bit string form (shorter than 255 characters).
  FixtureBytes& s(const std::string& text) {
    b(uint8_t(text.size()));
    return Raw(text.data(), text.size());
  }
  // An identifier: its schema word, then its text.
  FixtureBytes& id(const std::string& text) { return w(0x0100).s(text); }
  FixtureBytes& Append(const FixtureBytes& other) {
    m_bytes.insert(m_bytes.end(), other.m_bytes.begin(), other.m_bytes.end());
    return *this;
  }

  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  size_t Size() const { return m_bytes.size(); }
  // The first n bytes, for reads that end early.
  std::vector<uint8_t> Cut(size_t n) const {
    return std::vector<uint8_t>(m_bytes.begin(), m_bytes.begin() + n);
  }

 private:
  FixtureBytes& Raw(const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    m_bytes.insert(m_bytes.end(), c, c + n);
    return *this;
  }
  std::vector<uint8_t> m_bytes;
};

inline std::vector<uint8_t> ArchiveBytes(const ArchiveMemory& ar) {
  return std::vector<uint8_t>(ar.GetData(), ar.GetData() + ar.GetSize());
}

// Runs read over the bytes and answers the exception's text, or "" when it read through.
template <class Read>
std::string ReadFailure(const std::vector<uint8_t>& bytes, Read read) {
  ArchiveMemory ar(bytes.data(), int(bytes.size()));
  try {
    read(ar);
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::string();
}
