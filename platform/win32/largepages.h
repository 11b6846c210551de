// Large memory pages for the program's heap.
//
// A print run walks buffers of tens of megabytes (a page's canvas, its decoded pictures, the
// encoded output) that it mostly touches for the first time. On 4 KB pages the faults and the
// address translations cost about a sixth of a run on some machines. Where the system hands large
// pages to memory that asks for them (transparent huge pages in "madvise" mode), the C library's
// allocator asks only if told so as the process starts, through its tunables in the environment.
#pragma once

namespace win32 {

// Called first thing in main: when the system gives large pages on request and the allocator was
// not told yet, the process starts its own program again, at once and in place, with the
// allocator's large-page setting added to its environment. Returns when nothing needed doing,
// when VELMORA_LARGE_PAGES is set (the restarted program has it; "0" keeps the program from
// restarting), or when the restart failed (the program then runs as it was started).
void RestartWithLargePageHeap(char** argv);

}  // namespace win32
