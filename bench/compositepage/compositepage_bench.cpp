// Constructing a composite page and building it (templates read, subjects split into rows and
// groups, arrangements started but not waited for) for 40, 120, 400 and 1,000 subjects in eight
// groups. Each time is reported as a ratio ("vs_sort") to one subject sort over the same subjects
// in the same run, the step a page cannot do without. Composing the page image, loading every
// subject's picture and rendering the page through a render device at 6 pixels per millimetre
// for 40, 120 and 400 subjects, with and without relative heights, is reported as a ratio
// ("vs_qpainter") to drawing the same pictures at the same pixel size with QPainter in the same
// run. That reference only draws: "drawing_vs_qpainter" compares the drawing of the composed page
// alone with it, and "first_ms" is the first page of the job, made before the timed ones, whose
// arrangements are searched rather than found in the job's cache. "cpu_vs_qpainter" is the same
// ratio by the processor time of the whole process (the page's workers included), which a loaded
// machine disturbs less than the clock. "qpainter_ms" is that reference's own time per page: on a
// machine whose memory is shared with others it moves several times over between runs, and the
// ratios with it. "main_cpu_ms" is the processor time of the composing thread alone, the one the
// page waits on, in milliseconds; "cpu_ms" the process's processor time a page and
// "qpainter_cpu_ms" the reference's, so that either side's move can be told from the ratio's.
// "least_cpu_vs_qpainter" divides the least processor time of one page by the least of one round
// of the reference ("least_cpu_ms", "least_qpainter_cpu_ms"): what others running on the machine
// add to either side is left out of both, and the ratio stays within a few percent between runs.
//
// The timed pages are those of a job already opened: a first page's arrangement search and first
// touches, measured once among many, made runs of one binary differ several times.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <stdexcept>

#include "afx/gdi.h"
#include "compositejob.h"
#include "imaging/raster.h"
#include "output/renderdevice.h"
#include "output/renderreplacewithcopy.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processor time of all the process's threads, in seconds.
double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Processor time of the calling thread, in seconds.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double SortSeconds(compositejob::Job& job) {
  CIdSet all;
  for (const auto& entry : job.subjects) all.insert(entry.first);
  const CItemsSort sort;
  constexpr int kRounds = 20;
  const auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(job.SortItems(all, sort));
  return std::chrono::duration<double>(Clock::now() - start).count() / kRounds;
}

void BM_CompositePageBuild(benchmark::State& state) {
  compositejob::Job job;
  compositejob::FillGroupedJob(job, int(state.range(0)), 8);
  job.IndexLabels();
  const double sort = SortSeconds(job);
  {
    auto first = MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", u""}, CString(), 0);
    first->Build(false);
    first->WaitForArrangements();
  }
  double seconds = 0;
  int64_t builds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto page = MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", u""}, CString(), 0);
    if (!page->Build(false)) state.SkipWithError("the build failed");
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    ++builds;
    // Stopping the searches is not part of the build.
    state.PauseTiming();
    page.reset();
    state.ResumeTiming();
  }
  if (builds) state.counters["vs_sort"] = seconds / double(builds) / sort;
}
BENCHMARK(BM_CompositePageBuild)->Arg(40)->Arg(120)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);

// The grouped page (200 x 280 mm) at 6 pixels per millimetre.
constexpr int kBenchPixelsPerMm = 6;
constexpr int kBenchPageWidth = 200 * kBenchPixelsPerMm;
constexpr int kBenchPageHeight = 280 * kBenchPixelsPerMm;

// One round of the reference: the same number of pictures, of the size the job hands out, drawn
// at the cells' pixel size onto a page filled first.
void PaintRound(QImage& page, const QImage& picture, int pictures, int width, int height) {
  page.fill(Qt::white);
  QPainter painter(&page);
  for (int i = 0; i < pictures; ++i)
    painter.drawImage(
        QRect((i * 37) % (kBenchPageWidth - width), (i * 53) % (kBenchPageHeight - height), width, height),
        picture);
  painter.end();
}

QImage PaintPicture() {
  QImage picture(30, 40, QImage::Format_RGB32);
  picture.fill(Qt::white);
  return picture;
}

// The reference's seconds per round: by the clock, by the processor and the least processor time
// of one round.
struct PaintTimes {
  double seconds = 0;
  double processor = 0;
  double leastProcessor = 0;
};

PaintTimes PaintSeconds(int pictures, int width, int height) {
  const QImage picture = PaintPicture();
  QImage page(kBenchPageWidth, kBenchPageHeight, QImage::Format_RGB32);
  // Enough rounds for a steady figure: one round takes well under a millisecond.
  int rounds = 0;
  const auto start = Clock::now();
  const double processStart = ProcessSeconds();
  double elapsed = 0;
  double least = 1e9;
  do {
    const double roundStart = ProcessSeconds();
    PaintRound(page, picture, pictures, width, height);
    least = std::min(least, ProcessSeconds() - roundStart);
    ++rounds;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < 0.2);
  return {elapsed / rounds, (ProcessSeconds() - processStart) / rounds, least};
}

