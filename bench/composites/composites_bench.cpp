// Loading 500 composite records of a database job into an empty record cache, against running
// the loader's four statements per composite through the client library ("vs_plain"); and the
// stored form of 10,000 tweak maps (text, zlib, base64 and back), against compress2 and base64
// of the same texts alone ("vs_zlib").
#include <benchmark/benchmark.h>
#include <mysql.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/sql/mysql.h"
#include "document/composites/compositestoredtext.h"
#include "document/documentruntime.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "registry/profile.h"

namespace {

constexpr int kComposites = 500;
constexpr int kTweakMaps = 10000;

std::map<std::string, std::string> BenchSettings() {
  std::map<std::string, std::string> settings;
  const char* text = getenv("VELMORA_TEST_MYSQL");
  const std::string all = text ? text : "";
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

struct CompositeJob {
  std::map<std::string, std::string> settings = BenchSettings();
  std::shared_ptr<sql::MySql> server;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<CTheDocumentSQL> backEnd;
  std::vector<CObjectID> ids;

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
    if (!backEnd->NewDocument(BenchWide("Composite bench " + CStringToUtf8(MakeRandomCode())).GetString(), 0,
                              CNewJobOptions(), false))
      return false;
    const std::string job = std::to_string(backEnd->GetJobID());
    // Set-up only: pages with one object row and two versions each, in a few plain statements.
    std::string rows;
    for (int i = 0; i < kComposites; ++i)
      rows += std::string(i ? "," : "") + "(RandomUserKey()," + job + ",'Class " + std::to_string(i) + "')";
    server->Execute("INSERT INTO CompositePages (CompositePageKey,JobID,Description) VALUES " + rows);
    server->Execute(
        "INSERT INTO CompositePageObjects (CompositePageID,AllFolders) SELECT CompositePageID,1 FROM "
        "CompositePages WHERE JobID=" +
        job);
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

double LoadRound(CompositeJob& job) {
  job.backEnd->ResetJobState();
  const auto start = std::chrono::steady_clock::now();
  for (const CObjectID& id : job.ids) benchmark::DoNotOptimize(&job.backEnd->GetCompositeRecord(id));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The loader's four statements per composite, prepared once, every row fetched.
double PlainRound(CompositeJob& job, MYSQL* plain) {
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
  const std::string texts[4] = {
      "SELECT "
      "CompositePageKey,Description,SubType,CopiesFromOrder,DefaultCopies,ExtraCopies,Objects.AllFolders,"
      "Objects.FolderID,Objects.AllSubjects,Objects.SubjectID,Objects.Exclude FROM CompositePages  LEFT "
      "OUTER JOIN "
      "CompositePageObjects AS Objects USING (CompositePageID) WHERE CompositePages.CompositePageID=?",
      "SELECT FolderID,SubjectID,Copies FROM CompositePageCopiesOverrides WHERE CompositePageID=?",
      "SELECT SubjectID,Label FROM CompositePageLabels WHERE CompositePageID=?",
      "SELECT " + versionColumns + " FROM CompositePageVersions WHERE CompositePageID=? ORDER BY Sequence"};
  MYSQL_STMT* statements[4];
  int page = 0;
  MYSQL_BIND bind = {};
  bind.buffer_type = MYSQL_TYPE_LONG;
  bind.buffer = &page;
  for (int i = 0; i < 4; ++i) {
    statements[i] = mysql_stmt_init(plain);
    mysql_stmt_prepare(statements[i], texts[i].c_str(), texts[i].size());
    mysql_stmt_bind_param(statements[i], &bind);
  }
  const auto start = std::chrono::steady_clock::now();
  for (const CObjectID& id : job.ids) {
    page = atoi(CStringToUtf8(id).c_str());
    for (MYSQL_STMT* statement : statements) {
      mysql_stmt_execute(statement);
      mysql_stmt_store_result(statement);
      while (mysql_stmt_fetch(statement) == 0) {
      }
      mysql_stmt_free_result(statement);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (MYSQL_STMT* statement : statements) mysql_stmt_close(statement);
  return seconds;
}

void BM_LoadFiveHundredComposites(benchmark::State& state) {
  static CompositeJob job;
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
BENCHMARK(BM_LoadFiveHundredComposites)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<CTweakMap> TweakMaps() {
  std::vector<CTweakMap> maps(kTweakMaps);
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
  for (const CTweakMap& map : maps) texts.push_back(FormatTweakText(map));
  double ours = 0, plain = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    size_t read = 0;
    for (const CTweakMap& map : maps) {
      CTweakMap back;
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
      uLongf size = compressBound(uLong(text.size()));
      std::vector<Bytef> packed(size);
      compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()),
                Z_DEFAULT_COMPRESSION);
      benchmark::DoNotOptimize(Base64Encode(packed.data(), size, true));
    }
    plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  state.counters["vs_zlib"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_TenThousandTweakMaps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
