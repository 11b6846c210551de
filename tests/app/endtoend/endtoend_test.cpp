// The sample job printed whole, as an operator prints it with Ctrl+P: built by the sample job's
// builder as a job file and as a job-database job, its print run sent by the print command to
// PDF, bitmap files, a queue of the private CUPS scheduler and the Generic output driver, and the
// output read back: every page there as often as the run's copies ask, each subject's patch in
// its photo frame, each class's group photograph on a page per subject, the class photo's twelve
// subjects, the names where the design puts them, and a page cut across two sheets whole again
// when its pieces are laid side by side. And a new user's day on a private job database, driven
// through the job commands: every print of it is the sample job file's own, page for page.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QTransform>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "afx/dialoghook.h"
#include "com/streams.h"
#include "core/colormanagement.h"
#include "core/driversettings.h"
#include "core/sql/mysql.h"
#include "cupstestserver.h"
#include "designs/designs.h"
#include "dialogs/dialogs_resource.h"
#include "dialogs/jobcommands.h"
#include "dialogs/sqlconnectdlg.h"
#include "dialogs/sqljobselectdlg.h"
#include "document/documentevents.h"
#include "document/documentruntime.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "imaging/yvoimage.h"
#include "output/printsettings.h"
#include "output/printto.h"
#include "pages/compositepage.h"
#include "pages/grouppage.h"
#include "pages/infosource/foldersettings.h"
#include "pages/packpage.h"
#include "registry/profile.h"
#include "registrytools.h"
#include "samplejobbuilder.h"
#include "shell/bundrix.h"
#include "shell/bundrixdocument.h"
#include "shell/options.h"
#include "shell/pagehooks.h"
#include "shell/printcommands.h"
#include "storage/storage.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

DEFINE_GUID_TEXT(CLSID_EndToEndGenericDriver, "AFCFAA8E-0F49-48A4-BF58-BA754B7423BD");

CString Wide(const fs::path& path) { return CString(path.u16string().c_str()); }
CString Wide(const std::string& text) { return CStringFromUtf8(text); }
std::string Narrow(const CString& text) { return CStringToUtf8(text); }

// The dots per inch of every sink: small pages, enough for a patch and a piece edge.
constexpr int kDpi = 30;

// ----- the application, the registry and the design folders ----------------------------------

void Gui() {
  // Never destroyed: Qt's objects must not go in the exit handlers.
  static CWinApp* app = [] {
    auto* made = new CWinApp;
    made->CreateQtApp();
    return made;
  }();
  (void)app;
}

// The database jobs' design folder is the one the builder wrote them to; a job file's own
// template folder is found beside it.
class EndToEndDesignFolders : public DesignFolderSettings {
 public:
  std::vector<CString> GetDesignFolders(bool databaseJob) const override {
    return databaseJob ? std::vector<CString>{folder} : std::vector<CString>{};
  }
  bool MonitorTemplatePaths() const override { return false; }
  CString folder;
};

// Records every message box and answers OK: a failed print tells the operator here.
class EndToEndBoxes : public afx::DialogHook {
 public:
  EndToEndBoxes() : m_previous(afx::SetDialogHook(this)) {}
  ~EndToEndBoxes() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    texts.push_back(Narrow(CString(text.c_str())));
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::string All() const {
    std::string all;
    for (const std::string& text : texts) all += text + "\n";
    return all;
  }
  std::vector<std::string> texts;

 private:
  afx::DialogHook* m_previous;
};

// ----- what the run sends ----------------------------------------------------------------------

// A page of the run as the print loop hands it to a sink: which subject's pack, which class's
// group page or the class photo, and how many copies.
struct RunPage {
  enum Kind { Pack, Group, Composite, Other } kind = Other;
  int index = -1;  // the subject (pack) or folder (group)
  int copies = 0;
  bool cut = false;
};

class RecordingSink : public CPrintTo {
 public:
  RecordingSink(CTheDocument* document, const CSampleJob& job, std::vector<RunPage>& pages)
      : CPrintTo(document), m_job(job), m_pages(pages) {}
  bool Begin(const CString&) override { return true; }
  bool CanPrintPage(CPrintProgress*, CPage*, int, int) override { return true; }
  bool PrintPage(CPrintProgress*, CPage* page, int, int, int copies, int) override {
    RunPage seen;
    seen.copies = copies;
    const CTypedObjectID source = page->GetSourceKey();
    if (dynamic_cast<CCompositePage*>(page)) {
      seen.kind = RunPage::Composite;
    } else if (dynamic_cast<CGroupPage*>(page)) {
      seen.kind = RunPage::Group;
      const std::string title = Narrow(page->GetTitle());
      seen.index = title.find("Class 4B") != std::string::npos ? 1 : 0;
    } else if (dynamic_cast<CPackPage*>(page)) {
      seen.kind = RunPage::Pack;
      for (size_t f = 0, at = 0; f < m_job.subjects.size(); ++f)
        for (const CObjectID& subject : m_job.subjects[f]) {
          if (subject == source.id) seen.index = int(at);
          ++at;
        }
      seen.cut = !page->GetDesignOptions().cuts->empty();
    }
    m_pages.push_back(seen);
    return true;
  }
  bool EndDoc(CPrintProgress*, bool) override { return true; }

 private:
  const CSampleJob& m_job;
  std::vector<RunPage>& m_pages;
};

// ----- reading the output back -----------------------------------------------------------------

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

std::vector<fs::path> FilesUnder(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Every page of the PDF files in the folder, rendered at the suite's resolution.
std::vector<QImage> PdfPages(const fs::path& folder) {
  std::vector<QImage> pages;
  int document = 0;
  for (const fs::path& pdf : FilesUnder(folder, ".pdf")) {
    const fs::path prefix = folder / ("render" + std::to_string(document++));
    RunCommand("pdftoppm -r " + std::to_string(kDpi) + " -png " + Quote(pdf) + " " + Quote(prefix));
    std::vector<fs::path> rendered;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().rfind(prefix.filename().string() + "-", 0) == 0)
        rendered.push_back(entry.path());
    // pdftoppm numbers the pages with as many digits as the last one has.
    std::sort(rendered.begin(), rendered.end(), [](const fs::path& a, const fs::path& b) {
      return a.string().size() != b.string().size() ? a.string().size() < b.string().size() : a < b;
    });
    for (const fs::path& file : rendered) pages.push_back(QImage(QString::fromStdString(file.string())));
  }
  return pages;
}

