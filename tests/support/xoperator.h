// The operator's hands in tests that drive a program under a private X server: xdotool steps,
// queries and screen pictures, and waiting for what a program writes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/xvfbdisplay.h"

namespace velmora::test {

// Runs xdotool with the arguments on the display and waits for it (30 seconds at most); its exit
// code. The program under test then gets settleMs to handle what the server delivered. With
// VELMORA_OPERATOR_SHOTS naming a folder, a picture of the screen after each step goes into it.
int XDo(const XvfbDisplay& display, const std::vector<std::string>& args, int settleMs = 300);

// xdotool's output for a query (search, getwindowname, getwindowgeometry), line ends at its end
// dropped; empty when it failed.
std::string XQuery(const XvfbDisplay& display, const std::vector<std::string>& args);

// A picture of the whole screen written to the file; false when none was written.
bool XShot(const XvfbDisplay& display, const std::filesystem::path& picture);

// The window's place and size on the screen as xdotool reports them; false when it does not know the window.
struct XWindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};
bool XGeometry(const XvfbDisplay& display, const std::string& window, XWindowGeometry& geometry);

// The file's bytes; empty when it cannot be read.
std::string WholeFile(const std::filesystem::path& file);

// Waits up to the limit for the file to hold the word.
bool WaitForText(const std::filesystem::path& file, const std::string& word, int seconds);

}  // namespace velmora::test
