/*
 * Builds and retires the record tree of a batch: orders below the batch, frames below an order,
 * with event and work records attached to them. The creating calls draw a number from the
 * siblings' maximum, make the record, fill it, and delete it again if a required write fails. Work
 * records on the three levels are tied by work number: a new order or frame work needs its job on
 * the level above and reopens it, while a removal runs down the same job and may complete the work
 * above. Removal marks records; DeleteBatchEventRecords takes them out of the tree.
 */
#include "vexazyk/zykrecords.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "trelby/variant.h"
#include "vexacomm/vexacommclient.h"
#include "vexazyk/zykatty.h"
#include "vexazyk/zykcommon.h"
#include "vexazyk/zykinfo.h"

namespace qel {

using namespace zyk;

namespace {

// The frame of a record operation: the batch held, automatic checking on, the opening line at
// the start and the closing line through Close.
class OpFrame {
 public:
  // Members are set up in declaration order, so the hold and the checking are in force before the
  // opening line is written, and both end in reverse order when the operation returns. The name is
  // kept as a bare pointer and read again by Close, so it must outlive the frame; string literals
  // do.
  OpFrame(VexaDriver& driver, const _HVEXA* lockOn, const char* name)
      : m_driver(driver), m_hold(driver, lockOn), m_check(driver, true), m_name(name) {
    if (Logging()) LogLine(driver, Name());
  }
  // The details name records, which costs a lookup each: built only for an active log.
  bool Logging() const { return LogActive(m_driver); }
  void Detail(const std::string& line) const { LogLine(m_driver, line); }
  void Detail(const std::u16string& line) const {
    if (LogActive(m_driver)) Log(m_driver).Add(line);
  }
  // Hands the code straight back, so an operation ends with "return op.Close(code)". A return that
  // bypasses it still releases the hold but leaves the log without a closing line.
  int Close(int code) const {
    if (Logging()) LogLine(m_driver, Closing(Name(), code));
    return code;
  }

 private:
  std::string Name() const { return std::string("ZykRecords::") + m_name + ":"; }

