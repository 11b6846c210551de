// Small helpers shared by the storage tests.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "storage/storage.h"

namespace storagetests {

// Holds one reference and releases it.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  // The source is left null, so one object alone releases the reference. No move assignment
  // exists, because the copy assignment is deleted and none is declared.
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // Releases whatever is held before handing out the slot, so reusing a Ref as an out parameter
  // does not leak. Taking its address for another purpose empties it too.
  T** operator&() {
    reset();
    return &p_;
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Widens byte by byte without decoding. The unsigned cast stops sign extension: byte 0xC3 becomes
// 0x00C3, not 0xFFC3.
inline std::u16string W(const std::filesystem::path& p) {
  std::u16string out;
  for (char c : p.string()) out += char16_t(static_cast<unsigned char>(c));
  return out;
}

// Repeatable bytes: the same seed gives the same sequence, and a shorter result is a prefix of a
// longer one. The unsigned arithmetic wraps by definition.
inline std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = char(x >> 16);
  }
  return s;
}

inline uint32_t Crc(const std::string& s) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

// A failed ASSERT returns from this helper alone; the calling test carries on.
inline void WriteAll(IStream* s, const std::string& bytes) {
  ULONG put = 0;
  ASSERT_EQ(S_OK, s->Write(bytes.data(), ULONG(bytes.size()), &put));
  ASSERT_EQ(bytes.size(), put);
}

// Uses EXPECT because ASSERT needs a void function. The seek makes the result independent of the
// current position, and a full read leaves the stream at its end.
inline std::string ReadAll(IStream* s) {
  STATSTG st{};
  EXPECT_EQ(S_OK, s->Stat(&st, STATFLAG_NONAME));
  std::string out(size_t(st.cbSize.QuadPart), '\0');
  LARGE_INTEGER zero{};
  EXPECT_EQ(S_OK, s->Seek(zero, STREAM_SEEK_SET, nullptr));
  ULONG got = 0;
  EXPECT_EQ(S_OK, s->Read(out.data(), ULONG(out.size()), &got));
  EXPECT_EQ(out.size(), got);
  return out;
}

constexpr DWORD kCreateTransacted = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE | STGM_TRANSACTED;
constexpr DWORD kCreateDirect = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD kOpenForWriting = STGM_TRANSACTED | STGM_SHARE_DENY_WRITE | STGM_READWRITE;
// STGM_READ is zero, so naming no access flag means reading.
constexpr DWORD kOpenReadOnly = STGM_SHARE_DENY_WRITE;
constexpr DWORD kChild = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD kChildRead = STGM_SHARE_EXCLUSIVE | STGM_READ;
constexpr DWORD kChildWrite = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD kCreateChild = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

// Puts a stream with the given bytes into a storage.
inline void PutStream(IStorage* stg, const char16_t* name, const std::string& bytes) {
  Ref<IStream> s;
  ASSERT_EQ(S_OK, stg->CreateStream(name, kCreateChild, 0, 0, &s));
  WriteAll(s.get(), bytes);
}

inline std::string GetStream(IStorage* stg, const char16_t* name) {
  Ref<IStream> s;
  HRESULT hr = stg->OpenStream(name, nullptr, kChildRead, 0, &s);
  EXPECT_EQ(S_OK, hr) << std::string(name, name + std::char_traits<char16_t>::length(name));
  // After a failed open the pointer is null, so the failure is recorded and an empty string
  // returned.
  return s ? ReadAll(s.get()) : std::string();
}

}  // namespace storagetests
