// Log that sends each text as one datagram to a local socket, the mailslot's stand-in.
// A name of the form "\\.\mailslot\<name>" is the socket "<runtime dir>/mailslot/<name>"
// (runtime dir: $XDG_RUNTIME_DIR, else /tmp); any other name is the socket's path.
#pragma once

#include "trelby/logif.h"

namespace qel {

class TRELBY_API CLog_Win32Mailslot : public CLogIF {
 public:
  CLog_Win32Mailslot();
  CLog_Win32Mailslot(const CLog_Win32Mailslot& other);
  CLog_Win32Mailslot& operator=(const CLog_Win32Mailslot& other);
  ~CLog_Win32Mailslot() override;

  void Add(const std::u16string& text) const override;
  void Add(const char16_t* text) const override;
  void Add(const std::string& text) const override;
  void Add(const char* text) const override;
  const char* GetDescription() const override;
  CLogIF* Clone() const override;

  bool operator==(const CLog_Win32Mailslot& other) const;
  bool operator!=(const CLog_Win32Mailslot& other) const;

  bool SetNotificationData(HWND window, UINT message);
  bool GetNotificationStatus() const;
  void SetNotificationStatus(bool on);
  const std::u16string& GetMailslotName() const;
  void SetMailslotName(const std::u16string& name);

  // The socket path a mailslot name stands for (for the reading side).
  static std::string SocketPath(const std::u16string& name);

 private:
  void _Close() const;

  HWND m_window;
  UINT m_message;
  std::u16string m_name;
  bool m_notify;
  mutable int m_socket;
};

}  // namespace qel
