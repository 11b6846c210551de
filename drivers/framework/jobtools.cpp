/*
 * Carries the steps a hot-folder job shares from its start to its end. Images given to the host
 * are recorded in a list, and the job's file is written under a temporary name. FinishJobOutput
 * then either renames that file into place or deletes it together with the images. An emptied path
 * or list means nothing is left to clean up.
 */
#include "framework/jobtools.h"

#include <atomic>

#include "framework/driverutil.h"
#include "framework/filewriter.h"
#include "framework/pixdrop.h"
#include "framework/settings.h"
#include "win32/files.h"
#include "win32/misc.h"
#include "win32/wintime.h"

namespace pixdrop {

namespace {
std::atomic<DWORD (*)()> g_ticks{nullptr};
}

void SetTickSourceForTesting(DWORD (*ticks)()) { g_ticks = ticks; }

void SeedJobRandom() {
  // Reads the atomic once, so the pointer tested is also the pointer called.
  DWORD (*ticks)() = g_ticks;
  ms_srand(ticks ? ticks() : GetTickCount());
}

int NextRandom4() { return MulDiv(ms_rand(), 10000, 32768); }

std::pair<std::string, std::string> SplitBackprint(const std::string& text, size_t width) {
  if (text.size() <= 38) return {text, std::string()};
  // With width 40, a blank at index 40 still counts: a text of 45 characters then gives 40
  // characters, drops the blank and leaves 4 for the second line. Whatever exceeds the second
  // line's width is lost.
  const size_t blank = text.substr(0, width + 1).find_last_of(' ');
  if (blank != std::string::npos) return {text.substr(0, blank), text.substr(blank + 1, width)};
  return {text.substr(0, width), text.substr(width, width)};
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
  // Closing comes before the status check because it can record a failure itself, and before the
  // rename because CreateOutputFile opens files unshared.
  file.Close();
  if (FAILED(file.Status())) return ClearErrorInfo(file.Status());
  if (!MoveFileA(tempPath.c_str(), finalPath.c_str())) return LastErrorResult();
  tempPath.clear();
  return S_OK;
}

HRESULT FinishJobOutput(bool success, CFileWriter& file, std::string& tempPath, const std::string& finalPath,
                        std::vector<std::string>& images) {
  if (success) {
    const HRESULT hr = CommitOutput(file, tempPath, finalPath);
    // tempPath and images stay filled here, so the caller can still discard them.
    if (FAILED(hr)) return hr;
    images.clear();
    return S_FALSE;
  }
  DiscardOutput(file, tempPath);
  DeleteFiles(images);
  return S_FALSE;
}

HRESULT JpegOrTiffFileFormat(const DriverSettings& settings, _FILE_FORMAT* p_ff) {
  if (!p_ff) return E_POINTER;
  const LONG format = settings.imageFormat;
  p_ff->type = format == 1 ? kFileFormatTiff : kFileFormatJpeg;
  p_ff->quality = format == 0 ? short(settings.imageQuality) : short(0);
  p_ff->dpi = short(settings.dpi);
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
