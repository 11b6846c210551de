// User and computer names, MSVC's rand, MulDiv and the local heap.
#pragma once

#include "win32/types.h"

#define MAX_COMPUTERNAME_LENGTH 15
#define UNLEN 256

// size: in, the buffer's characters; out, the length written including the terminator.
// A short buffer answers FALSE with ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
// The host name up to its first dot, in upper case, at most MAX_COMPUTERNAME_LENGTH characters.
// size: in, the buffer's characters; out, the length written without the terminator, or
// (ERROR_BUFFER_OVERFLOW) the size needed with it.
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
inline BOOL GetUserName(LPWSTR buffer, LPDWORD size) { return GetUserNameW(buffer, size); }
inline BOOL GetComputerName(LPWSTR buffer, LPDWORD size) { return GetComputerNameW(buffer, size); }

// MSVC's run-time generator (per thread, seed 1 until srand), not the C library's.
#define RAND_MAX_MSVC 32767
int ms_rand();
void ms_srand(unsigned int seed);

// a * b / c in 64 bits, rounded half away from zero; -1 when c is 0 or the result overflows.
int MulDiv(int number, int numerator, int denominator);

typedef HANDLE HLOCAL;
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
// Memory is never moved, so a handle is its pointer and LocalLock answers it unchanged.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags);
// Answers null on success, as Windows does.
HLOCAL LocalFree(HLOCAL memory);
SIZE_T LocalSize(HLOCAL memory);
inline LPVOID LocalLock(HLOCAL memory) { return memory; }
inline BOOL LocalUnlock(HLOCAL) { return FALSE; }
