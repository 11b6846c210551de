/*
 * Keeps the rows of names of a group photo and stores them. The rows sit behind a shared pointer
 * that several objects may hold, and a null pointer means no rows. Reading methods use the shared
 * rows directly; every change goes through MutableData, which first gives the object rows of its
 * own. Indexes out of range throw E_INVALIDARG.
 */
#include "document/groupnames.h"

#include "core/archive.h"
#include "document/recordlist.h"

namespace {
const CGroupNames::DATA kNoRows;
}

int CGroupNames::GetRowCount() const { return m_data ? int(m_data->size()) : 0; }

const CGroupNames::Row& CGroupNames::GetRow(int row) const {
  if (row < 0 || row >= GetRowCount()) throw LIST_ERROR(E_INVALIDARG);
  return (*m_data)[size_t(row)];
}

int CGroupNames::GetNameCount(int row) const { return int(GetRow(row).Names.size()); }

const CGroupNames::Name& CGroupNames::GetName(int row, int name) const {
  const Row& r = GetRow(row);
  if (name < 0 || size_t(name) >= r.Names.size()) throw LIST_ERROR(E_INVALIDARG);
  return r.Names[size_t(name)];
}

CGroupNames::DATA& CGroupNames::MutableData() {
  // Creates the rows on first use, or copies them when another holder exists, so that a change
  // here does not show there. Ask again for each change: if the object is copied in between, a
  // reference kept from before would alter both.
  if (!m_data)
    m_data = std::make_shared<DATA>();
  else if (m_data.use_count() > 1)
    m_data = std::make_shared<DATA>(*m_data);
  return *m_data;
}

int CGroupNames::AddRow(const CString& description, int32_t type) {
  DATA& rows = MutableData();
  Row row;
  row.Description = description;
  row.Type = type;
  rows.push_back(row);
  return int(rows.size()) - 1;
}

int CGroupNames::AddName(int row, const Name& name) {
  // Checked before MutableData, so a bad index neither creates nor copies rows.
  if (row < 0 || row >= GetRowCount()) throw LIST_ERROR(E_INVALIDARG);
  auto& names = MutableData()[size_t(row)].Names;
  names.push_back(name);
  return int(names.size()) - 1;
}

void CGroupNames::SetRow(int row, const CString& description, int32_t type) {
  if (row < 0 || row >= GetRowCount()) throw LIST_ERROR(E_INVALIDARG);
  Row& r = MutableData()[size_t(row)];
  r.Description = description;
  r.Type = type;
}

void CGroupNames::SetName(int row, int index, const Name& name) {
  if (row < 0 || row >= GetRowCount()) throw LIST_ERROR(E_INVALIDARG);
  // GetRow looks at the rows still shared; the copy is made only once both indexes have passed.
  if (index < 0 || size_t(index) >= GetRow(row).Names.size()) throw LIST_ERROR(E_INVALIDARG);
  MutableData()[size_t(row)].Names[size_t(index)] = name;
}

Archive& ReadGroupNames(Archive& ar, CGroupNames& names) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  // Taken after the header check, so a bad header leaves the names alone. Other holders keep their
  // rows, as the clearing below touches only this object's.
  CGroupNames::DATA& rows = names.MutableData();
  rows.clear();
  LONG count = 0;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    CGroupNames::Row row;
    ar.ReadString(row.Description);
    ar.ReadDword(row.Type);
    LONG nameCount = 0;
    ar.ReadDword(nameCount);
    // The row is kept with the names read so far should a name fail.
    rows.push_back(row);
    for (LONG k = 0; k < nameCount; ++k) {
      const int major = HIBYTE(ar.ReadSchema());
      if (major != 1 && major != 2) throw Archive::BadSchema(__FILE__, __LINE__);
      CGroupNames::Name name;
      ar.ReadDword(name.Type);
      // The type decides what follows: a text, a subject's identifier, or nothing for other types.
      // The writer makes the same choice, so a new type with content needs both.
      if (name.Type == CGroupNames::NAME_TEXT) ar.ReadString(name.Text);
      if (name.Type == CGroupNames::NAME_SUBJECT) ReadObjectID(ar, name.Subject);
      if (major == 2) {
        ar.ReadString(name.Prefix);
        ar.ReadString(name.Suffix);
      }
      // push_back stored a copy of row, so names must go to rows.back(); adding them to the local
      // would lose them.
      rows.back().Names.push_back(name);
    }
  }
  return ar;
}

Archive& WriteGroupNames(Archive& ar, const CGroupNames& names) {
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(names.GetRowCount()));
  for (int r = 0; r < names.GetRowCount(); ++r) {
    const CGroupNames::Row& row = names.GetRow(r);
    ar.WriteSchema(0x0100);
    ar.WriteString(row.Description);
    ar.WriteLong(row.Type);
    ar.WriteDword(DWORD(row.Names.size()));
    for (const CGroupNames::Name& name : row.Names) {
      // One filled affix is enough for 0x0200, and then both are written: a name with only a
      // Prefix is stored with an empty Suffix after it. Without affixes the name stays at 0x0100
      // and the reader leaves both empty.
      const bool affixes = !name.Prefix.IsEmpty() || !name.Suffix.IsEmpty();
      ar.WriteSchema(affixes ? 0x0200 : 0x0100);
      ar.WriteLong(name.Type);
      if (name.Type == CGroupNames::NAME_TEXT) ar.WriteString(name.Text);
      if (name.Type == CGroupNames::NAME_SUBJECT) WriteObjectID(ar, name.Subject);
      if (affixes) {
        ar.WriteString(name.Prefix);
        ar.WriteString(name.Suffix);
      }
    }
  }
  return ar;
}
