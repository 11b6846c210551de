/*
 * Turns icon resources into images on the heap and shows icons or bitmaps on push buttons.
 * LoadIconW decodes a resource into an image whose address is the handle, good until DestroyIcon.
 * The Afx functions only send BM_SETIMAGE or BM_GETIMAGE; the afx functions act on the widget
 * itself. The button remembers the handle last set in a dynamic property, one for each image type,
 * while Qt draws from a pixmap made at that moment.
 */
#include "afx/buttonimage.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPixmap>
#include <QVariant>
#include <cstring>

#include "afx/gdi.h"
#include "win32/resources.h"

namespace {

// An icon is a heap image; its handle is the address, as nothing stores or sends it elsewhere.
struct ButtonIcon {
  QImage image;
};

}  // namespace

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  HRSRC found = FindResourceW(instance, name, RT_ICON);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(instance, found);
  const auto* bytes = static_cast<const BYTE*>(LockResource(loaded));
  const DWORD size = SizeofResource(instance, found);
  if (!bytes || size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER header;
  // Copied out rather than read in place, as resource bytes need not be aligned for the structure.
  std::memcpy(&header, bytes, sizeof header);
  // Widened to 64 bits so that negating the lowest 32-bit height cannot overflow.
  const long long width = header.biWidth,
                  height = header.biHeight < 0 ? -(long long)header.biHeight : header.biHeight;
  // The pixels must fit in the resource after the header: 16 x 16 with a 40-byte header needs 40 +
  // 1024 = 1064 bytes. This check bounds the row copies below.
  if (header.biBitCount != 32 || width <= 0 || height <= 0 || width > 256 || height > 256 ||
      header.biSize < sizeof(BITMAPINFOHEADER) || header.biSize + width * height * 4 > size)
    return nullptr;
  QImage image((int)width, (int)height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    // A positive height means the rows are stored bottom-up: of 16 rows, y = 0 reads row 15. A
    // negative height means top-down.
    const int row = header.biHeight > 0 ? (int)height - 1 - y : y;
    std::memcpy(image.scanLine(y), bytes + header.biSize + (size_t)row * width * 4, (size_t)width * 4);
  }
  return reinterpret_cast<HICON>(new ButtonIcon{image});
}

BOOL DestroyIcon(HICON icon) {
  delete reinterpret_cast<ButtonIcon*>(icon);
  return icon != nullptr;
}

QImage AfxIconImage(HICON icon) { return icon ? reinterpret_cast<ButtonIcon*>(icon)->image : QImage(); }

HANDLE afx::SetButtonImage(QWidget* widget, UINT type, HANDLE image) {
  auto* button = qobject_cast<QAbstractButton*>(widget);
  if (!button || (type != IMAGE_ICON && type != IMAGE_BITMAP)) return nullptr;
  // Separate keys keep the two handles apart, so setting an icon answers the previous icon and not
  // a bitmap.
  const char* key = type == IMAGE_ICON ? "afxButtonIcon" : "afxButtonBitmap";
  const HANDLE previous = reinterpret_cast<HANDLE>(button->property(key).value<qulonglong>());
  button->setProperty(key, QVariant::fromValue((qulonglong) reinterpret_cast<uintptr_t>(image)));
  const QImage picture = !image               ? QImage()
                         : type == IMAGE_ICON ? AfxIconImage((HICON)image)
                                              : afx::BitmapImage((HBITMAP)image);
  button->setIcon(picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
  // Without this Qt would shrink a larger picture to the button's default icon size.
  if (!picture.isNull()) button->setIconSize(picture.size());
  return previous;
}

HANDLE afx::GetButtonImage(QWidget* widget, UINT type) {
  auto* button = qobject_cast<QAbstractButton*>(widget);
  if (!button || (type != IMAGE_ICON && type != IMAGE_BITMAP)) return nullptr;
  return reinterpret_cast<HANDLE>(
      button->property(type == IMAGE_ICON ? "afxButtonIcon" : "afxButtonBitmap").value<qulonglong>());
}

HANDLE AfxSetButtonImage(CWnd* button, UINT type, HANDLE image) {
  return button ? (HANDLE)button->SendMessage(BM_SETIMAGE, type, (LPARAM)image) : nullptr;
}

HANDLE AfxGetButtonImage(CWnd* button, UINT type) {
  return button ? (HANDLE)button->SendMessage(BM_GETIMAGE, type, 0) : nullptr;
}
