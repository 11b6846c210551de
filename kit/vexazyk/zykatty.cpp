/*
 * Reads and writes record attributes under the rules of order processing. A read climbs to the
 * records above until one gives the attribute. A write passes through SetWithRules, which holds
 * the batch, asks the order work above a frame work whether the attribute is overridden, lets
 * WriteByRule write by attribute and record kind, and then sees to the modify bit. Made counts
 * call SetWithRules again for the parent work, and a completion flag runs CompleteWork, which
 * comes back in through ZykAtty::SetAtty. Refusals travel as CError and become return codes at the
 * end of SetWithRules or SetRecursive.
 */
#include "vexazyk/zykatty.h"

#include <atomic>
#include <cstdio>
#include <optional>

#include "trelby/variant.h"
#include "vexazyk/zykcommon.h"

namespace qel {

using namespace zyk;

namespace {

// Shared by the whole process. It is atomic so that SetClock may store a new clock while another
// thread is in Now; null means the system time.
std::atomic<ZykAtty::Clock> g_clock{nullptr};

// Made counts and the requested counts that fill them when a work record is completed.
constexpr std::pair<int, int> kCountPairs[] = {
    {A_PrintsRequested, A_PrintsMadeAllFormats},     {A_PrintsRequestedCFormat, A_PrintsMadeCFormat},
    {A_PrintsRequestedHFormat, A_PrintsMadeHFormat}, {A_PrintsRequestedPFormat, A_PrintsMadePFormat},
    {A_QuantityRequested, A_ProductsMade},
};

// Compares with the made side of each pair only, so a requested count is written like a plain
// attribute and is not summed into the parent work.
bool IsMadeCount(int id) {
  for (const auto& p : kCountPairs)
    if (p.second == id) return true;
  return false;
}

// Lock of the record's batch and automatic checking for the length of an operation.
struct Scope {
  Scope(VexaDriver& driver, const _HVEXA* record) : hold(driver, record), check(driver, true) {}
  // Members are built in this order and destroyed in reverse: the batch is held before checking is
  // switched on, and it stays held until check is gone.
  BatchHold hold;
  CAutoCheckManager check;
};

// Reads the record itself first and then goes up one record at a time while the read fails. Any
// code other than 0 sends it on, not just a missing attribute. When the top is reached without
// success, the caller gets the code of the last record tried.
template <class T>
int GetInherited(VexaDriver& driver, const _HVEXA* record, int attyId, T& value) {
  Scope scope(driver, record);
  if (!driver.IsHandleValid(record)) return VEXA_E_BADHANDLE;
  const VexaRecordID_t kind = driver.GetRecordID(record);
  int code = driver.GetAtty(record, attyId, value);
  // Event records inherit nothing: their own read decides, whether it worked or not.
  if (kind == BatchEventRecord || kind == OrderEventRecord) return code;
  // Settled once from the starting record, so the climb keeps to one line. A frame work goes to
  // its order work and then to its batch work, never to the frame section it hangs under.
  const bool work = IsWorkRecord(kind);
  const _HVEXA* current = record;
  while (code != 0) {
    current = work ? driver.GetParentWork(current) : driver.GetParent(current);
    if (!current) break;
    code = driver.GetAtty(current, attyId, value);
  }
  return code;
}

std::string ValueText(const char* v) { return gcToString(v); }
std::string ValueText(const char16_t* v) { return gcToString(v); }
template <class T>
std::string ValueText(T v) {
  return gcToString(v);
}

// Fills in the missing made counts of a work and of the works below it. A batch work takes the
// order works of its batch, an order work the frame works of its order, and in both cases only
// those with the same work number.
int CompleteWork(VexaDriver& driver, _HVEXA* record) {
  const VexaRecordID_t kind = driver.GetRecordID(record);
  if (!IsWorkRecord(kind)) return ZYK_E_NOTWORKRECORD;
  int number = 0;
  // A work without a number cannot be matched with works below it. That counts as nothing to do,
  // so the result is 0 and its own counts stay unfilled too.
  if (driver.GetAtty(record, A_WorkNumber, number) != 0) return 0;
  std::vector<_HVEXA*> children;
  if (kind == BatchWorkRecord || kind == OrderWorkRecord) {
    _HSELECTOR* selector = driver.CreateSelector();
    driver.SetSelector(selector, A_WorkNumber, SELOP_Equal, CVariant(number));
    if (kind == BatchWorkRecord)
      driver.GetChildList(driver.GetRoot(record), OrderWorkRecord, children, selector);
    else
      driver.GetChildList(driver.GetParent(record), FrameWorkRecord, children, selector);
    driver.DeleteSelector(selector);
  }
  // Children come first because filling a child's count also adds to the works above. Take two
  // frame works with 2 and 3 requested and no made counts anywhere: they bring the order work to 2
  // and then 5. When the order work's turn comes it already has a made count, so its requested
  // count is not written over the sum.
  for (_HVEXA* child : children) {
    const int code = CompleteWork(driver, child);
    if (code != 0) return code;
  }
  for (const auto& [requested, made] : kCountPairs) {
    int want = 0, have = 0;
    // Only a made count that cannot be read is filled. One that is present stays as it is, even
    // when it is 0 or differs from the requested count.
    if (driver.GetAtty(record, requested, want) == 0 && driver.GetAtty(record, made, have) != 0)
      ZykAtty::SetAtty(driver, record, made, want);
  }
  return 0;
}

// Declared ahead because WriteByRule and SetWithRules call each other. The default arguments stand
// here only, since the definition may not repeat them; they describe an outermost call.
template <class T>
int SetWithRules(VexaDriver& driver, _HVEXA* record, int attyId, T value, bool held = false,
                 VexaRecordID_t heldKind = VexaRecordID_t(0), const int* countBefore = nullptr);

// parentWork, when given, is the record's parent work as the caller just found it; countBefore,
// when given, the made count the record holds as the caller just read it (0 when missing).
template <class T>
void WriteByRule(VexaDriver& driver, _HVEXA* record, VexaRecordID_t kind, int attyId, T value,
                 const _HVEXA* const* parentWork, const int* countBefore) {
  switch (attyId) {
    case A_WorkCompletionFlag: {
      if (!IsWorkRecord(kind)) Check(ZYK_E_NOTWORKRECORD);
      // A refused flag must not go on to complete or to report success.
      Check(driver.SetAtty(record, attyId, value));
      bool done = false;
      // Read back as a bool because T may be a number or a text; the stored form decides which
      // branch runs.
      if (driver.GetAtty(record, attyId, done) != 0) return;
      if (done) {
        CompleteWork(driver, record);
        // Comes after CompleteWork, so the time is written once the counts below and in this work
        // have been filled.
        Check(driver.SetAtty(record, A_WorkCompletedDateandTime, static_cast<int>(Now())));
        // A batch work has no work above it to carry the flag to. For the others
        // VEXA_E_SIBLINGSDIFFER is let pass and the write goes on; any other code is raised.
        if (kind != BatchWorkRecord) {
          const int code = driver.CarryAttyUpward(record, attyId, true);
          if (code != 0 && code != VEXA_E_SIBLINGSDIFFER) Check(code);
        }
      } else {
        // A work that is open again means that no work above it can stay completed, so the whole
        // line upward is cleared. These are direct driver writes: they do not come back through
        // the rules here.
        for (_HVEXA* up = driver.GetParentWork(record); up; up = driver.GetParentWork(up))
          driver.SetAtty(up, attyId, false);
      }
      return;
    }
    case A_RemovedIndicator:
      if (kind == BatchEventRecord) Check(ZYK_E_BATCHEVENT);
      if (kind == OrderEventRecord) Check(ZYK_E_ORDEREVENT);
      if (kind == BatchSection) Check(ZYK_E_REMOVEBATCH);
      Check(driver.SetAtty(record, attyId, value));
      return;
    case A_QuestionableDataFlag: {
      if (kind != BatchSection && kind != OrderSection) Check(ZYK_E_NOTBATCHORORDER);
      Check(driver.SetAtty(record, attyId, value));
      bool flagged = false;
      // Only a set flag goes up to the batch. Clearing it on one order leaves the batch flagged,
      // since another order may still be questionable.
      if (kind == OrderSection && driver.GetAtty(record, attyId, flagged) == 0 && flagged)
        driver.SetAtty(driver.GetRoot(record), attyId, true);
      return;
    }
    default:
      break;
  }
  if (IsMadeCount(attyId)) {
    if (!IsWorkRecord(kind)) Check(ZYK_E_NOTWORKRECORD);
    // The old count must be known before the write, because the parent work receives the
    // difference and not the new value. A missing count is taken as 0.
    int before = 0;
    if (countBefore)
      before = *countBefore;
    else if (driver.GetAtty(record, attyId, before) != 0)
      before = 0;
    Check(driver.SetAtty(record, attyId, value));
    // Read back as an int, because the value may have come in as text or unsigned and cannot be
    // used in the sum as it is.
    int after = 0;
    Check(driver.GetAtty(record, attyId, after));
    // Only order and frame works have a parent work.
    _HVEXA* parent = parentWork                                           ? const_cast<_HVEXA*>(*parentWork)
                     : kind == OrderWorkRecord || kind == FrameWorkRecord ? driver.GetParentWork(record)
                                                                          : nullptr;
    if (parent) {
      // With a parent sum of 7 and a frame work going from 2 to 5, the order work is written as 7
      // + 5 - 2 = 10. That nested write does the same for the batch work, raising it by 3. A
      // lowered count brings the sums down in the same way.
      int sum = 0;
      if (driver.GetAtty(parent, attyId, sum) != 0) sum = 0;
      // The parent work lies in the batch this operation holds, with checking already on.
      // A frame work's parent work is an order work, an order work's a batch work.
      const VexaRecordID_t parentKind = kind == FrameWorkRecord ? OrderWorkRecord : BatchWorkRecord;
      // Its count before is the sum just read: nothing writes to it in between.
      Check(SetWithRules(driver, parent, attyId, sum + after - before, true, parentKind, &sum));
    }
    return;
  }
  Check(driver.SetAtty(record, attyId, value));
}

// held: called inside another SetWithRules on the same batch, which holds it and has checking on,
// for a record of the kind heldKind.
template <class T>
int SetWithRules(VexaDriver& driver, _HVEXA* record, int attyId, T value, bool held,
                 VexaRecordID_t heldKind, const int* countBefore) {
  std::optional<Scope> scope;
  // Only the outermost call takes the batch and switches checking on. Nested calls for parent
  // works run inside that scope, which lasts until the outermost call returns.
  if (!held) scope.emplace(driver, record);
  const CLogIF& log = Log(driver);
  if (log.IsActive()) {
    log.Add("ZykAtty::SetAtty:");
    log.Add("\tRecord: " + driver.ToStringID(record));
    log.Add("\tAttyID: " + gcToString(attyId));
    log.Add("\tValue:  " + ValueText(value));
  }
  int code = 0;
  try {
    const VexaRecordID_t kind = held ? heldKind : driver.GetRecordID(record);
    const _HVEXA* parentWork = nullptr;
    // Tested before anything is written, so a refusal leaves the frame work untouched. Only the
    // order work directly above is asked, and an override bit that cannot be read counts as not
    // set.
    if (kind == FrameWorkRecord) {
      parentWork = driver.GetParentWork(record);
      if (parentWork) {
        bool overridden = false;
        if (driver.GetAttyOverrideBit(parentWork, attyId, overridden) == 0 && overridden)
          Check(ZYK_E_OVERRIDDEN);
      }
    }
    // Has to be read before WriteByRule, because it describes the attribute as it was. Below, the
    // bit is set only when this read worked and found it clear; otherwise it is not touched.
    bool modified = false;
    const int modifyRead = driver.GetAttyModifyBit(record, attyId, modified);
    // A frame work's parent work, found above, is not looked for again.
    WriteByRule(driver, record, kind, attyId, value, kind == FrameWorkRecord ? &parentWork : nullptr,
                countBefore);
    if (modifyRead == 0 && !modified) Check(driver.SetAttyModifyBit(record, attyId, true));
    CLogIF& engineLog = const_cast<CLogIF&>(driver.GetLogger());
    const bool active = engineLog.IsActive();
    // When nothing above was refused, the code of this call is the result of the whole write.
    code = driver.SetDefaultAttyBits(record, attyId, false);
    engineLog.SetActive(active);
  } catch (const CError& e) {
    code = e.GetErrorCode();
  }
  LogClosing(driver, "ZykAtty::SetAtty:", code);
  return code;
}

// Gathers the records below by the kind of the starting record, adds the record itself and sends
// each through SetWithRules, so the rules hold for every one. Each of those calls takes its own
// scope inside the one held here.
template <class T>
int SetRecursive(VexaDriver& driver, _HVEXA* record, int attyId, T value) {
  Scope scope(driver, record);
  const CLogIF& log = Log(driver);
  if (log.IsActive()) {
    log.Add("ZykAtty::SetAttyRecursive:");
    log.Add("\tRecord: " + driver.ToStringID(record));
    log.Add("\tAttyID: " + gcToString(attyId));
    log.Add("\tValue:  " + ValueText(value));
  }
  int code = 0;
  try {
    if (!driver.IsHandleValid(record)) Check(VEXA_E_BADHANDLE);
    const VexaRecordID_t kind = driver.GetRecordID(record);
    if (kind == BatchEventRecord) Check(ZYK_E_BATCHEVENT);
    if (kind == OrderEventRecord) Check(ZYK_E_ORDEREVENT);
    std::vector<_HVEXA*> targets;
    // Each list is fetched into a fresh vector and then appended, so targets from an earlier call
    // to add are kept.
    auto add = [&](const _HVEXA* parent, VexaRecordID_t childKind, const _HSELECTOR* selector) {
      std::vector<_HVEXA*> list;
      driver.GetChildList(parent, childKind, list, selector);
      targets.insert(targets.end(), list.begin(), list.end());
    };
    if (kind == BatchWorkRecord || kind == OrderWorkRecord) {
      int number = 0;
      // A missing work number is an error here, unlike in CompleteWork: without it the works below
      // cannot be told from those of other works.
      Check(driver.GetAtty(record, A_WorkNumber, number));
      _HSELECTOR* selector = driver.CreateSelector();
      driver.SetSelector(selector, A_WorkNumber, SELOP_Equal, CVariant(number));
      const _HVEXA* parent = driver.GetParent(record);
      add(parent, FrameWorkRecord, selector);
      if (kind == BatchWorkRecord) add(parent, OrderWorkRecord, selector);
      driver.DeleteSelector(selector);
    } else if (kind == FrameWorkRecord) {
    } else if (kind == BatchSection) {
      add(record, FrameSection, nullptr);
      add(record, OrderSection, nullptr);
    } else if (kind == OrderSection) {
      add(record, FrameSection, nullptr);
    } else if (kind == FrameSection) {
    } else {
      Check(ZYK_E_NORECURSIONRULE);
    }
    // The record goes last so that its own value stands. Setting a made count of 4 on an order
    // work with two frame works, all without counts, brings the order work to 4 and then 8; its
    // own write puts it back to 4, and the batch work follows with +4, +4 and -4.
    targets.push_back(record);
    // The first failure ends the loop. Targets already written keep the new value.
    for (_HVEXA* target : targets) Check(SetWithRules(driver, target, attyId, value));
  } catch (const CError& e) {
    code = e.GetErrorCode();
  }
  LogClosing(driver, "ZykAtty::SetAttyRecursive:", code);
  return code;
}

// Two digits, as the C library's "%d", "%m" and "%y" write them.
std::u16string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return gcToWString(buf);
}

// Replaces every occurrence and goes on behind each inserted text, so that a replacement that
// holds its own token cannot make the search run for ever.
void ReplaceAll(std::u16string& text, const std::u16string& token, const std::u16string& by) {
  // The token must not be empty, as an empty one is found at every position. The caller passes a
  // percent sign and one letter.
  std::size_t at = text.find(token);
  while (at != std::u16string::npos) {
    text.replace(at, token.size(), by);
    at = text.find(token, at + by.size());
  }
}

}  // namespace

