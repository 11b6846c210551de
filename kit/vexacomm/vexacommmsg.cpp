/*
 * Implements a keyed field and the message that carries an ordered list of them. A field owns its
 * bytes in a binary buffer and can hand them on by swapping, so large data passes from field to
 * message without a copy. A message guards adding to, counting and indexing its list with its own
 * lock. Its key, Reset, copying and comparison go without the lock, so the caller must keep other
 * threads away during those.
 */
#include "vexacomm/vexacommmsg.h"

#include <cctype>

namespace qel {

namespace {
const char* const kVexacommmsgFile = "vexacommmsg.cpp";
}

VexaCommDataField::VexaCommDataField() : m_key(DFKEY_NONE) {}

VexaCommDataField::VexaCommDataField(const VexaCommDataField& other)
    : m_key(other.m_key), m_data(other.m_data) {}

// The moved-from field ends up like a default one, with key DFKEY_NONE and the empty buffer this
// field started with.
VexaCommDataField::VexaCommDataField(VexaCommDataField&& other) noexcept : m_key(other.m_key) {
  m_data.Swap(other.m_data);
  other.m_key = DFKEY_NONE;
}

VexaCommDataField::~VexaCommDataField() = default;

VexaCommDataField& VexaCommDataField::operator=(const VexaCommDataField& other) {
  if (this != &other) {
    m_key = other.m_key;
    m_data = other.m_data;
  }
  return *this;
}

VexaCommDataField& VexaCommDataField::operator=(VexaCommDataField&& other) noexcept {
  if (this != &other) {
    // Emptying this field first means the swap leaves the source with no key and no data.
    Reset();
    Swap(other);
  }
  return *this;
}

bool VexaCommDataField::operator==(const VexaCommDataField& other) const {
  if (m_key != other.m_key) return false;
  // Two empty buffers are equal whether or not either ever held storage.
  if (m_data.GetSize() == 0 && other.m_data.GetSize() == 0) return true;
  return m_data == other.m_data;
}

bool VexaCommDataField::operator!=(const VexaCommDataField& other) const { return !(*this == other); }

// Only the first letter is folded to lower case; the second goes into the high byte as given. 'B'
// and 'n' give 0x62 | 0x6E << 8 = 0x6E62, which is DFKEY_BN. The casts to unsigned char keep
// negative values away from tolower, which is undefined for them.
dfkey_t VexaCommDataField::MakeKey(char first, char second) {
  unsigned char low = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(first)));
  return static_cast<dfkey_t>(low | (static_cast<unsigned char>(second) << 8));
}

std::string VexaCommDataField::Key2String(dfkey_t key) {
  return std::string{static_cast<char>(key & 0xFF), static_cast<char>((key >> 8) & 0xFF)};
}

void VexaCommDataField::Reset() {
  m_key = DFKEY_NONE;
  if (m_data.GetData()) m_data.SetCapacity(0, false);
}

void VexaCommDataField::Set(dfkey_t key, const CBinaryBuffer& data) {
  m_key = key;
  m_data = data;
}

void VexaCommDataField::SetSwapped(dfkey_t key, CBinaryBuffer& data) {
  m_key = key;
  // Dropping the old bytes first is what leaves the caller's buffer empty after the swap.
  m_data.SetCapacity(0, false);
  m_data.Swap(data);
}

void VexaCommDataField::Swap(VexaCommDataField& other) {
  if (this == &other) return;
  std::swap(m_key, other.m_key);
  m_data.Swap(other.m_data);
}

dfkey_t VexaCommDataField::GetKey() const { return m_key; }

const CBinaryBuffer& VexaCommDataField::GetData() const { return m_data; }

VexaCommMsg::VexaCommMsg()
    : m_key(MSGKEY_NONE), m_lock(CCriticalSection::Create(kVexacommmsgFile, __LINE__)) {
  m_fields.reserve(10);
}

// The list is copied but the lock is created anew, since each message destroys its own.
VexaCommMsg::VexaCommMsg(const VexaCommMsg& other)
    : m_key(other.m_key),
      m_lock(CCriticalSection::Create(kVexacommmsgFile, __LINE__)),
      m_fields(other.m_fields) {
  m_fields.reserve(10);
}

VexaCommMsg::~VexaCommMsg() { CCriticalSection::Destroy(m_lock, kVexacommmsgFile, __LINE__); }

VexaCommMsg& VexaCommMsg::operator=(const VexaCommMsg& other) {
  if (this != &other) {
    m_key = other.m_key;
    m_fields = other.m_fields;
  }
  return *this;
}

bool VexaCommMsg::operator==(const VexaCommMsg& other) const {
  return m_key == other.m_key && m_fields == other.m_fields;
}

bool VexaCommMsg::operator!=(const VexaCommMsg& other) const { return !(*this == other); }

msgkey_t VexaCommMsg::MakeKey(char first, char second) {
  unsigned char a = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(first)));
  unsigned char b = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(second)));
  return static_cast<msgkey_t>(a | (b << 8));
}

std::string VexaCommMsg::Key2String(msgkey_t key) {
  return std::string{static_cast<char>(key & 0xFF), static_cast<char>((key >> 8) & 0xFF)};
}

void VexaCommMsg::Reset() {
  m_key = MSGKEY_NONE;
  m_fields.clear();
}

void VexaCommMsg::AddDataFieldCopy(const VexaCommDataField& field) {
  CAutoCriticalSection guard(m_lock, kVexacommmsgFile, __LINE__);
  m_fields.push_back(field);
}

void VexaCommMsg::AddDataFieldSwap(VexaCommDataField& field) {
  CAutoCriticalSection guard(m_lock, kVexacommmsgFile, __LINE__);
  m_fields.emplace_back();
  m_fields.back().Swap(field);
}

// The lock covers the lookup alone. The returned reference points into the list, so a later add,
// Reset or assignment can invalidate it.
const VexaCommDataField& VexaCommMsg::GetDataField(unsigned int index) const {
  CAutoCriticalSection guard(m_lock, kVexacommmsgFile, __LINE__);
  if (index < m_fields.size()) return m_fields[index];
  static const VexaCommDataField empty;
  return empty;
}

int VexaCommMsg::GetDataFieldCount() const {
  CAutoCriticalSection guard(m_lock, kVexacommmsgFile, __LINE__);
  return static_cast<int>(m_fields.size());
}

msgkey_t VexaCommMsg::GetKey() const { return m_key; }

void VexaCommMsg::SetKey(msgkey_t key) { m_key = key; }

}  // namespace qel