// The pages of a CUPS raster file, each as the page was drawn (a page the printer turned onto its
// paper is turned back).
std::vector<QImage> RasterPages(const std::string& path) {
  std::vector<QImage> pages;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return pages;
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t header;
  while (raster && cupsRasterReadHeader2(raster, &header)) {
    std::vector<uint8_t> line(header.cupsBytesPerLine);
    QImage image(int(header.cupsWidth), int(header.cupsHeight), QImage::Format_RGB32);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine);
      for (unsigned x = 0; x < header.cupsWidth; ++x)
        image.setPixel(int(x), int(y), qRgb(line[x * 3], line[x * 3 + 1], line[x * 3 + 2]));
    }
    if (header.Orientation == CUPS_ORIENT_90) image = image.transformed(QTransform().rotate(-90));
    pages.push_back(image);
  }
  if (raster) cupsRasterClose(raster);
  close(fd);
  return pages;
}

// The share of the area (given relative to the image) close to each of the colours, in one pass.
std::vector<double> Shares(const QImage& picture, const QRectF& area, const std::vector<QColor>& colours,
                           int tolerance = 45) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const int x0 = std::max(0, int(area.left() * image.width())),
            x1 = std::min(image.width(), int(area.right() * image.width()));
  const int y0 = std::max(0, int(area.top() * image.height())),
            y1 = std::min(image.height(), int(area.bottom() * image.height()));
  // Every other pixel of every other line: patches are large.
  std::vector<int> near(colours.size());
  int all = 0;
  for (int y = y0; y < y1; y += 2) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = x0; x < x1; x += 2, ++all)
      for (size_t c = 0; c < colours.size(); ++c) {
        const int dr = qRed(line[x]) - colours[c].red(), dg = qGreen(line[x]) - colours[c].green(),
                  db = qBlue(line[x]) - colours[c].blue();
        if (dr * dr + dg * dg + db * db < tolerance * tolerance) {
          ++near[c];
          break;
        }
      }
  }
  std::vector<double> shares;
  for (int n : near) shares.push_back(double(n) / std::max(1, all));
  return shares;
}

// The pack's big photo frame (0.5 in from the top left, 4.5 x 6 in of the 8 x 10 in page).
const QRectF kPortraitFrame(0.5 / 8, 0.5 / 10, 4.5 / 8, 6.0 / 10);

// What a page of the output shows, read from its pixels alone: a group page its class's group
// photograph, the class photo all its subjects' patches, a pack its subject's patch in the big
// photo frame. A printer may have turned a page onto its paper: only the pack is read by place.
RunPage ReadPage(const QImage& page, const CSampleJob& job) {
  RunPage seen;
  seen.copies = 1;
  const int subjects = int(job.images.size());
  std::vector<QColor> colours;
  for (int i = 0; i < subjects; ++i) colours.push_back(SampleSubjectColour(i));
  for (int f = 0; f < int(job.groups.size()); ++f) colours.push_back(SampleGroupColour(f));
  const std::vector<double> whole = Shares(page, QRectF(0, 0, 1, 1), colours);
  for (int f = 0; f < int(job.groups.size()); ++f)
    if (whole[size_t(subjects + f)] > 0.2) {
      seen.kind = RunPage::Group;
      seen.index = f;
      return seen;
    }
  // Every subject of the class photo shows; a pack shows one.
  bool everyOne = true;
  int at = 0;
  for (const auto& folder : job.subjects)
    for (const CObjectID& subject : folder) {
      const bool onIt = std::find(job.compositeSubjects.begin(), job.compositeSubjects.end(), subject) !=
                        job.compositeSubjects.end();
      if (onIt && whole[size_t(at)] <= 0.002) everyOne = false;
      ++at;
    }
  if (everyOne) {
    seen.kind = RunPage::Composite;
    return seen;
  }
  const std::vector<double> frame = Shares(page, kPortraitFrame, colours);
  double best = 0.25;
  for (int i = 0; i < subjects; ++i)
    if (frame[size_t(i)] > best) {
      best = frame[size_t(i)];
      seen.kind = RunPage::Pack;
      seen.index = i;
    }
  return seen;
}

// One line per kind of page and its subject or class, with its count: what a check compares.
std::map<std::string, int> Tally(const std::vector<RunPage>& pages) {
  std::map<std::string, int> tally;
  for (const RunPage& page : pages) {
    const char* kinds[] = {"pack of subject ", "group page of class ", "class photo", "unrecognised page"};
    std::string key = kinds[page.kind];
    if (page.kind == RunPage::Pack || page.kind == RunPage::Group) key += std::to_string(page.index);
    tally[key] += page.copies;
  }
  return tally;
}

// ----- the ink of the texts ---------------------------------------------------------------------

// The box of the dark pixels in the area (inches from the page's top left), in inches; empty
// when there are none. The PDF sink draws its pages as pictures: texts are read by their ink.
QRectF Ink(const QImage& page, double pageWidth, const QRectF& area) {
  const double dpi = page.width() / pageWidth;
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  const QImage image = page.convertToFormat(QImage::Format_RGB32);
  for (int y = std::max(0, int(area.top() * dpi)); y < std::min(page.height(), int(area.bottom() * dpi)); ++y)
    for (int x = std::max(0, int(area.left() * dpi)); x < std::min(page.width(), int(area.right() * dpi));
         ++x) {
      const QRgb pixel = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
      if (std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) >= 170) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  if (right < 0) return QRectF();
  return QRectF(left / dpi, top / dpi, (right + 1 - left) / dpi, (bottom + 1 - top) / dpi);
}

