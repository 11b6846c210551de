/*
 * Gives tests scratch folders, database settings from the environment, whole-file reading and
 * writing, and readable CString values in failure messages. Scratch folders lie under the
 * process's temporary root, which must be set before the first one is made.
 */
#include "support/testsupport.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/printers.h"
#include "win32/codepage.h"

namespace velmora::test {

namespace fs = std::filesystem;

// create_directory returns false for a folder that already exists, so a name in use leads to
// another try.
TempDir::TempDir() {
  static std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = ProcessTempRoot() / ("t" + std::to_string(rng() % 100000000));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

// The error_code form keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::optional<MariaDbConnection> TestMariaDb() {
  const char* spec = std::getenv("VELMORA_TEST_MYSQL");
  if (!spec || !*spec) return std::nullopt;
  std::map<std::string, std::string> kv;
  std::stringstream ss(spec);
  std::string item;
  // Each item splits at its first '=', so a value may contain '=' but not ';'. Items without '='
  // are ignored.
  while (std::getline(ss, item, ';')) {
    auto eq = item.find('=');
    if (eq != std::string::npos) kv[item.substr(0, eq)] = item.substr(eq + 1);
  }
  MariaDbConnection c;
  c.host = kv["host"];
  // An absent key reads as empty, which gives port 0; stoul throws on text that is not a number.
  c.port = kv["port"].empty() ? 0 : static_cast<unsigned>(std::stoul(kv["port"]));
  c.user = kv["user"];
  c.password = kv["password"];
  c.database = kv["database"];
  c.socket = kv["socket"];
  return c;
}

bool ServicesRequired() {
  for (const char* name : {"CI", "VELMORA_REQUIRE_SERVICES"}) {
    const char* value = std::getenv(name);
    // Either variable is enough. The comparison is exact, so "False" counts as set.
    if (value && *value && std::string(value) != "0" && std::string(value) != "false") return true;
  }
  return false;
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace velmora::test

void PrintTo(const CString& text, std::ostream* os) {
  *os << '"' << win32::Utf16ToMultiByte(text.View(), CP_UTF8) << '"';
}
