// A 24-megapixel picture through a colour space and a device profile: platform/icm against the
// same transform made and run directly with LittleCMS. Prints the ratio of the two times.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "icm/icm.h"
#include "win32/paths.h"

namespace {

// 24,000,000 pixels, or 96,000,000 bytes at four bytes each.
constexpr int kWidth = 6000, kHeight = 4000;

// Builds the input that both benchmarks share: the pixels, the source colour space and the device
// profile.
struct Fixture {
  std::vector<unsigned char> pixels;
  HCOLORSPACE space = nullptr;
  icm::Profile device;

  Fixture() {
    pixels.resize(size_t(kWidth) * kHeight * 4);
    uint32_t seed = 12345;
    // A fixed seed gives the same pixels in every run. The top byte is taken because the low bits
    // of such a generator repeat after short periods; the first byte is 211.
    for (auto& b : pixels) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
    // The source: calibrated sRGB primaries at gamma 2.2, as the working spaces hand them over.
    cmsCIExyY white{0.3127, 0.329, 1.0};
    cmsCIExyYTRIPLE srgb{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // All three channels point to one curve, so it is freed once, after the second profile has
    // been made from it.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE source = cmsCreateRGBProfile(&white, &srgb, curves);
    LOGCOLORSPACEW log{};
    log.lcsSignature = LCS_SIGNATURE;
    log.lcsVersion = 0x400;
    log.lcsSize = sizeof log;
    log.lcsCSType = LCS_CALIBRATED_RGB;
    log.lcsIntent = LCS_GM_GRAPHICS;
    // The endpoints are read back from a profile rather than computed from the xy values, so they
    // are the colorants as LittleCMS adapted them to the profile's D50 white.
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    CIEXYZ* ends[3] = {&log.lcsEndpoints.ciexyzRed, &log.lcsEndpoints.ciexyzGreen,
                       &log.lcsEndpoints.ciexyzBlue};
    for (int i = 0; i < 3; ++i) {
      // The value belongs to the profile, so it must be copied before the profile is closed. The
      // endpoints are fixed point with 30 fraction bits: 0.5 becomes 536,870,912.
      auto* xyz = static_cast<cmsCIEXYZ*>(cmsReadTag(source, tags[i]));
      *ends[i] = CIEXYZ{FXPT2DOT30(xyz->X * (1 << 30)), FXPT2DOT30(xyz->Y * (1 << 30)),
                        FXPT2DOT30(xyz->Z * (1 << 30))};
    }
    // Gamma has 16 fraction bits: 2.2 x 65536 = 144179.2, cut to 144179.
    log.lcsGammaRed = log.lcsGammaGreen = log.lcsGammaBlue = DWORD(2.2 * 65536);
    cmsCloseProfile(source);
    space = CreateColorSpaceW(&log);
    // The device: the wide working space as a profile file.
    cmsCIExyYTRIPLE wide{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    // White, curves, red and blue match the source; only the green primary differs.
    cmsHPROFILE deviceProfile = cmsCreateRGBProfile(&white, &wide, curves);
    cmsFreeToneCurve(gamma);
    // The process id keeps two runs at the same time from writing the same file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("velmora-bench-icm-" + std::to_string(getpid()) + ".icc"))
            .string();
    cmsSaveProfileToFile(deviceProfile, path.c_str());
    cmsCloseProfile(deviceProfile);
    // Opened before the file is removed below; from then on only the profile object is used.
    device = icm::OpenProfile(win32::FromOsPath(path));
    std::filesystem::remove(path);
  }
};

// Built on the first call and then shared. Both benchmarks call it before their loops, so the
// set-up isn't timed.
Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void BM_PlatformIcm(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    // Made anew in each iteration, so the cost of building the transform counts, as it does in the
    // direct version. Finding the source profile counts here too, while the direct version does
    // that once before its loop.
    auto transform = icm::Transform::Create(icm::ProfileOfColorSpace(f.space), f.device, nullptr,
                                            icm::IntentOfColorSpace(f.space));
    transform->ApplyRows(f.pixels.data(), kWidth, kHeight, size_t(kWidth) * 4);
    benchmark::DoNotOptimize(f.pixels.data());
  }
}

void BM_LittleCmsDirect(benchmark::State& state) {
  Fixture& f = Data();
  icm::Profile source = icm::ProfileOfColorSpace(f.space);
  for (auto _ : state) {
    // Relative colorimetric is the intent that LCS_GM_GRAPHICS stands for, so both sides do the
    // same conversion. The flag carries the fourth byte over, which LittleCMS otherwise leaves
    // unwritten.
    cmsHTRANSFORM t = cmsCreateTransform(source.get(), TYPE_BGRA_8, f.device.get(), TYPE_BGRA_8,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
    // Input and output are the same buffer, so each iteration converts the result of the one
    // before; the amount of work stays the same.
    cmsDoTransform(t, f.pixels.data(), f.pixels.data(), cmsUInt32Number(kWidth) * kHeight);
    cmsDeleteTransform(t);
    benchmark::DoNotOptimize(f.pixels.data());
  }
}

BENCHMARK(BM_LittleCmsDirect)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlatformIcm)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      // The library appends settings such as the minimum time after a slash, and main looks the
      // times up by the bare name. Without a slash the whole name is kept.
      times[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
    }
    // The base class still prints the usual table.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A benchmark left out by a filter has no entry, so the lookup gives 0 and no ratio is printed.
  // Both times are in milliseconds, so they divide directly: 105 against 100 prints 1.050 and an
  // overhead of 5.0 %.
  const double direct = reporter.times["BM_LittleCmsDirect"];
  const double ours = reporter.times["BM_PlatformIcm"];
  if (direct > 0 && ours > 0)
    std::printf("platform/icm / LittleCMS: %.3f (overhead %.1f %%, goal below 10 %%)\n", ours / direct,
                (ours / direct - 1.0) * 100.0);
  return 0;
}
