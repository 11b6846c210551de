// The order records' readers: the order table in all its stored versions, an order item's
// identification, offer and products, payments, the package price list and the pre-order tables
// with their options text; any input is also walked as stored pre-order tables. The first byte
// picks the reader, the rest is its data: read, use, and where a writer exists write what was read,
// read that again and write it again. The second read must take exactly the bytes written and the
// two writes must agree; anything else is a finding, as a crash is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/myexception.h"
#include "orders/orderreaders.h"
#include "support/archiveroundtrip.h"

namespace {

[[noreturn]] void Finding(const char* reader, const char* what) {
  std::fprintf(stderr, "orders fuzz: %s: %s\n", reader, what);
  std::abort();
}

// False when the reader refuses the data, as it must for damaged bytes.
bool ReadRefusing(fuzz::OrderValue& value, Archive& ar) {
  try {
    value.Read(ar);
    return true;
  } catch (const Archive::Exception&) {
  } catch (const CMyException&) {
    // The package list's duplicate codes.
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x7FFFFFFF) return 0;
  const auto& readers = fuzz::OrderReaders();
  const auto& [name, make] = readers[data[0] % readers.size()];
  // Bytes of its own, so a reader that reads past them is seen by the sanitizers.
  std::vector<uint8_t> bytes(data + 1, data + size);
  ArchiveMemory in(bytes.data(), int(bytes.size()));
  // The check of a job's flat pre-order form walks stored table bytes as they come from the file.
  StoredFlatFormMatches(bytes.data(), bytes.size(), bytes.data(), bytes.size());

  auto first = make();
  if (!ReadRefusing(*first, in)) return 0;
  first->Use();
  if (!first->Writable()) return 0;

  auto second = make();
  fuzz::CheckArchiveRoundTrip([&](Archive& ar, bool again) { (again ? *second : *first).Write(ar); },
                              [&](Archive& ar) { second->Read(ar); },
                              [reader = name](const char* what) { Finding(reader, what); });
  return 0;
}
