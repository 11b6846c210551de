// Small operations that the job file's order answers are built from: copy tallies over
// pre-order contents, a strict number reader and the order of identifier pairs.
#pragma once

#include <cstdint>
#include <map>

#include "core/objectid.h"
#include "orders/order.h"
#include "orders/preorder.h"
#include "win32/cstring.h"

// Name to copies; names compare with case.
using CTally = std::map<CString, int32_t>;
// Name to (second name to copies); both levels compare without regard to case.
using CTwoLevelTally = std::map<CString, std::map<CString, int32_t, CTextNameLess>, CTextNameLess>;

// A fold step: the tally passed in, with the copies of the entries of one kind added by name.
struct TallyCountsOfKind {
  int32_t kind;
  CTally operator()(CTally tally, const CPreOrderItems& entries) const;
};

// As TallyCountsOfKind, each sum going to [name][""].
struct TallyCountsOfKindByName {
  int32_t kind;
  CTwoLevelTally operator()(CTwoLevelTally tally, const CPreOrderItems& entries) const;
};

// One entry: "" -> ("" -> count).
CTwoLevelTally MakeTallySeed(int32_t count);

// A base-10 unsigned number after optional white space and one sign (a minus negates it in 32
// bits); 0 for an empty text, for anything left after the digits and for more than 32 bits.
uint32_t ParseStrictUnsigned(const CString& text);

struct CIdPair {
  CObjectID first;
  CObjectID second;
};

// By the first identifiers, then the second ones, both in identifier order.
bool IdPairLess(const CIdPair& a, const CIdPair& b);

struct CIdPairLess {
  bool operator()(const CIdPair& a, const CIdPair& b) const { return IdPairLess(a, b); }
};

// An object's ordered components: subtype to (version to copies).
using COrderedComponents = CTwoLevelTally;
