// The queue entry belongs with the document's queue records.
#pragma once

#include "document/queues/queueentry.h"
