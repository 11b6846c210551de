// What the job-database back end keeps of a job's price list and payments between resets.
#pragma once

#include <map>

#include "document/offers/sqlordercaches.h"
#include "orders/packages.h"

struct CTheDocumentSQL::PaymentsState {
  CPackages packages;
  bool packagesReload = true;
  struct PaidSet {
    std::map<CObjectID, bool> states;
    bool stale = true;
  };
  struct CommentSet {
    std::map<CObjectID, CString> comments;
    bool stale = true;
  };
  std::map<CObjectID, PaidSet> paid;
  std::map<CObjectID, CommentSet> comments;
};
