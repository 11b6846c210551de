/*
 * Holds the behaviour shared by the records of the tree: attribute access, flags, handles, kept
 * maxima and the binary form of attribute blocks. Attribute calls find their entry by a linear
 * search, and changes go on to the parent in two ways: SetRecordFlags climbs the ancestors, and
 * _NoteAttyChange corrects the parent's kept maxima. Code that changes a value in the list must
 * therefore also note the change or forget the maxima, or GetChildAttyMax answers with an old
 * number. Containers read and write their own attributes through the same block helpers as the
 * leaves.
 */
#include "vexadriver/records/implrecord.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "trelby/binarybuffer.h"
#include "trelby/variant.h"
#include "vexadriver/driver/handleregistry.h"
#include "vexadriver/versions/versionmanager_atty.h"

namespace qel {

namespace {

// Room made at once for a record built attribute by attribute; growing from empty by doubling
// would move the list again and again. _RawCreateAtties counts first and reserves that number
// instead.
constexpr size_t kReservedAtties = 15;

// The kinds whose children GetChildList gives are exactly the record's own list of that kind.
bool HoldsDirectly(VexaRecordID_t parent, VexaRecordID_t kind) {
  // A kind reached through another record must stay out of this table. An order also lists
  // FrameWorkRecord, but those records report changes to their frame, so a maximum kept in the
  // order would go stale.
  switch (parent) {
    case BatchSection:
      return kind == BatchEventRecord || kind == BatchWorkRecord || kind == OrderSection;
    case OrderSection:
      return kind == OrderEventRecord || kind == OrderWorkRecord || kind == FrameSection;
    case FrameSection:
      return kind == FrameWorkRecord;
    default:
      return false;
  }
}

}  // namespace

std::string tsRecordID2DigitString(VexaRecordID_t kind) {
  char text[16];
  // Pads to four lower-case hex digits, so 0x8040 gives "8040".
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned int>(kind));
  return text;
}

std::string tsRecordID2AlphaString(VexaRecordID_t kind) {
  switch (kind) {
    case VexaVersionHeader:
      return "VexaVersionHeader";
    case FilmReelWorkRecord:
      return "FilmReelWorkRecord";
    case BatchWorkRecord:
      return "BatchWorkRecord";
    case OrderWorkRecord:
      return "OrderWorkRecord";
    case FrameWorkRecord:
      return "FrameWorkRecord";
    case BatchEventRecord:
      return "BatchEventRecord";
    case OrderEventRecord:
      return "OrderEventRecord";
    case FilmReelDescription:
      return "FilmReelDescription";
    case BatchDescription:
      return "BatchDescription";
    case OrderDescription:
      return "OrderDescription";
    case FrameDescription:
      return "FrameDescription";
    case FilmReelSectionHeader:
      return "FilmReelSectionHeader";
    case BatchSection:
      return "BatchSection";
    case OrderSection:
      return "OrderSection";
    case FrameSection:
      return "FrameSection";
    case BatchEventSection:
      return "BatchEventSection";
    case OrderEventSection:
      return "OrderEventSection";
  }
  // The number is decimal here: 0x8003 gives "<unknown record id 32771>".
  return "<unknown record id " + std::to_string(static_cast<unsigned int>(kind)) + ">";
}

// The handle is registered while the derived part is not yet built, so virtual calls through it
// must wait until construction ends.
ImplRecord::ImplRecord(ImplRecord* parent)
    : m_parent(parent), m_handle(parent ? hmNewHandle(this, parent->GetHandle()) : hmNewHandle(this)) {}

// A parent destroys its child lists before its own ImplRecord part, so m_parent can still be used
// here when a whole tree goes down.
ImplRecord::~ImplRecord() {
  _Unregister();
  // The parent's maxima may have counted this record.
  if (m_parent) m_parent->_ForgetChildTops();
}

void ImplRecord::_Unregister() {
  // Clearing the handle lets the derived and the base destructor both call this, with only the
  // first call releasing it.
  if (m_handle) hmReleaseHandle(m_handle);
  m_handle = nullptr;
}

