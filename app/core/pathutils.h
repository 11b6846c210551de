// File paths and names. Path functions work on the text alone and accept "\" and "/" alike.
#pragma once

#include "win32/cstring.h"
#include "win32/types.h"

CString ConcatString(const char16_t* a, const CString& b);

// Before the last "\", "/" or ":"; empty when there is none.
CString PathGetFolder(const CString& path);
// After the last separator that stands before the final character.
CString PathGetFileName(const CString& path);
// After the last "." of the name part; empty when the name has none.
CString PathGetExtension(const CString& path);
// The name part before the last "." of the whole text.
CString PathGetFileTitle(const CString& path);
CString AddTrailingBackslash(const CString& path);
CString RemoveTrailingBackslash(const CString& path);
// Joined by exactly one separator.
CString JoinPath(const CString& a, const CString& b);
// The path keeps everything up to and including its last separator; the name gets the rest.
void SplitPath(CString& path, CString& name);
bool GetFullPath(CString& path);
// Creates every missing folder of the path from the root down.
bool CreateFolderPath(const CString& path);
// Characters that file names cannot hold become "_".
CString MakeValidFileName(const CString& text);
CString GetModuleFolder();
// An empty folder means the system's temporary folder. False, with the name empty and the
// system error kept, when no name could be made.
bool MakeTempFileName(const CString& folder, const CString& prefix, UINT unique, CString& name);
CString GetComputerNameString();
CString GetUserNameString();
// The folder the user chose; the initial folder when the user cancels.
CString BrowseForFolder(HWND owner, const CString& initialFolder, const CString& title);
