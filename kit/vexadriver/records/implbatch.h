// The root of a batch tree: its events, work records and orders, its lock, version and storage.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "trelby/binarybuffer.h"
#include "trelby/criticalsection.h"
#include "vexadriver/driver/vexaversion.h"
#include "vexadriver/records/implbatchevent.h"
#include "vexadriver/records/implbatchwork.h"
#include "vexadriver/records/implorder.h"
#include "vexadriver/records/implrecord.h"
#include "vexadriver/storage/vexastorageif.h"

namespace qel {

class VexaDriver;

class VEXADRIVER_API ImplBatch : public ImplRecord {
 public:
  // Registers the batch's handle under the driver.
  ImplBatch(const VexaDriver* driver, VexaVersion version);
  ~ImplBatch() override;

  int GetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list, const Selector* selector) const override;
  const ChildList<ImplBatchWork>& GetWorks() const { return m_works; }
  VexaRecordID_t GetRecordID() const override { return BatchSection; }
  unsigned int GetBinarySize() const override;
  int CreateRecord(VexaRecordID_t kind, _HVEXA*& record) override;
  int DeleteRecord(_HVEXA*& record) override;
  int RawCreate(const CBinaryBuffer& buffer, unsigned int& position) override;
  int RawStore(CBinaryBuffer& buffer) const override;
  std::string ToString(unsigned int indent, unsigned int flags) const override;

  // Re-entrant for the holding thread; without wait, 10250 when another thread holds it.
  int Lock(bool wait) const;
  int Unlock() const;
  // True only when another thread holds the lock.
  bool IsLocked();
  // True when the calling thread holds the lock.
  bool IsHeldByCaller() const { return m_owner.load() == std::this_thread::get_id(); }
  // Releases every level the calling thread holds.
  void UnlockAll() const;
  // Unregisters the batch and destroys its records while the object, and so its lock, stays
  // for threads that still wait on it. Called with the lock held.
  void DestroyRecords();

  bool GetAutoSave() const { return m_autoSave; }
  void SetAutoSave(bool on) { m_autoSave = on; }
  VexaVersion GetVexaVersion() const { return m_version; }
  void SetVexaVersion(VexaVersion version) { m_version = version; }

  // Keeps a clone of the given manager in place of the one held so far.
  int SetStorageManager(const VexaStorageIF& storage);
  // A new clone of the held manager, empty when none is held.
  std::unique_ptr<VexaStorageIF> GetStorageManager();

 private:
  std::unique_ptr<VexaStorageIF> m_storage;
  bool m_autoSave = false;
  CCriticalSection::_handle_t m_lock;
  // Levels the holding thread has taken; touched only while holding the lock.
  mutable unsigned int m_depth = 0;
  // The holding thread, so that a release by any other thread (or after the batch was deleted
  // from under the holder) is refused rather than undefined.
  mutable std::atomic<std::thread::id> m_owner{};
  UnknownRecords m_unknown;
  ChildList<ImplBatchEvent> m_events;
  VexaVersion m_version;
  ChildList<ImplBatchWork> m_works;
  ChildList<ImplOrder> m_orders;
};

}  // namespace qel
