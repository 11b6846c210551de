// Shared pieces of the render tests: the application, a picture that paints one colour through
// the context's colour management, a page that records what it is asked to draw, and memory
// contexts over bitmaps.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <filesystem>
#include <optional>
#include <vector>

#include "afx/dcicm.h"
#include "afx/gdi.h"
#include "app/document/fakeengineimage.h"
#include "com/comdef.h"
#include "imaging/yvoimage.h"
#include "pages/page.h"
#include "pages/renderdevice.h"
#include "win32/paths.h"

namespace rendertest {

// An engine object made by its class, as the print run's pages make theirs.
template <class T>
CComPtr<T> MakeEngineObject(REFCLSID clsid) {
  CComPtr<T> object;
  CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<T>(), reinterpret_cast<void**>(&object));
  return object;
}

// Adds a holder showing the picture file to the composite, in the frame; the picture is loaded
// from its file as the print run's pages load theirs.
inline void AddPictureFile(yvoImage::IImageComposite* items, const std::filesystem::path& file,
                           const yvoImage::TYvoFrame<>& frame) {
  CComPtr<yvoImage::IRaster> raster = MakeEngineObject<yvoImage::IRaster>(yvoImage::CLSID_Raster);
  raster->LoadFile(_bstr_t(CString(win32::FromOsPath(file.string())).GetString()));
  CComPtr<yvoImage::IImage> holder = MakeEngineObject<yvoImage::IImage>(yvoImage::CLSID_ImageHolder);
  CComPtr<yvoImage::IPictureHolder> source;
  holder->QueryInterface(uuidof<yvoImage::IPictureHolder>(), reinterpret_cast<void**>(&source));
  source->SetSource(raster);
  VARIANT end;
  end.vt = VT_EMPTY;
  items->AddItem(end, nullptr, &frame, nullptr, holder);
}

// A page of engine pictures in holders, as the print run draws them ahead of their turn.
class EnginePicturePage : public CPage {
 public:
  explicit EnginePicturePage(CComPtr<yvoImage::IImage> image, double width = 4, double height = 5)
      : CPage(nullptr), m_size{yvoImage::Inch, width, height, 0}, m_image(std::move(image)) {}
  CPageDesignInfo GetDesignInfo() override { return m_size; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return m_image; }

 private:
  CPageDesignInfo m_size;
  CComPtr<yvoImage::IImage> m_image;
};

inline QApplication& Gui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Fills its target rectangle with one colour; the pixels pass the context's colour management.
class ColorImage : public velmora::test::FakeEngineImage {
 public:
  explicit ColorImage(QRgb color = qRgb(200, 40, 90)) : m_color(color) { holder = false; }
  yvoImage::ImageSize size{yvoImage::Inch, 2, 3, 0};
  HRESULT failure = S_OK;
  HDC lastDc = nullptr;
  RECT lastTarget{};
  LONG lastFlags = -1;

  STDMETHODIMP GetSize(yvoImage::ImageSize* out) override {
    *out = size;
    return S_OK;
  }
  STDMETHODIMP Render(HDC dc, void* a, void*, void*, LONG flags) override {
    lastFlags = flags;
    return Paint(dc, static_cast<const RECT*>(a));
  }
  STDMETHODIMP DrawOnDevice(HDC dc, void* a, void*, void*) override {
    return Paint(dc, static_cast<const RECT*>(a));
  }
  STDMETHODIMP Draw(HDC dc, const RECT* target, const RECT*, DWORD) override { return Paint(dc, target); }

 private:
  HRESULT Paint(HDC dc, const RECT* target) {
    ++drawn;
    lastDc = dc;
    lastTarget = *target;
    if (FAILED(failure)) return failure;
    QImage image(std::max<LONG>(1, target->right - target->left),
                 std::max<LONG>(1, target->bottom - target->top), QImage::Format_RGB32);
    image.fill(m_color);
    return afx::IcmDrawImage(dc, *target, image) ? S_OK : E_FAIL;
  }
  QRgb m_color;
};

// What one DrawPreview call was given.
struct PreviewCall {
  int kind;
  RECT target;  // the frame through the mapping, in device pixels
  std::optional<RenderClip> clip;
  LONG flags;
  int subjectNumber;
};

// A page of a fixed size that records its drawing calls and lets the base page draw its picture.
class RecordingPage : public CPage {
 public:
  explicit RecordingPage(CPageDesignInfo info) : CPage(nullptr), m_info(info) {}
  CPageDesignInfo GetDesignInfo() override { return m_info; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return picture; }
  void DrawPreview(RenderDevice& device, int kind, const yvoImage::TYvoFrameMapping& mapping,
                   const yvoImage::TYvoFrame<>& frame, const RenderClip* clip, LONG flags,
                   int subjectNumber) override {
    calls.push_back({kind, RenderMapFrame(mapping, frame).Normalize().GetIntRect(),
                     clip ? std::optional<RenderClip>(*clip) : std::nullopt, flags, subjectNumber});
    if (throws) throw std::runtime_error("preview failed");
    CPage::DrawPreview(device, kind, mapping, frame, clip, flags, subjectNumber);
  }

  yvoImage::IImage* picture = nullptr;
  bool throws = false;
  std::vector<PreviewCall> calls;

 private:
  CPageDesignInfo m_info;
};

// A memory context over a 32-bit bitmap of its own, filled with one colour.
class MemoryDc {
 public:
  MemoryDc(int width, int height, COLORREF fill = RGB(0, 0, 0)) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, width, height);
    previous = SelectObject(dc, bitmap);
    CDC::FromHandle(dc)->FillSolidRect(0, 0, width, height, fill);
  }
  ~MemoryDc() {
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  operator HDC() const { return dc; }
  COLORREF Pixel(int x, int y) const { return GetPixel(dc, x, y); }

  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ previous;
};

}  // namespace rendertest
