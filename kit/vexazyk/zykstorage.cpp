/*
 * Moves whole batches between the engine and their files, returning 0 or an error code from each
 * operation. A load first reads the batch into the engine and only then checks its number, taking
 * the record out again if another visible batch has the same one. Saving, reloading and deleting
 * go through the storage manager attached to the batch, so a batch without one is handled
 * separately in each. Unloading touches only the engine's record.
 */
#include "vexazyk/zykstorage.h"

#include <memory>

#include "trelby/os.h"
#include "trelby/variant.h"
#include "vexadriver/storage/vexastorage_file.h"
#include "vexazyk/zykcommon.h"

namespace qel {

using namespace zyk;

namespace {

// Building a u16string from a null pointer is undefined, so a null name gets a visible placeholder
// in the log.
std::u16string NameOrNull(const char16_t* name) { return name ? std::u16string(name) : u"<NULL>"; }

// How many batches of the engine carry this number; batches another thread holds are not seen.
// The engine compares each batch's number while it lists them, as a number: a load of many
// batches then takes one call per batch loaded instead of one for every batch already there.
int CountBatchesNumbered(const VexaDriver& driver, int number) {
  // The selector is created for this one query and must be deleted again before returning.
  _HSELECTOR* numbered = driver.CreateSelector();
  driver.SetSelector(numbered, A_BatchNumber, SELOP_Equal, CVariant(number));
  std::vector<_HVEXA*> batches;
  driver.GetChildList(nullptr, BatchSection, batches, numbered);
  driver.DeleteSelector(numbered);
  return static_cast<int>(batches.size());
}

}  // namespace

int ZykStorage::LoadBatch(VexaDriver& driver, const char16_t* fileName, _HVEXA*& batch) {
  CAutoCheckManager check(driver, true);
  const CLogIF& log = Log(driver);
  if (log.IsActive()) {
    log.Add("ZykBasicRecords::LoadBatch:");
    log.Add(u"\tFilename: " + NameOrNull(fileName));
  }
  batch = nullptr;
  int code = 0;
  VexaStorage_File storage(fileName, true);
  code = storage.Read(driver, batch);
  if (code == 0) {
    int number = 0;
    code = driver.GetAtty(batch, A_BatchNumber, number);
    // The batch just read is already in the engine and counts itself, so 1 means the number is
    // free. If a batch 7 was there before, loading another 7 gives 2 and the new one is removed.
    if (code == 0 && CountBatchesNumbered(driver, number) > 1) {
      driver.DeleteRecord(batch);
      batch = nullptr;
      code = ZYK_E_BATCHNUMBERINUSE;
    }
  }
  LogClosing(driver, "ZykBasicRecords::LoadBatch:", code);
  return code;
}

int ZykStorage::SaveBatch(VexaDriver& driver, _HVEXA* batch, const char16_t* fileName) {
  // Declared first and so destroyed last: the hold lasts until the write and the closing log line
  // are done.
  BatchHold hold(driver, batch);
  CAutoCheckManager check(driver, true);
  const CLogIF& log = Log(driver);
  if (log.IsActive()) {
    log.Add("ZykBasicRecords::SaveBatch:");
    log.Add("\tBatch: " + driver.ToStringID(batch));
    log.Add(u"\tFilename: " + NameOrNull(fileName));
  }
  int code = 0;
  std::unique_ptr<VexaStorageIF> manager = driver.StorageGetManager(batch);
  // A given name replaces whatever manager the batch has; with a null name an existing manager is
  // kept, and a new one is set only if there is none.
  if (!manager || fileName) code = driver.StorageSetManager(batch, VexaStorage_File(fileName, true));
  if (code == 0) code = driver.StorageWriteBatch(batch);
  LogClosing(driver, "ZykBasicRecords::SaveBatch:", code);
  return code;
}

int ZykStorage::DeleteBatch(VexaDriver& driver, _HVEXA*& batch, bool deleteImages) {
  CAutoCheckManager check(driver, true);
  const CLogIF& log = Log(driver);
  if (log.IsActive()) {
    log.Add("ZykBasicRecords::DeleteBatch:");
    log.Add("\tBatch: " + driver.ToStringID(batch));
    log.Add("\tDeleteImages: " + gcToString(deleteImages));
  }
  int code = 0;
  if (driver.GetRecordID(batch) != BatchSection) {
    code = VEXA_E_NOTBATCH;
  } else {
    code = driver.StorageDeleteBatch(batch, deleteImages);
    // A batch that has no storage can still be deleted from the engine. Any other storage error
    // leaves the record in place, so the caller keeps a usable handle.
    if (code == 0 || code == VEXA_E_NOSTORAGE) code = driver.DeleteRecord(batch);
  }
  LogClosing(driver, "ZykBasicRecords::DeleteBatch:", code);
  return code;
}

int ZykStorage::ReloadBatch(VexaDriver& driver, _HVEXA*& batch) {
  CAutoCheckManager check(driver, true);
  const CLogIF& log = Log(driver);
  if (log.IsActive()) {
    log.Add("ZykBasicRecords::ReloadBatch:");
    log.Add("\tBatch: " + driver.ToStringID(batch));
  }
  int code = 0;
  if (driver.GetRecordID(batch) != BatchSection) {
    code = VEXA_E_NOTBATCH;
  } else {
    std::unique_ptr<VexaStorageIF> manager = driver.StorageGetManager(batch);
    if (!manager) {
      code = VEXA_E_NOSTORAGE;
    } else {
      _HVEXA* fresh = nullptr;
      // The new copy is read before the old record is deleted, so a failed read leaves the
      // caller's batch as it was. Both copies are in the engine for a moment, which is why a
      // number count like LoadBatch's would not fit here.
      if (manager->Read(driver, fresh) != 0 || !fresh) {
        code = ZYK_E_RELOAD;
      } else {
        driver.DeleteRecord(batch);
        batch = fresh;
      }
    }
  }
  LogClosing(driver, "ZykBasicRecords::ReloadBatch:", code);
  return code;
}

int ZykStorage::UnloadBatch(VexaDriver& driver, _HVEXA*& batch) {
  CAutoCheckManager check(driver, true);
  const CLogIF& log = Log(driver);
  if (log.IsActive()) {
    log.Add("ZykStorage::UnloadBatch:");
    log.Add("\tBatch: " + driver.ToStringID(batch));
  }
  const int code = driver.GetRecordID(batch) != BatchSection ? VEXA_E_NOTBATCH : driver.DeleteRecord(batch);
  LogClosing(driver, "ZykStorage::UnloadBatch:", code);
  return code;
}

int ZykStorage::LoadAllBatches(VexaDriver& driver, std::vector<_HVEXA*>& batches) {
  CAutoCheckManager check(driver, true);
  LogLine(driver, "ZykBasicRecords::LoadAllBatches");
  batches.clear();
  int code = 0;
  os_findfile entry;
  const std::intptr_t search = os_findfirst(driver.GetFixedOptions().GetDataPath().c_str(), &entry);
  // A search that finds nothing is no error: the list stays empty and the code 0.
  if (search != -1) {
    do {
      if (entry.attrib & 0x10) continue;
      char16_t base[1024] = {0};
      os_splitpath(entry.name, nullptr, nullptr, base, nullptr);
      const std::string baseName = gcToString(base);
      VexaStorage_File storage(base, true);
      _HVEXA* batch = nullptr;
      const int read = storage.Read(driver, batch);
      // One unreadable file is logged and passed over without changing the result, so 0 does not
      // mean that every file was loaded.
      if (read != 0 || !batch) {
        LogLine(driver, "ZykBasicRecords::LoadAllBatches: error " + std::to_string(read) +
                            " while read batch from " + baseName);
        continue;
      }
      int number = 0;
      const int got = driver.GetAtty(batch, A_BatchNumber, number);
      // Unlike an unreadable file, a batch without a readable number ends the whole load. It is
      // still added to the list, so the caller has a handle to it.
      if (got != 0) {
        batches.push_back(batch);
        code = got;
        break;
      }
      // Of two files with the same number, the one the search finds first stays loaded.
      if (CountBatchesNumbered(driver, number) > 1) {
        driver.DeleteRecord(batch);
        LogLine(driver, "ZykBasicRecords::LoadAllBatches: batch number " + std::to_string(number) +
                            " already in use " + baseName);
        continue;
      }
      batches.push_back(batch);
    } while (os_findnext(search, &entry) == 0);
    // Reached after the break as well, so the search handle is closed on both ways out of the
    // loop.
    os_closefind(search);
  }
  LogClosing(driver, "ZykBasicRecords::LoadAllBatches:", code);
  return code;
}

}  // namespace qel
