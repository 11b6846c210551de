// Pieces of the synthetic print job that the sink benchmarks share: the page count, the source
// pictures and the engine's objects.
#pragma once

#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "com/atlbase.h"

// VELMORA_BENCH_PAGES, else 2.
inline int SinkBenchPages() {
  const char* pages = std::getenv("VELMORA_BENCH_PAGES");
  return pages ? std::max(1, std::atoi(pages)) : 2;
}

// A JPEG of a pattern that differs by seed, so no two sources decode alike.
inline std::vector<unsigned char> SinkBenchJpeg(int width, int height, int seed) {
  std::vector<unsigned char> pixels(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &pixels[(size_t(y) * width + x) * 3];
      p[0] = (unsigned char)((x + seed * 37) & 255);
      p[1] = (unsigned char)((y + seed * 11) & 255);
      p[2] = (unsigned char)(((x ^ y) + seed) & 255);
    }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
  std::vector<unsigned char> bytes(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

template <class T>
CComPtr<T> SinkBenchMake(REFCLSID clsid) {
  CComPtr<T> object;
  CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<T>(), reinterpret_cast<void**>(&object));
  return object;
}
