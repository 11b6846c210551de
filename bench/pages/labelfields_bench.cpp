// A subject label of five fields (one inherited from the folder's parent) expanded for every
// subject of a large job through the subject info source, against reading the same values
// straight from the job's records.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "fakeinfodocument.h"
#include "pages/infosource/iteminfosource.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 50;
constexpr int kSubjectsPerFolder = 100;

CString Num(const char16_t* prefix, int n) {
  CString text;
  text.Format(u"%s%d", prefix, n);
  return text;
}

// Each class folder has school as its parent, and only school holds district, so that field of the
// label has to be found one level above the subject's own folder. The records are filled by
// position, so reordering the members of the fake's structs would change what each value means.
void MakeJob(fakejob::Document& doc) {
  doc.sharePairs = true;
  doc.folders[u"school"] = {u"Lincoln", u"F-SCH", u"", u"", fakejob::Details{{u"district", u"North"}},
                            {},         {}};
  for (int f = 0; f < kFolders; ++f) {
    const CString folder = Num(u"f", f);
    doc.folders[folder] = {
        Num(u"Class ", f), Num(u"F-", f), u"school", u"", fakejob::Details{{u"room", u"1"}}, {}, {}};
    for (int s = 0; s < kSubjectsPerFolder; ++s) {
      // Numbers run on across folders, so no two subjects share an id: folder 3, subject 7 gives
      // 307, and the last is 49 * 100 + 99 = 4999.
      const int n = f * kSubjectsPerFolder + s;
      doc.subjects[Num(u"s", n)] = {Num(u"S-", n),
                                    folder,
                                    u"",
                                    u"",
                                    Num(u"First", n),
                                    u"Last",
                                    u"",
                                    fakejob::Details{{u"grade", Num(u"", f % 12)}, {u"firstname", u"x"}}};
    }
  }
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main() {
  fakejob::Document doc;
  MakeJob(doc);
  std::vector<CString> ids;
  // Gathered before the clock starts, so both sides take the same ids in the same order.
  for (const auto& [id, subject] : doc.subjects) ids.push_back(id);
  const char16_t* label = u"@name, @key, @folder, @grade, @district";
  std::printf("label \"%s\" over %zu subjects\n", CStringA(CString(label)).GetString(), ids.size());

  double best = 1e9, bestPlain = 1e9;
  // Both sums grow over all five runs and are compared at the end, which catches texts that differ
  // in length but not ones that differ only in content.
  size_t length = 0, plainLength = 0;
  for (int run = 0; run < 5; ++run) {
    auto start = Clock::now();
    for (const CString& id : ids) {
      // A new source for each subject keeps its construction inside the measured time.
      CItemInfoSource source(&doc, id);
      length += size_t(source.ExpandTokens(label).GetLength());
    }
    best = std::min(best, Seconds(start, Clock::now()));

    start = Clock::now();
    for (const CString& id : ids) {
      const fakejob::Subject& subject = doc.subjects.at(id);
      const fakejob::Folder& folder = doc.folders.at(subject.folder);
      // Fields and separators repeat the label by hand; a field added to the label alone makes the
      // lengths differ and the exit code 1.
      const CString text = subject.display + u" " + subject.alternate + u", " + subject.key + u", " +
                           folder.name + u", " + subject.details.values.at(u"grade") + u", " +
                           doc.folders.at(folder.parent).details.values.at(u"district");
      plainLength += size_t(text.GetLength());
    }
    bestPlain = std::min(bestPlain, Seconds(start, Clock::now()));
  }
  std::printf("labels through the info source: %.2f ms; straight from the records: %.2f ms; ratio %.2f%s\n",
              best * 1000, bestPlain * 1000, best / bestPlain,
              length == plainLength ? "" : " (texts differ!)");
  return length == plainLength ? 0 : 1;
}
