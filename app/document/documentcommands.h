// What the document's own commands ask of the user interface. The shell installs the notes
// dialog; without it (a tool, a test) the notes command shows nothing and stores nothing.
#pragma once

#include <functional>

#include "win32/cstring.h"

// Shows the notes modally over the main window; true with the edited text when the user confirms.
using NotesDialogHook = std::function<bool(CString& notes, bool editable)>;

// Installs hook (empty: none) and answers the one it replaces.
NotesDialogHook SetNotesDialogHook(NotesDialogHook hook);
const NotesDialogHook& GetNotesDialogHook();
