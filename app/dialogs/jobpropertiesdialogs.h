// The dialogs behind the job properties command: the job dialog in its properties mode for a
// database job, and the sizes sheet for a job file.
#pragma once

#include "document/documentui.h"

bool ShowDatabaseJobProperties(HWND parent, CDatabaseJobProperties& properties);
bool ShowJobFileSizes(HWND parent, int& importKiB, int& previewKiB);
