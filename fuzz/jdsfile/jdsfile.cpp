// Job-description files and the hot folder's intermediate files: any bytes read without harm;
// what reads as a JDS file writes back in a form that reads to the same records (the first
// write settles the numbers' text), and an intermediate file is deleted exactly when it reads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ristow/jdsdata.h"

namespace {

// Puts each input through two separate checks, using files in one scratch folder. The first reads
// it as a JDS file and compares two successive writes; the second hands it to the hot-folder
// import and looks at whether the list file is still there. Input that does not read is no
// finding; a broken rule ends in Finding, whose abort makes the fuzzer keep the input.
[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

// Created on the first call and shared by later runs. The exit handler is registered after the
// path is built, so it runs before the path is destroyed; abort skips it, so a finding leaves the
// files behind.
const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    char pattern[] = "/tmp/jdsfile.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) Finding("cannot make a scratch folder");
    return std::filesystem::path(made);
  }();
  static const bool registered = std::atexit([] {
                                   std::error_code ignored;
                                   std::filesystem::remove_all(folder, ignored);
                                 }) == 0;
  (void)registered;
  return folder;
}

void Write(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path input = Folder() / "in.jds";
  Write(input, data, size);
  ristow::CJdsData first;
  if (first.ReadJds(input.string(), false)) {
    const std::string once = (Folder() / "once.jds").string();
    const std::string twice = (Folder() / "twice.jds").string();
    if (first.WriteJds(once)) {
      ristow::CJdsData second;
      if (!second.ReadJds(once, false)) Finding("a written file does not read");
      if (!second.WriteJds(twice)) Finding("a read file does not write");
      if (ReadAll(once) != ReadAll(twice)) Finding("write, read and write changed the file");
    }
  }

  ristow::JdsHeaderSettings& h = ristow::HeaderSettings();
  // The settings are shared and outlive a run, so they are reset to keep one input from affecting
  // the next.
  h = ristow::JdsHeaderSettings();
  h.autoRes = h.autoNotch = true;
  h.backprintOption = 1;
  const std::filesystem::path list = Folder() / "list_KOBInterJDS_.txt";
  Write(list, data, size);
  ristow::CJdsData import;
  const bool read = import.ProcessHotFolder(list.string(), false);
  // Equal values are the two bad cases: read and still there, or not read and gone.
  if (read == std::filesystem::exists(list))
    Finding("the intermediate file was kept after a read or lost after a failure");
  std::error_code ignored;
  std::filesystem::remove(list, ignored);
  return 0;
}
