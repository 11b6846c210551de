// Filling and digesting the pages of the render benchmark's job: per page its design (four
// photo holes, texts with fields, a barcode, a QR code, a fill and a logo; the class composite
// with thirty holes and name texts) is filled from a fake info source and its digest computed,
// as the file sinks do before they render. The time per page is set against the physical
// limit's time per page, measured in the same run the way the render benchmark measures it:
// every source JPEG (24 megapixels) decoded once and every 8 x 10 inch page at 300 dpi encoded
// once with libjpeg-turbo, on all cores. Filling must stay well below it (goal: 5 %).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/textitem.h"
#include "output/renderdigest.h"
#include "output/renderfill.h"
#include "output/renderholders.h"
#include "pages/infosource/infosource.h"
#include "pages/page.h"

namespace {

using namespace yvoImage;

constexpr int kFillDpi = 300;
constexpr int kFillPageWidth = 8 * kFillDpi, kFillPageHeight = 10 * kFillDpi;

int FillBenchPages() {
  const char* pages = std::getenv("VELMORA_BENCH_PAGES");
  return pages ? std::max(1, std::atoi(pages)) : 2;
}

template <class T>
CComPtr<T> FillBenchMake(REFCLSID clsid) {
  CComPtr<T> object;
  CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<T>(), reinterpret_cast<void**>(&object));
  return object;
}

void FillBenchAdd(IImage* page, IUnknown* object, const TYvoFrame<>& frame) {
  CComPtr<IImageComposite> items;
  page->QueryInterface(uuidof<IImageComposite>(), reinterpret_cast<void**>(&items));
  VARIANT end;
  end.vt = VT_EMPTY;
  items->AddItem(end, nullptr, &frame, nullptr, object);
}

CComPtr<IUnknown> FillBenchText(const char16_t* text) {
  CComPtr<ITextObject> object = FillBenchMake<ITextObject>(CLSID_Text);
  TextFontRecord font;
  font.height = 12;
  font.weight = 400;
  const std::u16string face = u"Arial";
  std::copy(face.begin(), face.end(), font.faceName);
  object->SetFont(&font);
  const std::u16string chars(text);
  object->SetText(_bstr_t(chars.c_str()), LONG(chars.size()));
  return CComPtr<IUnknown>(object);
}

// A photo hole that asks the source for the picture named by its "image" value.
CComPtr<IUnknown> FillBenchHole(int image) {
  CComPtr<IImage> hole = FillBenchMake<IImage>(CLSID_Layout);
  hole->SetNamedValue(_bstr_t(u"image"), _variant_t(LONG(image)));
  return CComPtr<IUnknown>(hole);
}

// The design templates, shared by every page as a real job shares them.
struct FillBenchTemplates {
  std::vector<std::pair<CComPtr<IUnknown>, TYvoFrame<>>> pack, group;