std::time_t zyk::Now() {
  // Loaded once into a local, so the pointer tested is the pointer called even if SetClock stores
  // null in between.
  const ZykAtty::Clock clock = g_clock.load();
  return clock ? clock() : std::time(nullptr);
}

void ZykAtty::SetClock(Clock clock) { g_clock.store(clock); }

int ZykAtty::GetAtty(VexaDriver& d, const _HVEXA* r, int id, int& v) { return GetInherited(d, r, id, v); }
int ZykAtty::GetAtty(VexaDriver& d, const _HVEXA* r, int id, unsigned int& v) {
  return GetInherited(d, r, id, v);
}
int ZykAtty::GetAtty(VexaDriver& d, const _HVEXA* r, int id, bool& v) { return GetInherited(d, r, id, v); }
int ZykAtty::GetAtty(VexaDriver& d, const _HVEXA* r, int id, std::string& v) {
  return GetInherited(d, r, id, v);
}
int ZykAtty::GetAtty(VexaDriver& d, const _HVEXA* r, int id, std::u16string& v) {
  return GetInherited(d, r, id, v);
}

int ZykAtty::SetAtty(VexaDriver& d, _HVEXA* r, int id, int v) { return SetWithRules(d, r, id, v); }
int ZykAtty::SetAtty(VexaDriver& d, _HVEXA* r, int id, unsigned int v) { return SetWithRules(d, r, id, v); }
int ZykAtty::SetAtty(VexaDriver& d, _HVEXA* r, int id, bool v) { return SetWithRules(d, r, id, v); }
int ZykAtty::SetAtty(VexaDriver& d, _HVEXA* r, int id, const char* v) { return SetWithRules(d, r, id, v); }
int ZykAtty::SetAtty(VexaDriver& d, _HVEXA* r, int id, const char16_t* v) {
  return SetWithRules(d, r, id, v);
}

