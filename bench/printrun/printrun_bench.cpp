// The print run on a job of 5,000 subjects and 10,000 queue pages: rebuilding the packs against
// std::sort of the same pages with the same comparer, and the subject walk with every subject's
// package walk against one sort of the same subjects.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "bundrixfake.h"
#include "document/documentevents.h"
#include "shell/bundrix.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSubjects = 5000;
constexpr int kFolders = 50;
constexpr int kPages = 10000;

// Padding to five digits makes text order match number order up to 99999: prefix s and 42 give
// s00042.
CString PrintRunBenchKey(const char16_t* prefix, int number) {
  CString key;
  key.Format(u"%s%05d", prefix, number);
  return key;
}

// The fixed seed gives repeated runs of one build the same job, so their times can be compared.
void FillJob(FakeBundrixSource& job) {
  std::mt19937 random(7);
  for (int s = 0; s < kSubjects; ++s)
    job.subjectFolder[PrintRunBenchKey(u"s", s)] = PrintRunBenchKey(u"f", int(random() % kFolders));
  for (int p = 0; p < kPages; ++p)
    job.AddPack(u"", PrintRunBenchKey(u"p", p), PrintRunBenchKey(u"s", int(random() % kSubjects)), 1,
                int(random() % 100000));
}

// One object serves both streams: each subject handed to OnSubject starts a nested walk of its
// packages that reports back to this same object, so items ends as the total of copies over all
// subjects.
class CountingWalk : public CBundrix::SUBJECT_STREAM, public CBundrix::PACKAGE_STREAM {
 public:
  explicit CountingWalk(CBundrix& run) : m_run(run) {}
  bool OnSubject(const CString& subject) override { return m_run.StreamPackages(subject, *this); }
  bool OnFolder(const CString&) override {
    ++folders;
    return true;
  }
  bool OnItem(int, const CString&, int count, int) override {
    items += count;
    return true;
  }
  int64_t folders = 0, items = 0;

 private:
  CBundrix& m_run;
};

// Takes the fastest of five rounds, which drops rounds slowed by other load. check is overwritten
// each round, so it holds the last round's count, not a sum.
template <class Run>
double BestSeconds(Run run, int64_t& check) {
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    check = run();
    // Makes the compiler treat memory as read and written here, so the round's stores are finished
    // before the clock is read.
    benchmark::ClobberMemory();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  FakeBundrixSource job;
  FillJob(job);
  CBundrix run(&job, nullptr);
  job.events.Fire(FileOpenEvent());
  run.SelectAllFolders();

  int64_t packs = 0, sorted = 0, walked = 0, subjects = 0;
  const double rebuild = BestSeconds(
      [&] {
        run.RebuildPacks();
        int64_t count = 0;
        for (const auto& [key, output] : run.GetOutputs()) count += int64_t(output.lists[0].size());
        return count;
      },
      packs);
  const double stdSort = BestSeconds(
      [&] {
        // Fetched anew each round, since sorting a list left sorted by the round before would be
        // easier work; the fetch is part of the measured time.
        CBundrixIdList pages = job.GetQueuePagesOfObject(u"");
        // The comparer is three-way, and testing for below zero turns it into the less-than that
        // std::sort needs.
        std::sort(pages.begin(), pages.end(),
                  [&](const CObjectID& a, const CObjectID& b) { return job.CompareQueuePages(a, b) < 0; });
        return int64_t(pages.size());
      },
      sorted);
  const double walk = BestSeconds(
      [&] {
        // A new counter each round starts items at zero, so walked is one walk's total.
        CountingWalk counter(run);
        run.StreamSubjects(counter);
        return counter.items;
      },
      walked);
  const CBundrixIdList all = job.GetAllItems();
  // Built outside the lambda, so only SortItems is timed.
  const CBundrixIdSet set(all.begin(), all.end());
  const double sortItems =
      BestSeconds([&] { return int64_t(job.SortItems(set, run.GetSubjectsSort()).size()); }, subjects);

  std::printf("print run: %d queue pages, %d subjects in %d folders (document fake)\n", kPages, kSubjects,
              kFolders);
  std::printf("  rebuild packs         %8.2f ms  (%lld packs)\n", rebuild * 1e3, (long long)packs);
  std::printf("  std::sort same pages  %8.2f ms\n", stdSort * 1e3);
  std::printf("  ratio                 %8.2f\n", rebuild / stdSort);
  std::printf("  walk subjects + packs %8.2f ms  (%lld copies)\n", walk * 1e3, (long long)walked);
  std::printf("  one SortItems         %8.2f ms\n", sortItems * 1e3);
  std::printf("  ratio                 %8.2f\n", walk / sortItems);
  // The exit code depends on the counts alone, not on the times. Each page was added with a count
  // of 1, so a full walk must give 10,000 copies.
  return packs == sorted && walked == kPages ? 0 : 1;
}
