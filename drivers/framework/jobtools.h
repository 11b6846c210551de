// Pieces the hot-folder drivers' jobs share: the random digits of order and folder names, the
// back-print lines, the image paths handed to the host, and moving a job's file into place or
// cleaning up after a failed job.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "oleaut/unknown.h"
#include "win32/types.h"

namespace pixdrop {

// Seeds the run-time generator with the tick count, as every job start does.
void SeedJobRandom();
// The next random number scaled to 0..9999.
int NextRandom4();
// Test seam: the tick count SeedJobRandom uses (null: the system's).
void SetTickSourceForTesting(DWORD (*ticks)());

// Up to 38 characters stay one line; a longer text is cut at its last blank among the first 41
// characters, else after 40, and the second line takes at most 40 characters.
std::pair<std::string, std::string> SplitBackprint(const std::string& text);

// Deletes every file named (failures ignored) and forgets them.
void DeleteFiles(std::vector<std::string>& paths);

class CFileWriter;
// Closes a job's file, deletes it if one was made (path not empty) and forgets its path.
void DiscardOutput(CFileWriter& file, std::string& path);
// Closes a job's file written under tempPath and renames it to finalPath, where the device
// sees it; tempPath is forgotten once it is moved. A failed write or rename is the job's
// failure: it comes back with the error information cleared.
HRESULT CommitOutput(CFileWriter& file, std::string& tempPath, const std::string& finalPath);

// Hands the host a page's image path, and keeps it among the job's images for the clean-up of
// a failed job.
HRESULT HandOutImage(const std::string& imagePath, std::vector<std::string>& images, BSTR* p_filename);

// Opens path for writing, not shared; INVALID_HANDLE_VALUE with the last error on failure.
HANDLE CreateOutputFile(const std::string& path, DWORD disposition, DWORD access);

std::string DecimalText(long long number);

}  // namespace pixdrop
