// Helpers shared by every test executable.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace velmora::test {

// A folder that exists for the life of the object and is removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The throw-away MariaDB server that scripts/test starts, from VELMORA_TEST_MYSQL
// ("host=...;port=...;user=...;password=...;database=...;socket=...").
struct MariaDbConnection {
  std::string host;
  unsigned port = 0;
  std::string user;
  std::string password;
  std::string database;
  std::string socket;
};

// The test server's connection, or nothing when none is configured.
std::optional<MariaDbConnection> TestMariaDb();

// True where the services (the test database, the print server) are always there: under CI and
// under scripts/test (VELMORA_REQUIRE_SERVICES). A missing one is then a failure rather than a skip,
// and the test main fails a run that skipped any test.
bool ServicesRequired();

// Path of the per-process folder the test main made (registry folder lives below it).
const std::filesystem::path& ProcessTempRoot();

// Writes bytes to a file, creating folders as needed.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFileBytes(const std::filesystem::path& path);

}  // namespace velmora::test

// Skips the test when no MariaDB server is configured, except where the services are required.
#define VELMORA_REQUIRE_MARIADB(conn)                                                          \
  auto conn##_opt = ::velmora::test::TestMariaDb();                                          \
  if (!conn##_opt) {                                                                          \
    if (::velmora::test::ServicesRequired()) FAIL() << "VELMORA_TEST_MYSQL is not set";        \
    GTEST_SKIP() << "no test MariaDB server (run through scripts/test)";                      \
  }                                                                                           \
  const ::velmora::test::MariaDbConnection& conn = *conn##_opt
