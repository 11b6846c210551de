// Log into a file rotated by size into numbered predecessors ("name_001.ext" newest).
#pragma once

#include "trelby/criticalsection.h"
#include "trelby/logif.h"

namespace qel {

class TRELBY_API CLog_RingFile : public CLogIF {
 public:
  CLog_RingFile();
  CLog_RingFile(const CLog_RingFile& other);
  CLog_RingFile& operator=(const CLog_RingFile& other);
  ~CLog_RingFile() override;

  void Add(const std::u16string& text) const override;
  void Add(const char16_t* text) const override;
  void Add(const std::string& text) const override;
  void Add(const char* text) const override;
  const char* GetDescription() const override;
  CLogIF* Clone() const override;

  // 0, 1011 for a null name, 13 for a read-only file, or the system's error of the probe.
  int SetFilename(const char16_t* name, bool deleteExisting);
  const std::u16string& GetFilename() const;
  // Size in MiB at which the file rotates.
  unsigned int GetRingfileSize() const;
  void SetRingfileSize(unsigned int mebibytes);
  unsigned int GetKeepFilesCount() const;
  void SetKeepFilesCount(unsigned int count);

 private:
  void _HandleRingMode() const;
  void _Close() const;

  std::u16string m_filename;
  unsigned int m_ringfileSize;
  unsigned int m_keepFiles;
  mutable struct TextStream* m_file;
  CCriticalSection::_handle_t m_lock;
  mutable unsigned int m_written;
};

}  // namespace qel