  FillBenchTemplates() {
    for (int i = 0; i < 4; ++i)
      pack.push_back({FillBenchHole(i), {Inch, 2.0 + 4.0 * (i % 2), 2.5 + 5.0 * (i / 2), 3.8, 4.8, 0}});
    pack.push_back({FillBenchText(u"Dear @Name,"), {Inch, 4, 0.3, 6, 0.4, 0}});
    pack.push_back({FillBenchText(u"@Folder / @Key"), {Inch, 4, 9.7, 6, 0.4, 0}});
    CComPtr<IBarcode> barcode = FillBenchMake<IBarcode>(CLSID_Barcode);
    barcode->put_Text(_bstr_t(u"@Key"));
    pack.push_back({CComPtr<IUnknown>(barcode), {Inch, 1.5, 9.7, 2.5, 0.4, 0}});
    CComPtr<IBarcode2D> qr = FillBenchMake<IBarcode2D>(CLSID_Barcode2D);
    qr->put_Text(_bstr_t(u"@Key"));
    pack.push_back({CComPtr<IUnknown>(qr), {Inch, 7.5, 9.5, 0.8, 0.8, 0}});
    CComPtr<IFill> fill = FillBenchMake<IFill>(CLSID_Fill);
    CComPtr<IImage>(CComQIPtr<IImage>(fill))
        ->SetNamedValue(_bstr_t(u"color1field"), _variant_t(_bstr_t(u"Colour")));
    pack.push_back({CComPtr<IUnknown>(fill), {Inch, 4, 5, 8, 10, 0}});
    CComPtr<ILabelledHolder> logo = FillBenchMake<ILabelledHolder>(CLSID_LabelledHolder);
    logo->put_LabelText(_bstr_t(u"Logo"));
    pack.push_back({CComPtr<IUnknown>(logo), {Inch, 7.5, 0.5, 0.8, 0.8, 0}});
    for (int i = 0; i < 30; ++i) {
      const TYvoFrame<> cell{Inch, 0.8 + 1.6 * (i % 5), 0.9 + 1.5 * (i / 5), 1.2, 1.4, 0};
      group.push_back({FillBenchHole(4 + i), cell});
      group.push_back({FillBenchText(u"@Name"), {Inch, cell.x, cell.y + 0.65, 1.4, 0.2, 0}});
    }
    group.push_back({FillBenchText(u"@Folder"), {Inch, 4, 0.1, 6, 0.2, 0}});
  }
};

// Answers the page's fields; pictures are holders over the job's photos, keyed by identity as
// the page base keys them, so filling never decodes a picture.
class FillBenchSource : public CInfoSource {
 public:
  FillBenchSource(int page, const std::vector<CComPtr<IImage>>& pictures)
      : m_page(page), m_pictures(pictures) {}

  bool GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value,
                int mode) override {
    if (context && name && !*name) {
      const auto* named = static_cast<const RenderNamedValues*>(context);
      auto it = named->find(CString(u"image"));
      if (it == named->end()) return false;
      const size_t index = size_t(it->second.lVal);
      return Picture(index < 4 ? size_t(m_page * 4) + index : index, value);
    }
    return LookupField(qualifier, name, flags, value, mode);
  }
  bool LookupField(LPCWSTR, LPCWSTR name, int, VARIANT* value, int) override {
    if (!name) return false;
    if (FieldNameEquals(name, u"Logo")) return Picture(0, value);
    CString text;
    if (FieldNameEquals(name, u"Name"))
      text.Format(u"Subject %d", m_page);
    else if (FieldNameEquals(name, u"Folder"))
      text = u"Class 4B";
    else if (FieldNameEquals(name, u"Key"))
      text.Format(u"S%06d", 1000 + m_page);
    else if (FieldNameEquals(name, u"Colour"))
      text = u"255 0 0";
    else
      return false;
    *value = _variant_t(_bstr_t(text.GetString())).Detach();
    return true;
  }

 private:
  bool Picture(size_t index, VARIANT* value) {
    if (index >= m_pictures.size()) return false;
    *value = _variant_t(static_cast<IUnknown*>(m_pictures[index].p)).Detach();
    return true;
  }

  int m_page;
  const std::vector<CComPtr<IImage>>& m_pictures;
};

class FillBenchPage : public CPage {
 public:
  explicit FillBenchPage(CComPtr<IImage> image) : CPage(nullptr), m_image(std::move(image)) {}
  CPageDesignInfo GetDesignInfo() override { return {Inch, 8, 10, 0}; }
  CComPtr<IImage> GetImage(int) override { return m_image; }

 private:
  CComPtr<IImage> m_image;
};

