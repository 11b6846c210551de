#include "document/indexedlist.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>

#include "document/familieslist.h"
#include "document/folderslist.h"
#include "document/itemslist.h"
#include "streamfixture.h"

using namespace fixture;

namespace {

struct SharedChecks {
  std::vector<CString> walked;  // the one record's identifier as each kind walks it
  // Each check of the shared code that fails: a missing identifier, a list word of major
  // version 2, an invalid position, then the first kind not walked (reported with positions).
  std::vector<std::string> failures;
};

// One record with every walked field set, so that each kind the list has finds it.
template <class List>
SharedChecks Check(Archive& (*read)(Archive&, List&)) {
  List list;
  typename List::Sequence::value_type record;
  record.ID = u"r";
  for (const auto& walk : List::walks) record.*walk.field = u"x";
  list.Insert(record);
  SharedChecks checks;
  const int32_t kinds = int32_t(std::size(List::walks)) + 1;
  for (int32_t kind = 0; kind < kinds; ++kind) {
    typename List::Position copy;
    copy = list.GetPosition(kind);
    checks.walked.push_back(copy.GetID());
  }
  const typename List::Position past = list.GetNext(list.GetPosition(0));
  const Bytes listWord2 = Spell().u16(0x0200).u32(0);
  checks.failures = {
      Thrown<CMyException>([&] { list.Get(u"none"); }),
      Thrown<Archive::BadSchema>([&] { ReadFrom(listWord2, [&](Archive& ar) { read(ar, list); }); }),
      Thrown<CMyException>([&] { past.GetID(); }),
      Thrown<CMyException>([&] { list.GetPosition(kinds); }),
  };
  return checks;
}

TEST(IndexedList, KindsAndFailuresOfEachList) {
  const struct {
    const char* file;
    size_t kinds;
    SharedChecks checks;
  } lists[] = {
      {"folderslist.cpp", 2, Check(ReadFoldersList)},
      {"itemslist.cpp", 2, Check(ReadItemsList)},
      {"familieslist.cpp", 3, Check(ReadFamiliesList)},
  };
  for (const auto& list : lists) {
    EXPECT_EQ(list.checks.walked, std::vector<CString>(list.kinds, u"r")) << list.file;
    // Each failure names the list's own source; the three kinds of failure have lines of their own.
    std::vector<int> lines;
    for (const std::string& message : list.checks.failures) {
      lines.push_back(LineIn(message, list.file));
      EXPECT_GT(lines.back(), 0) << list.file << ": " << message;
    }
    EXPECT_EQ(std::set<int>(lines.begin(), lines.end()).size(), 3u) << list.file;
    EXPECT_EQ(lines[3], lines[2]) << list.file;
  }
}

}  // namespace