const ImplRecord* ImplRecord::GetRoot() const {
  const ImplRecord* record = this;
  while (record->m_parent) record = record->m_parent;
  return record;
}

// The pointer is good only until the list grows or an entry is erased, since both move attributes.
const ImplAtty* ImplRecord::_FindAtty(int id) const {
  for (const ImplAtty& atty : m_atties)
    if (static_cast<int>(atty.GetAttyID()) == id) return &atty;
  return nullptr;
}

ImplAtty* ImplRecord::_FindAtty(int id) {
  for (ImplAtty& atty : m_atties)
    if (static_cast<int>(atty.GetAttyID()) == id) return &atty;
  return nullptr;
}

int ImplRecord::_CreateAtty(int id, int type, int size) {
  // An attribute that exists keeps its type, size and value; this counts as success.
  if (_ExistsAtty(id)) return 0;
  if (m_atties.empty()) m_atties.reserve(kReservedAtties);
  m_atties.emplace_back(static_cast<unsigned int>(id), static_cast<unsigned int>(type),
                        static_cast<unsigned int>(size));
  m_atties.back().SetStateFlags(1);
  return 0;
}

// Sets an attribute, creating it first if needed. The definitions are asked only for a new
// attribute, for its type and size in this version; an id they refuse changes nothing. Being a
// template defined here, it can serve only the overloads below.
template <class T>
int ImplRecord::_SetAtty(int id, T value, VexaVersion version, const VersionManager_Atty& definitions) {
  const bool created = !_ExistsAtty(id);
  if (created) {
    unsigned int type = 0, size = 0;
    const int code = definitions.GetAttyInformation(version, id, type, size);
    if (code != 0) return code;
    _CreateAtty(id, static_cast<int>(type), static_cast<int>(size));
  }
  // Looked up after creation, because adding an entry can move the list.
  ImplAtty* atty = _FindAtty(id);
  const int code = atty->Set(value);
  // A refused value leaves no empty attribute behind.
  if (code != 0 && created) m_atties.pop_back();
  _NoteAttyChange(id);
  // After pop_back atty points at a destroyed entry, so a failure must return before the next use.
  if (code != 0) return code;
  // Passes the attribute's state on to the record, where SetRecordFlags decides whether the change
  // is allowed.
  SetRecordFlags(VFT_StateFlags, atty->GetStateFlags());
  return 0;
}

int ImplRecord::SetAtty(int id, int value, VexaVersion version, const VersionManager_Atty& definitions) {
  return _SetAtty(id, value, version, definitions);
}
int ImplRecord::SetAtty(int id, unsigned int value, VexaVersion version,
                        const VersionManager_Atty& definitions) {
  return _SetAtty(id, value, version, definitions);
}
int ImplRecord::SetAtty(int id, bool value, VexaVersion version, const VersionManager_Atty& definitions) {
  return _SetAtty(id, value, version, definitions);
}
int ImplRecord::SetAtty(int id, const char* value, VexaVersion version,
                        const VersionManager_Atty& definitions) {
  return _SetAtty(id, value, version, definitions);
}
int ImplRecord::SetAtty(int id, const char16_t* value, VexaVersion version,
                        const VersionManager_Atty& definitions) {
  return _SetAtty(id, value, version, definitions);
}

int ImplRecord::GetAtty(int id, int& value) const {
  // In these overloads a missing attribute leaves the caller's value as it was.
  const ImplAtty* atty = _FindAtty(id);
  return atty ? atty->Get(value) : VEXA_E_NOATTY;
}
int ImplRecord::GetAtty(int id, unsigned int& value) const {
  const ImplAtty* atty = _FindAtty(id);
  return atty ? atty->Get(value) : VEXA_E_NOATTY;
}
int ImplRecord::GetAtty(int id, bool& value) const {
  const ImplAtty* atty = _FindAtty(id);
  return atty ? atty->Get(value) : VEXA_E_NOATTY;
}
int ImplRecord::GetAtty(int id, std::string& value) const {
  const ImplAtty* atty = _FindAtty(id);
  return atty ? atty->Get(value) : VEXA_E_NOATTY;
}
int ImplRecord::GetAtty(int id, std::u16string& value) const {
  const ImplAtty* atty = _FindAtty(id);
  return atty ? atty->Get(value) : VEXA_E_NOATTY;
}

