/*
 * Holds an ordered set of field definitions that handles share until one of them changes it. The
 * definitions are owned by a vector, and maps by identifier, upper-cased name and special code
 * point into it for lookup. Changing methods first call Detach, which clones shared data, or in
 * Clear's case swap in new data, so other handles never see the change. Add is the gate that keeps
 * names and nonzero special codes unique; identifiers may repeat. The identifier order is computed
 * lazily and marked stale by every change.
 */
#include "document/detailsfields.h"

#include <algorithm>
#include <stdexcept>

#include "core/archive.h"
#include "core/myexception.h"
#include "win32/errors.h"

namespace {

CString UpperName(const CString& name) {
  CString upper(name);
  upper.MakeUpper();
  return upper;
}

template <class Map, class Key>
void EraseIfRefers(Map& map, const Key& key, const CDetailField* field) {
  auto it = map.find(key);
  if (it != map.end() && it->second == field) map.erase(it);
}

}  // namespace

// Copying the maps would leave them pointing at the source's definitions, so each copy is entered
// anew, in the same order.
std::unique_ptr<CDetailFields::Data> CDetailFields::Data::Clone() const {
  auto copy = std::make_unique<Data>();
  for (const auto& f : fields) {
    copy->fields.push_back(std::make_unique<CDetailField>(*f));
    copy->Enter(copy->fields.back().get());
  }
  return copy;
}

// Expects a field already owned by fields. emplace keeps the first entry, so when two fields share
// an identifier, Lookup and Remove find the one entered earlier.
void CDetailFields::Data::Enter(CDetailField* field) {
  idOrderMade.store(false, std::memory_order_release);
  byId.emplace(field->ID, field);
  byName.emplace(UpperName(field->Name), field);
  if (field->Special != 0) bySpecial.emplace(field->Special, field);
}

CDetailFields::CDetailFields() : m_data(std::make_shared<Data>()) {}

// Must run before any write. When it clones, pointers and iterators taken earlier still refer to
// the old data, so take them afterwards.
void CDetailFields::Detach() {
  if (m_data.use_count() > 1) m_data = m_data->Clone();
}

int CDetailFields::GetCount() const { return int(m_data->fields.size()); }

const CDetailField& CDetailFields::GetAt(int index) const {
  if (index < 0 || index >= GetCount()) throw std::out_of_range("invalid detail field index");
  return *m_data->fields[size_t(index)];
}

bool CDetailFields::Exists(const CString& id) const { return m_data->byId.count(CObjectID(id)) != 0; }

const CDetailField& CDetailFields::Lookup(const CString& id) const {
  auto it = m_data->byId.find(CObjectID(id));
  if (it == m_data->byId.end()) throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
  return *it->second;
}

bool CDetailFields::HasField(const CString& name) const { return m_data->byName.count(UpperName(name)) != 0; }

const CDetailField& CDetailFields::GetField(const CString& name) const {
  auto it = m_data->byName.find(UpperName(name));
  if (it == m_data->byName.end()) throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
  return *it->second;
}

