// How the stored paths of images, backgrounds and graphics are classified before they are
// resolved. Stored paths keep their Windows form ("C:\pics", "\\server\share", "C:pics"); each
// separator may be "\" or "/". A single leading "/" is a path of this system's own file tree.
#pragma once

#include "win32/cstring.h"

// "\\server..." or "C:\..." (at least three characters), or "/x..." on this system.
bool IsAbsolutePath(const CString& path);
// "C:" or "C:name": a drive letter whose folder depends on that drive's current folder.
bool IsDriveRelativePath(const CString& path);
// A UNC form that names no share yet: "\\", "\\server", "\\server\\...".
bool IsIncompleteUncPath(const CString& path);
// Removes a leading "." with the separators after it (".\a" gives "a", "." gives ""); "..",
// ".a" and everything else stay.
void StripDotPrefix(CString& path);
