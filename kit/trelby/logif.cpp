/*
 * Holds what the concrete logs share: the active flag, the time stamp, the check of a log file's
 * name and the numbering of rotated files. The flag is copied with the log, so a clone starts in
 * its original's state and then changes independently.
 */
#include "trelby/logif.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "trelby/codepage.h"
#include "trelby/logfilename.h"
#include "trelby/os.h"
#include "trelby/textstream.h"

namespace qel {

CLogIF::CLogIF() : m_active(true) {}
CLogIF::CLogIF(const CLogIF& other) : m_active(other.m_active) {}
CLogIF& CLogIF::operator=(const CLogIF& other) {
  m_active = other.m_active;
  return *this;
}
CLogIF::~CLogIF() = default;

bool CLogIF::IsActive() const { return m_active; }
void CLogIF::SetActive(bool active) { m_active = active; }

char* CLogIF::_GetTimeString(char* buffer, unsigned int size) const {
  if (!buffer) return nullptr;
  if (size == 0) return buffer;
  // Leaves an empty string if the conversion fails. With a four-digit year the stamp takes 20
  // characters, so size must be at least 21.
  buffer[0] = 0;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&now, &tm)) std::strftime(buffer, size, "%d.%m.%Y %H:%M:%S ", &tm);
  return buffer;
}

namespace detail {

int CheckLogFile(const std::u16string& name, bool text) {
  struct os_stat st;
  if (os_stat(name.c_str(), &st) != 0) {
    // Nothing there yet: make sure one can be created, and leave nothing behind.
    std::string path = OsPath(name);
    TextStream* probe = TextStream::Open(path, 'w', text);
    if (!probe) return errno;
    // A byte is really written and flushed, since opening alone does not show that data can be
    // stored.
    bool ok = probe->Write("", 1) && probe->Flush();
    // Saved before the clean-up, which may change errno; EIO stands in when it is 0, so a failed
    // probe never reports success.
    int e = errno;
    delete probe;
    std::remove(path.c_str());
    return ok ? 0 : (e ? e : EIO);
  }
  if (!(st.mode & 0x0080)) return 13;
  return 0;
}

std::u16string NumberedName(const std::u16string& name, unsigned int number) {
  char16_t drive[1024], dir[1024], base[1024], ext[1024];
  os_splitpath(name.c_str(), drive, dir, base, ext);
  char num[16];
  // Three digits are the minimum: "app.log" becomes "app_001.log" for 1 and "app_1000.log" for
  // 1000.
  std::snprintf(num, sizeof num, "_%03u", number);
  return std::u16string(drive) + dir + base + std::u16string(num, num + std::char_traits<char>::length(num)) +
         ext;
}

}  // namespace detail

}  // namespace qel
