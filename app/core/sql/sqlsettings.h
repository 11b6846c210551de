// The job-database connection settings: edited by the connection dialog, loaded from and saved
// to the profile with the program's options.
#pragma once

#include "win32/cstring.h"

class CWinAppProfile;

struct CSqlSettings {
  // A host, or a host, a colon and a port.
  CString m_server;
  CString m_userName;
  CString m_password;
  CString m_databaseName = u"velmora";
  bool m_rememberPassword = false;

  // Section "Settings": "SQL\Host", "SQL\Username", "SQL\Password", "SQL\DbName". The password
  // is kept sealed with the user's secret key; the remember flag is on exactly when one was read.
  void Load(const CWinAppProfile& profile);
  // Empty texts remove their values; the password is written only while it is remembered, and
  // only in its sealed form (when it cannot be sealed it is not written at all).
  void Save(CWinAppProfile& profile) const;

  bool operator==(const CSqlSettings&) const = default;
};

// The season, workspace and account the job selection opened last; loaded and saved with the
// program's options.
struct CSqlLastOpen {
  static inline int Season = 0;
  static inline int Workspace = 0;
  static inline int Account = 0;
};

// The process-wide settings the connect sequence uses.
CSqlSettings& GetSqlSettings();
