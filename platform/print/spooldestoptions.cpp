/*
 * Reads the options a CUPS queue supports, changes one option while respecting the printer's
 * constraints, and converts between paper names and sizes in points. LoadDestOptions asks the
 * queue which attributes a job may carry and turns each usable one into a named list of choices
 * with a default. SetDestOption takes such a name and value, lets CUPS check them against the
 * options already chosen, and updates the caller's list. Both open the queue through DestHandle
 * for the length of one call, so no printer state is kept between calls.
 */
#include <cups/cups.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "print/winspool.h"

namespace print {

namespace {

// Options the program decides itself for every page, or that name no choice.
bool DestOptionIsOurs(const std::string& name) {
  static const char* const ours[] = {"copies",
                                     "orientation-requested",
                                     "page-ranges",
                                     "job-name",
                                     "media-col",
                                     "finishings-col",
                                     "ipp-attribute-fidelity",
                                     "job-priority",
                                     "multiple-document-handling",
                                     "number-up-layout"};
  for (const char* option : ours)
    if (name == option) return true;
  return false;
}

// The readable text for a value; where CUPS has none, or an empty one, the raw value is shown
// instead.
std::string DestValueText(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const char* option,
                          const std::string& value) {
  const char* text = cupsLocalizeDestValue(http, dest, info, option, value.c_str());
  return text && *text ? text : value;
}

// One value of a supported-values attribute as the option text cupsAddOption takes.
std::string DestValue(ipp_attribute_t* attribute, int index, const char* option) {
  char buffer[256] = "";
  switch (ippGetValueTag(attribute)) {
    case IPP_TAG_ENUM:
      // Enum values are stored as numbers but chosen by keyword: 4 for print-quality becomes
      // "normal".
      return ippEnumString(option, ippGetInteger(attribute, index));
    case IPP_TAG_INTEGER:
      return std::to_string(ippGetInteger(attribute, index));
    case IPP_TAG_RESOLUTION: {
      ipp_res_t units = IPP_RES_PER_INCH;
      int y = 0;
      const int x = ippGetResolution(attribute, index, &y, &units);
      const char* unit = units == IPP_RES_PER_INCH ? "dpi" : "dpcm";
      // Equal resolutions use the short form: 600 by 600 gives "600dpi", while 1200 by 600 gives
      // "1200x600dpi".
      if (x == y)
        std::snprintf(buffer, sizeof buffer, "%d%s", x, unit);
      else
        std::snprintf(buffer, sizeof buffer, "%dx%d%s", x, y, unit);
      return buffer;
    }
    case IPP_TAG_KEYWORD:
    case IPP_TAG_NAME:
    case IPP_TAG_NAMELANG:
    case IPP_TAG_TEXT:
    case IPP_TAG_TEXTLANG: {
      const char* text = ippGetString(attribute, index, nullptr);
      return text ? text : "";
    }
    default:
      // Types with no plain option text give an empty string, which LoadDestOptions skips.
      return std::string();
  }
}

// Owns the destination and its capability record for one queue and frees both at the end of the
// scope. It can't be copied, since two owners would free the same pointers. An unknown queue, or
// one whose capabilities can't be read, leaves IsValid false.
struct DestHandle {
  cups_dest_t* dest = nullptr;
  cups_dinfo_t* info = nullptr;

