// Prints to bitmaps and to PDF killed at random points: what they leave under a file's name is
// whole, and the next print removes the temporaries they left, but not those of a live writer.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "output/pagecache.h"
#include "output/printsettings.h"
#include "output/printtobitmap.h"
#include "output/printtopdf.h"
#include "output/wholefile.h"
#include "outputtestenv.h"
#include "render/rendertest.h"

namespace {

namespace fs = std::filesystem;

class KilledFlatPicture : public rendertest::ColorImage {
 public:
  using ColorImage::ColorImage;
  STDMETHODIMP Parse(IUnknown*, LONG, const void*, const void*, const void*, LONG) override { return S_OK; }
};

std::string KilledRead(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A JPEG that decodes and ends with its end-of-image marker; a cut-off one decodes with a grey
// tail, so the marker is what tells.
bool WholeJpeg(const fs::path& file) {
  const std::string bytes = KilledRead(file);
  if (bytes.size() < 4 || bytes.compare(0, 2, "\xFF\xD8") != 0 ||
      bytes.compare(bytes.size() - 2, 2, "\xFF\xD9") != 0)
    return false;
  QImageReader reader(QString::fromStdString(file.string()));
  return !reader.read().isNull();
}

// The PDFs of folder (those named pattern) that qpdf does not pass, checked four at a time.
std::vector<std::string> BrokenPdfs(const fs::path& folder, const std::string& pattern = "[.]pdf$") {
  const std::string command = "cd '" + folder.string() + "' && ls | grep '" + pattern +
                              "' | xargs -r -P 4 -I{} sh -c "
                              "'qpdf --check \"$1\" >/dev/null 2>&1 || echo \"$1\"' _ {}";
  std::vector<std::string> broken;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, pipe)) broken.emplace_back(line, strcspn(line, "\n"));
    pclose(pipe);
  }
  std::sort(broken.begin(), broken.end());
  return broken;
}