  VexaDriver& m_driver;
  BatchHold m_hold;
  CAutoCheckManager m_check;
  const char* m_name;
};

// Owns one selector for the length of a scope, so early returns and exceptions free it too. It
// must not be copied: both destructors would delete the same handle. The driver is held by
// reference and has to outlive it.
struct Selection {
  explicit Selection(const VexaDriver& driver) : driver(driver), handle(driver.CreateSelector()) {}
  ~Selection() { driver.DeleteSelector(handle); }
  Selection& Where(int attyId, VexaSelectorOperation_t op, const CVariant& value) {
    driver.SetSelector(handle, attyId, op, value);
    return *this;
  }
  const VexaDriver& driver;
  _HSELECTOR* handle;
};

// A failed listing and an empty one look alike in the returned list; a caller that has to tell
// them apart passes code. The kind need not sit directly below the parent: order works are listed
// from a batch and frame works from an order.
std::vector<_HVEXA*> Children(const VexaDriver& driver, const _HVEXA* parent, VexaRecordID_t kind,
                              const _HSELECTOR* selector = nullptr, int* code = nullptr) {
  std::vector<_HVEXA*> list;
  const int rc = driver.GetChildList(parent, kind, list, selector);
  if (code) *code = rc;
  return list;
}

// The works whose work number reads as the number, in their order: what a listing with a selector
// on the number finds.
std::vector<_HVEXA*> WithWorkNumber(const VexaDriver& driver, std::vector<_HVEXA*> works, int number) {
  // A work whose number cannot be read is dropped as well, so it can't pass for number 0.
  std::erase_if(works, [&](const _HVEXA* work) {
    int mine = 0;
    return driver.GetAtty(work, A_WorkNumber, mine) != 0 || mine != number;
  });
  return works;
}

// A missing or unreadable indicator counts as not removed.
bool IsRemoved(const VexaDriver& driver, const _HVEXA* record) {
  bool removed = false;
  return driver.GetAtty(record, A_RemovedIndicator, removed) == 0 && removed;
}

// One more than the largest sequence number among the parent's children of the kind, removed
// ones included. Counting instead would hand out a live number again once a record has been
// deleted for good. The engine keeps the maximum, so a long order does not walk its frames.
unsigned int NextNumber(const VexaDriver& driver, const _HVEXA* parent, VexaRecordID_t kind,
                        bool withWorkNumbers = false) {
  // Both maxima start at 0, so the first child gets 1. With work numbers included, a highest
  // sequence number of 4 and a highest work number of 7 give 8, which is free in both series.
  int top = 0, works = 0;
  driver.GetChildAttyMax(parent, kind, A_RecordSequenceNumber, top);
  if (withWorkNumbers) driver.GetChildAttyMax(parent, kind, A_WorkNumber, works);
  return static_cast<unsigned int>(std::max(top, works)) + 1;
}

// The format must take exactly two ints. Text beyond 159 characters is cut, not overrun.
std::string Format(const char* format, int a, int b) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

// Work numbers of the batch's completed jobs, less those the last "loaded" event listed when the
// new event reports the batch finished.
void FillWorkNumberList(VexaDriver& driver, _HVEXA* batch, _HVEXA* event, int eventType) {
  std::vector<int> done;
  {
    // The block ends the selector's life as soon as the completed works are listed. A work without
    // a readable number is left out of the list.
    Selection completed(driver);
    completed.Where(A_WorkCompletionFlag, SELOP_Equal, CVariant(true));
    for (_HVEXA* work : Children(driver, batch, BatchWorkRecord, completed.handle)) {
      int number = 0;
      if (driver.GetAtty(work, A_WorkNumber, number) == 0) done.push_back(number);
    }
  }
  // A finishing event reports just what was completed since the last event of type 1. The new
  // event already carries type 2 here, so this selector cannot find it.
  if (eventType == 2) {
    Selection loaded(driver);
    loaded.Where(A_EventType, SELOP_Equal, CVariant(1));
    const std::vector<_HVEXA*> events = Children(driver, batch, BatchEventRecord, loaded.handle);
    if (!events.empty()) {
      _HVEXA* last = events.back();
      std::string text;
      if (driver.GetAtty(last, A_WorkNumbersProduced, text) != 0) text.clear();
      // The list moves on: once its text has been read, the earlier event loses it and the numbers
      // serve solely to reduce the new event's list.
      driver.DelAtty(last, A_WorkNumbersProduced);
      std::vector<int> listed;
      std::size_t start = 0;
      // Splits at the commas. For "3,5" the first pass takes "3" and moves start to 2; the second
      // finds no comma, takes "5" up to the end and sets start to 4, past the size of 3, which
      // ends the loop. Empty text is tested separately because start 0 would otherwise pass and
      // yield a number 0.
      while (start <= text.size() && !text.empty()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        listed.push_back(
            static_cast<int>(std::strtol(text.substr(start, comma - start).c_str(), nullptr, 10)));
        start = comma + 1;
      }
      for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
        // Takes out one occurrence per listed number, so a number completed twice but listed once
        // stays in. With 3, 5, 8 completed and "3,5" listed, 8 remains.
        auto found = std::find(done.begin(), done.end(), *it);
        if (found != done.end()) done.erase(found);
      }
    }
  }
  std::string joined;
  for (int n : done) joined += (joined.empty() ? "" : ",") + std::to_string(n);
  // With nothing to report the event gets no attribute at all, rather than an empty one.
  if (!joined.empty()) driver.SetAtty(event, A_WorkNumbersProduced, joined.c_str());
}

// Shared by batch and order events; the kind decides which level the parent is on. On failure
// event is null and the record is gone, so a caller may test either the code or the pointer.
int CreateEvent(VexaDriver& driver, _HVEXA* parent, VexaRecordID_t kind, int eventType, _HVEXA*& event,
                const char* name) {
  OpFrame op(driver, parent, name);
  if (op.Logging()) {
    op.Detail("\tParent Record: " + driver.ToStringID(parent));
    op.Detail("\tEventType: " + gcToString(eventType));
  }
  event = nullptr;
  // Drawn before the record exists, so the new event cannot influence its own number.
  const unsigned int number = NextNumber(driver, parent, kind);
  int code = driver.CreateRecord(parent, kind, event);
  if (code != 0) return op.Close(code);
  // Check turns a failing code into a CError, which lets one handler undo the record whichever
  // write failed.
  try {
    const VexaDriverVariableOptions& vo = driver.GetVariableOptions();
    Check(driver.SetAtty(event, A_RecordSequenceNumber, number));
    Check(driver.SetAtty(event, A_EventDateAndTime, static_cast<int>(Now())));
    Check(driver.SetAtty(event, A_EventType, eventType));
    Check(driver.SetAtty(event, A_MachineNumber, vo.GetMachineNumber()));
    Check(driver.SetAtty(event, A_MachineType, vo.GetMachineType()));
    Check(driver.SetAtty(event, A_SoftwareVersion, vo.GetSoftwareVersion().c_str()));
    Check(driver.SetAtty(event, A_OperatorName, vo.GetOperatorName().c_str()));
    Check(driver.SetAtty(event, A_OperatorNumber, vo.GetOperatorNumber()));
    if (kind == BatchEventRecord && eventType == 1) Check(driver.SetAtty(event, A_VexaVersion, "Vexa 4.2"));
    // Runs after the event's own fields are written. The list is an addition: its writes are not
    // checked, so they do not cost the event.
    if (kind == BatchEventRecord && (eventType == 1 || eventType == 2))
      FillWorkNumberList(driver, parent, event, eventType);
  } catch (const CError& e) {
    code = e.GetErrorCode();
    driver.DeleteRecord(event);
    event = nullptr;
  }
  return op.Close(code);
}

// Bumps a counter that may be missing (then 0) and never goes below 0.
void Count(VexaDriver& driver, _HVEXA* record, int attyId, int delta, bool onlyWhenReadable) {
  int value = 0;
  const bool readable = driver.GetAtty(record, attyId, value) == 0;
  if (!readable) {
    // A removal passes onlyWhenReadable, so a counter that was missing stays missing instead of
    // appearing as 0. A creation passes false and turns a missing counter into 1.
    if (onlyWhenReadable) return;
    value = 0;
  }
  driver.SetAtty(record, attyId, std::max(0, value + delta));
}

// Stops at the first difference, so out gains at most one message per comparison, even through the
// recursion. Structure is compared first, then values, then bits, then children, each step relying
// on the ones before.
bool CompareRecords(const VexaDriver& driver, const _HVEXA* a, const _HVEXA* b,
                    const std::vector<int>& ignore, std::vector<std::string>& out) {
  const std::string ids = "\n   " + driver.ToStringID(a) + "\n   " + driver.ToStringID(b);
  std::vector<int> la, lb;
  driver.GetAttyList(a, la);
  driver.GetAttyList(b, lb);
  // Sorted, so that the order in which attributes are held makes no difference and the two lists
  // can be compared position by position.
  std::sort(la.begin(), la.end());
  std::sort(lb.begin(), lb.end());
  if (la.size() != lb.size()) {
    out.push_back("Error: Different number of atties in the records" + ids);
    return false;
  }
  for (std::size_t i = 0; i < la.size(); ++i) {
    if (la[i] != lb[i]) {
      out.push_back("Error: Different AttyID's in both records" + ids);
      return false;
    }
  }
  for (int id : la) {
    // The ignore list spares an attribute's value alone. Its presence in both records was already
    // required above, and its bits are still compared below.
    if (std::find(ignore.begin(), ignore.end(), id) != ignore.end()) continue;
    std::string va, vb;
    driver.GetAtty(a, id, va);
    driver.GetAtty(b, id, vb);
    if (va != vb) {
      out.push_back("Error: Different AttyValues for AttyID " + std::to_string(id) +
                    "\n   AttyValue1: " + va + "\n   AttyValue2: " + vb + ids);
      return false;
    }
  }
  using BitGetter = int (VexaDriver::*)(const _HVEXA*, int, bool&) const;
  // The three getters share one signature, so a table of member pointers with their names replaces
  // three equal loops. From here the ids of the first record stand for both, as the lists are
  // known to match.
  const std::pair<BitGetter, const char*> bits[] = {{&VexaDriver::GetAttyManualBit, "ManualBit"},
                                                    {&VexaDriver::GetAttyModifyBit, "ModifyBit"},
                                                    {&VexaDriver::GetAttyOverrideBit, "OverrideBit"}};
  for (int id : la) {
    for (const auto& [get, name] : bits) {
      bool ba = false, bb = false;
      (driver.*get)(a, id, ba);
      (driver.*get)(b, id, bb);
      if (ba != bb) {
        out.push_back(std::string("Error: Different ") + name + " for AttyID " + std::to_string(id) + ids);
        return false;
      }
    }
  }
  std::vector<VexaRecordID_t> kinds;
  // Names the direct children of a section by kind. Deeper records are reached through the
  // recursion, so a batch does not list order works itself. Event and work records have no
  // children to compare.
  switch (driver.GetRecordID(a)) {
    case BatchSection:
      kinds = {BatchEventRecord, BatchWorkRecord, OrderSection};
      break;
    case OrderSection:
      kinds = {OrderEventRecord, OrderWorkRecord, FrameSection};
      break;
    case FrameSection:
      kinds = {FrameWorkRecord};
      break;
    default:
      break;
  }
  for (VexaRecordID_t kind : kinds) {
    const std::vector<_HVEXA*> ca = Children(driver, a, kind), cb = Children(driver, b, kind);
    if (ca.size() != cb.size()) {
      out.push_back("Error: Different ChildRecord count" + ids);
      return false;
    }
    // Children are paired by position, so two records holding the same children in another order
    // count as different.
    for (std::size_t i = 0; i < ca.size(); ++i)
      if (!CompareRecords(driver, ca[i], cb[i], ignore, out)) return false;
  }
  return true;
}

}  // namespace

