// Whole batches between a record engine and batch files: load one or all, save, reload,
// unload and delete.
#pragma once

#include <vector>

#include "vexadriver/driver/vexadriver.h"
#include "vexazyk/vexazykapi.h"

namespace qel {

enum ZykStorageCode : int {
  ZYK_E_BATCHNUMBERINUSE = 40010,
  ZYK_E_RELOAD = 40011,
};

class VEXAZYK_API ZykStorage {
 public:
  ZykStorage& operator=(const ZykStorage&) { return *this; }

  static int LoadBatch(VexaDriver& driver, const char16_t* fileName, _HVEXA*& batch);
  // A null name keeps the file the batch has, or names it after the batch number.
  static int SaveBatch(VexaDriver& driver, _HVEXA* batch, const char16_t* fileName);
  static int DeleteBatch(VexaDriver& driver, _HVEXA*& batch, bool deleteImages);
  static int ReloadBatch(VexaDriver& driver, _HVEXA*& batch);
  static int UnloadBatch(VexaDriver& driver, _HVEXA*& batch);
  static int LoadAllBatches(VexaDriver& driver, std::vector<_HVEXA*>& batches);
};

}  // namespace qel
