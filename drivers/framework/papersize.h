// The device's papers: one entry per paper the device prints on, its stored text form and the
// choice of a paper for a page.
#pragma once

#include <string>
#include <vector>

#include "framework/pixdrop.h"

namespace pixdrop {

struct PaperSize {
  std::string name;
  bool metric = false;  // millimetres, else inches
  float width = 0;
  float height = 0;

  bool operator==(const PaperSize&) const = default;
};

using PaperList = std::vector<PaperSize>;

// Entries "name, unit width height" joined by ";"; "\" "," ";" in names are escaped as
// "\\" "\c" "\s".
std::string WritePaperList(const PaperList& papers);
// Entries without a comma end the text; entries without three numbers are skipped.
void ParsePaperList(const std::string& text, PaperList& papers);

struct PaperChoice {
  int index = -1;  // -1: nothing fits
  bool turned = false;
};

// An exact match in list order first, else the smallest paper the page fits on.
// dim1 and dim2 are the page's width and height in inches.
PaperChoice ChoosePaper(const PaperList& papers, float dim1, float dim2);

// "A4: 210mm x 297mm", as the settings dialog lists a paper.
std::u16string PaperLineText(const PaperSize& paper);

}  // namespace pixdrop
