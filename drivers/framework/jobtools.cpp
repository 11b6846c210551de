#include "framework/jobtools.h"

#include <atomic>

#include "framework/driverutil.h"
#include "framework/filewriter.h"
#include "win32/files.h"
#include "win32/misc.h"
#include "win32/wintime.h"

namespace pixdrop {

namespace {
std::atomic<DWORD (*)()> g_ticks{nullptr};
}

void SetTickSourceForTesting(DWORD (*ticks)()) { g_ticks = ticks; }

void SeedJobRandom() {
  DWORD (*ticks)() = g_ticks;
  ms_srand(ticks ? ticks() : GetTickCount());
}

int NextRandom4() { return MulDiv(ms_rand(), 10000, 32768); }

std::pair<std::string, std::string> SplitBackprint(const std::string& text) {
  if (text.size() <= 38) return {text, std::string()};
  const size_t blank = text.substr(0, 41).find_last_of(' ');
  if (blank != std::string::npos) return {text.substr(0, blank), text.substr(blank + 1, 40)};
  return {text.substr(0, 40), text.substr(40, 40)};
}

void DeleteFiles(std::vector<std::string>& paths) {
  for (const std::string& path : paths) DeleteFileA(path.c_str());
  paths.clear();
}

void DiscardOutput(CFileWriter& file, std::string& path) {
  file.Close();
  if (!path.empty()) DeleteFileA(path.c_str());
  path.clear();
}

HRESULT CommitOutput(CFileWriter& file, std::string& tempPath, const std::string& finalPath) {
  file.Close();
  if (FAILED(file.Status())) return ClearErrorInfo(file.Status());
  if (!MoveFileA(tempPath.c_str(), finalPath.c_str())) return LastErrorResult();
  tempPath.clear();
  return S_OK;
}

HRESULT HandOutImage(const std::string& imagePath, std::vector<std::string>& images, BSTR* p_filename) {
  *p_filename = AllocBstr(imagePath);
  if (!*p_filename) return E_OUTOFMEMORY;
  images.push_back(imagePath);
  return S_OK;
}

HANDLE CreateOutputFile(const std::string& path, DWORD disposition, DWORD access) {
  return CreateFileA(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string DecimalText(long long number) { return std::to_string(number); }

}  // namespace pixdrop
