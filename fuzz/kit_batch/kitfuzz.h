// What the kit's harnesses share: a log that writes nothing, the findings exit, a scratch folder
// and one driver on the definition files the kit ships (KIT_VERSION_FILES).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "trelby/logif.h"
#include "vexadriver/driver/vexadriver.h"

namespace kitfuzz {

using namespace qel;

class SilentLog : public CLogIF {
 public:
  SilentLog() { SetActive(false); }
  void Add(const std::u16string&) const override {}
  void Add(const char16_t*) const override {}
  void Add(const std::string&) const override {}
  void Add(const char*) const override {}
  const char* GetDescription() const override { return "silent"; }
  CLogIF* Clone() const override { return new SilentLog(*this); }
};

[[noreturn]] inline void Finding(const char* what, int code) {
  std::fprintf(stderr, "finding: %s (code %d)\n", what, code);
  std::abort();
}

inline std::u16string Wide(const std::filesystem::path& path) {
  const std::string text = path.string();
  return std::u16string(text.begin(), text.end());
}

// A folder of this process, removed when it ends.
inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path root = [] {
    char pattern[] = "/tmp/kitfuzz.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) Finding("cannot make a scratch folder", 0);
    return std::filesystem::path(made);
  }();
  static const bool registered = [] {
    return std::atexit([] {
             std::error_code ignored;
             std::filesystem::remove_all(root, ignored);
           }) == 0;
  }();
  (void)registered;
  return root;
}

// One driver for the whole run, on a kit folder tree with the shipped definition files.
inline VexaDriver& Driver() {
  static std::unique_ptr<VexaDriver> driver = [] {
    const std::filesystem::path root = ScratchFolder() / "kit";
    for (const char* name : {"Data", "Delete", "Pict", "Prot", "Recv", "Send", "Version", "Serialize"})
      std::filesystem::create_directories(root / name);
    for (const auto& entry : std::filesystem::directory_iterator(KIT_VERSION_FILES))
      std::filesystem::copy_file(entry.path(), root / "Version" / entry.path().filename());
    VexaDriverFixedOptions options;
    options.SetDataPath(Wide(root / "Data"));
    options.SetDeletePath(Wide(root / "Delete"));
    options.SetPictPath(Wide(root / "Pict"));
    options.SetProtPath(Wide(root / "Prot"));
    options.SetRecvPath(Wide(root / "Recv"));
    options.SetSendPath(Wide(root / "Send"));
    options.SetVersionPath(Wide(root / "Version"));
    options.SetSerializePath(Wide(root / "Serialize"));
    int code = -1;
    std::unique_ptr<VexaDriver> created(
        VexaDriver::Create(options, VexaDriverVariableOptions(), SilentLog(), code));
    if (!created || code != 0) Finding("cannot create the driver", code);
    if ((code = created->SetDefaultVersion(VexaVersion(4, 2))) != 0) Finding("no version 4.2", code);
    return created;
  }();
  return *driver;
}

}  // namespace kitfuzz
