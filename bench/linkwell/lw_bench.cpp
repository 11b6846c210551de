// The function interface's main road with 200 pages of 4 MiB to a loopback order server, and the
// batch table's attach with compaction over 10,000 entries; each beside its floor measured in the
// same run: a plain copy of the same file plus a send of its bytes over a loopback socket, and a
// plain form of all the attach has to do: the table file read, an open of each live entry's batch
// file, and the compacted table written and renamed. The counters "vs_copy_send" and
// "vs_read_check_write" give the ratios to these floors (mean time per iteration against the
// floor's); "vs_read" sets the attach beside the bare read of the table alone, which leaves out
// the opens of its 10,000 batch files.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/kit/vexacomm/commtest.h"
#include "linkwell/batchtablefile.h"
#include "linkwell/linkwell.h"
#include "trelby/binarybuffer.h"
#include "trelby/variant.h"
#include "vexacomm/vexacommmsg.h"
#include "vexacomm/vexacommserver.h"

using namespace qel;
namespace fs = std::filesystem;
using commtest::FreePort;

namespace {

// Measures a batch sent through the function interface and the attach of a batch table, each
// against floors timed in the same process. TheWorld builds the folders, the order server, the
// started client and the table text once, and every benchmark uses them. The floor benchmarks
// leave their mean times in globals, which the later benchmarks divide by, so the order of
// registration matters. Each loop reports its own clock time and adds up processor time beside it.
constexpr int kPages = 200;
// 4 x 1,048,576 = 4,194,304 bytes, so one iteration of 200 pages moves 800 MiB.
constexpr std::size_t kPageBytes = 4u << 20;
constexpr int kEntries = 10000;
constexpr int kRemovedLines = 2000;  // a fifth: the attach compacts

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of the whole process (helper threads too): on a busy machine the steadier
// figure, given beside the ratios by the clock as the "cpu_" counters.
double ProcessorSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// std::exit still destroys statics, so a failure after the world has been built also runs its
// destructor, which stops the server and removes the folder.
[[noreturn]] void Fail(const char* what, int code) {
  std::fprintf(stderr, "%s failed: %d\n", what, code);
  std::exit(1);
}
void Must(const char* what, int code) {
  if (code != 0) Fail(what, code);
}

// Confirms everything, hands out batch numbers and drops the pictures it was sent.
class Sink : public ServerCallbackIF {
 public:
  explicit Sink(fs::path spool) : m_spool(std::move(spool)) {}
  // Every request is answered with the same reply key and 0, whatever it holds. Two cases do more:
  // an fd field of a PD message names a file to delete, and an st field holding "bn" in an RI
  // message gets a new number added to the reply.
  int ProcessMessage(VexaCommMsg& request, VexaCommMsg& reply) override {
    reply.SetKey(MSGKEY_CM);
    const std::string key = VexaCommMsg::Key2String(request.GetKey());
    for (int i = 0; i < request.GetDataFieldCount(); ++i) {
      const VexaCommDataField& f = request.GetDataField(static_cast<unsigned>(i));
      const std::string name = VexaCommDataField::Key2String(f.GetKey());
      const std::string data(reinterpret_cast<const char*>(f.GetData().GetData()), f.GetData().GetSize());
      // The field's data is used as a path. Deleting the file keeps the pages of one iteration
      // from piling up on the disk beside those of the next.
      if (key == "PD" && name == "fd") std::remove(data.c_str());
      if (key == "RI" && name == "st" && data == "bn") {
        CBinaryBuffer number;
        // The increment comes first, so the first number handed out is 500001.
        const std::string text = std::to_string(++m_number);
        number.Append(text.data(), static_cast<unsigned>(text.size()));
        VexaCommDataField answer;
        answer.SetSwapped(VexaCommDataField::MakeKey('b', 'n'), number);
        reply.AddDataFieldSwap(answer);
      }
    }
    return 0;
  }
  void Trace(const char*, int) override {}
  std::u16string QueryPictureDir() override { return gcToWString(m_spool.string()); }

