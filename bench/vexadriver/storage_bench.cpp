// Stores and reloads 1,000 batches of 50 frames each in the binary batch form and compares the
// time per batch with writing (to a temporary that is renamed, as a safe store does) and reading
// the same bytes through plain file I/O. Processor time is given beside wall time: on a busy
// machine it is the steadier figure.
//
// The kit runs inside the desktop program (its drivers are plug-ins the program loads), which
// starts with its heap on large pages; this stand-in for that process starts the same way
// (VELMORA_LARGE_PAGES=0 keeps it on ordinary pages).
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../tests/kit/vexacomm/commtest.h"
#include "trelby/binarybuffer.h"
#include "trelby/logif.h"
#include "trelby/variant.h"
#include "vexadriver/driver/vexadriver.h"
#include "vexadriver/storage/vexastorage_file.h"
#include "win32/largepages.h"

namespace {

using namespace qel;
namespace fs = std::filesystem;
using commtest::QuietLog;
using Clock = std::chrono::steady_clock;

constexpr int kBatches = 1000;
constexpr int kFrames = 50;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double ProcessorSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The process's resident memory: a reload's records are mostly fresh pages.
double ResidentMegabytes() {
  long pages = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

}  // namespace

int main(int, char** argv) {
  win32::RestartWithLargePageHeap(argv);
  const fs::path root = fs::temp_directory_path() / ("vexabench-" + std::to_string(::getpid()));
  for (const char* name : {"Data", "Delete", "Pict", "Prot", "Recv", "Send", "Version", "Serialize"})
    fs::create_directories(root / name);
  for (const auto& entry : fs::directory_iterator(VEXA_DEFINITION_FILES))
    if (entry.path().extension() != ".py")
      fs::copy_file(entry.path(), root / "Version" / entry.path().filename());
  auto path = [&](const char* name) { return gcToWString((root / name).string()); };
  VexaDriverFixedOptions options;
  options.SetDataPath(path("Data"));
  options.SetDeletePath(path("Delete"));
  options.SetPictPath(path("Pict"));
  options.SetProtPath(path("Prot"));
  options.SetRecvPath(path("Recv"));
  options.SetSendPath(path("Send"));
  options.SetVersionPath(path("Version"));
  options.SetSerializePath(path("Serialize"));
  QuietLog log;
  int code = 0;
  std::unique_ptr<VexaDriver> driver(VexaDriver::Create(options, VexaDriverVariableOptions(), log, code));
  if (!driver) {
    std::fprintf(stderr, "driver not created: %d\n", code);
    return 1;
  }
  driver->SetDefaultVersion(VexaVersion(4, 2));

  std::vector<_HVEXA*> batches;
  for (int b = 0; b < kBatches; ++b) {
    _HVEXA* batch = nullptr;
    driver->CreateRecord(nullptr, BatchSection, batch);
    driver->SetAtty(batch, 11, std::to_string(100000 + b).c_str());
    _HVEXA* order = nullptr;
    driver->CreateRecord(batch, OrderSection, order);
    driver->SetAtty(order, 217, 1);
    for (int f = 0; f < kFrames; ++f) {
      _HVEXA* frame = nullptr;
      driver->CreateRecord(order, FrameSection, frame);
      driver->SetAtty(frame, 98, std::to_string(f + 1).c_str());
      driver->SetAtty(frame, 217, f + 1);
      driver->SetAtty(frame, 48, ("IMG_" + std::to_string(b) + "_" + std::to_string(f) + ".jpg").c_str());
    }
    batches.push_back(batch);
  }

  std::vector<VexaStorage_File> storages;
  for (int b = 0; b < kBatches; ++b)
    storages.emplace_back(gcToWString("kit" + std::to_string(b)).c_str(), true);
  Clock::time_point start = Clock::now();
  double cpu = ProcessorSeconds();
  for (int b = 0; b < kBatches; ++b)
    if ((code = storages[b].Write(*driver, batches[b])) != 0)
      return std::fprintf(stderr, "write: %d\n", code), 1;
  const double kitWrite = Seconds(start);
  const double kitWriteCpu = ProcessorSeconds() - cpu;
  const double residentBefore = ResidentMegabytes();
  start = Clock::now();
  cpu = ProcessorSeconds();
  for (int b = 0; b < kBatches; ++b) {
    std::vector<_HVEXA*> read;
    if ((code = storages[b].Read(*driver, read)) != 0 || read.size() != 1)
      return std::fprintf(stderr, "read: %d\n", code), 1;
  }
  const double kitRead = Seconds(start);
  const double kitReadCpu = ProcessorSeconds() - cpu;
  const double residentGrowth = ResidentMegabytes() - residentBefore;

  // The same bytes through plain file I/O.
  std::vector<std::string> forms;
  std::uintmax_t bytes = 0;
  for (_HVEXA* batch : batches) {
    CBinaryBuffer form;
    driver->RawWrite({batch}, form);
    forms.emplace_back(reinterpret_cast<const char*>(form.GetData()), form.GetSize());
    bytes += form.GetSize();
  }
  // A store replaces the file whole or not at all: the bytes go to a temporary beside it, which
  // then takes the name, as the kit's store does.
  start = Clock::now();
  cpu = ProcessorSeconds();
  for (int b = 0; b < kBatches; ++b) {
    const fs::path target = root / "Data" / ("plain" + std::to_string(b));
    const fs::path temporary = target.string() + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    std::fwrite(forms[b].data(), 1, forms[b].size(), out);
    std::fclose(out);
    std::rename(temporary.c_str(), target.c_str());
  }
  const double plainWrite = Seconds(start);
  const double plainWriteCpu = ProcessorSeconds() - cpu;
  start = Clock::now();
  cpu = ProcessorSeconds();
  std::string back;
  for (int b = 0; b < kBatches; ++b) {
    const fs::path file = root / "Data" / ("plain" + std::to_string(b));
    back.resize(fs::file_size(file));
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (std::fread(back.data(), 1, back.size(), in) != back.size()) return 1;
    std::fclose(in);
  }
  const double plainRead = Seconds(start);
  const double plainReadCpu = ProcessorSeconds() - cpu;

  auto perBatch = [](double seconds) { return seconds * 1e6 / kBatches; };
  std::printf("%d batches of %d frames, %.0f bytes per batch\n", kBatches, kFrames,
              static_cast<double>(bytes) / kBatches);
  std::printf("store:  %8.1f us per batch, plain %6.1f us, ratio %.1f\n", perBatch(kitWrite),
              perBatch(plainWrite), kitWrite / plainWrite);
  std::printf("reload: %8.1f us per batch, plain %6.1f us, ratio %.1f\n", perBatch(kitRead),
              perBatch(plainRead), kitRead / plainRead);
  std::printf("both:   %8.1f us per batch, plain %6.1f us, ratio %.1f\n", perBatch(kitWrite + kitRead),
              perBatch(plainWrite + plainRead), (kitWrite + kitRead) / (plainWrite + plainRead));
  std::printf("reload memory: the process grew %.1f MB for %.1f MB of batch files\n", residentGrowth,
              static_cast<double>(bytes) / 1e6);
  std::printf("processor time: store ratio %.1f, reload ratio %.1f, both %.1f\n", kitWriteCpu / plainWriteCpu,
              kitReadCpu / plainReadCpu, (kitWriteCpu + kitReadCpu) / (plainWriteCpu + plainReadCpu));
  driver.reset();
  fs::remove_all(root);
  return 0;
}
