// The record engine of one kit instance: the only way into its batches, records and attribute
// definitions, through record handles.
//
// Records of every driver in the process are accepted, except by the few operations that insist
// on this driver's own (IsHandleValid, CompleteRecord, SetDefaultAttyBits, CarryAttyUpward).
// The record's batch lock guards it whichever driver is called; the called driver contributes
// its definitions, switches, selectors and log. A driver is destroyed only while no thread works
// on its records, through it or through another driver.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "trelby/criticalsection.h"
#include "vexadriver/driver/contenterror.h"
#include "vexadriver/driver/selector.h"
#include "vexadriver/driver/vexadriverfixedoptions.h"
#include "vexadriver/driver/vexadrivervariableoptions.h"
#include "vexadriver/driver/vexaversion.h"
#include "vexadriver/records/implrecord.h"
#include "vexadriver/storage/vexastorageif.h"
#include "vexadriver/versions/versionmanager_atty.h"
#include "vexadriver/versions/versionmanager_attybits.h"
#include "vexadriver/versions/versionmanager_completion.h"
#include "vexadriver/versions/versionmanager_content.h"

namespace qel {

class CBinaryBuffer;
class CLogIF;
class CVariant;
class ImplBatch;
struct _HVEXA;

enum DriverInsiderOption_t : int {
  DIO_MakeBatchCompatible = 0,
  DIO_AutoCheck = 1,
  DIO_SupportOldUCS = 3,
};

// Codes of the facade itself; lower layers' codes pass through unchanged.
enum VexaDriverCode : int {
  VEXA_E_CLONE = 1000,
  VEXA_E_NOIMAGEID = 1001,
  VEXA_E_NOSECTION = 1013,
  VEXA_E_NOVERSIONHEADER = 1102,
  VEXA_E_NOVERSIONHEADERID = 10001,
  VEXA_E_BADSELECTOR = 10032,
  VEXA_E_NOTBATCH_STORAGE = 10042,
  VEXA_E_NOTBATCH = 10060,
  VEXA_E_VERSIONMISMATCH = 10069,
  VEXA_E_NOATTYLIST = 10204,
  VEXA_E_NOATTYDEFINITION = 10205,
  VEXA_E_NOTYPENAME = 10208,
  VEXA_E_BADDIRECTORY = 10220,
  VEXA_E_NOSTORAGE = 10230,
  VEXA_E_SIBLINGSDIFFER = 10240,
  VEXA_E_NOLEVELABOVE = 10241,
};

constexpr int VEXA_ATTY_IMAGEID = 48;
constexpr int VEXA_ATTY_WORKTYPE = 216;
constexpr int VEXA_ATTY_REMOVEDINDICATOR = 225;
constexpr int VEXA_ATTY_THUMBNAILID = 11004;

class VEXADRIVER_API VexaDriver {
 public:
  // Null on failure; the code is stored in every case.
  static VexaDriver* Create(const VexaDriverFixedOptions& fixedOptions,
                            const VexaDriverVariableOptions& variableOptions, const CLogIF& logger,
                            int& code);
  ~VexaDriver();
  VexaDriver(const VexaDriver&) = delete;
  VexaDriver& operator=(const VexaDriver&) = delete;

  // Options, logger, versions and definitions.
  int SetLogger(const CLogIF& logger);
  const CLogIF& GetLogger() const;
  int SetVariableOptions(const VexaDriverVariableOptions& options);
  const VexaDriverFixedOptions& GetFixedOptions() const { return m_fixedOptions; }
  const VexaDriverVariableOptions& GetVariableOptions() const { return m_variableOptions; }
  const VersionManager_Atty& GetAttyVersionManager() const { return m_attyManager; }
  int SetDefaultVersion(VexaVersion version);
  VexaVersion GetDefaultVersion() const;
  std::vector<VexaVersion> GetSupportedVersions() const;
  int ReloadVersions();
  int SetVersion(_HVEXA* batch, VexaVersion version);
  int GetVersion(const _HVEXA* batch, VexaVersion& version) const;
  int GetAttyDefinition(int attyId, std::string& name, unsigned int& type, unsigned int& size) const;
  int GetTypeName(unsigned int type, std::string& name) const;
  int GetVersionAttyList(std::vector<int>& ids) const;
  int AddAttyDefinition(int attyId, const char* name, unsigned int type, unsigned int size);
  int DelAttyDefinition(int attyId);
  int CheckAtty(int attyId, const CVariant& value, VexaVersion version) const;
  void SetAutoCheck(bool on) { m_autoCheck = on; }
  bool GetAutoCheck() const { return m_autoCheck; }
  void SetInsiderOption(DriverInsiderOption_t option, bool on);

