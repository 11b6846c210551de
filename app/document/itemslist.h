// The subjects of a job file.
#pragma once

#include <set>
#include <vector>

#include "document/details.h"
#include "document/indexedlist.h"

struct CItemRecord {
  CObjectID ID;
  CStringA GID;  // derived from ID on insertion when empty; never stored
  bool Flag = false;
  CString Key;
  CString Label;
  CDetailValues Values;
  CDetails OwnDetails;
  bool RetouchPending = false;
};

class CItemsList : public CIndexedList<CItemsList, CItemRecord> {
 public:
  // Position kind 1 walks by label, case ignored; subjects without a label are left out.
  static constexpr ListWalk<CItemRecord> walks[] = {
      {.field = &CItemRecord::Label, .ignoreCase = true, .withEmpty = false}};
  static const ListSites sites;

  // These three keep the subjects awaiting retouch beside the shared indexes.
  void Insert(CItemRecord& record);
  void Insert(CItemRecord&& record);
  void Remove(const CString& id);
  // Unlike every other change, leaves the list unmodified.
  void Clear();
  void SetFlag(const CString& id, bool value);
  using CIndexedList::SetKey;
  void SetLabel(const CString& id, const CString& label) { SetWalked<&CItemRecord::Label>(id, label); }
  void SetRetouchPending(const CString& id, bool pending);
  // An empty value removes the field's value.
  void SetValue(const CString& id, const CString& field, const VARIANT& value);
  void SetValues(const CString& id, const CDetailValues& values);

  std::vector<CString> FindByLabel(const CString& label) const {
    return FindWalked<&CItemRecord::Label>(label);
  }
  std::vector<CString> GetRetouchPending() const;

 private:
  std::set<CObjectID> m_retouch;
};

Archive& ReadItemsList(Archive& ar, CItemsList& list);
Archive& WriteItemsList(Archive& ar, const CItemsList& list);
