#include "win32/largepages.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace win32 {

namespace {

constexpr char kTunables[] = "GLIBC_TUNABLES";
constexpr char kLargePages[] = "glibc.malloc.hugetlb";
// Set in the restarted process: it never restarts twice, whatever its environment says.
constexpr char kSwitch[] = "VELMORA_LARGE_PAGES";

bool LargePagesOnRequest() {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  return std::getline(mode, line) && line.find("[madvise]") != std::string::npos;
}

}  // namespace

void RestartWithLargePageHeap(char** argv) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
  if (!argv || !argv[0]) return;
  if (const char* setting = std::getenv(kSwitch); setting && *setting) return;
  const char* tunables = std::getenv(kTunables);
  if (tunables && std::strstr(tunables, kLargePages)) return;
  if (!LargePagesOnRequest()) return;
  std::string value = tunables && *tunables ? std::string(tunables) + ":" : std::string();
  value += std::string(kLargePages) + "=1";
  // The program's own path, not the link to it: the process keeps its name.
  char program[4096];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0 || size_t(length) >= sizeof program - 1) return;
  program[length] = 0;
  if (setenv(kTunables, value.c_str(), 1) != 0 || setenv(kSwitch, "1", 1) != 0) return;
  execv(program, argv);
  // Still here: the program goes on as it was started.
  if (tunables)
    setenv(kTunables, tunables, 1);
  else
    unsetenv(kTunables);
#else
  (void)argv;
#endif
}

}  // namespace win32
