/*
 * Registers the display names of the queue sort keys as string resources and serves them, with the
 * matching tokens, by key index. Names and tokens stand in separate lists tied only by position:
 * index 4 is [added order] as a name and {time} as a token.
 */
#include "document/queues/queuesort.h"

#include "win32/resources.h"

namespace {

const ResourceTableRegistrar g_queueSortStrings({
    {IDS_QUEUE_SORT_GROUP, u"Pack"},
    {IDS_QUEUE_SORT_KEY_FIRST + 0, u"[description]"},
    {IDS_QUEUE_SORT_KEY_FIRST + 1, u"[size code]"},
    {IDS_QUEUE_SORT_KEY_FIRST + 2, u"[price code]"},
    {IDS_QUEUE_SORT_KEY_FIRST + 3, u"[type]"},
    {IDS_QUEUE_SORT_KEY_FIRST + 4, u"[added order]"},
    {IDS_QUEUE_SORT_KEY_FIRST + 5, u"[printed]"},
    {IDS_QUEUE_SORT_KEY_FIRST + 6, u"[customer]"},
    {IDS_QUEUE_SORT_KEY_FIRST + 7, u"[order]"},
    {IDS_QUEUE_SORT_KEY_FIRST + 8, u"[delivery-code]"},
    {IDS_QUEUE_SORT_KEY_FIRST + 9, u"[order-source]"},
});

// The order must follow the names above; a key inserted in one list alone would pair names with
// the wrong tokens.
const char16_t* const kQueueSortTokens[QUEUE_SORT_KEY_COUNT] = {
    u"{description}", u"{size-code}", u"{price-code}", u"{type}",          u"{time}",
    u"{printed}",     u"{customer}",  u"{order}",      u"{delivery-code}", u"{order-source}",
};

CString QueueSortString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

}  // namespace

CString GetQueueSortToken(int index) {
  if (index < 0 || index >= QUEUE_SORT_KEY_COUNT) return CString();
  return CString(kQueueSortTokens[index]);
}

CString CQueueSort::GetGroupName(int) const { return QueueSortString(IDS_QUEUE_SORT_GROUP); }

int CQueueSort::GetKeyCount(int) const { return QUEUE_SORT_KEY_COUNT; }

CString CQueueSort::GetKeyName(int, int index) const {
  // Resource ids run on from the first key: index 7 gives 1905 + 7 = 1912, registered as [order].
  return QueueSortString(UINT(IDS_QUEUE_SORT_KEY_FIRST + index));
}

CString CQueueSort::GetKeyToken(int, int index) const { return GetQueueSortToken(index); }
