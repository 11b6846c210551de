// Common base of the records of a batch tree: attributes, flags, parent, handle, binary helpers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "trelby/binarybuffer.h"
#include "vexadriver/driver/vexaversion.h"
#include "vexadriver/records/implatty.h"
#include "vexadriver/records/recordheap.h"
#include "vexadriver/vexaapi.h"

namespace qel {

class CVariant;
class Selector;
class VersionManager_Atty;
struct _HVEXA;

enum VexaRecordID_t : unsigned int {
  VexaVersionHeader = 0x8000,
  FilmReelWorkRecord = 0x8001,
  BatchWorkRecord = 0x8002,
  OrderWorkRecord = 0x8004,
  FrameWorkRecord = 0x8005,
  BatchEventRecord = 0x8006,
  OrderEventRecord = 0x8007,
  FilmReelDescription = 0x8010,
  BatchDescription = 0x8020,
  OrderDescription = 0x8040,
  FrameDescription = 0x8050,
  FilmReelSectionHeader = 0x8100,
  BatchSection = 0x8200,
  OrderSection = 0x8400,
  FrameSection = 0x8500,
  BatchEventSection = 0x8600,
  OrderEventSection = 0x8700,
};

enum VexaFlagType_t : int {
  VFT_StateFlags = 0,
  VFT_CheckFlags = 1,
  VFT_UserFlags = 2,
};

// Codes of the record tree and its binary form.
enum VexaRecordCode : int {
  VEXA_E_BADRECORD = 10008,      // an unknown record without bit 15, a usable header, or cut short
  VEXA_E_NOATTY = 10027,         // the record has no attribute with this id
  VEXA_E_CANNOTCREATE = 10030,   // a record of this kind cannot be created here
  VEXA_E_BADHANDLE = 10031,      // the handle names no registered record
  VEXA_E_NOCHILD = 10033,        // no deletable child of the handle's kind
  VEXA_E_NOCHILDKIND = 10034,    // children of a kind this record cannot have
  VEXA_E_NOBATCHHEADER = 10042,  // a batch reader did not find its section header
  VEXA_E_NOORDERHEADER = 10043,
  VEXA_E_NOFRAMEHEADER = 10044,
  VEXA_E_BATCHLOCKED = 10250,  // the batch is held by another thread
};

// Attributes that name a record in its identification text.
constexpr int VEXA_ATTY_WORKNUMBER = 124;
constexpr int VEXA_ATTY_RECORDSEQUENCENUMBER = 217;

// A record's attributes, in the order they came, on the record heap. Every record has such a list:
// it takes two counts beside its pointer where a vector would take two more pointers.
class AttyList {
 public:
  AttyList() = default;
  AttyList(const AttyList&) = delete;
  AttyList& operator=(const AttyList&) = delete;
  ~AttyList() {
    _Destroy(0);
    recordheap::Free(m_data, std::size_t(m_capacity) * sizeof(ImplAtty));
  }

  ImplAtty* begin() { return m_data; }
  ImplAtty* end() { return m_data + m_count; }
  const ImplAtty* begin() const { return m_data; }
  const ImplAtty* end() const { return m_data + m_count; }
  bool empty() const { return m_count == 0; }
  std::size_t size() const { return m_count; }
  ImplAtty& back() { return m_data[m_count - 1]; }

  void reserve(std::size_t capacity) {
    if (capacity > m_capacity) _Move(capacity);
  }
  template <class... Args>
  ImplAtty& emplace_back(Args&&... args) {
    if (m_count == m_capacity) _Move(m_count ? std::size_t(m_count) * 2 : 1);
    ImplAtty* atty = ::new (m_data + m_count) ImplAtty(std::forward<Args>(args)...);
    ++m_count;
    return *atty;
  }
  void pop_back() { _Destroy(m_count - 1); }
  ImplAtty* erase(ImplAtty* at) {
    std::move(at + 1, end(), at);
    pop_back();
    return at;
  }

