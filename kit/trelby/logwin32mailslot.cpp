/*
 * Sends log lines as datagrams to a Unix domain socket that stands in for a mailslot. SocketPath
 * turns the mailslot name into a file system path, and Add connects at the first line and keeps
 * the socket for the following ones. A change of name or a failed send closes it, so the next line
 * connects again. Text goes out without time stamp or line end, one message per call.
 */
#include "trelby/logwin32mailslot.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "trelby/codepage.h"
#include "trelby/variant.h"

namespace qel {

namespace {

// A mailslot message is at most this long.
constexpr std::size_t kMaxMessage = 425;

}  // namespace

CLog_Win32Mailslot::CLog_Win32Mailslot() : m_window(nullptr), m_message(0), m_notify(true), m_socket(-1) {}

// Delegating first sets the socket to -1; the assignment may call _Close, which must not see an
// uninitialised descriptor. The copy makes its own connection.
CLog_Win32Mailslot::CLog_Win32Mailslot(const CLog_Win32Mailslot& other) : CLog_Win32Mailslot() {
  *this = other;
}

CLog_Win32Mailslot& CLog_Win32Mailslot::operator=(const CLog_Win32Mailslot& other) {
  if (this == &other) return *this;
  CLogIF::operator=(other);
  // Compared before the name is overwritten; an unchanged name keeps the connection.
  if (m_name != other.m_name) _Close();
  m_name = other.m_name;
  SetNotificationData(other.m_window, other.m_message);
  m_notify = other.m_notify;
  return *this;
}

CLog_Win32Mailslot::~CLog_Win32Mailslot() { _Close(); }

// Can be called repeatedly, as -1 marks the closed state that makes Add connect.
void CLog_Win32Mailslot::_Close() const {
  if (m_socket >= 0) close(m_socket);
  m_socket = -1;
}

std::string CLog_Win32Mailslot::SocketPath(const std::u16string& name) {
  std::string path = detail::OsPath(name);
  static const char kPrefix[] = "//./mailslot/";
  // The prefix matches in any letter case and must be followed by a name. With XDG_RUNTIME_DIR at
  // /run/user/1000, "//./mailslot/app" becomes "/run/user/1000/mailslot/app"; other names are used
  // as paths directly.
  if (path.size() > sizeof kPrefix - 1 && strncasecmp(path.c_str(), kPrefix, sizeof kPrefix - 1) == 0) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string root = (runtime && *runtime) ? runtime : "/tmp";
    return root + "/mailslot/" + path.substr(sizeof kPrefix - 1);
  }
  return path;
}

void CLog_Win32Mailslot::Add(const std::u16string& text) const { Add(text.c_str()); }
void CLog_Win32Mailslot::Add(const char16_t* text) const { Add(gcToString(text)); }
void CLog_Win32Mailslot::Add(const std::string& text) const { Add(text.c_str()); }

// Writes whether active or not; a line that cannot be sent is dropped and the next one retries.
void CLog_Win32Mailslot::Add(const char* text) const {
  if (!text || !*text) return;
  if (m_socket < 0) {
    std::string path = SocketPath(m_name);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must fit with its terminating zero, hence >= rather than >.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      close(s);
      return;
    }
    // Stored only once connected, so a failed attempt leaves -1 and the next line tries again.
    m_socket = s;
  }
  std::size_t n = std::strlen(text);
  // Longer text is cut rather than split: of 500 bytes the first 425 are sent.
  if (n > kMaxMessage) n = kMaxMessage;
  // MSG_NOSIGNAL turns a vanished receiver into an error return instead of a SIGPIPE that could
  // end the process. Closing then lets the next line reach a receiver that has since been
  // restarted.
  if (send(m_socket, text, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) {
    _Close();
    return;
  }
  // There is no window system at this level to post the notification to.
}

const char* CLog_Win32Mailslot::GetDescription() const { return "Win32Mailslot"; }
CLogIF* CLog_Win32Mailslot::Clone() const { return new CLog_Win32Mailslot(*this); }

// Only the name counts, so a clone equals its original whatever the state of the connection or
// flags.
bool CLog_Win32Mailslot::operator==(const CLog_Win32Mailslot& other) const { return m_name == other.m_name; }
bool CLog_Win32Mailslot::operator!=(const CLog_Win32Mailslot& other) const { return m_name != other.m_name; }

// A null window never exists; any other handle is taken as given.
bool CLog_Win32Mailslot::SetNotificationData(HWND window, UINT message) {
  if (!window) return false;
  m_window = window;
  m_message = message;
  return true;
}

bool CLog_Win32Mailslot::GetNotificationStatus() const { return m_notify; }
void CLog_Win32Mailslot::SetNotificationStatus(bool on) { m_notify = on; }
const std::u16string& CLog_Win32Mailslot::GetMailslotName() const { return m_name; }

void CLog_Win32Mailslot::SetMailslotName(const std::u16string& name) {
  if (name != m_name) _Close();
  m_name = name;
}

}  // namespace qel
