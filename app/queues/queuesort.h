// The queue sort belongs with the document's queue records.
#pragma once

#include "document/queues/queuesort.h"
