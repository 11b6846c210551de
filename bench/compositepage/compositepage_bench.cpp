// Constructing a composite page and building it (templates read, subjects split into rows and
// groups, arrangements started but not waited for) for 40, 120, 400 and 1,000 subjects in eight
// groups. Each time is reported as a ratio ("vs_sort") to one subject sort over the same subjects
// in the same run, the step a page cannot do without. Composing the page image and loading every
// subject's picture for 40, 120 and 400 subjects, with and without relative heights, is reported
// as a ratio ("vs_qpainter") to drawing the same number of pictures of the same pixel size with
// QPainter in the same run.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <chrono>

#include "compositejob.h"
#include "output/renderreplacewithcopy.h"

namespace {

using Clock = std::chrono::steady_clock;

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
  const double sort = SortSeconds(job);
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

double PaintSeconds(int pictures) {
  QImage picture(30, 40, QImage::Format_RGB888);
  picture.fill(Qt::red);
  QImage page(1200, 1600, QImage::Format_RGB888);
  constexpr int kRounds = 5;
  const auto start = Clock::now();
  for (int round = 0; round < kRounds; ++round) {
    QPainter painter(&page);
    for (int i = 0; i < pictures; ++i)
      painter.drawImage(QRect((i * 37) % 1170, (i * 53) % 1560, 30, 40), picture);
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / kRounds;
}

void BM_CompositePageCompose(benchmark::State& state) {
  compositejob::Job job;
  const int subjects = int(state.range(0));
  compositejob::FillGroupedJob(job, subjects, 8);
  CComPtr<yvoImage::IImage> portrait = compositejob::NewTemplate(30, 40);
  compositejob::AddItem(portrait, compositejob::NewImage(yvoImage::CLSID_ImageHolder), 2, 2, 26, 30);
  compositejob::AddBlockDesign(job, u"portrait", portrait);
  job.Version().BlockLayout = u"portrait";
  compositejob::AddBlockDesign(job, u"main", compositejob::NewTemplate(40, 60));
  job.Version().MainBlockLayout = u"main";
  if (state.range(1)) job.Version().Options |= CComposite::RELATIVE_HEIGHTS;
  for (const auto& [id, subject] : job.subjects) job.pictures[subject.image] = 0x0000FF;
  const double paint = PaintSeconds(subjects);
  double seconds = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto page = MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", u""}, CString(), 0);
    page->PrepareAll();
    if (!page->GetImage(0)) state.SkipWithError("no page image");
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    ++runs;
    state.PauseTiming();
    page.reset();
    state.ResumeTiming();
  }
  if (runs) state.counters["vs_qpainter"] = seconds / double(runs) / paint;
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