  explicit DestHandle(const std::string& queue) {
    dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
    if (dest) info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  }
  ~DestHandle() {
    if (info) cupsFreeDestInfo(info);
    if (dest) cupsFreeDests(1, dest);
  }
  DestHandle(const DestHandle&) = delete;
  DestHandle& operator=(const DestHandle&) = delete;
  bool IsValid() const { return dest && info; }
};

}  // namespace

// Replaces the contents of options. False means the queue could not be opened, and the list is
// then empty; true can also come with an empty list, when nothing usable is supported.
bool LoadDestOptions(const std::string& queue, std::vector<DestOption>& options) {
  options.clear();
  DestHandle handle(queue);
  if (!handle.IsValid()) return false;
  ipp_attribute_t* names =
      cupsFindDestSupported(CUPS_HTTP_DEFAULT, handle.dest, handle.info, "job-creation-attributes");
  // Media goes first and is asked for even when the queue doesn't list it among its job
  // attributes; the loop below skips it so that it can't appear twice.
  std::vector<std::string> wanted{"media"};
  for (int i = 0; names && i < ippGetCount(names); ++i)
    if (const char* name = ippGetString(names, i, nullptr))
      if (std::strcmp(name, "media") != 0) wanted.emplace_back(name);
  for (const std::string& name : wanted) {
    if (DestOptionIsOurs(name)) continue;
    ipp_attribute_t* supported =
        cupsFindDestSupported(CUPS_HTTP_DEFAULT, handle.dest, handle.info, name.c_str());
    if (!supported) continue;
    const ipp_tag_t tag = ippGetValueTag(supported);
    // Other types, such as ranges and collections, can't be offered as a list of single values.
    if (tag != IPP_TAG_ENUM && tag != IPP_TAG_KEYWORD && tag != IPP_TAG_RESOLUTION && tag != IPP_TAG_NAME &&
        tag != IPP_TAG_INTEGER)
      continue;
    DestOption option;
    option.name = name;
    const char* text = cupsLocalizeDestOption(CUPS_HTTP_DEFAULT, handle.dest, handle.info, name.c_str());
    option.text = text && *text ? text : name;
    for (int i = 0; i < ippGetCount(supported); ++i) {
      const std::string value = DestValue(supported, i, name.c_str());
      if (value.empty()) continue;
      option.choices.emplace_back(
          value, DestValueText(CUPS_HTTP_DEFAULT, handle.dest, handle.info, name.c_str(), value));
    }
    // An option with one value leaves nothing to choose and is dropped, but a single paper size is
    // still worth showing.
    if (option.choices.size() < (name == "media" ? 1u : 2u)) continue;
    if (ipp_attribute_t* standard =
            cupsFindDestDefault(CUPS_HTTP_DEFAULT, handle.dest, handle.info, name.c_str()))
      if (ippGetCount(standard) == 1) option.defaultValue = DestValue(standard, 0, name.c_str());
    // The choice count was checked above, so front exists. This also covers a default that has no
    // text form.
    if (option.defaultValue.empty()) option.defaultValue = option.choices.front().first;
    options.push_back(std::move(option));
  }
  return true;
}

// Returns false only when CUPS reports a conflict it can't resolve, and options is then unchanged.
// On success the list holds the new value, together with any other options CUPS had to adjust to
// make it fit.
bool SetDestOption(const std::string& queue, std::vector<std::pair<std::string, std::string>>& options,
                   const std::string& name, const std::string& value) {
  // Replaces a known option in place or appends a new one, so the order stays and no second entry
  // for a key is added.
  const auto apply = [&options](const std::string& key, const std::string& text) {
    for (auto& [known, current] : options)
      if (known == key) {
        current = text;
        return;
      }
    options.emplace_back(key, text);
  };
  DestHandle handle(queue);
  if (!handle.IsValid()) {
    // With no printer to ask, the value is accepted unchecked.
    apply(name, value);
    return true;
  }
  cups_option_t* current = nullptr;
  int count = 0;
  for (const auto& [key, text] : options)
    if (key != name) count = cupsAddOption(key.c_str(), text.c_str(), count, &current);
  int conflictCount = 0, resolvedCount = 0;
  cups_option_t *conflicts = nullptr, *resolved = nullptr;
  // The answer is 1 for a conflict, 0 for none and -1 when the check itself failed; a failed check
  // doesn't stop the value from being applied.
  const int answer =
      cupsCopyDestConflicts(CUPS_HTTP_DEFAULT, handle.dest, handle.info, count, current, name.c_str(),
                            value.c_str(), &conflictCount, &conflicts, &resolvedCount, &resolved);
  cupsFreeOptions(count, current);
  cupsFreeOptions(conflictCount, conflicts);
  bool allowed = answer == 0;
  if (answer == 1 && resolvedCount > 0) {
    allowed = true;
    // CUPS may list the requested option among its resolutions. That entry is skipped, so the
    // caller's own value is the one applied at the end.
    for (int i = 0; i < resolvedCount; ++i)
      if (name != resolved[i].name) apply(resolved[i].name, resolved[i].value);
  }
  // Freed only now, since the loop above reads names and values from it.
  cupsFreeOptions(resolvedCount, resolved);
  if (answer == 1 && !allowed) return false;
  apply(name, value);
  return true;
}

// Gives the size in points. The name is tried as a PWG name first, then as a legacy one. If
// neither is known, width and height are left untouched.
bool MediaSize(const std::string& media, double& width, double& height) {
  pwg_media_t* size = pwgMediaForPWG(media.c_str());
  if (!size) size = pwgMediaForLegacy(media.c_str());
  if (!size || size->width <= 0 || size->length <= 0) return false;
  // CUPS measures in hundredths of a millimetre, 2540 to the inch: a width of 21000 becomes about
  // 595.28 points.
  width = size->width * 72.0 / 2540.0;
  height = size->length * 72.0 / 2540.0;
  return true;
}

// The reverse of MediaSize: 612 x 792 points become 21590 x 27940. Rounding absorbs small errors
// from the conversion to points, and the result is empty when no PWG name is found.
std::string MediaName(double width, double height) {
  pwg_media_t* size =
      pwgMediaForSize(int(std::lround(width * 2540.0 / 72.0)), int(std::lround(height * 2540.0 / 72.0)));
  return size && size->pwg ? size->pwg : std::string();
}

}  // namespace print
