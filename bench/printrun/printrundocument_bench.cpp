// A job file opened with the print run listening, as the program's window opens it: the run builds
// its item lists, the folders view fills its tree and ticks every folder, the queue view lists the
// subjects in print order and draws its first screen of rows with their icons. Against reopening
// the same file with nothing listening. Sizes: the arguments (subject counts), else 20,000; three
// rounds each, processor time of the process beside the time on the clock.
#include <time.h>
#include <unistd.h>

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "document/documentvoj.h"
#include "document/thedocument.h"
#include "registry/profile.h"
#include "shell/bundrix.h"
#include "shell/bundrixdocument.h"
#include "shell/bundrixfoldersview.h"
#include "shell/bundrixqueueview.h"
#include "shell/orlenthapp.h"
#include "win32/largepages.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 3;
constexpr int kFields = 40;

CString PrintRunNum(int n) {
  CString text;
  text.Format(u"%d", n);
  return text;
}

double PrintRunProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double PrintRunSeconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// A school job as bench/document reopens it: classes of 25 in their folders, subjects with 40
// detail values (no name fields, so the subjects' names tie and their sort texts decide), four
// match entries a subject and a portrait pack queued for each.
void PrintRunMakeJob(const CString& path, int subjects) {
  const char16_t* lasts[] = {u"Archer",    u"Brooks", u"Castellanos", u"Dhawan",    u"Easton", u"Fairbairn",
                             u"Gallagher", u"Hart",   u"Ivanova",     u"Jablonski", u"Kaur",   u"Lindqvist"};
  const char16_t* firsts[] = {u"Amelia", u"Ben", u"Clara", u"Dev", u"Ella", u"Finn", u"Grace"};
  CTheDocument document(0);
  auto impl = std::make_shared<CTheDocumentVOJ>(&document);
  CTheDocumentVOJ& doc = *impl;
  document.SetImpl(impl);
  doc.NewDocument(path.GetString(), 0, {}, true);
  CDetailFields fields;
  for (int f = 0; f < kFields; ++f) {
    CDetailField field;
    field.ID = CString(u"F") + PrintRunNum(f);
    field.Name = CString(u"Field ") + PrintRunNum(f);
    fields.Add(field);
  }
  doc.SetSubjectFieldSet(fields);
  const int folders = std::max(1, subjects / 25);
  for (int i = 1; i <= folders; ++i) {
    CFolderRecord folder;
    folder.ID = PrintRunNum(i);
    folder.Name = CString(u"Class ") + PrintRunNum((i * 37) % folders + 1);
    doc.folders.Insert(folder);
    doc.folderParent.SetLink(folder.ID, CObjectID());
  }
  const CString queue = doc.GetQueueNames().at(0);
  for (int i = 1; i <= subjects; ++i) {
    CItemRecord subject;
    subject.ID = PrintRunNum(100000 + i);
    subject.Label = CString(lasts[(i * 7) % 12]) + u", " + firsts[(i * 5) % 7] + u" " + PrintRunNum(i % 97);
    CDetailValues values;
    for (int f = 0; f < kFields; ++f)
      values.SetValue(CString(u"F") + PrintRunNum(f), _variant_t(u"value text"));
    subject.Values = values;
    doc.subjects.Insert(subject);
    const CObjectID folder = PrintRunNum(1 + i % folders);
    doc.subjectFolders.Add(subject.ID, folder);
    doc.subjectHome.SetLink(subject.ID, folder);
  }
  for (int i = 1; i <= subjects * 4; ++i) {
    CMatchRecord match;
    match.ID = PrintRunNum(i);
    match.ImageNumber = i;
    match.Kind = MATCH_SUBJECT;
    match.ObjectID = PrintRunNum(100000 + 1 + i % subjects);
    doc.matchTable.Add(match);
  }
  for (int i = 1; i <= subjects; ++i) {
    CQueueEntry entry;
    entry.QueueKey = queue;
    entry.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, PrintRunNum(100000 + i));
    entry.Owner = entry.Object;
    entry.Layout = u"8x10";
    entry.Pose = u"A";
    entry.Copies = 1 + i % 3;
    doc.AddQueuePage(entry);
  }
  doc.SaveDocument();
  doc.CloseDocument();
}

struct PrintRunRound {
  double reopen = 0, reopenProcessor = 0;
  double listed = 0, listedProcessor = 0;
  int rows = 0;
};

