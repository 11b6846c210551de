// What the job-database back end keeps of the open job's queues.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "document/queues/queueentry.h"
#include "document/queues/queuesort.h"
#include "document/thedocumentsql.h"
#include "orders/objectidless.h"

struct CTheDocumentSQL::QueuesState {
  std::map<CObjectID, CQueueEntry, CObjectIDLess> entries;
  std::set<CString, QueueTextLess> deliveryCodes;
  std::map<CObjectID, CString, CObjectIDLess> printers;
  std::map<CObjectID, CString, CObjectIDLess> printerFamilies;
  std::vector<CString> queueList;
  std::map<CObjectID, size_t, CObjectIDLess> queueIndex;
  bool queueListStale = true;
  std::map<CObjectID, QueueRecord, CObjectIDLess> records;
  CQueueSort sort;
  bool sortStale = true;
  CString selectedPackSet;
  bool option = false;
};

// The one statement that reads a page, its parameter the page id.
const char* QueueLoadStatement();

// Resource string of the default queue's description.
#define IDS_QUEUE_DEFAULT 1418
