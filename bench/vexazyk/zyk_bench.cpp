// One order of 2,000 frames, each with a frame work record and a made count, built through the
// advanced edition's operations, and 500 batch files loaded with LoadAllBatches; each beside its
// floor measured in the same run: the record engine's own CreateRecord and SetAtty of the same
// records with the same values, and VexaStorage_File::Read of the same files. The counters
// "vs_engine" and "vs_read" give the ratios (mean time per iteration against the floor's).
// The engine floor runs with automatic checking off, while the operations check every value they
// write; "vs_engine_checked" sets the kit beside the same engine calls with checking on.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../tests/kit/vexacomm/commtest.h"
#include "trelby/logif.h"
#include "trelby/variant.h"
#include "vexacomm/vexacommclient.h"
#include "vexacomm/vexacommserver.h"
#include "vexadriver/driver/vexadriver.h"
#include "vexadriver/storage/vexastorage_file.h"
#include "vexazyk/zykatty.h"
#include "vexazyk/zykrecords.h"
#include "vexazyk/zykstorage.h"

using namespace qel;
namespace fs = std::filesystem;
using commtest::FreePort;
using commtest::QuietLog;

namespace {

constexpr int kFrames = 2000;
constexpr int kBatchFiles = 500;
// Frames per stored batch: a film roll.
constexpr int kFramesPerFile = 24;
constexpr int kMadeCFormat = 127;

using Clock = std::chrono::steady_clock;

// The clock is read inside the call, after the timed work, so this must be the first thing done
// once that work ends.
double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of the whole process (the server's thread too): on a busy machine the steadier
// figure, given beside the ratios by the clock as the "cpu_" counters.
double ProcessorSeconds() {
  // The zero start gives a reading of 0 if the clock call fails, as its result is not tested.
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  // Seconds and nanoseconds are kept apart by the system; 2 s and 500,000,000 ns give 2.5.
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Hands out batch numbers from 200000 on and confirms everything else.
class NumberServer : public ServerCallbackIF {
 public:
  // The reply key is set before anything else, so each path, including the early return for
  // requests other than "RI", leaves a confirmation behind. An "RI" request is searched field by
  // field, and each field that asks for "bn" adds one number to the reply.
  int ProcessMessage(VexaCommMsg& request, VexaCommMsg& reply) override {
    reply.SetKey(MSGKEY_CM);
    if (VexaCommMsg::Key2String(request.GetKey()) != "RI") return 0;
    for (int i = 0; i < request.GetDataFieldCount(); ++i) {
      const VexaCommDataField& f = request.GetDataField(static_cast<unsigned>(i));
      // The field's bytes carry a length and no promised terminator, so the string is made from
      // pointer and size.
      const std::string data(reinterpret_cast<const char*>(f.GetData().GetData()), f.GetData().GetSize());
      if (VexaCommDataField::Key2String(f.GetKey()) == "st" && data == "bn") {
        // The increment comes before the use: the counter starts at 199999, so the first number
        // handed out is 200000.
        const std::string number = std::to_string(++m_next);
        CBinaryBuffer bytes;
        bytes.SetSize(static_cast<unsigned int>(number.size()));
        std::copy(number.begin(), number.end(), reinterpret_cast<char*>(bytes.GetData()));
        VexaCommDataField field;
        field.SetSwapped(VexaCommDataField::MakeKey('b', 'n'), bytes);
        reply.AddDataFieldSwap(field);
      }
    }
    return 0;
  }
  void Trace(const char*, int) override {}
  std::u16string QueryPictureDir() override { return u""; }

 private:
  // Atomic because the server calls in from its own thread; each increment yields a different
  // number even if two requests overlap.
  std::atomic<int> m_next{199999};
};

// Ends the process through std::exit, which still runs the destructors of finished statics, so a
// failure in a benchmark lets ~World remove the temporary folder. Being noreturn, it lets callers
// use a pointer straight after testing it.
[[noreturn]] void Fail(const char* what, int code) {
  std::fprintf(stderr, "%s: %d\n", what, code);
  std::exit(1);
}

// Wraps calls that report 0 for success; a benchmark that went on after a failed step would time
// the wrong work.
void Must(const char* what, int code) {
  if (code != 0) Fail(what, code);
}

// One batch with one job, one order and `frames` frames, each with a frame work record of the
// job and a made count, through the advanced edition's operations.
_HVEXA* BuildThroughKit(VexaDriver& driver, VexaCommClient& client, int frames) {
  _HVEXA *batch = nullptr, *batchWork = nullptr, *order = nullptr, *orderWork = nullptr;
  int job = 0;
  // This is the one step that is handed the client; the later ones work on the driver alone.
  Must("CreateBatch", ZykRecords::CreateBatch(driver, client, batch));
  // The job variable goes through this call first and then into each order and frame work record
  // call, so this call has to stay ahead of them.
  Must("CreateBatchWork", ZykRecords::CreateBatchWork(driver, batch, 1, job, batchWork));
  Must("CreateOrder", ZykRecords::CreateOrder(driver, batch, order));
  Must("CreateOrderWork", ZykRecords::CreateOrderWork(driver, order, 1, job, orderWork));
  // Each turn makes two records, so 2,000 frames give 4,000 on top of the four made above; event
  // records, if the operations add them, come on top and are picked up by Capture.
  for (int i = 0; i < frames; ++i) {
    _HVEXA *frame = nullptr, *frameWork = nullptr;
    Must("CreateFrame", ZykRecords::CreateFrame(driver, order, frame));
    Must("CreateFrameWork", ZykRecords::CreateFrameWork(driver, frame, 1, job, frameWork));
    Must("SetAtty", ZykAtty::SetAtty(driver, frameWork, kMadeCFormat, 1));
  }
  return batch;
}

// The records of a batch as the engine holds them, kept so the engine alone can make them again.
struct Plan {
  // One attribute value. The kind says which of the fields below holds it; the others keep their
  // defaults and mean nothing.
  struct Value {
    enum Kind { Int, Unsigned, Bool, Text, Wide } kind = Int;
    int id = 0;
    int i = 0;
    unsigned int u = 0;
    bool b = false;
    std::string s;
    std::u16string w;
  };
  // The parent is an index into Plan::records, with -1 for the root. An index stays good while the
  // vector grows, where a pointer to an element would not.
  struct Record {
    int parent = -1;
    VexaRecordID_t kind{};
    std::vector<Value> values;
  };
  // Parents stand before their children, the root at 0; BuildThroughEngine relies on that order.
  std::vector<Record> records;
  // The sum of all records' value counts, kept only to be shown as a counter.
  std::size_t attributes = 0;
};

// Finds which GetAtty and SetAtty overload suits an attribute, by asking the driver for its type
// number and then for that type's name. A failed lookup or a name not listed here falls back to
// Text, and the caller's check on GetAtty then decides whether that worked.
Plan::Value::Kind KindOf(const VexaDriver& driver, const _HVEXA* record, int id) {
  unsigned int type = 0;
  std::string name;
  if (driver.GetAttyType(record, id, type) != 0 || driver.GetTypeName(type, name) != 0)
    return Plan::Value::Text;
  // The character is taken as unsigned because tolower is undefined for negative values other than
  // EOF.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name == "integer" || name == "datetime") return Plan::Value::Int;
  if (name == "cardinal") return Plan::Value::Unsigned;
  if (name == "boolean") return Plan::Value::Bool;
  if (name == "ucs") return Plan::Value::Wide;
  return Plan::Value::Text;
}

// Walks the tree depth first, appending a record before its children. The first call passes -1 as
// the parent; each deeper call passes the index its parent was given.
void Capture(const VexaDriver& driver, const _HVEXA* record, int parent, Plan& plan) {
  Plan::Record r;
  r.parent = parent;
  r.kind = driver.GetRecordID(record);
  std::vector<int> ids;
  driver.GetAttyList(record, ids);
  for (int id : ids) {
    Plan::Value v;
    v.id = id;
    v.kind = KindOf(driver, record, id);
    int code = 0;
    switch (v.kind) {
      case Plan::Value::Int:
        code = driver.GetAtty(record, id, v.i);
        break;
      case Plan::Value::Unsigned:
        code = driver.GetAtty(record, id, v.u);
        break;
      case Plan::Value::Bool:
        code = driver.GetAtty(record, id, v.b);
        break;
      case Plan::Value::Text:
        code = driver.GetAtty(record, id, v.s);
        break;
      case Plan::Value::Wide:
        code = driver.GetAtty(record, id, v.w);
        break;
    }
    // One check serves all five branches; a value that could not be read would otherwise be
    // replayed as an empty one.
    Must("GetAtty", code);
    r.values.push_back(std::move(v));
  }
  std::vector<VexaRecordID_t> kinds;
  // Only batches, orders and frames are searched for children; a record of another kind ends the
  // walk. The order within each list is also the order in which the engine will make them again.
  if (r.kind == BatchSection) kinds = {BatchEventRecord, BatchWorkRecord, OrderSection};
  if (r.kind == OrderSection) kinds = {OrderEventRecord, OrderWorkRecord, FrameSection};
  if (r.kind == FrameSection) kinds = {FrameWorkRecord};
  // The count has to be taken here, since the record is moved from two lines further down.
  plan.attributes += r.values.size();
  // The size before the append is the index the record is about to get: with 3 records stored,
  // this one becomes number 3 and its children name 3 as their parent.
  const int self = static_cast<int>(plan.records.size());
  plan.records.push_back(std::move(r));
  for (VexaRecordID_t kind : kinds) {
    std::vector<_HVEXA*> children;
    driver.GetChildList(record, kind, children, nullptr);
    for (_HVEXA* child : children) Capture(driver, child, self, plan);
  }
}

// The same records with the same values through CreateRecord and SetAtty alone.
_HVEXA* BuildThroughEngine(VexaDriver& driver, const Plan& plan, std::vector<_HVEXA*>& handles) {
  // The vector runs parallel to plan.records. Refilling it drops the handles of the previous
  // iteration, whose records are already deleted, while its storage is reused.
  handles.assign(plan.records.size(), nullptr);
  for (std::size_t n = 0; n < plan.records.size(); ++n) {
    const Plan::Record& r = plan.records[n];
    // The parent's handle is already filled in, because Capture put each parent at a lower index
    // than its children.
    _HVEXA* parent = r.parent < 0 ? nullptr : handles[static_cast<std::size_t>(r.parent)];
    Must("CreateRecord", driver.CreateRecord(parent, r.kind, handles[n]));
    for (const Plan::Value& v : r.values) {
      int code = 0;
      switch (v.kind) {
        case Plan::Value::Int:
          code = driver.SetAtty(handles[n], v.id, v.i);
          break;
        case Plan::Value::Unsigned:
          code = driver.SetAtty(handles[n], v.id, v.u);
          break;
        case Plan::Value::Bool:
          code = driver.SetAtty(handles[n], v.id, v.b);
          break;
        case Plan::Value::Text:
          code = driver.SetAtty(handles[n], v.id, v.s.c_str());
          break;
        case Plan::Value::Wide:
          code = driver.SetAtty(handles[n], v.id, v.w.c_str());
          break;
      }
      Must("SetAtty", code);
    }
  }
  // Record 0 is the batch, so deleting this one handle is all the callers do to clear up. The plan
  // must not be empty.
  return handles.front();
}

// The surroundings all benchmarks share: a driver on a temporary folder, a server and client in
// this process, the captured plan and the stored batch files. The constructor builds them in the
// order they depend on each other.
struct World {
  World() {
    // The process id keeps two runs at the same time out of each other's folders.
    root = fs::temp_directory_path() / ("vexazyk_bench_" + std::to_string(::getpid()));
    for (const char* d : {"Data", "Delete", "Pict", "Prot", "Recv", "Send", "Version", "Serialize", "Client"})
      fs::create_directories(root / d);
    for (const char* name :
         {"atty_4_05.txt", "atty_4_2.txt", "attybits_4_05.txt", "attybits_4_2.txt", "completion_4_05.txt",
          "completion_4_2.txt", "content_4_05.txt", "content_4_2.txt", "RefuseAtty.ini"})
      fs::copy_file(fs::path(VEXA_DEFINITION_FILES) / name, root / "Version" / name);
    VexaDriverFixedOptions options;
    options.SetDataPath(Path("Data"));
    options.SetDeletePath(Path("Delete"));
    options.SetPictPath(Path("Pict"));
    options.SetProtPath(Path("Prot"));
    options.SetRecvPath(Path("Recv"));
    options.SetSendPath(Path("Send"));
    options.SetVersionPath(Path("Version"));
    options.SetSerializePath(Path("Serialize"));
    VexaDriverVariableOptions vo;
    vo.SetMachineNumber(5);
    vo.SetMachineType(3);
    vo.SetSoftwareVersion("7.1");
    vo.SetOperatorName("Ann");
    vo.SetOperatorNumber(9);
    vo.SetDealerNumber("4711");
    int code = 0;
    driver.reset(VexaDriver::Create(options, vo, log, code));
    if (!driver) Fail("VexaDriver::Create", code);
    Must("SetDefaultVersion", driver->SetDefaultVersion(VexaVersion(4, 2)));

    port = FreePort();
    // Held by a plain pointer, since the destructor ends it through DeleteObject and not through
    // delete.
    server = new VexaCommServer(port.c_str());
    if (server->GetPort() == 0) Fail("VexaCommServer", 0);
    // The callback is set before the thread starts, so the first request already finds it.
    server->SetServerCallbackIF(&numbers);
    server->StartThread();
    VexaCommClientFixedOptions fo;
    fo.SetVrkHost("127.0.0.1");
    fo.SetVrkService(port);
    fo.SetSerializePath(Path("Client"));
    fo.SetPicturePath(Path("Client"));
    fo.SetConnectionTimeOut(5);
    fo.SetRecvTimeOut(5);
    VexaCommClientVariableOptions cvo;
    cvo.SetMachineID(5);
    cvo.SetEquipmentType(3);
    cvo.SetSoftwareVersion("7.1");
    // The client comes after the server's thread is running, and both are needed before the first
    // BuildThroughKit.
    client = VexaCommClient::Create(fo, cvo, log, log, code);
    if (!client) Fail("VexaCommClient::Create", code);

    // A full-size order is built once only to be captured. It is deleted before the batch files
    // are made and is never saved, so it adds nothing to the data folder.
    _HVEXA* sample = BuildThroughKit(*driver, *client, kFrames);
    Capture(*driver, sample, -1, plan);
    Must("DeleteRecord", driver->DeleteRecord(sample));

    // The stored batches, saved under their numbers; the data folder holds nothing else.
    for (int b = 0; b < kBatchFiles; ++b) {
      _HVEXA* batch = BuildThroughKit(*driver, *client, kFramesPerFile);
      Must("SaveBatch", ZykStorage::SaveBatch(*driver, batch, nullptr));
      Must("DeleteRecord", driver->DeleteRecord(batch));
    }
    // The file name without its extension is the name VexaStorage_File is later given.
    for (const auto& entry : fs::directory_iterator(root / "Data"))
      files.push_back(gcToWString(entry.path().stem().string()));
    // Directory order is unspecified; sorting gives each run the same reading order.
    std::sort(files.begin(), files.end());
    // BM_LoadAllBatches compares its result with this list, so a count other than 500 stops the
    // run here.
    if (files.size() != static_cast<std::size_t>(kBatchFiles))
      Fail("batch files", static_cast<int>(files.size()));
  }
  // The client goes first, while its server still runs. The server must have ended before the
  // members are destroyed, because it holds a pointer to numbers, and the driver is released
  // before its folders are removed.
  ~World() {
    delete client;
    server->TerminateAndWaitForEnd(10000);
    server->DeleteObject();
    driver.reset();
    fs::remove_all(root);
  }
  std::u16string Path(const char* d) const { return gcToWString((root / d).string()); }
  // Called after the clock has been read, so deletion is not timed. The vector is emptied too, so
  // the next iteration starts with no stale handles and the count check stays exact.
  void Unload(std::vector<_HVEXA*>& batches) {
    for (_HVEXA* batch : batches) Must("DeleteRecord", driver->DeleteRecord(batch));
    batches.clear();
  }

  fs::path root;
  QuietLog log;
  std::unique_ptr<VexaDriver> driver;
  NumberServer numbers;
  std::string port;
  VexaCommServer* server = nullptr;
  VexaCommClient* client = nullptr;
  Plan plan;
  std::vector<std::u16string> files;
};

// Built on the first call, from the first benchmark that runs. Each benchmark calls it ahead of
// its loop, so the setup stays out of the measured times.
World& TheWorld() {
  static World world;
  return world;
}

// The floors, as mean seconds per iteration, written by the engine and read benchmarks and used by
// the later ones. Zero means the floor has not run, and ratios against it are then given as 0.
double g_engineSeconds = 0;
double g_readSeconds = 0;
double g_engineCpu = 0;
double g_engineCheckedCpu = 0;
double g_readCpu = 0;

// Sets the counter to the mean divided by the floor: 0.5 s over 10 iterations against a floor of
// 0.02 s gives 0.05 / 0.02 = 2.5.
void Finish(benchmark::State& state, double total, const char* counter, double floor) {
  const double mean = total / static_cast<double>(state.iterations());
  if (counter) state.counters[counter] = floor > 0 ? mean / floor : 0;
}

double Mean(benchmark::State& state, double total) { return total / static_cast<double>(state.iterations()); }

void BM_EngineBuild(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<_HVEXA*> handles;
  double total = 0;
  double cpu = 0;
  for (auto _ : state) {
    const auto t = Clock::now();
    const double c = ProcessorSeconds();
    _HVEXA* batch = BuildThroughEngine(*w.driver, w.plan, handles);
    const double s = Seconds(t);
    cpu += ProcessorSeconds() - c;
    // The benchmarks are registered with UseManualTime, so the library reports what is passed here
    // and not its own clock.
    state.SetIterationTime(s);
    total += s;
    // Deleting comes after both clocks are read, and each iteration starts without the previous
    // batch.
    Must("DeleteRecord", w.driver->DeleteRecord(batch));
  }
  g_engineSeconds = total / static_cast<double>(state.iterations());
  state.counters["records"] = static_cast<double>(w.plan.records.size());
  state.counters["attributes"] = static_cast<double>(w.plan.attributes);
  g_engineCpu = Mean(state, cpu);
}

double g_engineCheckedSeconds = 0;

void BM_EngineBuildChecked(benchmark::State& state) {
  World& w = TheWorld();
  // Held until the function returns, so it covers the whole loop; the build and the clocks are
  // otherwise those of BM_EngineBuild, which makes the difference the cost of checking.
  CAutoCheckManager check(*w.driver, true);
  std::vector<_HVEXA*> handles;
  double total = 0;
  double cpu = 0;
  for (auto _ : state) {
    const auto t = Clock::now();
    const double c = ProcessorSeconds();
    _HVEXA* batch = BuildThroughEngine(*w.driver, w.plan, handles);
    const double s = Seconds(t);
    cpu += ProcessorSeconds() - c;
    state.SetIterationTime(s);
    total += s;
    Must("DeleteRecord", w.driver->DeleteRecord(batch));
  }
  g_engineCheckedSeconds = total / static_cast<double>(state.iterations());
  state.counters["vs_engine"] = g_engineSeconds > 0 ? g_engineCheckedSeconds / g_engineSeconds : 0;
  g_engineCheckedCpu = Mean(state, cpu);
  state.counters["cpu_vs_engine"] = g_engineCpu > 0 ? g_engineCheckedCpu / g_engineCpu : 0;
}

void BM_KitBuild(benchmark::State& state) {
  World& w = TheWorld();
  double total = 0;
  double cpu = 0;
  for (auto _ : state) {
    const auto t = Clock::now();
    const double c = ProcessorSeconds();
    _HVEXA* batch = BuildThroughKit(*w.driver, *w.client, kFrames);
    const double s = Seconds(t);
    cpu += ProcessorSeconds() - c;
    state.SetIterationTime(s);
    total += s;
    Must("DeleteRecord", w.driver->DeleteRecord(batch));
  }
  // The same total is set against both floors, so the two counters differ only in whether the
  // engine was checking.
  Finish(state, total, "vs_engine", g_engineSeconds);
  Finish(state, total, "vs_engine_checked", g_engineCheckedSeconds);
  state.counters["cpu_vs_engine"] = g_engineCpu > 0 ? Mean(state, cpu) / g_engineCpu : 0;
  state.counters["cpu_vs_engine_checked"] = g_engineCheckedCpu > 0 ? Mean(state, cpu) / g_engineCheckedCpu : 0;
}

void BM_FileRead(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<_HVEXA*> batches;
  double total = 0;
  double cpu = 0;
  for (auto _ : state) {
    const auto t = Clock::now();
    const double c = ProcessorSeconds();
    for (const std::u16string& name : w.files) {
      _HVEXA* batch = nullptr;
      // A fresh storage object is made for each file inside the timed part, so its construction
      // counts towards the floor.
      Must("VexaStorage_File::Read", VexaStorage_File(name.c_str(), true).Read(*w.driver, batch));
      batches.push_back(batch);
    }
    const double s = Seconds(t);
    cpu += ProcessorSeconds() - c;
    state.SetIterationTime(s);
    total += s;
    // All 500 batches stay loaded until the clock has stopped, as they do after LoadAllBatches, so
    // both sides hold the same number of records.
    w.Unload(batches);
  }
  g_readSeconds = total / static_cast<double>(state.iterations());
  g_readCpu = Mean(state, cpu);
}

void BM_LoadAllBatches(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<_HVEXA*> batches;
  double total = 0;
  double cpu = 0;
  for (auto _ : state) {
    const auto t = Clock::now();
    const double c = ProcessorSeconds();
    Must("LoadAllBatches", ZykStorage::LoadAllBatches(*w.driver, batches));
    const double s = Seconds(t);
    cpu += ProcessorSeconds() - c;
    state.SetIterationTime(s);
    total += s;
    // A load that left files out would look fast, so a wrong count ends the run.
    if (batches.size() != w.files.size()) Fail("LoadAllBatches loaded", static_cast<int>(batches.size()));
    w.Unload(batches);
  }
  Finish(state, total, "vs_read", g_readSeconds);
  state.counters["cpu_vs_read"] = g_readCpu > 0 ? Mean(state, cpu) / g_readCpu : 0;
}

// The floors run first, so the ratios refer to this run's machine state.
BENCHMARK(BM_EngineBuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
// Registration order is run order. A filter that leaves out a floor also leaves its ratios at 0.
BENCHMARK(BM_EngineBuildChecked)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_KitBuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_FileRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LoadAllBatches)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
