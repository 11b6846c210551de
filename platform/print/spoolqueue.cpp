/*
 * Presents CUPS queues through the Windows spooler calls: opening a printer, describing its
 * driver, merging device records and answering capability questions. LoadQueue is the common
 * source; it asks the scheduler for a queue, reads the queue's PPD into a QueueInfo and, while
 * HoldQueues is in force, keeps the result in a mutex-guarded table. A printer handle carries such
 * a QueueInfo from OpenPrinterW until ClosePrinter. Device records are a DEVMODEW followed by a
 * fixed-size private part holding the queue's options as text, written by DevModeWithOptions and
 * read back by DevModeOptions. Paper sizes are held in points and converted to tenths of a
 * millimetre where Windows expects them.
 */
#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "print/winspool.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace print {

// PrivateEscape wants these 16 bytes straight after the four-byte command, and sends them back in
// reverse order as the answer to command 0.
const uint8_t kEscapeSignature[16] = {0x3A, 0x7C, 0x51, 0xE2, 0x94, 0x0B, 0x4D, 0x6F,
                                      0xA8, 0x15, 0xC3, 0x27, 0x9E, 0x60, 0xB4, 0xD9};

namespace {

// Null until SetDocumentPrompt is called; DocumentPropertiesW treats a request for a prompt as
// cancelled while it is null.
DocumentPrompt g_spoolPrompt = nullptr;

// What a printer HANDLE points to. The queue's description is copied in when the printer is
// opened, so later changes at the scheduler do not show through an open handle.
struct SpoolPrinter {
  QueueInfo info;
};

// Windows numbers of the standard papers that a PPD names.
int16_t SpoolWindowsPaper(const std::string& name) {
  // The match is exact and case-sensitive. A result of 0 means the name has no Windows number, and
  // SpoolParsePpd then makes one up from 256 on.
  static const std::pair<const char*, int16_t> known[] = {
      {"Letter", 1},    {"LetterSmall", 2}, {"Tabloid", 3}, {"Ledger", 4},      {"Legal", 5},
      {"Statement", 6}, {"Executive", 7},   {"A3", 8},      {"A4", 9},          {"A4Small", 10},
      {"A5", 11},       {"B4", 12},         {"B5", 13},     {"Folio", 14},      {"Quarto", 15},
      {"10x14", 16},    {"11x17", 17},      {"Note", 18},   {"Env10", 20},      {"EnvDL", 27},
      {"EnvC5", 28},    {"EnvC4", 30},      {"EnvC6", 31},  {"EnvMonarch", 37}, {"A6", 70}};
  for (const auto& [ppd, id] : known)
    if (name == ppd) return id;
  return 0;
}

std::string SpoolTrim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  // Text of nothing but blanks has no first character to keep; without this return, substr would
  // be given npos and throw.
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string SpoolUnquote(const std::string& text) {
  std::string value = SpoolTrim(text);
  // One pair of quotes goes, and only when both ends have one; blanks inside the quotes stay.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return value;
}

// "*Keyword Option/Text: value" split into its three parts.
bool SpoolPpdLine(const std::string& line, std::string& keyword, std::string& option, std::string& value,
                  std::string& text) {
  // Lines that start with "*%" are PPD comments, and those without a star are continuations of a
  // value; neither has a keyword to act on.
  if (line.size() < 2 || line[0] != '*' || line[1] == '%') return false;
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  std::string head = line.substr(1, colon - 1);
  value = line.substr(colon + 1);
  const size_t space = head.find_first_of(" \t");
  // Without a blank, space is npos and the whole head becomes the keyword.
  keyword = head.substr(0, space);
  option.clear();
  if (space != std::string::npos) {
    option = SpoolTrim(head.substr(space));
    const size_t slash = option.find('/');
    // For "*PageSize A4/A4 210mm: ..." the option is "A4" and the text "A4 210mm". A line without
    // an option leaves text as the previous line set it, so callers may read it only when option
    // is not empty.
    text = slash != std::string::npos ? option.substr(slash + 1) : option;
    if (slash != std::string::npos) option = option.substr(0, slash);
  }
  return true;
}

// A PPD names its profiles relative to the scheduler's profile folder unless the path is whole.
std::string SpoolProfilePath(const std::string& name) {
  if (name.empty() || name.front() == '/') return name;
  const char* data = std::getenv("CUPS_DATADIR");
  return std::string(data && *data ? data : "/usr/share/cups") + "/profiles/" + name;
}

// The pointer leads into info.papers and is good only until that vector grows or shrinks, so
// callers use it at once.
Paper* SpoolPaperNamed(QueueInfo& info, const std::string& name) {
  for (Paper& paper : info.papers)
    if (paper.ppdName == name) return &paper;
  return nullptr;
}

// Reads line by line, then finishes the papers in a second pass. PageSize lines create the papers;
// PaperDimension and ImageableArea only fill in papers already created, so lines for a name not
// met before are ignored.
void SpoolParsePpd(const std::string& text, QueueInfo& info) {
  std::istringstream in(text);
  std::string line, keyword, option, value, label, defaultPaper;
  std::string customWidth, customHeight;
  while (std::getline(in, line)) {
    if (!SpoolPpdLine(line, keyword, option, value, label)) continue;
    if (keyword == "PageSize" && !option.empty() && option != "Custom.WIDTHxHEIGHT") {
      // A size listed twice is kept once, with the text of its first line.
      if (!SpoolPaperNamed(info, option)) {
        Paper paper;
        paper.ppdName = option;
        paper.text = label.empty() ? option : label;
        info.papers.push_back(paper);
      }
    } else if (keyword == "PaperDimension" && !option.empty()) {
      if (Paper* paper = SpoolPaperNamed(info, option))
        std::sscanf(SpoolUnquote(value).c_str(), "%lf %lf", &paper->width, &paper->height);
    } else if (keyword == "ImageableArea" && !option.empty()) {
      if (Paper* paper = SpoolPaperNamed(info, option)) {
        double l = 0, b = 0, r = 0, t = 0;
        // Margins are taken only when all four numbers can be read; a partial line leaves the
        // paper as it was. They are still coordinates from the lower left corner here.
        if (std::sscanf(SpoolUnquote(value).c_str(), "%lf %lf %lf %lf", &l, &b, &r, &t) == 4) {
          paper->left = l;
          paper->bottom = b;
          paper->right = r;
          paper->top = t;
        }
      }
    } else if (keyword == "DefaultPageSize") {
      // Only the name is kept for now, as the papers it may refer to can come later in the text.
      defaultPaper = SpoolTrim(value);
    } else if (keyword == "DefaultResolution") {
      // atoi stops at the first character that is not a digit, so "600x1200dpi" gives 600, and
      // text without a leading number gives 0, which readers replace by 300.
      info.defaultResolution = std::atoi(SpoolTrim(value).c_str());
    } else if (keyword == "ParamCustomPageSize") {
      // "*ParamCustomPageSize Width: 1 points 144 864"
      double lo = 0, hi = 0;
      int order = 0;
      char unit[16] = {};
      // The order number is read only to get past it. A range in another unit is left out, since
      // the custom limits are held in points.
      if (std::sscanf(value.c_str(), "%d %15s %lf %lf", &order, unit, &lo, &hi) == 4 &&
          !std::strcmp(unit, "points")) {
        if (option == "Width") info.customMinWidth = lo, info.customMaxWidth = hi;
        if (option == "Height") info.customMinHeight = lo, info.customMaxHeight = hi;
      }
    } else if (keyword == "VelmoraEscapeCuts") {
      unsigned first = 0, second = 0;
      if (std::sscanf(SpoolUnquote(value).c_str(), "%u %u", &first, &second) == 2) {
        // Without this flag PrivateEscape answers 0 to everything, so both numbers must be read
        // before it is set.
        info.escapeCuts = true;
        info.mostCuts1 = first;
        info.mostCuts2 = second;
      }
    } else if (keyword == "cupsICCProfile") {
      // The first profile named wins; later ones are passed over.
      if (info.iccProfile.empty()) info.iccProfile = SpoolProfilePath(SpoolUnquote(value));
    } else if (keyword == "NickName" && info.makeAndModel.empty()) {
      // Used only when the scheduler gave no model, because LoadQueue fills makeAndModel before
      // the PPD is read.
      info.makeAndModel = SpoolUnquote(value);
    }
  }
  // Papers without dimensions cannot be laid out; drop them before numbering.
  info.papers.erase(std::remove_if(info.papers.begin(), info.papers.end(),
                                   [](const Paper& paper) { return paper.width <= 0 || paper.height <= 0; }),
                    info.papers.end());
  // Runs after the papers without dimensions are gone, because both the made-up ids and
  // defaultPaper depend on final positions: an unknown paper at index 2 gets id 258.
  for (size_t i = 0; i < info.papers.size(); ++i) {
    Paper& paper = info.papers[i];
    paper.id = SpoolWindowsPaper(paper.ppdName);
    if (!paper.id) paper.id = int16_t(256 + i);
    // Margins as distances from each edge.
    paper.right = paper.right > 0 ? paper.width - paper.right : 0;
    // On a paper 842 points high, an upper limit of 824 becomes a margin of 18. A limit of 0 means
    // none was given and stays a margin of 0.
    paper.top = paper.top > 0 ? paper.height - paper.top : 0;
    if (paper.ppdName == defaultPaper) info.defaultPaper = int(i);
  }
  // A default that was missing, or whose paper was dropped, falls back to the first paper. With no
  // papers the index stays negative, which is what readers test before indexing.
  if (info.defaultPaper < 0 && !info.papers.empty()) info.defaultPaper = 0;
}

// Appends the queue's PPD to text by way of a temporary file, which is closed and removed whether
// or not the download succeeded.
bool SpoolFetchPpd(const std::string& queue, std::string& text) {
  char path[] = "/tmp/velmora-ppd-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  const std::string resource = "/printers/" + queue + ".ppd";
  const http_status_t status = cupsGetFd(CUPS_HTTP_DEFAULT, resource.c_str(), fd);
  bool ok = status == HTTP_STATUS_OK;
  if (ok) {
    // The download left the file offset at its end; reading from there would yield nothing.
    lseek(fd, 0, SEEK_SET);
    char buffer[8192];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  }
  close(fd);
  unlink(path);
  return ok;
}

// Compares by prefix, so "media" also holds back names such as "media-type". Paper, copies and
// orientation are kept out of the options because the device record has its own fields for them.
bool SpoolIsJobOption(const char* name) {
  static const char* const skipped[] = {
      "printer-", "marker-",   "device-", "job-sheets", "copies", "media", "orientation-requested",
      "PageSize", "PageRegion"};
  for (const char* prefix : skipped)
    if (!std::strncmp(name, prefix, std::strlen(prefix))) return false;
  return true;
}

// Cuts a long name to capacity - 1 units so that the terminating zero fits; capacity must be at
// least 1.
void SpoolCopyName(WCHAR* target, size_t capacity, const std::u16string& name) {
  const size_t n = std::min(name.size(), capacity - 1);
  std::copy_n(name.begin(), n, target);
  target[n] = 0;
}

// Queues read while a hold is taken: each one is asked of the scheduler once, not at every
// context, capability and record a print job makes.
struct SpoolHeldQueues {
  // Guards both holds and queues, which must change together: entries are added only while holds
  // is above zero.
  std::mutex lock;
  int holds = 0;
  std::map<std::string, QueueInfo> queues;
};

SpoolHeldQueues& SpoolHeld() {
  static SpoolHeldQueues held;
  return held;
}

}  // namespace

