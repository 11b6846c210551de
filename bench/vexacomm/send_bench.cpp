// A batch of 100 pictures of 4 MiB sent to a loopback order server through SendBatch and
// through the background sender, each beside the same files sent plainly through a socket in
// the same run; the counter "vs_socket" gives the ratio of the iterations' medians.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "trelby/logif.h"
#include "trelby/variant.h"
#include "vexacomm/vexacommbackgroundsender.h"
#include "vexacomm/vexacommclient.h"
#include "vexacomm/vexacommserver.h"
#include "vexadriver/storage/vexastorage_file.h"

using namespace qel;
namespace fs = std::filesystem;

namespace {

// One round moves 100 * 4,194,304 = 419,430,400 bytes (400 MiB), and WritePictures needs that much
// disk space each time it is called.
constexpr int kPictures = 100;
constexpr std::size_t kPictureSize = 4u << 20;

// Set at the end of BM_PlainSocket and read by Ratio. They stay 0 when the floor has not run, for
// instance under a benchmark filter, and the ratios are then reported as 0.
double g_socketSeconds = 0;
double g_socketCpu = 0;

// Drops each message, so that the kit's logging adds no output cost to the timed runs. It has no
// state, so a clone is as good as the original.
class QuietLog : public CLogIF {
 public:
  void Add(const std::u16string&) const override {}
  void Add(const char16_t*) const override {}
  void Add(const std::string&) const override {}
  void Add(const char*) const override {}
  const char* GetDescription() const override { return "quiet"; }
  CLogIF* Clone() const override { return new QuietLog; }
};

// Confirms everything and drops spooled pictures at once, so the disk holds one copy only.
class Server : public ServerCallbackIF {
 public:
  int ProcessMessage(VexaCommMsg& request, VexaCommMsg& reply) override {
    if (request.GetKey() == MSGKEY_PD)
      for (int i = 0; i < request.GetDataFieldCount(); ++i) {
        // The field's bytes are the path of the spooled picture. The string is built from pointer
        // and size, so the data needs no terminating zero.
        const VexaCommDataField& f = request.GetDataField(static_cast<unsigned>(i));
        if (f.GetKey() == DFKEY_FD)
          fs::remove(
              std::string(reinterpret_cast<const char*>(f.GetData().GetData()), f.GetData().GetSize()));
      }
    // BM_BackgroundSender waits for this count to rise. It is raised before the reply is filled in
    // and returned.
    if (request.GetKey() == MSGKEY_BD) ++batches;
    reply.SetKey(MSGKEY_CM);
    return 0;
  }
  void Trace(const char*, int) override {}
  std::u16string QueryPictureDir() override { return gcToWString(dir.string()); }
  fs::path dir;
  // Atomic, because the benchmark's thread polls it while a message may be handled on another
  // thread. It keeps counting for the whole run, so compare it with an earlier reading and not
  // with a fixed number.
  std::atomic<int> batches{0};
};

// The port in sa stays 0, so bind lets the kernel choose an unused one and getsockname reads it
// back. The socket is closed again so that the server can bind the number itself.
std::string FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(s);
  // The port is held in network byte order: 8080 lies in memory as 1F 90, which a little-endian
  // machine would read as 36895 without ntohs.
  return std::to_string(ntohs(sa.sin_port));
}

