// One pack set: its include list and its stored form.
#include "core/archive.h"
#include "core/objectid.h"
#include "orders/packs.h"

void CPacks::CSet::AddInclude(const CString& layout, const CString& description, const CString& keyCode) {
  // Another holder of the shared DATA must not see the new include, so the list is cloned before
  // the append unless this set is its sole owner.
  if (!includes)
    includes = std::make_shared<DATA>();
  else if (includes.use_count() != 1)
    includes = std::make_shared<DATA>(*includes);
  includes->includes.push_back(Include{layout, description, keyCode});
}

const std::vector<CPacks::CSet::Include>& CPacks::CSet::GetIncludes() const {
  static const std::vector<Include> none;
  return includes ? includes->includes : none;
}

void CPacks::CSet::Reset() {
  id.Empty();
  description.Empty();
  includes.reset();
}

Archive& ReadPackSet(Archive& ar, CPacks::CSet& set) {
  // The check comes before Reset, so a wrong schema throws with the set's old content still in
  // place; a later failure leaves it partly read.
  if ((ar.ReadSchema() >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  set.Reset();
  CObjectID id;
  ReadObjectID(ar, id);
  set.id = id;
  ar.ReadString(set.description);
  LONG count = 0;
  ar.ReadDword(count);
  // A zero or negative count adds no includes.
  for (LONG i = 0; i < count; ++i) {
    CObjectID layout;
    CString description, keyCode;
    ReadObjectID(ar, layout);
    ar.ReadString(description);
    ar.ReadString(keyCode);
    set.AddInclude(layout, description, keyCode);
  }
  return ar;
}