// Joins surrogate pairs first, then writes one to four bytes by the size of the code point: U+00E9
// becomes C3 A9.
std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The increment of i takes the
    // second unit, so the loop does not meet it again.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | c >> 6));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | c >> 12));
      out.push_back(char(0x80 | (c >> 6 & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | c >> 18));
      out.push_back(char(0x80 | (c >> 12 & 0x3F)));
      out.push_back(char(0x80 | (c >> 6 & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Reads up to the first zero byte, so anything after an embedded zero is left out.
std::u16string FromUtf8Text(const std::string& text) {
  std::u16string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.c_str());
  while (*s) {
    uint32_t c = *s++;
    // The lead byte tells how many bytes should follow; the mask then strips its length bits,
    // leaving 5, 4 or 3 bits of data. E2 82 AC starts as 2 and ends as 0x20AC.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) c &= 0x3F >> extra;
    // Stops at a byte that is not a continuation. The terminating zero is one such byte, so a
    // sequence cut off at the end cannot lead the read past the string.
    for (; extra > 0 && (*s & 0xC0) == 0x80; --extra) c = c << 6 | (*s++ & 0x3F);
    if (c >= 0x10000) {
      // UTF-16 stores these code points as two units holding ten bits each, counted from 0x10000.
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

// Fills info from the held table or, failing that, from the scheduler. On failure the last error
// is set and info holds nothing but the name.
bool LoadQueue(const std::u16string& name, QueueInfo& info) {
  info = QueueInfo();
  info.name = ToUtf8(name);
  if (info.name.empty()) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  SpoolHeldQueues& held = SpoolHeld();
  {
    // The lock is dropped before the scheduler is asked, so a slow server does not block other
    // threads. Two threads may therefore ask for the same queue; emplace then keeps whichever
    // entry came first.
    std::lock_guard<std::mutex> guard(held.lock);
    auto found = held.queues.find(info.name);
    if (found != held.queues.end()) {
      info = found->second;
      return true;
    }
  }
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, info.name.c_str(), nullptr);
  if (!dest) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  if (const char* model = cupsGetOption("printer-make-and-model", dest->num_options, dest->options))
    info.makeAndModel = model;
  for (int i = 0; i < dest->num_options; ++i)
    if (SpoolIsJobOption(dest->options[i].name))
      info.options.emplace_back(dest->options[i].name, dest->options[i].value);
  // Frees the strings the options point to, so it must come after the model and options have been
  // copied into info.
  cupsFreeDests(1, dest);
  std::string ppd;
  // A queue without a PPD still prints, on its default paper.
  if (SpoolFetchPpd(info.name, ppd)) SpoolParsePpd(ppd, info);
  std::lock_guard<std::mutex> guard(held.lock);
  // Checked again under the lock, as the last hold may have ended during the download; an entry
  // stored then would outlive its hold and go stale.
  if (held.holds > 0) held.queues.emplace(info.name, info);
  return true;
}

// Keeps queues in the table for as long as the returned pointer or a copy of it lives. Holds add
// up: with two taken, the table is emptied when the second is released.
std::shared_ptr<void> HoldQueues() {
  SpoolHeldQueues& held = SpoolHeld();
  {
    std::lock_guard<std::mutex> guard(held.lock);
    ++held.holds;
  }
  // The pointer refers to the static table, so its deleter frees no memory and only counts the
  // hold down.
  return std::shared_ptr<void>(&held, [](void* data) {
    auto* released = static_cast<SpoolHeldQueues*>(data);
    std::lock_guard<std::mutex> guard(released->lock);
    if (--released->holds == 0) released->queues.clear();
  });
}

std::vector<uint8_t> DefaultDevMode(const QueueInfo& info) {
  DEVMODEW mode{};
  SpoolCopyName(mode.dmDeviceName, CCHDEVICENAME, FromUtf8Text(info.name));
  mode.dmSpecVersion = 0x0401;
  mode.dmSize = sizeof(DEVMODEW);
  mode.dmFields = DM_ORIENTATION | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION | DM_COLOR;
  mode.dmOrientation = DMORIENT_PORTRAIT;
  mode.dmCopies = 1;
  mode.dmScale = 100;
  mode.dmColor = 2;
  // The same fallback of 300 as in DevModeResolution, so a record and the lookup agree for a queue
  // that names no resolution.
  mode.dmPrintQuality = int16_t(info.defaultResolution > 0 ? info.defaultResolution : 300);
  mode.dmYResolution = mode.dmPrintQuality;
  // DM_PAPERSIZE is set only when there is a paper to name; otherwise DevModePaper falls back to
  // Letter.
  if (info.defaultPaper >= 0) {
    const Paper& paper = info.papers[size_t(info.defaultPaper)];
    mode.dmFields |= DM_PAPERSIZE;
    mode.dmPaperSize = paper.id;
    SpoolCopyName(mode.dmFormName, CCHFORMNAME, FromUtf8Text(paper.ppdName));
  }
  return DevModeWithOptions(mode, info.options);
}

// Builds the DEVMODEW followed by "key=value" items, each ended by a zero byte, with zeros up to
// kDevModePrivateBytes.
std::vector<uint8_t> DevModeWithOptions(const DEVMODEW& mode,
                                        const std::vector<std::pair<std::string, std::string>>& options) {
  // Every record of the spooler has one size, as a driver's records do: callers size their
  // buffers by asking once. Options that do not fit are left out whole.
  std::string extra;
  for (const auto& [key, value] : options) {
    const std::string item = key + "=" + value;
    // The 2 stands for the item's own zero and one more that ends the list. The first item that
    // does not fit ends the loop, so later, shorter ones are left out too.
    if (extra.size() + item.size() + 2 > kDevModePrivateBytes) break;
    extra += item;
    extra.push_back(0);
  }
  extra.resize(kDevModePrivateBytes, 0);
  DEVMODEW head = mode;
  // Both sizes are set anew whatever the given record said, because readers find the private part
  // through them.
  head.dmSize = sizeof(DEVMODEW);
  head.dmDriverExtra = WORD(extra.size());
  std::vector<uint8_t> block(sizeof(DEVMODEW) + extra.size());
  std::memcpy(block.data(), &head, sizeof head);
  std::memcpy(block.data() + sizeof head, extra.data(), extra.size());
  return block;
}

// The reverse of DevModeWithOptions. It can check only dmSize itself, so the caller must make sure
// that dmSize + dmDriverExtra bytes are readable, as SpoolDocument::Start does against its vector.
std::vector<std::pair<std::string, std::string>> DevModeOptions(const DEVMODEW* mode) {
  std::vector<std::pair<std::string, std::string>> options;
  if (!mode || mode->dmSize < sizeof(DEVMODEW)) return options;
  // Counted from the record's own dmSize, not sizeof, since a longer DEVMODEW puts its private
  // part further on.
  const char* text = reinterpret_cast<const char*>(mode) + mode->dmSize;
  const char* end = text + mode->dmDriverExtra;
  while (text < end && *text) {
    const char* stop = static_cast<const char*>(std::memchr(text, 0, size_t(end - text)));
    // An item without its zero before the end is dropped rather than read beyond the private part.
    if (!stop) break;
    const std::string item(text, stop);
    const size_t eq = item.find('=');
    // Splits at the first equals sign, so a value may contain others; items with no key are
    // skipped.
    if (eq != std::string::npos && eq > 0) options.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    text = stop + 1;
  }
  return options;
}

// Gives the page size and margins in points, already turned for landscape. It finds a size for any
// record, so the result is true in every case.
bool DevModePaper(const QueueInfo& info, const DEVMODEW& mode, double& width, double& height, Paper& margins,
                  std::string& name) {
  margins = Paper();
  name.clear();
  width = height = 0;
  // Explicit dimensions count only when no paper number is given; a paper number of 0 is taken as
  // none. Such a page has zero margins and an empty name.
  if ((mode.dmFields & DM_PAPERLENGTH) && (mode.dmFields & DM_PAPERWIDTH) && mode.dmPaperWidth > 0 &&
      mode.dmPaperLength > 0 && !((mode.dmFields & DM_PAPERSIZE) && mode.dmPaperSize)) {
    // From tenths of a millimetre to points: 2100 gives 2100 * 72 / 254, about 595.3.
    width = mode.dmPaperWidth * 72.0 / 254.0;
    height = mode.dmPaperLength * 72.0 / 254.0;
  } else {
    const Paper* chosen = nullptr;
    if ((mode.dmFields & DM_PAPERSIZE) && mode.dmPaperSize)
      for (const Paper& paper : info.papers)
        if (paper.id == mode.dmPaperSize) chosen = &paper;
    // A paper number the queue does not know ends here as well, not only a missing one.
    if (!chosen && info.defaultPaper >= 0) chosen = &info.papers[size_t(info.defaultPaper)];
    if (chosen) {
      width = chosen->width;
      height = chosen->height;
      margins = *chosen;
      name = chosen->ppdName;
    } else {
      // A queue that names no paper: Letter.
      width = 612;
      height = 792;
    }
  }
  if ((mode.dmFields & DM_ORIENTATION) && mode.dmOrientation == DMORIENT_LANDSCAPE) {
    std::swap(width, height);
    // The paper turns a quarter counter-clockwise under the page.
    const Paper m = margins;
    // With left 10, bottom 20, right 30 and top 40 upright, the turned page has left 20, top 10,
    // right 40 and bottom 30. The copy m is needed because each edge is overwritten while another
    // still needs its old value.
    margins.left = m.bottom;
    margins.top = m.left;
    margins.right = m.top;
    margins.bottom = m.right;
  }
  return true;
}

int DevModeResolution(const QueueInfo& info, const DEVMODEW& mode) {
  // Windows uses negative values for named qualities such as draft; they are no dots per inch and
  // fall through to the queue's own resolution.
  if ((mode.dmFields & DM_PRINTQUALITY) && mode.dmPrintQuality > 0) return mode.dmPrintQuality;
  return info.defaultResolution > 0 ? info.defaultResolution : 300;
}

void SetDocumentPrompt(DocumentPrompt prompt) { g_spoolPrompt = prompt; }

DocumentPrompt GetDocumentPrompt() { return g_spoolPrompt; }

// Handles one private command: four bytes of command, the 16-byte signature, then the command's
// data. Returns 0 when the call is not for this queue or a buffer is too small, otherwise the
// number of bytes answered, or 1 for commands that are only recorded.
int PrivateEscape(const QueueInfo& info, const std::string& recordFile, int inputSize, const void* input,
                  int outputSize, void* output) {
  if (!info.IsMarked() || !info.escapeCuts || !input || inputSize < 20) return 0;
  const auto* bytes = static_cast<const uint8_t*>(input);
  uint32_t command = 0;
  // Copied rather than read through a cast, as the caller's buffer need not be aligned for a
  // 32-bit value.
  std::memcpy(&command, bytes, 4);
  if (std::memcmp(bytes + 4, kEscapeSignature, 16) != 0) return 0;
  // Appends the whole input, command and signature included, as one line of hexadecimal digits.
  // Without a file name nothing is written and the command still returns 1.
  auto record = [&]() {
    if (recordFile.empty()) return;
    std::ofstream out(recordFile, std::ios::app);
    static const char digits[] = "0123456789ABCDEF";
    std::string line;
    for (int i = 0; i < inputSize; ++i) {
      line.push_back(digits[bytes[i] >> 4]);
      line.push_back(digits[bytes[i] & 15]);
    }
    out << line << '\n';
  };
  switch (command) {
    case 0: {
      if (!output || outputSize < 16) return 0;
      auto* answer = static_cast<uint8_t*>(output);
      for (int i = 0; i < 16; ++i) answer[i] = kEscapeSignature[15 - i];
      return 16;
    }
    case 64: {
      if (inputSize < 24 || !output || outputSize < 16) return 0;
      // The answer is four 32-bit words, 16 bytes, in the machine's byte order; the last two come
      // from the PPD's VelmoraEscapeCuts line.
      const uint32_t answer[4] = {1, 0, info.mostCuts1, info.mostCuts2};
      std::memcpy(output, answer, sizeof answer);
      return 16;
    }
    case 65:
      // The 20 bytes of command and signature must be followed by at least 16 of data.
      if (inputSize < 36) return 0;
      record();
      return 1;
    case 48:
      if (!output || outputSize < 4) return 0;
      std::memset(output, 0, 4);
      return 4;
    case 49:
      if (inputSize < 21) return 0;
      record();
      return 1;
    default:
      return 0;
  }
}

}  // namespace print

using print::QueueInfo;

// On success the caller owns the handle and gives it back through ClosePrinter; on failure the
// handle is left null.
BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, void*) {
  if (!printer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *printer = nullptr;
  auto* opened = new print::SpoolPrinter;
  if (!name || !print::LoadQueue(name, opened->info)) {
    delete opened;
    // LoadQueue sets the error for a name it cannot find; a null name does not reach it and needs
    // its own.
    if (!name) SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  *printer = opened;
  return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
  if (!printer) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete static_cast<print::SpoolPrinter*>(printer);
  return TRUE;
}

// Meant to be called twice: first with no buffer to learn the size through needed, then with one
// that large. The size is reported even when the call fails for lack of room.
BOOL GetPrinterDriverW(HANDLE printer, LPCWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  if (!printer || level != 1) {
    SetLastError(!printer ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string name =
      print::FromUtf8Text(static_cast<print::SpoolPrinter*>(printer)->info.makeAndModel);
  // A model name of 10 units takes the structure plus 22 bytes, counting the terminating zero.
  const DWORD bytes = DWORD(sizeof(DRIVER_INFO_1W) + (name.size() + 1) * sizeof(WCHAR));
  if (needed) *needed = bytes;
  if (!buffer || size < bytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* info = reinterpret_cast<DRIVER_INFO_1W*>(buffer);
  auto* text = reinterpret_cast<WCHAR*>(buffer + sizeof(DRIVER_INFO_1W));
  std::copy(name.begin(), name.end(), text);
  text[name.size()] = 0;
  // Points into the caller's own buffer, just behind the structure, so the name lives exactly as
  // long as that buffer.
  info->pName = text;
  return TRUE;
}

// Starts from the queue's defaults, lays the input's flagged fields over them, lets the user edit,
// then writes the record out. Returns 1 when done, 2 when cancelled and -1 when the queue cannot
// be loaded; mode 0 only returns the size.
LONG DocumentPropertiesW(HWND parent, HANDLE printer, LPCWSTR device, DEVMODEW* output, const DEVMODEW* input,
                         DWORD mode) {
  print::SpoolPrinter* opened = static_cast<print::SpoolPrinter*>(printer);
  print::SpoolPrinter byName;
  if (!opened) {
    if (!device || !print::LoadQueue(device, byName.info)) return -1;
    // byName is declared outside the branch so that the queue loaded into it outlives this
    // pointer.
    opened = &byName;
  }
  std::vector<uint8_t> block = print::DefaultDevMode(opened->info);
  // The size is the same for every queue, because the private part is padded to a fixed length.
  if (mode == 0) return LONG(block.size());
  auto* result = reinterpret_cast<DEVMODEW*>(block.data());
  if ((mode & DM_IN_BUFFER) && input && input->dmSize >= sizeof(DEVMODEW)) {
    const DWORD fields = input->dmFields;
    if (fields & DM_ORIENTATION) result->dmOrientation = input->dmOrientation;
    if (fields & DM_PAPERSIZE) result->dmPaperSize = input->dmPaperSize;
    if (fields & DM_PAPERLENGTH) result->dmPaperLength = input->dmPaperLength;
    if (fields & DM_PAPERWIDTH) result->dmPaperWidth = input->dmPaperWidth;
    if (fields & DM_COPIES) result->dmCopies = input->dmCopies;
    if (fields & DM_PRINTQUALITY) result->dmPrintQuality = input->dmPrintQuality;
    if (fields & DM_YRESOLUTION) result->dmYResolution = input->dmYResolution;
    if (fields & DM_COLOR) result->dmColor = input->dmColor;
    if (fields & DM_FORMNAME) std::copy_n(input->dmFormName, CCHFORMNAME, result->dmFormName);
    // Bits outside this list are cleared, so the record does not claim fields that were not taken
    // over from the input.
    result->dmFields = (result->dmFields | fields) &
                       (DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                        DM_PRINTQUALITY | DM_YRESOLUTION | DM_COLOR | DM_FORMNAME | DM_SCALE);
  }
  // The queue's other options travel in the private part: an input record keeps its own.
  std::vector<std::pair<std::string, std::string>> options = opened->info.options;
  // The input's options replace the queue's entirely; the two lists are not merged.
  if ((mode & DM_IN_BUFFER) && input && input->dmSize >= sizeof(DEVMODEW) && input->dmDriverExtra > 1)
    options = print::DevModeOptions(input);
  if (mode & DM_IN_PROMPT) {
    if (!print::g_spoolPrompt) return 2;
    // Anything but 1 from the prompt leaves the output untouched.
    if (print::g_spoolPrompt(parent, opened->info, *result, options) != 1) return 2;
  }
  // Built again because the options may have changed. result points into the old block, which
  // lives until the new one is complete; it must not be used after this line.
  block = print::DevModeWithOptions(*result, options);
  // Copies the private part too, so output must have the full size that mode 0 reports, not just
  // sizeof(DEVMODEW).
  if ((mode & DM_OUT_BUFFER) && output) std::memcpy(output, block.data(), block.size());
  return 1;
}

// List capabilities return the number of entries and fill output only when it is given, so callers
// ask once for the count and again with room for it. Each call loads the queue anew unless
// HoldQueues is in force.
int DeviceCapabilitiesW(LPCWSTR device, LPCWSTR, WORD capability, void* output, const DEVMODEW*) {
  QueueInfo info;
  if (!device || !print::LoadQueue(device, info)) return -1;
  // From points to tenths of a millimetre, rounded: 612 gives 2159.
  const auto tenths = [](double points) { return LONG(std::lround(points * 254.0 / 72.0)); };
  switch (capability) {
    case DC_FIELDS:
      return int(DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION | DM_COLOR |
                 DM_FORMNAME | (info.HasCustomRange() ? DM_PAPERLENGTH | DM_PAPERWIDTH : 0u));
    case DC_PAPERS:
      if (output)
        for (size_t i = 0; i < info.papers.size(); ++i)
          static_cast<WORD*>(output)[i] = WORD(info.papers[i].id);
      return int(info.papers.size());
    case DC_PAPERSIZE:
      if (output)
        for (size_t i = 0; i < info.papers.size(); ++i) {
          static_cast<POINT*>(output)[i].x = tenths(info.papers[i].width);
          static_cast<POINT*>(output)[i].y = tenths(info.papers[i].height);
        }
      return int(info.papers.size());
    case DC_MINEXTENT:
    case DC_MAXEXTENT: {
      if (!info.HasCustomRange()) return 0;
      const bool most = capability == DC_MAXEXTENT;
      // Each extent has to fit a signed 16-bit half of the result, hence the cap. The width goes
      // in the low half and the height in the high one: 144 by 216 points gives 508 and 762.
      const LONG x = std::min<LONG>(tenths(most ? info.customMaxWidth : info.customMinWidth), 32767);
      const LONG y = std::min<LONG>(tenths(most ? info.customMaxHeight : info.customMinHeight), 32767);
      return int(uint32_t(x) | uint32_t(y) << 16);
    }
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return -1;
  }
}