// The set-up shared by the three benchmarks: a folder tree, the driver, and a server and client
// joined by one port. The constructor goes from files to driver to server to client, as each step
// uses what the earlier ones made.
struct World {
  World() {
    // The process number in the name keeps two runs at the same time apart, and lets the
    // destructor remove the whole tree.
    root = fs::temp_directory_path() / ("vexacomm_send_bench_" + std::to_string(::getpid()));
    for (const char* d : {"Data", "Pict", "Serialize", "Queue", "Version", "Server", "Client", "Delete",
                          "Recv", "Prot", "Send"})
      fs::create_directories(root / d);
    // A tab-separated table whose rows 11 and 48 are the fields MakeBatch sets. The temporary
    // stream closes at the end of the statement, so the file is complete before the driver is
    // created.
    std::ofstream(root / "Version" / "atty_4_2.txt") << "# Version: 8.35\n"
                                                        "# id\tname\ttype\tsize\tvalues\tdefault\n"
                                                        "11\tBatchNumber\tDigitalString\t10\t-\t-\n"
                                                        "48\tImageID\tString\t255\t-\t-\n"
                                                        "11004\tKORMAC_ThumbnailID\tString\t255\t-\t-\n";
    std::ofstream(root / "Version" / "attybits_4_2.txt") << "[OverrideBit_1]\n";
    // Opening the stream is enough to create the file, which stays empty.
    std::ofstream(root / "Version" / "content_4_2.txt");
    std::ofstream(root / "Version" / "completion_4_2.txt");
    VexaDriverFixedOptions dfo;
    dfo.SetDataPath(Path("Data"));
    dfo.SetPictPath(Path("Pict"));
    dfo.SetSerializePath(Path("Serialize"));
    dfo.SetVersionPath(Path("Version"));
    dfo.SetDeletePath(Path("Delete"));
    dfo.SetRecvPath(Path("Recv"));
    dfo.SetProtPath(Path("Prot"));
    dfo.SetSendPath(Path("Send"));
    int rc = 0;
    driver = VexaDriver::Create(dfo, VexaDriverVariableOptions(), log, rc);
    // A null driver does not stop the set-up here; BM_SendBatch checks for it and reports the
    // failure.
    if (driver) driver->SetDefaultVersion(VexaVersion(4, 2));
    // One 4 MiB buffer serves all 100 files, so the pictures do not take 400 MiB of memory.
    picture.assign(kPictureSize, 'p');

    // Set before the server's thread starts, because QueryPictureDir reads it without a lock.
    server.dir = root / "Server";
    port = FreePort();
    vexaServer = new VexaCommServer(port.c_str());
    vexaServer->SetServerCallbackIF(&server);
    vexaServer->StartThread();
    VexaCommClientFixedOptions fo;
    fo.SetVrkHost("127.0.0.1");
    fo.SetVrkService(port);
    fo.SetSerializePath(Path("Client"));
    fo.SetPicturePath(Path("Client"));
    fo.SetRecvTimeOut(60);
    VexaCommClientVariableOptions vo;
    vo.SetMachineID(1);
    vo.SetEquipmentType(1);
    vo.SetSoftwareVersion("1");
    vo.SetReservedImagenumbers(0);
    client = VexaCommClient::Create(fo, vo, log, log, rc);
  }
  // The client goes before the server it talks to, and the server is stopped before the callback
  // object it points to is destroyed as a member. The folder goes last, when nothing here uses it
  // any more.
  ~World() {
    delete client;
    vexaServer->TerminateAndWaitForEnd(10000);
    vexaServer->DeleteObject();
    delete driver;
    fs::remove_all(root);
  }
  std::u16string Path(const char* d) const { return gcToWString((root / d).string()); }
  // Writes p0.jpg to p99.jpg, the names that MakeBatch and the benchmarks build for themselves, so
  // change them together. Each file is closed before the next is opened, but nothing is forced to
  // disk, so later reads may come from the page cache.
  void WritePictures(const fs::path& dir) const {
    for (int i = 0; i < kPictures; ++i)
      std::ofstream(dir / ("p" + std::to_string(i) + ".jpg"), std::ios::binary)
          .write(picture.data(), kPictureSize);
  }
  _HVEXA* MakeBatch() {
    _HVEXA *batch = nullptr, *order = nullptr;
    driver->CreateRecord(nullptr, BatchSection, batch);
    driver->SetAtty(batch, 11, "4242");
    driver->CreateRecord(batch, OrderSection, order);
    for (int i = 0; i < kPictures; ++i) {
      _HVEXA* frame = nullptr;
      driver->CreateRecord(order, FrameSection, frame);
      driver->SetAtty(frame, 48, ("VRK://p" + std::to_string(i) + ".jpg").c_str());
    }
    driver->StorageSetManager(batch, VexaStorage_File(nullptr, true));
    driver->StorageWriteBatch(batch);
    return batch;
  }