// Does without OpFrame because there is no batch to hold yet at the start; checking and logging
// are set up by hand.
int ZykRecords::CreateBatch(VexaDriver& driver, VexaCommClient& client, _HVEXA*& batch) {
  CAutoCheckManager check(driver, true);
  LogLine(driver, "ZykRecords::CreateBatch:");
  batch = nullptr;
  int number = 0;
  // Asked for before anything is created, so a refused number leaves no record to undo.
  int code = client.RequestBatchNumber(number);
  if (code == 0) code = driver.CreateRecord(nullptr, BatchSection, batch);
  if (code == 0) {
    // The hold ends with this block, before the cleanup below can delete the batch it was taken
    // on.
    BatchHold hold(driver, batch);
    try {
      Check(driver.SetAtty(batch, A_BatchNumber, number));
      Check(driver.SetAtty(batch, A_CreationDateAndTime, static_cast<int>(Now())));
      Check(driver.SetAtty(batch, A_RecordSequenceNumber, 1));
      // The counters start at 0 here; CreateOrder and RemoveOrder move the first two, and
      // CreateBatchWork overwrites the assigned number with the newest one.
      Check(driver.SetAtty(batch, A_NumberOfFilmRolls, 0));
      Check(driver.SetAtty(batch, A_NumberOfOrders, 0));
      Check(driver.SetAtty(batch, A_WorkNumbersAssigned, 0));
    } catch (const CError& e) {
      code = e.GetErrorCode();
    }
  }
  if (code != 0) {
    if (batch) driver.DeleteRecord(batch);
    batch = nullptr;
  } else {
    _HVEXA* event = nullptr;
    // The first event of the batch, of type 1. It gets sequence number 1, the one
    // DeleteBatchEventRecords spares when it clears the others.
    code = CreateBatchEvent(driver, batch, 1, event);
  }
  LogClosing(driver, "ZykRecords::CreateBatch:", code);
  return code;
}