// With identifiers C, A, B at indexes 0, 1, 2 the result is 1, 2, 0. The reference is into the
// shared data and its contents hold until the set next changes.
const std::vector<int>& CDetailFields::IndexesById() const {
  Data& data = *m_data;
  // The acquire load pairs with the release store below, so a thread that sees true also sees the
  // finished order without locking. The second check, under the lock, stops a thread that waited
  // from sorting again.
  if (!data.idOrderMade.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(data.idOrderLock);
    if (!data.idOrderMade.load(std::memory_order_relaxed)) {
      std::vector<int> order(data.fields.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
      std::stable_sort(order.begin(), order.end(),
                       [&data](int a, int b) { return data.fields[size_t(a)]->ID < data.fields[size_t(b)]->ID; });
      data.idOrder = std::move(order);
      data.idOrderMade.store(true, std::memory_order_release);
    }
  }
  return data.idOrder;
}

bool CDetailFields::HasSpecial(int32_t special) const { return m_data->bySpecial.count(special) != 0; }

const CDetailField& CDetailFields::GetBySpecial(int32_t special) const {
  auto it = m_data->bySpecial.find(special);
  if (it == m_data->bySpecial.end()) throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
  return *it->second;
}

void CDetailFields::Add(const CDetailField& field) {
  // Both checks come before Detach, so a refused field changes nothing and does not cost a clone.
  if (m_data->byName.count(UpperName(field.Name)))
    throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
  if (field.Special != 0 && m_data->bySpecial.count(field.Special))
    throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
  Detach();
  m_data->fields.push_back(std::make_unique<CDetailField>(field));
  m_data->Enter(m_data->fields.back().get());
}

void CDetailFields::RemoveAt(int index) {
  if (index < 0 || index >= GetCount()) throw std::out_of_range("invalid detail field index");
  // Comes before the pointer is taken, since a clone has definitions of its own; the index stays
  // valid because cloning keeps the order.
  Detach();
  CDetailField* field = m_data->fields[size_t(index)].get();
  // Only the entries of this very definition go; a duplicate identifier keeps its own.
  EraseIfRefers(m_data->byId, field->ID, field);
  EraseIfRefers(m_data->byName, UpperName(field->Name), field);
  if (field->Special != 0) EraseIfRefers(m_data->bySpecial, field->Special, field);
  // Destroys the definition, so it comes after the map entries, whose keys are read from it.
  m_data->fields.erase(m_data->fields.begin() + index);
  m_data->idOrderMade.store(false, std::memory_order_release);
}

void CDetailFields::Remove(const CString& id) {
  auto it = m_data->byId.find(CObjectID(id));
  if (it == m_data->byId.end()) throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
  const CDetailField* field = it->second;
  for (int i = 0; i < GetCount(); ++i) {
    // Compared by address, not identifier, so that among duplicates the very field the map names
    // is removed. RemoveAt may then destroy it, hence the immediate return.
    if (m_data->fields[size_t(i)].get() == field) {
      RemoveAt(i);
      return;
    }
  }
}

void CDetailFields::Clear() {
  // Data no other handle holds is emptied where it is: nobody can tell, and a reader of many
  // records' own details saves a block each.
  if (m_data.use_count() == 1) {
    m_data->byId.clear();
    m_data->byName.clear();
    m_data->bySpecial.clear();
    m_data->fields.clear();
    m_data->idOrderMade.store(false, std::memory_order_release);
  } else {
    m_data = std::make_shared<Data>();
  }
}

void CDetailFields::Merge(const CDetailFields& other) {
  // Holding the other's data keeps it alive and unchanged should it be this very handle's.
  const std::shared_ptr<Data> source = other.m_data;
  for (const auto& f : source->fields) {
    // One incoming field can replace two: given 1 "Height" and 2 "Sort", an incoming 1 "sort"
    // removes the first by identifier and the second by name. The name is looked up after Remove,
    // which may have switched to cloned data.
    if (Exists(f->ID)) Remove(f->ID);
    auto named = m_data->byName.find(UpperName(f->Name));
    if (named != m_data->byName.end()) {
      for (int i = 0; i < GetCount(); ++i) {
        if (m_data->fields[size_t(i)].get() == named->second) {
          RemoveAt(i);
          break;
        }
      }
    }
    // Goes to the end, so a replaced field loses its old position. Add throws if a remaining field
    // holds the same special code, and the fields merged before it stay.
    Add(*f);
  }
}

CDetailFields CDetailFields::WithField(const CDetailField& field) const {
  CDetailFields copy(*this);
  // The same tests as in Add, made beforehand so that a clash returns the plain shared copy
  // instead of throwing. Sharing ends only when Add detaches the copy.
  if (!HasField(field.Name) && (field.Special == 0 || !HasSpecial(field.Special))) copy.Add(field);
  return copy;
}

bool CDetailFields::operator==(const CDetailFields& other) const {
  if (GetCount() != other.GetCount()) return false;
  // Compared position by position, so the same fields in another order are unequal.
  for (int i = 0; i < GetCount(); ++i) {
    const CDetailField& a = GetAt(i);
    const CDetailField& b = other.GetAt(i);
    if (a.Scope != b.Scope || a.ID != b.ID || a.Name != b.Name || a.Type != b.Type || a.Aux1 != b.Aux1 ||
        a.Aux2 != b.Aux2 || a.Special != b.Special)
      return false;
  }
  return true;
}

Archive& ReadDetailFields(Archive& ar, CDetailFields& fields) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  // A refused list schema leaves the target as it was; a later failure, such as a repeated name
  // refused by Add, leaves the fields read so far.
  fields.Clear();
  LONG count = 0;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    CDetailField field;
    ReadObjectID(ar, field.ID);
    ar.ReadString(field.Name);
    ar.ReadDword(field.Type);
    ar.ReadString(field.Aux1);
    ar.ReadString(field.Aux2);
    ar.ReadDword(field.Special);
    // Scope is not in the stored form, so each field read gets the job's.
    field.Scope = 2;
    fields.Add(field);
  }
  return ar;
}

Archive& WriteDetailFields(Archive& ar, const CDetailFields& fields) {
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(fields.GetCount()));
  for (int i = 0; i < fields.GetCount(); ++i) {
    const CDetailField& f = fields.GetAt(i);
    // Each field carries its own schema word besides the list's, and the reader checks both. Scope
    // and Value are left out.
    ar.WriteSchema(0x0100);
    WriteObjectID(ar, f.ID);
    ar.WriteString(f.Name);
    ar.WriteLong(f.Type);
    ar.WriteString(f.Aux1);
    ar.WriteString(f.Aux2);
    ar.WriteLong(f.Special);
  }
  return ar;
}
