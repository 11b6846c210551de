// The job-database connection in the program's settings.
#pragma once

#include <string>

// Prints the server entry the program connects to (an empty line when none is set).
int ShowConnection();
// Whether the login stored in the settings opens the server they name: 0 when it does, 1 when
// the server refuses it, 2 when none is stored or the server cannot be reached.
int CheckConnection();
// Stores the connection, with the password from VELMORA_DB_PASSWORD kept sealed as the program
// keeps it.
int StoreConnection(const std::string& host, unsigned port, const std::string& user,
                    const std::string& database);
// Enters the folder in the design folders of the program's options, unless they list some.
int StoreDesignFolder(const std::string& folder);
