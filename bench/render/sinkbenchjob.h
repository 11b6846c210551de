// Pieces of the synthetic print job that the sink benchmarks share: the page count, the source
// pictures and the engine's objects.
#pragma once

#include <turbojpeg.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "com/atlbase.h"
#include "com/comdef.h"
#include "imaging/designimage.h"
#include "win32/paths.h"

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

// One 8 x 10 inch page of four 24-megapixel pictures, each loaded from its own file in the folder;
// the JPEG bytes are kept in sources.
inline CComPtr<yvoImage::IImage> SinkBenchPage4(QTemporaryDir& folder,
                                                std::vector<std::vector<unsigned char>>& sources, int page) {
  using namespace yvoImage;
  CComPtr<IImage> composite = SinkBenchMake<IImage>(CLSID_CompositeImage);
  const ImageSize size{Inch, 8, 10, 0};
  composite->SetSize(&size);
  CComPtr<IImageComposite> items;
  composite->QueryInterface(uuidof<IImageComposite>(), reinterpret_cast<void**>(&items));
  for (int i = 0; i < 4; ++i) {
    sources.push_back(SinkBenchJpeg(6000, 4000, page * 4 + i));
    const std::string file = folder.filePath(QStringLiteral("h%1.jpg").arg(page * 4 + i)).toStdString();
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(sources.back().data(), 1, sources.back().size(), f);
    std::fclose(f);
    CComPtr<IRaster> raster = SinkBenchMake<IRaster>(CLSID_Raster);
    raster->LoadFile(_bstr_t(CString(win32::FromOsPath(file)).GetString()));
    CComPtr<IImage> holder = SinkBenchMake<IImage>(CLSID_ImageHolder);
    CComPtr<IPictureHolder> source;
    holder->QueryInterface(uuidof<IPictureHolder>(), reinterpret_cast<void**>(&source));
    source->SetSource(raster);
    const TYvoFrame<> frame{Inch, 2.0 + 4.0 * (i % 2), 2.5 + 5.0 * (i / 2), 3.8, 4.8, 0};
    VARIANT end;
    end.vt = VT_EMPTY;
    items->AddItem(end, nullptr, &frame, nullptr, holder);
  }
  return composite;
}