// The window's side of the print run, on the program's own document.
class PrintRunWindow {
 public:
  PrintRunWindow()
      : m_source(m_document),
        m_run(&m_source, MakeDocumentBundrixPageFactory(m_document)),
        m_folders(m_run),
        m_queue(m_run) {
    m_parent.CreateEx(0, nullptr, u"print run", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1000, 700), nullptr, 0);
    m_folders.Create(&m_parent, 1);
    m_queue.Create(&m_parent, 2);
    m_folders.MoveWindow(0, 0, 300, 700, TRUE);
    m_queue.MoveWindow(300, 0, 700, 500, TRUE);
  }
  ~PrintRunWindow() { m_parent.DestroyWindow(); }

  // Opens the job and draws the queue view's first screen; the rows listed.
  int Open(const CString& path) {
    if (!m_document.OpenDocument(path, 0)) return -1;
    const QImage shown = m_queue.GetGrid().GetWidget()->grab().toImage();
    return shown.isNull() ? -1 : m_queue.GetGrid().GetRowCount() - 1;
  }
  void Close() { m_document.CloseDocument(); }

 private:
  CTheDocument m_document{0};
  CBundrixDocumentSource m_source;
  CBundrix m_run;
  CWnd m_parent;
  CBundrixFoldersView m_folders;
  CBundrixQueueView m_queue;
};

PrintRunRound PrintRunMeasure(const CString& path) {
  PrintRunRound round;
  {
    CTheDocument document(0);
    const double processor = PrintRunProcessorSeconds();
    const auto start = Clock::now();
    document.OpenDocument(path, 0);
    round.reopen = PrintRunSeconds(start, Clock::now());
    round.reopenProcessor = PrintRunProcessorSeconds() - processor;
    document.CloseDocument();
  }
  PrintRunWindow window;
  const double processor = PrintRunProcessorSeconds();
  const auto start = Clock::now();
  round.rows = window.Open(path);
  round.listed = PrintRunSeconds(start, Clock::now());
  round.listedProcessor = PrintRunProcessorSeconds() - processor;
  window.Close();
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  // As the desktop program starts.
  win32::RestartWithLargePageHeap(argv);
  COrlenthApp app;
  app.CreateQtApp();
  WriteProfileInt(u"Settings", u"FileOnNew", 0);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i)
    if (std::atoi(argv[i]) > 0) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {20000};
  // VELMORA_PRINTRUN_KEEP names a folder where the jobs are left, for opening in the program.
  const char* keep = std::getenv("VELMORA_PRINTRUN_KEEP");
  const fs::path dir = keep && *keep
                           ? fs::path(keep)
                           : fs::temp_directory_path() / ("bench_printrundoc_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<double> perSubject;
  for (int subjects : sizes) {
    const fs::path file = dir / ("printrun" + std::to_string(subjects) + ".voj");
    const CString path(file.u16string().c_str());
    PrintRunMakeJob(path, subjects);
    std::printf("job: %d subjects in %d folders, %d detail fields, a queued pack each\n", subjects,
                std::max(1, subjects / 25), kFields);
    std::vector<double> ratios, listed;
    for (int r = 0; r < kRounds; ++r) {
      const PrintRunRound round = PrintRunMeasure(path);
      std::printf(
          "round %d: reopen %.1f ms (processor %.1f ms); opened in the print run with %d rows listed %.1f ms "
          "(processor %.1f ms) = %.1f x the reopen by processor time, %.1f x by the clock\n",
          r + 1, round.reopen * 1e3, round.reopenProcessor * 1e3, round.rows, round.listed * 1e3,
          round.listedProcessor * 1e3, round.listedProcessor / round.reopenProcessor,
          round.listed / round.reopen);
      ratios.push_back(round.listedProcessor / round.reopenProcessor);
      listed.push_back(round.listedProcessor);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(listed.begin(), listed.end());
    perSubject.push_back(listed[kRounds / 2] / subjects);
    std::printf("median: listed %.1f x the reopen, %.2f us of processor time a subject\n",
                ratios[kRounds / 2], perSubject.back() * 1e6);
  }
  if (perSubject.size() > 1)
    std::printf("time a subject listed at %d against %d: %.2f x\n", sizes.back(), sizes.front(),
                perSubject.back() / perSubject.front());
  if (!keep || !*keep) fs::remove_all(dir);
  return 0;
}
