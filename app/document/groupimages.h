// The images of a group photo.
#pragma once

#include <vector>

#include "core/objectid.h"

class Archive;

struct CGroupImage {
  CObjectID ImageID;
  CString Description;
  CObjectID Extra;  // empty for entries from the job database
  friend bool operator==(const CGroupImage&, const CGroupImage&) = default;
};

// The reader appends to the list it is given.
Archive& ReadGroupImages(Archive& ar, std::vector<CGroupImage>& images);
Archive& WriteGroupImages(Archive& ar, const std::vector<CGroupImage>& images);
