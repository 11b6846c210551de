// Everything of the win32 layer in one include.
#pragma once

#include "win32/types.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/codepage.h"
#include "win32/cstring.h"
#include "win32/locale.h"
#include "win32/message.h"
#include "win32/misc.h"
#include "win32/resources.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/files.h"
#include "win32/wintime.h"
#include "win32/sync.h"
#include "win32/threads.h"
#include "win32/modules.h"