int ImplRecord::GetAtty(int id, CVariant& value, unsigned int& type, unsigned int& size) const {
  const ImplAtty* atty = _FindAtty(id);
  if (!atty) return VEXA_E_NOATTY;
  // Value, type and size come from the same entry and are written only when it exists.
  value = atty->Get();
  type = atty->GetAttyType();
  size = atty->GetAttySize();
  return 0;
}

int ImplRecord::DelAtty(int id) {
  for (auto it = m_atties.begin(); it != m_atties.end(); ++it) {
    if (static_cast<int>(it->GetAttyID()) == id) {
      m_atties.erase(it);
      // Must follow the erase: the parent then finds no value to read and drops its kept maximum
      // for this id.
      _NoteAttyChange(id);
      SetRecordFlags(VFT_StateFlags, 2);
      return 0;
    }
  }
  return VEXA_E_NOATTY;
}

std::vector<int> ImplRecord::GetAttyList() const {
  std::vector<int> ids;
  ids.reserve(m_atties.size());
  for (const ImplAtty& atty : m_atties) ids.push_back(static_cast<int>(atty.GetAttyID()));
  return ids;
}

int ImplRecord::RawSetAtty(const CBinaryBuffer& buffer, unsigned int& position) {
  // Reads into a separate attribute, so a failed read leaves the record as it was.
  ImplAtty read;
  const int code = read.RawCreate(buffer, position);
  if (code != 0) return code;
  const int id = static_cast<int>(read.GetAttyID());
  if (ImplAtty* atty = _FindAtty(id)) {
    // Replaces the attribute in its old place, which keeps the order in which the list is written.
    atty->Swap(read);
  } else {
    if (m_atties.empty()) m_atties.reserve(kReservedAtties);
    m_atties.emplace_back();
    m_atties.back().Swap(read);
  }
  _NoteAttyChange(id);
  return 0;
}

int ImplRecord::RawGetAtty(int id, CBinaryBuffer& buffer) const {
  const ImplAtty* atty = _FindAtty(id);
  // Stores the attribute alone, without the block header that _RawStoreAtties puts in front.
  return atty ? atty->RawStore(buffer) : VEXA_E_NOATTY;
}

int ImplRecord::SetAttyModifyBit(int id, bool on) {
  ImplAtty* atty = _FindAtty(id);
  if (!atty) return VEXA_E_NOATTY;
  atty->SetModBit(on);
  return 0;
}

int ImplRecord::SetAttyManualBit(int id, bool on) {
  ImplAtty* atty = _FindAtty(id);
  if (!atty) return VEXA_E_NOATTY;
  atty->SetManBit(on);
  // Of the three bit setters only this one also marks the record as changed.
  SetRecordFlags(VFT_StateFlags, 2);
  return 0;
}

int ImplRecord::SetAttyOverrideBit(int id, bool on) {
  ImplAtty* atty = _FindAtty(id);
  if (!atty) return VEXA_E_NOATTY;
  atty->SetOvrBit(on);
  return 0;
}

int ImplRecord::GetAttyModifyBit(int id, bool& on) const {
  const ImplAtty* atty = _FindAtty(id);
  if (!atty) return VEXA_E_NOATTY;
  on = atty->GetModBit();
  return 0;
}

int ImplRecord::GetAttyManualBit(int id, bool& on) const {
  const ImplAtty* atty = _FindAtty(id);
  if (!atty) return VEXA_E_NOATTY;
  on = atty->GetManBit();
  return 0;
}

int ImplRecord::GetAttyOverrideBit(int id, bool& on) const {
  const ImplAtty* atty = _FindAtty(id);
  if (!atty) return VEXA_E_NOATTY;
  on = atty->GetOvrBit();
  return 0;
}