 private:
  fs::path m_spool;
  // Atomic, so that overlapping calls would still get different numbers.
  std::atomic<int> m_number{500000};
};

struct World {
  // Builds everything in the order it is needed: folders and definition files first, then the
  // listening server, then the client's options, and StartLW last. Any step that fails ends the
  // program.
  World() {
    // The process id keeps two runs at the same time out of each other's folders.
    root = fs::temp_directory_path() / ("lw_bench_" + std::to_string(::getpid()));
    for (const char* name : {"Data", "Delete", "Pict", "Prot", "Recv", "Send", "Version", "Serialize",
                             "Spool", "Copies", "Table", "TableData"})
      fs::create_directories(root / name);
    for (const auto& entry : fs::directory_iterator(VEXA_DEFINITION_FILES))
      fs::copy_file(entry.path(), root / "Version" / entry.path().filename());
    std::string bytes(kPageBytes, '\0');
    // A fixed pattern that repeats every 251 bytes: 0, 131, then 262 - 251 = 11. Despite its file
    // name the page is not a decodable picture, only a payload of the right size.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) % 251);
    // The temporary stream closes at the end of the statement, so the page is complete on disk
    // before anything copies it.
    std::ofstream(root / "page.jpg", std::ios::binary) << bytes;
    page = gcToWString((root / "page.jpg").string());

    sink = new Sink(root / "Spool");
    port = FreePort();
    server = new VexaCommServer(port.c_str());
    if (server->GetPort() == 0) Fail("VexaCommServer", -1);
    // Set before the thread starts, so that no message can arrive while the server has no sink.
    server->SetServerCallbackIF(sink);
    server->StartThread();

    // Keeps each converted path in a member, because a temporary string would be gone before
    // SetPathOptions reads the pointer.
    auto P = [this](const char* name) {
      paths.push_back(gcToWString((root / name).string()));
      return paths.back().c_str();
    };
    // All eight arguments have the same type, so only their position tells the folders apart; note
    // that Serialize comes before Version.
    Must("SetPathOptions", SetPathOptions(P("Data"), P("Delete"), P("Pict"), P("Prot"), P("Recv"), P("Send"),
                                          P("Serialize"), P("Version")));
    const std::u16string service = gcToWString(port);
    Must("SetConnectionOptions", SetConnectionOptions(u"127.0.0.1", service.c_str(), 10, 10));
    Must("SetClientOptions", SetClientOptions(1, 1, u"1.0", 1, u"bench", u"1", u"bench", true));
    Must("StartLW", StartLW());

    // One empty file for each live entry; both the attach and its floor look for them.
    for (int n = 1; n <= kEntries; ++n) std::ofstream(root / "TableData" / (std::to_string(n) + ".b00"));
    for (int n = 1; n <= kEntries; ++n) tableText += std::to_string(n) + "=l\r\n";
    // The removed lines use numbers 10001 to 12000, clear of the live ones. The table thus has
    // 12,000 lines, of which 10,000 must remain after compaction.
    for (int n = 1; n <= kRemovedLines; ++n) tableText += std::to_string(kEntries + n) + "=d\r\n";
  }
  // The client stops while its server is still there, and the server ends before the sink it
  // points to is deleted. The error code overload keeps a failed removal from throwing out of the
  // destructor.
  ~World() {
    StopLW();
    server->TerminateAndWaitForEnd(10000);
    server->DeleteObject();
    delete sink;
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Replaces the whole file, which undoes the compaction of an earlier attach.
  void WriteTable() const { std::ofstream(root / "Table" / "Lw.btf", std::ios::binary) << tableText; }

  fs::path root;
  std::u16string page;
  std::vector<std::u16string> paths;
  std::string port;
  Sink* sink = nullptr;
  VexaCommServer* server = nullptr;
  std::string tableText;
};

// The world is built on the first call, which each benchmark makes ahead of its timed loop, so the
// set-up is in no measured time.
World& TheWorld() {
  static World world;
  return world;
}

// Mean seconds per iteration of the floors. They stay 0 when a floor has not run, for instance
// because a filter left it out.
double g_copySendSeconds = 0;
double g_readSeconds = 0;
double g_readCheckWriteSeconds = 0;
double g_copySendCpu = 0;
double g_readCpu = 0;
double g_readCheckWriteCpu = 0;

double Mean(benchmark::State& state, double total) { return total / static_cast<double>(state.iterations()); }

void CpuRatio(benchmark::State& state, double cpu, const char* counter, double floor) {
  state.counters[counter] = floor > 0 ? Mean(state, cpu) / floor : 0;
}

// Divides the mean by the floor, so 3 s against 2 s gives 1.5. A floor of 0 reports 0 instead of
// dividing by it.
void Finish(benchmark::State& state, double total, const char* counter, double floor) {
  const double mean = total / static_cast<double>(state.iterations());
  state.counters[counter] = floor > 0 ? mean / floor : 0;
}

// Copies the page once per page and sends its bytes over a loopback connection that a reader drains.
void BM_CopyAndSend(benchmark::State& state) {
  World& w = TheWorld();
  double total = 0;
  double cpu = 0;
  for (auto _ : state) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // No port was set, so the system picks one on bind; getsockname writes it back into the
    // address that the connect below uses.
    socklen_t len = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    ::listen(listener, 1);
    // Without a reader the socket buffers would fill up and the writes below would block for good.
    std::thread reader([listener] {
      const int c = ::accept(listener, nullptr, nullptr);
      std::vector<char> buffer(1 << 16);
      while (::read(c, buffer.data(), buffer.size()) > 0) {
      }
      ::close(c);
    });
    const int out = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(out, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) Fail("connect", errno);

    // The clock starts once the connection stands, so socket and thread set-up is left out.
    const auto t = Clock::now();
    const double c = ProcessorSeconds();
    for (int p = 0; p < kPages; ++p) {
      const fs::path target = w.root / "Copies" / ("page" + std::to_string(p) + ".jpg");
      fs::copy_file(w.root / "page.jpg", target, fs::copy_options::overwrite_existing);
      std::ifstream in(target, std::ios::binary);
      std::vector<char> bytes(kPageBytes);
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // A write may take only part of the bytes, so the loop goes on from where the last one
      // stopped.
      for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::write(out, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) Fail("write", errno);
        sent += static_cast<std::size_t>(n);
      }
      fs::remove(target);
    }
    const double s = Seconds(t);
    cpu += ProcessorSeconds() - c;
    ::close(out);
    // Closing the sending end makes the reader's read return 0 and its thread finish. Joining
    // before that close would wait forever, and the listener stays open until the thread is done
    // with it.
    reader.join();
    ::close(listener);
    state.SetIterationTime(s);
    total += s;
  }
  g_copySendSeconds = total / static_cast<double>(state.iterations());
  g_copySendCpu = Mean(state, cpu);
}

