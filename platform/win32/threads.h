// Threads, thread-local storage, process and thread ids, sleeping.
#pragma once

#include "win32/handles.h"
#include "win32/types.h"

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);
typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);

#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u
#define STILL_ACTIVE 259u
#define TLS_OUT_OF_INDEXES ((DWORD)0xFFFFFFFF)

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// The handle is waitable and signalled when the thread ends; GetExitCodeThread answers
// STILL_ACTIVE until then. A thread created suspended starts at its first ResumeThread.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
// Run-time library form: the handle as an integer, 0 on failure.
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(__stdcall* start)(void*),
                         void* argument, unsigned initFlag, unsigned* threadId);
[[noreturn]] void ExitThread(DWORD exitCode);
[[noreturn]] void _endthreadex(unsigned exitCode);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Only a thread created suspended can be resumed; answers the previous suspend count.
DWORD ResumeThread(HANDLE thread);
// Suspending a running thread is not supported: answers (DWORD)-1.
DWORD SuspendThread(HANDLE thread);
// Recorded and answered; Linux threads of one policy all run at one priority.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
DWORD GetThreadId(HANDLE thread);

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

void Sleep(DWORD milliseconds);
DWORD SleepEx(DWORD milliseconds, BOOL alertable);
BOOL SwitchToThread();

DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
// Sets the last error to ERROR_SUCCESS on success, so a stored null can be told apart.
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);
