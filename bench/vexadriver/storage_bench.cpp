// Stores and reloads 1,000 batches of 50 frames each in the binary batch form and compares the
// time per batch with writing (to a temporary that is renamed, as a safe store does) and reading
// the same bytes through plain file I/O, in five rounds. Processor time is given beside wall time: on a busy
// machine it is the steadier figure.
//
// The kit runs inside the desktop program (its drivers are plug-ins the program loads), which
// starts with its heap on large pages; this stand-in for that process starts the same way
// (VELMORA_LARGE_PAGES=0 keeps it on ordinary pages).
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
constexpr int kRounds = 5;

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

// Wall and processor time of one phase of a round.
struct Phase {
  double wall = 0, cpu = 0;
};

class Stopwatch {
 public:
  Phase Lap() {
    const Clock::time_point now = Clock::now();
    const double cpu = ProcessorSeconds();
    const Phase phase{std::chrono::duration<double>(now - m_wall).count(), cpu - m_cpu};
    m_wall = now;
    m_cpu = cpu;
    return phase;
  }

 private:
  Clock::time_point m_wall = Clock::now();
  double m_cpu = ProcessorSeconds();
};

double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Phase Median(const std::vector<Phase>& phases) {
  std::vector<double> wall, cpu;
  for (const Phase& phase : phases) wall.push_back(phase.wall), cpu.push_back(phase.cpu);
  return {MedianOf(wall), MedianOf(cpu)};
}

std::string Rounds(const std::vector<Phase>& phases) {
  std::string text;
  char figure[32];
  for (const Phase& phase : phases) {
    std::snprintf(figure, sizeof figure, "%s%.1f", text.empty() ? "" : ", ", phase.wall * 1e6 / kBatches);
    text += figure;
  }
  return text;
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

  // The same bytes through plain file I/O.
  std::vector<std::string> forms;
  std::uintmax_t bytes = 0;
  for (_HVEXA* batch : batches) {
    CBinaryBuffer form;
    driver->RawWrite({batch}, form);
    forms.emplace_back(reinterpret_cast<const char*>(form.GetData()), form.GetSize());
    bytes += form.GetSize();
  }

  // Each round stores every batch through the kit and its bytes plainly as new files, lets the disk
  // take them, then reloads them through the kit and reads the bytes back plainly. The round's reloaded
  // batches are deleted after it, as the program deletes a batch it is done with, so later rounds
  // reload into the memory the earlier ones had; the first round reloads into fresh memory. The
  // figures are the rounds' medians, the first round's beside them: on a virtual machine a round
  // now and then costs half as much again for reasons outside the process (the host).
  std::vector<Phase> kitWrite, kitRead, plainWrite, plainRead;
  double residentGrowth = 0;
  for (int round = 0; round < kRounds; ++round) {
    Stopwatch watch;
    for (int b = 0; b < kBatches; ++b)
      if ((code = storages[b].Write(*driver, batches[b])) != 0)
        return std::fprintf(stderr, "write: %d\n", code), 1;
    kitWrite.push_back(watch.Lap());
    // A store replaces the file whole or not at all: the bytes go to a temporary beside it,
    // which then takes the name, as the kit's store does.
    for (int b = 0; b < kBatches; ++b) {
      const fs::path target = root / "Data" / ("plain" + std::to_string(b));
      const fs::path temporary = target.string() + ".tmp";
      std::FILE* out = std::fopen(temporary.c_str(), "wb");
      std::fwrite(forms[b].data(), 1, forms[b].size(), out);
      std::fclose(out);
      std::rename(temporary.c_str(), target.c_str());
    }
    plainWrite.push_back(watch.Lap());
    ::sync();
    watch.Lap();

    const double residentBefore = ResidentMegabytes();
    std::vector<_HVEXA*> reloaded;
    for (int b = 0; b < kBatches; ++b) {
      std::vector<_HVEXA*> read;
      if ((code = storages[b].Read(*driver, read)) != 0 || read.size() != 1)
        return std::fprintf(stderr, "read: %d\n", code), 1;
      reloaded.push_back(read.front());
    }
    kitRead.push_back(watch.Lap());
    if (round == 0) residentGrowth = ResidentMegabytes() - residentBefore;
    std::string back;
    for (int b = 0; b < kBatches; ++b) {
      const fs::path file = root / "Data" / ("plain" + std::to_string(b));
      back.resize(fs::file_size(file));
      std::FILE* in = std::fopen(file.c_str(), "rb");
      if (std::fread(back.data(), 1, back.size(), in) != back.size()) return 1;
      std::fclose(in);
    }
    plainRead.push_back(watch.Lap());
    for (_HVEXA* batch : reloaded)
      if ((code = driver->DeleteRecord(batch)) != 0) return std::fprintf(stderr, "delete: %d\n", code), 1;
    // Every round stores new files, as the first does: a store over a file already on the disk
    // makes the file system write the old one out first, for the kit and the plain store alike.
    for (const auto& entry : fs::directory_iterator(root / "Data")) fs::remove(entry.path());
    ::sync();
  }
  const Phase kw = Median(kitWrite), kr = Median(kitRead), pw = Median(plainWrite), pr = Median(plainRead);

  auto perBatch = [](double seconds) { return seconds * 1e6 / kBatches; };
  std::printf("%d batches of %d frames, %.0f bytes per batch; medians of %d rounds\n", kBatches, kFrames,
              static_cast<double>(bytes) / kBatches, kRounds);
  std::printf("store:  %8.1f us per batch, plain %6.1f us, ratio %.1f\n", perBatch(kw.wall),
              perBatch(pw.wall), kw.wall / pw.wall);
  std::printf("reload: %8.1f us per batch, plain %6.1f us, ratio %.1f\n", perBatch(kr.wall),
              perBatch(pr.wall), kr.wall / pr.wall);
  std::printf("both:   %8.1f us per batch, plain %6.1f us, ratio %.1f\n", perBatch(kw.wall + kr.wall),
              perBatch(pw.wall + pr.wall), (kw.wall + kr.wall) / (pw.wall + pr.wall));
  std::printf("reload, first round: %.1f us per batch, plain %.1f us, ratio %.1f\n",
              perBatch(kitRead[0].wall), perBatch(plainRead[0].wall), kitRead[0].wall / plainRead[0].wall);
  std::printf("reload rounds: %s us per batch\n", Rounds(kitRead).c_str());
  std::printf("reload memory: the first round grew the process by %.1f MB for %.1f MB of batch files\n",
              residentGrowth, static_cast<double>(bytes) / 1e6);
  std::printf("processor time: store ratio %.1f, reload ratio %.1f, both %.1f\n", kw.cpu / pw.cpu,
              kr.cpu / pr.cpu, (kw.cpu + kr.cpu) / (pw.cpu + pr.cpu));
  driver.reset();
  fs::remove_all(root);
  return 0;
}
