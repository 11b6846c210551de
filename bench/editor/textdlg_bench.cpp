// The text dialog's size arrows against the engine work they cannot avoid, in the same run:
// "vs_direct_runs" steps the size of a selection of 500 runs of two sizes through the dialog's
// arrow (StepSize, with its update of the controls) over the same run reads and writes called on
// the engine directly (goal at most 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "editor/designedittextdlg.h"
#include "imaging/textcontent.h"
#include "imaging/yvoimage.h"

using namespace yvoImage;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 500;

double TextSeconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

CComPtr<ITextItem> RunsText() {
  CComPtr<ITextItem> text;
  CoCreateInstance(CLSID_Text, nullptr, CLSCTX_ALL, uuidof<ITextItem>(), reinterpret_cast<void**>(&text));
  std::u16string chars(size_t(kRuns) * 2, u'x');
  BSTR b = SysAllocStringLen(chars.data(), UINT(chars.size()));
  text->SetText(b, LONG(chars.size()));
  SysFreeString(b);
  CComQIPtr<ITextContent> runs(text.p);
  for (int i = 0; i < kRuns; ++i) {
    TextRunFormat size;
    size.mask = kRunHeight;
    size.height = i % 2 ? 12 : 10;
    runs->SetRunFormat(2 * i, 2, &size);
  }
  return text;
}

// The dialog's stepping, called on the engine directly.
void StepDirectly(ITextContent* runs, LONG lo, LONG hi, double step) {
  const LONG end = hi;
  for (;;) {
    TextRunFormat format;
    format.mask = kRunHeight;
    runs->GetRunFormat(lo, hi - lo, &format);
    while (!(format.mask & kRunHeight)) {
      if (hi - lo < 2) return;
      --hi;
      format = TextRunFormat{};
      format.mask = kRunHeight;
      runs->GetRunFormat(lo, hi - lo, &format);
    }
    TextRunFormat changed;
    changed.mask = kRunHeight;
    changed.height = std::max(0.1, format.height + step);
    runs->SetRunFormat(lo, hi - lo, &changed);
    if (hi == end) break;
    lo = hi;
    hi = end;
  }
}

void BM_TextDialogStepSize(benchmark::State& state) {
  // The program's application object is the benchmark program's (canvas_bench.cpp).
  if (FAILED(RegisterEngineClasses())) {
    state.SkipWithError("no imaging engine");
    return;
  }
  CComPtr<ITextItem> dialogText = RunsText(), directText = RunsText();
  CComQIPtr<ITextContent> directRuns(directText.p);
  auto dialog = std::make_unique<CDesignEditTextDlg>(nullptr);
  dialog->SetTextObject(dialogText, 0);
  dialog->Create(IDD_DESIGN_EDIT_TEXT, nullptr);
  dialog->GetTextControl().MoveTo(0, false);
  dialog->GetTextControl().MoveTo(2 * kRuns, true);
  double dialogSeconds = 0, directSeconds = 0;
  int direction = 1;
  for (auto _ : state) {
    auto start = Clock::now();
    dialog->StepSize(direction);
    const double stepped = TextSeconds(start);
    dialogSeconds += stepped;
    state.SetIterationTime(stepped);
    start = Clock::now();
    StepDirectly(directRuns, 0, 2 * kRuns, 0.1 * direction);
    directSeconds += TextSeconds(start);
    direction = -direction;
  }
  dialog->DestroyWindow();
  state.counters["dialog_ms"] = 1000 * dialogSeconds / double(state.iterations());
  state.counters["direct_ms"] = 1000 * directSeconds / double(state.iterations());
  state.counters["vs_direct_runs"] = directSeconds > 0 ? dialogSeconds / directSeconds : 0;
}
BENCHMARK(BM_TextDialogStepSize)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
