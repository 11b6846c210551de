/*
 * Converts the paper list to and from its stored text and picks a paper for a page. Names are
 * escaped on writing so that the parser can split at raw ";" and "," without looking inside them.
 * The choice makes two passes, first for an exact match and then for the smallest paper that fits.
 * Page sizes arrive in inches and are converted to millimetres for metric papers.
 */
#include "framework/papersize.h"

#include <cmath>
#include <cstdio>

#include "win32/codepage.h"

namespace pixdrop {

namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr double kSquareMillimetresPerSquareInch = 645.16;

std::string EscapeName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '\\')
      out += "\\\\";
    else if (c == ',')
      out += "\\c";
    else if (c == ';')
      out += "\\s";
    else
      out += c;
  }
  return out;
}

// Undoes EscapeName: "A\cB\sC" becomes "A,B;C". A backslash before any other character, or at the
// end, is kept as it is.
std::string UnescapeName(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == '\\' || next == 'c' || next == 's') {
        out += next == '\\' ? '\\' : next == 'c' ? ',' : ';';
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Used on millimetres: a page may miss or exceed a metric paper by up to 1 mm per side, which
// absorbs rounding between the units.
bool Near(double a, double b) { return std::fabs(a - b) <= 1.0; }
bool FitsWithin(double side, double paper) { return side < paper || Near(side, paper); }

// Brings both units to square inches, so that metric and inch papers can be compared by area.
double AreaInSquareInches(const PaperSize& p) {
  const double area = double(p.width) * double(p.height);
  return p.metric ? area / kSquareMillimetresPerSquareInch : area;
}

}  // namespace

std::string WritePaperList(const PaperList& papers) {
  std::string text;
  char numbers[128];
  for (size_t i = 0; i < papers.size(); ++i) {
    if (i) text += ';';
    // A metric A4 entry reads "A4, 1 210 297".
    std::snprintf(numbers, sizeof numbers, ", %d %g %g", papers[i].metric ? 1 : 0, double(papers[i].width),
                  double(papers[i].height));
    text += EscapeName(papers[i].name);
    text += numbers;
  }
  return text;
}

void ParsePaperList(const std::string& text, PaperList& papers) {
  papers.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    // The search runs past the entry's end. An entry without a comma is therefore skipped if a
    // later one has a comma, and parsing stops only when none follows.
    const size_t comma = text.find(',', pos);
    if (comma == std::string::npos) break;
    // The numbers are read from the comma on, but only up to the entry's end.
    if (comma < end) {
      const std::string numbers = text.substr(comma + 1, end - comma - 1);
      int unit = 0;
      float width = 0, height = 0;
      if (std::sscanf(numbers.c_str(), " %d %f %f", &unit, &width, &height) == 3)
        papers.push_back(PaperSize{UnescapeName(text.substr(pos, comma - pos)), unit != 0, width, height});
    }
    pos = end + 1;
  }
}

PaperChoice ChoosePaper(const PaperList& papers, float dim1, float dim2) {
  for (size_t i = 0; i < papers.size(); ++i) {
    const PaperSize& p = papers[i];
    // Inch papers must match exactly, metric ones within 1 mm. A 4 x 6 inch page is 101.6 x 152.4
    // mm and so matches a 102 x 152 mm paper.
    if (!p.metric) {
      if (dim1 == p.width && dim2 == p.height) return {int(i), false};
      if (dim1 == p.height && dim2 == p.width) return {int(i), true};
    } else {
      const double d1 = dim1 * kMillimetresPerInch, d2 = dim2 * kMillimetresPerInch;
      if (Near(d1, p.width) && Near(d2, p.height)) return {int(i), false};
      if (Near(d1, p.height) && Near(d2, p.width)) return {int(i), true};
    }
  }
  PaperChoice best;
  double bestArea = 0;
  for (size_t i = 0; i < papers.size(); ++i) {
    const PaperSize& p = papers[i];
    bool fits = false, turned = false;
    if (!p.metric) {
      if (dim1 <= p.width && dim2 <= p.height)
        fits = true;
      else if (dim1 <= p.height && dim2 <= p.width)
        fits = turned = true;
    } else {
      const double d1 = dim1 * kMillimetresPerInch, d2 = dim2 * kMillimetresPerInch;
      if (FitsWithin(d1, p.width) && FitsWithin(d2, p.height))
        fits = true;
      else if (FitsWithin(d1, p.height) && FitsWithin(d2, p.width))
        fits = turned = true;
    }
    if (!fits) continue;
    const double area = AreaInSquareInches(p);
    // Only a strictly smaller area replaces the best so far, so of equally large papers the first
    // in the list wins. If nothing fits, index stays -1.
    if (best.index < 0 || area < bestArea) {
      best = {int(i), turned};
      bestArea = area;
    }
  }
  return best;
}

std::u16string PaperLineText(const PaperSize& paper) {
  const char* unit = paper.metric ? "mm" : "\"";
  char numbers[128];
  std::snprintf(numbers, sizeof numbers, ": %g%s x %g%s", double(paper.width), unit, double(paper.height),
                unit);
  return win32::MultiByteToUtf16(paper.name + numbers);
}

}  // namespace pixdrop