int ZykRecords::CreateBatchEvent(VexaDriver& driver, _HVEXA* batch, int eventType, _HVEXA*& event) {
  return CreateEvent(driver, batch, BatchEventRecord, eventType, event, "CreateBatchEvent");
}

int ZykRecords::CreateOrderEvent(VexaDriver& driver, _HVEXA* order, int eventType, _HVEXA*& event) {
  return CreateEvent(driver, order, OrderEventRecord, eventType, event, "CreateOrderEvent");
}

// Opens a new job in the batch. The work number handed out here is what CreateOrderWork and
// CreateFrameWork later expect; on failure it is 0 and the record null.
int ZykRecords::CreateBatchWork(VexaDriver& driver, _HVEXA* batch, int workType, int& workNumber,
                                _HVEXA*& workRecord) {
  OpFrame op(driver, batch, "CreateBatchWork");
  if (op.Logging()) {
    op.Detail("\tParent Record: " + driver.ToStringID(batch));
    op.Detail("\tWorkType: " + gcToString(workType));
  }
  workNumber = 0;
  workRecord = nullptr;
  // One number serves as both sequence number and work number, so it must exceed both maxima: with
  // 2 and 5 present the new work gets 6 twice.
  const unsigned int number = NextNumber(driver, batch, BatchWorkRecord, true);
  int code = driver.CreateRecord(batch, BatchWorkRecord, workRecord);
  if (code != 0) return op.Close(code);
  try {
    Check(driver.SetAtty(workRecord, A_RecordSequenceNumber, number));
    Check(driver.SetAtty(workRecord, A_WorkNumber, number));
    Check(driver.SetAtty(workRecord, A_WorkCompletionFlag, false));
    Check(driver.SetAtty(workRecord, A_WorkType, workType));
    // Stands inside the try block although it writes to the batch: if the batch cannot note the
    // number, the work record is withdrawn too.
    Check(driver.SetAtty(batch, A_WorkNumbersAssigned, number));
  } catch (const CError& e) {
    code = e.GetErrorCode();
    driver.DeleteRecord(workRecord);
    workRecord = nullptr;
    return op.Close(code);
  }
  // Read back from the record rather than copied from number, so the caller gets the value as it
  // is held.
  driver.GetAtty(workRecord, A_WorkNumber, workNumber);
  return op.Close(0);
}

int ZykRecords::CreateOrder(VexaDriver& driver, _HVEXA* batch, _HVEXA*& order) {
  OpFrame op(driver, batch, "CreateOrder");
  if (op.Logging()) {
    op.Detail("\tParent Record: " + driver.ToStringID(batch));
  }
  order = nullptr;
  const unsigned int number = NextNumber(driver, batch, OrderSection);
  int code = driver.CreateRecord(batch, OrderSection, order);
  if (code != 0) return op.Close(code);
  try {
    Check(driver.SetAtty(order, A_RecordSequenceNumber, number));
    Check(driver.SetAtty(order, A_CreationDateAndTime, static_cast<int>(Now())));
    Check(driver.SetAtty(order, A_NumberOfFrames, 0));
    Check(driver.SetAtty(order, A_NumberOfImages, 0));
    Check(driver.SetAtty(order, A_DealerNumber, driver.GetVariableOptions().GetDealerNumber().c_str()));
    // The order id joins the batch number, read as text, and the order's sequence number: a batch
    // number reading "17" and the third order give "17-3".
    std::string batchNumber;
    if (driver.GetAtty(batch, A_BatchNumber, batchNumber) != 0) batchNumber.clear();
    const std::string orderId = batchNumber + "-" + std::to_string(number);
    Check(driver.SetAtty(order, A_OrderId, orderId.c_str()));
  } catch (const CError& e) {
    code = e.GetErrorCode();
    driver.DeleteRecord(order);
    order = nullptr;
    return op.Close(code);
  }
  // Counted after the last checked write, so an order that had to be deleted needs no correction
  // in the batch. Orders and film rolls go up together, as RemoveOrder takes them down together.
  Count(driver, batch, A_NumberOfOrders, 1, false);
  Count(driver, batch, A_NumberOfFilmRolls, 1, false);
  return op.Close(0);
}

