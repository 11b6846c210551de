// Who saved a job, where, when and with which program version.
#pragma once

#include <memory>

#include "win32/cstring.h"
#include "win32/types.h"

class Archive;

class CUsageRecord {
 public:
  // Fills every field from the running program and the system.
  void Fill();
  void Clear();
  bool IsEmpty() const { return m_empty; }

  CString AppTitle;
  CString Version;
  CString ComputerName;
  CString UserName;
  double Time = 0.0;  // local time as an OLE date

 private:
  friend Archive& ReadUsageRecord(Archive& ar, CUsageRecord& record);
  bool m_empty = true;
};

Archive& ReadUsageRecord(Archive& ar, CUsageRecord& record);
Archive& WriteUsageRecord(Archive& ar, const CUsageRecord& record);

// The version resource of a program file.
class CVersionInfo {
 public:
  bool Load(const CString& file);
  // Empty when the value is missing or empty.
  CString GetString(const CString& name) const;
  // Null when no resource is loaded.
  const void* GetBlock() const { return m_block.get(); }

  WORD m_language = 0;
  WORD m_codePage = 0;

 private:
  std::unique_ptr<BYTE[]> m_block;
};
