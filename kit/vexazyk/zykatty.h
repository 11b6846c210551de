// Attribute operations with the rules of order processing: reads that inherit from the records
// above, writes that keep the work-record tree consistent, the modify bit, subtree writes and
// the backprint text.
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "vexadriver/driver/vexadriver.h"
#include "vexazyk/vexazykapi.h"

namespace qel {

// Codes for what the rules here refuse. They come back through the same int as the driver's own
// codes, with 0 for success. Each number is written out, so adding an entry does not move the
// others.
enum ZykAttyCode : int {
  ZYK_E_NORECURSIONRULE = 1000,
  ZYK_E_NOBACKPRINT = 10027,
  ZYK_E_NOTWORKRECORD = 10068,
  ZYK_E_REMOVEBATCH = 10070,
  ZYK_E_BATCHEVENT = 10072,
  ZYK_E_ORDEREVENT = 10075,
  ZYK_E_NOTBATCHORORDER = 10079,
  ZYK_E_OVERRIDDEN = 10242,
};

class VEXAZYK_API ZykAtty {
 public:
  using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;
  using Clock = std::time_t (*)();

  // There are no data members, so there is nothing to copy.
  ZykAtty& operator=(const ZykAtty&) { return *this; }

  // Returns 0 as soon as the record or one above it gives the attribute. Event records are read
  // without looking above.
  static int GetAtty(VexaDriver& driver, const _HVEXA* record, int attyId, int& value);
  static int GetAtty(VexaDriver& driver, const _HVEXA* record, int attyId, unsigned int& value);
  static int GetAtty(VexaDriver& driver, const _HVEXA* record, int attyId, bool& value);
  static int GetAtty(VexaDriver& driver, const _HVEXA* record, int attyId, std::string& value);
  static int GetAtty(VexaDriver& driver, const _HVEXA* record, int attyId, std::u16string& value);

  // Can change more than the given record: made counts and completion flags reach the works above,
  // and completing a work fills in counts below it.
  static int SetAtty(VexaDriver& driver, _HVEXA* record, int attyId, int value);
  static int SetAtty(VexaDriver& driver, _HVEXA* record, int attyId, unsigned int value);
  static int SetAtty(VexaDriver& driver, _HVEXA* record, int attyId, bool value);
  static int SetAtty(VexaDriver& driver, _HVEXA* record, int attyId, const char* value);
  static int SetAtty(VexaDriver& driver, _HVEXA* record, int attyId, const char16_t* value);

  // Writes the records below first and the given record last, stopping at the first failure. Kinds
  // without a rule give ZYK_E_NORECURSIONRULE, while a frame or a frame work is written alone.
  static int SetAttyRecursive(VexaDriver& driver, _HVEXA* record, int attyId, int value);
  static int SetAttyRecursive(VexaDriver& driver, _HVEXA* record, int attyId, unsigned int value);
  static int SetAttyRecursive(VexaDriver& driver, _HVEXA* record, int attyId, bool value);
  static int SetAttyRecursive(VexaDriver& driver, _HVEXA* record, int attyId, const char* value);
  static int SetAttyRecursive(VexaDriver& driver, _HVEXA* record, int attyId, const char16_t* value);

  static int DelAtty(VexaDriver& driver, _HVEXA* record, int attyId);
  // This and the other bit functions act on the given record alone, without inheritance or rules.
  static int SetModifyBit(VexaDriver& driver, _HVEXA* record, int attyId, bool on);
  static int SetManualBit(VexaDriver& driver, _HVEXA* record, int attyId, bool on);
  static int SetOverrideBit(VexaDriver& driver, _HVEXA* record, int attyId, bool on);
  static int GetModifyBit(VexaDriver& driver, const _HVEXA* record, int attyId, bool& on);
  static int GetManualBit(VexaDriver& driver, const _HVEXA* record, int attyId, bool& on);
  static int GetOverrideBit(VexaDriver& driver, const _HVEXA* record, int attyId, bool& on);
  static int ClearModifyBit(VexaDriver& driver, _HVEXA* batch);
  static int GetAttyList(VexaDriver& driver, const _HVEXA* record, std::vector<int>& ids);

  // Pass null for any output that is not wanted.
  static int GetAttyDefinition(VexaDriver& driver, int attyId, unsigned int* type, unsigned int* size,
                               std::u16string* name);
  static int AddAttyDefinition(VexaDriver& driver, int attyId, unsigned int type, const char16_t* name,
                               unsigned int size);
  static int DelAttyDefinition(VexaDriver& driver, int attyId);

  // Expands the tokens in the work's backprint text; pairs override the built-in ones. On failure
  // text is empty.
  static int GetFixedBackprintText(VexaDriver& driver, const _HVEXA* workRecord, const Pairs& pairs,
                                   std::u16string& text);

  // The clock whose UTC date the backprint tokens give; null restores the system's.
  static void SetClock(Clock clock);
};

}  // namespace qel