// Attaches an order to a job of the batch. The job must exist there with both this number and this
// type, otherwise nothing is created and ZYK_E_NOBATCHWORK is returned.
int ZykRecords::CreateOrderWork(VexaDriver& driver, _HVEXA* order, int workType, int workNumber,
                                _HVEXA*& workRecord) {
  OpFrame op(driver, order, "CreateOrderWork");
  if (op.Logging()) {
    op.Detail("\tParent Record: " + driver.ToStringID(order));
    op.Detail("\tWorkType: " + gcToString(workType));
  }
  workRecord = nullptr;
  _HVEXA* batch = driver.GetParent(order);
  {
    Selection job(driver);
    job.Where(A_WorkNumber, SELOP_Equal, CVariant(workNumber))
        .Where(A_WorkType, SELOP_Equal, CVariant(workType));
    // Also settles that batch is not null, which the listing of its events further down relies on.
    if (!batch || Children(driver, batch, BatchWorkRecord, job.handle).empty())
      return op.Close(ZYK_E_NOBATCHWORK);
  }
  const unsigned int number = NextNumber(driver, order, OrderWorkRecord);
  int code = driver.CreateRecord(order, OrderWorkRecord, workRecord);
  if (code != 0) return op.Close(code);
  try {
    Check(driver.SetAtty(workRecord, A_RecordSequenceNumber, number));
    Check(driver.SetAtty(workRecord, A_WorkNumber, workNumber));
    Check(driver.SetAtty(workRecord, A_WorkType, workType));
    Check(driver.SetAtty(workRecord, A_WorkCompletionFlag, false));
    // The new record is already among the order's works and has its type, so the count includes
    // it: with two works of type 8 before, the new one gets shipping number 3.
    if (workType == 8) {
      Selection shipping(driver);
      shipping.Where(A_WorkType, SELOP_Equal, CVariant(8));
      const auto count =
          static_cast<unsigned int>(Children(driver, order, OrderWorkRecord, shipping.handle).size());
      Check(driver.SetAtty(workRecord, A_ShippingNumber, count));
    }
  } catch (const CError& e) {
    code = e.GetErrorCode();
    driver.DeleteRecord(workRecord);
    workRecord = nullptr;
    return op.Close(code);
  }
  _HVEXA* batchWork = nullptr;
  ZykInfo::GetParentWorkRecords(driver, workRecord, &batchWork, nullptr);
  // New work has been added to the job, so the batch work cannot stay marked complete.
  if (batchWork) driver.SetAtty(batchWork, A_WorkCompletionFlag, false);
  Selection loaded(driver);
  loaded.Where(A_EventType, SELOP_Equal, CVariant(1));
  // A batch that already has an event of type 1 gets the late addition recorded on the order.
  // Before that, works are added without a trace. A failure to write this event does not affect
  // the result.
  if (!Children(driver, batch, BatchEventRecord, loaded.handle).empty()) {
    _HVEXA* event = nullptr;
    if (CreateOrderEvent(driver, order, 6, event) == 0 && event) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "OrderWorkRecord added, RecordSequenceNumber=%u, WorkType=%i, WorkNumber=%i", number,
                    workType, workNumber);
      driver.SetAtty(event, A_MachineMessageText, static_cast<const char*>(text));
    }
  }
  return op.Close(0);
}

// Adds a frame at the end of the order; the sequence number is also its frame sequence number.
int ZykRecords::CreateFrame(VexaDriver& driver, _HVEXA* order, _HVEXA*& frame) {
  OpFrame op(driver, order, "CreateFrame");
  if (op.Logging()) {
    op.Detail("\tParent Record: " + driver.ToStringID(order));
  }
  frame = nullptr;
  const unsigned int number = NextNumber(driver, order, FrameSection);
  int code = driver.CreateRecord(order, FrameSection, frame);
  if (code != 0) return op.Close(code);
  try {
    Check(driver.SetAtty(frame, A_RecordSequenceNumber, number));
    Check(driver.SetAtty(frame, A_FrameSequenceNumber, number));
    // The frame number is text: given as such, it is not formatted for the check and again for the record.
    Check(driver.SetAtty(frame, A_FrameNumber, "0"));
  } catch (const CError& e) {
    code = e.GetErrorCode();
    driver.DeleteRecord(frame);
    frame = nullptr;
    return op.Close(code);
  }
  int frames = 0;
  // An unreadable count is taken as 0. The number of images is derived from the frames here, not
  // counted on its own, so both hold the same value after this call.
  if (driver.GetAtty(order, A_NumberOfFrames, frames) != 0) frames = 0;
  driver.SetAtty(order, A_NumberOfFrames, frames + 1);
  driver.SetAtty(order, A_NumberOfImages, frames + 1);
  return op.Close(0);
}

// Attaches a frame to a job its order already has. The parent works are looked up before the
// record is made, so a refusal creates nothing.
int ZykRecords::CreateFrameWork(VexaDriver& driver, _HVEXA* frame, int workType, int workNumber,
                                _HVEXA*& workRecord) {
  OpFrame op(driver, frame, "CreateFrameWork");
  if (op.Logging()) {
    op.Detail("\tParent Record: " + driver.ToStringID(frame));
    op.Detail("\tWorkType: " + gcToString(workType));
  }
  workRecord = nullptr;
  _HVEXA* order = driver.GetParent(frame);
  // The job's works above the frame: the first order work and the first batch work of the work
  // number are the new record's parent works (as GetParentWorkRecords finds them), and an order
  // work of the job's type must be among the order's. An order holds a work per job, seldom
  // more: its works are read one by one, as a selector on the number would compare them, rather
  // than through a selector made for each frame.
  std::vector<_HVEXA*> orderWorks, batchWorks;
  if (order) orderWorks = WithWorkNumber(driver, Children(driver, order, OrderWorkRecord), workNumber);
  // Without an order work of the number the call is bound to fail below, so the batch is not
  // searched.
  if (!orderWorks.empty())
    if (_HVEXA* batch = driver.GetParent(order))
      batchWorks = WithWorkNumber(driver, Children(driver, batch, BatchWorkRecord), workNumber);
  // Read as a selector on the type compares it.
  const bool typed = std::any_of(orderWorks.begin(), orderWorks.end(), [&](const _HVEXA* work) {
    int type = 0;
    return driver.GetAtty(work, A_WorkType, type) == 0 && type == workType;
  });
  // An order work with the right number but another type is not enough. A missing order ends here
  // too, since orderWorks is then empty.
  if (!typed) return op.Close(ZYK_E_NOORDERWORK);
  const unsigned int number = NextNumber(driver, frame, FrameWorkRecord);
  int code = driver.CreateRecord(frame, FrameWorkRecord, workRecord);
  if (code != 0) return op.Close(code);
  try {
    Check(driver.SetAtty(workRecord, A_RecordSequenceNumber, number));
    Check(driver.SetAtty(workRecord, A_WorkNumber, workNumber));
    Check(driver.SetAtty(workRecord, A_WorkType, workType));
    Check(driver.SetAtty(workRecord, A_WorkCompletionFlag, false));
  } catch (const CError& e) {
    code = e.GetErrorCode();
    driver.DeleteRecord(workRecord);
    workRecord = nullptr;
    return op.Close(code);
  }
  _HVEXA *batchWork = nullptr, *orderWork = nullptr;
  int stored = 0;
  if (driver.GetAtty(workRecord, A_WorkNumber, stored) == 0 && stored == workNumber) {
    orderWork = orderWorks.empty() ? nullptr : orderWorks.front();
    batchWork = batchWorks.empty() ? nullptr : batchWorks.front();
  } else {
    // The work number reads back otherwise than given: looked for as it is held.
    ZykInfo::GetParentWorkRecords(driver, workRecord, &batchWork, &orderWork);
  }
  // An unfinished frame work reopens the job on both levels above it.
  if (orderWork) driver.SetAtty(orderWork, A_WorkCompletionFlag, false);
  if (batchWork) driver.SetAtty(batchWork, A_WorkCompletionFlag, false);
  return op.Close(0);
}

