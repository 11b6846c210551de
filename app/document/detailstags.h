// The code texts of one kind of record: code, matching, sorting and friendly codes.
#pragma once

#include "win32/cstring.h"
#include "win32/types.h"

class Archive;

struct CDetailTag {
  BYTE IsNull = 0;  // 1: no text; the text is ignored
  CString Text;
};

struct CDetailTags {
  // The job file keeps entries 0 to 3, the job database 1 to 4; entry 4 is never stored here.
  CDetailTag entries[5];

  bool operator==(const CDetailTags& other) const;
};

Archive& ReadDetailTags(Archive& ar, CDetailTags& tags);
Archive& WriteDetailTags(Archive& ar, const CDetailTags& tags);
