// The folders of a job file.
#pragma once

#include "document/details.h"
#include "document/indexedlist.h"

struct CFolderRecord {
  CObjectID ID;
  CStringA GID;  // derived from ID on insertion when empty; never stored
  CString Key;
  CString Name;
  CString Tags;
  CDetailValues Details;
  CDetails OwnDetails;
  int32_t ExcludeOnline = 0;  // kept in memory only: the folders stream has no field for it
};

class CFoldersList : public CIndexedList<CFoldersList, CFolderRecord> {
 public:
  // Position kind 1 walks by name.
  static constexpr ListWalk<CFolderRecord> walks[] = {
      {.field = &CFolderRecord::Name, .ignoreCase = false, .withEmpty = true}};
  static const ListSites sites;

  using CIndexedList::SetKey;
  void SetName(const CString& id, const CString& name) { SetWalked<&CFolderRecord::Name>(id, name); }
};

Archive& ReadFoldersList(Archive& ar, CFoldersList& list);
Archive& WriteFoldersList(Archive& ar, const CFoldersList& list);
