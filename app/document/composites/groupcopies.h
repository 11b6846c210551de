// How many prints of a group page are made.
#pragma once

#include <cstdint>

class Archive;

struct CGroupCopies {
  int32_t CopiesFrom = 0;  // a choice 0 to 3
  int16_t Explicit = 0;
  int16_t Extra = 0;
  int32_t Fourth = 0;  // stored and copied as given

  bool IsDefault() const { return CopiesFrom == 0 && Explicit == 0 && Extra == 0 && Fourth == 0; }
  friend bool operator==(const CGroupCopies&, const CGroupCopies&) = default;
};

Archive& ReadGroupCopies(Archive& ar, CGroupCopies& copies);
Archive& WriteGroupCopies(Archive& ar, const CGroupCopies& copies);
