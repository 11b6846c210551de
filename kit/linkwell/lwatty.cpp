// Attributes of the records behind the handles, five value forms per family: the record each
// family reaches, the refused-attribute lists, the version guard and the callers' buffers.
#include <string>
#include <type_traits>
#include <vector>

#include "linkwell/lwcommon.h"
#include "trelby/variant.h"
#include "vexazyk/zykatty.h"
#include "vexazyk/zykinfo.h"

using namespace qel;
using namespace qel::lw;

namespace {

enum : int { kWorkNumber = 124, kWorkType = 216 };

// Only the setters ask this; reading is not restricted by the lists. The general list is consulted
// first and its refusal is final for every kind of record. After that, jobs and events follow the
// level they hang on: a job of an order is judged by the order list, a job of a frame by the frame
// list. Any kind without a case here is bound by the general list alone.
bool IsAttyAllowed(int attyId, unsigned int kind) {
  const CRefuseAttyIni& lists = G().refused;
  if (!lists.IsGeneralAllowed(attyId)) return false;
  switch (kind) {
    case BatchSection:
    case BatchWorkRecord:
    case BatchEventRecord:
      return lists.IsBatchAllowed(attyId);
    case OrderSection:
    case OrderWorkRecord:
    case OrderEventRecord:
      return lists.IsOrderAllowed(attyId);
    case FrameSection:
    case FrameWorkRecord:
      return lists.IsFrameAllowed(attyId);
    default:
      return true;
  }
}

// Shared by the getters once they have checked their handle. It does not check the record's kind
// itself, so each caller must do that first.
template <class V>
int ReadAtty(const _HVEXA* record, int attyId, V& value) {
  return Guarded([&] {
    // Cleared before the read, so that a failed read does not hand back what the caller's variable
    // held before.
    value = V();
    // The attribute layer has its own error numbers; MapAttyError turns them into this interface's
    // codes, of which JobGetter relies on 501.
    if (const int code = ZykAtty::GetAtty(Driver(), record, attyId, value)) LW_FAIL(MapAttyError(code));
    return 0;
  });
}

// Common path of the setters other than the order family's. The tests run from the argument to the
// batch to the attribute, and nothing is written until all have passed. An attribute on a refused
// list in an old batch therefore answers 101, not 500.
template <class V>
int WriteAtty(_HVEXA* record, int attyId, V value) {
  return Guarded([&] {
    // Only the two string forms can be null. The test must stay inside the compile-time branch:
    // applied to numbers it would refuse the legal values 0 and false.
    if constexpr (std::is_pointer_v<V>)
      if (!value) LW_FAIL(2);
    const unsigned int kind = Driver().GetRecordID(record);
    _HVEXA* batch = record;
    // The version belongs to the batch, so any other record has to be traced up to it. A batch
    // record is its own answer and skips the walk; a record without a reachable batch cannot be
    // judged and is refused.
    if (kind != BatchSection &&
        (ZykInfo::GetParents(Driver(), record, &batch, nullptr, nullptr) != 0 || !batch))
      LW_FAIL(2);
    if (IsOldBatchVersion(batch)) LW_FAIL(101);
    if (!IsAttyAllowed(attyId, kind)) LW_FAIL(500);
    if (const int code = ZykAtty::SetAtty(Driver(), record, attyId, value)) LW_FAIL(MapAttyError(code));
    return 0;
  });
}

// All or nothing: a value that does not fit is not cut short. "ABC" needs a size of 4; with 3 the
// buffer comes back filled with zeros and the answer is 6. A null buffer counts as size 0, so it
// answers 6 too.
int CopyToBuffer(char* buffer, unsigned int size, const std::string& value) {
  if (!buffer) size = 0;
  // Clearing the whole buffer also supplies the terminator, since the copy below writes only the
  // characters.
  for (unsigned int i = 0; i < size; ++i) buffer[i] = 0;
  if (size < value.size() + 1) return 6;
  value.copy(buffer, value.size());
  return 0;
}

// The size counts 16-bit units, not bytes, and the full size is cleared. A caller passing sizeof
// of its array would have twice the array's length overwritten. A character outside the basic
// plane takes two units.
int CopyToWideBuffer(char16_t* buffer, unsigned int size, const std::u16string& value) {
  if (!buffer) size = 0;
  for (unsigned int i = 0; i < size; ++i) buffer[i] = 0;
  if (size < value.size() + 1) return 6;
  value.copy(buffer, value.size());
  return 0;
}

std::string IdLine(const char* family, int attyId) {
  return std::string(family) + ", AttyID: " + gcToString(attyId);
}

// The getters' bodies; each reads into `value` and answers the code.
template <class V>
int BatchGetter(HBATCH batch, int attyId, V& value) {
  // The start check comes first because the handle check and the read both go through the driver.
  if (!IsStarted()) return 4;
  Log(IdLine("GetBatchAtty", attyId));
  if (!IsRecord(batch, BatchSection)) return 100;
  return ReadAtty(H(batch), attyId, value);
}

// The caller holds only a batch handle, so the order is looked up on each call: the first entry in
// the batch's list of order sections. Further orders cannot be reached through this family. A
// batch without orders answers 401, which keeps it apart from a missing attribute.
template <class V>
int GetFirstOrderAtty(HBATCH batch, int attyId, V& value) {
  value = V();
  if (!IsStarted()) return 4;
  Log(IdLine("GetOrderAtty", attyId));
  if (!IsRecord(batch, BatchSection)) return 100;
  return Guarded([&] {
    std::vector<_HVEXA*> orders;
    if (ZykInfo::GetChildList(Driver(), H(batch), OrderSection, orders, nullptr) != 0) LW_FAIL(2);
    if (orders.empty()) LW_FAIL(401);
    if (const int code = ZykAtty::GetAtty(Driver(), orders.front(), attyId, value))
      LW_FAIL(MapAttyError(code));
    return 0;
  });
}

template <class V>
int ImageGetter(HIMAGE image, int attyId, V& value) {
  if (!IsStarted()) return 4;
  Log(IdLine("GetImageAtty", attyId));
  // Without this test a handle to some other kind of record would be read as if it were an image,
  // since ReadAtty takes any record.
  if (!IsRecord(image, FrameSection)) return 600;
  return ReadAtty(H(image), attyId, value);
}

// In the older layouts a frame's job may not reach its order's and batch's work records by its
// chain; a single work record there stands for the job.
template <class V>
int JobGetter(HJOB job, int attyId, V& value) {
  if (!IsStarted()) return 4;
  Log(IdLine("GetJobAtty", attyId));
  // Jobs exist at batch, order and frame level, so one record kind is not enough here; the level
  // decides below how far the search may go.
  if (!IsJob(job)) return 300;
  VexaDriver& d = Driver();
  _HVEXA* work = H(job);
  _HVEXA *batch = nullptr, *order = nullptr;
  // The parents are fetched up front because both the version test and the search for a substitute
  // need them.
  ZykInfo::GetParents(d, work, &batch, &order, nullptr);
  const int own = ReadAtty(work, attyId, value);
  // The job's own answer stands in newer layouts, and for every result other than 501 in the old
  // ones. Real failures are thus not hidden behind a value taken from another record.
  if (!IsOldBatchVersion(batch) || own != 501) return own;
  const unsigned int kind = d.GetRecordID(work);
  // A batch's job is already at the top level, so no wider record could supply the value.
  if (kind == BatchWorkRecord) return 501;
  int workNumber = 0, workType = 0;
  if (ZykAtty::GetAtty(d, work, kWorkNumber, workNumber) != 0 ||
      ZykAtty::GetAtty(d, work, kWorkType, workType) != 0)
    return 3;
  std::vector<_HVEXA*> list;
  // A frame's job tries its order first and the batch second; an order's job goes straight to the
  // batch. For example, if the order has two work records and the batch has one, the order's are
  // passed over as ambiguous and the batch's one is read.
  if (kind == FrameWorkRecord) {
    if (ZykInfo::GetChildList(d, order, OrderWorkRecord, list, nullptr) != 0) return 2;
    if (list.size() == 1) {
      // Another 501 here only means that the order's record lacks the attribute too, so the search
      // goes on to the batch.
      const int code = ReadAtty(list.front(), attyId, value);
      if (code != 501) return code;
    }
  }
  if (ZykInfo::GetChildList(d, batch, BatchWorkRecord, list, nullptr) != 0) return 2;
  if (list.size() == 1) return ReadAtty(list.front(), attyId, value);
  // No single record can stand in, so the job itself is read again and its own result is the
  // answer.
  return ReadAtty(work, attyId, value);
}

template <class V>
int EventGetter(HEVENT event, int attyId, V& value) {
  if (!IsEvent(event)) return 200;
  return ReadAtty(H(event), attyId, value);
}

template <class V>
int BatchSetter(HBATCH batch, int attyId, V value) {
  if (!IsRecord(batch, BatchSection)) return 100;
  Log(IdLine("SetBatchAtty", attyId));
  return WriteAtty(H(batch), attyId, value);
}

// Follows its own order of tests instead of WriteAtty's. A refused attribute answers 500 even when
// the handle is wrong, because the order list is asked before the handle is looked at. The version
// is tested on the batch itself, and any exception ends as 2, so none crosses the C interface.
template <class V>
int SetFirstOrderAtty(HBATCH batch, int attyId, V value) {
  Log(IdLine("SetOrderAtty", attyId));
  try {
    if constexpr (std::is_pointer_v<V>)
      if (!value) return 2;
    if (!IsAttyAllowed(attyId, OrderSection)) return 500;
    if (!IsRecord(batch, BatchSection)) return 100;
    if (IsOldBatchVersion(H(batch))) return 101;
    if (!IsStarted()) return 4;
    std::vector<_HVEXA*> orders;
    if (ZykInfo::GetChildList(Driver(), H(batch), OrderSection, orders, nullptr) != 0) return 2;
    if (orders.empty()) return 401;
    const int code = ZykAtty::SetAtty(Driver(), orders.front(), attyId, value);
    return code == 0 ? 0 : MapAttyError(code);
  } catch (...) {
    return 2;
  }
}

template <class V>
int ImageSetter(HIMAGE image, int attyId, V value) {
  if (!IsRecord(image, FrameSection)) return 600;
  return WriteAtty(H(image), attyId, value);
}

// Writes to the job's own record only. The substitute records that JobGetter may read from are not
// written through this handle; in the old layouts where they matter, WriteAtty answers 101 anyway.
template <class V>
int JobSetter(HJOB job, int attyId, V value) {
  if (!IsJob(job)) return 300;
  return WriteAtty(H(job), attyId, value);
}

template <class V>
int EventSetter(HEVENT event, int attyId, V value) {
  if (!IsEvent(event)) return 200;
  return WriteAtty(H(event), attyId, value);
}

// A getter's scalar output: a caller without one gets 2.
template <class V, class Get, class Handle>
int GetScalar(Get get, Handle handle, int attyId, V* out) {
  // Gives the getter somewhere to write when the caller passed null, so its checks still run. A
  // wrong batch handle then answers 100 as usual, and 2 appears only if the read itself would have
  // succeeded.
  V local{};
  const int code = get(handle, attyId, out ? *out : local);
  return out ? code : (code == 0 ? 2 : code);
}

}  // namespace

