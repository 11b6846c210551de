// A job file's print queue: sorting 10,000 pages by the job's queue sort (its values gathered and
// the pages sorted), against std::sort of the same pages by a tuple key computed beforehand; and loading
// 20,000 stored pages, against reading the same stream bytes, with the first visit of every entry after.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <vector>

#include "document/documentvoj.h"
#include "document/queues/queuepageorder.h"
#include "document/thedocument.h"
#include "registry/profile.h"
#include "win32/largepages.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The sort's page count is the first argument (10,000 when none is given); the load's is twice it.
int kSortPages = 10000;
int kLoadPages = 20000;
constexpr int kSubjects = 2000;

CString QueueBenchNum(int n) {
  CString text;
  text.Format(u"%05d", n);
  return text;
}

double QueueBenchSeconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The processor time of this thread, which other programs' load leaves alone.
double QueueBenchProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Subject pages, list pages and digital pages of the job's subjects, some printed, with layouts
// and items that repeat.
std::vector<CString> QueueBenchFill(CTheDocumentVOJ& doc, const std::vector<CObjectID>& subjects, int count) {
  const CString queue = doc.GetQueueNames().at(0);
  std::vector<CString> pages;
  for (int i = 0; i < count; ++i) {
    CQueueEntry entry;
    entry.QueueKey = queue;
    const CObjectID& subject = subjects[size_t((i * 7919) % subjects.size())];
    entry.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, subject);
    entry.PageKind = i % 5 == 0 ? QUEUE_PAGE_LIST : QUEUE_PAGE_OBJECT;
    if (entry.PageKind == QUEUE_PAGE_LIST) entry.Objects = CTypedObjectList{OBJECT_KIND_SUBJECT, {subject}};
    entry.Owner = CTypedObjectID(OBJECT_KIND_SUBJECT, subject);
    entry.Layout = i % 3 ? u"8x10" : u"5x7";
    entry.Item = QueueBenchNum(i % 17);
    entry.Pose = i % 2 ? u"A" : u"B";
    entry.Copies = 1 + i % 3;
    pages.push_back(doc.AddQueuePage(entry));
    if (i % 4 == 0) doc.SetQueuePageStatus(pages.back(), true);
  }
  return pages;
}

