// Jobs (chains of batch, order and frame work records sharing a work number) and the batch's
// and order's event records.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "linkwell/lwcommon.h"
#include "trelby/variant.h"
#include "vexazyk/zykatty.h"
#include "vexazyk/zykinfo.h"
#include "vexazyk/zykrecords.h"

using namespace qel;
using namespace qel::lw;

namespace {

// Attribute ids, handed to the driver both as selector terms and for reading and writing single
// attributes.
enum : int {
  kPaperSurface = 39,
  kPrintWidth = 41,
  kPrintsRequested = 43,
  kWorkCompletionFlag = 82,
  kWorkNumber = 124,
  kPrintsRequestedC = 126,
  kPrintsRequestedH = 131,
  kPrintsRequestedP = 136,
  kEventType = 150,
  kWorkType = 216,
  kSequence = 217,
  kTransparencyReturned = 244,
  kQuantityRequested = 247,
  kMachineMessageCode = 250,
  kMachineMessageText = 251,
  kShippingNumber = 294,
};

// The type decides what is needed: 1 and 2 want a quantity of at least 1 and a surface and width
// of 0 or more, 3 and 5 want only the quantity, and other types pass with any values. So (3, -1,
// -1, 1) passes, while (1, -1, 0, 1) fails on the surface.
bool CheckJobParameters(int workType, int paperSurface, int printWidth, int quantity) {
  const bool print = workType == 1 || workType == 2;
  if ((print || workType == 3 || workType == 5) && quantity < 1) return false;
  if (print && (paperSurface < 0 || printWidth < 0)) return false;
  return true;
}

// An engine selector over work records of one work type and number (or any, for 0 or less),
// to which the variants add what a requested job of that type must carry.
class JobSelector {
 public:
  // Sets only the terms for type and number. The rest waits for AddConditions, which the owner
  // calls after construction, since a virtual call from here would not reach the variants. Type 0
  // with number 7 selects the records that have a work type and whose number is 7.
  JobSelector(int workType, int workNumber, unsigned int major, unsigned int minor)
      : m_workType(workType), m_major(major), m_minor(minor), m_selector(Driver().CreateSelector()) {
    Term(kWorkType, workType > 0 ? SELOP_Equal : SELOP_Exists, workType);
    Term(kWorkNumber, workNumber > 0 ? SELOP_Equal : SELOP_Exists, workNumber);
  }
  virtual ~JobSelector() {
    if (IsStarted()) Driver().DeleteSelector(m_selector);
  }
  // A copy would hold the same engine selector, and both destructors would delete it.
  JobSelector(const JobSelector&) = delete;
  JobSelector& operator=(const JobSelector&) = delete;

  // With work type 0 (any) the tests on m_workType fail here and in the variants, so what a single
  // type must carry is not asked. IsRequested then judges record by record.
  virtual void AddConditions() {
    if (m_major == 4) {
      Exists(kWorkCompletionFlag);
      Exists(kSequence);
    }
    if (Is42() && m_workType == 8) Exists(kShippingNumber);
  }
  const _HSELECTOR* Get() const { return m_selector; }

 protected:
  bool Is42() const { return m_major == 4 && m_minor == 2; }
  void Exists(int attyId) { Term(attyId, SELOP_Exists, 0); }
  void Term(int attyId, VexaSelectorOperation_t op, int value) {
    Driver().SetSelector(m_selector, attyId, op, CVariant(value));
  }

  int m_workType;
  unsigned int m_major;
  unsigned int m_minor;