  // Records.
  int CreateRecord(_HVEXA* parent, VexaRecordID_t kind, _HVEXA*& record);
  int DeleteRecord(_HVEXA*& record);
  bool IsHandleValid(const _HVEXA* record) const;
  VexaRecordID_t GetRecordID(const _HVEXA* record) const;
  _HVEXA* GetParent(const _HVEXA* record) const;
  _HVEXA* GetRoot(const _HVEXA* record) const;
  _HVEXA* GetParentWork(const _HVEXA* record) const;
  int GetChildList(const _HVEXA* record, VexaRecordID_t kind, std::vector<_HVEXA*>& list,
                   const _HSELECTOR* selector) const;
  // The largest value of the attribute, read as an integer, among GetChildList's records of the
  // kind, at least 0 (0 also for a bad handle). For the kinds a record holds directly the engine
  // keeps the answer up to date, so numbering the next child does not walk its siblings.
  int GetChildAttyMax(const _HVEXA* record, VexaRecordID_t kind, int attyId, int& top) const;
  std::string ToString(const _HVEXA* record) const;
  std::string ToStringID(const _HVEXA* record) const;

  // Attributes.
  int GetAttyList(const _HVEXA* record, std::vector<int>& ids) const;
  int GetAtty(const _HVEXA* record, int attyId, int& value) const;
  int GetAtty(const _HVEXA* record, int attyId, unsigned int& value) const;
  int GetAtty(const _HVEXA* record, int attyId, bool& value) const;
  int GetAtty(const _HVEXA* record, int attyId, std::string& value) const;
  int GetAtty(const _HVEXA* record, int attyId, std::u16string& value) const;
  int SetAtty(_HVEXA* record, int attyId, bool value);
  int SetAtty(_HVEXA* record, int attyId, unsigned int value);
  int SetAtty(_HVEXA* record, int attyId, int value);
  int SetAtty(_HVEXA* record, int attyId, const char* value);
  int SetAtty(_HVEXA* record, int attyId, const char16_t* value);
  int DelAtty(_HVEXA* record, int attyId);
  int RawSetAtty(_HVEXA* record, const CBinaryBuffer& buffer);
  int RawGetAtty(const _HVEXA* record, int attyId, CBinaryBuffer& buffer) const;
  int GetAttySize(const _HVEXA* record, int attyId, unsigned int& size) const;
  int GetAttyType(const _HVEXA* record, int attyId, unsigned int& type) const;
  int SetAttyModifyBit(_HVEXA* record, int attyId, bool on);
  int SetAttyManualBit(_HVEXA* record, int attyId, bool on);
  int SetAttyOverrideBit(_HVEXA* record, int attyId, bool on);
  int GetAttyModifyBit(const _HVEXA* record, int attyId, bool& on) const;
  int GetAttyManualBit(const _HVEXA* record, int attyId, bool& on) const;
  int GetAttyOverrideBit(const _HVEXA* record, int attyId, bool& on) const;
  unsigned char GetAttyFlags(VexaFlagType_t kind, const _HVEXA* record, int attyId) const;
  unsigned char GetRecordFlags(VexaFlagType_t kind, const _HVEXA* record) const;
  void SetAttyFlags(VexaFlagType_t kind, _HVEXA* record, int attyId, unsigned char flags);
  void SetRecordFlags(VexaFlagType_t kind, _HVEXA* record, unsigned char flags);
  void ResetBatchFlags(_HVEXA* batch, VexaFlagType_t kind);
  int SetDefaultAttyBits(_HVEXA* record, int attyId, bool handleChilds);
  int CompleteRecord(_HVEXA* record, const char* section, bool overwriteExisting);
  int CheckContent(_HVEXA* record, bool recursive, std::vector<CContentError>& errors);
  int CarryAttyUpward(_HVEXA* record, int attyId, bool setMissing);

