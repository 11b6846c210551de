// The design canvas against the work it cannot avoid, each ratio measured in the same run:
// - "vs_engine_draw": a full repaint of a 200-object page (texts, fills, barcodes, holders)
//   over drawing the same composite straight through the engine into a bitmap of the page
//   rectangle, white under the items as the canvas shows it (goal at most 1.5);
// - "vs_qimage_dots": layout and paint of a 2000 x 2000-pixel page with the grid over writing the
//   same dots into a QImage (goal at most 4);
// - "vs_parse_draw": one drag step of 50 of 300 items, with the repaint it causes, over one parse
//   and one draw (goal at most 2).
// - "vs_clone_parse": rebinding the design view after an orientation switch of a 200-object page
//   (the canvas's image, layout and item list, and the undo ring's reset) over one engine Clone
//   and one Parse of that page (goal at most 1.5).
// Each side paints into a picture made once, as a window's backing store is; "differing_pixels"
// counts the pixels inside the page where the canvas and its reference disagree (0 when fair).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "afx/afxwin.h"
#include "designs/design.h"
#include "editor/designersettings.h"
#include "editor/designimageview.h"
#include "editor/designuser.h"
#include "editor/imagecompositectrl.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/textitem.h"
#include "mixedpage.h"

using namespace yvoImage;
using benchpage::MixedPage;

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

