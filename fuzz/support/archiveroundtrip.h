// The round trip every stored form must keep: a value that was read writes, its written form reads
// back whole, and writing that again gives the same bytes.
#pragma once

#include <cstdio>
#include <cstring>
#include <exception>

#include "core/archive.h"

namespace fuzz {

// write(ar, second) writes the first value read, or with second set the one read back;
// readSecond(ar) reads the value back; finding(what) reports and does not return.
template <class Write, class ReadSecond, class Finding>
void CheckArchiveRoundTrip(const Write& write, const ReadSecond& readSecond, const Finding& finding) {
  ArchiveMemory written(4096);
  try {
    write(written, false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    finding("a value that was read cannot be written");
  }
  ArchiveMemory again(written.GetData(), int(written.GetSize()));
  try {
    readSecond(again);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    finding("the written form does not read");
  }
  if (again.GetPosition() != written.GetSize()) finding("the written form reads as a shorter record");
  ArchiveMemory rewritten(4096);
  write(rewritten, true);
  if (rewritten.GetSize() != written.GetSize() ||
      std::memcmp(rewritten.GetData(), written.GetData(), written.GetSize()) != 0)
    finding("read, write, read and write give other bytes");
}

}  // namespace fuzz