 private:
  _HSELECTOR* m_selector;
};

// Print types must carry surface and width under 4.1 as well as 4.2, whereas the order variant
// asks for them only under 4.2.
class BatchWorkSelector : public JobSelector {
 public:
  using JobSelector::JobSelector;
  void AddConditions() override {
    JobSelector::AddConditions();
    if (m_major == 4 && (m_workType == 1 || m_workType == 2)) {
      Exists(kPaperSurface);
      Exists(kPrintWidth);
    }
    if (Is42() && m_workType == 4) Exists(kTransparencyReturned);
  }
};

class OrderWorkSelector : public JobSelector {
 public:
  using JobSelector::JobSelector;
  void AddConditions() override {
    JobSelector::AddConditions();
    // Under 4.1 an order or frame work needs no more than the base conditions.
    if (!Is42()) return;
    if (m_workType == 1 || m_workType == 2) {
      Exists(kPaperSurface);
      Exists(kPrintWidth);
    } else if (m_workType == 4) {
      Exists(kTransparencyReturned);
    } else if (m_workType == 3 || m_workType == 5) {
      // The same request that the filter asks of these types.
      Exists(kQuantityRequested);
    }
  }
};

// Tests that an attribute is present, not its value, so a quantity of 0 still counts as requested.
// For types 1 and 2 one of the four print attributes is enough.
bool IsRequested(const _HVEXA* work) {
  int workType = 0;
  // An unreadable work type becomes 0 and ends in the default branch, which keeps the record.
  if (Driver().GetAtty(work, kWorkType, workType) != 0) workType = 0;
  std::vector<int> ids;
  Driver().GetAttyList(work, ids);
  auto has = [&](int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  switch (workType) {
    case 1:
    case 2:
      return has(kPrintsRequested) || has(kPrintsRequestedC) || has(kPrintsRequestedH) ||
             has(kPrintsRequestedP);
    case 3:
    case 5:
      return has(kQuantityRequested);
    case 4:
      return has(kTransparencyReturned);
    default:
      return true;
  }
}

std::vector<_HVEXA*> FilterRequestedWork(const std::vector<_HVEXA*>& list) {
  std::vector<_HVEXA*> kept;
  for (_HVEXA* work : list)
    if (IsRequested(work)) kept.push_back(work);
  return kept;
}

// A null selector asks for the records of that kind without conditions. The kind need not be
// directly below the parent: GetJobList asks an order for frame works, whose own parent is a
// frame. A failed query leaves with code 2 and is not taken for an empty list.
std::vector<_HVEXA*> Children(const _HVEXA* parent, VexaRecordID_t kind,
                              const JobSelector* selector = nullptr) {
  std::vector<_HVEXA*> list;
  if (ZykInfo::GetChildList(Driver(), parent, kind, list, selector ? selector->Get() : nullptr) != 0)
    LW_FAIL(2);
  return list;
}

_HVEXA* Batch(const _HVEXA* record) {
  _HVEXA* batch = nullptr;
  ZykInfo::GetParents(Driver(), record, &batch, nullptr, nullptr);
  return batch;
}

// The batch work comes first because workNumber is passed by reference and the callers then put it
// on the order work. A negative surface or width is left off the record. On failure created may
// already be set, so the caller has to hand it to MadeRecords before it looks at the code.
int CreateBatchWorkRecord(_HVEXA* batch, int workType, int paperSurface, int printWidth, int& workNumber,
                          _HVEXA*& created) {
  VexaDriver& d = Driver();
  created = nullptr;
  if (ZykRecords::CreateBatchWork(d, batch, workType, workNumber, created) != 0) return 2;
  if (paperSurface >= 0 && ZykAtty::SetAtty(d, created, kPaperSurface, paperSurface) != 0) return 2;
  if (printWidth >= 0 && ZykAtty::SetAtty(d, created, kPrintWidth, printWidth) != 0) return 2;
  return 0;
}

// The parent's kind decides between a frame work and an order work. As in CreateBatchWorkRecord,
// job may be set although the call fails, and negative values are not written.
int CreateWorkRecord(_HVEXA* parent, int workType, int workNumber, int paperSurface, int printWidth,
                     int quantity, _HVEXA*& job) {
  VexaDriver& d = Driver();
  job = nullptr;
  const int code = d.GetRecordID(parent) == FrameSection
                       ? ZykRecords::CreateFrameWork(d, parent, workType, workNumber, job)
                       : ZykRecords::CreateOrderWork(d, parent, workType, workNumber, job);
  if (code != 0) return 2;
  if (paperSurface >= 0 && ZykAtty::SetAtty(d, job, kPaperSurface, paperSurface) != 0) return 2;
  if (printWidth >= 0 && ZykAtty::SetAtty(d, job, kPrintWidth, printWidth) != 0) return 2;
  // The quantity goes into two attributes because IsRequested looks for kPrintsRequested on types
  // 1 and 2 and for kQuantityRequested on types 3 and 5. A quantity of 4 is thus stored as 4 in
  // both.
  if (quantity >= 0 && (ZykAtty::SetAtty(d, job, kQuantityRequested, quantity) != 0 ||
                        ZykAtty::SetAtty(d, job, kPrintsRequested, quantity) != 0))
    return 2;
  return 0;
}

// Work records made by a call that then fails are taken out again, newest first.
class MadeRecords {
 public:
  // Runs on each way out of the calling lambda, so a failure after the first creation needs no
  // clean-up code of its own. Entries can be null when a creation failed before it made a record.
  ~MadeRecords() {
    if (m_kept) return;
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
      if (*it && IsStarted()) Driver().DeleteRecord(*it);
  }
  // Takes only records made by the current call. One that was found would be deleted from the
  // batch if a later step failed.
  void Add(_HVEXA* record) { m_records.push_back(record); }
  // Belongs after the last step that can fail, since from then on nothing is taken back.
  void Keep() { m_kept = true; }

 private:
  std::vector<_HVEXA*> m_records;
  bool m_kept = false;
};

int ReadInt(const _HVEXA* record, int attyId, int& value) {
  return ZykAtty::GetAtty(Driver(), record, attyId, value);
}

template <class Handle>
int ListOut(const std::vector<_HVEXA*>& result, Handle* out, unsigned int capacity, unsigned int* count) {
  *count = static_cast<unsigned int>(result.size());
  // The count is already set to the full size, so a caller whose array is too small learns what it
  // needs. Five results with a capacity of 2 give a count of 5 and code 6, and no handle is
  // written.
  if (capacity < result.size()) LW_FAIL(6);
  for (std::size_t i = 0; i < result.size(); ++i) out[i] = reinterpret_cast<Handle>(result[i]);
  return 0;
}

template <class Handle>
void ClearOut(Handle* out, unsigned int capacity, unsigned int* count) {
  // A null array is accepted only with capacity 0, which is how a caller asks for the size alone.
  // ListOut writes through count untested and so depends on this check.
  if (!count || (!out && capacity)) LW_FAIL(2);
  for (unsigned int i = 0; i < capacity; ++i) out[i] = nullptr;
  *count = 0;
}

// The outputs are cleared before the batch is checked, so a bad handle still leaves a count of 0.
// GetJobList and GetJobImageList check the handle first and leave the outputs as they were.
int EventList(const char* name, HBATCH batch, VexaRecordID_t kind, HEVENT* events, unsigned int capacity,
              unsigned int* count) {
  if (!IsStarted()) return 4;
  Log(name);
  return Guarded([&] {
    ClearOut(events, capacity, count);
    if (!IsRecord(batch, BatchSection)) LW_FAIL(100);
    return ListOut(Children(H(batch), kind), events, capacity, count);
  });
}

// Shared body of AddBatchEvent and AddOrderEvent. The event type is checked first, so a value
// outside 3 to 14 gives 201 even when the batch is bad too.
int AddEvent(const char* name, bool orderEvent, HBATCH batch, int eventType, const char16_t* messageCode,
             const char16_t* messageText, HEVENT* event) {
  if (!IsStarted()) return 4;
  Log(name);
  return Guarded([&] {
    if (eventType < 3 || eventType > 14) LW_FAIL(201);
    _HVEXA* b = H(batch);
    if (!IsRecord(b, BatchSection)) LW_FAIL(100);
    if (IsOldBatchVersion(b)) LW_FAIL(101);
    if (!event) LW_FAIL(2);
    *event = nullptr;
    VexaDriver& d = Driver();
    _HVEXA* created = nullptr;
    if (orderEvent) {
      // An order event goes below the first order of the batch, yet EventList finds it by asking
      // the batch itself.
      const std::vector<_HVEXA*> orders = Children(b, OrderSection);
      if (orders.empty()) throw std::runtime_error("no order");
      if (ZykRecords::CreateOrderEvent(d, orders.front(), eventType, created) != 0) LW_FAIL(2);
    } else if (ZykRecords::CreateBatchEvent(d, b, eventType, created) != 0) {
      LW_FAIL(2);
    }
    *event = reinterpret_cast<HEVENT>(created);
    if (ZykAtty::SetAtty(d, created, kEventType, eventType) != 0) LW_FAIL(2);
    // A null message code or text is allowed and leaves that attribute off the event.
    if (messageCode && ZykAtty::SetAtty(d, created, kMachineMessageCode, messageCode) != 0) LW_FAIL(2);
    if (messageText && ZykAtty::SetAtty(d, created, kMachineMessageText, messageText) != 0) LW_FAIL(2);
    return 0;
  });
}

}  // namespace

extern "C" {

// Lists the jobs of the batch's first order; work type 0 or less means any type. Old batches give
// their batch, order and frame works side by side, newer ones give each requested order work or
// the frame works that stand in for it.
LINKWELL_API int GetJobList(HBATCH batch, int workType, HJOB* jobs, unsigned int capacity,
                            unsigned int* count) {
  if (!IsStarted()) return 4;
  Log("GetJobList...");
  return Guarded([&] {
    _HVEXA* b = H(batch);
    if (!IsRecord(b, BatchSection)) LW_FAIL(100);
    ClearOut(jobs, capacity, count);
    const std::vector<_HVEXA*> orders = Children(b, OrderSection);
    // A batch without an order is no failure: the count stays 0 from ClearOut.
    if (orders.empty()) {
      Log("\t...success");
      return 0;
    }
    _HVEXA* order = orders.front();
    std::vector<_HVEXA*> result;
    if (IsOldBatchVersion(b)) {
      BatchWorkSelector batchWorks(workType, 0, 4, 1);
      batchWorks.AddConditions();
      result = Children(b, BatchWorkRecord, &batchWorks);
      OrderWorkSelector orderWorks(workType, 0, 4, 1);
      orderWorks.AddConditions();
      // Order works go before frame works, both after the batch works already in the result.
      // IsRequested is not applied to old batches.
      for (VexaRecordID_t kind : {OrderWorkRecord, FrameWorkRecord}) {
        const std::vector<_HVEXA*> more = Children(order, kind, &orderWorks);
        result.insert(result.end(), more.begin(), more.end());
      }
    } else {
      OrderWorkSelector orderWorks(workType, 0, 4, 2);
      orderWorks.AddConditions();
      int workNumber = 0;
      for (_HVEXA* orderWork : FilterRequestedWork(Children(order, OrderWorkRecord, &orderWorks))) {
        ReadInt(orderWork, kWorkNumber, workNumber);
        // AddConditions is left out on purpose of the match: frame works with the same type and
        // number count as present even if they lack the attributes a requested job must carry.
        JobSelector frameWorks(workType, workNumber, 4, 2);
        const std::vector<_HVEXA*> below = Children(order, FrameWorkRecord, &frameWorks);
        // The test is on the unfiltered list. If order work 7 has two frame works and one is
        // requested, that one is listed; if neither is, number 7 adds nothing. Testing the
        // filtered list would bring the order work back in its place.
        if (below.empty()) {
          result.push_back(orderWork);
        } else {
          const std::vector<_HVEXA*> kept = FilterRequestedWork(below);
          result.insert(result.end(), kept.begin(), kept.end());
        }
      }
    }
    return ListOut(result, jobs, capacity, count);
  });
}

// Finds the frames a job applies to. A frame work leads to its parent frame, while order and batch
// works are resolved through the frame works that share their type and number, by different rules
// for old and newer batches.
LINKWELL_API int GetJobImageList(HJOB job, HIMAGE* images, unsigned int capacity, unsigned int* count) {
  if (!IsStarted()) return 4;
  Log("GetJobImageList...");
  return Guarded([&] {
    _HVEXA* work = H(job);
    if (!IsJob(work)) LW_FAIL(300);
    ClearOut(images, capacity, count);
    VexaDriver& d = Driver();
    _HVEXA* batch = Batch(work);
    int workType = 0, workNumber = 0;
    if (ReadInt(work, kWorkType, workType) != 0 || ReadInt(work, kWorkNumber, workNumber) != 0) LW_FAIL(3);
    const VexaRecordID_t kind = d.GetRecordID(work);
    std::vector<_HVEXA*> result;
    if (IsOldBatchVersion(batch)) {
      OrderWorkSelector selector(workType, workNumber, 4, 1);
      selector.AddConditions();
      if (kind == FrameWorkRecord) {
        result.push_back(ZykInfo::GetParent(d, work));
      } else {
        _HVEXA* order = nullptr;
        if (kind == OrderWorkRecord) {
          order = ZykInfo::GetParent(d, work);
        } else {
          const std::vector<_HVEXA*> orders = Children(batch, OrderSection);
          if (orders.empty()) return 0;
          order = orders.front();
          // For a batch work of an old batch, a matching order work takes precedence, and the list
          // for the batch work stays empty.
          if (!Children(order, OrderWorkRecord, &selector).empty()) return 0;
        }
        // In an old batch a frame with its own matching frame work is left out, as that record is
        // a job by itself. With three frames, the second having one, the result is the first and
        // third.
        for (_HVEXA* frame : Children(order, FrameSection))
          if (Children(frame, FrameWorkRecord, &selector).empty()) result.push_back(frame);
      }
    } else if (kind == FrameWorkRecord) {
      if (IsRequested(work))
        if (_HVEXA* frame = ZykInfo::GetParent(d, work)) result.push_back(frame);
      // A size query on a frame work answers 6 even when the count is 0, whereas ListOut would
      // return success for an empty result.
      if (capacity == 0) {
        *count = static_cast<unsigned int>(result.size());
        LW_FAIL(6);
      }
    } else if (kind == OrderWorkRecord && IsRequested(work)) {
      _HVEXA* order = ZykInfo::GetParent(d, work);
      OrderWorkSelector selector(workType, workNumber, 4, 2);
      selector.AddConditions();
      const std::vector<_HVEXA*> frameWorks =
          FilterRequestedWork(Children(order, FrameWorkRecord, &selector));
      // In a newer batch requested frame works narrow the job to their frames; without them the
      // order work covers all frames of the order. A batch work, or an order work that is not
      // requested, gives an empty list.
      if (frameWorks.empty()) {
        result = Children(order, FrameSection);
      } else {
        for (_HVEXA* frameWork : frameWorks) result.push_back(ZykInfo::GetParent(d, frameWork));
      }
    }
    return ListOut(result, images, capacity, count);
  });
}

// Returns a matching order work if there is one, so repeating a call makes no second job.
// Otherwise it makes an order work, below a batch work that is reused or made first.
LINKWELL_API int AddOrderJob(HBATCH batch, int workType, int paperSurface, int printWidth, int quantity,
                             HJOB* job) {
  if (!IsStarted()) return 4;
  Log("AddOrderJob...");
  return Guarded([&] {
    _HVEXA* b = H(batch);
    if (!IsRecord(b, BatchSection)) LW_FAIL(100);
    if (IsOldBatchVersion(b)) LW_FAIL(101);
    if (!job) LW_FAIL(2);
    *job = nullptr;
    if (!CheckJobParameters(workType, paperSurface, printWidth, quantity)) LW_FAIL(301);
    const std::vector<_HVEXA*> orders = Children(b, OrderSection);
    if (orders.empty()) LW_FAIL(401);
    _HVEXA* order = orders.front();
    std::vector<_HVEXA*> found;
    FindWorkRecords(found, order, OrderWorkRecord, &workType, nullptr, paperSurface, printWidth, quantity);
    if (!found.empty()) {
      *job = reinterpret_cast<HJOB>(found.front());
      return 0;
    }
    MadeRecords made;
    int workNumber = 0;
    // The batch work is sought without the quantity, which it does not carry. Jobs for 2 and then
    // 5 prints of the same type, surface and width can therefore share one batch work and its
    // number, each with its own order work.
    FindWorkRecords(found, b, BatchWorkRecord, &workType, nullptr, paperSurface, printWidth, 0);
    if (found.empty()) {
      _HVEXA* batchWork = nullptr;
      const int code = CreateBatchWorkRecord(b, workType, paperSurface, printWidth, workNumber, batchWork);
      made.Add(batchWork);
      if (code != 0) LW_FAIL(code);
    } else if (ReadInt(found.front(), kWorkNumber, workNumber) != 0) {
      LW_FAIL(3);
    }
    _HVEXA* orderWork = nullptr;
    const int code =
        CreateWorkRecord(order, workType, workNumber, paperSurface, printWidth, quantity, orderWork);
    // Added before the code is tested, so that a record whose attributes could not be set is
    // removed as well.
    made.Add(orderWork);
    if (code != 0) LW_FAIL(2);
    made.Keep();
    *job = reinterpret_cast<HJOB>(orderWork);
    return 0;
  });
}

// The frame work needs the number of an order work with the same parameters. If none is found, a
// batch work is made to supply the number, then the order work, then the frame work. Unlike
// AddOrderJob, this does not look for a batch work to reuse.
LINKWELL_API int AddImageJob(HIMAGE image, int workType, int paperSurface, int printWidth, int quantity,
                             HJOB* job) {
  if (!IsStarted()) return 4;
  Log("AddImageJob...");
  return Guarded([&] {
    if (job) *job = nullptr;
    _HVEXA* frame = H(image);
    if (!IsRecord(frame, FrameSection)) LW_FAIL(600);
    _HVEXA *batch = nullptr, *order = nullptr;
    ZykInfo::GetParents(Driver(), frame, &batch, &order, nullptr);
    if (IsOldBatchVersion(batch)) LW_FAIL(101);
    if (!CheckJobParameters(workType, paperSurface, printWidth, quantity)) LW_FAIL(301);
    if (!job) LW_FAIL(2);
    MadeRecords made;
    int workNumber = 0;
    std::vector<_HVEXA*> found;
    FindWorkRecords(found, order, OrderWorkRecord, &workType, nullptr, paperSurface, printWidth, quantity);
    if (found.empty()) {
      _HVEXA* batchWork = nullptr;
      int code = CreateBatchWorkRecord(batch, workType, paperSurface, printWidth, workNumber, batchWork);
      made.Add(batchWork);
      if (code != 0) LW_FAIL(code);
      _HVEXA* orderWork = nullptr;
      code = CreateWorkRecord(order, workType, workNumber, paperSurface, printWidth, quantity, orderWork);
      made.Add(orderWork);
      if (code != 0) LW_FAIL(2);
    } else if (ReadInt(found.front(), kWorkNumber, workNumber) != 0) {
      LW_FAIL(3);
    }
    // found may still hold the order works from the search above, so the test below counts on
    // FindWorkRecords to start the list afresh.
    FindWorkRecords(found, frame, FrameWorkRecord, &workType, nullptr, paperSurface, printWidth, quantity);
    if (!found.empty()) {
      // The image has this job already: the caller gets it to set its attributes on.
      *job = reinterpret_cast<HJOB>(found.front());
      made.Keep();
      return 0;
    }
    _HVEXA* frameWork = nullptr;
    const int code =
        CreateWorkRecord(frame, workType, workNumber, paperSurface, printWidth, quantity, frameWork);
    made.Add(frameWork);
    if (code != 0) LW_FAIL(2);
    made.Keep();
    *job = reinterpret_cast<HJOB>(frameWork);
    return 0;
  });
}

// The job is passed by pointer because the handle left in work after the removal is written back
// to the caller.
LINKWELL_API int RemoveJob(HJOB* job) {
  if (!IsStarted()) return 4;
  Log("RemoveJob...");
  return Guarded([&] {
    if (!job || !IsJob(*job)) LW_FAIL(300);
    if (IsOldBatchVersion(Batch(H(*job)))) LW_FAIL(101);
    _HVEXA* work = H(*job);
    if (ZykRecords::RemoveWorkRecord(Driver(), work) != 0) LW_FAIL(2);
    *job = reinterpret_cast<HJOB>(work);
    return 0;
  });
}

// The flag has to be set before the save, or the saved batch would lack it. Old batches are not
// refused here, and a failing save passes its own code on.
LINKWELL_API int FinishJob(HJOB* job) {
  if (!IsStarted()) return 4;
  Log("FinishJob...");
  return Guarded([&] {
    if (!job || !IsJob(*job)) LW_FAIL(300);
    _HVEXA* work = H(*job);
    _HVEXA* batch = Batch(work);
    if (ZykAtty::SetAtty(Driver(), work, kWorkCompletionFlag, true) != 0) LW_FAIL(2);
    if (const int code = SaveBatchCommon(batch, nullptr)) LW_FAIL(code);
    return 0;
  });
}

LINKWELL_API int GetBatchEventList(HBATCH batch, HEVENT* events, unsigned int capacity, unsigned int* count) {
  return EventList("GetBatchEventList...", batch, BatchEventRecord, events, capacity, count);
}

LINKWELL_API int GetOrderEventList(HBATCH batch, HEVENT* events, unsigned int capacity, unsigned int* count) {
  return EventList("GetOrderEventList...", batch, OrderEventRecord, events, capacity, count);
}

LINKWELL_API int AddBatchEvent(HBATCH batch, int eventType, const char16_t* messageCode,
                               const char16_t* messageText, HEVENT* event) {
  return AddEvent("AddBatchEvent...", false, batch, eventType, messageCode, messageText, event);
}

LINKWELL_API int AddOrderEvent(HBATCH batch, int eventType, const char16_t* messageCode,
                               const char16_t* messageText, HEVENT* event) {
  return AddEvent("AddOrderEvent...", true, batch, eventType, messageCode, messageText, event);
}

}  // extern "C"
