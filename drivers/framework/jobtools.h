// Pieces the hot-folder drivers' jobs share: the random digits of order and folder names, the
// back-print lines, the image paths handed to the host, and moving a job's file into place or
// cleaning up after a failed job.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "oleaut/unknown.h"
#include "win32/types.h"

struct _FILE_FORMAT;

namespace pixdrop {

// Seeds the run-time generator with the tick count, as every job start does.
void SeedJobRandom();
// The next random number scaled to 0..9999.
int NextRandom4();
// Test seam: the tick count SeedJobRandom uses (null: the system's).
void SetTickSourceForTesting(DWORD (*ticks)());

// Up to 38 characters stay one line; a longer text is cut at its last blank among the first
// width + 1 characters, else after width, and the second line takes at most width characters.
std::pair<std::string, std::string> SplitBackprint(const std::string& text, size_t width = 40);

// Deletes every file named (failures ignored) and forgets them.
void DeleteFiles(std::vector<std::string>& paths);

class CFileWriter;
// Closes a job's file, deletes it if one was made (path not empty) and forgets its path.
void DiscardOutput(CFileWriter& file, std::string& path);
// Closes a job's file written under tempPath and renames it to finalPath, where the device
// sees it; tempPath is forgotten once it is moved. A failed write or rename is the job's
// failure: it comes back with the error information cleared.
HRESULT CommitOutput(CFileWriter& file, std::string& tempPath, const std::string& finalPath);
// The end of a job whose file is written under tempPath. A job that succeeded is published as
// finalPath and keeps its images; a publication that fails is the job's failure, since the device
// never sees a file left under its temporary name. A failed job's file and images are deleted.
// S_FALSE, or the failure.
HRESULT FinishJobOutput(bool success, CFileWriter& file, std::string& tempPath, const std::string& finalPath,
                        std::vector<std::string>& images);

// Hands the host a page's image path, and keeps it among the job's images for the clean-up of
// a failed job.
HRESULT HandOutImage(const std::string& imagePath, std::vector<std::string>& images, BSTR* p_filename);

struct DriverSettings;
// The file format of a device that takes TIFF (image format 1) or else JPEG, with the quality
// only for image format 0.
HRESULT JpegOrTiffFileFormat(const DriverSettings& settings, _FILE_FORMAT* p_ff);

// Opens path for writing, not shared; INVALID_HANDLE_VALUE with the last error on failure.
HANDLE CreateOutputFile(const std::string& path, DWORD disposition, DWORD access);

std::string DecimalText(long long number);

}  // namespace pixdrop
