// The identifier order as a comparator for maps keyed by identifiers.
#pragma once

#include "core/objectid.h"

struct CObjectIDLess {
  bool operator()(const CObjectID& a, const CObjectID& b) const { return a < b; }
};

// By kind as signed numbers, then by identifier.
struct CTypedObjectIDLess {
  bool operator()(const CTypedObjectID& a, const CTypedObjectID& b) const {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.id < b.id;
  }
};
