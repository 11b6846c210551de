// The Archive's primitives and the job file's model readers. The first byte picks the reader, the
// rest is its data: read, write what was read, read that again and write it again. The second
// read must take exactly the bytes written and the two writes must agree; anything else is a
// finding, as a crash is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archive/archivereaders.h"
#include "core/myexception.h"
#include "support/archiveroundtrip.h"

namespace {

[[noreturn]] void Finding(const char* reader, const char* what) {
  std::fprintf(stderr, "archive fuzz: %s: %s\n", reader, what);
  std::abort();
}

// False when the reader refuses the data, as it must for damaged bytes.
bool ReadRefusing(fuzz::ArchiveValue& value, Archive& ar) {
  try {
    value.Read(ar);
    return true;
  } catch (const Archive::Exception&) {
  } catch (const CMyException&) {
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x7FFFFFFF) return 0;
  const auto& readers = fuzz::ArchiveReaders();
  const auto& [name, make] = readers[data[0] % readers.size()];
  // Bytes of its own, so a reader that reads past them is seen by the sanitizers.
  std::vector<uint8_t> bytes(data + 1, data + size);
  ArchiveMemory in(bytes.data(), int(bytes.size()));

  auto first = make();
  if (!ReadRefusing(*first, in)) return 0;
  if (!first->Use()) Finding(name, "a value that reads cannot be used");

  auto second = make();
  fuzz::CheckArchiveRoundTrip([&](Archive& ar, bool again) { (again ? *second : *first).Write(ar); },
                              [&](Archive& ar) { second->Read(ar); },
                              [reader = name](const char* what) { Finding(reader, what); });
  return 0;
}
