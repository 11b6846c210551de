// The client's field builders and its requests: identification, batches, rolls, pictures,
// time, work-type lists, attribute definitions and giving batches back.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "trelby/error.h"
#include "trelby/os.h"
#include "trelby/variant.h"
#include "vexacomm/vexacommclient.h"
#include "vexacomm/vexacommcodes.h"
#include "vexacomm/vexacommimageref.h"
#include "vexacomm/vexacommnumberpool.h"
#include "vexadriver/storage/vexastorage_file.h"

namespace qel {

namespace {

// The selector searches in RequestBatch and UnrequestBatch and the GetAtty read all go through
// this one index, so searching by number and reading the number back always concern the same
// attribute.
constexpr int kAttyBatchNumber = 11;

// Both steps use the swapping calls, so data counts as handed over once this returns. No caller
// here reads its buffer afterwards, and a new caller should not either.
void AddBytes(VexaCommMsg& msg, dfkey_t key, CBinaryBuffer& data) {
  VexaCommDataField field;
  field.SetSwapped(key, data);
  msg.AddDataFieldSwap(field);
}

// Appends a text field; false for a missing or empty text, which the server cannot use.
bool AddText(VexaCommMsg& msg, dfkey_t key, const char* text) {
  // The null test comes first so that Append never sees a null pointer. When this returns false,
  // msg has gained no field.
  CBinaryBuffer data;
  if (!text || !data.Append(text)) return false;
  AddBytes(msg, key, data);
  return true;
}

// Pointer and size are used because field data need not end in a zero byte. Zero bytes inside the
// field stay in the string; callers that go on through c_str() cut the text at the first one.
std::string FieldText(const VexaCommDataField& field) {
  return std::string(reinterpret_cast<const char*>(field.GetData().GetData()), field.GetData().GetSize());
}

// Adding a null char pointer to a std::string is undefined, so optional texts pass through here
// before they are logged.
const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

// Declared ahead of its definition at the end, because AddFileData needs it. It stands outside the
// unnamed namespace and so can be linked from the client's other sources.
std::string VexaCommOsPath(const std::u16string& path);

// ---- field builders ----

void VexaCommClient::AddIdentification(VexaCommMsg& msg) {
  // Both fields are taken from one copy of the options. The equipment field is the type number
  // with the description directly behind it and no separator: type 5 with description "AB" goes
  // out as "5AB".
  const VexaCommClientVariableOptions vo = m_variableOptions;
  AddText(msg, DFKEY_MI, gcToString(vo.GetMachineID()).c_str());
  AddText(msg, DFKEY_ET, (gcToString(vo.GetEquipmentType()) + vo.GetETDescription()).c_str());
}

// The fixed 0 lets callers chain this into rc like the other builders.
int VexaCommClient::AddBatchnumber(VexaCommMsg& msg, const int& batchNumber) {
  AddText(msg, DFKEY_BN, gcToString(batchNumber).c_str());
  return 0;
}

// Like the text builders below, this answers a null or empty text with an error code of its own,
// so the caller can tell which criterion was unusable. The request functions call it only for
// non-null pointers: null means the criterion is not used, while "" ends the request before
// anything is sent.
int VexaCommClient::AddFilmID135(VexaCommMsg& msg, const char* text) {
  return AddText(msg, DFKEY_FN, text) ? 0 : VEXACOMM_E_FILMID135;
}
int VexaCommClient::AddFilmID240(VexaCommMsg& msg, const char* text) {
  return AddText(msg, DFKEY_FI, text) ? 0 : VEXACOMM_E_FILMID240;
}
int VexaCommClient::AddCartridgeID(VexaCommMsg& msg, const char* text) {
  return AddText(msg, DFKEY_CI, text) ? 0 : VEXACOMM_E_CARTRIDGEID;
}
int VexaCommClient::AddDealerNumber(VexaCommMsg& msg, const char* text) {
  return AddText(msg, DFKEY_DN, text) ? 0 : VEXACOMM_E_DEALERNUMBER;
}
int VexaCommClient::AddEnvelopeNumber(VexaCommMsg& msg, const char* text) {
  return AddText(msg, DFKEY_EN, text) ? 0 : VEXACOMM_E_ENVELOPENUMBER;
}
int VexaCommClient::AddOrderIdentification(VexaCommMsg& msg, const char* text) {
  return AddText(msg, DFKEY_OR, text) ? 0 : VEXACOMM_E_ORDERID;
}
int VexaCommClient::AddWorkType(VexaCommMsg& msg, int workType) {
  return AddText(msg, DFKEY_WT, gcToString(workType).c_str()) ? 0 : VEXACOMM_E_WORKTYPE;
}

// Takes over the caller's buffer through AddBytes; treat data as spent after the call.
int VexaCommClient::AddFileData(VexaCommMsg& msg, CBinaryBuffer& data) {
  AddBytes(msg, DFKEY_FD, data);
  return 0;
}

// Reads the whole file into memory and adds it as one field. msg is changed only after the read
// has fully succeeded, so each error return leaves it as it was.
int VexaCommClient::AddFileData(VexaCommMsg& msg, const char16_t* fileName) {
  if (!fileName || !*fileName) return VEXACOMM_E_NOFILENAME;
  struct os_stat st;
  // A path that exists but lacks this mode bit is refused with the same code as one that cannot be
  // examined.
  if (os_stat(fileName, &st) != 0 || !(st.mode & 0x8000)) return VEXACOMM_E_FILEOPEN;
  std::FILE* f = std::fopen(VexaCommOsPath(fileName).c_str(), "rb");
  if (!f) return VEXACOMM_E_FILEOPEN;
  CBinaryBuffer data;
  // An empty file skips both the allocation and the read and is added as an empty field. Otherwise
  // fread must deliver exactly the size found above, so a file that shrinks in between ends as a
  // read error.
  bool ok = st.size == 0 || data.SetSize(st.size);
  if (ok && st.size) ok = std::fread(data.GetData(), 1, st.size, f) == st.size;
  // Closed before the result is looked at, so the failure return does not leak the handle.
  std::fclose(f);
  if (!ok) return VEXACOMM_E_FILEREAD;
  AddBytes(msg, DFKEY_FD, data);
  return 0;
}

// Machine 0 stands for this station: 0 sends the configured machine ID, while 12 sends "12".
int VexaCommClient::AddUnrequestForMachineID(VexaCommMsg& msg, int machineID) {
  AddText(msg, DFKEY_MR, gcToString(machineID == 0 ? m_variableOptions.GetMachineID() : machineID).c_str());
  return 0;
}

// Follows the same convention as the machine ID: 0 is replaced by the configured equipment type,
// and another value is sent as given.
int VexaCommClient::AddUnrequestForEquipmentType(VexaCommMsg& msg, int equipmentType) {
  AddText(msg, DFKEY_TQ,
          gcToString(equipmentType == 0 ? m_variableOptions.GetEquipmentType() : equipmentType).c_str());
  return 0;
}

// ---- requests ----

int VexaCommClient::SendIdentification(const VexaDriver&) {
  CLogIF& log = GetLogger();
  if (log.IsActive()) {
    log.Add("VexaCommClient::SendIdentification:");
    log.Add("\tServer : " + m_fixedOptions.GetVrkHost());
    log.Add("\tService: " + m_fixedOptions.GetVrkService());
  }
  VexaCommMsg request, answer;
  request.SetKey(MSGKEY_ER);
  AddIdentification(request);
  int rc = SendCmd(request, answer);
  if (rc == 0 && !CheckForConfirmation(answer)) rc = VEXACOMM_E_NOTCONFIRMED;
  LogResult("VexaCommClient::SendIdentification", rc);
  return rc;
}

// Asks only whether the server replies at all. The message carries no identification, and both
// MSGKEY_CM and MSGKEY_NC count as success, which is why CheckForConfirmation is not used here. A
// SendCmd error is passed on unchanged; another answer key gives VEXACOMM_E_CONNTEST.
int VexaCommClient::CheckConnection(unsigned int connectionTimeOut) {
  VexaCommMsg request, answer;
  request.SetKey(MSGKEY_ER);
  AddText(request, DFKEY_ST, "ConnectionTest");
  int rc = SendCmd(request, answer, connectionTimeOut);
  if (rc != 0) return rc;
  return answer.GetKey() == MSGKEY_CM || answer.GetKey() == MSGKEY_NC ? 0 : VEXACOMM_E_CONNTEST;
}

// Tests IsActive itself, so callers can report each result without a check of their own.
void VexaCommClient::LogResult(const char* operation, int rc) {
  CLogIF& log = GetLogger();
  if (!log.IsActive()) return;
  log.Add(rc == 0 ? std::string(operation) + ": Succeeded"
                  : std::string(operation) + ": Failed, ErrorCode=" + std::to_string(rc));
}

// Empties the list as well as deleting the batches, so the caller is not left with handles to
// deleted records.
void VexaCommClient::RemoveBatches(VexaDriver& driver, std::vector<_HVEXA*>& batches) {
  for (_HVEXA*& batch : batches) {
    // The storage call works on a copy of the handle, so DeleteRecord still gets the original
    // whatever happens to the copy. Storage goes first, while the record still exists. The false
    // is the argument UnrequestBatch fills from deleteImages, so images are kept.
    _HVEXA* doomed = batch;
    driver.StorageDeleteBatch(doomed, false);
    driver.DeleteRecord(batch);
  }
  batches.clear();
}

// Each null criterion is left out of the request. The call runs in three stages: build and send,
// turn the answer into a batch, then replace older local copies and store the new one. On success
// batches holds exactly one handle; on every failure it is empty.
int VexaCommClient::RequestBatch(VexaDriver& driver, const int* batchNumber, const char* filmID135,
                                 const char* filmID240, const char* cartridgeID, const char* dealerNumber,
                                 const char* envelopeNumber, const char* orderIdentification,
                                 const int* workType, VexaVersion& version, _HVEXA** templateBatch,
                                 std::vector<_HVEXA*>& batches) {
  version = VexaVersion();
  batches.clear();
  CLogIF& log = GetLogger();
  if (log.IsActive()) {
    log.Add("VexaCommClient::RequestBatch:");
    log.Add(std::string("\tpBatchNumber: ") + (batchNumber ? gcToString(*batchNumber) : ""));
    log.Add(std::string("\tpFilmID135: ") + OrEmpty(filmID135));
    log.Add(std::string("\tpFilmID240: ") + OrEmpty(filmID240));
    log.Add(std::string("\tpCartridgeID: ") + OrEmpty(cartridgeID));
    log.Add(std::string("\tpDealerNumber: ") + OrEmpty(dealerNumber));
    log.Add(std::string("\tpEnvelopeNumber: ") + OrEmpty(envelopeNumber));
    log.Add(std::string("\tpOrderIdentification: ") + OrEmpty(orderIdentification));
    log.Add(std::string("\tpWorkType: ") + (workType ? gcToString(*workType) : ""));
    log.Add("\tServer : " + m_fixedOptions.GetVrkHost());
    log.Add("\tService: " + m_fixedOptions.GetVrkService());
  }
  int rc = 0;
  VexaCommMsg request, answer;
  request.SetKey(MSGKEY_RB);
  AddIdentification(request);
  // From here rc works as a chain: the first builder that fails stops the rest, and the request is
  // then dropped unsent.
  if (batchNumber) rc = AddBatchnumber(request, *batchNumber);
  if (!rc && filmID135) rc = AddFilmID135(request, filmID135);
  if (!rc && filmID240) rc = AddFilmID240(request, filmID240);
  if (!rc && cartridgeID) rc = AddCartridgeID(request, cartridgeID);
  if (!rc && dealerNumber) rc = AddDealerNumber(request, dealerNumber);
  if (!rc && envelopeNumber) rc = AddEnvelopeNumber(request, envelopeNumber);
  if (!rc && orderIdentification) rc = AddOrderIdentification(request, orderIdentification);
  if (!rc && workType) {
    rc = AddWorkType(request, *workType);
    // A template is sent only along with a work type, and only if both the pointer and the handle
    // behind it are set. Its raw image travels as the file data of the request.
    if (!rc && templateBatch && *templateBatch) {
      CBinaryBuffer image;
      rc = driver.RawWrite(std::vector<_HVEXA*>{*templateBatch}, image);
      if (!rc) rc = AddFileData(request, image);
    }
  }
  if (rc) {
    LogResult("VexaCommClient::RequestBatch", rc);
    return rc;
  }
  rc = SendCmd(request, answer);
  if (!rc && !CheckForConfirmation(answer)) rc = VEXACOMM_E_NOTCONFIRMED;
  if (!rc) {
    CBinaryBuffer image;
    std::string number;
    // The whole answer is scanned before anything is used, so the file data and the batch number
    // may arrive in either order.
    for (int i = 0; i < answer.GetDataFieldCount(); ++i) {
      const VexaCommDataField& field = answer.GetDataField(static_cast<unsigned>(i));
      if (field.GetKey() == DFKEY_FD) image = field.GetData();
      if (field.GetKey() == DFKEY_BN) number += FieldText(field);
    }
    // The answer is turned into a batch and checked before any older local copy goes, so a
    // bad answer never costs the copy the station already has.
    if (number.empty()) {
      log.Add("\tError: Answer contains no BatchNumber");
      rc = VEXACOMM_E_BADBATCHANSWER;
    } else if (int created = driver.RawCreate(image, version, batches)) {
      log.Add("\tError: RawCreate failed, ErrorCode=" + std::to_string(created));
      rc = VEXACOMM_E_BADBATCHANSWER;
    } else if (batches.empty()) {
      log.Add("\tError: No batch created");
      rc = VEXACOMM_E_BADBATCHANSWER;
    } else if (batches.size() > 1) {
      log.Add("\tError: The BMC data contains more than one batch");
      rc = VEXACOMM_E_BADBATCHANSWER;
    }
    if (!rc) {
      // Looks up the batches already in the engine under the number just received. The selector is
      // needed only for this query and is deleted before the results are used.
      _HSELECTOR* selector = driver.CreateSelector();
      driver.SetSelector(selector, kAttyBatchNumber, SELOP_Equal, CVariant(number.c_str()));
      std::vector<_HVEXA*> older;
      driver.GetChildList(nullptr, BatchSection, older, selector);
      driver.DeleteSelector(selector);
      for (_HVEXA* old : older) {
        // The new batch is already in the engine at this point, so the search can return it too.
        // Without this test it would be deleted along with the older copies.
        if (old == batches.front()) continue;
        _HVEXA* doomed = old;
        driver.StorageDeleteBatch(doomed, false);
        driver.DeleteRecord(old);
      }
      VexaStorage_File storage(nullptr, true);
      // StorageWriteBatch is given only the batch and no storage, so the manager has to be
      // attached first.
      if (int set = driver.StorageSetManager(batches.front(), storage)) {
        log.Add("\tError: StorageSetManager failed, ErrorCode=" + std::to_string(set));
        rc = VEXACOMM_E_BADBATCHANSWER;
      } else if (int written = driver.StorageWriteBatch(batches.front())) {
        log.Add("\tError: StorageWriteBatch failed, ErrorCode=" + std::to_string(written));
        rc = VEXACOMM_E_BADBATCHANSWER;
      }
    }
    // Covers both a rejected answer and a failed store, and keeps the promise that a failing call
    // returns no batches.
    if (rc) RemoveBatches(driver, batches);
  }
  LogResult("VexaCommClient::RequestBatch", rc);
  return rc;
}

// Takes the same optional criteria as RequestBatch but looks only at the confirmation; no data is
// read from the answer.
int VexaCommClient::RequestRoll(VexaDriver&, const char* filmID135, const char* filmID240,
                                const char* cartridgeID, const char* dealerNumber, const char* envelopeNumber,
                                const char* orderIdentification) {
  int rc = 0;
  VexaCommMsg request, answer;
  request.SetKey(MSGKEY_RR);
  AddIdentification(request);
  if (cartridgeID) rc = AddCartridgeID(request, cartridgeID);
  if (!rc && filmID240) rc = AddFilmID240(request, filmID240);
  if (!rc && filmID135) rc = AddFilmID135(request, filmID135);
  if (!rc && envelopeNumber) rc = AddEnvelopeNumber(request, envelopeNumber);
  if (!rc && dealerNumber) rc = AddDealerNumber(request, dealerNumber);
  if (!rc && orderIdentification) rc = AddOrderIdentification(request, orderIdentification);
  if (!rc) rc = SendCmd(request, answer);
  if (!rc && !CheckForConfirmation(answer)) rc = VEXACOMM_E_NOTCONFIRMED;
  LogResult("VexaCommClient::RequestRoll", rc);
  return rc;
}

// Fetches a picture into the picture directory in one of two ways: a file reference is copied
// directly without asking the server, and other references are requested from it. localFile is
// cleared at the start and set only on success.
int VexaCommClient::RequestImage(const VexaDriver& driver, const char* imageReference,
                                 std::u16string& localFile) {
  localFile.clear();
  if (!imageReference) return VEXACOMM_E_NOIMAGEREF;
  CLogIF& log = GetLogger();
  if (log.IsActive()) {
    log.Add("VexaCommClient::RequestImage:");
    log.Add(std::string("\timageID: ") + imageReference);
    log.Add("\tServer : " + m_fixedOptions.GetVrkHost());
    log.Add("\tService: " + m_fixedOptions.GetVrkService());
  }
  const std::u16string pictDir = driver.GetFixedOptions().GetPictPath();
  VexaCommImageRef ref(imageReference);
  int rc = 0;
  std::u16string target;
  // The reference becomes part of a local path below, so it is checked before a path is built or a
  // request is sent.
  if (!ref.IsSafe()) {
    rc = VEXACOMM_E_BADIMAGEREF;
  } else if (ref.GetKind() == VexaCommImageRef::File) {
    target = VexaCommImageRef::Join(pictDir, ref.FileName());
    if (os_copyfile(gcToWString(ref.GetText()).c_str(), target.c_str()) != 0) rc = VEXACOMM_E_FILECOPY;
  } else {
    VexaCommMsg request, answer;
    request.SetKey(MSGKEY_RP);
    AddIdentification(request);
    AddImagenumber(request, ref.GetText());
    rc = SendCmd(request, answer);
    if (!rc && !CheckForConfirmation(answer)) rc = VEXACOMM_E_NOTCONFIRMED;
    // A confirmed answer is not enough here. Only a MSGKEY_PD message has its file data spooled to
    // disk, and the loop below depends on that.
    if (!rc && answer.GetKey() != MSGKEY_PD) rc = VEXACOMM_E_NOTPICTURE;
    if (!rc) target = VexaCommImageRef::Join(pictDir, gcToWString(ref.GetText()));
    for (int i = 0; !rc && i < answer.GetDataFieldCount(); ++i) {
      const VexaCommDataField& field = answer.GetDataField(static_cast<unsigned>(i));
      if (field.GetKey() != DFKEY_FD) continue;
      // The field holds the path of the spooled file, not the picture bytes, so the picture is
      // moved into place instead of written.
      std::u16string spooled = gcToWString(FieldText(field).c_str());
      // Clears an earlier copy of the same picture out of the way of the rename. The result is
      // ignored because usually there is nothing to remove.
      os_unlink(target.c_str());
      if (os_rename(spooled.c_str(), target.c_str()) != 0) rc = VEXACOMM_E_MOVEFILE;
    }
    // On failure the spooled file may still lie under its temporary name, and no one else would
    // collect it.
    if (rc) VexaCommParser::RemoveSpooledPictures(answer);
  }
  if (!rc) {
    localFile = target;
    log.Add(u"\tImage received, Filename: " + localFile);
  }
  LogResult("VexaCommClient::RequestImage", rc);
  return rc;
}

// Every SendCmd failure is reported as VEXACOMM_E_IO, unlike the other requests, which pass the
// code on. time is written only when a confirmed answer has a DFKEY_TM field; otherwise it keeps
// the caller's value.
int VexaCommClient::RequestTime(VexaDriver&, std::string& time) {
  CLogIF& log = GetLogger();
  if (log.IsActive()) {
    log.Add("VexaCommClient::RequestTime:");
    log.Add("\tServer : " + m_fixedOptions.GetVrkHost());
    log.Add("\tService: " + m_fixedOptions.GetVrkService());
  }
  VexaCommMsg request, answer;
  request.SetKey(MSGKEY_RT);
  AddIdentification(request);
  int rc = SendCmd(request, answer) != 0 ? VEXACOMM_E_IO : 0;
  if (!rc && !CheckForConfirmation(answer)) rc = VEXACOMM_E_NOTCONFIRMED;
  for (int i = 0; !rc && i < answer.GetDataFieldCount(); ++i) {
    const VexaCommDataField& field = answer.GetDataField(static_cast<unsigned>(i));
    if (field.GetKey() != DFKEY_TM) continue;
    // Going through c_str() drops everything from the first zero byte on: "1230" followed by two
    // zero bytes becomes "1230". The first such field wins.
    time = FieldText(field).c_str();
    break;
  }
  LogResult("VexaCommClient::RequestTime", rc);
  return rc;
}

// The list is cleared before sending, so a failed call leaves it empty.
int VexaCommClient::RequestWorkTypeList(int workType, std::vector<int>& batchNumbers) {
  CLogIF& log = GetLogger();
  if (log.IsActive()) {
    log.Add("VexaCommClient::RequestWorkTypeList:");
    log.Add("\tWorkType: " + std::to_string(workType));
    log.Add("\tServer : " + m_fixedOptions.GetVrkHost());
    log.Add("\tService: " + m_fixedOptions.GetVrkService());
  }
  batchNumbers.clear();
  VexaCommMsg request, answer;
  request.SetKey(MSGKEY_RW);
  AddIdentification(request);
  int rc = AddWorkType(request, workType);
  if (!rc) rc = SendCmd(request, answer);
  if (!rc && !CheckForConfirmation(answer)) rc = VEXACOMM_E_NOTCONFIRMED;
  for (int i = 0; !rc && i < answer.GetDataFieldCount(); ++i) {
    const VexaCommDataField& field = answer.GetDataField(static_cast<unsigned>(i));
    // Each DFKEY_BN field is one batch, kept in the order of the answer and with duplicates. atoi
    // ignores leading zeros, so "0042" becomes 42, and text without a leading number becomes 0.
    if (field.GetKey() == DFKEY_BN) batchNumbers.push_back(std::atoi(FieldText(field).c_str()));
  }
  LogResult("VexaCommClient::RequestWorkTypeList", rc);
  return rc;
}

// Major and minor version appear twice: packed into one number for the server and written out in
// the local file name. Version 3.7 asks for 307 and is saved as atty_3_7.txt. file is set only
// once the definitions are written, so an answer without file data returns 0 with file empty.
int VexaCommClient::RequestAttyDefs(const VexaDriver& driver, VexaVersion version, std::u16string& file) {
  file.clear();
  VexaCommMsg request, answer;
  request.SetKey(MSGKEY_RI);
  AddIdentification(request);
  AddText(request, DFKEY_VERSION,
          gcToString(static_cast<int>(version.GetMajor() * 100 + version.GetMinor())).c_str());
  int rc = SendCmd(request, answer);
  if (!rc && !CheckForConfirmation(answer)) rc = VEXACOMM_E_NOTCONFIRMED;
  for (int i = 0; !rc && i < answer.GetDataFieldCount(); ++i) {
    const VexaCommDataField& field = answer.GetDataField(static_cast<unsigned>(i));
    if (field.GetKey() != DFKEY_FD) continue;
    std::u16string path =
        VexaCommImageRef::Join(driver.GetFixedOptions().GetRecvPath(),
                               u"atty_" + gcToWString(static_cast<int>(version.GetMajor())) + u"_" +
                                   gcToWString(static_cast<int>(version.GetMinor())) + u".txt");
    os_unlink(path.c_str());
    const CBinaryBuffer& data = field.GetData();
    // An empty field may have no data pointer. This byte gives the write a valid address, and with
    // size 0 nothing is read from it, so an empty file results.
    static const char kNothing = 0;
    if (os_writefile(path.c_str(), data.GetData() ? static_cast<const void*>(data.GetData()) : &kNothing,
                     data.GetSize()) != 0)
      rc = VEXACOMM_E_MOVEFILE;
    else
      file = path;
    // Only the first file data field is taken; a later one would overwrite the same path.
    break;
  }
  LogResult("VexaCommClient::RequestAttyDefs", rc);
  return rc;
}

// Gives a batch back to the server and then deletes it locally. If the handle is bad, the number
// cannot be read, or the server does not confirm, the local batch stays untouched and the call can
// be repeated. Machine and equipment 0 mean this station's own values.
int VexaCommClient::UnrequestBatch(VexaDriver& driver, _HVEXA*& batch, bool deleteImages, int machineID,
                                   int equipmentType) {
  CLogIF& log = GetLogger();
  if (log.IsActive()) {
    log.Add("VexaCommClient::UnrequestBatch:");
    log.Add("\tBatch: " + driver.ToStringID(batch));
    log.Add("\tDeleteImages: " + gcToString(deleteImages));
    log.Add("\tMachineID: " + std::to_string(machineID));
    log.Add("\tEquipmentType: " + std::to_string(equipmentType));
  }
  int rc = 0;
  int number = 0;
  // The handle is checked first because GetAtty would otherwise be called with an invalid one.
  if (!driver.IsHandleValid(batch))
    rc = VEXACOMM_E_BADHANDLE;
  else
    rc = driver.GetAtty(batch, kAttyBatchNumber, number);
  if (!rc) {
    VexaCommMsg request, answer;
    request.SetKey(MSGKEY_UB);
    AddBatchnumber(request, number);
    AddUnrequestForMachineID(request, machineID);
    AddUnrequestForEquipmentType(request, equipmentType);
    AddIdentification(request);
    rc = SendCmd(request, answer);
    if (!rc && !CheckForConfirmation(answer)) rc = VEXACOMM_E_NOTCONFIRMED;
    if (!rc) {
      // Runs only after the confirmation, since a batch deleted earlier would be lost if the
      // server refused. The copy again keeps batch intact for DeleteRecord.
      _HVEXA* doomed = batch;
      driver.StorageDeleteBatch(doomed, deleteImages);
      driver.DeleteRecord(batch);
    }
  }
  LogResult("VexaCommClient::UnrequestBatch", rc);
  return rc;
}

// Searches for the batch in the engine first, then in the file storage. Wherever it turns up, the
// call without force stops with VEXACOMM_E_BATCHPRESENT before contacting the server; with force
// the handle overload takes over and deletes the images as well. If neither has it, only the
// server is told.
int VexaCommClient::UnrequestBatch(VexaDriver& driver, int batchNumber, bool force) {
  CLogIF& log = GetLogger();
  if (log.IsActive()) {
    log.Add("VexaCommClient::UnrequestBatch:");
    log.Add("\tBatchNumber: " + std::to_string(batchNumber));
    log.Add("\tForceUnrequest: " + gcToString(force));
  }
  _HSELECTOR* selector = driver.CreateSelector();
  driver.SetSelector(selector, kAttyBatchNumber, SELOP_Equal, CVariant(batchNumber));
  std::vector<_HVEXA*> found;
  driver.GetChildList(nullptr, BatchSection, found, selector);
  driver.DeleteSelector(selector);
  if (!found.empty()) {
    if (!force) {
      LogResult("VexaCommClient::UnrequestBatch", VEXACOMM_E_BATCHPRESENT);
      return VEXACOMM_E_BATCHPRESENT;
    }
    return UnrequestBatch(driver, found.front(), true, 0, 0);
  }
  // Here the storage is opened under the batch number as its name: batch 4711 is looked for as
  // "4711".
  VexaStorage_File storage(gcToWString(batchNumber).c_str(), true);
  _HVEXA* stored = nullptr;
  if (storage.Read(driver, stored) == 0 && stored) {
    if (!force) {
      // Reading it was only a look: the engine keeps no copy the caller did not ask for.
      driver.DeleteRecord(stored);
      LogResult("VexaCommClient::UnrequestBatch", VEXACOMM_E_BATCHPRESENT);
      return VEXACOMM_E_BATCHPRESENT;
    }
    // Read has put the batch into the engine, so from here it is handled just like one found
    // there.
    return UnrequestBatch(driver, stored, true, 0, 0);
  }
  // With no local copy there is nothing to delete, so this sends the same fields as the handle
  // overload and ends with the confirmation.
  VexaCommMsg request, answer;
  request.SetKey(MSGKEY_UB);
  AddBatchnumber(request, batchNumber);
  AddUnrequestForMachineID(request, 0);
  AddUnrequestForEquipmentType(request, 0);
  AddIdentification(request);
  int rc = SendCmd(request, answer);
  if (!rc && !CheckForConfirmation(answer)) rc = VEXACOMM_E_NOTCONFIRMED;
  LogResult("VexaCommClient::UnrequestBatch", rc);
  return rc;
}

int VexaCommClient::SendPrivateMessage(VexaDriver&, char, char, const char*) {
  VexaCommMsg request, answer;
  request.SetKey(MSGKEY_RI);
  return SendCmd(request, answer) != 0 ? 2 : 0;
}

// ---- helpers shared by the client's parts ----

std::string VexaCommOsPath(const std::u16string& path) {
  std::u16string p = path;
  // Forward slashes work on Windows as well, while elsewhere a backslash would be an ordinary
  // character of the name: "pict\a.jpg" becomes "pict/a.jpg".
  for (char16_t& c : p)
    if (c == u'\\') c = u'/';
  return std::filesystem::path(p).string();
}

}  // namespace qel
