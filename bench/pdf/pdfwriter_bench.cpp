// A print job's PDF: 200 distinct JPEG pages of about 3 MB, three copies each, against copying the
// same files into one plain file in the same run. The counter "ratio" is PDF time / plain time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "imaging/yvoimage.h"
#include "output/pdf/pdfwriter.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 200;
constexpr int kWidth = 1900;
constexpr int kHeight = 1250;

struct BenchPdfFiles {
  fs::path folder;
  std::vector<std::string> pages;

  BenchPdfFiles() {
    folder = fs::temp_directory_path() / ("velmora-bench-pdf-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Noise keeps the JPEG near 3 MB; a comment segment after the start marker makes each file distinct.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) image.setPixel(x, y, random() | 0xFF000000u);
    const std::string base = (folder / "base.jpg").string();
    // About 3 MB at this size and quality.
    image.save(QString::fromStdString(base), "JPG", 97);
    std::ifstream in(base, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int i = 0; i < kPages; ++i) {
      const std::string comment = "page " + std::to_string(i);
      std::string segment = "\xFF\xFE";
      segment += char((comment.size() + 2) >> 8);
      segment += char((comment.size() + 2) & 0xFF);
      segment += comment;
      const std::string path = (folder / ("page" + std::to_string(i) + ".jpg")).string();
      std::ofstream(path, std::ios::binary) << bytes.substr(0, 2) << segment << bytes.substr(2);
      pages.push_back(path);
    }
  }
  ~BenchPdfFiles() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_PdfOfJpegPages(benchmark::State& state) {
  static BenchPdfFiles files;
  if (FAILED(yvoImage::RegisterEngineClasses())) state.SkipWithError("the imaging engine is missing");
  const std::string pdfPath = (files.folder / "job.pdf").string();
  const std::string plainPath = (files.folder / "plain.bin").string();
  double pdfTotal = 0, plainTotal = 0;
  int64_t bytes = 0;
  // Old outputs go before the clock starts: freeing their blocks is no part of either side.
  auto writePdf = [&] {
    std::error_code ec;
    fs::remove(pdfPath, ec);
    const auto start = std::chrono::steady_clock::now();
    pdf::Writer writer(pdfPath, 1.5);
    for (const std::string& page : files.pages) {
      const pdf::ImageRef image = writer.AddImage(page, false);
      if (!image.number) state.SkipWithError("the engine could not read a page");
      pdf::Page pdfPage(595, 842);
      pdfPage.DrawXObject(image.number, 0, 0, 595, 842, 0);
      writer.AddPage(pdfPage, 3);
    }
    if (FAILED(writer.Finish())) state.SkipWithError("the PDF could not be written");
    return Seconds(start);
  };
  auto writePlain = [&] {
    std::error_code ec;
    fs::remove(plainPath, ec);
    const auto start = std::chrono::steady_clock::now();
    std::ofstream out(plainPath, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(size_t(1) << 20);
    for (const std::string& page : files.pages) {
      std::ifstream in(page, std::ios::binary);
      while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0)
        out.write(chunk.data(), in.gcount());
    }
    out.close();
    return Seconds(start);
  };
  int64_t round = 0;
  for (auto _ : state) {
    // Alternating the order keeps either side from always finding the other's pages in memory.
    double pdfSeconds, plainSeconds;
    if (round++ % 2 == 0) {
      pdfSeconds = writePdf();
      plainSeconds = writePlain();
    } else {
      plainSeconds = writePlain();
      pdfSeconds = writePdf();
    }
    state.SetIterationTime(pdfSeconds);
    pdfTotal += pdfSeconds;
    plainTotal += plainSeconds;
    bytes += int64_t(fs::file_size(plainPath));
  }
  state.SetBytesProcessed(bytes);
  state.counters["plain_s"] = plainTotal / double(state.iterations());
  state.counters["ratio"] = pdfTotal / plainTotal;
  std::error_code ec;
  fs::remove(pdfPath, ec);
  fs::remove(plainPath, ec);
}
BENCHMARK(BM_PdfOfJpegPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
