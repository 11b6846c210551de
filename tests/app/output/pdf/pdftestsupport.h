// Shared by the PDF writer's tests: a stand-in for the imaging engine's picture-file object that
// reads JPEG headers and can be swapped for failing ones, JPEG fixtures, and plain readers of the written
// bytes.
#pragma once

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "com/atlbase.h"
#include "com/combase.h"
#include "imaging/yvoimage.h"

namespace pdftest {

struct JpegHeader {
  int32_t bits = 0;
  int32_t width = 0;
  int32_t height = 0;
};

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The frame header of a JPEG file; nothing when the file is none.
inline bool ProbeJpeg(const std::string& bytes, JpegHeader& header) {
  auto at = [&](size_t i) { return uint8_t(bytes[i]); };
  if (bytes.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return false;
  size_t i = 2;
  while (i + 9 < bytes.size()) {
    if (at(i) != 0xFF) return false;
    const uint8_t marker = at(i + 1);
    const size_t length = size_t(at(i + 2)) << 8 | at(i + 3);
    if (marker >= 0xC0 && marker <= 0xC3) {
      header.height = at(i + 5) << 8 | at(i + 6);
      header.width = at(i + 7) << 8 | at(i + 8);
      header.bits = at(i + 9) * 8;
      return true;
    }
    i += 2 + length;
  }
  return false;
}

class FakeBitmapFile : public velmora::com::CComObjectRootEx, public yvoImage::IBitmapFile {
 public:
  BEGIN_COM_MAP(FakeBitmapFile)
  COM_INTERFACE_ENTRY(yvoImage::IBitmapFile)
  END_COM_MAP()

  STDMETHODIMP Load(LPCWSTR path) override {
    std::string narrow;
    for (; *path; ++path) narrow += char(*path);  // fixture paths are ASCII
    return ProbeJpeg(ReadAll(narrow), m_header) ? S_OK : E_FAIL;
  }
  STDMETHODIMP get_Format(LONG* format) override { return *format = yvoImage::kFormatJpeg, S_OK; }
  STDMETHODIMP get_BitsPerPixel(LONG* bits) override { return *bits = m_header.bits, S_OK; }
  STDMETHODIMP get_Width(LONG* width) override { return *width = m_header.width, S_OK; }
  STDMETHODIMP get_Height(LONG* height) override { return *height = m_header.height, S_OK; }

 private:
  JpegHeader m_header;
};

// Registers a creator for the engine's bitmap file class for the life of the object.
class ScopedBitmapEngine {
 public:
  explicit ScopedBitmapEngine(
      velmora::com::CreatorFunc creator = &velmora::com::CreateObject<FakeBitmapFile>) {
    IClassFactory* factory = nullptr;
    velmora::com::CreateClassFactory(creator, uuidof<IClassFactory>(), reinterpret_cast<void**>(&factory));
    CoRegisterClassObject(yvoImage::CLSID_BitmapFile, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                          &m_cookie);
    factory->Release();
  }
  ~ScopedBitmapEngine() { CoRevokeClassObject(m_cookie); }

 private:
  DWORD m_cookie = 0;
};

// A JPEG of gradients (or grey tones), so that a rendering can be compared with it.
inline void WriteJpeg(const std::filesystem::path& path, int width, int height, bool grey, int quality = 90) {
  QImage image(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int v = 255 * x / std::max(1, width - 1);
      if (grey)
        image.scanLine(y)[x] = uchar(v);
      else
        image.setPixel(x, y, qRgb(v, 255 * y / std::max(1, height - 1), 128));
    }
  image.save(QString::fromStdString(path.string()), "JPG", quality);
}

inline std::string Obj(uint32_t number, const std::string& body) {
  return std::to_string(number) + " 0 obj\r\n" + body + "\r\nendobj\r\n\r\n";
}

// The bytes between "stream\r\n" and "\r\nendstream" of the object "<number> 0 obj".
inline std::string StreamData(const std::string& file, uint32_t number) {
  const size_t object = file.find("\r\n" + std::to_string(number) + " 0 obj\r\n");
  if (object == std::string::npos) return std::string();
  const size_t start = file.find("stream\r\n", object) + 8;
  const size_t end = file.find("endstream", start);
  return file.substr(start, end >= start + 2 ? end - start - 2 : 0);
}

}  // namespace pdftest
