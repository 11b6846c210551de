// Loading the records of a 5,000-image database job on first use, one image after another as
// the program asks for them, against one plain select of the same joined columns for the whole
// job through the client library. Reports the ratio of the two as "vs_plain".
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "registry/profile.h"

namespace {

constexpr int kImages = 5000;

std::map<std::string, std::string> BenchServerSettings() {
  std::map<std::string, std::string> settings;
  const char* text = getenv("VELMORA_TEST_MYSQL");
  std::string all = text ? text : "";
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find(';', at);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(at, end - at);
    const size_t eq = item.find('=');
    if (eq != std::string::npos) settings[item.substr(0, eq)] = item.substr(eq + 1);
    at = end + 1;
  }
  return settings;
}

CString BenchWide(const std::string& s) { return CStringFromUtf8(s); }

struct ImagesBenchJob {
  std::map<std::string, std::string> settings = BenchServerSettings();
  std::shared_ptr<sql::MySql> server;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<CTheDocumentSQL> backEnd;
  std::string job;

  bool Open() {
    if (settings.empty()) return false;
    InitMySqlLibrary();
    server = std::make_shared<sql::MySql>();
    if (!server->Connect(BenchWide(settings["host"]), unsigned(atoi(settings["port"].c_str())),
                         BenchWide(settings["user"]), BenchWide(settings["password"]),
                         BenchWide(settings["database"])))
      return false;
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
    backEnd = std::make_shared<CTheDocumentSQL>(server, document.get());
    document->SetImpl(backEnd);
    if (!backEnd->NewDocument(BenchWide("Images bench " + CStringToUtf8(MakeRandomCode())).GetString(), 0,
                              CNewJobOptions(), false))
      return false;
    job = std::to_string(backEnd->GetJobID());
    // Set-up only: rows with files, crops, a chroma key, a view and marks, in a few statements.
    for (int first = 0; first < kImages; first += 500) {
      std::string rows;
      for (int i = first; i < first + 500; ++i)
        rows += std::string(i > first ? "," : "") + "(" + job + ",-2," + std::to_string(i) +
                ",'C:\\\\shoot','img" + std::to_string(i) + ".jpg',0.123,0.05,1.2,3,4)";
      server->Execute(
          "INSERT INTO Images (JobID,Type,Number,Path,Filename,CropX,CropY,Scale,TrimX,TrimY) VALUES " +
          rows);
    }
    const std::string ofJob = " FROM Images WHERE JobID=" + job;
    server->Execute("INSERT INTO ImageBitmaps (ImageID,Thumbnail) SELECT ImageID,REPEAT('x',2000)" + ofJob);
    server->Execute("INSERT INTO ImageChromaKeys (ImageID,IsOn,Profile) SELECT ImageID,1,'studio'" + ofJob);
    server->Execute("INSERT INTO ImageMarks (ImageID,Head,Feet) SELECT ImageID,0.2,0.8" + ofJob);
    return backEnd->GetImageList(-2).GetCount() == kImages;
  }
};

// Every record of the job, read on first use with the back end's caches dropped beforehand.
double LoadRound(ImagesBenchJob& job) {
  job.backEnd->ResetJobState();
  const auto start = std::chrono::steady_clock::now();
  const std::vector<CObjectID> ids = job.backEnd->GetImageList(-2).ids;
  int64_t sum = 0;
  for (const CObjectID& id : ids) sum += job.backEnd->LoadImageRecord(id).Flags;
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The loader's columns for the whole job in one select, every cell fetched.
double PlainRound(ImagesBenchJob& job, MYSQL* plain) {
  const std::string text =
      "SELECT Images.Type,Images.ImageGID,Images.ImageKey,Images.Path,Images.Filename,Images.Orientation,"
      "Images.FlipVertical,Images.FlipHorizontal,Images.Rotate,Images.TrimX,Images.TrimY,Images.Scale,"
      "Images.CropX,Images.CropY,Images.SharpenOn,Images.SharpenKernel,Images.SharpenStrength,Images.CcRed,"
      "Images.CcGreen,Images.CcBlue,Images.CcIntensity,Images.CcContrast,Images.CcSaturation,ck.IsOn,"
      "ck.Profile,ck.Opaque,ck.Garbage,Images.IsOff,Images.IsTagged,Images.IsDuplicate,Images.IsInLab,"
      "Images.Preference,Images.MaskOn,Images.MaskID,Images.BackgroundOn,Images.BackgroundID,"
      "ISNULL(ImageBitmaps.Thumbnail),MID(ImageBitmaps.Thumbnail,1,26),ImageMasks.Filename FROM Images "
      "LEFT JOIN ImageDetails AS details USING (ImageID) LEFT JOIN ImageChromaKeys AS ck USING (ImageID) "
      "LEFT JOIN ImageBitmaps USING (ImageID) LEFT JOIN ImageMasks USING (ImageID) WHERE Images.JobID=" +
      job.job + " ORDER BY Number";
  const auto start = std::chrono::steady_clock::now();
  int64_t cells = 0;
  if (mysql_real_query(plain, text.c_str(), text.size()) == 0) {
    if (MYSQL_RES* result = mysql_store_result(plain)) {
      const unsigned columns = mysql_num_fields(result);
      while (MYSQL_ROW row = mysql_fetch_row(result))
        for (unsigned c = 0; c < columns; ++c) cells += row[c] ? 1 : 0;
      mysql_free_result(result);
    }
  }
  benchmark::DoNotOptimize(cells);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LoadFiveThousandImageRecords(benchmark::State& state) {
  static ImagesBenchJob job;
  static bool opened = job.Open();
  if (!opened) {
    state.SkipWithError("no job database (set VELMORA_TEST_MYSQL)");
    return;
  }
  MYSQL* plain = mysql_init(nullptr);
  if (!mysql_real_connect(plain, job.settings["host"].c_str(), job.settings["user"].c_str(),
                          job.settings["password"].c_str(), job.settings["database"].c_str(),
                          unsigned(atoi(job.settings["port"].c_str())), nullptr, 0)) {
    state.SkipWithError("no plain connection");
    return;
  }
  double loads = 0, plainTime = 0;
  for (auto _ : state) {
    const double seconds = LoadRound(job);
    loads += seconds;
    state.SetIterationTime(seconds);
    state.PauseTiming();
    plainTime += PlainRound(job, plain);
    state.ResumeTiming();
  }
  mysql_close(plain);
  state.counters["vs_plain"] = plainTime > 0 ? loads / plainTime : 0;
}
BENCHMARK(BM_LoadFiveThousandImageRecords)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
