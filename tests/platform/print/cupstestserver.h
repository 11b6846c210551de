// A private CUPS scheduler for the printing tests: configuration, spool, socket and the queues'
// device files under the build tree, one scheduler per test process, stopped at exit. Its
// queues print into files through a pass-through filter of ours:
//   "velmora-photo"     a plain photo printer: papers 4x6, 6x4, 8x10 and a custom range
//   "velmora-z"         a marked printer "(Z)" that answers the private escape (4 and 2 cuts)
//   "velmora-z-silent"  a marked printer whose PPD lacks the escape keyword
//   "velmora-photo-icc" the photo printer naming a colour profile of its own (ProfileFile)
#pragma once

#include <string>
#include <vector>

namespace cupstest {

// Starts the scheduler on first use; false with the reason when it cannot run. Tests fail on
// false: they never skip.
bool Start(std::string* error);
void Stop();
// The file a queue's jobs are written to.
std::string DeviceFile(const std::string& queue);
// A folder under the build tree for the test's own files, emptied on start.
std::string WorkFolder();
// The profile "velmora-photo-icc" names; a test that prints through it writes the file.
std::string ProfileFile();

struct Job {
  int id = 0;
  std::string title;
  int state = 0;
};
// The queue's jobs, completed ones included, oldest first.
std::vector<Job> Jobs(const std::string& queue);
// An integer attribute of a job ("copies", "job-impressions", ...); -1 when the job has none.
int JobInteger(int id, const char* attribute);
// A text attribute of a job ("media", "print-color-mode", ...); empty when the job has none.
std::string JobText(int id, const char* attribute);
// Waits (bounded) until the queue has no job pending or processing.
bool WaitIdle(const std::string& queue, int milliseconds = 20000);

}  // namespace cupstest
