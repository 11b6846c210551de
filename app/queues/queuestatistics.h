// The queue statistics: how many prints wait in the print queues, grouped by a pack text or
// by the physical size of the pieces a page is cut into, and their export as UTF-8 text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/cutmarks.h"
#include "core/objectid.h"
#include "queues/queueentry.h"
#include "win32/cstring.h"

// What the statistics read of the job's queues.
class CQueueStatisticsSource {
 public:
  virtual ~CQueueStatisticsSource() = default;
  virtual std::vector<CObjectID> GetQueueNames() = 0;
  virtual std::vector<CObjectID> GetQueuePagesOfObject(const CString& queue) = 0;
  virtual CQueueEntry GetQueueEntry(const CString& page) = 0;
  virtual bool IsQueuePageHeld(const CString& page) = 0;
  virtual bool IsQueuePagePrinted(const CString& page) = 0;
};

// What the statistics read of one pack page.
class CQueueStatisticsPage {
 public:
  virtual ~CQueueStatisticsPage() = default;
  virtual bool IsValid() = 0;
  virtual int CanPrint() = 0;
  // Pages with equal keys show the same pack and count into the same groups.
  virtual CString GetKey() = 0;
  // The pack's description.
  virtual CString GetDesignName() = 0;
  virtual CString GetPackFifthText() = 0;  // the price code
  virtual CString GetPackSixthText() = 0;  // the size code
  // The size of the page image in its frame unit; false when the page has no image.
  virtual bool GetImageSize(int& unit, double& width, double& height) = 0;
  virtual CCutMarks GetDesignOptions() = 0;
};

// Builds the pack page of a queue page key; null when none can be made.
using CQueuePageMaker = std::function<std::unique_ptr<CQueueStatisticsPage>(const CString& pageKey)>;

enum QueueStatisticsGroupBy {
  QUEUE_GROUP_DESCRIPTION = 0,
  QUEUE_GROUP_PRICE_CODE = 1,
  QUEUE_GROUP_SIZE_CODE = 2,
  QUEUE_GROUP_UNIT = 3,
};

struct CQueueStatisticsRow {
  int32_t Total = 0;
  int32_t Unprinted = 0;
  int32_t Held = 0;
  friend bool operator==(const CQueueStatisticsRow&, const CQueueStatisticsRow&) = default;
};

// Group text, ordinal and case-sensitive, to its counts.
using CQueueStatisticsTable = std::map<CString, CQueueStatisticsRow>;

struct CQueueStatisticsRequest {
  CString selectedQueue;
  bool all = false;
  int groupBy = QUEUE_GROUP_DESCRIPTION;
  // Unit sizes in millimetres rather than inches.
  bool metric = false;
};

CQueueStatisticsTable ComputeQueueStatistics(CQueueStatisticsSource& source, const CQueuePageMaker& makePage,
                                             const CQueueStatisticsRequest& request);

// Truncates or creates the file and writes a byte-order mark and one line per row: the group
// text in quotes (inner quotes doubled), Total, Unprinted and Held, ending in CR LF. Throws
// CMyException with the system's text when the file cannot be opened or written.
void ExportQueueStatistics(const CString& path, const CQueueStatisticsTable& table);
