// Keeps batches in a file in the binary batch form (".b00").
#pragma once

#include <string>
#include <vector>

#include "vexadriver/storage/vexastorageif.h"

namespace qel {

class CBinaryBuffer;

class VEXADRIVER_API VexaStorage_File : public VexaStorageIF {
 public:
  // An empty name (or null) names the file after the batch number; with completeName the name gets
  // the data folder and the extension ".b00" when it lacks them.
  VexaStorage_File(const char16_t* fileName, bool completeName);
  VexaStorage_File(const VexaStorage_File& other);
  VexaStorage_File& operator=(const VexaStorage_File& other);
  ~VexaStorage_File() override;
  bool operator==(const VexaStorage_File& other) const { return m_fileName == other.m_fileName; }
  bool operator!=(const VexaStorage_File& other) const { return !(*this == other); }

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

  std::u16string m_fileName;
  bool m_completeName = true;
  bool m_completed = false;
};

}  // namespace qel
