// The kit loaded, started against the stand-in order server, given a batch, stopped and unloaded
// a hundred times: afterwards none of its libraries is mapped and none of its threads is left.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "linkwell/linkwell.h"
#include "orderserver/orderserverprocess.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

// MappedKit puts these names after the folder of LINKWELL_LIBRARY and looks for them as
// substrings, so a mapped file with a version suffix still matches.
const char* const kKitLibraries[] = {"libtrelby.so", "libvexadriver.so", "libvexacomm.so", "libvexazyk.so",
                                     "liblinkwell.so"};

// Linux keeps one entry per living thread in this directory, and the iterator leaves out "." and
// "..", so the count includes the calling thread.
long ThreadCount() {
  return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
}

// Returns the matching lines instead of a flag, so a failed comparison with "" prints what is
// still mapped. A library mapped in several segments gives several lines.
std::string MappedKit() {
  std::ifstream maps("/proc/self/maps");
  std::string line, found;
  const std::string folder = fs::path(LINKWELL_LIBRARY).parent_path().string() + "/";
  while (std::getline(maps, line))
    for (const char* name : kKitLibraries)
      if (line.find(folder + name) != std::string::npos) found += line + "\n";
  return found;
}

// Widens char by char without decoding, which is right for ASCII text only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// F is a function type taken with decltype from the header, so the test names the kit's functions
// without linking to them. The address holds only until dlclose, hence a new lookup in each round.
template <class F>
F* Entry(void* library, const char* name) {
  void* entry = dlsym(library, name);
  EXPECT_NE(nullptr, entry) << name;
  return reinterpret_cast<F*>(entry);
}

TEST(KitUnload, StartedAndStoppedAHundredTimesLeavesNoThreadAndNoLibrary) {
  velmora::test::TempDir dir;
  // The order is that of the SetPathOptions arguments: paths[0] is "Data" and paths[7] is
  // "Version".
  const char* const folders[] = {"Data", "Delete", "Pict", "Prot", "Recv", "Send", "Serialize", "Version"};
  std::u16string paths[8];
  for (int i = 0; i < 8; ++i) {
    fs::create_directories(dir.path() / folders[i]);
    paths[i] = Wide((dir.path() / folders[i]).string());
  }
  for (const auto& file : fs::directory_iterator(KIT_DEFINITION_FILES))
    fs::copy_file(file.path(), dir.path() / "Version" / file.path().filename());
  orderservertest::OrderServerProcess server(
      {"--out", (dir.path() / "Server").string(), "--answer", "RI bn 100"});
  ASSERT_NE(0u, server.Port());
  const std::u16string port = Wide(std::to_string(server.Port()));

  // Threads of the process other than the kit's (a sanitizer's helper thread starts with the
  // first thread the kit makes) are counted after the first round.
  long before = 0;
  // EXPECT failures do not leave the test, so HasFailure ends the rounds after the first bad one.
  for (int i = 0; i < 100 && !HasFailure(); ++i) {
    SCOPED_TRACE(i);
    if (i == 1) before = ThreadCount();
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call.
    void* library = dlopen(LINKWELL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << dlerror();
    ASSERT_EQ(0, Entry<decltype(SetPathOptions)>(library, "SetPathOptions")(
                     paths[0].c_str(), paths[1].c_str(), paths[2].c_str(), paths[3].c_str(), paths[4].c_str(),
                     paths[5].c_str(), paths[6].c_str(), paths[7].c_str()));
    ASSERT_EQ(0, Entry<decltype(SetConnectionOptions)>(library, "SetConnectionOptions")(u"127.0.0.1",
                                                                                        port.c_str(), 2, 0));
    ASSERT_EQ(0, Entry<decltype(SetClientOptions)>(library, "SetClientOptions")(5, 3, u"7.1", 9, u"Ann",
                                                                                u"4711", u"Lab", true));
    ASSERT_EQ(0, Entry<decltype(StartLW)>(library, "StartLW")());
    if (i > 0) {
      // Shows that the kit really runs threads; without it the equal counts after StopLW would
      // prove nothing.
      EXPECT_LT(before, ThreadCount());
    }
    HBATCH batch = nullptr;
    EXPECT_EQ(0, Entry<decltype(CreateBatch)>(library, "CreateBatch")(0, 3, 0, &batch));
    EXPECT_EQ(0, Entry<decltype(DestroyBatch)>(library, "DestroyBatch")(&batch));
    EXPECT_EQ(0, Entry<decltype(StopLW)>(library, "StopLW")());
    if (i > 0) {
      // Must hold before dlclose, since a thread still running would lose the code it executes.
      EXPECT_EQ(before, ThreadCount());
    }
    ASSERT_EQ(0, dlclose(library));
    EXPECT_EQ("", MappedKit());
  }
  EXPECT_EQ(before, ThreadCount());
}

}  // namespace