unsigned char ImplRecord::GetAttyFlags(VexaFlagType_t kind, int id) const {
  const ImplAtty* atty = _FindAtty(id);
  // A missing attribute reads as 0, the same as one with no flags set.
  if (!atty) return 0;
  switch (kind) {
    case VFT_StateFlags:
      return atty->GetStateFlags();
    case VFT_CheckFlags:
      return atty->GetCheckFlags();
    case VFT_UserFlags:
      return atty->GetUserFlags();
  }
  return 0;
}

void ImplRecord::SetAttyFlags(VexaFlagType_t kind, int id, unsigned char flags) {
  ImplAtty* atty = _FindAtty(id);
  // A missing attribute is skipped without notice, and the record's own flags are not touched.
  if (!atty) return;
  switch (kind) {
    case VFT_StateFlags:
      atty->SetStateFlags(flags);
      break;
    case VFT_CheckFlags:
      atty->SetCheckFlags(flags);
      break;
    case VFT_UserFlags:
      atty->SetUserFlags(flags);
      break;
  }
}

unsigned char ImplRecord::GetRecordFlags(VexaFlagType_t kind) const {
  switch (kind) {
    case VFT_StateFlags:
      return m_stateFlags;
    case VFT_CheckFlags:
      return m_checkFlags;
    case VFT_UserFlags:
      return m_userFlags;
  }
  return 0;
}

void ImplRecord::SetRecordFlags(VexaFlagType_t kind, unsigned char flags) {
  for (ImplRecord* record = this; record; record = record->m_parent) {
    switch (kind) {
      case VFT_StateFlags: {
        // From 0 the state may go to 1 or 2, and from there only back to 0. The climb ends at the
        // first record that refuses: setting 2 on an order in state 0 under a batch in state 1
        // changes the order and leaves the batch at 1.
        const bool allowed = record->m_stateFlags == 0 ? (flags == 1 || flags == 2) : flags == 0;
        if (!allowed) return;
        record->m_stateFlags = flags;
        break;
      }
      case VFT_CheckFlags:
        record->m_checkFlags = flags;
        break;
      case VFT_UserFlags:
        record->m_userFlags = flags;
        break;
      default:
        return;
    }
  }
}

int ImplRecord::GetChildAttyMax(VexaRecordID_t kind, int id) const {
  // Taken once, before the walk, so the kept entry is marked with the setting its lookup used.
  const bool oldUCS = gSupportOldUCS();
  const bool kept = HoldsDirectly(GetRecordID(), kind);
  if (kept && m_childTops) {
    for (const ChildTop& t : *m_childTops)
      if (t.kind == kind && t.id == id && t.oldUCS == oldUCS) return t.top;
  }
  std::vector<_HVEXA*> handles;
  GetChildList(kind, handles, nullptr);
  // Starting at 0 sets the lower bound: children with 3, 7 and 5 give 7, while a single -3 gives
  // 0. Children without a readable value are passed over.
  int top = 0;
  for (const ImplRecord* child : hmGetRecords(handles)) {
    int value = 0;
    if (child && child->GetAtty(id, value) == 0) top = std::max(top, value);
  }
  if (kept) {
    if (!m_childTops) m_childTops = std::make_unique<std::vector<ChildTop>>();
    std::vector<ChildTop>& tops = *m_childTops;
    // Removes the entry for this kind and id whatever its text width, so at most one remains per
    // pair. _ChildAttyChanged relies on that when it stops at its first match.
    tops.erase(std::remove_if(tops.begin(), tops.end(),
                              [&](const ChildTop& t) { return t.kind == kind && t.id == id; }),
               tops.end());
    tops.push_back({kind, id, top, oldUCS});
  }
  return top;
}

void ImplRecord::_NoteAttyChange(int id) {
  // The test on the parent's list is required, since _ChildAttyChanged uses it without checking.
  if (m_parent && m_parent->m_childTops) m_parent->_ChildAttyChanged(GetRecordID(), id, *this);
}