// ----- the sinks ----------------------------------------------------------------------------

enum class Sink { Pdf, Bitmap, Printer, Driver };
const char* SinkName(Sink sink) {
  switch (sink) {
    case Sink::Pdf:
      return "PDF";
    case Sink::Bitmap:
      return "bitmap files";
    case Sink::Printer:
      return "CUPS printer";
    case Sink::Driver:
      return "Generic driver";
  }
  return "";
}

constexpr const char* kQueue = "velmora-photo";

void ChooseSink(Sink sink, const fs::path& out) {
  CPrint& print = CPrint::Settings();
  print.m_unprintedOnly = false;
  print.m_batchPrint = 0;
  print.m_cutMarksOn = true;
  print.m_mirror = false;
  print.m_printCutter = false;
  print.m_toFileRerender = false;
  // Every copy a file of its own, so that the files count the copies.
  print.m_toFileCopies = true;
  print.m_filenameUse = 2;
  print.m_filenameNextNo = 1;
  print.m_filenamePre = CString();
  print.m_filenamePost = CString();
  print.m_filenameExt = u"png";
  // No output profile chosen for any sink.
  for (CString* profile : {&print.m_profilePrinter, &print.m_profileBitmap, &print.m_profilePdf,
                           &print.m_profileDriver, &print.m_profileScript})
    profile->Empty();
  fs::remove_all(out);
  fs::create_directories(out);
  switch (sink) {
    case Sink::Pdf:
      print.m_outputType = CPrint::kToPdf;
      print.m_folderPdf = Wide(out);
      print.m_pdfDpi = kDpi;
      break;
    case Sink::Bitmap:
      print.m_outputType = CPrint::kToBitmap;
      print.m_folderBitmap = Wide(out);
      print.m_bitmapDpi = kDpi;
      print.m_bitmapRotate = 0;
      break;
    case Sink::Printer: {
      print.m_outputType = CPrint::kToPrinter;
      PrinterSelection printer;
      printer.m_name = Wide(std::string(kQueue));
      print.SetPrinter(printer);
      print.m_pickBestSize = 1;
      print.m_printDpi = kDpi;
      print.m_sendSeparatePages = false;
      print.m_toFile = 0;
      std::ofstream(cupstest::DeviceFile(kQueue), std::ios::trunc).close();
      break;
    }
    case Sink::Driver: {
      print.m_outputType = CPrint::kToPixdrop;
      print.m_driver = MakeDriverDescriptor(CLSID_EndToEndGenericDriver);
      const CString section = CString(u"Print\\Pixdrop\\") + FormatClassID(CLSID_EndToEndGenericDriver);
      WriteProfileStringW(section, u"Path", Wide(out));
      CString dpi;
      dpi.Format(u"%d", kDpi);
      WriteProfileStringW(section, u"DPI", dpi);
      break;
    }
  }
}

// The pages the sink left, in the order it wrote them where it has one. The driver names a page
// printed n times "...(n).ext"; its copies come from there.
std::vector<std::pair<QImage, int>> ReadOutput(Sink sink, const fs::path& out) {
  std::vector<std::pair<QImage, int>> pages;
  switch (sink) {
    case Sink::Pdf:
      for (const QImage& page : PdfPages(out)) pages.push_back({page, 1});
      break;
    case Sink::Bitmap: {
      std::vector<fs::path> files = FilesUnder(out, ".png");
      for (const fs::path& file : files) pages.push_back({QImage(QString::fromStdString(file.string())), 1});
      break;
    }
    case Sink::Printer:
      cupstest::WaitIdle(kQueue);
      for (const QImage& page : RasterPages(cupstest::DeviceFile(kQueue))) pages.push_back({page, 1});
      break;
    case Sink::Driver: {
      const std::regex copies(".*\\(([0-9]+)\\)\\.[a-z]+");
      for (const char* extension : {".jpg", ".png", ".tif", ".bmp"})
        for (const fs::path& file : FilesUnder(out, extension)) {
          std::smatch match;
          const std::string name = file.filename().string();
          pages.push_back({QImage(QString::fromStdString(file.string())),
                           std::regex_match(name, match, copies) ? std::stoi(match[1]) : 1});
        }
      break;
    }
  }
  return pages;
}

// ----- the print job file --------------------------------------------------------------------

