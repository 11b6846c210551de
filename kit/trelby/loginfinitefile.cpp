#include "trelby/loginfinitefile.h"

#include <cstdio>
#include <string>

#include "trelby/codepage.h"
#include "trelby/error.h"
#include "trelby/logfilename.h"
#include "trelby/os.h"
#include "trelby/textstream.h"
#include "trelby/variant.h"

namespace qel {

CLog_InfiniteFile::CLog_InfiniteFile() = default;
CLog_InfiniteFile::CLog_InfiniteFile(const CLog_InfiniteFile& other) = default;
CLog_InfiniteFile& CLog_InfiniteFile::operator=(const CLog_InfiniteFile& other) = default;
CLog_InfiniteFile::~CLog_InfiniteFile() = default;

void CLog_InfiniteFile::Add(const std::u16string& text) const { Add(text.c_str()); }
void CLog_InfiniteFile::Add(const char16_t* text) const { Add(gcToString(text)); }
void CLog_InfiniteFile::Add(const std::string& text) const { Add(text.c_str()); }

// No lock: each line opens, appends and closes, so lines of threads and processes stay whole.
void CLog_InfiniteFile::Add(const char* text) const {
  if (!IsActive() || m_filename.empty() || !text || !*text) return;
  // Plain characters: a thread-local with a destructor would hold the library loaded for as long
  // as the thread that logged lives.
  thread_local char prefix[64];
  if (!prefix[0]) std::snprintf(prefix, sizeof prefix, "p%u t%04u ", os_pid(), os_tid());
  char stamp[64];
  std::string line = std::string(prefix) + _GetTimeString(stamp, sizeof stamp) + text + "\n";
  TextStream* file = TextStream::Open(detail::OsPath(m_filename), 'a', true);
  if (!file) return;
  file->Write(line.data(), line.size());
  delete file;
}

const char* CLog_InfiniteFile::GetDescription() const { return "Infinitefile"; }
CLogIF* CLog_InfiniteFile::Clone() const { return new CLog_InfiniteFile(*this); }

int CLog_InfiniteFile::SetFilename(const char16_t* name, bool deleteExisting) {
  if (!name) return TRELBY_E_NULLSOURCE;
  if (deleteExisting) os_unlink(name);
  std::u16string normalised(name);
  os_path(normalised.data());
  int rc = detail::CheckLogFile(normalised, false);
  if (rc == 0) m_filename = normalised;
  return rc;
}

void CLog_InfiniteFile::SetFilename(const std::u16string& name) { m_filename = name; }

const std::u16string& CLog_InfiniteFile::GetFilename() const { return m_filename; }

}  // namespace qel
