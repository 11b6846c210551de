/*
 * Answers questions about the record tree by asking the driver for parents and child lists and
 * narrowing the result. Nothing is kept between calls; the driver and the handles come from the
 * caller. The tree walks first take a BatchHold, which keeps the batch locked until return if the
 * lock could be had, and clear their outputs early, so an error leaves them null or empty. The
 * selector functions pass straight through to the driver, wrapping values in CVariant.
 */
#include "vexazyk/zykinfo.h"

#include "trelby/variant.h"
#include "vexazyk/zykcommon.h"

namespace qel {

using namespace zyk;

std::u16string ZykInfo::GetRecordInfo(const VexaDriver& driver, const _HVEXA* record) {
  return gcToWString(driver.ToStringID(record));
}

_HVEXA* ZykInfo::GetParent(const VexaDriver& driver, const _HVEXA* record) {
  return driver.GetParent(record);
}

// Climbs from the inside out, and a level that does not match is skipped without moving up. For a
// record directly below an order, the frame test fails, frame stays null, and the same parent is
// then taken as the order. A missing level is no error: the result is still 0.
int ZykInfo::GetParents(VexaDriver& driver, const _HVEXA* record, _HVEXA** batch, _HVEXA** order,
                        _HVEXA** frame) {
  // An invalid handle is replaced by null, so BatchHold does not ask the driver for its root.
  // Validity is tested again below, once the hold is in place.
  BatchHold hold(driver, driver.IsHandleValid(record) ? record : nullptr);
  if (batch) *batch = nullptr;
  if (order) *order = nullptr;
  if (frame) *frame = nullptr;
  if (!driver.IsHandleValid(record)) return VEXA_E_BADHANDLE;
  _HVEXA* parent = driver.GetParent(record);
  if (parent && driver.GetRecordID(parent) == FrameSection) {
    if (frame) *frame = parent;
    parent = driver.GetParent(parent);
  }
  if (parent && driver.GetRecordID(parent) == OrderSection) {
    if (order) *order = parent;
    parent = driver.GetParent(parent);
  }
  if (parent && driver.GetRecordID(parent) == BatchSection) {
    if (batch) *batch = parent;
  }
  return 0;
}

// Work records of different levels belong together when their A_WorkNumber is equal. A frame work
// record numbered 3 leads to the order work record numbered 3, and from there to the batch work
// record numbered 3. No match leaves the output null with result 0. The lists come straight from
// the driver, without the removed-record filter of GetChildList below.
int ZykInfo::GetParentWorkRecords(VexaDriver& driver, const _HVEXA* workRecord, _HVEXA** batchWork,
                                  _HVEXA** orderWork) {
  BatchHold hold(driver, driver.IsHandleValid(workRecord) ? workRecord : nullptr);
  if (batchWork) *batchWork = nullptr;
  if (orderWork) *orderWork = nullptr;
  if (!driver.IsHandleValid(workRecord)) return VEXA_E_BADHANDLE;
  const VexaRecordID_t kind = driver.GetRecordID(workRecord);
  if (!IsWorkRecord(kind)) return 10068;
  int number = 0;
  if (driver.GetAtty(workRecord, A_WorkNumber, number) != 0) return VEXA_E_NOATTY;
  // The selector must reach DeleteSelector, so no early return belongs between here and there.
  _HSELECTOR* selector = driver.CreateSelector();
  driver.SetSelector(selector, A_WorkNumber, SELOP_Equal, CVariant(number));
  const _HVEXA* current = workRecord;
  VexaRecordID_t currentKind = kind;
  std::vector<_HVEXA*> list;
  if (orderWork && currentKind == FrameWorkRecord) {
    // Two steps up: the section holding the work record, then the order around it.
    _HVEXA* order = driver.GetParent(driver.GetParent(workRecord));
    if (order && driver.GetChildList(order, OrderWorkRecord, list, selector) == 0 && !list.empty()) {
      *orderWork = list.front();
      current = list.front();
      currentKind = OrderWorkRecord;
    }
  }
  if (batchWork && currentKind == OrderWorkRecord) {
    _HVEXA* batch = driver.GetParent(driver.GetParent(current));
    // Emptied so that front() below cannot be a leftover order work record.
    list.clear();
    if (batch && driver.GetChildList(batch, BatchWorkRecord, list, selector) == 0 && !list.empty())
      *batchWork = list.front();
  }
  driver.DeleteSelector(selector);
  return 0;
}

_HSELECTOR* ZykInfo::CreateSelector(VexaDriver& driver) { return driver.CreateSelector(); }

void ZykInfo::DeleteSelector(VexaDriver& driver, _HSELECTOR*& selector) { driver.DeleteSelector(selector); }

int ZykInfo::SetSelector(VexaDriver& driver, _HSELECTOR* selector, int attyId, VexaSelectorOperation_t op,
                         int value) {
  return driver.SetSelector(selector, attyId, op, CVariant(value));
}
int ZykInfo::SetSelector(VexaDriver& driver, _HSELECTOR* selector, int attyId, VexaSelectorOperation_t op,
                         unsigned int value) {
  return driver.SetSelector(selector, attyId, op, CVariant(value));
}
int ZykInfo::SetSelector(VexaDriver& driver, _HSELECTOR* selector, int attyId, VexaSelectorOperation_t op,
                         bool value) {
  return driver.SetSelector(selector, attyId, op, CVariant(value));
}
// Without this overload and the char16_t one below, a string pointer would convert to bool and
// silently select the overload above.
int ZykInfo::SetSelector(VexaDriver& driver, _HSELECTOR* selector, int attyId, VexaSelectorOperation_t op,
                         const char* value) {
  return driver.SetSelector(selector, attyId, op, CVariant(value));
}
int ZykInfo::SetSelector(VexaDriver& driver, _HSELECTOR* selector, int attyId, VexaSelectorOperation_t op,
                         const char16_t* value) {
  return driver.SetSelector(selector, attyId, op, CVariant(value));
}

int ZykInfo::GetChildList(VexaDriver& driver, const _HVEXA* parent, VexaRecordID_t kind,
                          std::vector<_HVEXA*>& list, const _HSELECTOR* selector) {
  BatchHold hold(driver, parent);
  list.clear();
  std::vector<_HVEXA*> all;
  const int code = driver.GetChildList(parent, kind, all, selector);
  if (code != 0) return code;
  for (_HVEXA* record : all) {
    bool removed = false;
    // A record is dropped only if the indicator can be read and is true; one without it stays in
    // the list.
    if (driver.GetAtty(record, A_RemovedIndicator, removed) == 0 && removed) continue;
    list.push_back(record);
  }
  return 0;
}

}  // namespace qel
