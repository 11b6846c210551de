// Batches: created here, requested from the order server or loaded from the data folder; saved,
// sent, given back or destroyed; and the dated trash copy of a file that is given up.
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "linkwell/lwcommon.h"
#include "trelby/variant.h"
#include "vexadriver/storage/vexastorage_file.h"
#include "vexazyk/zykatty.h"
#include "vexazyk/zykcomm.h"
#include "vexazyk/zykinfo.h"
#include "vexazyk/zykrecords.h"
#include "vexazyk/zykstorage.h"

namespace qel::lw {

namespace {

enum : int {
  kBatchNumber = 11,
  kImageID = 48,
  kFilmSizeWidth = 73,
  kFilmCategory = 74,
  kPhotofinishingMode = 223,
  kThumbnailID = 11004,
};

}  // namespace

// Best effort: nothing is reported, so a failed copy does not stop the operation that gives the
// file up. There is one folder per local calendar day.
void CopyToTrash(const std::u16string& source) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return;
  char name[64];
  // On 5 March 2024 this gives "\2024-03-05". The zero padding makes folder names sort by date,
  // and the eleven characters pass the cut to 15 below unchanged.
  std::snprintf(name, sizeof name, "\\%d-%.2d-%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const std::u16string folder =
      Driver().GetFixedOptions().GetDeletePath() + Widen(std::string(name).substr(0, 15));
  struct os_stat st;
  if (os_stat(folder.c_str(), &st) != 0) os_mkdir(folder.c_str());
  // Both separators are accepted, and a source without either is taken as a bare file name.
  const std::size_t slash = source.find_last_of(u"\\/");
  const std::u16string file = slash == std::u16string::npos ? source : source.substr(slash + 1);
  const std::u16string target = folder + u"\\" + file;
  // A copy of the same name from earlier that day is made readable and writable for its owner and
  // then removed, so the latest copy takes its place. When there is none, these two calls have
  // nothing to act on and their results are ignored.
  os_chmod(target.c_str(), 0x0100 | 0x0080);
  os_unlink(target.c_str());
  os_copyfile(source.c_str(), target.c_str());
}

// A null file name means a normal save, whose storage stays attached to the batch. Any other
// pointer, even to an empty string, means a save under another name, after which the batch must
// get its former storage back.
int SaveBatchCommon(_HVEXA* batch, const char16_t* fileName) {
  if (!IsStarted()) return 4;
  Log("\tSaving batch...");
  try {
    if (!IsRecord(batch, BatchSection)) LW_FAIL(100);
    VexaStorage_File storage(fileName ? fileName : u"", true);
    std::unique_ptr<VexaStorageIF> earlier;
    // Must be fetched before the new storage is set below, which takes its place on the batch.
    if (fileName) earlier = Driver().StorageGetManager(batch);
    // A batch saved under another name keeps its own storage, or gets the one SaveBatch gives.
    auto restore = [&] {
      if (!fileName) return;
      if (earlier)
        Driver().StorageSetManager(batch, *earlier);
      else
        Driver().StorageSetManager(batch, VexaStorage_File(u"", true));
    };
    if (Driver().StorageSetManager(batch, storage) != 0) LW_FAIL(12);
    if (Driver().StorageWriteBatch(batch) != 0) {
      // The former storage is put back before failing as well, so that a failed save under another
      // name does not redirect the next ordinary save.
      restore();
      LW_FAIL(12);
    }
    restore();
    return 0;
  } catch (const CError& e) {
    // The caller learns only 2, so the log line is the one place where the precise code, such as
    // 100 or 12, can be found.
    Log("\t\t...failed. Errorcode: " + e.ToString());
    return 2;
  } catch (...) {
    Log("\t\t...failed. Unspecified error.");
    return 2;
  }
}

}  // namespace qel::lw

using namespace qel;
using namespace qel::lw;

