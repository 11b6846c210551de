// The subject sort: key type 1 sorts by a subject field, 2 by a field of the subject's folder.
#pragma once

#include "core/objectssort.h"

class CItemsSort : public CObjectsSort {
 public:
  enum { TYPE_SUBJECT = 1, TYPE_FOLDER = 2 };

  // By folder name, then by subject name.
  CItemsSort();
  int GetGroupCount() const override { return -1; }
};
