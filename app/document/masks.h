// The job file's list of masks: each mask's code, a second text and a number by identifier.
// Written with WriteBackgrounds: the three lists share one stored form.
#pragma once

#include "document/backgroundsformlist.h"

class CMasks : public CBackgroundsFormList<CMasks> {
 public:
  static const BackgroundsFormSites sites;
};

// Empties the list first; every entry read sets the modified flag.
inline Archive& ReadMasks(Archive& ar, CMasks& list) { return CMasks::Read(ar, list); }