void ImplRecord::_ChildAttyChanged(VexaRecordID_t kind, int id, const ImplRecord& child) {
  std::vector<ChildTop>& tops = *m_childTops;
  // With 7 kept, a child set to 9 raises it to 9. A child set to 4 drops the entry, even if it
  // held 3 before, because the old value is not known here.
  for (auto it = tops.begin(); it != tops.end(); ++it) {
    if (it->kind != kind || it->id != id) continue;
    int value = 0;
    // A value at or above the kept one is the new maximum; anything else may have lowered it,
    // which only a fresh walk can tell.
    if (it->oldUCS == gSupportOldUCS() && child.GetAtty(id, value) == 0 && value >= it->top)
      it->top = value;
    else
      tops.erase(it);
    // Also needed because erase has made the iterator invalid.
    return;
  }
}

std::string ImplRecord::ToStringID() const {
  // Builds the path from the root down, for example "BatchSection_12 / OrderSection_3" for order 3
  // of a batch with number 12 and no parent.
  std::string name = m_parent ? m_parent->ToStringID() + " / " : std::string();
  const VexaRecordID_t kind = GetRecordID();
  name += tsRecordID2AlphaString(kind) + "_";
  int id = 0;
  switch (kind) {
    case BatchWorkRecord:
    case OrderWorkRecord:
    case FrameWorkRecord:
      id = VEXA_ATTY_WORKNUMBER;
      break;
    case BatchEventRecord:
    case OrderEventRecord:
    case OrderSection:
    case FrameSection:
      id = VEXA_ATTY_RECORDSEQUENCENUMBER;
      break;
    case BatchSection:
      id = VEXA_ATTY_BATCHNUMBER;
      break;
    default:
      break;
  }
  std::string value;
  // Without a readable number the name ends in its underscore.
  if (id != 0 && GetAtty(id, value) != 0) value.clear();
  return name + value;
}

unsigned int ImplRecord::_GetBinaryAttySize() const {
  // Counts the attributes only; callers add the 4 bytes of the block header.
  unsigned int size = 0;
  for (const ImplAtty& atty : m_atties) size += atty.GetBinarySize();
  return size;
}

std::string ImplRecord::_AttyToString(unsigned int indent, unsigned int flags) const {
  std::string text;
  for (const ImplAtty& atty : m_atties) text += atty.ToString(indent, flags);
  return text;
}

std::string ImplRecord::_HeaderLine(unsigned int indent, VexaRecordID_t kind) {
  return std::string(2 * indent, ' ') + tsRecordID2DigitString(kind) + " " + tsRecordID2AlphaString(kind) +
         "\n";
}

int ImplRecord::_RawStoreAtties(VexaRecordID_t blockId, CBinaryBuffer& buffer) const {
  // The 16-bit length wraps past 65535 bytes; readers find the block's end from the ids.
  if (!buffer.Append(static_cast<unsigned short>(blockId)) ||
      !buffer.Append(static_cast<unsigned short>(_GetBinaryAttySize())))
    return VEXA_E_NOMEMORY;
  for (const ImplAtty& atty : m_atties) {
    const int code = atty.RawStore(buffer);
    // What was appended before the error stays in the buffer, so the caller must not use it as a
    // whole block.
    if (code != 0) return code;
  }
  return 0;
}

// Attributes follow as id (2 bytes, 0 or a record id ends them), type (1), size (2), value.
std::size_t ImplRecord::_CountRawAtties(const CBinaryBuffer& buffer, unsigned int position) {
  const unsigned char* p = buffer.GetData();
  const std::size_t size = buffer.GetSize();
  std::size_t at = position, count = 0;
  // At least the 5 header bytes must remain before they are read.
  while (at + 5 <= size) {
    const unsigned int id = p[at] | (p[at + 1] << 8);
    if (id == 0 || (id & 0x8000) != 0) break;
    ++count;
    // A size field of 4 moves on by 9 bytes. The value is not checked against the buffer's end, as
    // the count only sizes the list and the real read finds a cut value.
    at += 5 + (p[at + 3] | (p[at + 4] << 8));
  }
  return count;
}