// Marks the order as removed instead of deleting it, so its number is not given out again. On
// success the caller's pointer is cleared. Logging is spelled out instead of using OpFrame, so
// refused and repeated removals write no opening line.
int ZykRecords::RemoveOrder(VexaDriver& driver, _HVEXA*& order, int reasonCode, int machineMessageCode,
                            const char16_t* machineMessage) {
  BatchHold hold(driver, order);
  CAutoCheckManager check(driver, true);
  if (!driver.IsHandleValid(order)) return VEXA_E_BADHANDLE;
  if (driver.GetRecordID(order) != OrderSection) return ZYK_E_NOTORDER;
  _HVEXA* batch = driver.GetParent(order);
  if (!batch) return VEXA_E_NOLEVELABOVE;
  // Removing twice is a success without effect. Going on would lower the batch counters again and
  // write a second event.
  if (IsRemoved(driver, order)) return 0;
  const CLogIF& log = Log(driver);
  if (log.IsActive()) {
    log.Add("ZykRecords::RemoveOrder:");
    log.Add("\tOrder     : " + driver.ToStringID(order));
    log.Add("\tReasonCode: " + gcToString(reasonCode));
  }
  const int code = driver.SetAtty(order, A_RemovedIndicator, true);
  if (code != 0) {
    LogClosing(driver, "ZykRecords::RemoveOrder:", code);
    return code;
  }
  Count(driver, batch, A_NumberOfFilmRolls, -1, true);
  Count(driver, batch, A_NumberOfOrders, -1, true);
  // No event per work: the single batch event below stands for the whole removal. Each call also
  // takes the frame works of the job along and may complete the batch work.
  for (_HVEXA* work : Children(driver, order, OrderWorkRecord)) _RemoveWorkRecord(driver, work, false);
  _HVEXA* event = nullptr;
  CreateBatchEvent(driver, batch, 10, event);
  // The order is already marked by now, so a missing event does not turn the removal into a
  // failure.
  if (event) {
    driver.SetAtty(event, A_RemovedRollReasonCode, reasonCode);
    // A code of 0 and a null or empty message mean nothing to report, and leave the attribute
    // unset.
    if (machineMessageCode != 0) driver.SetAtty(event, A_MachineMessageCode, machineMessageCode);
    if (machineMessage && *machineMessage) driver.SetAtty(event, A_MachineMessageText, machineMessage);
    // Copies what identifies the order into the event, so the event can be read without it. Values
    // the order lacks are skipped.
    for (int id : {A_OrderId, A_EnvelopeNumber, A_DealerNumber}) {
      std::string value;
      if (driver.GetAtty(order, id, value) == 0) driver.SetAtty(event, id, value.c_str());
    }
  }
  LogLine(driver, "ZykRecords::RemoveOrder: Succeeded");
  order = nullptr;
  return 0;
}

// Follows RemoveOrder one level down: the frame is marked, the order's counts are lowered and the
// frame's works are removed. No event is written.
int ZykRecords::RemoveFrame(VexaDriver& driver, _HVEXA*& frame) {
  BatchHold hold(driver, frame);
  CAutoCheckManager check(driver, true);
  if (!driver.IsHandleValid(frame)) return VEXA_E_BADHANDLE;
  if (driver.GetRecordID(frame) != FrameSection) return ZYK_E_NOTFRAME;
  _HVEXA* order = driver.GetParent(frame);
  if (!order) return VEXA_E_NOLEVELABOVE;
  // Stops a repeated call from lowering the frame count a second time.
  if (IsRemoved(driver, frame)) return 0;
  const CLogIF& log = Log(driver);
  if (log.IsActive()) {
    log.Add("ZykRecords::RemoveFrame:");
    log.Add("\tFrame: " + driver.ToStringID(frame));
  }
  const int code = driver.SetAtty(frame, A_RemovedIndicator, true);
  if (code != 0) {
    LogClosing(driver, "ZykRecords::RemoveFrame:", code);
    return code;
  }
  int frames = 0;
  const bool readable = driver.GetAtty(order, A_NumberOfFrames, frames) == 0;
  if (!readable) frames = 0;
  const int left = std::max(0, frames - 1);
  if (readable) driver.SetAtty(order, A_NumberOfFrames, left);
  driver.SetAtty(order, A_NumberOfImages, left);
  // Runs after the frame is marked. Removing the last open work of a job in this order lets the
  // order work become complete.
  for (_HVEXA* work : Children(driver, frame, FrameWorkRecord)) _RemoveWorkRecord(driver, work, false);
  LogLine(driver, "ZykRecords::RemoveFrame: Succeeded");
  frame = nullptr;
  return 0;
}

