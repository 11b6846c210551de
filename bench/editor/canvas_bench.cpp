// The design canvas against the work it cannot avoid, each ratio measured in the same run:
// - "vs_engine_draw": a full repaint of a 200-object page (texts, fills, barcodes, holders)
//   over drawing the same composite straight through the engine into a bitmap of the page
//   rectangle (goal at most 1.5);
// - "vs_qimage_dots": layout and paint of a 2000 x 2000-pixel page with the grid over writing the
//   same dots into a QImage (goal at most 4);
// - "vs_parse_draw": one drag step of 50 of 300 items, with the repaint it causes, over one parse
//   and one draw (goal at most 2).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "afx/afxwin.h"
#include "editor/designersettings.h"
#include "editor/imagecompositectrl.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/textitem.h"

using namespace yvoImage;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class NullUser : public CImageCompositeCtrlUser {
 public:
  void OnCompositeMouseDown() override {}
  void OnCompositeEdit() override {}
  void OnCompositeDragStart() override {}
  void OnCompositeDragMove() override {}
  void OnCompositeDragEnd() override {}
  void OnCompositeSelectionChanged() override {}
  void OnCompositeFrameMoving(VARIANT*, int32_t) override {}
  void OnCompositeImageChanged() override {}
  void OnCompositeBeginMultiple() override {}
  void OnCompositeEndMultiple() override {}
};

CComPtr<IUnknown> Make(REFCLSID clsid) {
  CComPtr<IUnknown> object;
  CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object));
  return object;
}

// count objects in a grid over a 10 x 8 inch page, the four kinds in turn.
CComPtr<IImage> MixedPage(int count) {
  CComPtr<IImage> page;
  CoCreateInstance(CLSID_DesignTemplate, nullptr, CLSCTX_ALL, uuidof<IImage>(),
                   reinterpret_cast<void**>(&page));
  const ImageSize size{Inch, 10, 8, 0};
  page->SetSize(&size);
  CComQIPtr<IImageComposite> composite(page);
  const int columns = 20;
  for (int i = 0; i < count; ++i) {
    CComPtr<IUnknown> object;
    switch (i % 4) {
      case 0: {
        object = Make(CLSID_Text);
        CComQIPtr<ITextObject> text(object);
        BSTR b = SysAllocString(u"Sample");
        if (text) text->SetText(b, 6);
        SysFreeString(b);
        break;
      }
      case 1:
        object = Make(CLSID_Fill);
        break;
      case 2: {
        object = Make(CLSID_Barcode);
        CComQIPtr<IBarcode> barcode(object);
        BSTR b = SysAllocString(u"12345678");
        if (barcode) barcode->put_Text(b);
        SysFreeString(b);
        break;
      }
      default:
        object = Make(CLSID_ImageHolder);
        break;
    }
    const TYvoFrame<> frame{Inch, 0.25 + 0.5 * (i % columns), 0.3 + 0.6 * ((i / columns) % 13), 0.45, 0.5, 0};
    VARIANT end;
    VariantInit(&end);
    composite->AddItem(end, nullptr, &frame, nullptr, object);
  }
  return page;
}

struct Host {
  Host(int width, int height) {
    parent.CreateEx(0, nullptr, u"bench", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, width, height}, nullptr, 0);
    canvas = std::make_unique<CImageCompositeCtrl>(&user);
    canvas->Create(WS_VISIBLE, 0, RECT{0, 0, width, height}, &parent, 1);
  }
  ~Host() {
    canvas->SetImage(nullptr);
    canvas.reset();
    parent.DestroyWindow();
  }
  NullUser user;
  CWnd parent;
  std::unique_ptr<CImageCompositeCtrl> canvas;
};

double EngineDraw(IImage* image, const RECT& page) {
  const auto start = Clock::now();
  CDC screen;
  screen.CreateIC(u"DISPLAY", nullptr, nullptr, nullptr);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&screen, page.right - page.left, page.bottom - page.top);
  CBitmap* old = dc.SelectObject(&bitmap);
  RECT target{0, 0, page.right - page.left, page.bottom - page.top};
  image->Draw(dc.GetSafeHdc(), &target, nullptr, SRCCOPY);
  dc.SelectObject(old);
  return Seconds(start);
}

