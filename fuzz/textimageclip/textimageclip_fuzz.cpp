// The text-and-image clipboard block: any bytes decode without harm; a block that decodes encodes
// again to one that decodes to the same text, runs and paragraphs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/textimageclip.h"

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

template <typename Format>
bool SameRecords(const std::vector<std::pair<uint32_t, Format>>& a,
                 const std::vector<std::pair<uint32_t, Format>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first || std::memcmp(&a[i].second, &b[i].second, sizeof(Format)) != 0)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  TextImageClip clip;
  if (!DecodeTextImageClip(data, size, clip)) return 0;
  const std::vector<uint8_t> block = EncodeTextImageClip(clip);
  TextImageClip again;
  if (!DecodeTextImageClip(block.data(), block.size(), again)) Finding("an encoded block does not decode");
  if (again.text != clip.text || !SameRecords(again.runs, clip.runs) ||
      !SameRecords(again.paragraphs, clip.paragraphs))
    Finding("a block changes on the way round");
  return 0;
}
