// Loading the records of a 5,000-image database job on first use, one image after another as
// the program asks for them, against one plain select of the same joined columns for the whole
// job through the client library. Reports the ratio of the two as "vs_plain".
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <chrono>
#include <string>

#include "../common/sqljob.h"
#include "registry/profile.h"

namespace {

constexpr int kImages = 5000;

struct ImagesBenchJob : benchcommon::SqlBenchJob {
  std::string job;

  bool Open() {
    if (!OpenJob("Images bench ")) return false;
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
  return benchcommon::SecondsSince(start);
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
  return benchcommon::SecondsSince(start);
}

void BM_LoadFiveThousandImageRecords(benchmark::State& state) {
  static ImagesBenchJob job;
  static bool opened = job.Open();
  benchcommon::RunBesidePlain(
      state, job, opened, [] { return LoadRound(job); }, [](MYSQL* plain) { return PlainRound(job, plain); });
}
BENCHMARK(BM_LoadFiveThousandImageRecords)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
