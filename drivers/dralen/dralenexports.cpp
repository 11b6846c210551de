// The library's exports.
#include "dralen/dralen.h"
#include "framework/driverbase.h"

VELMORA_PIXDROP_DRIVER_EXPORTS(dralen::CDralen)
