/*
 * Reads lists of attribute ids from an ini file and looks ids up in them. Attach loads the whole
 * file, picks out four known sections and collects the positive numbers that follow each '=',
 * whatever the key. It sorts the lists at the end, which the binary search in Contains relies on.
 * Lists are not emptied first, so a second Attach adds to them.
 */
#include "linkwell/refuseattyini.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "linkwell/lwpath.h"

namespace qel {

namespace {

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool SameName(const std::string& a, const char* b) {
  const std::string other(b);
  if (a.size() != other.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(other[i])))
      return false;
  return true;
}

}  // namespace

bool CRefuseAttyIni::Contains(const std::vector<int>& list, int attyId) {
  auto it = std::lower_bound(list.begin(), list.end(), attyId);
  return it != list.end() && *it == attyId;
}

bool CRefuseAttyIni::Attach(const std::u16string& path) {
  std::string narrow;
  // The narrowed text is not used further: this only refuses a path the code page cannot hold, and
  // the file is opened by its UTF-8 form.
  if (!lw::Narrow(path, narrow)) return false;
  std::FILE* f = std::fopen(lw::OsPath(path).c_str(), "rb");
  if (!f) return false;
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
  std::fclose(f);

  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('[', pos);
    if (open == std::string::npos) break;
    pos = open + 1;
    // Reading stops at 19 characters; the longest known name has 17, which leaves room for a blank
    // on each side.
    std::string name;
    while (pos < text.size() && text[pos] != ']' && name.size() < 19) name += text[pos++];
    std::size_t first = 0, last = name.size();
    while (first < last && !IsAlnum(name[first])) ++first;
    while (last > first && !IsAlnum(name[last - 1])) --last;
    name = name.substr(first, last - first);
    std::vector<int>* list = nullptr;
    if (SameName(name, "RefuseGeneralAtty"))
      list = &m_general;
    else if (SameName(name, "RefuseBatchAtty"))
      list = &m_batch;
    else if (SameName(name, "RefuseOrderAtty"))
      list = &m_order;
    else if (SameName(name, "RefuseFrameAtty"))
      list = &m_frame;
    if (!list) continue;
    const std::size_t lf = text.find('\n', pos);
    pos = lf == std::string::npos ? text.size() : lf + 1;
    // A '[' ends the section wherever it stands, even within a value.
    while (pos < text.size() && text[pos] != '[') {
      if (text[pos++] != '=') continue;
      // A value that is not a number is passed over; the reading goes on after it.
      std::size_t p = pos;
      while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
      bool negative = false;
      if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
      const std::size_t digits = p;
      long long value = 0;
      while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
        // Growth stops at twelve digits, so a long number cannot overflow; its other digits are
        // skipped and the range test drops it.
        if (value < 100000000000LL) value = value * 10 + (text[p] - '0');
        ++p;
      }
      if (p == digits) continue;
      pos = p;
      if (negative) value = -value;
      if (value > 0 && value <= INT32_MAX) list->push_back(static_cast<int>(value));
    }
  }
  for (std::vector<int>* list : {&m_general, &m_batch, &m_order, &m_frame})
    std::sort(list->begin(), list->end());
  return true;
}

}  // namespace qel
