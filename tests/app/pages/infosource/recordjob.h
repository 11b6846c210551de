// The small fixed job the record source tests share, and a helper that asks a source.
#pragma once

#include <optional>
#include <string>

#include "fakeinfodocument.h"

namespace fakejob {

// School "1" holds class "2" (subject "10", family "20", image "100") and class "3" (family "21").
inline void FillJob(Document& doc) {
  // The leading values are name, key, parent folder id and image id, then the details; the last
  // two are the linked subjects and families, empty here.
  doc.folders[u"1"] = {u"Lincoln", u"F-SCH", u"", u"", Details{{u"district", u"North"}, {u"motto", u"Learn"}},
                       {},         {}};
  // The empty district is there on purpose: it makes a search go on to the school's North.
  doc.folders[u"2"] = {u"Class 4B",
                       u"F-4B",
                       u"1",
                       u"102",
                       Details{{u"room", u"12"}, {u"district", u""}, {u"name", u"4B by details"}},
                       {},
                       {}};
  doc.folders[u"3"] = {u"Class 5A", u"F-5A", u"1", u"", Details{}, {}, {}};
  // The order is key, folder, family, image, the two name parts, height and details. The empty
  // room and district let the folders answer.
  doc.subjects[u"10"] = {
      u"S-10", u"2",    u"20",  u"100",
      u"Anna", u"Berg", u"142", Details{{u"room", u""}, {u"district", u""}, {u"grade", u"4"}}};
  // Subject 11 has no folder, family or image, for the tests of missing links.
  doc.subjects[u"11"] = {u"S-11", u"", u"", u"", u"", u"Solo", u"", Details{}};
  doc.families[u"20"] = {u"Berg", u"FAM-20", u"s1", u"2", u"100", Details{{u"phone", u"555"}}};
  doc.families[u"21"] = {u"Lone", u"FAM-21", u"", u"3", u"", Details{}};
  doc.familySets[u"s1"] = u"Siblings";
  Image image;
  image.index = 2;
  image.key = u"K100";
  image.tag = u"IMG_0002";
  image.file = u"C:\\shoot\\IMG_0002.jpg";
  image.path = u"C:\\shoot\\IMG_0002.jpg";
  image.folder = u"2";
  image.corrections = CColorCorrect(1, 0, -2, 5, -3, 10);
  image.poses = {u"Close", u"Full"};
  image.type = 3;
  image.details = Details{{u"firstname", u"Img"}, {u"lastname", u"Two"}};
  doc.images[u"100"] = image;
  // This image has no folder, file, poses or details, so its source has to fall back or answer
  // empty.
  Image loose;
  loose.index = 7;
  loose.key = u"K101";
  loose.tag = u"IMG_0007";
  doc.images[u"101"] = loose;
  Image folderImage;
  folderImage.index = 9;
  folderImage.key = u"K102";
  folderImage.tag = u"GROUP";
  folderImage.folder = u"2";
  doc.images[u"102"] = folderImage;
  // The job's district should stay hidden behind the school's for records in the classes.
  doc.job = Details{{u"season", u"Spring"}, {u"district", u"Job district"}};
}

// The text a source answers, "<vt N>" for another type, nothing when it declines.
inline std::optional<std::u16string> Ask(CInfoSource& source, LPCWSTR qualifier, LPCWSTR name, int mode = 0,
                                         int flags = 0) {
  _variant_t value;
  if (!source.LookupField(qualifier, name, flags, &value, mode)) return std::nullopt;
  // Taking the length from the BSTR keeps an empty answer as an empty text, distinct from a
  // decline.
  if (value.vt == VT_BSTR) return std::u16string(value.bstrVal, SysStringLen(value.bstrVal));
  // A VT_I4 answer, type 3, becomes "<vt 3>", so a wrong type shows up in the comparison. The tag
  // is plain ASCII, so copying it character by character is enough.
  std::string tag = "<vt " + std::to_string(value.vt) + ">";
  return std::u16string(tag.begin(), tag.end());
}

}  // namespace fakejob
