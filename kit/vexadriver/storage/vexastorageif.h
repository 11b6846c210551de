// A batch's storage manager: reads batches from, writes them to and deletes their file.
#pragma once

#include <vector>

#include "vexadriver/vexaapi.h"

namespace qel {

class VexaDriver;
struct _HVEXA;

class VEXADRIVER_API VexaStorageIF {
 public:
  VexaStorageIF() = default;
  VexaStorageIF(const VexaStorageIF&) = default;
  VexaStorageIF& operator=(const VexaStorageIF&) = default;
  virtual ~VexaStorageIF() = default;

  virtual int Read(VexaDriver& driver, _HVEXA*& batch) = 0;
  virtual int Read(VexaDriver& driver, std::vector<_HVEXA*>& batches) = 0;
  virtual int Write(VexaDriver& driver, _HVEXA* const batch) = 0;
  virtual int Write(VexaDriver& driver, const std::vector<_HVEXA*>& batches) = 0;
  virtual int Delete(VexaDriver& driver, _HVEXA* const batch) = 0;
  virtual int Delete(VexaDriver& driver, const std::vector<_HVEXA*>& batches) = 0;
  // A new copy; the caller owns it.
  virtual VexaStorageIF* Clone() const = 0;
};

}  // namespace qel
