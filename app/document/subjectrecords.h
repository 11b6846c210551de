// The records and small value types that the subject, folder, family and match operations of
// the back-end interface hand over.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "core/objectid.h"
#include "document/familieslist.h"
#include "document/folderslist.h"
#include "document/itemslist.h"
#include "document/matchtable.h"

// Both back ends hand over the job file's record shapes; the global id travels in GID.
using ItemRecord = CItemRecord;
using FolderRecord = CFolderRecord;
using FamilyRecord = CFamilyRecord;
using FamilySetRecord = CFamilySetRecord;
using FamilyMemberInfo = CFamilyMemberAtt;
using MatchRecord = CMatchRecord;

// Two calibration points of the job's height chart: a one-character code and its height text.
struct CHeightSettings {
  WORD heightCode1 = 0;
  CString height1;
  WORD heightCode2 = 0;
  CString height2;
};
using HeightSettings = CHeightSettings;

using CIdList = std::vector<CObjectID>;
using CIdSet = std::set<CObjectID>;
using CTagSet = std::set<CString>;

// Pose texts: those that read as a non-zero number first, by value; then the others with case
// ignored.
struct NumericAwareLess {
  bool operator()(const CString& a, const CString& b) const;
};
using CPoseSet = std::set<CString, NumericAwareLess>;

// Over an object's match entries, from last to first.
struct CMatchSummary {
  int count = 0;            // entries that hold an image
  bool hasPrimary = false;  // one of those is primary
  bool hasEmpty = false;    // an entry without image was seen
};

// The subjects an include and exclude pass collected, and those of them without a filled match.
struct CCollectedItems {
  CIdSet items;
  CIdSet withoutImage;
};

// A sort key of a caller's own (type 256 and above): type is the key's type less 256.
class CItemsComparator {
 public:
  virtual ~CItemsComparator() = default;
  virtual int Compare(const CString& a, const CString& b, int type, const CString& text) = 0;
};
