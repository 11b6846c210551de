// The job file's list of graphics: each graphic's name, a second text and a number by identifier.
// Written with WriteBackgrounds: the three lists share one stored form.
#pragma once

#include "document/backgroundsformlist.h"

class CGraphics : public CBackgroundsFormList<CGraphics> {
 public:
  static const BackgroundsFormSites sites;
};

// Empties the list first; every entry read sets the modified flag.
inline Archive& ReadGraphics(Archive& ar, CGraphics& list) { return CGraphics::Read(ar, list); }