// Every sink's temporary carries "~vm"; the platform's own staging for a move across file
// systems carries "~mv".
bool IsTemporary(const std::string& name) {
  return name.find("~vm") != std::string::npos || name.find("~mv") != std::string::npos;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  if (fs::exists(folder))
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class KilledPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outputtest::ResetPrintProfile();
    rendertest::Gui();
    CPageCache::Destroy();
    root = fs::temp_directory_path() / ("filesinks-killed-" + std::to_string(::getpid()));
    fs::remove_all(root);
    temp = root / "tmp";
    fs::create_directories(temp);
    // The sinks' temporaries without a target go here, where no other test's are.
    const char* saved = std::getenv("TMPDIR");
    savedTmp = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("TMPDIR", temp.c_str(), 1);
    CPrint& print = CPrint::Settings();
    print.m_folderBitmap = CString((root / "bitmaps").u16string());
    print.m_folderPdf = CString((root / "pdf").u16string());
    print.m_bitmapDpi = 100;
    print.m_bitmapFormat = 10;
    print.m_bitmapQuality = 2;
    print.m_bitmapRotate = 0;
    print.m_mirror = false;
    print.m_pdfDpi = 100;
    print.m_cutMarksOn = false;
    print.m_printCutter = false;
    // Every page rendered and written anew: the most writing a kill can cut.
    print.m_toFileRerender = true;
    print.m_toFileCopies = false;
    print.m_filenameUse = 2;
    print.m_filenamePre = CString();
    print.m_filenamePost = CString();
    print.m_filenameExt = CString(u"jpg");
    print.m_lutKey = CString();
    print.m_sharpen = SharpenValues{};
  }
  void TearDown() override {
    CPageCache::Destroy();
    if (savedTmp)
      setenv("TMPDIR", savedTmp->c_str(), 1);
    else
      unsetenv("TMPDIR");
    fs::remove_all(root);
  }

  static std::unique_ptr<CPrintTo> MakeSink(int type) {
    CPrint::Settings().m_outputType = type;
    if (type == CPrint::kToPdf) return std::make_unique<CPrintToPdf>(nullptr);
    return std::make_unique<CPrintToBitmap>(nullptr);
  }

  // Jobs of a few pages, one after the other, until the parent kills the process at a random
  // point; false when the print never started (a fork that inherited a lock held elsewhere).
  // Bitmap jobs write over the same names again, so that a kill also meets a page replacing an
  // older one. The child reports each job it ends; every fifth round the kill waits for one, so
  // that whole files are there to check also on a slow machine.
  bool KillAtRandom(int type, std::mt19937& random, int round) {
    CPrint::Settings().m_filenameNextNo = 1 + round * 1000;
    int ready[2];
    if (pipe(ready) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
      close(ready[0]);
      signal(SIGPIPE, SIG_IGN);  // the parent stops listening after the start or a first job
      bool ok = write(ready[1], "s", 1) == 1;
      for (int job = 0; ok && job < 1000; ++job) {
        if (type == CPrint::kToBitmap) CPrint::Settings().m_filenameNextNo = 1 + round * 1000;
        std::unique_ptr<CPrintTo> sink = MakeSink(type);
        const int pages = type == CPrint::kToPdf ? 20 : 3;
        ok = sink->Start(nullptr, pages);
        for (int i = 0; ok && i < pages; ++i) ok = sink->PrintOnePage(&page, 1, -1);
        ok = sink->Stop(ok) && ok;
        if (ok) (void)!write(ready[1], "j", 1);
      }
      _exit(ok ? 0 : 1);
    }
    close(ready[1]);
    char byte;
    pollfd started{ready[0], POLLIN, 0};
    const bool running = poll(&started, 1, 20000) == 1 && read(ready[0], &byte, 1) == 1;
    if (running && round % 5 == 0) {
      pollfd ended{ready[0], POLLIN, 0};
      if (poll(&ended, 1, 120000) == 1) (void)!read(ready[0], &byte, 1);
    }
    close(ready[0]);
    if (running) std::this_thread::sleep_for(std::chrono::microseconds(random() % 200000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return running && WIFSIGNALED(status);
  }

  fs::path root, temp;
  std::optional<std::string> savedTmp;
  KilledFlatPicture picture{qRgb(200, 90, 40)};
  rendertest::RecordingPage page{CPageDesignInfo{yvoImage::Inch, 2, 2, 0}};
};

TEST_F(KilledPrintTest, OnlyWholeFilesRemainAndTheNextPrintRemovesWhatDeadWritersLeft) {
  page.picture = &picture;
  const fs::path bitmaps = root / "bitmaps", pdfs = root / "pdf";
  std::mt19937 random(85);
  for (const int type : {CPrint::kToBitmap, CPrint::kToPdf}) {
    SCOPED_TRACE(type == CPrint::kToPdf ? "pdf" : "bitmaps");
    int killed = 0;
    for (int round = 0; round < 50; ++round) {
      if (KillAtRandom(type, random, round)) ++killed;
      if (round == 0 && killed == 0)
        GTEST_SKIP() << "a print in a forked child does not start in this process";
    }
    EXPECT_EQ(killed, 50);
  }
  int pages = 0;
  for (const std::string& name : Names(bitmaps))
    if (!IsTemporary(name)) {
      EXPECT_TRUE(WholeJpeg(bitmaps / name)) << name;
      ++pages;
    }
  EXPECT_GT(pages, 0);
  EXPECT_EQ(BrokenPdfs(pdfs), std::vector<std::string>{});
  const std::vector<std::string> pdfNames = Names(pdfs);
  EXPECT_TRUE(std::any_of(pdfNames.begin(), pdfNames.end(),
                          [](const std::string& name) { return !IsTemporary(name); }));

  // Beside what the kills left: temporaries of dead writers of every kind, and of writers still
  // at work, which keep theirs.
  std::ofstream(bitmaps / ".~vmbmpDEAD01.tmp") << "\xFF\xD8";
  std::ofstream(temp / ".~vmbmpDEAD02.tmp") << "\xFF\xD8";
  std::ofstream(temp / "~vmpdfDEAD03.tmp") << "%PDF-1.5";
  std::ofstream(pdfs / ".~vmpdfDEAD04.tmp") << "%PDF-1.5";
  std::ofstream(temp / "~vmpageDEAD05.tmp") << "\xFF\xD8";
  CWholeFile liveBitmap(CString((bitmaps / "live.jpg").u16string()), ".~vmbmp");
  CWholeFile liveBitmapCache(CString((temp / "cached.tmp").u16string()), ".~vmbmp");
  CWholeFile livePdf("~vmpdf");
  CWholeFile livePdfPlacing(CString((pdfs / "live.pdf").u16string()), ".~vmpdf");
  std::vector<std::string> live;
  for (const CWholeFile* file : {&liveBitmap, &liveBitmapCache, &livePdf, &livePdfPlacing}) {
    ASSERT_TRUE(file->IsOpen());
    live.push_back(fs::path(file->Path().GetStdString()).filename().string());
  }
  // A page the cache of this program holds.
  const GUID cachedPage{85, 1, 1, {1}};
  const CString livePage = CPageCache::Instance().NewFile(cachedPage);
  ASSERT_FALSE(livePage.IsEmpty());
  live.push_back(fs::path(livePage.GetStdString()).filename().string());
  for (const int type : {CPrint::kToBitmap, CPrint::kToPdf}) {
    CPrint::Settings().m_filenameNextNo = 100000;
    std::unique_ptr<CPrintTo> sink = MakeSink(type);
    ASSERT_TRUE(sink->Start(nullptr, 1));
    ASSERT_TRUE(sink->PrintOnePage(&page, 1, -1));
    ASSERT_TRUE(sink->Stop(true));
  }
  std::vector<std::string> left;
  for (const fs::path& folder : {bitmaps, pdfs, temp})
    for (const std::string& name : Names(folder))
      if (IsTemporary(name)) left.push_back(name);
  std::sort(left.begin(), left.end());
  std::sort(live.begin(), live.end());
  EXPECT_EQ(left, live);
  EXPECT_TRUE(WholeJpeg(bitmaps / "100000(1).jpg"));
  EXPECT_TRUE(fs::exists(pdfs / "100000.pdf"));
  EXPECT_EQ(BrokenPdfs(pdfs, "^100000[.]pdf$"), std::vector<std::string>{});
}

}  // namespace
