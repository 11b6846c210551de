/*
 * Loads a tool bar's buttons and picture strip from resources and derives the hot and disabled
 * images from the normal ones pixel by pixel. LoadToolBar drives the work: it sets buttons and
 * sizes, picks a colour depth, rebuilds the image lists, has LoadBitmapImages fill them, and
 * attaches them to the control last. The chosen depth, kept in m_depth, decides whether the bitmap
 * goes in as it is or is unpacked into rows, recoloured and turned back into bitmaps. The
 * pictures' own format then settles whether transparency comes from alpha or from a mask colour.
 */
#include "controls/alphatoolbar.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "afx/winapp.h"
#include "win32/resources.h"

namespace {

// Light grey marks the transparent pixels of pictures without alpha. The pixel loop in
// LoadBitmapImages tests for the same 192, 192, 192, so the two must change together.
constexpr COLORREF kAlphaToolBarMask = RGB(192, 192, 192);

// A bitmap resource's pixels as top-down rows of 3 or 4 bytes per pixel (blue, green, red[, alpha]).
struct AlphaToolBarPixels {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
  std::vector<BYTE> rows;
  // Does no range check; x and y must lie inside width and height. With a width of 10 and 3 bytes
  // per pixel, pixel (2, 1) starts at byte 36.
  BYTE* Pixel(int x, int y) {
    return rows.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(bytesPerPixel);
  }
};

bool AlphaToolBarReadBitmap(UINT id, int wantBytes, AlphaToolBarPixels& out, int& sourceBits) {
  HMODULE module = AfxGetResourceHandle();
  HRSRC found = ::FindResource(module, MAKEINTRESOURCE(id), RT_BITMAP);
  if (!found) return false;
  const BYTE* data = (const BYTE*)::LockResource(::LoadResource(module, found));
  const DWORD size = ::SizeofResource(module, found);
  if (!data || size < 40) return false;
  // The header is put together byte by byte, low byte first, so the resource data needs no
  // particular alignment.
  auto read32 = [data](size_t at) {
    return int32_t(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t(data[at + 3]) << 24);
  };
  const int headerSize = read32(0);
  const int width = read32(4);
  const int rawHeight = read32(8);
  const int bits = data[14] | data[15] << 8;
  const int compression = read32(16);
  // A negative height marks a bitmap stored top-down, so the sign is kept in rawHeight for the row
  // order and only the size is used here.
  const int height = rawHeight < 0 ? -rawHeight : rawHeight;
  // Accepts uncompressed 24-bit and 32-bit pictures only, which have no palette to skip between
  // header and pixels.
  if (headerSize < 40 || width <= 0 || height <= 0 || width > 32767 || height > 32767 || compression != 0 ||
      (bits != 24 && bits != 32))
    return false;
  // Stored rows are padded to 4 bytes: 5 pixels at 24 bits take 15 bytes and occupy 16.
  const size_t stride = (size_t(width) * size_t(bits) / 8 + 3) / 4 * 4;
  // A resource too short for its claimed size is refused here, before the copy loop reads any row.
  if (size_t(headerSize) + stride * size_t(height) > size) return false;
  sourceBits = bits;
  // Four bytes come out only when the caller asks for them and the picture has them. A 32-bit
  // picture read as 3 bytes loses its alpha, since the copy takes just the first three bytes of
  // each pixel.
  const int want = wantBytes == 4 && bits == 32 ? 4 : 3;
  out.width = width;
  out.height = height;
  out.bytesPerPixel = want;
  out.rows.assign(size_t(width) * size_t(height) * size_t(want), 0);
  for (int y = 0; y < height; ++y) {
    // Turns bottom-up storage into top-down rows: with a height of 16, row 0 is read from stored
    // row 15.
    const BYTE* row = data + headerSize + stride * size_t(rawHeight > 0 ? height - 1 - y : y);
    for (int x = 0; x < width; ++x)
      std::memcpy(out.Pixel(x, y), row + size_t(x) * size_t(bits / 8), size_t(want));
  }
  return true;
}

// A section of the pixels' format (bottom-up, rows padded to 4 bytes).
bool AlphaToolBarMakeSection(AlphaToolBarPixels& pixels, CBitmap& bitmap) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = pixels.width;
  info.bmiHeader.biHeight = pixels.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = WORD(pixels.bytesPerPixel * 8);
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP handle = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!handle || !bits) return false;
  const size_t stride = (size_t(pixels.width) * size_t(pixels.bytesPerPixel) + 3) / 4 * 4;
  // The positive biHeight makes the section bottom-up, so row 0 of the pixels is written to the
  // last stored row.
  for (int y = 0; y < pixels.height; ++y)
    std::memcpy(static_cast<BYTE*>(bits) + stride * size_t(pixels.height - 1 - y), pixels.Pixel(0, y),
                size_t(pixels.width) * size_t(pixels.bytesPerPixel));
  bitmap.Attach(handle);
  return true;
}

}  // namespace

std::function<int()>& CAlphaToolBar::CommonControlsVersion() {
  // Our controls draw 32-bit images with alpha, as version 6 of the common controls does.
  static std::function<int()> version = [] { return 6; };
  return version;
}

// A power curve that darkens the middle tones and leaves 0 and 255 alone: 128 becomes 97.
BYTE CAlphaToolBar::HotComponent(BYTE value) { return BYTE(std::pow(value / 255.0, 1.4) * 255.0); }

