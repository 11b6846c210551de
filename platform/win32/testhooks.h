// Test seams for the values a program reads from the machine: the clock, the tick count and the
// computer name.
// Order and job names are made from them, so tests pin them to known values. Process-wide;
// a null argument gives the machine's value back.
#pragma once

#include <optional>
#include <string>

#include "win32/types.h"

namespace win32 {

// GetSystemTime answers utc while set.
void SetSystemTimeForTesting(const SYSTEMTIME* utc);
// GetLocalTime answers local while set.
void SetLocalTimeForTesting(const SYSTEMTIME* local);
// GetComputerName answers name (as given: no upper-casing or cutting) while set.
void SetComputerNameForTesting(const char16_t* name);
// GetUserName answers name while set.
void SetUserNameForTesting(const char16_t* name);
// GetTickCount answers what ticks answers while set (a function, so that a test can make
// successive calls collide or move on).
void SetTickCountForTesting(DWORD (*ticks)());

std::optional<SYSTEMTIME> SystemTimeOverride();
std::optional<SYSTEMTIME> LocalTimeOverride();
std::optional<std::u16string> ComputerNameOverride();
std::optional<std::u16string> UserNameOverride();
DWORD (*TickCountOverride())();

}  // namespace win32
