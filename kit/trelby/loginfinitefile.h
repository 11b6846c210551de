// Log into one file that only grows; every line names its process and thread.
#pragma once

#include "trelby/logif.h"

namespace qel {

class TRELBY_API CLog_InfiniteFile : public CLogIF {
 public:
  CLog_InfiniteFile();
  CLog_InfiniteFile(const CLog_InfiniteFile& other);
  CLog_InfiniteFile& operator=(const CLog_InfiniteFile& other);
  ~CLog_InfiniteFile() override;

  void Add(const std::u16string& text) const override;
  void Add(const char16_t* text) const override;
  void Add(const std::string& text) const override;
  void Add(const char* text) const override;
  const char* GetDescription() const override;
  CLogIF* Clone() const override;

  // 0, 1011 for a null name, 13 for a read-only file, or the system's error of the probe.
  int SetFilename(const char16_t* name, bool deleteExisting);
  // Stores the name as given, without checks.
  void SetFilename(const std::u16string& name);
  const std::u16string& GetFilename() const;

 private:
  std::u16string m_filename;
};

}  // namespace qel