int ImplRecord::_RawCreateAtties(const CBinaryBuffer& buffer, unsigned int& position) {
  // The block's id and 2-byte length, skipped in place; a header cut after its id leaves the
  // position past the id.
  if (!buffer.GetData() || position > buffer.GetSize() || buffer.GetSize() - position < 4) {
    if (buffer.GetData() && position <= buffer.GetSize() && buffer.GetSize() - position >= 2) position += 2;
    return VEXA_E_TRUNCATED;
  }
  position += 4;
  // Done once before reading, as many attributes change together; an early error return then
  // leaves no old maximum either.
  if (m_parent) m_parent->_ForgetChildTops();
  // The list is sized to what the block holds: a reloaded batch of many records would
  // otherwise carry room for attributes it never gets.
  if (m_atties.empty()) m_atties.reserve(_CountRawAtties(buffer, position));
  const unsigned char* data = buffer.GetData();
  while (position < buffer.GetSize()) {
    unsigned short next = 0;
    // One byte left over cannot hold an id.
    if (buffer.GetSize() - position < 2) return VEXA_E_TRUNCATED;
    std::memcpy(&next, data + position, 2);
    // Leaves position on the ending id, which the caller reads next to choose its own step.
    if (next == 0 || (next & 0x8000) != 0) return 0;
    m_atties.emplace_back();
    const int code = m_atties.back().RawCreate(buffer, position);
    if (code != 0) {
      // Drops only the attribute that failed; those read before it stay in the record.
      m_atties.pop_back();
      return code;
    }
  }
  return 0;
}

// Copies one record with its header into out, so _WriteUnknownRecord can append it unchanged. The
// id alone tells how wide the length field is.
int ImplRecord::_ReadUnknownRecord(const CBinaryBuffer& buffer, unsigned int& position,
                                   CBinaryBuffer& out) const {
  out.SetCapacity(0, false);
  // Reading through a copy keeps position at the record's start when the read fails.
  unsigned int peek = position;
  unsigned short id = 0;
  if (!buffer.Get(peek, &id, 1)) return VEXA_E_TRUNCATED;
  if ((id & 0x8000) == 0) return VEXA_E_BADRECORD;
  // 64 bits, so that the largest 4-byte length plus its header does not wrap round and pass the
  // size check.
  std::uint64_t total = 0;
  if ((id & 0x00FF) != 0) {
    unsigned short length = 0;
    if (!buffer.Get(peek, &length, 1)) return VEXA_E_TRUNCATED;
    // Id and length take 2 bytes each: 0x8003 with length 10 takes 14 bytes.
    total = std::uint64_t(length) + 4;
  } else if ((id & 0x0F00) != 0) {
    unsigned int length = 0;
    if (!buffer.Get(peek, &length, 1)) return VEXA_E_TRUNCATED;
    // Sections have a 4-byte length, so 0x8900 with length 10 takes 16 bytes.
    total = std::uint64_t(length) + 6;
  } else {
    // An id such as 0x8000 fits neither form, so its end cannot be found.
    return VEXA_E_BADRECORD;
  }
  // Checked before anything is allocated, so a damaged length cannot ask for gigabytes.
  if (std::uint64_t(position) + total > buffer.GetSize()) return VEXA_E_BADRECORD;
  if (!out.Append(buffer.GetData() + position, static_cast<unsigned int>(total))) return VEXA_E_NOMEMORY;
  position += static_cast<unsigned int>(total);
  return 0;
}

int ImplRecord::_WriteUnknownRecord(CBinaryBuffer& buffer, const CBinaryBuffer& record) const {
  return buffer.Append(record) ? 0 : VEXA_E_NOMEMORY;
}

int ImplRecord::_LeafGetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list) const {
  list.clear();
  // Asking for all kinds succeeds with an empty list, while naming a kind is an error.
  return kind == 0 ? 0 : VEXA_E_NOCHILDKIND;
}

std::string ImplRecord::_LeafToString(unsigned int indent, unsigned int flags) const {
  // Attributes are printed one level below the record's header line.
  return _HeaderLine(indent, GetRecordID()) + _AttyToString(indent + 1, flags);
}

}  // namespace qel
