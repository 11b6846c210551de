// The ICC profile reader (the walk over header and tag table, the block reads and the text tag
// parsers) and the LUT readers of stored bytes. The first byte picks the reader, the rest is its
// data. Profiles are only read: every byte a parser hands out is touched, so a pointer or length
// past the data is seen by the sanitizers. LUT lists and records are read, written, read again
// and written again; the second read must take exactly the bytes written and the writes must agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/archive.h"
#include "document/images/lut.h"
#include "icc/iccfuzz.h"
#include "icm/iccread.h"

namespace {

using namespace fuzz::icc;

[[noreturn]] void Finding(const char* reader, const char* what) {
  std::fprintf(stderr, "icc fuzz: %s: %s\n", reader, what);
  std::abort();
}

// Reads every byte, so that the compiler keeps the reads the sanitizers check.
volatile unsigned g_sink = 0;
void Touch(const void* data, size_t size) {
  const auto* p = static_cast<const BYTE*>(data);
  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i) sum += p[i];
  g_sink = g_sink + sum;
}

class MemorySource : public yvo::iccReader {
 public:
  MemorySource(const BYTE* data, size_t size, bool wantsBuffer)
      : m_data(data), m_size(size), m_wantsBuffer(wantsBuffer) {}
  int32_t Read(uint32_t offset, void** buffer, uint32_t size) override {
    if (!buffer) return -1;
    if (offset > m_size || size > m_size - offset) return -2;
    if (!*buffer) {
      if (m_wantsBuffer) return 3;
      *buffer = const_cast<BYTE*>(m_data + offset);
      return 0;
    }
    std::memcpy(*buffer, m_data + offset, size);
    return 0;
  }

 private:
  const BYTE* m_data;
  size_t m_size;
  bool m_wantsBuffer;
};

void UseText(const IccText& text) {
  Touch(text.ascii, text.asciiLength);
  Touch(text.script, text.scriptLength);
  for (const IccUnicodeText& unicode : text.unicode) {
    Touch(unicode.text, size_t(unicode.length) * 2);
    IccDecodeUnicode(unicode.text, unicode.length);
  }
  if (const IccUnicodeText* shown = IccPreferredUnicode(text)) IccDecodeUnicode(shown->text, shown->length);
}

void ParseTag(const BYTE* data, uint32_t size) {
  IccText text;
  const int32_t result = IccParseTextTag(data, size, text);
  if (result == 0)
    UseText(text);
  else if (result != -4 && result != -5)
    Finding("text-tag", "an answer outside the documented ones");
}

class Consumer : public yvo::iccReadFn {
 public:
  explicit Consumer(bool skipSome) : m_skipSome(skipSome) {}
  int32_t Header(BYTE* header) override {
    Touch(header, 128);
    return 0;
  }
  int32_t Tag(uint32_t signature, const BYTE* data, uint32_t size) override {
    if (!data) return m_skipSome && (signature & 1) ? 2 : 0;
    Touch(data, size);
    ParseTag(data, size);
    return 0;
  }

 private:
  bool m_skipSome;
};

void Walk(unsigned options, const BYTE* data, size_t size) {
  MemorySource source(data, size, (options & kWantsBuffer) != 0);
  Consumer consumer((options & kSkipSome) != 0);
  const int32_t result = IccReadProfile(source, (options & kHostOrder) ? ICC_READ_HOST_ORDER : 0, consumer);
  if (result != 0 && result != -2 && result != -3 && result != -4)
    Finding("walk", "an answer outside the documented ones");
}

// False when the reader refuses the data, as it must for damaged bytes.
template <class Read>
bool ReadRefusing(Read&& read) {
  try {
    read();
    return true;
  } catch (const Archive::Exception&) {
  }
  return false;
}

template <class T, class ReadFn, class WriteFn>
void RoundTrip(const char* name, const BYTE* data, size_t size, ReadFn read, WriteFn write) {
  ArchiveMemory in(data, int(size));
  T first;
  if (!ReadRefusing([&] { read(in, first); })) return;

  ArchiveMemory written(4096);
  try {
    write(written, first);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Finding(name, "a value that was read cannot be written");
  }
  ArchiveMemory again(written.GetData(), int(written.GetSize()));
  T second;
  try {
    read(again, second);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Finding(name, "the written form does not read");
  }
  if (again.GetPosition() != written.GetSize()) Finding(name, "the written form reads as a shorter record");
  ArchiveMemory rewritten(4096);
  write(rewritten, second);
  if (rewritten.GetSize() != written.GetSize() ||
      std::memcmp(rewritten.GetData(), written.GetData(), written.GetSize()) != 0)
    Finding(name, "read, write, read and write give other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The LUT records make the engine's LUT objects.
  if (FAILED(yvoImage::RegisterEngineClasses())) {
    std::fprintf(stderr, "icc fuzz: the engine classes do not register\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x7FFFFFFF) return 0;
  const unsigned reader = data[0] % kReaderCount;
  // Bytes of its own, so a reader that reads past them is seen by the sanitizers.
  std::vector<BYTE> bytes(data + 1, data + size);
  const BYTE* rest = bytes.empty() ? nullptr : bytes.data();
  switch (reader) {
    case kWalk:
      Walk(data[0] >> 2, rest, bytes.size());
      break;
    case kTextTag:
      ParseTag(rest, uint32_t(bytes.size()));
      break;
    case kLutList:
      RoundTrip<CLutList>("lut-list", rest, bytes.size(), CLutList::Read, CLutList::Write);
      break;
    case kLutRecord:
      RoundTrip<CLutRecord>("lut-record", rest, bytes.size(), CLutRecord::Read, CLutRecord::Write);
      break;
  }
  return 0;
}