// The entry for removing a single work on any of the three levels. It writes an event for a batch
// or order work, unlike the removals that come from a whole order or frame.
int ZykRecords::RemoveWorkRecord(VexaDriver& driver, _HVEXA*& workRecord) {
  BatchHold hold(driver, workRecord);
  CAutoCheckManager check(driver, true);
  if (!IsWorkRecord(driver.GetRecordID(workRecord))) return ZYK_E_NOTWORK;
  if (IsRemoved(driver, workRecord)) return 0;
  const CLogIF& log = Log(driver);
  if (log.IsActive()) {
    log.Add("ZykRecords::RemoveWorkRecord:");
    log.Add("\tWorkRecord: " + driver.ToStringID(workRecord));
  }
  const int code = _RemoveWorkRecord(driver, workRecord, true);
  // After a refusal or a repeated removal the caller keeps its pointer; it is cleared when this
  // call did the removal.
  if (code == 0) workRecord = nullptr;
  LogClosing(driver, "ZykRecords::RemoveWorkRecord:", code);
  return code;
}

// Removes one work, then the works of the same number below it, then settles the work above.
// RemoveOrder, RemoveFrame and RemoveWorkRecord all end up here, as does its own recursion.
int ZykRecords::_RemoveWorkRecord(VexaDriver& driver, _HVEXA* workRecord, bool writeEvent) {
  BatchHold hold(driver, workRecord);
  CAutoCheckManager check(driver, true);
  const VexaRecordID_t kind = driver.GetRecordID(workRecord);
  _HVEXA* parent = driver.GetParent(workRecord);
  _HVEXA* parentWork = driver.GetParentWork(workRecord);
  int number = 0, type = 0;
  if (driver.GetAtty(workRecord, A_WorkNumber, number) != 0) number = 0;
  if (driver.GetAtty(workRecord, A_WorkType, type) != 0) type = 0;
  // Marked before anything else is touched. The recursion below looks back up at this record as
  // its parent work, and the mark keeps it from being set complete; the search for open siblings
  // skips it for the same reason.
  driver.SetAtty(workRecord, A_RemovedIndicator, true);

  if (writeEvent && parent) {
    _HVEXA* event = nullptr;
    // A frame work matches neither kind, so event stays null and nothing is recorded for it.
    if (kind == BatchWorkRecord) CreateBatchEvent(driver, parent, 6, event);
    if (kind == OrderWorkRecord) CreateOrderEvent(driver, parent, 6, event);
    if (event) {
      const std::string text = Format("WorkRecord removed (WorkNumber=%i, WorkType=%i)", number, type);
      driver.SetAtty(event, A_MachineMessageText, text.c_str());
    }
  }

  Selection job(driver);
  job.Where(A_WorkNumber, SELOP_Equal, CVariant(number));
  // Works of one job are linked by number, not by nesting: an order work hangs from the order, not
  // from the batch work. The next level is therefore searched from this work's parent. Frame works
  // have nothing below, which the 0 expresses.
  const VexaRecordID_t below = kind == BatchWorkRecord
                                   ? OrderWorkRecord
                                   : (kind == OrderWorkRecord ? FrameWorkRecord : VexaRecordID_t(0));
  if (below && parent) {
    // The children write no events. Removing the batch work of job 5 takes its order works in each
    // order, and each of those takes its frame works.
    for (_HVEXA* child : Children(driver, parent, below, job.handle))
      if (!IsRemoved(driver, child)) _RemoveWorkRecord(driver, child, false);
  }

  // A parent work is complete once no unremoved work of its number is still open below it. Suppose
  // job 5 has works in two orders and one is removed: if the other is unfinished the batch work
  // stays as it is, if it is finished the batch work becomes complete.
  if ((kind == OrderWorkRecord || kind == FrameWorkRecord) && parent && parentWork) {
    bool open = false;
    // Searched from the grandparent, which covers the works under neighbouring orders or frames
    // and not just those beside this one.
    for (_HVEXA* sibling : Children(driver, driver.GetParent(parent), kind, job.handle)) {
      // A flag that cannot be read leaves this true, so such a sibling does not hold the job open.
      bool complete = true;
      if (driver.GetAtty(sibling, A_WorkCompletionFlag, complete) == 0 && !complete &&
          !IsRemoved(driver, sibling)) {
        open = true;
        break;
      }
    }
    if (!open && !IsRemoved(driver, parentWork))
      ZykAtty::SetAtty(driver, parentWork, A_WorkCompletionFlag, true);
  }
  return 0;
}

