/*
 * Counts the prints in one queue or in all queues and writes the result as comma-separated text.
 * ComputeQueueStatistics gathers page keys, makes a page for each entry with copies, finds the
 * groups it belongs to and adds its copies to their rows. Groups come from the page's texts or
 * from the sizes of its cut pieces. ExportQueueStatistics works from the finished table alone.
 */
#include "queues/queuestatistics.h"

#include <algorithm>
#include <cstdio>

#include "core/convertframeunits.h"
#include "core/myexception.h"
#include "win32/codepage.h"
#include "win32/files.h"
#include "win32/lasterror.h"

namespace {

using QueueStatisticsCounts = std::map<CString, int32_t>;

QueueStatisticsCounts QueueStatisticsUnitGroups(CQueueStatisticsPage& page, bool metric) {
  QueueStatisticsCounts counts;
  int unit = 0;
  double width = 0, height = 0;
  // A page without an image size gets no groups and so adds nothing to the table.
  if (!page.GetImageSize(unit, width, height)) return counts;
  const int shown = metric ? FRAME_UNIT_MM : FRAME_UNIT_INCH;
  const float w = float(ConvertFrameUnits(width, unit, shown));
  const float h = float(ConvertFrameUnits(height, unit, shown));
  for (const CCutPiece& piece : page.GetDesignOptions().GetCutPositions(shown, w, h)) {
    // The shorter side comes first, so pieces of 6 by 4 and 4 by 6 share the group 4x6. Metric
    // sizes round to whole millimetres: 101.6 by 152.4 becomes 102x152.
    const double a = std::min(piece.width, piece.height);
    const double b = std::max(piece.width, piece.height);
    CString text;
    if (metric)
      text.Format(u"%dx%d", int(a + 0.5), int(b + 0.5));
    else
      text.Format(u"%gx%g", a, b);
    ++counts[text];
  }
  return counts;
}

// A text grouping counts the page once; unit grouping can give several groups and counts above 1.
QueueStatisticsCounts QueueStatisticsGroups(CQueueStatisticsPage& page, int groupBy, bool metric) {
  switch (groupBy) {
    case QUEUE_GROUP_DESCRIPTION:
      return {{page.GetDesignName(), 1}};
    case QUEUE_GROUP_PRICE_CODE:
      return {{page.GetPackFifthText(), 1}};
    case QUEUE_GROUP_SIZE_CODE:
      return {{page.GetPackSixthText(), 1}};
    case QUEUE_GROUP_UNIT:
      return QueueStatisticsUnitGroups(page, metric);
    default:
      return {};
  }
}

// Counts wrap at 32 bits rather than overflow.
int32_t QueueStatisticsAdd(int32_t a, int64_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

}  // namespace

CQueueStatisticsTable ComputeQueueStatistics(CQueueStatisticsSource& source, const CQueuePageMaker& makePage,
                                             const CQueueStatisticsRequest& request) {
  std::vector<CObjectID> pages;
  if (request.all) {
    for (const CObjectID& queue : source.GetQueueNames()) {
      std::vector<CObjectID> more = source.GetQueuePagesOfObject(queue);
      pages.insert(pages.end(), more.begin(), more.end());
    }
  } else {
    pages = source.GetQueuePagesOfObject(request.selectedQueue);
  }
  CQueueStatisticsTable table;
  std::map<CString, QueueStatisticsCounts> cache;
  for (const CObjectID& key : pages) {
    const CQueueEntry entry = source.GetQueueEntry(key);
    if (entry.Copies == 0) continue;
    std::unique_ptr<CQueueStatisticsPage> page = makePage ? makePage(key) : nullptr;
    if (!page || !page->IsValid()) continue;
    // When CanPrint gives 0 the copies are 0, yet the page's groups still appear as rows.
    const int64_t copies = int64_t(page->CanPrint()) * entry.Copies;
    const CString pageKey = page->GetKey();
    auto cached = cache.find(pageKey);
    // Entries with the same page key share one set of groups, while copies, held and printed are
    // read for each entry.
    if (cached == cache.end())
      cached = cache.emplace(pageKey, QueueStatisticsGroups(*page, request.groupBy, request.metric)).first;
    const bool held = source.IsQueuePageHeld(key);
    const bool printed = source.IsQueuePagePrinted(key);
    for (const auto& [group, count] : cached->second) {
      // Two equal pieces at three copies add 6 to Total, and the same 6 to Held and Unprinted
      // where they apply, so those columns can overlap.
      const int64_t y = int64_t(count) * copies;
      CQueueStatisticsRow& row = table[group];
      row.Total = QueueStatisticsAdd(row.Total, y);
      if (held) row.Held = QueueStatisticsAdd(row.Held, y);
      if (!printed) row.Unprinted = QueueStatisticsAdd(row.Unprinted, y);
    }
  }
  return table;
}

void ExportQueueStatistics(const CString& path, const CQueueStatisticsTable& table) {
  FILE* file = _wfopen(path.GetString(), u"w");
  if (!file) throw CMyException(HRESULT_FROM_WIN32(GetLastError()), "export", __FILE__, __LINE__);
  // The UTF-8 byte order mark tells readers the encoding.
  std::string text = "\xEF\xBB\xBF";
  for (const auto& [group, row] : table) {
    CString quoted = group;
    // Doubling the quotes inside a quoted field keeps quotes and commas in a group name from
    // splitting the line.
    quoted.Replace(u"\"", u"\"\"");
    CString line;
    line.Format(u"\"%s\",%d,%d,%d\n", quoted.GetString(), row.Total, row.Unprinted, row.Held);
    text += win32::Utf16ToMultiByte(line.View(), CP_UTF8);
  }
  const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
  // Saved before fclose, which can change the last error. The file is closed either way, and a
  // write failure is reported ahead of a close failure.
  const DWORD error = written ? 0 : GetLastError();
  if (fclose(file) != 0 && written)
    throw CMyException(HRESULT_FROM_WIN32(GetLastError()), "export", __FILE__, __LINE__);
  if (!written) throw CMyException(HRESULT_FROM_WIN32(error), "export", __FILE__, __LINE__);
}