// Weighs the components into a brightness and takes its square root, which lightens dark colours
// so the image looks faded. Pure red has a brightness of 0.299 and gives grey 139.
BYTE CAlphaToolBar::DisabledGrey(BYTE red, BYTE green, BYTE blue) {
  return BYTE(std::pow((green * 0.587 + red * 0.299 + blue * 0.114) / 255.0, 0.5) * 255.0);
}

CAlphaToolBar::~CAlphaToolBar() {
  // The control lets go of the lists first, because the members holding them are destroyed right
  // after this body.
  SetImageList(nullptr);
  SetHotImageList(nullptr);
  SetDisabledImageList(nullptr);
}

void CAlphaToolBar::DeleteImageLists() {
  m_normalList.DeleteImageList();
  m_hotList.DeleteImageList();
  m_disabledList.DeleteImageList();
}

BOOL CAlphaToolBar::LoadToolBar(UINT id, int alphaMode) {
  CToolBarData data;
  if (!ReadToolBarResource(id, data)) return FALSE;
  std::vector<UINT> ids(data.items.begin(), data.items.end());
  if (!SetButtons(ids.data(), int(ids.size()))) return FALSE;
  // A button is 8 wider and 7 taller than its image, so a 16 by 15 image gets a 24 by 22 button.
  SetSizes(CSize(data.wWidth + 8, data.wHeight + 7), CSize(data.wWidth, data.wHeight));
  // Clears the lists of an earlier load, so that Create starts from empty ones when the tool bar
  // is loaded again.
  DeleteImageLists();
  const bool alpha = alphaMode == 1;
  m_depth = 4;
  if (alpha) {
    const std::function<int()>& version = CommonControlsVersion();
    // An empty version function counts as old controls and gives 24 bits.
    m_depth = version && version() > 5 ? 32 : 24;
  }
  // The depth doubles as the list's colour flag, since ILC_COLOR4, ILC_COLOR24 and ILC_COLOR32
  // have the values 4, 24 and 32.
  const UINT flags = UINT(m_depth) | ILC_MASK;
  const int count = int(ids.size());
  m_normalList.Create(data.wWidth, data.wHeight, flags, count, 1);
  if (alpha) {
    m_hotList.Create(data.wWidth, data.wHeight, flags, count, 1);
    m_disabledList.Create(data.wWidth, data.wHeight, flags, count, 1);
  }
  // Must come after the lists are created and m_depth is set, as it reads the depth and adds to
  // the lists.
  if (!LoadBitmapImages(id)) return FALSE;
  SetImageList(&m_normalList);
  SetHotImageList(alpha ? &m_hotList : nullptr);
  SetDisabledImageList(alpha ? &m_disabledList : nullptr);
  return TRUE;
}

bool CAlphaToolBar::LoadBitmapImages(UINT id) {
  // The 16-colour route fills the normal list alone; LoadToolBar creates no other list at this
  // depth.
  if (m_depth == 4) {
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id)) return false;
    return m_normalList.Add(&bitmap, kAlphaToolBarMask) >= 0;
  }
  AlphaToolBarPixels pixels;
  int sourceBits = 0;
  if (!AlphaToolBarReadBitmap(id, m_depth == 32 ? 4 : 3, pixels, sourceBits)) return false;
  // Follows the pixels read, not m_depth: a 24-bit picture loaded at depth 32 still takes the mask
  // colour route.
  const bool withAlpha = pixels.bytesPerPixel == 4;

  // Starting from full copies carries over the alpha bytes and the skipped mask pixels, which the
  // loop below doesn't write.
  AlphaToolBarPixels disabled = pixels, hot = pixels;
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x) {
      const BYTE* source = pixels.Pixel(x, y);
      // The mask colour of a 24-bit picture stays as it is, so that it still masks.
      if (!withAlpha && source[0] == 192 && source[1] == 192 && source[2] == 192) continue;
      BYTE* grey = disabled.Pixel(x, y);
      grey[0] = grey[1] = grey[2] = DisabledGrey(source[2], source[1], source[0]);
      BYTE* lit = hot.Pixel(x, y);
      for (int c = 0; c < 3; ++c) lit[c] = HotComponent(source[c]);
    }

  CBitmap normalBitmap, disabledBitmap, hotBitmap;
  if (!AlphaToolBarMakeSection(pixels, normalBitmap) || !AlphaToolBarMakeSection(disabled, disabledBitmap) ||
      !AlphaToolBarMakeSection(hot, hotBitmap))
    return false;
  bool ok;
  if (withAlpha) {
    // The cast picks the overload that takes a mask bitmap instead of a mask colour; no mask is
    // given because the alpha channel holds the transparency.
    ok = m_normalList.Add(&normalBitmap, (CBitmap*)nullptr) >= 0;
    // Testing ok last means Add still runs for the remaining lists after one has failed.
    ok = m_disabledList.Add(&disabledBitmap, (CBitmap*)nullptr) >= 0 && ok;
    ok = m_hotList.Add(&hotBitmap, (CBitmap*)nullptr) >= 0 && ok;
  } else {
    ok = m_normalList.Add(&normalBitmap, kAlphaToolBarMask) >= 0;
    ok = m_disabledList.Add(&disabledBitmap, kAlphaToolBarMask) >= 0 && ok;
    ok = m_hotList.Add(&hotBitmap, kAlphaToolBarMask) >= 0 && ok;
  }
  return ok;
}