 private:
  void _Destroy(std::uint32_t from) {
    while (m_count > from) m_data[--m_count].~ImplAtty();
  }
  void _Move(std::size_t capacity) {
    if (capacity > UINT32_MAX / sizeof(ImplAtty)) throw std::bad_alloc();
    auto* data = static_cast<ImplAtty*>(recordheap::Allocate(capacity * sizeof(ImplAtty)));
    for (std::uint32_t i = 0; i < m_count; ++i) {
      ::new (data + i) ImplAtty(std::move(m_data[i]));
      m_data[i].~ImplAtty();
    }
    recordheap::Free(m_data, std::size_t(m_capacity) * sizeof(ImplAtty));
    m_data = data;
    m_capacity = static_cast<std::uint32_t>(capacity);
  }

  ImplAtty* m_data = nullptr;
  std::uint32_t m_count = 0;
  std::uint32_t m_capacity = 0;
};

class VEXADRIVER_API ImplRecord {
 public:
  virtual ~ImplRecord();
  ImplRecord(const ImplRecord&) = delete;
  ImplRecord& operator=(const ImplRecord&) = delete;

  static void* operator new(std::size_t bytes) { return recordheap::Allocate(bytes); }
  static void operator delete(void* block, std::size_t bytes) { recordheap::Free(block, bytes); }

  virtual int GetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list,
                           const Selector* selector) const = 0;
  virtual VexaRecordID_t GetRecordID() const = 0;
  virtual unsigned int GetBinarySize() const = 0;
  virtual int CreateRecord(VexaRecordID_t kind, _HVEXA*& record) = 0;
  virtual int DeleteRecord(_HVEXA*& record) = 0;
  virtual int RawCreate(const CBinaryBuffer& buffer, unsigned int& position) = 0;
  virtual int RawStore(CBinaryBuffer& buffer) const = 0;
  virtual std::string ToString(unsigned int indent, unsigned int flags) const = 0;

  const ImplRecord* GetParent() const { return m_parent; }
  const ImplRecord* GetRoot() const;
  _HVEXA* GetHandle() const { return m_handle; }

  int SetAtty(int id, int value, VexaVersion version, const VersionManager_Atty& definitions);
  int SetAtty(int id, unsigned int value, VexaVersion version, const VersionManager_Atty& definitions);
  int SetAtty(int id, bool value, VexaVersion version, const VersionManager_Atty& definitions);
  int SetAtty(int id, const char* value, VexaVersion version, const VersionManager_Atty& definitions);
  int SetAtty(int id, const char16_t* value, VexaVersion version, const VersionManager_Atty& definitions);

  int GetAtty(int id, int& value) const;
  int GetAtty(int id, unsigned int& value) const;
  int GetAtty(int id, bool& value) const;
  int GetAtty(int id, std::string& value) const;
  int GetAtty(int id, std::u16string& value) const;
  int GetAtty(int id, CVariant& value, unsigned int& type, unsigned int& size) const;

  int DelAtty(int id);
  std::vector<int> GetAttyList() const;

  int RawSetAtty(const CBinaryBuffer& buffer, unsigned int& position);
  int RawGetAtty(int id, CBinaryBuffer& buffer) const;

  int SetAttyModifyBit(int id, bool on);
  int SetAttyManualBit(int id, bool on);
  int SetAttyOverrideBit(int id, bool on);
  int GetAttyModifyBit(int id, bool& on) const;
  int GetAttyManualBit(int id, bool& on) const;
  int GetAttyOverrideBit(int id, bool& on) const;

  unsigned char GetAttyFlags(VexaFlagType_t kind, int id) const;
  void SetAttyFlags(VexaFlagType_t kind, int id, unsigned char flags);
  unsigned char GetRecordFlags(VexaFlagType_t kind) const;
  // Check and user flags go to every ancestor; the state climbs while the transition is allowed.
  void SetRecordFlags(VexaFlagType_t kind, unsigned char flags);

  std::string ToStringID() const;

