// The job file's list of masks: each mask's code, a second text and a number by identifier.
// Written with WriteBackgrounds: the three lists share one stored form.
#pragma once

#include "core/backgrounds.h"

class CMasks : public CBackgrounds {
 public:
  // Throw E_INVALIDARG for a missing key, reported from this list.
  CBackgroundValue& Lookup(const CObjectID& key);
  void Remove(const CObjectID& key);
};

// Empties the list first; every entry read sets the modified flag.
Archive& ReadMasks(Archive& ar, CMasks& list);