  fs::path root;
  QuietLog log;
  VexaDriver* driver = nullptr;
  std::string picture;
  Server server;
  std::string port;
  VexaCommServer* vexaServer = nullptr;
  VexaCommClient* client = nullptr;
};

// Built on the first call and destroyed at program exit. The benchmarks call it ahead of their
// loops, so the set-up is not timed.
World& TheWorld() {
  static World world;
  return world;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of the whole process (helper threads too): on a busy machine the steadier
// figure, given beside the ratios by the clock as the "cpu_" counters.
double ProcessorSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The median of a run's iterations: on a shared machine a single iteration is mostly noise.
double Median(std::vector<double> times) {
  // With 5 iterations this picks index 2, the third smallest; with an even count it picks the
  // upper of the middle two. The list is taken by value, so sorting leaves the caller's order
  // alone.
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The same work done plainly: each picture read from its file, sent through a loopback
// connection, written by the receiver to a file of its own (as the server spools it) and
// removed there (as the bench's server does), and the sent file removed (as the kit does after
// sending). The pictures are written before each timed run as for the kit.
void BM_PlainSocket(benchmark::State& state) {
  World& w = TheWorld();
  int l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::listen(l, 1);
  socklen_t len = sizeof sa;
  ::getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
  // The kernel completes the connection from the listen queue, so connect returns before accept is
  // called and one thread can do both.
  int a = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(a, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  int b = ::accept(l, nullptr, nullptr);
  ::close(l);
  const fs::path from = w.root / "Pict";
  const fs::path to = w.root / "Server";
  std::vector<double> times;
  std::vector<double> cpuTimes;
  for (auto _ : state) {
    // Pausing affects only the library's own timer. The medians rest on t and c, which are read
    // after the pictures are written.
    state.PauseTiming();
    w.WritePictures(from);
    state.ResumeTiming();
    auto t = std::chrono::steady_clock::now();
    const double c = ProcessorSeconds();
    // Sending needs its own thread: a picture can exceed what the socket buffers hold, and send
    // would then block with nobody receiving.
    std::thread sender([&] {
      std::vector<char> out;
      for (int i = 0; i < kPictures; ++i) {
        const fs::path file = from / ("p" + std::to_string(i) + ".jpg");
        out.resize(fs::file_size(file));
        std::FILE* f = std::fopen(file.c_str(), "rb");
        // The receiver waits for a fixed number of bytes, so after a failed read it would wait
        // forever; the process ends instead.
        if (!f || std::fread(out.data(), 1, out.size(), f) != out.size()) std::abort();
        std::fclose(f);
        for (std::size_t sent = 0; sent < out.size();)
          sent += static_cast<std::size_t>(::send(a, out.data() + sent, out.size() - sent, 0));
        fs::remove(file);
      }
    });
    std::vector<char> in(kPictureSize);
    for (int i = 0; i < kPictures; ++i) {
      // TCP keeps no picture boundaries. Asking for no more than kPictureSize - got bytes stops
      // each read at the end of the current picture.
      for (std::size_t got = 0; got < kPictureSize;)
        got += static_cast<std::size_t>(::recv(b, in.data() + got, kPictureSize - got, 0));
      const fs::path file = to / ("r" + std::to_string(i));
      std::FILE* f = std::fopen(file.c_str(), "wb");
      if (!f || std::fwrite(in.data(), 1, in.size(), f) != in.size()) std::abort();
      std::fclose(f);
      fs::remove(file);
    }
    // Joined before the clock is read, so that removing the last sent file counts too.
    sender.join();
    times.push_back(Seconds(t));
    cpuTimes.push_back(ProcessorSeconds() - c);
  }
  g_socketSeconds = Median(times);
  g_socketCpu = Median(cpuTimes);
  ::close(a);
  ::close(b);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPictures * kPictureSize);
}

void Ratio(benchmark::State& state, const std::vector<double>& times, const std::vector<double>& cpuTimes) {
  // A median of 0.6 s over a floor of 0.4 s gives 1.5, half as long again as the plain way.
  state.counters["vs_socket"] = g_socketSeconds > 0 ? Median(times) / g_socketSeconds : 0;
  state.counters["cpu_vs_socket"] = g_socketCpu > 0 ? Median(cpuTimes) / g_socketCpu : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPictures * kPictureSize);
}

void BM_SendBatch(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.driver || !w.client) return state.SkipWithError("set-up failed");
  std::vector<double> times;
  std::vector<double> cpuTimes;
  for (auto _ : state) {
    state.PauseTiming();
    w.WritePictures(w.root / "Pict");
    // The batch and its pictures are made anew for each round, outside the timed part, because
    // sending uses the files up.
    _HVEXA* batch = w.MakeBatch();
    state.ResumeTiming();
    auto t = std::chrono::steady_clock::now();
    const double c = ProcessorSeconds();
    if (w.client->SendBatch(*w.driver, batch, true, true, true) != 0) state.SkipWithError("SendBatch failed");
    times.push_back(Seconds(t));
    cpuTimes.push_back(ProcessorSeconds() - c);
  }
  Ratio(state, times, cpuTimes);
}

