// The scripted output driver of the driver-sink tests: a plug-in that records every call the
// host makes and answers from a script. The test reaches the plug-in's one state through the
// exported FakePixdropControl of the same loaded library.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/pixdrop.h"

// {5B1E27A0-6F0C-4C55-9C1D-2E7A4D10B001}
DEFINE_GUID_TEXT(CLSID_FakePixdrop, "5B1E27A0-6F0C-4C55-9C1D-2E7A4D10B001");

struct FakePixdropScript {
  bool pixdrop2 = true;
  bool paperInterface = true;
  bool paperPage = false;
  bool paperPageDims = true;
  bool setInfoSource = true;
  bool settings = true;
  _FILE_FORMAT format{kFileFormatJpeg, 100, 90};
  // Answered by Orientation (first four fields) and by both per-page calls.
  _PAPER_ORIENTATION_DIMS paper{0, psDontCare, 0, 0, pdDontCare, 0};
  // Method name ("FileFormat", "NewPage", ...) to the failure it answers.
  std::map<std::string, HRESULT> failures;
  // Given as error information with every failure, unless empty.
  std::string errorDescription;
  // The file of every NewPage; "%n" becomes the page's number from 1.
  std::string fileName = "page%n.jpg";
  _SHARPEN sharpen{0, 3, 100};
  // The look-up tables as data; empty: no tables.
  std::vector<unsigned char> lut;
  // Required from the info source when it is set.
  std::vector<std::string> require;
};

struct FakePixdropState {
  FakePixdropScript script;
  std::vector<std::string> calls;
  // At each NewPage: the indexed texts the info source answered with S_OK, and every required
  // format's value.
  std::vector<std::map<int, std::string>> pageTexts;
  std::vector<std::map<std::string, std::string>> pageFormats;
  int pages = 0;
  int liveObjects = 0;

  void Reset() { *this = FakePixdropState(); }
};

extern "C" FakePixdropState* FakePixdropControl();
