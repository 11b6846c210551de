// The queue list belongs with the document's queue records.
#pragma once

#include "document/queues/queuelist.h"
