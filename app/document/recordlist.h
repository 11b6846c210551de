// Pieces shared by the record lists of a job file.
#pragma once

#include "core/myexception.h"
#include "core/objectiddigest.h"
#include "win32/cstring.h"
#include "win32/errors.h"

// Orders wide text without regard to case.
struct NoCaseLess {
  bool operator()(const CString& a, const CString& b) const { return a.CompareNoCase(b) < 0; }
};

// Erases the entry of key that refers to place, if there is one; entries of other records
// under an equal key stay.
template <class Map, class Key, class Place>
void EraseEntryOf(Map& map, const Key& key, const Place& place) {
  auto [first, last] = map.equal_range(key);
  for (; first != last; ++first) {
    if (first->second == place) {
      map.erase(first);
      return;
    }
  }
}

// The global identifier a record is indexed under, without changing the record.
inline CStringA DerivedGID(const CObjectID& id, const CStringA& gid) {
  CStringA derived = gid;
  return GetDigestKey(id, derived);
}

// A failed check of a list: the HRESULT, its name and the place of the check.
#define LIST_ERROR(hr) CMyException((hr), #hr, __FILE__, __LINE__)

// A place in a list's own source. Code shared by several lists reports a failure from the place
// its list gives, so that the message names that list and not the shared code.
struct ListSite {
  const char* file;
  int line;
};
#define LIST_SITE (ListSite{__FILE__, __LINE__})
#define LIST_ERROR_AT(hr, site) CMyException((hr), #hr, (site).file, (site).line)