// A compound file's streams under a storage, name to bytes, as our reader gives them.
std::map<std::string, std::string> StreamsOf(const fs::path& file, const char16_t* storageName) {
  std::map<std::string, std::string> streams;
  CComPtr<IStorage> root, storage;
  if (FAILED(StgOpenStorage(Wide(file).GetString(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                            &root)) ||
      FAILED(root->OpenStorage(storageName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage)))
    return streams;
  CComPtr<IEnumSTATSTG> entries;
  if (FAILED(storage->EnumElements(0, nullptr, 0, &entries))) return streams;
  STATSTG stat{};
  while (entries->Next(1, &stat, nullptr) == S_OK) {
    const CString name(stat.pwcsName);
    CoTaskMemFree(stat.pwcsName);
    if (stat.type != STGTY_STREAM) continue;
    CComPtr<IStream> stream;
    if (FAILED(storage->OpenStream(name.GetString(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)))
      continue;
    std::string bytes(size_t(stat.cbSize.QuadPart), '\0');
    ULONG got = 0;
    stream->Read(bytes.data(), ULONG(bytes.size()), &got);
    bytes.resize(got);
    streams[Narrow(name)] = bytes;
  }
  return streams;
}

// The same through olefile, an independent reader: one line per stream, its name and its bytes
// in hexadecimal.
std::map<std::string, std::string> OlefileStreamsOf(const fs::path& file, const std::string& storage) {
  const std::string command =
      "/usr/bin/python3 -c \"import olefile,sys\n"
      "f=olefile.OleFileIO(sys.argv[1])\n"
      "for e in f.listdir():\n"
      "  if len(e)==2 and e[0]==sys.argv[2]: print(e[1], f.openstream(e).read().hex())\" '" +
      file.string() + "' '" + storage + "'";
  std::map<std::string, std::string> streams;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return streams;
  std::string out;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  std::istringstream lines(out);
  std::string name, hex;
  while (lines >> name >> hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    streams[name] = bytes;
  }
  return streams;
}

// A text as the engine saves a named text value: its UTF-16 units.
std::string Utf16Bytes(const CString& text) {
  return std::string(reinterpret_cast<const char*>(text.GetString()), size_t(text.GetLength()) * 2);
}

// ----- the jobs -----------------------------------------------------------------------------

// Ctrl+P over the whole run; the sink the test gives, or the one the print settings choose.
void PrintAll(CTheDocument& document, std::function<std::unique_ptr<CPrintTo>()> makeSink = {}) {
  CBundrixDocumentSource source(document);
  CBundrix run(&source, MakeDocumentBundrixPageFactory(document));
  document.Fire(FileOpenEvent());
  run.SelectAllFolders();
  CPrintCommands::SetPrepare([&](CPrintCommand& command) {
    command.askWhatToPrint = [](std::map<int, int>&) { return true; };
    if (makeSink) command.makeSink = makeSink;
    command.showProgress = [](CWnd*) { return std::unique_ptr<CPrintCommand::Progress>(); };
  });
  CPrintCommands commands(document, run, nullptr);
  commands.OnCmdMsg(ID_PRINT, CN_COMMAND, nullptr, nullptr);
  CPrintCommands::SetPrepare({});
}

enum class BackEnd { JobFile, Database };

class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Gui();
    AfxProfile().SetRegistryKey(u"Velmora");
    AfxProfile().SetProfileName(u"Bundrix");
    for (const char16_t* section : {u"Print\\Pixdrop", u"Print\\Printer", u"Print"})
      WriteProfileStringW(section, nullptr, nullptr);
    WriteProfileInt(u"Settings", u"FileOnNew", 0);
    RegisterSampleJobServices();
    // As the program starts: the page kinds fill their designs through the output library.
    InstallPageHooks(nullptr);
    ASSERT_EQ(0, drivertest::RunRegsvr(GENERIC_PATH));
    std::string error;
    ASSERT_TRUE(cupstest::Start(&error)) << error;
    SetDesignFolderSettings(&s_folders);
    StartDesignMonitoring();
  }
  static void TearDownTestSuite() {
    StopDesignMonitoring();
    SetDesignFolderSettings(nullptr);
  }
  void TearDown() override {
    if (document) {
      if (database)
        database->DeleteJob();
      else
        document->CloseDocument();
    }
    document.reset();
    database.reset();
  }

  static CSampleJobSettings SmallPhotographs() {
    CSampleJobSettings settings;
    settings.photoWidth = 120;
    settings.photoHeight = 150;
    return settings;
  }

  // Builds the sample job with the builder and opens it as the program does. The first subject's
  // pack is asked for twice, and a second pack of the same subject uses the design cut across the
  // sheet.
  bool Open(BackEnd backEnd) {
    const CSampleJobSettings settings = SmallPhotographs();
    if (backEnd == BackEnd::JobFile) {
      job = WriteSampleJobFile(Wide(dir / "Sample.voj"), settings);
      cutDesignFile = Wide(dir / "Sample#templates" / "Sample portrait 8x10 cut.stg");
      WriteSamplePackDesign(cutDesignFile, u"Sample portrait 8x10 cut", 5.0);
      document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_VOJ);
      if (!document->OpenDocument(job.jobPath, 0)) return false;
    } else {
      auto conn = velmora::test::TestMariaDb();
      if (!conn) return false;
      InitMySqlLibrary();
      auto connect = [&] {
        auto server = std::make_shared<sql::MySql>();
        return server->Connect(Wide(conn->host), conn->port, Wide(conn->user), Wide(conn->password),
                               Wide(conn->database))
                   ? server
                   : nullptr;
      };
      auto writer = connect();
      if (!writer) return false;
      job = WriteSampleDatabaseJob(writer, u"End to end " + MakeRandomCode(), Wide(dir.path()), settings);
      s_folders.folder = Wide(dir / "templates");
      cutDesignFile = Wide(dir / "templates" / "Sample portrait 8x10 cut.stg");
      WriteSamplePackDesign(cutDesignFile, u"Sample portrait 8x10 cut", 5.0);
      auto reader = connect();
      if (!reader) return false;
      document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
      database = std::make_shared<CTheDocumentSQL>(reader, document.get());
      document->SetImpl(database);
      // 0x08: with the job's designs, as the program opens a job.
      if (!database->OpenDocument(job.jobPath, 0x08)) return false;
    }
    RefreshAllDesignRegistries(true);
    // The queue the builder filled, as the operator picks it in the queue view; a job database
    // keeps the choice for the session only.
    document->SelectQueue(job.queue);
    const CIdList pages = document->GetAllQueuePages();
    if (pages.empty()) return false;
    CQueueEntry first = document->GetQueueEntry(pages.front());
    first.Copies = 2;
    document->SetQueuePage(pages.front(), first);
    CQueueEntry cut = first;
    cut.Copies = 1;
    cut.Layout = u"Sample portrait 8x10 cut";
    document->AddQueuePage(cut);
    return true;
  }

  void Print(std::function<std::unique_ptr<CPrintTo>()> makeSink = {}) { PrintAll(*document, makeSink); }

  std::vector<RunPage> RunPages() {
    std::vector<RunPage> pages;
    Print([&] { return std::make_unique<RecordingSink>(document.get(), job, pages); });
    return pages;
  }

  // The texts where the designs put them, by their ink on the PDF's pages: the name centred in
  // its frame and inside it, the image line from the frame's left edge, wrapped and inside the
  // frame, the class centred under its group photograph; and the close-ups of the pack and the
  // class photo in their view.
  void ExpectTextAsDesigned(const std::vector<QImage>& pages) {
    int packs = 0, groups = 0, composites = 0;
    for (const QImage& page : pages) {
      const RunPage seen = ReadPage(page, job);
      if (seen.kind == RunPage::Pack && std::abs(double(page.width()) / page.height() - 0.8) < 0.05) {
        ++packs;
        const QRectF name = Ink(page, 8, QRectF(0.3, 6.6, 7.4, 1.2));
        ASSERT_FALSE(name.isEmpty()) << "pack of subject " << seen.index;
        EXPECT_NEAR(name.center().x(), 4.0, 0.1) << seen.index;
        EXPECT_GE(name.left(), 0.5);
        EXPECT_LE(name.right(), 7.5);
        EXPECT_GE(name.top(), 6.75 - 0.03);
        EXPECT_LE(name.bottom(), 7.75 + 0.03);
        const QRectF details = Ink(page, 8, QRectF(0.3, 8.48, 7.6, 1.4));
        ASSERT_FALSE(details.isEmpty()) << seen.index;
        EXPECT_NEAR(details.left(), 0.5, 0.08) << seen.index;
        EXPECT_LE(details.right(), 7.5 + 0.03) << seen.index;
        EXPECT_LE(details.bottom(), 9.5 + 0.03) << seen.index;
        // More than one line of 12 points: the line wrapped inside its frame.
        EXPECT_GT(details.height(), 1.6 * 12 / 72) << seen.index;
        // The close-up frame shows the view, which crops the photograph closer than the wallet
        // frame beside it: less of the photograph's grey margin is left.
        const QColor margin(0xEE, 0xEE, 0xEE);
        const double wallet = Shares(page, QRectF(5.25 / 8, 0.5 / 10, 2.25 / 8, 3.0 / 10), {margin}, 8)[0];
        const double close = Shares(page, QRectF(5.25 / 8, 3.5 / 10, 2.25 / 8, 3.0 / 10), {margin}, 8)[0];
        EXPECT_LT(close, wallet - 0.08) << seen.index;
      } else if (seen.kind == RunPage::Composite) {
        ++composites;
        // The class photo shows its subjects in the close-up view: the patches, hardly any of
        // the photographs' grey margins.
        std::vector<QColor> colours;
        for (int i = 0; i < int(job.images.size()); ++i) colours.push_back(SampleSubjectColour(i));
        const std::vector<double> shares = Shares(page, QRectF(0, 0, 1, 1), colours);
        const double patches = std::accumulate(shares.begin(), shares.end(), 0.0);
        const double margins = Shares(page, QRectF(0, 0, 1, 1), {QColor(0xEE, 0xEE, 0xEE)}, 8)[0];
        EXPECT_LT(margins, patches / 2);
      } else if (seen.kind == RunPage::Group) {
        ++groups;
        const QRectF caption = Ink(page, 10, QRectF(0.3, 6.55, 9.4, 1.3));
        ASSERT_FALSE(caption.isEmpty());
        EXPECT_NEAR(caption.center().x(), 5.0, 0.1);
        EXPECT_GE(caption.top(), 6.8 - 0.03);
      }
    }
    EXPECT_EQ(packs, int(job.images.size()) + 1);
    EXPECT_EQ(groups, 14);
    EXPECT_EQ(composites, int(job.compositeSubjects.size()));
  }

  // The pieces of the cut page laid side by side are the page printed whole: the left piece up
  // to the cut, the right piece from it, neither scaled.
  static void ExpectPiecesMakeThePage(const std::vector<std::pair<QImage, int>>& output) {
    std::vector<QImage> pieces;
    QImage whole;
    for (const auto& [image, copies] : output) {
      const double ratio = double(image.width()) / image.height();
      if (std::abs(ratio - 0.8) > 0.05 && std::abs(ratio - 1.25) > 0.05)
        pieces.push_back(image);
      else if (whole.isNull() && ratio < 1 &&
               Shares(image, kPortraitFrame, {SampleSubjectColour(0)})[0] > 0.25)
        whole = image;
    }
    ASSERT_EQ(pieces.size(), 2u);
    ASSERT_FALSE(whole.isNull());
    std::sort(pieces.begin(), pieces.end(),
              [](const QImage& a, const QImage& b) { return a.width() > b.width(); });
    const QImage& left = pieces[0];
    const QImage& right = pieces[1];
    EXPECT_NEAR(left.width(), whole.width() * 5 / 8, 1);
    EXPECT_NEAR(left.width() + right.width(), whole.width(), 1);
    EXPECT_EQ(left.height(), whole.height());
    EXPECT_EQ(right.height(), whole.height());
    QImage joined(left.width() + right.width(), whole.height(), QImage::Format_RGB32);
    QPainter painter(&joined);
    painter.drawImage(0, 0, left);
    painter.drawImage(left.width(), 0, right);
    painter.end();
    double difference = 0;
    int counted = 0;
    for (int y = 0; y < std::min(joined.height(), whole.height()); ++y)
      for (int x = 0; x < std::min(joined.width(), whole.width()); ++x, ++counted) {
        const QRgb a = joined.pixel(x, y), b = whole.pixel(x, y);
        difference +=
            std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
      }
    EXPECT_LT(difference / std::max(1, counted) / 3, 8.0);
  }

  inline static EndToEndDesignFolders s_folders;
  velmora::test::TempDir dir;
  CSampleJob job;
  CString cutDesignFile;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<CTheDocumentSQL> database;
};

