// The process-wide table of live record handles and the engine each belongs to.
//
// A handle is an opaque value issued once per record and never again in the process, so a
// handle kept past its record's destruction is refused even when a new record occupies the
// same memory.
#pragma once

#include <memory>
#include <vector>

#include "vexadriver/vexaapi.h"

namespace qel {

class VexaDriver;
class ImplBatch;
class ImplRecord;
struct _HVEXA;

VEXADRIVER_API void hmAddDriver(const VexaDriver* driver);
VEXADRIVER_API void hmRemoveDriver(const VexaDriver* driver);
VEXADRIVER_API void hmAddHandle(const VexaDriver* driver, _HVEXA* handle);
// Registers the handle under the driver that lists the parent.
VEXADRIVER_API void hmAddHandle(_HVEXA* parent, _HVEXA* handle);
VEXADRIVER_API void hmRemoveHandle(const VexaDriver* driver, _HVEXA* handle);
VEXADRIVER_API void hmRemoveHandle(_HVEXA* handle);
VEXADRIVER_API bool hmLookup(const VexaDriver* driver, const _HVEXA* handle);
VEXADRIVER_API bool hmLookup(const _HVEXA* handle);

// A fresh handle naming the record; it is listed under no driver yet.
VEXADRIVER_API _HVEXA* hmNewHandle(ImplRecord* record);
// hmNewHandle, then hmAddHandle(parent, handle), in one hold of the registry.
VEXADRIVER_API _HVEXA* hmNewHandle(ImplRecord* record, _HVEXA* parent);
// Unregisters the handle and forgets its record for good.
VEXADRIVER_API void hmReleaseHandle(_HVEXA* handle);
// The record behind a handle that a driver lists (any driver, or the one given); null otherwise.
VEXADRIVER_API ImplRecord* hmGetRecord(const _HVEXA* handle);
VEXADRIVER_API ImplRecord* hmGetRecord(const VexaDriver* driver, const _HVEXA* handle);
// hmGetRecord of each handle, in order, under one hold of the registry.
VEXADRIVER_API std::vector<ImplRecord*> hmGetRecords(const std::vector<_HVEXA*>& handles);
// The handle of the batch at the top of the handle's tree, read without touching any record, so
// it is safe while another thread changes that tree; null unless the driver lists the handle.
VEXADRIVER_API _HVEXA* hmGetRoot(const VexaDriver* driver, const _HVEXA* handle);
VEXADRIVER_API _HVEXA* hmGetRoot(const _HVEXA* handle);
// The driver that lists the handle; null when none does.
VEXADRIVER_API const VexaDriver* hmGetDriver(const _HVEXA* handle);
// Makes a batch reachable by handle from every driver of the process; its owner keeps it alive.
VEXADRIVER_API void hmKeepBatch(const std::shared_ptr<ImplBatch>& batch);
// The batch at the top of the handle's tree, kept alive for the caller; empty unless some driver
// lists the handle and the batch was made reachable.
VEXADRIVER_API std::shared_ptr<ImplBatch> hmGetBatch(const _HVEXA* handle);
// hmGetBatch, and hmGetRecord of the handle taken in the same hold of the registry (null when no
// batch is found).
VEXADRIVER_API std::shared_ptr<ImplBatch> hmGetBatch(const _HVEXA* handle, ImplRecord*& record);

// A batch the calling thread has just locked through its driver (root: the batch's handle), kept
// alive by the thread until it has let go as often as it held it. Calls that reach the batch
// meanwhile find it with hmReachBatch without a share of their own: another thread may delete
// or close the batch only once it holds its lock, and the share kept here outlives even a delete
// on this thread.
VEXADRIVER_API void hmHoldBatch(const std::shared_ptr<ImplBatch>& batch, const _HVEXA* root);
// One level less of a batch the thread holds; the share goes with the last.
VEXADRIVER_API void hmLetGoBatch(const _HVEXA* root);
// Lets go of every batch this thread keeps but no longer holds the lock of (e.g. deleted meanwhile).
VEXADRIVER_API void hmLetGoUnheldBatches();
// hmGetBatch(handle, record) for a call on the batch: a batch the calling thread keeps is answered
// without a share of its own; any other comes with a share in `share`, which keeps it alive.
VEXADRIVER_API ImplBatch* hmReachBatch(const _HVEXA* handle, ImplRecord*& record,
                                       std::shared_ptr<ImplBatch>& share);

// While one lives on a thread, the handles hmNewHandle issues there with a parent are kept back
// and registered together when it ends, so a batch read whole takes the registry once rather than
// once per record. Any other registry call of that thread registers what was kept back first.
// Scopes may nest; the outermost registers.
class VEXADRIVER_API HandleRegistrationScope {
 public:
  HandleRegistrationScope();
  ~HandleRegistrationScope();
  HandleRegistrationScope(const HandleRegistrationScope&) = delete;
  HandleRegistrationScope& operator=(const HandleRegistrationScope&) = delete;

 private:
  // The list this scope registers at its end; null in a nested scope.
  void* m_issued = nullptr;
};

}  // namespace qel
