#include "document/compositerecords.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

TEST(CompositeRecords, FromPartsTakesDefaultsForTheRest) {
  CComposite c(u"C1", u"Class", {u"p", u"v"}, {u"mp", u"mv"}, {u"tp", u"tv", u"tg"}, {u"bp", u"bv", u"bg"},
               true);
  EXPECT_EQ(c.Code, CString(u"C1"));
  EXPECT_EQ(c.MainImage.second, CString(u"mv"));
  EXPECT_EQ(c.BottomRowImage.group, CString(u"bg"));
  EXPECT_TRUE(c.ExcludeOnline);
  EXPECT_EQ(c.RowOptions, 1);
  EXPECT_EQ(c.BoardPlace, 0);
  EXPECT_EQ(c.Options, 0u);
  EXPECT_EQ(c.PlaceHead + c.PlaceFeet + c.RandomizeMaxX + c.RandomizeMaxY + c.OverlapX + c.OverlapY, 0.0);
  EXPECT_TRUE(c.PageLayout.IsEmpty() && c.BoardLayout.IsEmpty());
  EXPECT_EQ(c.RandomizeSeed, 0);
  EXPECT_EQ(c.Settings.UnmatchedWhat, 1);
  EXPECT_FALSE(c.Settings.UnmatchedGetCopy);
  EXPECT_EQ(c.Settings.sort.keys[0].Type, 1);
  EXPECT_TRUE(c.Settings == CCompositeSettings());
}

TEST(CompositeRecords, VersionRefOrder) {
  using Ref = CCompositeVersionRef;
  EXPECT_TRUE((Ref{u"9", u"b"} < Ref{u"10", u"a"}));
  EXPECT_FALSE((Ref{u"10", u"a"} < Ref{u"9", u"b"}));
  // 7 and 007 are the same page: the version decides.
  EXPECT_TRUE((Ref{u"7", u"a"} < Ref{u"007", u"b"}));
  EXPECT_TRUE((Ref{u"007", u"a"} < Ref{u"7", u"b"}));

  std::map<Ref, int> map;
  int n = 0;
  for (const char16_t* page : {u"10", u"9"})
    for (const char16_t* version : {u"b", u"a", u"c"}) map[Ref{page, version}] = n++;
  n = 0;
  for (const char16_t* page : {u"10", u"9"})
    for (const char16_t* version : {u"b", u"a", u"c"}) EXPECT_EQ(map.at(Ref{page, version}), n++);
  EXPECT_EQ(map.begin()->first.page, CObjectID(u"9"));
}

TEST(CompositeRecords, SharedIdSetCopiesOnWrite) {
  CSharedIDSet a;
  EXPECT_TRUE(a.Get().empty());
  EXPECT_EQ(a.RefCount(), 1);
  a = a;
  EXPECT_EQ(a.RefCount(), 1);
  a.Add(CObjectID(u"7"));
  CSharedIDSet b = a;
  EXPECT_EQ(a.RefCount(), 2);
  const std::vector<CObjectID> more = {u"8", u"007"};
  b.Add(more.begin(), more.end());
  EXPECT_EQ(a.Get().size(), 1u);
  EXPECT_EQ(b.Get().size(), 2u);  // 007 is already there as 7
  EXPECT_EQ(b.Get().begin()->GetStdString(), u"7");
  EXPECT_EQ(a.RefCount(), 1);

  CCompositeVersions v;
  v.versions.append({CString(u"x"), CComposite()});
  CCompositeVersions copy = v;
  copy.versions.append({CString(u"y"), CComposite()});
  EXPECT_EQ(v.versions.size(), 1);
}

}  // namespace