// The page's kind-0 image drawn whole through an sRGB device onto a raster of the page's size.
void RenderBenchPage(CPage& page, yvoImage::IRaster* raster) {
  HDC dc = nullptr;
  if (FAILED(raster->GetDC(&dc))) throw std::runtime_error("no context");
  {
    sRgbDevice device(dc);
    const yvoImage::TYvoFrame<> frame{yvoImage::Millimetre, 100, 140, 200, 280, 0};
    yvoImage::TYvoFrameMapping mapping;
    mapping.SetMapping(frame, RECT{0, 0, kBenchPageWidth, kBenchPageHeight});
    page.DrawPreview(device, 0, mapping, frame, nullptr, 0, 0);
  }
  raster->ReleaseDC(dc);
}

void BM_CompositePageCompose(benchmark::State& state) {
  compositejob::Job job;
  const int subjects = int(state.range(0));
  compositejob::FillGroupedJob(job, subjects, 8);
  compositejob::AddPortraitDesigns(job);
  job.IndexLabels();
  if (state.range(1)) job.Version().Options |= CComposite::RELATIVE_HEIGHTS;
  // The fake job keeps every relative-height request for the tests; a run keeps none.
  job.keepHeightCrops = false;
  // An opened job's document hands out the renditions its image cache holds, and keeps what its
  // closed pages filled for their subjects.
  job.keepRenditions = true;
  job.contentStore = std::make_unique<CCompositeContentStore>();
  for (const auto& [id, subject] : job.subjects) job.pictures[subject.image] = 0x0000FF;
  CComPtr<yvoImage::IRaster> raster;
  if (FAILED(CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, yvoImage::IID_IRaster,
                              reinterpret_cast<void**>(&raster))) ||
      FAILED(raster->Create(kBenchPageWidth, kBenchPageHeight, 24, 0))) {
    state.SkipWithError("no raster");
    return;
  }
  const auto compose = [&](Clock::time_point* drawn) {
    auto page = MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", u""}, CString(), 0);
    page->PrepareAll();
    if (!page->GetImage(0)) state.SkipWithError("no page image");
    *drawn = Clock::now();
    RenderBenchPage(*page, raster);
    return page;
  };
  double first = 0;
  {
    const auto start = Clock::now();
    Clock::time_point drawn;
    compose(&drawn);
    first = std::chrono::duration<double>(Clock::now() - start).count();
  }
  double seconds = 0;
  double drawing = 0;
  double processor = 0;
  double leastProcessor = 1e9;
  double mainThread = 0;
  int64_t runs = 0;
  yvoImage::TYvoFrame<> cell{};
  int placed = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double processStart = ProcessSeconds();
    const double threadStart = ThreadSeconds();
    Clock::time_point drawn;
    auto page = compose(&drawn);
    const auto end = Clock::now();
    mainThread += ThreadSeconds() - threadStart;
    const double pageProcessor = ProcessSeconds() - processStart;
    processor += pageProcessor;
    leastProcessor = std::min(leastProcessor, pageProcessor);
    seconds += std::chrono::duration<double>(end - start).count();
    drawing += std::chrono::duration<double>(end - drawn).count();
    ++runs;
    state.PauseTiming();
    cell = page->GetSubjectFrame(page->GetSubjects().front()).ConvertTo(yvoImage::Millimetre);
    placed = int(page->GetPageImage(0).subjectCells.size());
    page.reset();
    // The fake document logs every field it is asked for, for the tests; a log grown over the
    // whole run would make each later page pay for copying it.
    job.infos.documentAsks.clear();
    state.ResumeTiming();
  }
  // The portrait holder covers 26 x 30 of the block's 30 x 40.
  const int width = std::max(1, int(cell.width * 26 / 30 * kBenchPixelsPerMm));
  const int height = std::max(1, int(cell.height * 30 / 40 * kBenchPixelsPerMm));
  const PaintTimes paint = PaintSeconds(subjects, width, height);
  if (runs) state.counters["vs_qpainter"] = seconds / double(runs) / paint.seconds;
  if (runs) state.counters["cpu_vs_qpainter"] = processor / double(runs) / paint.processor;
  if (runs) state.counters["least_cpu_vs_qpainter"] = leastProcessor / paint.leastProcessor;
  if (runs) state.counters["drawing_vs_qpainter"] = drawing / double(runs) / paint.seconds;
  if (runs) state.counters["main_cpu_ms"] = mainThread / double(runs) * 1000;
  if (runs) state.counters["cpu_ms"] = processor / double(runs) * 1000;
  if (runs) state.counters["least_cpu_ms"] = leastProcessor * 1000;
  state.counters["qpainter_cpu_ms"] = paint.processor * 1000;
  state.counters["least_qpainter_cpu_ms"] = paint.leastProcessor * 1000;
  state.counters["first_ms"] = first * 1000;
  state.counters["qpainter_ms"] = paint.seconds * 1000;
  state.counters["cell_px"] = width * height;
  state.counters["placed"] = placed;
}
BENCHMARK(BM_CompositePageCompose)
    ->Args({40, 0})
    ->Args({120, 0})
    ->Args({400, 0})
    ->Args({40, 1})
    ->Args({120, 1})
    ->Args({400, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (FAILED(yvoImage::RegisterEngineClasses())) return 1;
  RenderInstallCompositePageHooks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
