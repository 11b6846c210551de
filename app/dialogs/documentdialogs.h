// The program's answers to what the document asks of the user interface: the wait cursor, the
// busy window, the main window's caption, the find dialogs, the deferred-write timer and the
// internal-error report. The shell installs them at start-up.
#pragma once

void InstallDocumentDialogs();
