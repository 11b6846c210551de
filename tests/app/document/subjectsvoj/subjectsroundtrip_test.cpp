// Values of subjects, families and folders that must read the same before and after a job file
// is saved and reopened, and the form of their new ids.
#include <gtest/gtest.h>

#include "subjectsvojfixture.h"

namespace {

using subjectsvoj::JobFile;

TEST(VojSubjectsRoundTrip, NewIdsUseTheUrlSafeAlphabet) {
  JobFile job;
  ASSERT_TRUE(job.Open());
  CTheDocumentVOJ& voj = *job.backEnd;
  // 64 ids of 22 characters hold a "+" of the standard alphabet with near certainty.
  std::vector<CString> ids;
  for (int i = 0; i < 16; ++i) {
    const CObjectID folder = voj.AddFolderWithDetails(CString(), u"F", CDetailValues());
    const CObjectID set = voj.AddFamilySetNamed(u"S");
    ids.insert(ids.end(), {folder, set, voj.AddItemWithDetails(folder, u"A", CDetailValues()),
                           voj.AddFamilyWithDetails(set, folder, u"Fam", CDetailValues())});
  }
  for (const CString& id : ids) {
    ASSERT_EQ(id.GetLength(), 22);
    for (int i = 0; i < id.GetLength(); ++i) {
      const char16_t c = id[i];
      const bool urlSafe = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                           c == u'-' || c == u'_';
      ASSERT_TRUE(urlSafe) << subjectsvoj::Narrow(id);
    }
  }
}

TEST(VojSubjectsRoundTrip, FamiliesWithoutASetListTheSameBeforeAndAfterAReopen) {
  JobFile job;
  ASSERT_TRUE(job.Open());
  const CObjectID set = job.backEnd->AddFamilySetNamed(u"Siblings");
  const CObjectID first = job.backEnd->AddFamilyWithDetails(set, CString(), u"First", CDetailValues());
  const CObjectID second =
      job.backEnd->AddFamilyWithDetails(CString(), CString(), u"Second", CDetailValues());
  job.backEnd->AddFamilyWithDetails(set, CString(), u"Third", CDetailValues());
  job.backEnd->MoveFamily(first, CString());
  const CIdList before = job.backEnd->GetFamiliesInSet(CString());
  EXPECT_EQ(before, (CIdList{first, second}));
  ASSERT_TRUE(job.SaveAndReopen());
  EXPECT_EQ(job.backEnd->GetFamiliesInSet(CString()), before);
  EXPECT_EQ(job.backEnd->GetFamiliesInSet(set).size(), 1u);
}

}  // namespace