void BM_RepaintPage(benchmark::State& state) {
  GetDesignerSettings() = DesignerSettings();
  Host host(1040, 860);
  auto page = MixedPage(200);
  host.canvas->SetImage(page);
  const RECT rect = host.canvas->GetLayoutRect(CImageCompositeCtrl::PageRect);
  double ours = 0, plain = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(host.canvas->GetWidget()->grab());
    const double seconds = Seconds(start);
    ours += seconds;
    state.SetIterationTime(seconds);
    plain += EngineDraw(page, rect);
  }
  state.counters["vs_engine_draw"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_RepaintPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LayoutAndPaintGrid(benchmark::State& state) {
  GetDesignerSettings() = DesignerSettings();
  GetDesignerSettings().ShowGrid = true;
  Host host(2028, 2028);
  CComPtr<IImage> page;
  CoCreateInstance(CLSID_DesignTemplate, nullptr, CLSCTX_ALL, uuidof<IImage>(),
                   reinterpret_cast<void**>(&page));
  const ImageSize size{Inch, 20, 20, 0};  // 2000 x 2000 pixels
  page->SetSize(&size);
  host.canvas->SetImage(page);
  double ours = 0, plain = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    host.canvas->RecalcLayout(false);
    benchmark::DoNotOptimize(host.canvas->GetWidget()->grab());
    const double seconds = Seconds(start);
    ours += seconds;
    state.SetIterationTime(seconds);
    start = Clock::now();
    QImage dots(2000, 2000, QImage::Format_RGB32);
    dots.fill(Qt::white);
    const RECT& r = host.canvas->GetLayoutRect(CImageCompositeCtrl::PageRect);
    static const int cross[8][2] = {{-2, -2}, {1, -2}, {-1, -1}, {0, -1}, {-1, 0}, {0, 0}, {-2, 1}, {1, 1}};
    const auto set = [&](int x, int y) {
      x -= r.left, y -= r.top;
      if (x >= 0 && y >= 0 && x < 2000 && y < 2000) dots.setPixel(x, y, 0);
    };
    for (const POINT& p : host.canvas->GetMajorPoints())
      for (const auto& o : cross) set(p.x + o[0], p.y + o[1]);
    for (const POINT& p : host.canvas->GetMinorPoints()) set(p.x, p.y);
    benchmark::DoNotOptimize(dots.bits());
    plain += Seconds(start);
  }
  state.counters["vs_qimage_dots"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_LayoutAndPaintGrid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void SendMouse(QWidget* widget, QEvent::Type type, QPoint p) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, p, widget->mapToGlobal(p), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void BM_DragStep(benchmark::State& state) {
  GetDesignerSettings() = DesignerSettings();
  GetDesignerSettings().SnapToGrid = false;
  Host host(1040, 860);
  auto page = MixedPage(300);
  host.canvas->SetImage(page);
  // The first 50 items: two and a half rows of the grid.
  host.canvas->SetSelection(nullptr);
  CImageParseItemArray fifty;
  for (LONG i = 1; i <= 50; ++i) {
    CComPtr<IUnknown> entry;
    VARIANT at;
    VariantInit(&at);
    at.vt = VT_I4;
    at.lVal = i;
    host.canvas->GetItemList()->GetItem(at, &entry);
    CComQIPtr<IImageParseItem> item(entry);
    fifty.Add(item);
  }
  host.canvas->SetSelection(&fifty);
  QWidget* widget = host.canvas->GetWidget();
  const RECT bounds = host.canvas->GetDragFrameOutline().GetBounds();
  QPoint at((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
  SendMouse(widget, QEvent::MouseButtonPress, at);
  const RECT pageRect = host.canvas->GetLayoutRect(CImageCompositeCtrl::PageRect);
  double ours = 0, plain = 0;
  int step = 0;
  for (auto _ : state) {
    const QPoint next = at + QPoint((++step % 2) ? 3 : -3, 0);
    auto start = Clock::now();
    SendMouse(widget, QEvent::MouseMove, next);
    // The step ends when the page shows it.
    benchmark::DoNotOptimize(widget->grab());
    const double seconds = Seconds(start);
    ours += seconds;
    state.SetIterationTime(seconds);
    start = Clock::now();
    CComPtr<IItemCollector> list;
    CoCreateInstance(CLSID_ItemList, nullptr, CLSCTX_ALL, uuidof<IItemCollector>(),
                     reinterpret_cast<void**>(&list));
    const TYvoFrameMapping mapping = host.canvas->PageMapping();
    const TYvoFrame<> frame = host.canvas->PageFrame();
    page->Parse(list, 0, &mapping, &frame, nullptr, 0x1001);
    plain += Seconds(start) + EngineDraw(page, pageRect);
  }
  SendMouse(widget, QEvent::MouseButtonRelease, at);
  state.counters["vs_parse_draw"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_DragStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  CWinApp app(nullptr);
  app.CreateQtApp();
  RegisterEngineClasses();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