// Every stream of the queues' storage read into the buffer, which grows when it is short; the
// bytes read are counted.
size_t QueueBenchReadBytes(CTheDocumentVOJ& doc, std::vector<char>& into) {
  CComPtr<IStorage> storage = doc.OpenStorage(doc.GetStorage(), u"#Packs*", false);
  CComPtr<IEnumSTATSTG> names;
  storage->EnumElements(0, nullptr, 0, &names);
  STATSTG stat;
  size_t total = 0;
  while (names && names->Next(1, &stat, nullptr) == S_OK) {
    CComPtr<IStream> stream = doc.OpenStream(storage, stat.pwcsName, false);
    CoTaskMemFree(stat.pwcsName);
    for (;;) {
      if (into.size() - total < 65536) into.resize(total + 65536);
      ULONG got = 0;
      if (FAILED(stream->Read(into.data() + total, 65536, &got)) || !got) break;
      total += got;
    }
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  // As the desktop program starts.
  win32::RestartWithLargePageHeap(argv);
  if (argc > 1 && std::atoi(argv[1]) > 0) {
    kSortPages = std::atoi(argv[1]);
    kLoadPages = 2 * kSortPages;
  }
  WriteProfileInt(u"Settings", u"FileOnNew", 0);
  const fs::path dir = fs::temp_directory_path() / ("bench_queueorder_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const CString job((dir / "queues.voj").u16string().c_str());

  CTheDocument document(0);
  auto impl = std::make_shared<CTheDocumentVOJ>(&document);
  CTheDocumentVOJ& doc = *impl;
  document.SetImpl(impl);
  doc.NewDocument(job.GetString(), 0, {}, true);
  std::vector<CObjectID> subjects;
  for (int i = 0; i < kSubjects; ++i)
    subjects.push_back(doc.AddItemWithDetails(
        CString(), CString(u"Subject ") + QueueBenchNum((i * 31) % kSubjects), CDetailValues()));

  // Sorting by the default queue sort: folder, subject, then the tie-breaks.
  const std::vector<CString> pages = QueueBenchFill(doc, subjects, kSortPages);
  std::printf("sort: %d pages of %d subjects\n", kSortPages, kSubjects);
  for (int run = 0; run < 3; ++run) {
    const std::vector<CObjectID> ids(pages.begin(), pages.end());
    const auto start = Clock::now();
    const CQueuePageOrder order(document, doc.GetQueueSort(), ids);
    const auto gathered = Clock::now();
    const std::vector<size_t> sorted = order.Sorted();
    const double measured = QueueBenchSeconds(start, Clock::now());
    const double sorting = QueueBenchSeconds(gathered, Clock::now());

    using Key = std::tuple<CString, int, CString, int>;
    std::vector<std::pair<Key, CString>> keyed;
    for (const CString& page : pages) {
      const CQueueEntry entry = doc.GetQueueEntry(page);
      keyed.emplace_back(
          Key(doc.GetItemName(entry.Object.id), entry.PageKind, entry.Layout, entry.PageNumber), page);
    }
    const auto plainStart = Clock::now();
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const double plain = QueueBenchSeconds(plainStart, Clock::now());
    std::printf(
        "run %d: queue order %.1f ms = %.1f x std::sort by a precomputed tuple key (%.2f ms); of it the sort "
        "over the gathered values %.2f ms = %.1f x\n",
        run + 1, measured * 1e3, measured / plain, plain * 1e3, sorting * 1e3, sorting / plain);
  }

  // Loading: the same job with 20,000 pages in all, saved and read again.
  QueueBenchFill(doc, subjects, kLoadPages - kSortPages);
  doc.SetModified();
  doc.SaveDocument();
  std::printf("load: %d stored pages\n", kLoadPages);
  // The job is closed and opened again, as an operator's program reads it: what the pages added above
  // and the sort left on the heap is gone, and the queues were read once by the open.
  doc.CloseDocument();
  if (!doc.OpenDocument(job, 0)) return 1;
  // The plain read goes into a buffer the program has touched before, as the program's own are.
  std::vector<char> bytes;
  QueueBenchReadBytes(doc, bytes);
  // A walk of the pages for the held flag, the page kind, the owner and the copies alone; the
  // listing of every page, then a visit of every text, as sources without a walk of their own take
  // them; and the print run's walk (which its queue view shows), reading every text as it keeps the
  // pages it prints and gathers their order. Each is timed after loads of its own.
  for (const int visit : {0, 1, 2})
    for (int run = 0; run < 3; ++run) {
      const bool everyText = visit == 1;
      doc.ResetQueues();
      const double processorStart = QueueBenchProcessorSeconds();
      const auto start = Clock::now();
      doc.LoadQueues();
      const double measured = QueueBenchSeconds(start, Clock::now());
      const double processor = QueueBenchProcessorSeconds() - processorStart;
      // Every entry is visited once: entries and indexes that the load left for their first use are
      // built here. The listing keeps every page's key; the walks keep the keys of the pages the
      // print run prints.
      int64_t copies = 0;
      size_t owners = 0;
      size_t visited = 0;
      const double firstProcessorStart = QueueBenchProcessorSeconds();
      const auto firstStart = Clock::now();
      CIdList loaded;
      if (everyText) {
        loaded = doc.GetAllQueuePages();
        doc.VisitQueueEntries(
            loaded,
            [&](size_t, const CQueueEntry& entry, bool) {
              owners += size_t(entry.Owner.id.GetLength() + entry.Layout.GetLength());
              copies += entry.Copies;
            },
            QUEUE_TEXT_ALL);
        visited = loaded.size();
      } else {
        doc.VisitQueuePages(nullptr, visit == 2 ? QUEUE_TEXT_ALL : QUEUE_TEXT_OWNER,
                            [&](std::u16string_view page, const CQueueEntry& entry) {
                              ++visited;
                              if (entry.IsHeld() || entry.PageKind != QUEUE_PAGE_OBJECT ||
                                  entry.Owner.kind != OBJECT_KIND_SUBJECT)
                                return;
                              loaded.emplace_back(page);
                              owners += size_t(entry.Owner.id.GetLength());
                              if (visit == 2) owners += size_t(entry.Layout.GetLength());
                              copies += entry.Copies;
                            });
      }
      const double first = QueueBenchSeconds(firstStart, Clock::now());
      const double firstProcessor = QueueBenchProcessorSeconds() - firstProcessorStart;
      const double plainProcessorStart = QueueBenchProcessorSeconds();
      const auto plainStart = Clock::now();
      const size_t total = QueueBenchReadBytes(doc, bytes);
      const double plain = QueueBenchSeconds(plainStart, Clock::now());
      const double plainProcessor = QueueBenchProcessorSeconds() - plainProcessorStart;
      std::printf(
          "run %d, %s: loading %zu pages %.1f ms = %.1f x reading the %zu stream bytes (%.2f ms), processor "
          "time "
          "%.1f x; then listing and visiting every entry once %.2f ms; load and first visit %.1f x by the "
          "clock, "
          "%.1f x by processor time (%.2f ms against %.2f ms)\n",
          run + 1,
          everyText    ? "listing, then a visit of every text"
          : visit == 2 ? "the print run's walk, its order gathered from the pages kept"
                       : "walk for the owner alone",
          visited, measured * 1e3, measured / plain, total, plain * 1e3, processor / plainProcessor,
          first * 1e3, (measured + first) / plain, (processor + firstProcessor) / plainProcessor,
          (processor + firstProcessor) * 1e3, plainProcessor * 1e3);
      if (copies <= 0 || owners == 0) return 1;
    }
  doc.SetModified(false);
  doc.CloseDocument();
  fs::remove_all(dir);
  return 0;
}
