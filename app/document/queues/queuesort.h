// The sort description of a print queue, with the catalogue of pack keys it can sort by.
#pragma once

#include "core/itemssort.h"
#include "win32/cstring.h"

// String resources of the catalogue: the group name, then one name per key.
#define IDS_QUEUE_SORT_GROUP 1904
#define IDS_QUEUE_SORT_KEY_FIRST 1905
#define QUEUE_SORT_KEY_COUNT 10

// The key catalogue is one group, "Pack", of ten keys; the group argument is not looked at.
class CQueueSort : public CItemsSort {
 public:
  int GetGroupCount() const override { return 1; }
  CString GetGroupName(int group) const override;
  int GetKeyCount(int group) const override;
  CString GetKeyName(int group, int index) const override;
  // Empty outside 0 .. 9.
  CString GetKeyToken(int group, int index) const override;
};

// The token of sort key index, as the queue comparer names it; empty outside 0 .. 9.
CString GetQueueSortToken(int index);
