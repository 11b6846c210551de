// Sorting a job's subjects as the program does (the job file's document, the usual sort: by folder
// name, then by subject name; and by a detail field, then by label), against std::sort of the
// same subjects by their name keys, each read once. Sizes: the arguments (subject counts), else
// 400 and 5,000.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "document/documentvoj.h"
#include "document/thedocument.h"
#include "registry/profile.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

CString Num(int n) {
  CString text;
  text.Format(u"%d", n);
  return text;
}

CDetailField Field(const char16_t* id, const char16_t* name, int32_t special) {
  CDetailField field;
  field.ID = id;
  field.Name = name;
  field.Special = special;
  return field;
}

// Subjects in classes of 25 with first and last names and a group; names repeat, as in a school.
void MakeJob(const CString& path, int subjects) {
  // Index i / 3 gives up to three subjects in a row the same first name, while i * 5 steps through
  // all 12 last names because 5 and 12 share no factor. The full name pairs repeat after 84
  // subjects: subject 7 is Clara Lindqvist, and so is subject 91.
  const char16_t* lasts[] = {u"Archer", u"Brooks", u"Castellanos", u"Dhawan", u"Easton", u"Fairbairn",
                             u"Gallagher", u"Hart", u"Ivanova", u"Jablonski", u"Kaur", u"Lindqvist"};
  const char16_t* firsts[] = {u"Amelia", u"Ben", u"Clara", u"Dev", u"Ella", u"Finn", u"Grace"};
  CTheDocumentVOJ doc(nullptr);
  doc.NewDocument(path.GetString(), 0, {}, true);
  CDetailFields fields;
  fields.Add(Field(u"F", u"First", DETAIL_SPECIAL_FIRSTNAME));
  fields.Add(Field(u"L", u"Last", DETAIL_SPECIAL_LASTNAME));
  fields.Add(Field(u"G", u"Group", DETAIL_SPECIAL_NONE));
  doc.SetSubjectFieldSet(fields);
  // At least one folder, since the count is the divisor below: 10 subjects would otherwise give 10
  // / 25 = 0.
  const int folders = std::max(1, subjects / 25);
  for (int i = 1; i <= folders; ++i) {
    CFolderRecord folder;
    folder.ID = Num(i);
    folder.Name = CString(u"Class ") + Num(i);
    doc.folders.Insert(folder);
    doc.folderParent.SetLink(folder.ID, CObjectID());
  }
  for (int i = 1; i <= subjects; ++i) {
    CItemRecord subject;
    subject.ID = Num(100000 + i);
    CDetailValues values;
    values.SetValue(u"F", _variant_t(firsts[(i / 3) % 7]));
    values.SetValue(u"L", _variant_t(lasts[(i * 5) % 12]));
    // Only four group values, 0 to 3, so about a quarter of the subjects tie on this field and the
    // second sort key has to order them.
    values.SetValue(u"G", _variant_t(Num(i % 4).GetString()));
    subject.Values = values;
    doc.subjects.Insert(subject);
    // Neighbouring subjects land in different folders: with 16 folders subject 1 goes to folder 14
    // and subject 2 to folder 11. As 13 shares no factor with 16 or 200, the default sizes put
    // exactly 25 subjects in each folder.
    const CObjectID folder = Num(1 + (i * 13) % folders);
    doc.subjectFolders.Add(subject.ID, folder);
    doc.subjectHome.SetLink(subject.ID, folder);
  }
  doc.SaveDocument();
  doc.CloseDocument();
}

// Keeps the fastest of five rounds, the one least disturbed by other load. The callable runs five
// times, so whatever it accumulates is added five times.
template <class Fn>
double BestSeconds(Fn&& fn) {
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  WriteProfileInt(u"Settings", u"FileOnNew", 0);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {400, 5000};
  // The process ID keeps runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("bench_subjectsort_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (int subjects : sizes) {
    const CString path((dir / "sort.voj").u16string().c_str());
    MakeJob(path, subjects);
    CTheDocument doc(1);
    if (!doc.OpenDocument(path, 0)) {
      std::printf("the job did not open\n");
      return 1;
    }
    const CIdList all = doc.GetAllItems();
    // Built outside the timed calls, so neither sort pays for it.
    const CIdSet set(all.begin(), all.end());
    CItemsSort byField;
    // Resets every key first, so those after the two set here hold defaults.
    for (auto& key : byField.keys) key = CObjectsSortKey();
    byField.keys[0].Type = CItemsSort::TYPE_SUBJECT;
    byField.keys[0].Field = u"Group";
    byField.keys[1].Type = CItemsSort::TYPE_SUBJECT;
    byField.keys[1].Field = u"{label}";
    size_t sorted = 0;
    const double usual = BestSeconds([&] { sorted += doc.SortItems(set, CItemsSort(), nullptr).size(); });
    const double field = BestSeconds([&] { sorted += doc.SortItems(set, byField, nullptr).size(); });
    // The list is rebuilt in each round, so reading the keys is part of the time and no round
    // starts from sorted data. Pairs with equal names fall back to comparing IDs.
    const double plain = BestSeconds([&] {
      std::vector<std::pair<CString, CObjectID>> keyed;
      keyed.reserve(all.size());
      for (const CObjectID& id : all) keyed.emplace_back(doc.GetItemNameSortKey(id), id);
      std::sort(keyed.begin(), keyed.end());
      sorted += keyed.size();
    });
    std::printf(
        "%d subjects: usual sort %.2f ms = %.1f x, by group then label %.2f ms = %.1f x std::sort of their "
        "name keys, each read once (%.2f ms)\n",
        subjects, usual * 1e3, usual / plain, field * 1e3, field / plain, plain * 1e3);
    // Closed before its file is removed; the next size uses the same path.
    doc.CloseDocument();
    fs::remove(dir / "sort.voj");
    // Using the total keeps the sorts' results needed, and a run that sorted nothing, as with a
    // size of 0, ends with an error code.
    if (sorted == 0) return 1;
  }
  fs::remove_all(dir);
  return 0;
}