// Every sink over both back ends: the pages the run sends, each as often as its copies ask, and
// each showing what it should. Colour management is on and no profile is chosen, as a new user
// may have it: the printer's own profile or the standard one is in force.
TEST_F(EndToEndTest, EveryPageOfTheRunReachesEverySinkOfBothBackEnds) {
  struct ColourManagementOn {
    ColorManagementSettings saved = ColorManagementSettings::Current();
    ColourManagementOn() { ColorManagementSettings::Current().enabled = 1; }
    ~ColourManagementOn() { ColorManagementSettings::Current() = saved; }
  } colourManagement;
  for (BackEnd backEnd : {BackEnd::JobFile, BackEnd::Database}) {
    SCOPED_TRACE(backEnd == BackEnd::JobFile ? "job file" : "job database");
    if (backEnd == BackEnd::Database && !velmora::test::TestMariaDb()) {
      if (velmora::test::ServicesRequired()) ADD_FAILURE() << "VELMORA_TEST_MYSQL is not set";
      continue;
    }
    TearDown();
    ASSERT_TRUE(Open(backEnd));
    EndToEndBoxes boxes;
    const std::vector<RunPage> run = RunPages();
    ASSERT_TRUE(boxes.texts.empty()) << boxes.All();
    // The run itself: each subject's pack (the first twice, and once more cut), a group page of
    // each class per subject of the class, and the class photo for each subject on it.
    std::map<std::string, int> expected;
    for (int i = 0; i < int(job.images.size()); ++i) expected["pack of subject " + std::to_string(i)] = 1;
    expected["pack of subject 0"] = 2 + 1;
    for (size_t f = 0; f < job.subjects.size(); ++f)
      expected["group page of class " + std::to_string(f)] = int(job.subjects[f].size());
    expected["class photo"] = int(job.compositeSubjects.size());
    ASSERT_EQ(Tally(run), expected);
    const int cutPages = int(std::count_if(run.begin(), run.end(), [](const RunPage& p) { return p.cut; }));
    ASSERT_EQ(cutPages, 1);

    for (Sink sink : {Sink::Pdf, Sink::Bitmap, Sink::Printer, Sink::Driver}) {
      SCOPED_TRACE(SinkName(sink));
      const fs::path out = dir / "out" / SinkName(sink);
      ChooseSink(sink, out);
      Print();
      ASSERT_TRUE(boxes.texts.empty()) << boxes.All();
      const std::vector<std::pair<QImage, int>> output = ReadOutput(sink, out);
      std::vector<RunPage> printed;
      for (const auto& [image, copies] : output) {
        RunPage page = ReadPage(image, job);
        page.copies = copies;
        printed.push_back(page);
      }
      // The cut page comes as two sheets, each showing a part of the subject's photographs. Where
      // the sink makes sheets of the page's size, they are the only ones of neither 8 x 10 nor
      // 10 x 8; the printer puts them on its paper.
      std::map<std::string, int> wanted = expected;
      wanted["pack of subject 0"] += 1;
      const int pieces = int(std::count_if(output.begin(), output.end(), [](const auto& page) {
        const double ratio = double(page.first.width()) / page.first.height();
        return std::abs(ratio - 0.8) > 0.05 && std::abs(ratio - 1.25) > 0.05;
      }));
      EXPECT_EQ(pieces, sink == Sink::Printer ? 0 : 2);
      EXPECT_EQ(Tally(printed), wanted);
      if (sink == Sink::Pdf) {
        std::vector<QImage> pages;
        for (const auto& page : output) pages.push_back(page.first);
        ExpectTextAsDesigned(pages);
      }
      if (sink != Sink::Printer) ExpectPiecesMakeThePage(output);
    }
  }
}

