// The design view's edit history against the engine work it cannot avoid, in the same run:
// - "vs_clone_parse": one arrow-key step of 20 selected items on a 300-item page (the move, its
//   one whole-composite snapshot and the canvas's new item list) over one engine Clone plus one
//   Parse of that page (goal at most 2);
// - "vs_clone_readd": an undo on a 200-item page over one Clone plus adding its 200 items to an
//   empty composite straight through AddItem (goal at most 1.5).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "afx/afxwin.h"
#include "designs/design.h"
#include "editor/designersettings.h"
#include "editor/designimageview.h"
#include "editor/editor_resource.h"
#include "mixedpage.h"

using namespace yvoImage;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The view in a frame over a new subject strip that holds count objects.
struct ViewHost {
  explicit ViewHost(int count) {
    frame = new CFrameWnd;  // deletes itself when destroyed
    frame->Create(nullptr, u"bench", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1040, 860));
    CDesignCreateContext context;
    context.m_pCurrentFrame = frame;
    view = std::make_unique<CDesignImageView>();
    view->CreateView(WS_CHILD | WS_VISIBLE, 0, CRect(0, 0, 1000, 820), frame, 0xE900, &context);
    proxy = std::make_shared<CDesignProxy>(CreateNewDesign(SubjectStrip));
    view->SetDesign(proxy);
    image = view->GetImage();
    benchpage::MixedPage(count, image);
    view->BindDesign();
  }
  ~ViewHost() {
    view.reset();
    proxy.reset();
    frame->DestroyWindow();
  }
  CFrameWnd* frame = nullptr;
  std::unique_ptr<CDesignImageView> view;
  std::shared_ptr<CDesignProxy> proxy;
  CComPtr<IImage> image;
};

double CloneAndParse(ViewHost& host) {
  const auto start = Clock::now();
  CComPtr<IImage> copy;
  host.image->Clone(&copy);
  CComPtr<IItemCollector> list;
  CoCreateInstance(CLSID_ItemList, nullptr, CLSCTX_ALL, uuidof<IItemCollector>(), reinterpret_cast<void**>(&list));
  const TYvoFrameMapping mapping = host.view->GetCanvas().PageMapping();
  const TYvoFrame<> frame = host.view->GetCanvas().PageFrame();
  host.image->Parse(list, 0, &mapping, &frame, nullptr, 0x1001);
  return Seconds(start);
}

void BM_ArrowStep(benchmark::State& state) {
  GetDesignerSettings() = DesignerSettings();
  GetDesignerSettings().SnapToGrid = false;
  ViewHost host(300);
  CImageCompositeCtrl& canvas = host.view->GetCanvas();
  CImageCollection twenty;
  for (LONG i = 1; i <= 20; ++i) {
    CComPtr<IUnknown> entry;
    VARIANT at;
    VariantInit(&at);
    at.vt = VT_I4;
    at.lVal = i;
    canvas.GetItemList()->GetItem(at, &entry);
    CComQIPtr<IImageParseItem> item(entry);
    twenty.Add(item);
  }
  canvas.SetSelection(&twenty);
  double ours = 0, plain = 0;
  int step = 0;
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, (++step % 2) ? Qt::Key_Right : Qt::Key_Left, Qt::NoModifier);
    const auto start = Clock::now();
    QApplication::sendEvent(canvas.GetWidget(), &press);
    const double seconds = Seconds(start);
    ours += seconds;
    state.SetIterationTime(seconds);
    plain += CloneAndParse(host);
  }
  state.counters["undo_steps"] = host.view->GetUndo().GetCurrent();
  state.counters["vs_clone_parse"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_ArrowStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Undo(benchmark::State& state) {
  ViewHost host(200);
  CComQIPtr<IImageComposite> composite(host.image);
  double ours = 0, plain = 0;
  for (auto _ : state) {
    // Untimed: one change to undo.
    VARIANT first;
    VariantInit(&first);
    first.vt = VT_I4;
    first.lVal = 0;
    TYvoFrame<> frame;
    composite->GetItemFrame(first, &frame);
    frame.x += 0.01;
    composite->SetItemFrame(first, &frame);

    auto start = Clock::now();
    host.view->SendMessage(WM_COMMAND, ID_DESIGN_EDIT_UNDO);
    const double seconds = Seconds(start);
    ours += seconds;
    state.SetIterationTime(seconds);

    start = Clock::now();
    CComPtr<IImage> copy;
    host.image->Clone(&copy);
    CComPtr<IImage> empty;
    CoCreateInstance(CLSID_DesignTemplate, nullptr, CLSCTX_ALL, uuidof<IImage>(), reinterpret_cast<void**>(&empty));
    CComQIPtr<IImageComposite> from(copy), into(empty);
    LONG count = 0;
    from->GetItemCount(&count);
    for (LONG i = 0; i < count; ++i) {
      VARIANT at;
      VariantInit(&at);
      at.vt = VT_I4;
      at.lVal = i;
      CComPtr<IUnknown> object;
      from->GetItem(at, &object);
      ItemFrameRecord record;
      from->GetItemRecord(at, &record);
      VARIANT end;
      VariantInit(&end);
      into->AddItem(end, nullptr, &record.frame, &record, object);
    }
    plain += Seconds(start);
  }
  // 0 when every undo went back to the state as bound.
  state.counters["undo_index"] = host.view->GetUndo().GetCurrent();
  state.counters["vs_clone_readd"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_Undo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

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
