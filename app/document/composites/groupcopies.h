// How many prints of a group page are made.
#pragma once

#include <cstdint>

class Archive;

struct CGroupCopies {
  int32_t CopiesFrom = 0;  // a choice 0 to 3
  int16_t ExplicitCopies = 0;
  int16_t ExtraCopies = 0;
  int32_t Reserved = 0;  // stored and copied as given

  bool IsDefault() const { return CopiesFrom == 0 && ExplicitCopies == 0 && ExtraCopies == 0 && Reserved == 0; }
  friend bool operator==(const CGroupCopies&, const CGroupCopies&) = default;
};

Archive& ReadGroupCopies(Archive& ar, CGroupCopies& copies);
Archive& WriteGroupCopies(Archive& ar, const CGroupCopies& copies);