// The scalar getters name their type because a template has to be instantiated before it can be
// passed to GetScalar; the string forms deduce it from the local variable. The strings are read
// into that local first, so the caller's buffer is not touched unless the read succeeded.
#define LW_ATTY_FAMILY(Kind, Handle, Getter, Setter)                                                        \
  LINKWELL_API int Get##Kind##AttyInt(Handle h, int attyId, int* value) {                                   \
    return GetScalar(Getter<int>, h, attyId, value);                                                        \
  }                                                                                                         \
  LINKWELL_API int Get##Kind##AttyUInt(Handle h, int attyId, unsigned int* value) {                         \
    return GetScalar(Getter<unsigned int>, h, attyId, value);                                               \
  }                                                                                                         \
  LINKWELL_API int Get##Kind##AttyBool(Handle h, int attyId, bool* value) {                                 \
    return GetScalar(Getter<bool>, h, attyId, value);                                                       \
  }                                                                                                         \
  LINKWELL_API int Get##Kind##AttyStr(Handle h, int attyId, char* buffer, unsigned int size) {              \
    std::string value;                                                                                      \
    const int code = Getter(h, attyId, value);                                                              \
    return code != 0 ? code : CopyToBuffer(buffer, size, value);                                            \
  }                                                                                                         \
  LINKWELL_API int Get##Kind##AttyWStr(Handle h, int attyId, char16_t* buffer, unsigned int size) {         \
    std::u16string value;                                                                                   \
    const int code = Getter(h, attyId, value);                                                              \
    return code != 0 ? code : CopyToWideBuffer(buffer, size, value);                                        \
  }                                                                                                         \
  LINKWELL_API int Set##Kind##AttyInt(Handle h, int attyId, int value) { return Setter(h, attyId, value); } \
  LINKWELL_API int Set##Kind##AttyUInt(Handle h, int attyId, unsigned int value) {                          \
    return Setter(h, attyId, value);                                                                        \
  }                                                                                                         \
  LINKWELL_API int Set##Kind##AttyBool(Handle h, int attyId, bool value) {                                  \
    return Setter(h, attyId, value);                                                                        \
  }                                                                                                         \
  LINKWELL_API int Set##Kind##AttyStr(Handle h, int attyId, const char* value) {                            \
    return Setter(h, attyId, value);                                                                        \
  }                                                                                                         \
  LINKWELL_API int Set##Kind##AttyWStr(Handle h, int attyId, const char16_t* value) {                       \
    return Setter(h, attyId, value);                                                                        \
  }

extern "C" {

// These five lines must match the list in the header by kind and handle type. A family declared
// there but not expanded here would compile and then fail when it is linked or looked up.
LW_ATTY_FAMILY(Batch, HBATCH, BatchGetter, BatchSetter)
LW_ATTY_FAMILY(Order, HBATCH, GetFirstOrderAtty, SetFirstOrderAtty)
LW_ATTY_FAMILY(Image, HIMAGE, ImageGetter, ImageSetter)
LW_ATTY_FAMILY(Job, HJOB, JobGetter, JobSetter)
LW_ATTY_FAMILY(Event, HEVENT, EventGetter, EventSetter)

}  // extern "C"
