// The composite values that cross the document's back-end interface.
#pragma once

#include "core/objectid.h"
#include "designs/composite.h"
#include "document/sharedidset.h"

struct CCompositeSubjectSets {
  CSharedIDSet members;
  // Members for which the subjects topic's availability test answers false.
  CSharedIDSet unavailable;
  CSharedIDSet withoutCopies;
};

// One version of one composite page; ordered by page in identifier order, then by version key.
struct CCompositeVersionRef {
  CObjectID page;
  CString version;

  friend bool operator<(const CCompositeVersionRef& a, const CCompositeVersionRef& b) {
    if (a.page < b.page) return true;
    if (b.page < a.page) return false;
    return a.version.View() < b.version.View();
  }
};
