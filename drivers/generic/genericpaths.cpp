// How Generic names a page's file: output folder, folder levels, the expanded format template,
// the file-name part, repeat and copies marks, extension.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>

#include "framework/driverutil.h"
#include "generic/generic.h"
#include "oleaut/oleauto.h"
#include "win32/misc.h"

namespace generic {

namespace {

// The search resumes behind each match in the source text, so inserted text is never searched
// again and a replacement may contain the pattern. The pattern must not be empty, or the search
// would never advance.
std::string ReplaceEvery(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  size_t start = 0;
  for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size())
    out.append(text, start, at - start).append(to);
  out.append(text, start, std::string::npos);
  return out;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A component of dots (and blanks, which Windows drops) names the parent folder; a field value
// must not reach outside the output folder through it, nor make the path absolute.
std::string ConfineToFolder(const std::string& relative) {
  std::string out;
  // Leading separators go first, so the result can be appended to the output folder as a relative
  // path.
  size_t pos = 0;
  while (pos < relative.size() && IsSeparator(relative[pos])) ++pos;
  // Running up to and including the size handles the last component, which has no separator behind
  // it. Text that ends in a separator yields one empty component, which adds nothing.
  while (pos <= relative.size()) {
    size_t end = pos;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    std::string part = relative.substr(pos, end - pos);
    // Only components made wholly of dots and blanks with at least two dots are changed: "..\x"
    // becomes "__\x", while "a..b" and a single "." stay.
    if (std::count(part.begin(), part.end(), '.') >= 2 && part.find_first_not_of(". ") == std::string::npos)
      for (char& c : part)
        if (c == '.') c = '_';
    out += part;
    if (end < relative.size()) out += relative[end];
    pos = end + 1;
  }
  return out;
}

// The format must take exactly one int; a result longer than 31 characters is cut.
std::string Printf(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string SanitizeFileName(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const unsigned char b = static_cast<unsigned char>(c);
    // strchr also finds the terminating zero of its list, so without the test for b != 0 a zero
    // byte would be replaced too.
    if ((b >= 1 && b <= 31) || (b != 0 && std::strchr("\"\\/:|<>?*", c))) c = '_';
  }
  return out;
}

// The marks contain no character that SanitizeFileName replaces, which is what lets FormatText
// sanitise between escaping and unescaping.
std::string EscapeSlashes(const std::string& text) {
  return ReplaceEvery(ReplaceEvery(text, "\\", "#f-slash#"), "/", "#b-slash#");
}

std::string UnescapeSlashes(const std::string& text) {
  return ReplaceEvery(ReplaceEvery(text, "#f-slash#", "\\"), "#b-slash#", "/");
}

// Joins two 15-bit draws into one number of up to 31 bits and scales it to the width. With r1 = 0
// and r2 = 16384, high rounds to 16384, the joined number is 1073741824, and width 7 gives
// "5000000". The width must not exceed 9, or scale no longer fits an int.
std::string RandomDigits(int width) {
  const int r1 = ms_rand();
  const int r2 = ms_rand();
  const int low = MulDiv(r1, 0xFFFF, 0x8000) & 0xFFFF;
  const int high = MulDiv(r2, 0x7FFF, 0x8000);
  int scale = 1;
  for (int i = 0; i < width; ++i) scale *= 10;
  const int value = MulDiv((high << 16) | low, scale, 0x7FFFFFFF);
  char text[32];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

std::string FormatDimension(double x) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << x;
  std::string text = out.str();
  const size_t comma = text.find(',');
  if (comma != std::string::npos) text[comma] = '.';
  return text;
}

std::string PageSizeText(float width, float height) {
  return FormatDimension(width) + "_" + FormatDimension(height);
}

}  // namespace generic

using namespace generic;

// Gives empty text without an info source or template, and also when the host's call fails, so the
// path then simply lacks this part.
std::string CGeneric::FormatText() {
  if (!m_source || m_settings.formatTemplate.empty()) return {};
  BSTR format = pixdrop::AllocBstr(EscapeSlashes(m_settings.formatTemplate));
  BSTR value = nullptr;
  const HRESULT hr = m_source->get_Value(format, &value);
  std::string text;
  // Sanitising before unescaping: the template's own slashes survive as separators, while a
  // slash inside a field value becomes "_".
  if (SUCCEEDED(hr)) text = UnescapeSlashes(SanitizeFileName(pixdrop::Narrow(value)));
  SysFreeString(format);
  SysFreeString(value);
  return text;
}

// Call it once per page: each call advances the page number, may count the name as used and adds
// to m_written.
std::string CGeneric::BuildPageFileName(const std::string& description, int copies, float width,
                                        float height) {
  ++m_pages;
  std::string levels;
  for (int i = 0; i < 3; ++i) {
    std::string text;
    switch (m_settings.folderParts[i]) {
      case fpRandom:
        // Uses the stored digits instead of drawing new ones, so pages stay in one folder as long
        // as the member is unchanged.
        text = m_levelRandom[i];
        break;
      case fpJobName:
        text = m_jobName;
        break;
      case fpOrderName:
        text = m_orderName;
        break;
      case fpPageSize:
        text = PageSizeText(width, height);
        break;
      default:
        break;
    }
    // An empty level is left out, separator included. Sanitising before the separator is added
    // keeps a value to one level: job "A/B" gives "A_B\".
    if (!text.empty()) levels += SanitizeFileName(text) + "\\";
  }
  const std::string format = FormatText();

  std::string part;
  switch (m_settings.fileNamePart) {
    case fnRandom:
      part = RandomDigits(7);
      break;
    case fnDescription:
      part = description;
      break;
    case fnPageNumber:
      part = Printf("%06d", m_pages);
      break;
    default:
      break;
  }
  const bool perCopy = m_settings.toFileCopies != 0 && copies > 1;
  std::string name = part;
  if (!perCopy) {
    // Counts uses of the bare name part, before any mark is added: the second "Beach" becomes
    // "Beach#2". Per-copy pages neither count nor get this mark.
    const LONG count = ++m_nameCounts[part];
    if (count > 1) name += Printf("#%d", int(count));
  }
  // For "Beach" with 3 copies and a file per copy, the name is "Beach(3)[#copy#]", or
  // "Beach[#copy#]" with omitOneCopy set. With omitOneCopy, a single copy gets no mark at all.
  if (m_settings.omitOneCopy == 0) {
    name += Printf("(%d)", copies);
    if (perCopy) name += "[#copy#]";
  } else if (copies >= 2) {
    name += perCopy ? std::string("[#copy#]") : Printf("(%d)", copies);
  }
  name += m_settings.imageFormat == 1 ? ".tif" : ".jpg";
  name = SanitizeFileName(name);

  std::string folder = m_settings.path;
  if (!folder.empty() && !IsSeparator(folder.back())) folder += "\\";
  // Only the part built from names and field values is confined; the output folder is used as set.
  const std::string path = folder + ConfineToFolder(levels + format + name);

  if (perCopy) {
    // The list gets one path per copy, such as "Beach(3)[1].jpg", while the returned path keeps
    // the "#copy#" mark.
    for (int k = 1; k <= copies; ++k) m_written.push_back(ReplaceEvery(path, "#copy#", std::to_string(k)));
  } else {
    m_written.push_back(path);
  }
  return path;
}
