// The library's exports.
#include "wemble/wemble.h"

VELMORA_PIXDROP_DRIVER_EXPORTS(CWemble)
