// A group page: the page of one group photo with its versions, names and copies.
#pragma once

#include <map>
#include <vector>

#include "document/composites/groupcopies.h"
#include "document/detailsvalues.h"
#include "document/groupimages.h"
#include "document/groupnames.h"

struct CGroupPageVersion {
  CString Code;         // never stored for the main version
  CString Description;  // never stored for the main version
  CObjectID PageLayout;
  CString NameFormat;
  bool ExcludeOnline = false;
};

struct CGroupRecord {
  CString Key;
  CString Description;
  CString SubType;
  std::vector<CGroupImage> Images;  // the page uses the first
  CGroupPageVersion MainVersion;    // version number 0
  std::vector<int32_t> VersionOrder;
  std::map<int32_t, CGroupPageVersion> Versions;
  int32_t LastVersionNumber = 0;
  CGroupNames Names;
  CGroupCopies Copies;
  int32_t Number = 0;
  CDetailValues Details;

  // 0 gives the main version; an unknown number an empty version.
  CGroupPageVersion GetVersion(int32_t number) const;
  // std::out_of_range past the end of the version order.
  CGroupPageVersion GetVersionAt(int position) const;
  int32_t AddVersion(const CGroupPageVersion& version);
  // Case ignored; 0 for an empty text or no match.
  int32_t FindVersionByCode(const CString& code) const;
};

// The lowest version word that holds the record.
WORD GroupRecordSchema(const CGroupRecord& record);
Archive& ReadGroupRecord(Archive& ar, CGroupRecord& record);
Archive& WriteGroupRecord(Archive& ar, const CGroupRecord& record);
