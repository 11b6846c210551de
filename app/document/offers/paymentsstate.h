// What the job-database back end keeps of a job's price list and payments between resets.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "document/offers/ordercachessql.h"
#include "orders/packages.h"

struct CTheDocumentSQL::PaymentsState {
  CPackages packages;
  bool packagesReload = true;
  // A subject, a family and a folder can have the same id: the kind keeps them apart.
  using Object = std::pair<int32_t, CObjectID>;
  struct PaidSet {
    std::map<Object, bool> states;
    bool stale = true;
  };
  struct CommentSet {
    std::map<Object, CString> comments;
    bool stale = true;
  };
  std::map<CObjectID, PaidSet> paid;
  std::map<CObjectID, CommentSet> comments;
};
