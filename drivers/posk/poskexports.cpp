// The library's exports.
#include "posk/posk.h"

VELMORA_PIXDROP_DRIVER_EXPORTS(CPosk)