// Completes the works of the order itself and of its frames, whatever their job. The frame works
// are handled first, then the order works above them.
int ZykRecords::SetOrderComplete(VexaDriver& driver, _HVEXA* order) {
  OpFrame op(driver, order, "SetOrderComplete");
  if (op.Logging()) {
    op.Detail("\tOrder: " + driver.ToStringID(order));
  }
  if (driver.GetRecordID(order) != OrderSection) return op.Close(ZYK_E_NOTORDER);
  for (_HVEXA* work : Children(driver, order, FrameWorkRecord))
    ZykAtty::SetAtty(driver, work, A_WorkCompletionFlag, true);
  for (_HVEXA* work : Children(driver, order, OrderWorkRecord))
    ZykAtty::SetAtty(driver, work, A_WorkCompletionFlag, true);
  return op.Close(0);
}

// The counterpart of SetOrderComplete, in the same sequence, with the flag cleared.
int ZykRecords::SetOrderIncomplete(VexaDriver& driver, _HVEXA* order) {
  OpFrame op(driver, order, "SetOrderIncomplete");
  if (op.Logging()) {
    op.Detail("\tOrder: " + driver.ToStringID(order));
  }
  if (driver.GetRecordID(order) != OrderSection) return op.Close(ZYK_E_NOTORDER);
  for (_HVEXA* work : Children(driver, order, FrameWorkRecord))
    ZykAtty::SetAtty(driver, work, A_WorkCompletionFlag, false);
  for (_HVEXA* work : Children(driver, order, OrderWorkRecord))
    ZykAtty::SetAtty(driver, work, A_WorkCompletionFlag, false);
  return op.Close(0);
}

int ZykRecords::CompleteRecord(VexaDriver& driver, _HVEXA* record, const char16_t* section,
                               bool overwriteExisting) {
  OpFrame op(driver, record, "CompleteRecord");
  if (op.Logging()) {
    op.Detail("\thRecord: " + driver.ToStringID(record));
    // A string cannot be built from a null pointer, so a null section is logged as a placeholder.
    op.Detail(u"\tSection: " + (section ? std::u16string(section) : std::u16string(u"<NULL>")));
    op.Detail("\tOverwriteExistingAtties: " + gcToString(overwriteExisting));
  }
  std::string narrow;
  // The driver takes the section as narrow text. If it cannot be converted, the record is left
  // untouched and the conversion's code is returned.
  const int converted = GenConvert(section, narrow);
  if (converted != 0) return op.Close(converted);
  return op.Close(driver.CompleteRecord(record, narrow.c_str(), overwriteExisting));
}

// The individual errors go to the log and nowhere else; the caller receives just the code. With no
// active log they are collected and dropped.
int ZykRecords::CheckContent(VexaDriver& driver, _HVEXA* record, bool checkChildren) {
  OpFrame op(driver, record, "CheckContent");
  if (op.Logging()) {
    op.Detail("\thRecord: " + driver.ToStringID(record));
    op.Detail("\tCheckChilds: " + gcToString(checkChildren));
  }
  std::vector<CContentError> errors;
  const int code = driver.CheckContent(record, checkChildren, errors);
  if (LogActive(driver))
    for (const CContentError& e : errors) Log(driver).Add(e.ToString(driver));
  return op.Close(code);
}

// The return value tells whether the comparison could be made, not its outcome: 0 with an empty
// differences list means equal, 0 with a message means different.
int ZykRecords::Compare(VexaDriver& driver, const _HVEXA* first, const _HVEXA* second,
                        const std::vector<int>& ignore, std::vector<std::string>& differences) {
  // Cleared before the kinds are tested, so a failed call does not leave messages from an earlier
  // one.
  differences.clear();
  const VexaRecordID_t a = driver.GetRecordID(first), b = driver.GetRecordID(second);
  if (!a) return ZYK_E_FIRSTNOKIND;
  if (!b) return ZYK_E_SECONDNOKIND;
  if (a != b) return ZYK_E_NOTWORK;
  CompareRecords(driver, first, second, ignore, differences);
  return 0;
}

// Deletes events for good, either those of types 3 and 128 or everything but the event numbered 1,
// which is the one CreateBatch wrote.
int ZykRecords::DeleteBatchEventRecords(VexaDriver& driver, _HVEXA* batch, bool onlyErrorRecords) {
  OpFrame op(driver, batch, "DeleteBatchEventRecords");
  if (op.Logging()) {
    op.Detail("\tBatch: " + driver.ToStringID(batch));
    op.Detail("\tOnlyErrorRecords: " + gcToString(onlyErrorRecords));
  }
  // The events are gathered first and deleted afterwards, so the listings run on an unchanged
  // batch.
  std::vector<_HVEXA*> doomed;
  int code = 0;
  if (onlyErrorRecords) {
    // One listing per type, joined in this list. An event has one type, so it cannot be gathered
    // twice.
    for (int type : {3, 128}) {
      Selection errors(driver);
      errors.Where(A_EventType, SELOP_Equal, CVariant(type));
      const std::vector<_HVEXA*> list = Children(driver, batch, BatchEventRecord, errors.handle, &code);
      doomed.insert(doomed.end(), list.begin(), list.end());
    }
  } else {
    Selection later(driver);
    later.Where(A_RecordSequenceNumber, SELOP_NotEqual, CVariant(1));
    doomed = Children(driver, batch, BatchEventRecord, later.handle, &code);
  }
  for (_HVEXA* event : doomed) driver.DeleteRecord(event);
  return op.Close(code);
}

}  // namespace qel
