// Questions about the record tree of a record engine: identities, parents, parent work records,
// child lists without removed records, and selectors.
#pragma once

#include <string>
#include <vector>

#include "vexadriver/driver/vexadriver.h"
#include "vexazyk/vexazykapi.h"

namespace qel {

class VEXAZYK_API ZykInfo {
 public:
  ZykInfo& operator=(const ZykInfo&) { return *this; }

  static std::u16string GetRecordInfo(const VexaDriver& driver, const _HVEXA* record);
  static _HVEXA* GetParent(const VexaDriver& driver, const _HVEXA* record);
  // Each out pointer may be null; the record's own kind is never reported.
  static int GetParents(VexaDriver& driver, const _HVEXA* record, _HVEXA** batch, _HVEXA** order,
                        _HVEXA** frame);
  static int GetParentWorkRecords(VexaDriver& driver, const _HVEXA* workRecord, _HVEXA** batchWork,
                                  _HVEXA** orderWork);

  static _HSELECTOR* CreateSelector(VexaDriver& driver);
  static void DeleteSelector(VexaDriver& driver, _HSELECTOR*& selector);
  static int SetSelector(VexaDriver& driver, _HSELECTOR* selector, int attyId, VexaSelectorOperation_t op,
                         int value);
  static int SetSelector(VexaDriver& driver, _HSELECTOR* selector, int attyId, VexaSelectorOperation_t op,
                         unsigned int value);
  static int SetSelector(VexaDriver& driver, _HSELECTOR* selector, int attyId, VexaSelectorOperation_t op,
                         bool value);
  static int SetSelector(VexaDriver& driver, _HSELECTOR* selector, int attyId, VexaSelectorOperation_t op,
                         const char* value);
  static int SetSelector(VexaDriver& driver, _HSELECTOR* selector, int attyId, VexaSelectorOperation_t op,
                         const char16_t* value);

  // The engine's listing without the records marked removed.
  static int GetChildList(VexaDriver& driver, const _HVEXA* parent, VexaRecordID_t kind,
                          std::vector<_HVEXA*>& list, const _HSELECTOR* selector);
};

}  // namespace qel