namespace {

// The file name comes from the batch number: batch 1234 is looked for as 1234.b00 in the data
// folder. If the number cannot be read, no copy is made.
void TrashBatchFile(_HVEXA* batch) {
  std::u16string number;
  if (ZykAtty::GetAtty(Driver(), batch, kBatchNumber, number) != 0) return;
  CopyToTrash(Driver().GetFixedOptions().GetDataPath() + u"\\" + number + u".b00");
}

// Collects the image and thumbnail references of all frames and deletes them in one request. Three
// frames of which two have thumbnails give five references; missing or empty ones are left out. It
// reads the frames, so it has to run while the batch record still exists.
void DeleteBatchServerImages(_HVEXA* batch) {
  std::vector<_HVEXA*> frames;
  ZykInfo::GetChildList(Driver(), batch, FrameSection, frames, nullptr);
  std::vector<std::u16string> references;
  for (_HVEXA* frame : frames)
    for (int id : {static_cast<int>(kImageID), static_cast<int>(kThumbnailID)}) {
      std::u16string reference;
      if (ZykAtty::GetAtty(Driver(), frame, id, reference) == 0 && !reference.empty())
        references.push_back(reference);
    }
  ZykComm::DeleteServerImages(Driver(), Client(), references);
}

// A null pointer means that the criterion is not used, which is why the numbers come as pointers
// too. A paper surface may only be given together with a work type, since that branch dereferences
// the work type without testing it.
int RequestBatchCommon(const int* batchNumber, const int* workType, const int* paperSurface,
                       const char16_t* dealerKey, const char16_t* orderKey, HBATCH* batch) {
  if (!IsStarted()) return 4;
  int known = batchNumber ? *batchNumber : 0;
  Log("RequestBatch...");
  return Guarded([&] {
    if (!batch) LW_FAIL(2);
    *batch = nullptr;
    if (workType && (*workType < 1 || *workType > 126)) LW_FAIL(8);
    _HVEXA* received = nullptr;
    int code;
    if (paperSurface)
      code = ZykComm::RequestBatch(Driver(), Client(), *workType, nullptr, paperSurface, nullptr, received);
    else
      code = ZykComm::RequestBatch(Driver(), Client(), batchNumber, nullptr, nullptr, nullptr, dealerKey,
                                   nullptr, orderKey, workType, received);
    *batch = reinterpret_cast<HBATCH>(received);
    if (code != 0) LW_FAIL(1);
    // Only a request by number knows the number beforehand. For the others, and for a request for
    // number 0, it is read from the batch that arrived, because the table is keyed by it.
    if (known == 0 && ZykAtty::GetAtty(Driver(), received, kBatchNumber, known) != 0) LW_FAIL(3);
    G().table.AddBatch(known, CBatchTableFile::Requested);
    Log("\tnew batchhandle:" + HandleText(received));
    return 0;
  });
}

// Gives a requested batch back or destroys a local one, depending on the flag. The origin in the
// table decides which is allowed: destroying a requested batch gives 103, giving back a local one
// 102. Any other origin answers 0 and changes nothing.
int ReleaseBatch(HBATCH* batch, bool destroy) {
  if (!IsStarted()) return 4;
  return Guarded([&] {
    _HVEXA* handle = batch ? H(*batch) : nullptr;
    if (!IsRecord(handle, BatchSection)) LW_FAIL(100);
    int number = 0;
    if (ZykAtty::GetAtty(Driver(), handle, kBatchNumber, number) != 0) LW_FAIL(3);
    int code = 0;
    switch (G().table.GetOrigin(number)) {
      case CBatchTableFile::Requested:
        if (destroy) {
          code = 103;
        } else {
          _HVEXA* given = handle;
          code = Client().UnrequestBatch(Driver(), given, false, 0, 0);
        }
        break;
      case CBatchTableFile::Local:
        if (!destroy) {
          code = 102;
        } else {
          // The server images go first, because their references are stored in the frames of the
          // batch that the next step deletes.
          DeleteBatchServerImages(handle);
          _HVEXA* doomed = handle;
          code = ZykStorage::DeleteBatch(Driver(), doomed, true);
        }
        break;
      default:
        return 0;
    }
    if (code != 0) LW_FAIL(code);
    // Reached only on success. After a failure the entry keeps its origin, so the call can be
    // repeated.
    G().table.RemoveBatch(number);
    return 0;
  });
}

}  // namespace

