// The COM layer in one include.
#pragma once

#include "com/atlbase.h"
#include "com/catmgr.h"
#include "com/combase.h"
#include "com/comdef.h"
#include "com/comptr.h"
#include "com/connpt.h"
#include "com/dispatch.h"
#include "com/hglobal.h"
#include "com/objidl.h"
#include "com/registrar.h"
#include "com/streams.h"
#include "com/uuidof.h"