// One iteration creates a batch, adds the same page file 200 times with one job each, sends every
// image as soon as its job is set, and finally sends the batch. The time runs until SendBatch
// returns, and any nonzero result ends the program.
void BM_MainRoad(benchmark::State& state) {
  World& w = TheWorld();
  double total = 0;
  double cpu = 0;
  for (auto _ : state) {
    const auto t = Clock::now();
    const double c = ProcessorSeconds();
    HBATCH batch = nullptr;
    Must("CreateBatch", CreateBatch(0, 3, 0, &batch));
    Must("SetOrderAtty", SetOrderAttyWStr(batch, 341, u"bench"));
    for (int p = 0; p < kPages; ++p) {
      HIMAGE image = nullptr;
      Must("AddImage", AddImage(batch, w.page.c_str(), nullptr, nullptr, u"VRK://", 4, false, &image));
      HJOB job = nullptr;
      Must("AddImageJob", AddImageJob(image, 1, 3, 1024, 1, &job));
      Must("SetJobAtty", SetJobAttyInt(job, 40, 1500));
      Must("SendImage", SendImage(image));
    }
    Must("SendBatch", SendBatch(&batch));
    const double s = Seconds(t);
    cpu += ProcessorSeconds() - c;
    state.SetIterationTime(s);
    total += s;
  }
  state.counters["pages"] = kPages;
  Finish(state, total, "vs_copy_send", g_copySendSeconds);
  CpuRatio(state, cpu, "cpu_vs_copy_send", g_copySendCpu);
}