// A full paint of the canvas into a picture that outlives it, as the window's backing store does:
// a fresh picture per paint would time the memory's first touch rather than the painting.
void Repaint(QWidget* widget, QImage& window) {
  widget->render(&window);
  benchmark::DoNotOptimize(window.bits());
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

// A bitmap of the page rectangle, made once: the canvas paints into the window's backing store,
// which lives as long as the window, so the reference pays for no fresh bitmap either.
struct PageBitmap {
  explicit PageBitmap(const RECT& page) : size{0, 0, page.right - page.left, page.bottom - page.top} {
    CDC screen;
    screen.CreateIC(u"DISPLAY", nullptr, nullptr, nullptr);
    dc.CreateCompatibleDC(nullptr);
    bitmap.CreateCompatibleBitmap(&screen, size.right, size.bottom);
    old = dc.SelectObject(&bitmap);
  }
  ~PageBitmap() { dc.SelectObject(old); }
  // White under the items, as the canvas shows the page.
  double Draw(IImage* image) {
    const auto start = Clock::now();
    dc.PatBlt(0, 0, size.right, size.bottom, WHITENESS);
    image->Draw(dc.GetSafeHdc(), &size, nullptr, SRCCOPY);
    return Seconds(start);
  }
  QImage Pixels() { return afx::BitmapImage(HBITMAP(bitmap.GetSafeHandle())); }
  RECT size;
  CDC dc;
  CBitmap bitmap;
  CBitmap* old = nullptr;
};

// Pixels inside the page's outline where the canvas and the engine's own drawing differ by more
// than the display transform's rounding.
double DifferingPagePixels(QWidget* widget, PageBitmap& reference, IImage* image, const RECT& page) {
  reference.Draw(image);
  const QImage plain = reference.Pixels();
  const QImage ours = widget->grab().toImage();
  if (const char* dump = getenv("BENCH_EDITOR_SHOTS")) {
    ours.save(QString(dump) + "/canvas.png");
    plain.save(QString(dump) + "/engine.png");
  }
  int differing = 0;
  for (int y = page.top + 1; y < page.bottom - 1; ++y)
    for (int x = page.left + 1; x < page.right - 1; ++x) {
      const QColor a = ours.pixelColor(x, y), b = plain.pixelColor(x - page.left, y - page.top);
      if (std::abs(a.red() - b.red()) > 1 || std::abs(a.green() - b.green()) > 1 ||
          std::abs(a.blue() - b.blue()) > 1)
        ++differing;
    }
  return differing;
}

void BM_RepaintPage(benchmark::State& state) {
  GetDesignerSettings() = DesignerSettings();
  Host host(1040, 860);
  auto page = MixedPage(200);
  host.canvas->SetImage(page);
  const RECT rect = host.canvas->GetLayoutRect(CImageCompositeCtrl::PageRect);
  QWidget* widget = host.canvas->GetWidget();
  PageBitmap reference(rect);
  QImage window(widget->size(), QImage::Format_RGB32);
  state.counters["differing_pixels"] = DifferingPagePixels(widget, reference, page, rect);
  double ours = 0, plain = 0;
  // The engine starts each drawing's colour work with the transform of the drawing before and
  // makes a picture again where that guess was wrong: each side is timed after an untimed drawing
  // of its own, so that neither pays for the other's colour set-up.
  for (auto _ : state) {
    Repaint(widget, window);
    const auto start = Clock::now();
    Repaint(widget, window);
    const double seconds = Seconds(start);
    ours += seconds;
    state.SetIterationTime(seconds);
    reference.Draw(page);
    plain += reference.Draw(page);
  }
  state.counters["vs_engine_draw"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_RepaintPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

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
  // Made once, as the window's backing store is.
  QImage window(host.canvas->GetWidget()->size(), QImage::Format_RGB32);
  QImage dots(2000, 2000, QImage::Format_RGB32);
  const auto writeDots = [&] {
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
  };
  {
    // Same pixels inside the page's outline; both pictures are touched before they are timed.
    writeDots();
    Repaint(host.canvas->GetWidget(), window);
    const QImage& shot = window;
    const RECT& r = host.canvas->GetLayoutRect(CImageCompositeCtrl::PageRect);
    int differing = 0;
    for (int y = 1; y < 1999; ++y)
      for (int x = 1; x < 1999; ++x)
        if ((shot.pixel(x + r.left, y + r.top) & 0xFFFFFF) != (dots.pixel(x, y) & 0xFFFFFF)) ++differing;
    state.counters["differing_pixels"] = differing;
  }
  double ours = 0, plain = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    host.canvas->RecalcLayout(false);
    Repaint(host.canvas->GetWidget(), window);
    const double seconds = Seconds(start);
    ours += seconds;
    state.SetIterationTime(seconds);
    start = Clock::now();
    writeDots();
    plain += Seconds(start);
  }
  state.counters["vs_qimage_dots"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_LayoutAndPaintGrid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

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
  CImageCollection fifty;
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
  PageBitmap reference(pageRect);
  QImage window(widget->size(), QImage::Format_RGB32);
  Repaint(widget, window);
  double ours = 0, plain = 0;
  int step = 0;
  for (auto _ : state) {
    const QPoint next = at + QPoint((++step % 2) ? 3 : -3, 0);
    // Untimed: the engine's colour guess follows the canvas's last drawing (see BM_RepaintPage).
    Repaint(widget, window);
    auto start = Clock::now();
    SendMouse(widget, QEvent::MouseMove, next);
    // The step ends when the page shows it.
    Repaint(widget, window);
    const double seconds = Seconds(start);
    ours += seconds;
    state.SetIterationTime(seconds);
    reference.Draw(page);
    start = Clock::now();
    CComPtr<IItemCollector> list;
    CoCreateInstance(CLSID_ItemList, nullptr, CLSCTX_ALL, uuidof<IItemCollector>(),
                     reinterpret_cast<void**>(&list));
    const TYvoFrameMapping mapping = host.canvas->PageMapping();
    const TYvoFrame<> frame = host.canvas->PageFrame();
    page->Parse(list, 0, &mapping, &frame, nullptr, 0x1001);
    plain += Seconds(start) + reference.Draw(page);
  }
  SendMouse(widget, QEvent::MouseButtonRelease, at);
  state.counters["vs_parse_draw"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_DragStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A group page of 10 x 8 inches with the mixed items, in a horizontal and a vertical version.
std::unique_ptr<CDesignTemplate> OrientedGroup(int count) {
  auto design = CreateNewDesign(Group);
  CComPtr<IImage> image = design->GetImage(false);
  MixedPage(count, image);
  design->MakeOrientationVersions(Default);
  return design;
}

void BM_OrientationRebind(benchmark::State& state) {
  GetDesignerSettings() = DesignerSettings();
  CWnd parent;
  parent.CreateEx(0, nullptr, u"bench", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 1040, 860}, nullptr, 0);
  auto view = std::make_unique<CDesignImageView>();
  view->CreateView(WS_CHILD | WS_VISIBLE, 0, CRect(0, 0, 1040, 860), &parent, 1, nullptr);
  auto proxy = std::make_shared<CDesignProxy>(OrientedGroup(200));
  view->SetDesign(proxy);
  // The orientation commands come from another user of the same design, as the frame's do.
  CDesignUser commands(proxy);
  commands.ShowOrientation(1);
  CImageCompositeCtrl& canvas = view->GetCanvas();
  LONG shownItems = 0;
  if (canvas.GetItemList()) canvas.GetItemList()->GetCount(&shownItems);
  state.counters["items"] = shownItems;
  double ours = 0, plain = 0;
  int orientation = 1;
  int rebound = 0;
  CComPtr<IImage> previous = canvas.GetImage();
  for (auto _ : state) {
    orientation = 3 - orientation;
    auto start = Clock::now();
    commands.ShowOrientation(orientation);
    const double seconds = Seconds(start);
    ours += seconds;
    state.SetIterationTime(seconds);
    // The reference: the page the view now shows, cloned once and parsed once as the canvas does.
    CComPtr<IImage> shown = commands.GetImage();
    // Counts the switches the canvas followed, to see that every one rebound.
    if (canvas.GetImage() && canvas.GetImage() != previous.p && canvas.GetImage() == shown.p) ++rebound;
    previous = canvas.GetImage();
    start = Clock::now();
    CComPtr<IImage> copy;
    shown->Clone(&copy);
    CComPtr<IItemCollector> list;
    CoCreateInstance(CLSID_ItemList, nullptr, CLSCTX_ALL, uuidof<IItemCollector>(),
                     reinterpret_cast<void**>(&list));
    const TYvoFrameMapping mapping = canvas.PageMapping();
    const TYvoFrame<> frame = canvas.PageFrame();
    shown->Parse(list, 0, &mapping, &frame, nullptr, 0x1001);
    plain += Seconds(start);
    benchmark::DoNotOptimize(copy.p);
  }
  state.counters["rebound"] = rebound;
  state.counters["vs_clone_parse"] = plain > 0 ? ours / plain : 0;
  view->SetDesign(nullptr);
  commands.SetDesign(nullptr);
  view.reset();
  parent.DestroyWindow();
}
BENCHMARK(BM_OrientationRebind)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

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
