// Helpers shared by the communication library's tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "trelby/binarybuffer.h"
#include "trelby/logif.h"

namespace commtest {

// A loopback port that the system had free a moment ago, as text.
inline std::string FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(s);
  return std::to_string(ntohs(sa.sin_port));
}

// Inactive and dropping every line, so that servers and loops run without building log lines.
class QuietLog : public qel::CLogIF {
 public:
  QuietLog() { SetActive(false); }
  void Add(const std::u16string&) const override {}
  void Add(const char16_t*) const override {}
  void Add(const std::string&) const override {}
  void Add(const char*) const override {}
  const char* GetDescription() const override { return "quiet"; }
  qel::CLogIF* Clone() const override { return new QuietLog(*this); }
};

inline std::string Bytes(const qel::CBinaryBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
}

inline qel::CBinaryBuffer Buffer(const std::string& s) {
  qel::CBinaryBuffer b;
  if (!s.empty()) b.Append(s.data(), static_cast<unsigned>(s.size()));
  return b;
}

// Keeps every line in memory; clones share the lines, as the client keeps a clone.
class MemoryLog : public qel::CLogIF {
 public:
  struct Lines {
    std::mutex lock;
    std::vector<std::string> lines;
  };
  MemoryLog() : m_lines(std::make_shared<Lines>()) {}
  void Add(const std::u16string& text) const override { Add(std::string(text.begin(), text.end())); }
  void Add(const char16_t* text) const override { Add(std::u16string(text)); }
  void Add(const std::string& text) const override {
    std::lock_guard<std::mutex> g(m_lines->lock);
    m_lines->lines.push_back(text);
  }
  void Add(const char* text) const override { Add(std::string(text ? text : "")); }
  const char* GetDescription() const override { return "memory"; }
  qel::CLogIF* Clone() const override { return new MemoryLog(*this); }
  std::vector<std::string> Lines_() const {
    std::lock_guard<std::mutex> g(m_lines->lock);
    return m_lines->lines;
  }
  bool Contains(const std::string& part) const {
    for (const auto& l : Lines_())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  std::shared_ptr<Lines> m_lines;
};

}  // namespace commtest
