// Building and taking apart the record tree of a batch: creation with counters, sequence numbers
// and events, removal by marking, completion, checks and comparison.
#pragma once

#include <string>
#include <vector>

#include "vexadriver/driver/vexadriver.h"
#include "vexazyk/vexazykapi.h"

namespace qel {

// A forward declaration is enough here because CreateBatch only takes the client by reference;
// code that uses its members needs the full type.
class VexaCommClient;

// The enum is unscoped, so a method can return these values as its plain int result without a
// cast.
enum ZykRecordsCode : int {
  ZYK_E_FIRSTNOKIND = 1002,
  ZYK_E_SECONDNOKIND = 1003,
  ZYK_E_NOBATCHWORK = 10035,
  ZYK_E_NOORDERWORK = 10036,
  ZYK_E_NOTORDER = 10063,
  ZYK_E_NOTFRAME = 10066,
  ZYK_E_NOTWORK = 10079,
};

// Each method is static and gets the engine as its first argument, so the class holds no state of
// its own between calls.
class VEXAZYK_API ZykRecords {
 public:
  ZykRecords& operator=(const ZykRecords&) { return *this; }

  static int CreateBatch(VexaDriver& driver, VexaCommClient& client, _HVEXA*& batch);
  static int CreateBatchEvent(VexaDriver& driver, _HVEXA* batch, int eventType, _HVEXA*& event);
  // The work number is a reference here but a plain value in CreateOrderWork and CreateFrameWork:
  // only this method can hand a number back, while the other two can only use the one the caller
  // supplies.
  static int CreateBatchWork(VexaDriver& driver, _HVEXA* batch, int workType, int& workNumber,
                             _HVEXA*& workRecord);
  static int CreateOrder(VexaDriver& driver, _HVEXA* batch, _HVEXA*& order);
  static int CreateOrderEvent(VexaDriver& driver, _HVEXA* order, int eventType, _HVEXA*& event);
  static int CreateOrderWork(VexaDriver& driver, _HVEXA* order, int workType, int workNumber,
                             _HVEXA*& workRecord);
  static int CreateFrame(VexaDriver& driver, _HVEXA* order, _HVEXA*& frame);
  static int CreateFrameWork(VexaDriver& driver, _HVEXA* frame, int workType, int workNumber,
                             _HVEXA*& workRecord);

  // The handle is taken by reference, as in the other public Remove methods, so the call can
  // change the caller's own pointer.
  static int RemoveOrder(VexaDriver& driver, _HVEXA*& order, int reasonCode, int machineMessageCode,
                         const char16_t* machineMessage);
  static int RemoveWorkRecord(VexaDriver& driver, _HVEXA*& workRecord);
  static int RemoveFrame(VexaDriver& driver, _HVEXA*& frame);

  static int SetOrderComplete(VexaDriver& driver, _HVEXA* order);
  static int SetOrderIncomplete(VexaDriver& driver, _HVEXA* order);
  static int CompleteRecord(VexaDriver& driver, _HVEXA* record, const char16_t* section,
                            bool overwriteExisting);
  static int CheckContent(VexaDriver& driver, _HVEXA* record, bool checkChildren);
  static int Compare(VexaDriver& driver, const _HVEXA* first, const _HVEXA* second,
                     const std::vector<int>& ignore, std::vector<std::string>& differences);
  static int DeleteBatchEventRecords(VexaDriver& driver, _HVEXA* batch, bool onlyErrorRecords);

 protected:
  // Takes the handle by value, so unlike the public RemoveWorkRecord it cannot change the caller's
  // pointer; the caller also decides whether an event is written.
  static int _RemoveWorkRecord(VexaDriver& driver, _HVEXA* workRecord, bool writeEvent);
};

}  // namespace qel
