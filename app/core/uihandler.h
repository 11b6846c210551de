// The handler chain of user-interface commands: every failure is told to the user and the
// command ends there, so no exception reaches the event loop.
#pragma once

#include <functional>

// Runs the step; false when it threw (the failure has been reported).
bool CallReported(const std::function<void()>& step);