// Printed to a print job file, the run's pages take every photograph they show along, once
// each, in "@Bitmaps": a station that prints the file elsewhere needs nothing else. The pages name
// the photographs there by their identifiers.
TEST_F(EndToEndTest, APrintJobFileCarriesEveryPhotographItsPagesUse) {
  for (BackEnd backEnd : {BackEnd::JobFile, BackEnd::Database}) {
    SCOPED_TRACE(backEnd == BackEnd::JobFile ? "job file" : "job database");
    if (backEnd == BackEnd::Database && !velmora::test::TestMariaDb()) {
      if (velmora::test::ServicesRequired()) ADD_FAILURE() << "VELMORA_TEST_MYSQL is not set";
      continue;
    }
    TearDown();
    ASSERT_TRUE(Open(backEnd));
    EndToEndBoxes boxes;
    const fs::path out = dir / "out" / "print job file";
    ChooseSink(Sink::Pdf, out);
    CPrint& print = CPrint::Settings();
    print.m_outputType = CPrint::kToScript;
    print.m_folderScript = Wide(out);
    Print();
    ASSERT_TRUE(boxes.texts.empty()) << boxes.All();
    const std::vector<fs::path> files = FilesUnder(out, ".vpj");
    ASSERT_EQ(files.size(), 1u);

    const std::map<std::string, std::string> bitmaps = StreamsOf(files[0], u"@Bitmaps");
    std::set<std::string> used;
    for (const std::vector<CObjectID>* images : {&job.images, &job.groupImages})
      for (const CObjectID& image : *images) used.insert(Narrow(image));
    std::set<std::string> stored;
    for (const auto& [name, bytes] : bitmaps) stored.insert(name);
    EXPECT_EQ(stored, used);
    // Each stream is the photograph: it loads back at the size the job's photographs have.
    for (const CObjectID& image : job.images) {
      const std::string& bytes = bitmaps.count(Narrow(image)) ? bitmaps.at(Narrow(image)) : std::string();
      CComPtr<IStream> stream;
      ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
      stream->Write(bytes.data(), ULONG(bytes.size()), nullptr);
      LARGE_INTEGER zero{};
      stream->Seek(zero, STREAM_SEEK_SET, nullptr);
      CComPtr<yvoImage::IRaster> raster;
      ASSERT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL,
                                       uuidof<yvoImage::IRaster>(), reinterpret_cast<void**>(&raster)));
      ASSERT_EQ(S_OK, CComQIPtr<IPersistStream>(raster)->Load(stream)) << Narrow(image);
      LONG width = 0, height = 0;
      raster->get_Width(&width);
      raster->get_Height(&height);
      EXPECT_EQ(width, SmallPhotographs().photoWidth) << Narrow(image);
      EXPECT_EQ(height, SmallPhotographs().photoHeight) << Narrow(image);
    }
    // An independent reader finds the same bytes.
    EXPECT_EQ(OlefileStreamsOf(files[0], "@Bitmaps"), bitmaps);
    // Every photograph a page names is there; the class photos name those of their subjects.
    std::set<std::string> named;
    for (const auto& [page, bytes] : StreamsOf(files[0], u"@Images"))
      for (const std::vector<CObjectID>* images : {&job.images, &job.groupImages})
        for (const CObjectID& image : *images)
          if (bytes.find(Utf16Bytes(image)) != std::string::npos) named.insert(Narrow(image));
    EXPECT_FALSE(named.empty());
    for (const std::string& image : named) EXPECT_TRUE(stored.count(image)) << image;
  }
}