int ZykAtty::SetAttyRecursive(VexaDriver& d, _HVEXA* r, int id, int v) { return SetRecursive(d, r, id, v); }
int ZykAtty::SetAttyRecursive(VexaDriver& d, _HVEXA* r, int id, unsigned int v) {
  return SetRecursive(d, r, id, v);
}
int ZykAtty::SetAttyRecursive(VexaDriver& d, _HVEXA* r, int id, bool v) { return SetRecursive(d, r, id, v); }
int ZykAtty::SetAttyRecursive(VexaDriver& d, _HVEXA* r, int id, const char* v) {
  return SetRecursive(d, r, id, v);
}
int ZykAtty::SetAttyRecursive(VexaDriver& d, _HVEXA* r, int id, const char16_t* v) {
  return SetRecursive(d, r, id, v);
}

// A plain delete in the batch's scope. Removing a made count does not take it off the sums of the
// works above.
int ZykAtty::DelAtty(VexaDriver& driver, _HVEXA* record, int attyId) {
  Scope scope(driver, record);
  return driver.DelAtty(record, attyId);
}

int ZykAtty::SetModifyBit(VexaDriver& d, _HVEXA* r, int id, bool on) { return d.SetAttyModifyBit(r, id, on); }
int ZykAtty::SetManualBit(VexaDriver& d, _HVEXA* r, int id, bool on) { return d.SetAttyManualBit(r, id, on); }
int ZykAtty::SetOverrideBit(VexaDriver& d, _HVEXA* r, int id, bool on) {
  return d.SetAttyOverrideBit(r, id, on);
}
int ZykAtty::GetModifyBit(VexaDriver& d, const _HVEXA* r, int id, bool& on) {
  return d.GetAttyModifyBit(r, id, on);
}
int ZykAtty::GetManualBit(VexaDriver& d, const _HVEXA* r, int id, bool& on) {
  return d.GetAttyManualBit(r, id, on);
}
int ZykAtty::GetOverrideBit(VexaDriver& d, const _HVEXA* r, int id, bool& on) {
  return d.GetAttyOverrideBit(r, id, on);
}