extern "C" {

LINKWELL_API int RequestBatchNumbers(int workType, int* numbers, unsigned int capacity, unsigned int* count) {
  Log("RequestBatchNumbers of Worktype " + gcToString(workType));
  const int code = Guarded([&] {
    if (workType < 1 || workType > 126) LW_FAIL(8);
    if (!IsStarted()) LW_FAIL(4);
    if (!count || (!numbers && capacity)) LW_FAIL(2);
    *count = 0;
    // The buffer is cleared before the server is asked, so after a failure the caller finds zeros
    // and not old numbers.
    for (unsigned int i = 0; i < capacity; ++i) numbers[i] = 0;
    std::vector<int> list;
    // An unreachable server is a failure, not a server without batches.
    if (const int requested = Client().RequestWorkTypeList(workType, list)) LW_FAIL(requested);
    *count = static_cast<unsigned int>(list.size());
    // The count is already set at this point. With room for two and five batches waiting, the
    // caller gets count 5 and a buffer of zeros.
    if (capacity < list.size()) LW_FAIL(6);
    for (std::size_t i = 0; i < list.size(); ++i) numbers[i] = list[i];
    return 0;
  });
  // All failures become 2. A count larger than the capacity tells a caller that the buffer was too
  // small.
  return code == 0 ? 0 : 2;
}

LINKWELL_API int GetLocalBatchNumbers(int* numbers, unsigned int capacity, unsigned int* count) {
  if (!IsStarted()) return 4;
  Log("GetLocalBatchNumbers...");
  return Guarded([&] {
    if (!count || (!numbers && capacity)) LW_FAIL(2);
    *count = static_cast<unsigned int>(G().table.GetCount());
    if (capacity < *count) LW_FAIL(6);
    if (!G().table.GetBatchNumbers(numbers, capacity)) LW_FAIL(2);
    return 0;
  });
}

LINKWELL_API int LoadLocalBatch(int batchNumber, HBATCH* batch) {
  if (!IsStarted()) return 4;
  Log("LoadLocalBatch with the Batchnumber " + gcToString(batchNumber));
  try {
    if (!batch) return 2;
    _HVEXA* loaded = nullptr;
    // The name carries no folder; for batch 1234 it is 1234.b00. The table is neither consulted
    // nor changed by loading.
    const std::u16string name = Widen(std::to_string(batchNumber)) + u".b00";
    const int code = ZykStorage::LoadBatch(Driver(), name.c_str(), loaded);
    *batch = reinterpret_cast<HBATCH>(loaded);
    if (code != 0) {
      *batch = nullptr;
      Log("\t...failed. " + CError(code, "").ToString());
      return code;
    }
    Log("\tnew batchhandle:" + HandleText(loaded));
    return 0;
  } catch (...) {
    Log("\t...failed. Unspecified error.");
    return 2;
  }
}

LINKWELL_API int RequestBatchBN(int batchNumber, HBATCH* batch) {
  return RequestBatchCommon(&batchNumber, nullptr, nullptr, nullptr, nullptr, batch);
}

LINKWELL_API int RequestBatchDN(int dealerNumber, HBATCH* batch) {
  // The server takes this key as text, so 4711 is passed as its decimal digits. The string must
  // outlive the call because only its pointer is handed on.
  const std::u16string key = Widen(std::to_string(dealerNumber));
  return RequestBatchCommon(nullptr, nullptr, nullptr, key.c_str(), nullptr, batch);
}

LINKWELL_API int RequestBatchOID(int orderIdentification, HBATCH* batch) {
  const std::u16string key = Widen(std::to_string(orderIdentification));
  return RequestBatchCommon(nullptr, nullptr, nullptr, nullptr, key.c_str(), batch);
}

LINKWELL_API int RequestBatchWT(int workType, HBATCH* batch) {
  return RequestBatchCommon(nullptr, &workType, nullptr, nullptr, nullptr, batch);
}

LINKWELL_API int RequestBatchWTEx(int workType, int paperSurface, HBATCH* batch) {
  return RequestBatchCommon(nullptr, &workType, &paperSurface, nullptr, nullptr, batch);
}

LINKWELL_API int SaveBatch(HBATCH batch) { return SaveBatchCommon(H(batch), nullptr); }

LINKWELL_API int SaveBatchAs(HBATCH batch, const char16_t* fileName, LW_FileFormat) {
  // Null becomes an empty string so that SaveBatchCommon still treats this as a save under another
  // name and restores the storage. Passing null through would make it an ordinary save.
  return SaveBatchCommon(H(batch), fileName ? fileName : u"");
}

LINKWELL_API int SendBatch(HBATCH* batch) {
  if (!IsStarted()) return 4;
  Log("SendBatch, Batchhandle: " + HandleText(batch ? *batch : nullptr));
  return Guarded([&] {
    _HVEXA* handle = batch ? H(*batch) : nullptr;
    if (!IsRecord(handle, BatchSection)) LW_FAIL(100);
    int number = 0;
    // Read before sending, because the table entry is removed by number afterwards, when the
    // record can no longer be counted on.
    if (ZykAtty::GetAtty(Driver(), handle, kBatchNumber, number) != 0) LW_FAIL(3);
    // Copied before the send, while the number that names the file can still be read from the
    // record. If the send then fails, the copy remains in the trash folder.
    if (!G().noTrash) TrashBatchFile(handle);
    _HVEXA* sent = handle;
    if (ZykComm::SendBatch(Driver(), Client(), sent, false) != 0) LW_FAIL(11);
    G().table.RemoveBatch(number);
    *batch = nullptr;
    return 0;
  });
}

LINKWELL_API int CreateBatch(int filmSizeWidth, int filmCategory, int photofinishingMode, HBATCH* batch) {
  if (!IsStarted()) return 4;
  Log("CreateBatch...");
  return Guarded([&] {
    if (filmSizeWidth < 0 || filmSizeWidth > 12) LW_FAIL(105);
    if (filmCategory < 0 || filmCategory > 3) LW_FAIL(104);
    if (photofinishingMode < 0 || photofinishingMode > 1) LW_FAIL(106);
    if (!batch) LW_FAIL(2);
    *batch = nullptr;
    _HVEXA* created = nullptr;
    // From here on a record exists that the caller does not know of, so the number, the
    // attributes, the first order and the first save are all handled inside the block that removes
    // it on failure.
    if (ZykRecords::CreateBatch(Driver(), Client(), created) != 0) LW_FAIL(2);
    int number = 0;
    try {
      VexaDriver& d = Driver();
      if (ZykAtty::SetAtty(d, created, kFilmSizeWidth, filmSizeWidth) != 0 ||
          ZykAtty::SetAtty(d, created, kFilmCategory, filmCategory) != 0 ||
          ZykAtty::SetAtty(d, created, kPhotofinishingMode, photofinishingMode) != 0 ||
          ZykAtty::GetAtty(d, created, kBatchNumber, number) != 0)
        LW_FAIL(2);
      _HVEXA* order = nullptr;
      if (ZykRecords::CreateOrder(d, created, order) != 0) LW_FAIL(2);
      if (d.StorageSetManager(created, VexaStorage_File(u"", true)) != 0 || d.StorageWriteBatch(created) != 0)
        LW_FAIL(12);
    } catch (...) {
      // The caller never gets the half-made batch, so nothing else would remove it.
      Driver().DeleteRecord(created);
      throw;
    }
    // Entered only after the file has been written, so a creation that failed leaves no entry
    // behind. The local origin is what later lets DestroyBatch accept the batch.
    G().table.AddBatch(number, CBatchTableFile::Local);
    *batch = reinterpret_cast<HBATCH>(created);
    Log("\tnew batchhandle:" + HandleText(created));
    return 0;
  });
}

LINKWELL_API int UnrequestBatch(HBATCH* batch) {
  Log("UnrequestBatch, Batchhandle: " + HandleText(batch ? *batch : nullptr));
  return ReleaseBatch(batch, false);
}

LINKWELL_API int DestroyBatch(HBATCH* batch) {
  Log("DestroyBatch, Batchhandle: " + HandleText(batch ? *batch : nullptr));
  return ReleaseBatch(batch, true);
}

}  // extern "C"
