// A print run's final requests: 300 subjects, four pages each, every subject's picture a
// 12-megapixel JPEG, under final-image mode 2 (pictures shared between a subject's pages) and
// mode 0 (every page loads its picture). Each time is printed as a ratio to decoding each
// distinct picture once through the engine raster in the same run.
#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "com/comdef.h"
#include "pages/page.h"

using Clock = std::chrono::steady_clock;

namespace {

int kSubjects = 300;  // the first argument may ask for fewer
constexpr int kPagesPerSubject = 4;
constexpr int kFiles = 4;  // distinct files; each subject's image still decodes on its own

// Creates a new raster on each call, so nothing decoded is shared between calls here. A failed
// step raises a COM error, which main does not catch.
CComPtr<yvoImage::IRaster> DecodeFile(const CString& path) {
  CComPtr<yvoImage::IRaster> raster;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, yvoImage::IID_IRaster,
                                reinterpret_cast<void**>(&raster));
  if (FAILED(hr)) _com_issue_error(hr);
  hr = raster->LoadFile(_bstr_t(path.GetString()));
  if (FAILED(hr)) _com_issue_error(hr);
  return raster;
}

// A job of one subject image per subject, each image a file on disk.
class BenchDocument : public CPageDocument {
 public:
  explicit BenchDocument(std::vector<CString> files) : m_files(std::move(files)) {}
  // Reads the digits after the first letter as a number and wraps it over the files: with four
  // files I7 gives 7 % 4 = 3, the last one. The rest of the name must be digits and the file list
  // must not be empty.
  CString File(const CString& image) {
    size_t number = 0;
    for (int i = 1; i < image.GetLength(); ++i) number = number * 10 + size_t(image[i] - u'0');
    return m_files[number % m_files.size()];
  }

  bool IsValidImage(const CString& image) override { return !image.IsEmpty() && image[0] == u'I'; }
  CString GetImageName(const CString& image) override { return File(image); }
  int32_t GetImageType(const CString&) override { return 1; }
  int32_t GetImageMatchKind(const CString&) override { return 2; }
  bool IsImageReference(const CString&) override { return false; }
  CString GetImageReference(const CString&) override { return CString(); }
  CComPtr<yvoImage::IRaster> OpenImage(const CString& image) override {
    // Counts only the loads that pages ask for. DecodeEachOnce calls DecodeFile directly and
    // leaves the count alone.
    ++loads;
    return DecodeFile(File(image));
  }
  // Both renditions are null, which leaves OpenImage as the one method of this document that
  // supplies pixels.
  CComPtr<yvoImage::IRaster> GetImageRendition(const CString&, int) override { return nullptr; }
  CComPtr<yvoImage::IRaster> GetCachedImageRendition(const CString&, int) override { return nullptr; }
  CComPtr<IUnknown> GetImageMask(const CString&, bool) override { return nullptr; }
  CString GetImageBackground(const CString&) override { return CString(); }
  CCropScale GetImageCropScale(const CString&, const CString&) override { return CCropScale(); }
  CPageImageRecord GetImageRecord(const CString&) override { return {}; }
  int32_t GetImageRecordValue(const CString&) override { return 0; }
  CColorCorrect GetImageCorrections(const CString&) override { return {}; }
  CPageChromaKey GetImageChromaKey(const CString&) override { return {}; }
  CComPtr<IUnknown> GetBackgroundImage(const CString&, int) override { return nullptr; }
  CComPtr<IUnknown> GetBackgroundBitmap(const CString&, OnError&) override { return nullptr; }
  bool IsValidFolder(const CString&) override { return false; }
  CString GetFolderName(const CString&) override { return CString(); }
  bool IsValidItem(const CString&) override { return false; }
  const CDetailFields& GetFolderFieldSet() override { return m_fields; }
  const CDetailFields& GetSubjectFieldSet() override { return m_fields; }
  const CDetailFields& GetImageFieldSet() override { return m_fields; }
  CDetailValues GetFolderDetails(const CString&) override { return {}; }
  CDetailValues GetItemDetails(const CString&) override { return {}; }
  CDetailValues GetImageDetails(const CString&) override { return {}; }
  CDesignSets* GetDesignSets() override { return nullptr; }