int ZykAtty::ClearModifyBit(VexaDriver& driver, _HVEXA* batch) {
  BatchHold hold(driver, batch);
  const CLogIF& log = Log(driver);
  if (log.IsActive()) {
    log.Add("ZykAtty::ClearModifyBit:");
    log.Add("\tBatch: " + driver.ToStringID(batch));
  }
  int code = 0;
  if (!driver.IsHandleValid(batch)) {
    code = VEXA_E_BADHANDLE;
  } else if (driver.GetRecordID(batch) != BatchSection) {
    code = VEXA_E_NOTBATCH;
  } else {
    std::vector<_HVEXA*> records;
    driver.GetChildList(batch, static_cast<VexaRecordID_t>(0), records, nullptr);
    for (_HVEXA* record : records) {
      std::vector<int> ids;
      driver.GetAttyList(record, ids);
      // The codes of these calls are not collected: the result says only whether the handle was a
      // valid batch.
      for (int id : ids) driver.SetAttyModifyBit(record, id, false);
    }
  }
  LogClosing(driver, "ZykAtty::ClearModifyBit:", code);
  return code;
}

int ZykAtty::GetAttyList(VexaDriver& driver, const _HVEXA* record, std::vector<int>& ids) {
  ids.clear();
  return driver.GetAttyList(record, ids);
}

