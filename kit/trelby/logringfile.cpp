/*
 * Appends time-stamped lines to a file and moves it aside once it reaches the size limit. Add
 * first lets _HandleRingMode rotate if the count has reached the limit, then opens the file if it
 * is closed, writes and counts the bytes. The stream stays open between lines; _Close expects the
 * caller to hold the lock. Each object has its own lock, stream and count, and copies take over
 * only the settings.
 */
#include "trelby/logringfile.h"

#include <cstring>
#include <string>

#include "trelby/codepage.h"
#include "trelby/error.h"
#include "trelby/logfilename.h"
#include "trelby/os.h"
#include "trelby/textstream.h"
#include "trelby/variant.h"

namespace qel {

CLog_RingFile::CLog_RingFile()
    : m_ringfileSize(5),
      m_keepFiles(3),
      m_file(nullptr),
      m_lock(CCriticalSection::Create(__FILE__, __LINE__)),
      m_written(0) {}

// The copy opens the file itself at its first line.
CLog_RingFile::CLog_RingFile(const CLog_RingFile& other)
    : CLogIF(other),
      m_ringfileSize(5),
      m_keepFiles(3),
      m_file(nullptr),
      m_lock(CCriticalSection::Create(__FILE__, __LINE__)),
      m_written(0) {
  // Name and limits are copied in the body rather than the initialiser list because the source's
  // lock must be held while they are read.
  CAutoCriticalSection guard(other.m_lock, __FILE__, __LINE__);
  m_filename = other.m_filename;
  m_keepFiles = other.m_keepFiles;
  m_ringfileSize = other.m_ringfileSize;
}

CLog_RingFile& CLog_RingFile::operator=(const CLog_RingFile& other) {
  if (this == &other) return *this;
  CAutoCriticalSection guard(m_lock, __FILE__, __LINE__);
  CAutoCriticalSection source(other.m_lock, __FILE__, __LINE__);
  if (m_filename != other.m_filename) _Close();
  CLogIF::operator=(other);
  m_filename = other.m_filename;
  m_keepFiles = other.m_keepFiles;
  m_ringfileSize = other.m_ringfileSize;
  return *this;
}

CLog_RingFile::~CLog_RingFile() {
  {
    CAutoCriticalSection guard(m_lock, __FILE__, __LINE__);
    _Close();
  }
  CCriticalSection::Destroy(m_lock, __FILE__, __LINE__);
}

void CLog_RingFile::_Close() const {
  delete m_file;
  m_file = nullptr;
}

void CLog_RingFile::Add(const std::u16string& text) const { Add(text.c_str()); }
void CLog_RingFile::Add(const char16_t* text) const { Add(gcToString(text)); }
void CLog_RingFile::Add(const std::string& text) const { Add(text.c_str()); }

void CLog_RingFile::Add(const char* text) const {
  if (!IsActive() || !text || !*text) return;
  _HandleRingMode();
  CAutoCriticalSection guard(m_lock, __FILE__, __LINE__);
  if (m_filename.empty()) return;
  if (!m_file) {
    m_file = TextStream::Open(detail::OsPath(m_filename), 'a', true);
    if (!m_file) return;
    struct os_stat st;
    os_stat(m_filename.c_str(), &st);
    // The file may hold lines from earlier runs, so counting starts at its present size. If that
    // already reaches the limit, this line is still appended and the next one rotates.
    m_written = st.size;
  }
  char stamp[64];
  _GetTimeString(stamp, sizeof stamp);
  std::string line = std::string(stamp) + text + "\n";
  m_file->Write(line.data(), line.size());
  m_file->Flush();
  // The extra 1 is the line end: a 20-character stamp and a 10-character text add 31.
  m_written += static_cast<unsigned int>(std::strlen(text) + std::strlen(stamp) + 1);
}

void CLog_RingFile::_HandleRingMode() const {
  CAutoCriticalSection guard(m_lock, __FILE__, __LINE__);
  if (m_filename.empty()) return;
  // The limit is in MiB, so 5 means 5242880 bytes. The line that crosses it stays in the old file.
  if (m_written < static_cast<unsigned long long>(m_ringfileSize) * 1048576ull) return;
  _Close();
  m_written = 0;
  // Errors of the deletions and renames are ignored: the next line starts a new file anyway.
  if (m_keepFiles == 0) {
    os_unlink(m_filename.c_str());
    return;
  }
  // Going beyond the last number clears leftovers of a larger count. With 3 files kept, 003 to 012
  // are deleted, then 002 becomes 003, 001 becomes 002 and the current file becomes 001. Renaming
  // starts at the highest number so that no file lands on one not yet moved.
  for (unsigned int n = m_keepFiles; n <= m_keepFiles + 9; ++n)
    os_unlink(detail::NumberedName(m_filename, n).c_str());
  for (unsigned int n = m_keepFiles - 1; n >= 1; --n)
    os_rename(detail::NumberedName(m_filename, n).c_str(), detail::NumberedName(m_filename, n + 1).c_str());
  os_rename(m_filename.c_str(), detail::NumberedName(m_filename, 1).c_str());
}

const char* CLog_RingFile::GetDescription() const { return "Ringfile"; }
CLogIF* CLog_RingFile::Clone() const { return new CLog_RingFile(*this); }

int CLog_RingFile::SetFilename(const char16_t* name, bool deleteExisting) {
  if (!name) return TRELBY_E_NULLSOURCE;
  CAutoCriticalSection guard(m_lock, __FILE__, __LINE__);
  std::u16string normalised(name);
  os_path(normalised.data());
  if (deleteExisting) {
    os_unlink(name);
    for (unsigned int n = 0; n <= 9; ++n) os_unlink(detail::NumberedName(normalised, n).c_str());
  }
  // On failure the stored name and the open stream stay as they were.
  int rc = detail::CheckLogFile(normalised, true);
  if (rc != 0) return rc;
  // Lines after a change of name belong in the new file, not in the one still open.
  if (normalised != m_filename) {
    _Close();
    // Otherwise the old file's count could rotate the new file at its first line.
    m_written = 0;
  }
  m_filename = normalised;
  return 0;
}

const std::u16string& CLog_RingFile::GetFilename() const { return m_filename; }
unsigned int CLog_RingFile::GetRingfileSize() const { return m_ringfileSize; }
void CLog_RingFile::SetRingfileSize(unsigned int mebibytes) { m_ringfileSize = mebibytes; }
unsigned int CLog_RingFile::GetKeepFilesCount() const { return m_keepFiles; }
void CLog_RingFile::SetKeepFilesCount(unsigned int count) { m_keepFiles = count; }

}  // namespace qel
