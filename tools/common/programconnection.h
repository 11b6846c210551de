// The job-database connection the desktop program keeps in its settings, for the tools that work
// on the same database as the program (scripts/run stores its private server's there).
#pragma once

#include <vector>

#include "core/sql/sqlsettings.h"

CSqlSettings LoadProgramConnection();

// The design folders of the program's options, where database jobs find their designs.
std::vector<CString> LoadProgramDesignFolders();
