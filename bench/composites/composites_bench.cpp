// Loading 500 composite records of a database job into an empty record cache, against running
// the loader's four statements per composite through the client library ("vs_plain"); and the
// stored form of 10,000 tweak maps (text, zlib, base64 and back), against compress2 and base64
// of the same texts alone ("vs_zlib").
#include <benchmark/benchmark.h>
#include <mysql.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "../common/sqljob.h"
#include "core/base64.h"
#include "document/composites/compositestoredtext.h"
#include "registry/profile.h"

namespace {

constexpr int kComposites = 500;
constexpr int kTweakMaps = 10000;

// Holds the created composite ids, so that the loader's round and the plain round walk the same
// list in the same order.
struct CompositeJob : benchcommon::SqlBenchJob {
  std::vector<CObjectID> ids;

  // True only if the job opened and exactly 500 composites are read back. On false, RunBesidePlain
  // skips the benchmark with an error instead of timing a partly filled job.
  bool Open() {
    if (!OpenJob("Composite bench ")) return false;
    const std::string job = std::to_string(backEnd->GetJobID());
    // Set-up only: pages with one object row and two versions each, in a few plain statements.
    std::string rows;
    // Builds one multi-row INSERT: the comma goes before every tuple but the first, so i = 0 adds
    // "(RandomUserKey(),job,'Class 0')" and i = 1 adds the same form with a leading comma.
    for (int i = 0; i < kComposites; ++i)
      rows += std::string(i ? "," : "") + "(RandomUserKey()," + job + ",'Class " + std::to_string(i) + "')";
    server->Execute("INSERT INTO CompositePages (CompositePageKey,JobID,Description) VALUES " + rows);
    // The page ids are picked up on the server by selecting on JobID, so they need not be fetched
    // first, and pages of other jobs in the database get no rows.
    server->Execute(
        "INSERT INTO CompositePageObjects (CompositePageID,AllFolders) SELECT CompositePageID,1 FROM "
        "CompositePages WHERE JobID=" +
        job);
    // Version rows differ in key and Sequence: the empty key at 0 here, 'K1' at 1 below.
    server->Execute(
        "INSERT INTO CompositePageVersions (CompositePageID,VersionKey,Sequence,PageLayout) SELECT "
        "CompositePageID,'',0,'Main' FROM CompositePages WHERE JobID=" +
        job);
    server->Execute(
        "INSERT INTO CompositePageVersions (CompositePageID,VersionKey,Sequence,Code,PageLayout) SELECT "
        "CompositePageID,'K1',1,'Blue','Other' FROM CompositePages WHERE JobID=" +
        job);
    ids = backEnd->GetAllComposites();
    return int(ids.size()) == kComposites;
  }
};

// The reset comes before the clock starts: its cost stays out of the figure, and a round does not
// profit from records that the round before it loaded.
double LoadRound(CompositeJob& job) {
  job.backEnd->ResetJobState();
  const auto start = std::chrono::steady_clock::now();
  // Taking the address keeps the result in use without copying the record into the measurement.
  for (const CObjectID& id : job.ids) benchmark::DoNotOptimize(&job.backEnd->GetCompositeRecord(id));
  return benchcommon::SecondsSince(start);
}

// The loader's four statements per composite, prepared once, every row fetched.
double PlainRound(CompositeJob& job, MYSQL* plain) {
  // The ratio compares like with like only while these columns and the statements below match what
  // the loader asks for.
  std::string versionColumns =
      "VersionKey,Code,Description,ImagePose,ImagePoseMain,ImageView,ImageViewMain,TopRowImagePose,"
      "TopRowImageView,"
      "TopRowImageGroup,BottomRowImagePose,BottomRowImageView,BottomRowImageGroup,ExcludeOnline,PageLayout,"
      "PageResize,BlockLayout,MainBlockLayout,BoardLayout,BoardPlace,ForceNonRotated,KeepRotatedWithRest,"
      "PlaceBottomUp,NoImageBackground,RowType,GroupType,OverlapX,OverlapY,SameSizeText,RelativeHeights,"
      "PlaceHead,"
      "PlaceFeet,Randomize,RandomizeSeed,RandomizeMaxX,RandomizeMaxY,Sort1Type,Sort1By,Sort1Field,"
      "Sort1Ascending,"
      "Sort2Type,Sort2By,Sort2Field,Sort2Ascending,Sort3Type,Sort3By,Sort3Field,Sort3Ascending,Sort4Type,"
      "Sort4By,"
      "Sort4Field,Sort4Ascending,UnmatchedWhat,UnmatchedGetCopy";
  // Each text needs exactly one question mark, since RunPerId binds a single integer to it. Four
  // texts over 500 ids make 2,000 executions a round. Open adds no copies overrides or labels, so
  // the second and third statements cost a round trip but bring no rows for these pages.
  const std::vector<std::string> texts = {
      "SELECT "
      "CompositePageKey,Description,SubType,CopiesFromOrder,DefaultCopies,ExtraCopies,Objects.AllFolders,"
      "Objects.FolderID,Objects.AllSubjects,Objects.SubjectID,Objects.Exclude FROM CompositePages  LEFT "
      "OUTER JOIN "
      "CompositePageObjects AS Objects USING (CompositePageID) WHERE CompositePages.CompositePageID=?",
      "SELECT FolderID,SubjectID,Copies FROM CompositePageCopiesOverrides WHERE CompositePageID=?",
      "SELECT SubjectID,Label FROM CompositePageLabels WHERE CompositePageID=?",
      "SELECT " + versionColumns + " FROM CompositePageVersions WHERE CompositePageID=? ORDER BY Sequence"};
  return benchcommon::RunPerId(plain, texts, job.ids);
}

void BM_LoadFiveHundredComposites(benchmark::State& state) {
  // Statics, so the job is created once even if the library calls this function again, and the
  // lambdas can use it without a capture. The job must be declared before the flag whose
  // initializer opens it.
  static CompositeJob job;
  static bool opened = job.Open();
  benchcommon::RunBesidePlain(
      state, job, opened, [] { return LoadRound(job); }, [](MYSQL* plain) { return PlainRound(job, plain); });
}
// Manual time is needed because RunBesidePlain reports the loader's seconds itself. The fixed
// count also limits the plain rounds, one of which runs in each iteration.
BENCHMARK(BM_LoadFiveHundredComposites)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<CTweakMap> TweakMaps() {
  std::vector<CTweakMap> maps(kTweakMaps);
  // The values vary with m % 97, so map 97 repeats map 0. Entry 5 of map 100, for example, gets 10
  // + 3 + 5 = 18 as its second value, 25.5 as its third and 0.25 as its last.
  for (int m = 0; m < kTweakMaps; ++m)
    for (int i = 0; i < 12; ++i) {
      CString name;
      name.Format(u"Portrait %d", i);
      maps[m].emplace(name, CTweakFrame{4, 10.0 + m % 97 + i, 20.5 + i, 35.25, 45.5, (i % 4) * 0.25});
    }
  return maps;
}

void BM_TenThousandTweakMaps(benchmark::State& state) {
  static const std::vector<CTweakMap> maps = TweakMaps();
  std::vector<std::string> texts;
  // Formatted ahead of the loop, so the plain side pays for packing and encoding only.
  for (const CTweakMap& map : maps) texts.push_back(FormatTweakText(map));
  double ours = 0, plain = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    size_t read = 0;
    for (const CTweakMap& map : maps) {
      CTweakMap back;
      // The full round trip: format, encode, decode and parse back. With all twelve entries of
      // each map returned, the sum reaches 120,000.
      ReadTweakText(DecodeStoredText(EncodeStoredText(FormatTweakText(map))), back);
      read += back.size();
    }
    benchmark::DoNotOptimize(read);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ours += seconds;
    state.SetIterationTime(seconds);
    state.PauseTiming();
    start = std::chrono::steady_clock::now();
    for (const std::string& text : texts) {
      // size goes in as the buffer's capacity, the worst case for this text, and comes back as the
      // packed length, so that only the bytes written are encoded.
      uLongf size = compressBound(uLong(text.size()));
      std::vector<Bytef> packed(size);
      compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()),
                Z_DEFAULT_COMPRESSION);
      benchmark::DoNotOptimize(Base64Encode(packed.data(), size, true));
    }
    plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  // Both sums cover the same iterations, so they divide directly: 0.3 s against 0.1 s gives 3.
  // Without any plain time the counter is 0.
  state.counters["vs_zlib"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_TenThousandTweakMaps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