void BM_ReadTable(benchmark::State& state) {
  World& w = TheWorld();
  // Once is enough here, since reading leaves the table as it is.
  w.WriteTable();
  double total = 0;
  double cpu = 0;
  for (auto _ : state) {
    const auto t = Clock::now();
    const double c = ProcessorSeconds();
    std::ifstream in(w.root / "Table" / "Lw.btf", std::ios::binary);
    // The extra parentheses make this a variable; without them it would declare a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    benchmark::DoNotOptimize(text);
    const double s = Seconds(t);
    cpu += ProcessorSeconds() - c;
    state.SetIterationTime(s);
    total += s;
  }
  g_readSeconds = total / static_cast<double>(state.iterations());
  g_readCpu = Mean(state, cpu);
}

// What the attach must do beyond the read: see whether each live entry's batch file opens for
// reading, and write the compacted table beside the old one and rename it over.
void BM_ReadCheckWriteTable(benchmark::State& state) {
  World& w = TheWorld();
  w.WriteTable();
  const fs::path data = w.root / "TableData";
  double total = 0;
  double cpu = 0;
  for (auto _ : state) {
    const auto t = Clock::now();
    const double c = ProcessorSeconds();
    std::ifstream in(w.root / "Table" / "Lw.btf", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string compacted;
    // The names are counted up instead of being parsed from the text, so this floor holds no
    // parsing cost.
    for (int n = 1; n <= kEntries; ++n) {
      const int fd = ::open((data / (std::to_string(n) + ".b00")).c_str(), O_RDONLY);
      if (fd < 0) Fail("open", errno);
      ::close(fd);
      compacted += std::to_string(n) + "=l\r\n";
    }
    // The temporary file lies in the same folder, so the rename stays within one file system. The
    // target has a name of its own, which leaves the full table in place for the next iteration.
    const fs::path temp = w.root / "Table" / "Plain.tmp";
    std::ofstream(temp, std::ios::binary) << compacted;
    fs::rename(temp, w.root / "Table" / "Plain.btf");
    benchmark::DoNotOptimize(text);
    const double s = Seconds(t);
    cpu += ProcessorSeconds() - c;
    state.SetIterationTime(s);
    total += s;
  }
  g_readCheckWriteSeconds = total / static_cast<double>(state.iterations());
  g_readCheckWriteCpu = Mean(state, cpu);
}

void BM_AttachTable(benchmark::State& state) {
  World& w = TheWorld();
  const std::u16string table = gcToWString((w.root / "Table" / "Lw.btf").string());
  const std::u16string data = gcToWString((w.root / "TableData").string());
  double total = 0;
  double cpu = 0;
  for (auto _ : state) {
    // Each attach shrinks the file, so the full table is put back before every iteration, outside
    // the timed part.
    w.WriteTable();
    CBatchTableFile batches;
    const auto t = Clock::now();
    const double c = ProcessorSeconds();
    if (!batches.Attach(table, data)) Fail("CBatchTableFile::Attach", -1);
    const double s = Seconds(t);
    cpu += ProcessorSeconds() - c;
    // Checked after the clock has stopped. It proves that the attach kept all live entries and
    // really compacted; otherwise the time would stand for less work than the floor's.
    if (batches.GetCount() != kEntries || batches.GetDeletedLines() != 0)
      Fail("compaction", batches.GetCount());
    state.SetIterationTime(s);
    total += s;
  }
  state.counters["entries"] = kEntries;
  Finish(state, total, "vs_read", g_readSeconds);
  Finish(state, total, "vs_read_check_write", g_readCheckWriteSeconds);
  CpuRatio(state, cpu, "cpu_vs_read", g_readCpu);
  CpuRatio(state, cpu, "cpu_vs_read_check_write", g_readCheckWriteCpu);
}

// The floors run first, so the ratios refer to this run's machine state.
BENCHMARK(BM_CopyAndSend)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_MainRoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ReadTable)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_ReadCheckWriteTable)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
// Has to stay behind both table floors: registered ahead of them, it would find their globals at 0
// and report ratios of 0.
BENCHMARK(BM_AttachTable)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
