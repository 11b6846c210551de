// One composite (class photo) of a job: what it covers, its key and texts, and its versions.
#pragma once

#include <cstdint>

#include "designs/composite.h"
#include "document/detailsvalues.h"
#include "document/itemsset.h"

class Archive;

class CCompositeHolder {
 public:
  CString Key;  // may be empty; the composites list indexes it
  CString Description;
  CString SubType;
  CItemsSet Items;
  CCompositeVersions Versions;
  int32_t Reserved = 0;   // carried unchanged
  CDetailValues Details;  // copies share it
};

// The job file's composite form: legacy schemas 0x100 to 0x600, versioned 0x700 to 0x900.
// The versioned form holds no Details and no version keys: an extra version's key is derived
// from its composite's id and its place among the extra versions (0 for the first), so that a
// saved version key names the same version after every read.
CString CompositeVersionKey(const CString& page, int place);
Archive& ReadComposite(Archive& ar, CCompositeHolder& composite, const CString& page);
// As for a composite with an empty id.
Archive& ReadComposite(Archive& ar, CCompositeHolder& composite);
// The lowest schema of the form that holds every field set.
Archive& WriteComposite(Archive& ar, const CCompositeHolder& composite);
