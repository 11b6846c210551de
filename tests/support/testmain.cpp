// Test main: every test process gets its own temporary root, with its own registry folder,
// so tests never touch the user's settings and parallel runs never share state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/testsupport.h"

namespace velmora::test {

namespace {
std::filesystem::path g_root;
}

const std::filesystem::path& ProcessTempRoot() { return g_root; }

}  // namespace velmora::test

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string templ = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) return 2;
  velmora::test::g_root = templ;
  fs::create_directories(velmora::test::g_root / "registry");
  setenv("VELMORA_REGISTRY_DIR", (velmora::test::g_root / "registry").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);

  ::testing::InitGoogleMock(&argc, argv);
  int rc = RUN_ALL_TESTS();
  // A skip hides whatever the test would have found: where nothing should be missing, it fails.
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (velmora::test::ServicesRequired() && run.skipped_test_count() > 0) {
    for (int s = 0; s < run.total_test_suite_count(); ++s) {
      const ::testing::TestSuite& suite = *run.GetTestSuite(s);
      for (int t = 0; t < suite.total_test_count(); ++t) {
        const ::testing::TestInfo& test = *suite.GetTestInfo(t);
        if (test.result()->Skipped())
          std::fprintf(stderr, "skipped, which fails here: %s.%s\n", suite.name(), test.name());
      }
    }
    rc = 1;
  }

  std::error_code ec;
  fs::remove_all(velmora::test::g_root, ec);
  return rc;
}