  int loads = 0;

 private:
  std::vector<CString> m_files;
  CDetailFields m_fields;
};

class BenchPage : public CPage {
 public:
  using CPage::CPage;
  CPageDesignInfo GetDesignInfo() override { return {}; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return nullptr; }
};

CString ImageId(int subject) {
  CString id;
  id.Format(u"I%d", subject);
  return id;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The baseline: one decode a subject, so 300 subjects decode each of the four files 75 times. The
// returned raster is released at the end of its statement, so just one is held at a time.
double DecodeEachOnce(BenchDocument& doc) {
  const auto start = Clock::now();
  for (int s = 0; s < kSubjects; ++s) DecodeFile(doc.File(ImageId(s)));
  return Seconds(Clock::now() - start);
}

// Asks for the same picture from each of a subject's four pages in turn. A page is destroyed at
// the end of its pass, so a picture can be shared only if something outside the page holds it
// while the mode scope is open. For 300 subjects that is 1,200 requests: one load a subject would
// count 300, one load a page 1,200.
double PrintRun(BenchDocument& doc, int mode) {
  const auto start = Clock::now();
  auto scope = CPage::FinalImageModeScope::Begin(&doc, mode);
  for (int s = 0; s < kSubjects; ++s) {
    for (int p = 0; p < kPagesPerSubject; ++p) {
      auto page = MakePage<BenchPage>(&doc);
      // A missing picture aborts the program, since a run that skips decoding would report a time
      // that means nothing.
      if (!page->GetPageImage({ImageId(s), CString()}, u"-", 2, false)) std::abort();
    }
  }
  // The scope ends before the clock is read, so the time includes whatever closing it has to
  // release.
  scope.reset();
  return Seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering shows each result as soon as its line is complete, even when the output goes to
  // a pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // atoi gives 0 for text that is not a number, and the lower bound of 1 keeps at least one
  // subject, so the later division by the baseline time has a decode behind it.
  if (argc > 1) kSubjects = std::max(1, std::atoi(argv[1]));
  // The engine classes must be registered before DecodeFile asks COM for a raster.
  if (FAILED(yvoImage::RegisterEngineClasses())) return 1;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velmora-finalimages-bench";
  std::filesystem::create_directories(dir);
  std::vector<CString> files;
  // 4000 by 3000 pixels make the 12 megapixels. The file number shifts the red channel by 40 a
  // file, so the four pictures differ.
  for (int f = 0; f < kFiles; ++f) {
    QImage picture(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
      // Format_RGB32 stores a pixel in 32 bits, which is what lets a scan line be written as an
      // array of QRgb.
      QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
      for (int x = 0; x < picture.width(); ++x)
        row[x] = qRgb((x * 7 + f * 40) & 255, (y * 3 + x) & 255, (x ^ y) & 255);
    }
    const std::filesystem::path path = dir / ("subject" + std::to_string(f) + ".jpg");
    picture.save(QString::fromStdString(path.string()), "JPEG", 90);
    files.push_back(CString(QString::fromStdString(path.string()).toStdU16String()));
  }

  BenchDocument doc(files);
  std::printf("%d subjects, %d pages each, 12-megapixel JPEGs\n", kSubjects, kPagesPerSubject);
  for (int mode : {2, 0}) {
    // The baseline is measured again before each mode, so that both times in a ratio are taken
    // close together.
    const double once = DecodeEachOnce(doc);
    // Both modes use the same document, so the count must restart or the second line would include
    // the loads of the first.
    doc.loads = 0;
    const double run = PrintRun(doc, mode);
    std::printf("mode %d: %.2f s for %d loads; decoding each picture once: %.2f s; ratio %.2f\n", mode, run,
                doc.loads, once, run / once);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
