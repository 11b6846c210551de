// The job file's list of masks: each mask's code, a second text and a number by identifier.
// Written with WriteBackgrounds: the three lists share one stored form.
#pragma once

#include "core/backgrounds.h"

class CMasks : public CBackgrounds {
 public:
  class Iterator : public CBackgrounds::Iterator {
   public:
    Iterator() = default;
    Iterator(const CBackgrounds::Iterator& at) : CBackgrounds::Iterator(at) {}
    // Throws E_HANDLE, reported from this list, for a position that is not valid.
    CBackgroundEntry Get() const;
  };

  // Throw E_INVALIDARG for a missing key, reported from this list.
  CBackgroundValue& Lookup(const CObjectID& key);
  void Remove(const CObjectID& key);

  Iterator GetFirst() const { return CBackgrounds::GetFirst(); }
  Iterator GetNext(const Iterator& position) const { return CBackgrounds::GetNext(position); }
  Iterator GetEnd() const { return CBackgrounds::GetEnd(); }
};

// Empties the list first; every entry read sets the modified flag.
Archive& ReadMasks(Archive& ar, CMasks& list);
