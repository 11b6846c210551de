// The library's exports.
#include "mabry/mabry.h"

VELMORA_PIXDROP_DRIVER_EXPORTS(CMabry)
