// The kit's only layer over the operating system. Paths are UTF-16 and accept '\' and '/';
// the operating system gets '/' (os_path). Narrow text is Windows-1252; file names reach the
// system as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trelby/trelby.h"

namespace qel {

// Filled by os_stat. Mode bits: 0x4000 directory, 0x8000 regular file, 0x0100 readable,
// 0x0080 writable, 0x0040 executable.
struct os_stat {
  std::uint32_t ctime;  // creation
  std::uint32_t mtime;  // last write
  std::uint32_t mode;
  std::uint32_t size;
};

// Filled by os_findfirst and os_findnext. Attributes: 0x01 read-only, 0x10 directory, 0x20 file.
struct os_findfile {
  char16_t name[1024];
  std::uint32_t attrib;
};

enum OS_UMLAUT_E { OS_UMLAUT_DOS2LATIN1 = 1, OS_UMLAUT_LATIN12DOS = 2 };

// Memory that one kit library allocates another may free.
TRELBY_API void* os_malloc(std::size_t size);
TRELBY_API void* os_calloc(std::size_t count, std::size_t size);
TRELBY_API void* os_realloc(void* p, std::size_t size);
TRELBY_API void os_free(void* p);

TRELBY_API int os_errno();
TRELBY_API void os_errno(int e);
TRELBY_API unsigned int os_pid();
TRELBY_API unsigned int os_tid();
// Milliseconds since the system started, wrapping at 32 bits.
TRELBY_API unsigned int os_timestamp();
TRELBY_API void os_sleep(unsigned int milliseconds);
TRELBY_API int mac_threadBeginCritical();
TRELBY_API int mac_threadEndCritical();
TRELBY_API int mac_threadYield();

// Paths and directories.
TRELBY_API char16_t* os_path(char16_t* path);
TRELBY_API char16_t* os_path(const char16_t* src, char16_t* dst);
TRELBY_API void os_splitpath(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* name,
                             char16_t* ext);
TRELBY_API char16_t* os_fullpath(const char16_t* src, char16_t* dst, int size);
TRELBY_API char16_t* os_getcwd(char16_t* dst, int size);
TRELBY_API int os_chdir(const char16_t* path);
TRELBY_API int os_chdrive(int drive);
TRELBY_API char16_t* os_mktemp(char16_t* templ);
TRELBY_API int os_mkdir(const char16_t* path);
TRELBY_API int os_rmdir(const char16_t* path, bool recursive);
TRELBY_API std::intptr_t os_findfirst(const char16_t* dir, os_findfile* entry);
TRELBY_API int os_findnext(std::intptr_t handle, os_findfile* entry);
TRELBY_API void os_closefind(std::intptr_t handle);

// Files.
// Write 0x0080 makes the file writable for its owner; without it every write bit goes.
TRELBY_API int os_chmod(const char16_t* path, int mode);
TRELBY_API int os_unlink(const char16_t* path);
TRELBY_API int os_rename(const char16_t* oldPath, const char16_t* newPath);
TRELBY_API int os_stat(const char16_t* path, struct os_stat* st);
TRELBY_API int os_writefile(const char16_t* path, const void* bytes, unsigned int length);
TRELBY_API int os_copyfile(const char16_t* src, const char16_t* dst);
TRELBY_API int os_stdout(const char16_t* format, ...);
TRELBY_API int os_stderr(const char16_t* format, ...);
TRELBY_API char16_t* os_stdin(char16_t* buffer, int size);

// Volumes: the roots of mounted volumes separated by tabs ("/" on this system).
TRELBY_API int os_getvolumes(char16_t* buffer, unsigned int size);
// kind 1 bytes free for the caller, 2 total, 3 free; in KiB as decimal text.
TRELBY_API int os_getvolumesize(const char16_t* root, int kind, char* out);

// Texts.
TRELBY_API char os_tolowerA(char c);
TRELBY_API char os_toupperA(char c);
TRELBY_API char16_t os_tolowerW(char16_t c);
TRELBY_API char16_t os_toupperW(char16_t c);
TRELBY_API int os_stricmpA(const char* a, const char* b);
TRELBY_API int os_stricmpW(const char16_t* a, const char16_t* b);
TRELBY_API int os_strnicmpA(const char* a, const char* b, unsigned int n);
TRELBY_API int os_strnicmpW(const char16_t* a, const char16_t* b, unsigned int n);
TRELBY_API char* os_a2a(const char* src, char* dst, unsigned int size);
TRELBY_API char16_t* os_w2w(const char16_t* src, char16_t* dst, unsigned int size);
TRELBY_API char16_t* os_a2w(const char* src, char16_t* dst, unsigned int size);
TRELBY_API char* os_w2a(const char16_t* src, char* dst, unsigned int size);
TRELBY_API char16_t* os_umlauts(OS_UMLAUT_E kind, char16_t* text);
TRELBY_API char16_t* os_uuid(char16_t* buffer, int size);

// Flags: 1 stdin from "stdin.txt", 2 stdout to "stdout.txt", 4 stderr to "stderr.txt"
// (in the working directory), 16 wait for the process to end.
TRELBY_API int os_execconsole(const char16_t* command, const char16_t* arguments, const char16_t* workdir,
                              unsigned int flags);

}  // namespace qel