  // The largest value read as an integer of the attribute among the records GetChildList gives
  // for the kind, at least 0. For a kind the record holds directly the answer is kept and updated
  // as those children change, so asking again does not walk them.
  int GetChildAttyMax(VexaRecordID_t kind, int id) const;

 protected:
  explicit ImplRecord(ImplRecord* parent);

  bool _ExistsAtty(int id) const { return _FindAtty(id) != nullptr; }
  int _CreateAtty(int id, int type, int size);
  unsigned int _GetBinaryAttySize() const;
  std::string _AttyToString(unsigned int indent, unsigned int flags) const;
  int _RawCreateAtties(const CBinaryBuffer& buffer, unsigned int& position);
  int _RawStoreAtties(VexaRecordID_t blockId, CBinaryBuffer& buffer) const;
  int _ReadUnknownRecord(const CBinaryBuffer& buffer, unsigned int& position, CBinaryBuffer& out) const;
  int _WriteUnknownRecord(CBinaryBuffer& buffer, const CBinaryBuffer& record) const;

  // Shared by the event and work records, which hold attributes only.
  int _LeafGetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list) const;
  std::string _LeafToString(unsigned int indent, unsigned int flags) const;
  // "  8200 BatchSection\n"
  static std::string _HeaderLine(unsigned int indent, VexaRecordID_t kind);
  // Removes the handle from the registry; done first thing in every destructor so that a
  // record being torn down is never found through its handle.
  void _Unregister();
  ImplRecord* _MutableParent() const { return m_parent; }
  // How many attributes the binary form holds from position on.
  static std::size_t _CountRawAtties(const CBinaryBuffer& buffer, unsigned int position);

  const ImplAtty* _FindAtty(int id) const;
  ImplAtty* _FindAtty(int id);

 private:
  template <class T>
  int _SetAtty(int id, T value, VexaVersion version, const VersionManager_Atty& definitions);

  struct ChildTop {
    VexaRecordID_t kind;
    int id;
    int top;
    // The text width the values were read with: it changes how a text type reads as a number.
    bool oldUCS;
  };
  // Keeps the parent's kept maxima in step after the attribute may have changed.
  void _NoteAttyChange(int id);
  void _ChildAttyChanged(VexaRecordID_t kind, int id, const ImplRecord& child);
  void _ForgetChildTops() const { m_childTops.reset(); }

  // Guarded by the batch lock like the rest of the tree; made on the first question.
  mutable std::unique_ptr<std::vector<ChildTop>> m_childTops;
  ImplRecord* m_parent;
  _HVEXA* m_handle;
  AttyList m_atties;
  unsigned char m_stateFlags = 0;
  unsigned char m_checkFlags = 0;
  unsigned char m_userFlags = 0;
};

// Records come from the record heap, whose blocks are aligned to 8 bytes.
static_assert(alignof(ImplRecord) <= 8);

// Records of kinds this version does not know, kept to be written back as they were read. Most
// records have none: the list costs one pointer until its first.
class UnknownRecords {
 public:
  CBinaryBuffer& emplace_back() {
    if (!m_list) m_list = std::make_unique<std::vector<CBinaryBuffer>>();
    return m_list->emplace_back();
  }
  CBinaryBuffer& back() { return m_list->back(); }
  void pop_back() { m_list->pop_back(); }
  void clear() { m_list.reset(); }
  bool empty() const { return !m_list || m_list->empty(); }
  const CBinaryBuffer* begin() const { return m_list ? m_list->data() : nullptr; }
  const CBinaryBuffer* end() const { return m_list ? m_list->data() + m_list->size() : nullptr; }

 private:
  std::unique_ptr<std::vector<CBinaryBuffer>> m_list;
};

// A container record's owned children; the list lives on the record pools beside them.
template <class T>
using ChildList = std::vector<std::unique_ptr<T>, recordheap::Allocator<std::unique_ptr<T>>>;

VEXADRIVER_API std::string tsRecordID2DigitString(VexaRecordID_t kind);
VEXADRIVER_API std::string tsRecordID2AlphaString(VexaRecordID_t kind);

}  // namespace qel