  // Batches.
  int RawCreate(const CBinaryBuffer& buffer, VexaVersion& version, std::vector<_HVEXA*>& batches);
  int RawWrite(const std::vector<_HVEXA*>& batches, CBinaryBuffer& buffer) const;
  int CloneBatch(_HVEXA* batch, _HVEXA*& clone);
  int LockBatch(const _HVEXA* record, bool wait) const;
  int UnlockBatch(const _HVEXA* record) const;
  bool IsBatchLocked(const _HVEXA* record) const;
  int StorageSetManager(_HVEXA* batch, const VexaStorageIF& storage);
  std::unique_ptr<VexaStorageIF> StorageGetManager(const _HVEXA* batch) const;
  int StorageWriteBatch(_HVEXA* batch);
  int StorageDeleteBatch(_HVEXA*& batch, bool deleteImages);
  int StorageReloadBatch(_HVEXA*& batch);
  int StorageSetAutoSave(_HVEXA* batch, bool on) const;
  int StorageGetAutoSave(const _HVEXA* batch, bool& on) const;

  // Selectors.
  _HSELECTOR* CreateSelector() const;
  int SetSelector(_HSELECTOR* selector, int attyId, VexaSelectorOperation_t operation,
                  const CVariant& value) const;
  int DeleteSelector(_HSELECTOR*& selector) const;

 protected:
  int SetFixedOptions(const VexaDriverFixedOptions& options);
  _HVEXA* _GetParentWorkRecord(const _HVEXA* record) const;
  int _MakeBatchCompatible(_HVEXA* batch);
  // The save's code; 0 when the record's batch does not save itself.
  int _DoAutoSave(const _HVEXA* record);
  int _DeleteImage(const char* imageId);

 private:
  class _BatchGuard;

  VexaDriver();
  // The driver whose batch list holds the record's batch: storage and picture folders are that
  // driver's, whichever driver is called. Null for an unregistered handle.
  VexaDriver* _Registrar(const _HVEXA* record) const;
  const Selector* _FindSelector(const _HSELECTOR* selector) const;
  bool _LogActive() const;
  void _Log(const std::string& line) const;
  void _Log(const std::u16string& line) const;
  void _LogResult(const char* operation, int code) const;
  template <class T>
  int _SetAtty(_HVEXA* record, int attyId, T value);
  int _SetBit(const char* operation, _HVEXA* record, int attyId, bool on,
              int (ImplRecord::*setter)(int, bool));
  int _GetBit(const _HVEXA* record, int attyId, bool& on, int (ImplRecord::*getter)(int, bool&) const) const;
  int _CarryUpward(_HVEXA* record, int attyId, bool setMissing);
  // Appends the batch to the list, or makes it the list's entry in place of another.
  void _Adopt(const std::shared_ptr<ImplBatch>& batch);

  // Read without a lock on nearly every call; replaced only under m_loggerLock.
  std::atomic<CLogIF*> m_logger{nullptr};
  std::vector<std::unique_ptr<CLogIF>> m_retiredLoggers;
  CCriticalSection::_handle_t m_recordsLock = nullptr;
  CCriticalSection::_handle_t m_fourthLock = nullptr;
  CCriticalSection::_handle_t m_definitionsLock = nullptr;
  CCriticalSection::_handle_t m_optionsLock = nullptr;
  // Guards the logger's replacement and its lines, and is always taken last, so that a thread holding a batch
  // or the records lock can log while another holds the options lock. Asked on nearly every call,
  // and lives exactly as long as the driver: a plain mutex.
  mutable std::recursive_mutex m_loggerLock;
  // Listed batches in creation order; m_owned also holds batches a raw read has not listed yet.
  std::vector<std::shared_ptr<ImplBatch>> m_batches;
  std::map<const _HVEXA*, std::shared_ptr<ImplBatch>> m_owned;
  VersionManager_Atty m_attyManager;
  mutable std::vector<std::unique_ptr<Selector>> m_selectors;
  VersionManager_Content m_contentManager;
  VersionManager_Completion m_completionManager;
  VersionManager_AttyBits m_attyBitsManager;
  VexaDriverFixedOptions m_fixedOptions;
  VexaDriverVariableOptions m_variableOptions;
  bool m_makeCompatible = true;
  bool m_autoCheck = false;
  bool m_unusedOption = false;
  bool m_supportOldUCS = true;
};

// Sets the driver's auto-check for a scope and restores the previous setting at its end.
class VEXADRIVER_API CAutoCheckManager {
 public:
  CAutoCheckManager(VexaDriver& driver, bool on) : m_driver(driver), m_saved(driver.GetAutoCheck()) {
    driver.SetAutoCheck(on);
  }
  ~CAutoCheckManager() { m_driver.SetAutoCheck(m_saved); }
  CAutoCheckManager(const CAutoCheckManager&) = delete;
  CAutoCheckManager& operator=(const CAutoCheckManager&) = delete;

 private:
  VexaDriver& m_driver;
  bool m_saved;
};

}  // namespace qel
