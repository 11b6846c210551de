/*
 * Turns the bytes of a bitmap resource into a new 32-bit section. LoadImageW brings the name into
 * a key, asks the map of shared bitmaps if LR_SHARED is given, and otherwise finds the resource
 * and hands it to ReadBitmap, which checks the header, decodes into a QImage, stretches it and
 * copies it into the section. Failures found here go through Fail, which sets the last error and
 * answers null.
 */
#include "afx/loadimage.h"

#include <QImage>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "afx/syscolor.h"
#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/resources.h"

namespace {

// Loads share a bitmap only when all these fields agree, so the same resource at another size or
// with mapped colours has its own entry.
struct SharedKey {
  HINSTANCE instance;
  WORD id;
  std::u16string name;  // upper case; empty for a number
  int cx, cy;
  UINT flags;
  bool operator<(const SharedKey& o) const {
    return std::tie(instance, id, name, cx, cy, flags) <
           std::tie(o.instance, o.id, o.name, o.cx, o.cy, o.flags);
  }
};

std::mutex& SharedLock() {
  static std::mutex lock;
  return lock;
}

std::map<SharedKey, HBITMAP>& Shared() {
  static std::map<SharedKey, HBITMAP> shared;
  return shared;
}

// Built byte by byte, lowest first, so the data needs no alignment.
uint32_t Read32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t Read16(const BYTE* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Blue, green, red in place of one of the three greys.
void Map3DColor(BYTE* bgr) {
  if (bgr[0] != bgr[1] || bgr[1] != bgr[2]) return;
  int index;
  switch (bgr[0]) {
    case 128:
      index = COLOR_3DSHADOW;
      break;
    case 192:
      index = COLOR_3DFACE;
      break;
    case 223:
      index = COLOR_3DLIGHT;
      break;
    default:
      return;
  }
  const COLORREF color = GetSysColor(index);
  bgr[0] = GetBValue(color);
  bgr[1] = GetGValue(color);
  bgr[2] = GetRValue(color);
}

HBITMAP Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// A 32-bit top-down section from the resource's bytes.
HBITMAP ReadBitmap(const BYTE* data, DWORD size, int cx, int cy, bool map3D) {
  // The fixed fields read below reach up to byte 35, so the size has to be checked before the
  // first read.
  if (size < 40) return Fail(ERROR_INVALID_DATA);
  const DWORD headerSize = Read32(data);
  const int width = (int32_t)Read32(data + 4);
  const int rawHeight = (int32_t)Read32(data + 8);
  const int bpp = Read16(data + 14);
  const DWORD compression = Read32(data + 16);
  const DWORD used = Read32(data + 32);
  const int height = rawHeight < 0 ? -rawHeight : rawHeight;
  if (headerSize < 40 || headerSize > size || width <= 0 || height <= 0 || width > 32767 || height > 32767 ||
      compression != BI_RGB || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
    return Fail(ERROR_INVALID_DATA);
  // A count of 0 means the full table, 16 entries for 4 bits. With 24 or 32 bits a table is
  // optional, but its entries still have to be skipped to reach the pixels.
  const DWORD colors = bpp <= 8 ? (used ? used : 1u << bpp) : used;
  if (bpp <= 8 && colors > (1u << bpp)) return Fail(ERROR_INVALID_DATA);
  // Dividing the space left avoids the overflow that multiplying a huge count by 4 could cause;
  // headerSize was already found to be no larger than size.
  if (colors > (size - headerSize) / 4) return Fail(ERROR_INVALID_DATA);
  std::vector<BYTE> table(data + headerSize, data + headerSize + (size_t)colors * 4);
  const BYTE* bits = data + headerSize + (size_t)colors * 4;
  // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words,
  // so 32 bytes.
  const size_t stride = (((size_t)width * bpp + 31) / 32) * 4;
  if ((size_t)(data + size - bits) < stride * (size_t)height) return Fail(ERROR_INVALID_DATA);
  if (map3D && bpp <= 8)
    for (DWORD i = 0; i < colors; ++i) Map3DColor(&table[(size_t)i * 4]);

  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    // A negative height in the header means top row first. Otherwise the rows are turned: with
    // height 5, y 0 reads row 4.
    const BYTE* row = bits + stride * (size_t)(rawHeight < 0 ? y : height - 1 - y);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      BYTE bgr[3];
      if (bpp <= 8) {
        const int bit = x * bpp;
        // The leftmost pixel sits in the highest bits. With 4 bits, x = 2 starts at bit 8, so byte
        // 1 is shifted right by 4. An index beyond a short table gives black.
        const DWORD index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        if (index < colors)
          std::memcpy(bgr, &table[(size_t)index * 4], 3);
        else
          bgr[0] = bgr[1] = bgr[2] = 0;
      } else {
        std::memcpy(bgr, row + (size_t)x * (bpp / 8), 3);
        // Bitmaps with a table had their greys replaced there, so only direct colours are mapped
        // pixel by pixel.
        if (map3D) Map3DColor(bgr);
      }
      out[x] = qRgb(bgr[2], bgr[1], bgr[0]);
    }
  }
  // A side given as 0 keeps its own length: 16 by 16 with cx 32 and cy 0 becomes 32 by 16. The
  // fast transformation repeats or drops pixels and blends no new colours.
  if (cx > 0 || cy > 0)
    image = image.scaled(cx > 0 ? cx : width, cy > 0 ? cy : height, Qt::IgnoreAspectRatio,
                         Qt::FastTransformation);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = image.width();
  // The negative height asks for a top-down section, which lets the rows be copied in the image's
  // order.
  info.bmiHeader.biHeight = -image.height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* section = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &section, nullptr, 0);
  if (!bitmap || !section) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  // Both are blue-green-red-x words, top row first, without padding.
  for (int y = 0; y < image.height(); ++y)
    std::memcpy((BYTE*)section + (size_t)y * image.width() * 4, image.constScanLine(y),
                (size_t)image.width() * 4);
  return bitmap;
}

}  // namespace

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (type != IMAGE_BITMAP || !name || cx < 0 || cy < 0) return Fail(ERROR_INVALID_PARAMETER);
  // Of the flags only LR_LOADMAP3DCOLORS changes the pixels, so it alone belongs in the key.
  SharedKey key{instance, 0, {}, cx, cy, flags & LR_LOADMAP3DCOLORS};
  if (IS_INTRESOURCE(name)) {
    key.id = (WORD)(ULONG_PTR)name;
  } else if (name[0] == u'#') {
    // "#12" is the resource 12, read as the resource functions read it.
    unsigned id = 0;
    // Reading stops at the first character that is no digit, so "#12ab" gives 12 as well.
    for (LPCWSTR p = name + 1; *p >= u'0' && *p <= u'9'; ++p) id = id * 10 + (unsigned)(*p - u'0');
    key.id = (WORD)id;
  } else {
    key.name = name;
    // In upper case, names that differ only in case find the same shared bitmap.
    CharUpperBuffW(key.name.data(), (DWORD)key.name.size());
  }
  // For a shared load the lock is held from the lookup until the return, so two threads cannot
  // both miss the entry and load the bitmap twice. Other loads do not take it.
  std::unique_lock<std::mutex> lock(SharedLock(), std::defer_lock);
  if (flags & LR_SHARED) {
    lock.lock();
    auto it = Shared().find(key);
    if (it != Shared().end()) return it->second;
  }
  HRSRC found = FindResourceW(instance, name, RT_BITMAP);
  if (!found) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
  const BYTE* data = (const BYTE*)LockResource(LoadResource(instance, found));
  if (!data) return Fail(ERROR_INVALID_DATA);
  HBITMAP bitmap = ReadBitmap(data, SizeofResource(instance, found), cx, cy, flags & LR_LOADMAP3DCOLORS);
  // Only a success is stored; after a failure the next shared load tries again.
  if (bitmap && (flags & LR_SHARED)) Shared()[key] = bitmap;
  return bitmap;
}