// From the start of a sender with the batch queued until the server has confirmed it.
void BM_BackgroundSender(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.client) return state.SkipWithError("set-up failed");
  std::vector<double> times;
  std::vector<double> cpuTimes;
  for (auto _ : state) {
    state.PauseTiming();
    VexaCommBackgroundSenderOptions o;
    o.SetSerializePath(w.Path("Queue"));
    o.SetSendIntervall(1);
    // A new sender for each round, so its start-up is part of the measured time.
    auto* sender = new VexaCommBackgroundSender(*w.client, o);
    auto* info = new VexaCommBackgroundSender::BatchInfo;
    info->batchNumber = 4242;
    info->deleteImages = true;
    w.WritePictures(w.root / "Queue");
    for (int i = 0; i < kPictures; ++i)
      info->imageFiles.push_back(w.Path("Queue") + u"\\p" + gcToWString(i) + u".jpg");
    info->batchImage.Append("batch");
    // Queued before the thread starts, so the sender finds the batch waiting. This function does
    // not delete info afterwards.
    sender->InsertBatchInQueue(info);
    // Read before StartThread; otherwise a quick confirmation could already be in the count, and
    // the wait below would miss it.
    const int before = w.server.batches;
    state.ResumeTiming();
    auto t = std::chrono::steady_clock::now();
    const double c = ProcessorSeconds();
    sender->StartThread();
    // Polling each millisecond adds about that much to the result at most, and little processor
    // time. The wait ends after 300 seconds even without a confirmation.
    while (w.server.batches == before && Seconds(t) < 300)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    times.push_back(Seconds(t));
    cpuTimes.push_back(ProcessorSeconds() - c);
    state.PauseTiming();
    // The thread has to end before the object is deleted, and before the next round writes to the
    // same queue folder.
    sender->TerminateAndWaitForEnd(static_cast<unsigned long>(-1));
    sender->DeleteObject();
    // Balances the pause above, as the next round begins by pausing a timer that must be running.
    state.ResumeTiming();
  }
  Ratio(state, times, cpuTimes);
}

// The floor runs first, so the ratios refer to this run's machine state.
BENCHMARK(BM_PlainSocket)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SendBatch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BackgroundSender)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