std::vector<unsigned char> FillBenchJpeg(int width, int height) {
  std::vector<unsigned char> pixels(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &pixels[(size_t(y) * width + x) * 3];
      p[0] = (unsigned char)(x & 255);
      p[1] = (unsigned char)(y & 255);
      p[2] = (unsigned char)((x ^ y) & 255);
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

// The render benchmark's physical limit for the same job: four landscape photos per pack page
// and thirty portraits, each decoded once, and every page encoded once, on all cores. One
// source of each size is decoded as often as the job has photos of that size.
double FillBenchPhysicalSeconds(int packPages) {
  const std::vector<unsigned char> landscape = FillBenchJpeg(6000, 4000),
                                   portrait = FillBenchJpeg(4000, 6000);
  const int decodes = packPages * 4 + 30, pages = packPages + 1;
  const std::vector<unsigned char> page(size_t(kFillPageWidth) * kFillPageHeight * 3, 128);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
    workers.emplace_back([&] {
      tjhandle decoder = tjInitDecompress(), encoder = tjInitCompress();
      std::vector<unsigned char> pixels;
      for (int task; (task = next++) < decodes + pages;) {
        if (task < decodes) {
          const std::vector<unsigned char>& bytes = task < packPages * 4 ? landscape : portrait;
          int w = 0, h = 0, sub = 0, space = 0;
          tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &w, &h, &sub, &space);
          pixels.resize(size_t(w) * h * 3);
          tjDecompress2(decoder, bytes.data(), bytes.size(), pixels.data(), w, 0, h, TJPF_RGB, 0);
        } else {
          unsigned char* out = nullptr;
          unsigned long size = 0;
          tjCompress2(encoder, page.data(), kFillPageWidth, 0, kFillPageHeight, TJPF_RGB, &out, &size,
                      TJSAMP_420, 90, 0);
          tjFree(out);
        }
      }
      tjDestroy(decoder);
      tjDestroy(encoder);
    });
  for (std::thread& worker : workers) worker.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FillAndDigestPages(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication app = (setenv("QT_QPA_PLATFORM", "offscreen", 0), QApplication(argc, argv));
  RegisterEngineClasses();
  const int packPages = FillBenchPages(), pages = packPages + 1;
  FillBenchTemplates templates;
  // The job's photos as the page base hands them out: holders with their identities.
  std::vector<CComPtr<IImage>> pictures;
  for (int i = 0; i < packPages * 4 + 30; ++i) {
    CComPtr<IRaster> raster = FillBenchMake<IRaster>(CLSID_Raster);
    raster->Create(i < 4 ? 60 : 40, i < 4 ? 40 : 60, 24, 0);
    CComPtr<IImage> holder = RenderCreateImageHolder(raster, nullptr, nullptr, CCropScale());
    BYTE identity[16] = {BYTE(i), BYTE(i >> 8), 0x5A};
    CComQIPtr<IImageIdentity>(holder)->SetDigest(identity);
    pictures.push_back(holder);
  }
  double seconds = 0;
  for (auto _ : state) {
    // Each page's picture: a composite over the shared template items, as a page builds it.
    std::vector<CComPtr<IImage>> designs;
    for (int page = 0; page < pages; ++page) {
      CComPtr<IImage> design = FillBenchMake<IImage>(CLSID_CompositeImage);
      const ImageSize size{Inch, 8, 10, 0};
      design->SetSize(&size);
      for (const auto& [item, frame] : page < packPages ? templates.pack : templates.group)
        FillBenchAdd(design, item, frame);
      designs.push_back(design);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int page = 0; page < pages; ++page) {
      FillBenchSource source(page, pictures);
      RenderApplyInfoSource(designs[size_t(page)], source, false, kRenderFillTurnHolders);
      FillBenchPage printable(designs[size_t(page)]);
      benchmark::DoNotOptimize(RenderPageDigest(printable, {Inch, 4, 5, 8, 10, 0}));
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double limit = FillBenchPhysicalSeconds(packPages);
  state.counters["fill_digest_ms_per_page"] = 1000 * seconds / pages;
  state.counters["limit_ms_per_page"] = 1000 * limit / pages;
  state.counters["ratio_to_limit"] = seconds / limit;
}
BENCHMARK(BM_FillAndDigestPages)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
