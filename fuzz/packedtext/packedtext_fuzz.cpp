// Packed texts of the job database (the chroma-key profiles): any stored bytes unpack without
// harm, and whatever unpacks survives packing and unpacking again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "document/thedocumentsql.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CStringA stored(reinterpret_cast<const char*>(data), int(size));
  const CStringA text = UnpackText(stored);
  if (UnpackText(PackText(text)) != text) {
    std::fprintf(stderr, "packedtext fuzz: a text did not survive packing\n");
    std::abort();
  }
  return 0;
}
