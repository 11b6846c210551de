// Small pictures the program draws itself, as packed 24-bit bottom-up bitmaps.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "win32/types.h"

// A BITMAPINFOHEADER followed by the rows; `colourAt` gets x and y counted from the top left.
inline std::vector<BYTE> DrawnDib24(int width, int height,
                                    const std::function<COLORREF(int x, int y)>& colourAt) {
  const int stride = ((width * 3 + 3) / 4) * 4;
  std::vector<BYTE> bytes(40 + (size_t)stride * height, 0);
  auto put32 = [&bytes](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (BYTE)(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, (uint32_t)width);
  put32(8, (uint32_t)height);
  bytes[12] = 1;
  bytes[14] = 24;
  for (int row = 0; row < height; ++row) {
    BYTE* line = bytes.data() + 40 + (size_t)row * stride;
    for (int x = 0; x < width; ++x) {
      const COLORREF colour = colourAt(x, height - 1 - row);
      line[x * 3 + 0] = GetBValue(colour);
      line[x * 3 + 1] = GetGValue(colour);
      line[x * 3 + 2] = GetRValue(colour);
    }
  }
  return bytes;
}