// ----- a day on the private job database -------------------------------------------------------

// A shell command's exit status, with what it wrote.
int Shell(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = pclose(pipe);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's design folders: the options' list serves jobs of both kinds.
class ProgramLikeDesignFolders : public DesignFolderSettings {
 public:
  std::vector<CString> GetDesignFolders(bool) const override { return GetFolderSettings().designs; }
  bool MonitorTemplatePaths() const override { return false; }
};

// Message boxes recorded and answered as queued (else OK); the file dialogs answer the paths
// queued.
class DayDialogs : public EndToEndBoxes {
 public:
  int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) override {
    EndToEndBoxes::MessageBox(owner, text, caption, type);
    if (answers.empty()) return IDOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string&,
                                           const std::u16string&, const std::u16string&, DWORD) override {
    if (files.empty()) return std::nullopt;
    const std::u16string answer = files.front().u16string();
    files.pop_front();
    return answer;
  }
  std::deque<fs::path> files;
  std::deque<int> answers;
};

// Runs the step once the modal dialog of its kind is up; what the operator does there.
template <class Dialog>
void WhenShown(std::function<void(Dialog&)> step) {
  QTimer::singleShot(0, [step] {
    auto* dialog = dynamic_cast<Dialog*>(CWnd::GetActiveWindow());
    ASSERT_NE(dialog, nullptr);
    step(*dialog);
  });
}

// A new user's day, as scripts/run sets the machine up: a private job database of the user's own,
// the sample job made on it without a password, File > New, File > Import VOJ file of the sample
// job file, Ctrl+P, the server stopped and started again, File > Export to VOJ file, the exported
// file opened and printed again. Every print is the job file's own print, page for page.
class DatabaseDayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gui();
    // A fresh profile: the program, scripts/jobdb, dbadmin and samplejob all find it here.
    home = fs::path(dir.path()) / "home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("VELMORA_REGISTRY_DIR", (home / ".config/velmora/registry").c_str(), 1);
    unsetenv("VELMORA_SECRETS_DIR");
    unsetenv("VELMORA_DB_PASSWORD");
    serverFolder = home / ".local/share/velmora/jobdb";
  }
  void TearDown() override {
    if (document) document->CloseDocument();
    commands.reset();
    document.reset();
    if (GetServer()) GetServer()->Close();
    CTheDocument::SetSqlFactory(nullptr);
    CTheDocumentSQL::SetJobSelectionDialog(nullptr);
    SetSqlConnectDialogHandler(nullptr);
    StopDesignMonitoring();
    SetDesignFolderSettings(nullptr);
    StopServer();
  }

  void StopServer() {
    std::ifstream file(serverFolder / "mysqld.pid");
    pid_t pid = 0;
    if (!(file >> pid) || pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300 && kill(pid, 0) == 0; ++i) usleep(100000);
  }

  static std::string JobDb() { return "bash '" JOBDB_SCRIPT "' '" VELMORA_BUILD_ROOT "'"; }

  // As the program starts: its settings, the job database's dialogs and back end, the page hooks,
  // the design folders; then the connect dialog, filled from the settings, confirmed.
  void StartProgram() {
    AfxProfile().SetRegistryKey(u"Velmora");
    AfxProfile().SetProfileName(u"Bundrix");
    GetOptions().Load(AfxProfile());
    LoadFolderSettings(AfxProfile());
    PublishProgramSearchFolders();
    RegisterSampleJobServices();
    InstallPageHooks(nullptr);
    SetDesignFolderSettings(&m_folders);
    StartDesignMonitoring();
    ASSERT_TRUE(InitMySqlLibrary());
    InstallSqlConnectDialog();
    InstallJobSelectionDialog();
    CTheDocumentSQL::InstallFactory();
    WhenShown<CSqlConnectDlg>([](CSqlConnectDlg& dialog) { dialog.SendMessage(WM_COMMAND, IDOK); });
    ASSERT_TRUE(ConnectMySql(nullptr)) << dialogs.All();
  }

  void Command(int id) { EXPECT_TRUE(commands->OnCmdMsg(UINT(id), CN_COMMAND, nullptr, nullptr)) << id; }

  // Ctrl+P to bitmap files, each page read back by what it shows.
  std::map<std::string, int> PrintedPages(const std::string& step) {
    const fs::path out = fs::path(dir.path()) / "out" / step;
    ChooseSink(Sink::Bitmap, out);
    PrintAll(*document);
    std::vector<RunPage> printed;
    for (const auto& [image, copies] : ReadOutput(Sink::Bitmap, out)) {
      RunPage page = ReadPage(image, reference);
      page.copies = copies;
      printed.push_back(page);
    }
    return Tally(printed);
  }

  velmora::test::TempDir dir;
  fs::path home, serverFolder;
  // The sample job's make-up, for reading the pages: the builder's own job file.
  CSampleJob reference;
  DayDialogs dialogs;
  std::unique_ptr<CTheDocument> document;
  std::unique_ptr<CJobCommands> commands;

 private:
  ProgramLikeDesignFolders m_folders;
};

