// Keeps batches in a file in the readable text dump (".txt").
#pragma once

#include <string>
#include <vector>

#include "vexadriver/storage/vexastorageif.h"

namespace qel {

class CBinaryBuffer;

class VEXADRIVER_API VexaStorage_TextFile : public VexaStorageIF {
 public:
  VexaStorage_TextFile();
  // An empty name (or null) names the file after the batch number; with completeName the name gets
  // the data folder and the extension ".txt" when it lacks them.
  VexaStorage_TextFile(const char16_t* fileName, bool completeName);
  VexaStorage_TextFile(const VexaStorage_TextFile& other);
  VexaStorage_TextFile& operator=(const VexaStorage_TextFile& other);
  ~VexaStorage_TextFile() override;
  bool operator==(const VexaStorage_TextFile& other) const { return m_fileName == other.m_fileName; }
  bool operator!=(const VexaStorage_TextFile& other) const { return !(*this == other); }

  int Read(VexaDriver& driver, _HVEXA*& batch) override;
  int Read(VexaDriver& driver, std::vector<_HVEXA*>& batches) override;
  int Write(VexaDriver& driver, _HVEXA* const batch) override;
  int Write(VexaDriver& driver, const std::vector<_HVEXA*>& batches) override;
  int Delete(VexaDriver& driver, _HVEXA* const batch) override;
  int Delete(VexaDriver& driver, const std::vector<_HVEXA*>& batches) override;
  VexaStorageIF* Clone() const override;

  const std::u16string& GetFileName() const { return m_fileName; }

 private:
  void _HandleFilename(VexaDriver& driver);
  int _Vexa2Text(VexaDriver& driver, const std::vector<_HVEXA*>& batches, CBinaryBuffer& buffer);
  int _Text2Vexa(VexaDriver& driver, std::vector<_HVEXA*>& batches, const CBinaryBuffer& buffer);
  int _collectAttiesOfLevel(VexaDriver& driver, const _HVEXA* record, CBinaryBuffer& buffer, int indent);

  std::u16string m_fileName;
  bool m_completeName = true;
  bool m_completed = false;
};

}  // namespace qel
