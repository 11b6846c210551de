// A database job for the picture tests, whose auxiliary cache file, when it has one, lies in the
// test's own folder beside the pictures the test writes.
#pragma once

#include <gtest/gtest.h>

#include "document/documentruntime.h"
#include "imaging/yvoimage.h"
#include "subjectssql/subjectssqlfixture.h"
#include "support/testsupport.h"

class SqlCacheJobTest : public ::testing::Test, protected SqlSubjectsJob {
 protected:
  // The job ends before `dir`, which holds its cache file and pictures, is removed.
  void TearDown() override { Close(); }

  // A new job named after what, in a season of its own (`season`, for the folders a test adds);
  // withFile gives it the cache file cacheName in `dir`.
  bool OpenWithCache(const velmora::test::MariaDbConnection& found, const char* what,
                     const char16_t* cacheName, bool withFile) {
    EXPECT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    if (!Attach(found)) return false;
    season = NewSeason();
    CNewJobOptions options;
    options[CString(u"Season")] = _variant_t(long(season));
    if (withFile) {
      options[CString(u"AuxiliaryName")] = _variant_t(cacheName);
      options[CString(u"AuxiliaryPath")] = _variant_t(CString(dir.path().u16string().c_str()).GetString());
    }
    return NewJob(CStringFromUtf8(std::string(what) + " " + CStringToUtf8(MakeRandomCode())), options);
  }

  velmora::test::TempDir dir;
  int32_t season = 0;
};