TEST_F(DatabaseDayTest, NewUsersDayOnThePrivateJobDatabase) {
  std::string out;
  ASSERT_EQ(Shell(JobDb(), &out), 0) << out;
  ASSERT_TRUE(fs::exists(serverFolder / "mysqld.pid")) << out;

  // The sample job on the job database, nothing typed; and the sample job file with its designs.
  ASSERT_EQ(Shell("'" SAMPLEJOB_PATH "' --database velmora --job 'Sample day' --folder '" +
                      (home / "sample").string() + "' </dev/null",
                  &out),
            0)
      << out;
  EXPECT_NE(out.find("14 subjects"), std::string::npos) << out;
  const fs::path sampleFile = home / "Sample.voj";
  ASSERT_EQ(Shell("'" SAMPLEJOB_PATH "' '" + sampleFile.string() + "'", &out), 0) << out;
  CSampleJobSettings small;
  small.photoWidth = 120;
  small.photoHeight = 150;
  reference = WriteSampleJobFile(Wide(dir / "Reference.voj"), small);

  StartProgram();
  if (HasFatalFailure()) return;
  document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_SQL);
  commands = std::make_unique<CJobCommands>(*document);
  ASSERT_EQ(document->GetPreferredType(), DOCUMENT_TYPE_SQL);

  // The job dialog: a name typed, the list of jobs it matches awaited, OK.
  const auto chooseJob = [](const char16_t* name, std::function<void(CSqlJobSelectDlg&)> check = {}) {
    WhenShown<CSqlJobSelectDlg>([=](CSqlJobSelectDlg& dialog) {
      if (check) check(dialog);
      dialog.SetDlgItemText(IDC_JOB_NAME, name);
      for (int i = 0; i < 1000 && dialog.IsListing(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      dialog.SendMessage(WM_COMMAND, IDOK);
    });
  };

  // File > New: the job dialog offers the folder for new jobs, and the job is made.
  const fs::path jobsFolder = home / ".local/share/velmora/jobs";
  chooseJob(u"First day", [&](CSqlJobSelectDlg& dialog) {
    auto* paths = qobject_cast<QComboBox*>(dialog.GetDlgItem(IDC_JOB_AUX_PATH)->GetWidget());
    ASSERT_NE(paths, nullptr);
    EXPECT_EQ(paths->currentText().toStdString(), jobsFolder.string());
  });
  Command(ID_FILE_NEW);
  ASSERT_TRUE(document->IsOpen()) << dialogs.All();
  EXPECT_EQ(document->GetDocumentType(), DOCUMENT_TYPE_SQL);
  EXPECT_EQ(document->GetJobName(), CString(u"First day"));
  ASSERT_TRUE(dialogs.texts.empty()) << dialogs.All();

  // File > Open: the job samplejob made is there.
  chooseJob(u"Sample day");
  Command(ID_FILE_OPEN);
  ASSERT_TRUE(document->IsOpen()) << dialogs.All();
  EXPECT_EQ(document->GetJobName(), CString(u"Sample day"));
  EXPECT_EQ(document->GetAllQueuePages().size(), 14u);
  ASSERT_TRUE(dialogs.texts.empty()) << dialogs.All();

  // The job file's own print: every pack, every group page, the class photo for each of its subjects.
  std::map<std::string, int> expected;
  for (int i = 0; i < int(reference.images.size()); ++i) expected["pack of subject " + std::to_string(i)] = 1;
  for (size_t f = 0; f < reference.subjects.size(); ++f)
    expected["group page of class " + std::to_string(f)] = int(reference.subjects[f].size());
  expected["class photo"] = int(reference.compositeSubjects.size());
  dialogs.files.push_back(sampleFile);
  Command(ID_FILE_OPEN_VOJ);
  ASSERT_EQ(document->GetDocumentType(), DOCUMENT_TYPE_VOJ);
  ASSERT_TRUE(document->IsOpen());
  const std::map<std::string, int> jobFilePages = PrintedPages("job file");
  ASSERT_TRUE(dialogs.texts.empty()) << dialogs.All();
  ASSERT_EQ(jobFilePages, expected);
  // The print marked its pages printed; the sample job file is imported as samplejob wrote it.
  dialogs.answers = {IDNO};
  Command(ID_FILE_CLOSE);
  ASSERT_FALSE(document->IsOpen()) << dialogs.All();
  dialogs.texts.clear();

  // File > Import VOJ file: a database job that prints what the job file prints, said nothing.
  dialogs.files.push_back(sampleFile);
  Command(ID_FILE_IMPORT_VOJ);
  ASSERT_TRUE(dialogs.files.empty());
  ASSERT_EQ(document->GetDocumentType(), DOCUMENT_TYPE_SQL) << dialogs.All();
  ASSERT_TRUE(document->IsOpen()) << dialogs.All();
  ASSERT_TRUE(dialogs.texts.empty()) << dialogs.All();
  EXPECT_EQ(PrintedPages("imported"), jobFilePages);
  ASSERT_TRUE(dialogs.texts.empty()) << dialogs.All();

  // The server stops and starts again (same port, same password); the next action reaches it.
  StopServer();
  ASSERT_EQ(Shell(JobDb(), &out), 0) << out;
  const fs::path exported = home / "Exported.voj";
  dialogs.files.push_back(exported);
  Command(ID_FILE_EXPORT_VOJ);
  ASSERT_TRUE(dialogs.texts.empty()) << dialogs.All();
  ASSERT_TRUE(fs::exists(exported));

  // The exported file, opened as a job file, prints the same pages again.
  dialogs.files.push_back(exported);
  Command(ID_FILE_OPEN_VOJ);
  ASSERT_EQ(document->GetDocumentType(), DOCUMENT_TYPE_VOJ);
  ASSERT_TRUE(document->IsOpen()) << dialogs.All();
  EXPECT_EQ(PrintedPages("exported"), jobFilePages);
  EXPECT_TRUE(dialogs.texts.empty()) << dialogs.All();
}

}  // namespace
