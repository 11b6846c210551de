// The composite readers: a zlib blob, the arrangement text a job keeps per composite page, one
// composite record and the composites list. The first byte picks the reader, the rest is its data.
// Each value that reads is written, read again and written again: the second read must take
// exactly what was written and the two writes must agree; anything else is a finding, as a crash is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/myexception.h"
#include "designs/compositearrangement.h"
#include "designs/compressedbuffer.h"
#include "document/composites/compositestoredtext.h"
#include "document/compositeholder.h"
#include "document/compositeslist.h"
#include "support/archiveroundtrip.h"

namespace {

[[noreturn]] void Finding(const char* reader, const char* what) {
  std::fprintf(stderr, "composites fuzz: %s: %s\n", reader, what);
  std::abort();
}

void Inflate(const uint8_t* data, size_t size) {
  const auto expanded = InflateToVector(data, DWORD(size), kStoredTextLimit);
  if (!expanded) return;
  const auto packed = DeflateToVector(expanded->data(), DWORD(expanded->size()));
  if (!packed) Finding("inflate", "expanded bytes do not compress");
  const auto again = InflateToVector(packed->data(), DWORD(packed->size()), kStoredTextLimit);
  if (!again) Finding("inflate", "our own compressed bytes do not expand");
  if (*again != *expanded) Finding("inflate", "compress and expand give other bytes");
}

void Arrangement(const uint8_t* data, size_t size) {
  const CString text(CStringA(std::string(reinterpret_cast<const char*>(data), size)));
  const auto first = ArrangementFromText(text);
  if (first.empty()) return;
  const CString written = ArrangementToText(first);
  const auto second = ArrangementFromText(written);
  if (second.size() != first.size()) Finding("arrangement", "the written text does not read");
  if (ArrangementToText(second) != written)
    Finding("arrangement", "read, write, read and write give other text");
}

template <class T, auto ReadFn, auto WriteFn>
void Record(const char* name, const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  ArchiveMemory in(bytes.data(), int(bytes.size()));
  T first{};
  try {
    ReadFn(in, first);
  } catch (const Archive::Exception&) {
    return;
  } catch (const CMyException&) {
    return;
  }

  T second{};
  fuzz::CheckArchiveRoundTrip([&](Archive& ar, bool again) { WriteFn(ar, again ? second : first); },
                              [&](Archive& ar) { ReadFn(ar, second); },
                              [&](const char* what) { Finding(name, what); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x7FFFFFFF) return 0;
  // Bytes of their own, so a reader that reads past them is seen by the sanitizers.
  const std::vector<uint8_t> bytes(data + 1, data + size);
  const uint8_t* body = bytes.empty() ? nullptr : bytes.data();
  // Append only: a corpus input's first byte keeps naming the same reader.
  switch (data[0] % 4) {
    case 0:
      Inflate(body, bytes.size());
      break;
    case 1:
      Arrangement(body, bytes.size());
      break;
    case 2:
      Record<CCompositeHolder, static_cast<Archive& (*)(Archive&, CCompositeHolder&)>(ReadComposite),
             WriteComposite>("composite", body, bytes.size());
      break;
    case 3:
      Record<CCompositesList, ReadCompositesList, WriteCompositesList>("composites-list", body, bytes.size());
      break;
  }
  return 0;
}
