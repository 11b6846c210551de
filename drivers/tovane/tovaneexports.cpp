// The library's exports.
#include "framework/driverbase.h"
#include "tovane/tovane.h"

VELMORA_PIXDROP_DRIVER_EXPORTS(tovane::CTovane)
