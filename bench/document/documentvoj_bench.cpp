// Saving and reopening job files of growing size, each against plain file I/O of the same byte count,
// and how the time per subject grows with the job. Sizes: the arguments (subject counts), else
// 1,000, 5,000 and 20,000; 100,000 is run when asked for, as it takes a minute or more.
// Each size runs five times; a run's ratios compare its save with the plain write just after it
// and its reopen with the plain read just after it, and the medians of those ratios are reported:
// the disk's own time for the same bytes moves several times over between runs here, and a
// ratio of two medians taken from different runs moved with it.
// Jobs are opened and saved in the desktop program, which puts its heap on large pages at start:
// the benchmark starts the same way (VELMORA_LARGE_PAGES=0 runs it on the usual pages).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "document/documentvoj.h"
#include "registry/profile.h"
#include "win32/largepages.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Folders and match entries grow with the subjects, in the proportions of a school job.
struct JobSize {
  int subjects;
  int folders() const { return subjects / 25 > 1 ? subjects / 25 : 1; }
  int matches() const { return subjects * 4; }
};
constexpr int kFields = 40;

CString Num(int n) {
  CString text;
  text.Format(u"%d", n);
  return text;
}

void FillJob(CTheDocumentVOJ& doc, const JobSize& size) {
  const int kFolders = size.folders();
  const int kSubjects = size.subjects;
  const int kMatches = size.matches();
  CDetailFields fields;
  for (int f = 0; f < kFields; ++f) {
    CDetailField field;
    field.ID = CString(u"F") + Num(f);
    field.Name = CString(u"Field ") + Num(f);
    fields.Add(field);
  }
  doc.SetSubjectFieldSet(fields);
  for (int i = 1; i <= kFolders; ++i) {
    CFolderRecord folder;
    folder.ID = Num(i);
    folder.Name = CString(u"Folder ") + Num(i);
    doc.folders.Insert(folder);
    doc.folderParent.SetLink(folder.ID, CObjectID());
  }
  for (int i = 1; i <= kSubjects; ++i) {
    CItemRecord subject;
    subject.ID = Num(100000 + i);
    subject.Label = CString(u"Subject ") + Num(i);
    CDetailValues values;
    for (int f = 0; f < kFields; ++f) values.SetValue(CString(u"F") + Num(f), _variant_t(u"value text"));
    subject.Values = values;
    doc.subjects.Insert(subject);
    CObjectID folder = Num(1 + i % kFolders);
    doc.subjectFolders.Add(subject.ID, folder);
    doc.subjectHome.SetLink(subject.ID, folder);
  }
  for (int i = 1; i <= kMatches; ++i) {
    CMatchRecord match;
    match.ID = Num(i);
    match.ImageNumber = i;
    match.Kind = MATCH_SUBJECT;
    match.ObjectID = Num(100000 + 1 + i % kSubjects);
    doc.matchTable.Add(match);
  }
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The processor time of the process, user and system: on a loaded machine it shows the work done
// where the time on the clock also holds the waits for a processor.
double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Writes the bytes to a new file, syncs it, renames it into place and syncs the folder, as a
// transacted commit does.
double PlainWrite(const fs::path& path, const std::vector<char>& bytes) {
  auto start = Clock::now();
  fs::path temp = path.string() + ".new";
  int fd = ::open(temp.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::fsync(fd);
  ::close(fd);
  fs::rename(temp, path);
  int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return Seconds(start, Clock::now());
}

double PlainRead(const fs::path& path, std::vector<char>& bytes, double& processor) {
  const double startProcessor = ProcessorSeconds();
  auto start = Clock::now();
  int fd = ::open(path.c_str(), O_RDONLY);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  const double wall = Seconds(start, Clock::now());
  processor = ProcessorSeconds() - startProcessor;
  return wall;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  int subjects;
  double save, saveProcessor, open, openProcessor;  // medians of the runs
  double saveRatio, openRatio, openProcessorRatio;  // medians of the runs' ratios
};

constexpr int kRuns = 5;

Figures RunSize(const fs::path& dir, const JobSize& size) {
  fs::path job = dir / "big.voj";
  fs::path plain = dir / "plain.bin";
  std::printf("job: %d subjects in %d folders, %d match entries, %d detail fields\n", size.subjects,
              size.folders(), size.matches(), kFields);
  std::vector<double> saves, saveProcessors, opens, openProcessors, saveRatios, openRatios, openProcessorRatios;
  for (int run = 0; run < kRuns; ++run) {
    double save = 0, saveProcessor = 0;
    {
      CTheDocumentVOJ doc(nullptr);
      doc.NewDocument(CString(job.u16string().c_str()).GetString(), 0, {}, true);
      FillJob(doc, size);
      const double startProcessor = ProcessorSeconds();
      auto start = Clock::now();
      doc.SaveDocument();
      save = Seconds(start, Clock::now());
      saveProcessor = ProcessorSeconds() - startProcessor;
      doc.CloseDocument();
    }
    std::vector<char> bytes(fs::file_size(job), 'x');
    double write = PlainWrite(plain, bytes);
    double open = 0, openProcessor = 0;
    {
      CTheDocumentVOJ doc(nullptr);
      const double startProcessor = ProcessorSeconds();
      auto start = Clock::now();
      doc.OpenDocument(CString(job.u16string().c_str()), 0);
      open = Seconds(start, Clock::now());
      openProcessor = ProcessorSeconds() - startProcessor;
      if (doc.subjects.GetCount() != size.subjects || doc.matchTable.GetCount() != size.matches())
        std::printf("reopened job is incomplete\n");
    }
    double readProcessor = 0;
    double read = PlainRead(plain, bytes, readProcessor);
    std::printf(
        "run %d: %zu bytes; save %.1f ms = %.2f x plain write (%.2f ms); reopen %.1f ms = %.2f x plain read "
        "(%.2f ms); processor time: save %.1f ms, reopen %.1f ms = %.2f x plain read (%.2f ms)\n",
        run + 1, bytes.size(), save * 1e3, save / write, write * 1e3, open * 1e3, open / read, read * 1e3,
        saveProcessor * 1e3, openProcessor * 1e3, openProcessor / readProcessor, readProcessor * 1e3);
    saves.push_back(save);
    saveProcessors.push_back(saveProcessor);
    opens.push_back(open);
    openProcessors.push_back(openProcessor);
    saveRatios.push_back(save / write);
    openRatios.push_back(open / read);
    openProcessorRatios.push_back(openProcessor / readProcessor);
  }
  return {size.subjects,          Median(saves),      Median(saveProcessors), Median(opens),
          Median(openProcessors), Median(saveRatios), Median(openRatios),   Median(openProcessorRatios)};
}

}  // namespace

int main(int argc, char** argv) {
  win32::RestartWithLargePageHeap(argv);
  WriteProfileInt(u"Settings", u"FileOnNew", 0);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 5000, 20000};
  fs::path dir = fs::temp_directory_path() / ("bench_document_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<Figures> all;
  for (int subjects : sizes) all.push_back(RunSize(dir, JobSize{subjects}));
  fs::remove_all(dir);
  std::printf("\nmedians of %d   subjects  save ms  x write  us/subject  reopen ms  x read  us/subject\n", kRuns);
  for (const Figures& f : all)
    std::printf("               %8d %8.1f %8.2f %11.2f %10.1f %7.2f %11.2f\n", f.subjects, f.save * 1e3,
                f.saveRatio, f.save * 1e6 / f.subjects, f.open * 1e3, f.openRatio, f.open * 1e6 / f.subjects);
  // The save's processor time holds the kernel's copying of the bytes into the file cache, which
  // some machines do at a fraction of their memory's speed for large files.
  std::printf("\nprocessor time, medians of %d   subjects  save ms  us/subject  reopen ms  x read  us/subject\n",
              kRuns);
  for (const Figures& f : all)
    std::printf("                              %8d %8.1f %10.2f %10.1f %7.2f %11.2f\n", f.subjects,
                f.saveProcessor * 1e3, f.saveProcessor * 1e6 / f.subjects, f.openProcessor * 1e3,
                f.openProcessorRatio, f.openProcessor * 1e6 / f.subjects);
  if (all.size() > 1) {
    const Figures& a = all.front();
    const Figures& b = all.back();
    std::printf(
        "time per subject at %d against %d: save %.2f x (processor time %.2f x), reopen %.2f x (processor time "
        "%.2f x)\n",
        b.subjects, a.subjects, (b.save / b.subjects) / (a.save / a.subjects),
        (b.saveProcessor / b.subjects) / (a.saveProcessor / a.subjects), (b.open / b.subjects) / (a.open / a.subjects),
        (b.openProcessor / b.subjects) / (a.openProcessor / a.subjects));
  }
  return 0;
}
