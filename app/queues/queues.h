// The queue catalogue belongs with the document's queue records.
#pragma once

#include "document/queues/queues.h"