// Each of the three outputs may be null when the caller does not want it. If the attribute is
// unknown, those given are set to 0 or to an empty name, so no earlier content is left in them.
int ZykAtty::GetAttyDefinition(VexaDriver& driver, int attyId, unsigned int* type, unsigned int* size,
                               std::u16string* name) {
  VersionManager_Atty manager(driver.GetAttyVersionManager());
  unsigned int t = 0, s = 0;
  const int code = manager.GetAttyInformation(VexaVersion(), attyId, t, s);
  const std::string n = code == 0 ? manager.GetAttyName(VexaVersion(), attyId) : std::string();
  if (type) *type = code == 0 ? t : 0;
  if (size) *size = code == 0 ? s : 0;
  if (name) {
    name->clear();
    GenConvert(n.c_str(), *name);
  }
  return code;
}

int ZykAtty::AddAttyDefinition(VexaDriver& driver, int attyId, unsigned int type, const char16_t* name,
                               unsigned int size) {
  const std::string narrow = gcToString(name);
  return driver.AddAttyDefinition(attyId, narrow.c_str(), type, size);
}

int ZykAtty::DelAttyDefinition(VexaDriver& driver, int attyId) { return driver.DelAttyDefinition(attyId); }

int ZykAtty::GetFixedBackprintText(VexaDriver& driver, const _HVEXA* workRecord, const Pairs& pairs,
                                   std::u16string& text) {
  text.clear();
  if (!IsWorkRecord(driver.GetRecordID(workRecord))) return ZYK_E_NOTWORKRECORD;
  // These reads inherit, so a text on the order or batch work serves a frame work too.
  // A_UnicodeBackprintText is tried only after A_BackprintText was found at no level.
  if (GetAtty(driver, workRecord, A_BackprintText, text) != 0 &&
      GetAtty(driver, workRecord, A_UnicodeBackprintText, text) != 0) {
    text.clear();
    return ZYK_E_NOBACKPRINT;
  }
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = zyk::Now();
  std::tm utc{};
  gmtime_r(&now, &utc);
  const std::u16string day = TwoDigits(utc.tm_mday);
  const std::u16string month = TwoDigits(utc.tm_mon + 1);
  // Leaves 0 to 11 unchanged and folds any other value into the table's range; -1 would give 11.
  const std::u16string monthName = gcToWString(kMonths[(utc.tm_mon % 12 + 12) % 12]);
  const std::u16string year2 = TwoDigits((utc.tm_year + 1900) % 100);
  const std::u16string year4 = gcToWString(utc.tm_year + 1900);

  std::u16string frameNumber, orderIdent, customerIdent;
  // Taken from the work record alone, by the driver's own read. The order and customer identifiers
  // below are inherited instead, starting at the section the work hangs under.
  if (driver.GetAtty(workRecord, A_FrameNumber, frameNumber) != 0) frameNumber.clear();
  const _HVEXA* parent = driver.GetParent(workRecord);
  // The first identifier that can be read wins, and each is looked for all the way up before the
  // next is tried. An A_FIDNumber on the batch therefore comes before an A_OrderId on the order
  // itself.
  for (int id : {A_APSFIDNumber, A_FIDNumber, A_OrderId}) {
    if (GetAtty(driver, parent, id, orderIdent) == 0) break;
    orderIdent.clear();
  }
  for (int id : {A_DealerNumber, A_CustomerNumberPhotofinisher, A_CustomerNumberDealer}) {
    if (GetAtty(driver, parent, id, customerIdent) == 0) break;
    customerIdent.clear();
  }

  Pairs work(pairs);
  auto hasToken = [&](const std::u16string& token) {
    for (const auto& p : work)
      if (p.first == token) return true;
    return false;
  };
  const std::pair<const char16_t*, const std::u16string*> defaults[] = {
      {u"%D", &day},   {u"%M", &month},       {u"%P", &monthName},  {u"%Y", &year2},
      {u"%A", &year4}, {u"%N", &frameNumber}, {u"%O", &orderIdent}, {u"%K", &customerIdent},
  };
  // The caller's pairs take precedence, so a default is added only for a token they lack. An empty
  // default is left out and its token stays visible in the text, whereas an empty text in a
  // caller's pair removes the token.
  for (const auto& [token, value] : defaults)
    if (!hasToken(token) && !value->empty()) work.emplace_back(token, *value);

  // Tokens are replaced in the order of their letters, and text put in for one can hold a later
  // one: if %A brings in %B, that is replaced in turn, but a %A brought in by %B stays. The first
  // pair with a token is used, and pairs that are not a percent sign with one capital letter have
  // no effect.
  for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
    const std::u16string token = {u'%', letter};
    for (const auto& p : work) {
      if (p.first != token) continue;
      ReplaceAll(text, token, p.second);
      break;
    }
  }
  return 0;
}

}  // namespace qel
