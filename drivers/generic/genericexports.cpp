// The library's exports: Generic keeps its own object but registers like every driver.
#include "framework/driverbase.h"
#include "generic/generic.h"

VELMORA_PIXDROP_DRIVER_EXPORTS(CGeneric)
