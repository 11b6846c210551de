// The subject, family and folder pack pages: their pictures, texts, nested pages and the layout
// fill that chooses what every image element of the layout shows.
#include "pages/packpageitem.h"

#include <gtest/gtest.h>

#include "packjob.h"
#include "pages/packpagefamily.h"
#include "pages/packpagefolder.h"

namespace packpageitem_test {

using namespace packtest;

CPackAttributes Attributes(std::initializer_list<std::pair<const char16_t*, _variant_t>> list) {
  CPackAttributes attributes;
  for (const auto& [name, value] : list) attributes[CString(name)] = value;
  return attributes;
}

class PackPageItemTest : public PackJobTest {};

TEST_F(PackPageItemTest, TheImageComesFromTheEntryOrByPose) {
  struct Case {
    const char16_t *image, *pose, *expected;
  } cases[] = {{u"IMG3", u"B", u"IMG3"},    {u"", u"", u"IMG1"},      {u"", u"{folder}", u"IMGF"},
               {u"", u"{family}", u"IMGM"}, {u"", u"Smile", u"IMG2"}, {u"", u"Nobody", u""}};
  for (const Case& c : cases) {
    CQueueEntry& entry = doc.entries[u"E1"];
    entry.ImageID = c.image;
    entry.Pose = c.pose;
    auto page = Page<CPackPageItem>(u"E1");
    EXPECT_EQ(page->GetPageImageID(), c.expected) << CStringA(c.pose).GetString();
    EXPECT_EQ(page->GetSourceKey(), CTypedObjectID(OBJECT_KIND_SUBJECT, u"S1"));
  }
}

TEST_F(PackPageItemTest, TextsInLookupOrder) {
  CQueueEntry& entry = doc.entries[u"E1"];
  entry.Pose = u"Smile";
  entry.View = u"Close";
  entry.Texts[u"Greeting"] = u"Hello";
  doc.info.job = fakejob::Details{{u"jobtitle", u"Spring"}};
  auto page = Page<CPackPageItem>(u"E1");
  EXPECT_EQ(Text(*page, nullptr, u"VIEW"), u"Close");
  EXPECT_EQ(Text(*page, nullptr, u"owner"), u"2/S1");
  EXPECT_EQ(Text(*page, nullptr, u"greeting", kFieldOptional), u"Hello");
  EXPECT_EQ(Text(*page, nullptr, u"greeting"), u"<false>");
  EXPECT_EQ(Text(*page, nullptr, u"jobname"), u"Spring 26");
  EXPECT_EQ(Text(*page, u"pack", u"design"), u"");
  EXPECT_EQ(Text(*page, u"whatever", u"customer"), u"<false>");
  EXPECT_EQ(page->GetTitle(), u"Ann: Portrait pack");
  entry.Item = u"P1";
  EXPECT_EQ(Page<CPackPageItem>(u"E1")->GetTitle(), u"Ann: Portrait pack / Eight up");
}

TEST_F(PackPageItemTest, AFieldNamingExactlyOneSubjectOfTheFolderAnswersThatSubject) {
  doc.info.subjects[u"S2"].details = fakejob::Details{{u"hair", u"red"}};
  auto page = Page<CPackPageItem>(u"E1");
  EXPECT_EQ(Text(*page, u"Ben", u"hair"), u"red");
  // "Cal" names two subjects, "Dan" none: the lookup goes on and nothing answers.
  EXPECT_EQ(Text(*page, u"Cal", u"hair"), u"<false>");
  EXPECT_EQ(Text(*page, u"Dan", u"hair"), u"<false>");

  // In object mode the other subject's picture is a holder marked for colour management.
  doc.info.images[u"IMG3"].type = 7;
  CComPtr<IUnknown> object = Object(*page, {}, u"Ben");
  CComQIPtr<yvoImage::IImage> holder(object);
  ASSERT_NE(holder, nullptr);
  _variant_t type;
  ASSERT_EQ(S_OK, holder->GetNamedValue(_bstr_t(u"_Orlenth_IcmTransform"), &type));
  EXPECT_EQ(type.vt, VT_I4);
  EXPECT_EQ(type.lVal, 7);
  EXPECT_EQ(Object(*page, {}, u"Cal"), nullptr);
}

TEST_F(PackPageItemTest, NestedNodesSelectTheSubjectOrStayStaticAndMissingOnesStayEmpty) {
  doc.entries[u"E1"].Item = u"P1";
  doc.composites[u"S1|Board"] = u"C1";
  doc.groups[u"S1|Class"] = u"G1";
  doc.nestedNodes = {{1, u"Board", Attributes({{u"static", _variant_t(true)}}), {}},
                     {1, u"Board", Attributes({{u"version", _variant_t(u"Blue")}}), {}},
                     {2, u"Class", Attributes({{u"version", _variant_t(u"Second")}}), {}},
                     {2, u"Missing", {}, {}}};
  auto page = Page<CPackPageItem>(u"E1");
  EXPECT_EQ(page->GetNestedPages().size(), 3u);
  ASSERT_EQ(made.size(), 3u);
  EXPECT_TRUE(made[0].page->cleared);
  EXPECT_TRUE(made[0].page->selected.empty());
  EXPECT_EQ(made[1].version, u"key-Blue");
  EXPECT_EQ(made[1].page->selected, std::vector<CString>{u"S1"});
  EXPECT_EQ(made[2].version, u"1");
  // A node asked again, also the missing one, comes from the cache.
  EXPECT_EQ(page->LookupPage(2, u"Missing", {}), nullptr);
  EXPECT_EQ(page->LookupPage(2, u"Class", Attributes({{u"version", _variant_t(u"Second")}})), made[2].page);
  EXPECT_EQ(made.size(), 3u);
  // The kind set joins the nested pages'.
  made[2].page->kinds = {3};
  EXPECT_EQ(page->GetKindSet(), (std::set<int32_t>{1, 3}));
}

TEST_F(PackPageItemTest, CutPositionsFollowRotationAndSkipIgnoredTurnedAndCrossingNodes) {
  doc.entries[u"E1"].Item = u"P1";
  for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E", u"F"})
    doc.groups[CString(u"S1|") + name] = u"G1";
  const CPackNodeGeometry place{yvoImage::Inch, 0.5, 1, 2, 3, 0, 0};
  CPackNodeGeometry turned = place;
  turned.rotation = 1;
  CPackNodeGeometry turnedBack = place;
  turnedBack.rotation = 2;
  CPackNodeGeometry angled = place;
  angled.angle = 0.25;
  doc.nestedNodes = {
      {2, u"A", {}, place},      {2, u"B", {}, turned},
      {2, u"C", {}, turnedBack}, {2, u"D", Attributes({{u"ignore-cutmarks", _variant_t(true)}}), place},
      {2, u"E", {}, angled},     {2, u"F", {}, place}};
  auto page = Page<CPackPageItem>(u"E1");
  page->GetNestedPages();
  ASSERT_EQ(made.size(), 6u);
  for (auto& m : made) m.page->options.cuts->push_back(1.0);
  made[5].page->options.second = 0;  // cuts the other way
  // Asked from inside its own evaluation, the nested cut options are the defaults.
  std::vector<size_t> inner;
  made[0].page->onOptions = [&] { inner.push_back(page->GetNestedCutOptions().cuts->size()); };
  const CDesignOptions options = page->GetNestedCutOptions();
  EXPECT_EQ(inner, std::vector<size_t>{0});
  // Unturned: 0.5, then 0.5 + 2 * 1 / 2, then 0.5 + 2. Turned either way about the centre the
  // place is 3 wide from 0.
  EXPECT_EQ(*options.cuts, (std::vector<double>{0.5, 1.5, 2.5, 0, 1.5, 2, 0, 1.5, 2}));
}

TEST_F(PackPageItemTest, DigestFollowsTheEntryAndThePosesOfTheSubjectsImages) {
  const CPageDigest first = Page<CPackPageItem>(u"E1")->GetDigest();
  EXPECT_EQ(Page<CPackPageItem>(u"E1")->GetDigest(), first);
  doc.info.images[u"IMG1"].poses.push_back(u"Laugh");
  EXPECT_NE(Page<CPackPageItem>(u"E1")->GetDigest(), first);
}

// ----- layout fill -------------------------------------------------------------------------------

class PackLayoutFillTest : public PackJobTest {
 protected:
  CComPtr<IUnknown> Fill(CInfoSource& page, const CPackAttributes& attributes) {
    return Object(page, attributes);
  }
};

TEST_F(PackLayoutFillTest, PosesPickTheFirstOfTheFillKindAndAreAskedOnce) {
  auto page = Page<CPackPageItem>(u"E1");
  struct Case {
    const char16_t* poses;
    LONG fill;
    bool object;
    const char16_t* shown;  // the image cropped last
  } cases[] = {
      {u"\"Class\"\tB", 0, true, u"IMG2"},  // Class is a folder pose: the subject's B
      {u"Nope\tGone", 3, false, nullptr},  {u"Nope", 4, false, nullptr},     {u"Class", 3, true, u"IMGF"},
      {u"Kids", 4, true, u"IMGM2"},        {u"{family}", 1, false, nullptr},  // not a pose of the subject's
                                                                              // images: nothing to show
  };
  for (const Case& c : cases) {
    doc.cropViews.clear();
    CComPtr<IUnknown> object = Fill(*page, {{u"poses", _variant_t(c.poses)}, {u"fill", _variant_t(c.fill)}});
    EXPECT_EQ(object != nullptr, c.object) << CStringA(c.poses).GetString();
    if (c.shown) {
      ASSERT_FALSE(doc.cropViews.empty());
      EXPECT_EQ(doc.cropViews.back(), CString(c.shown) + u"|") << CStringA(c.poses).GetString();
    }
    // The page's own pose, view and image are the entry's again.
    EXPECT_EQ(page->GetPageImageID(), u"IMG1");
    EXPECT_TRUE(page->GetPose().IsEmpty());
  }
  // A pose asked again, also one without an image, comes from the cache.
  const size_t lookups = page->GetPoseLookups();
  const int asks = doc.poseAsks;
  Fill(*page, {{u"poses", _variant_t(u"B\tClass")}, {u"fill", _variant_t(LONG(3))}});
  Fill(*page, {{u"poses", _variant_t(u"Smile")}, {u"fill", _variant_t(LONG(1))}});
  EXPECT_EQ(page->GetPoseLookups(), lookups + 1);  // Smile only
  EXPECT_EQ(page->GetPoseImage(2, u"A"), u"IMG1");
  EXPECT_EQ(page->GetPoseImage(1, u"Unknown"), u"");
  const int after = doc.poseAsks;
  EXPECT_EQ(page->GetPoseImage(1, u"Unknown"), u"");
  EXPECT_EQ(doc.poseAsks, after);
  EXPECT_GT(after, asks);
}

TEST_F(PackLayoutFillTest, ProcessedImagesAreSharedByKeyAndTheBareElementGetsTheCurrentLayoutImage) {
  auto page = Page<CPackPageItem>(u"E1");
  const CComPtr<IUnknown> current = Fill(*page, {});
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(Fill(*page, {{u"fill", _variant_t(LONG(-1))}}), current);
  EXPECT_EQ(Fill(*page, {{u"fill", _variant_t(LONG(0))}}), current);

  const CPackAttributes smile = {
      {u"poses", _variant_t(u"Smile")}, {u"views", _variant_t(u"close")}, {u"fill", _variant_t(LONG(1))}};
  CPackAttributes bare = smile;
  bare[u"no-background"] = _variant_t(short(1));
  const CComPtr<IUnknown> withBackground = Fill(*page, smile);
  ASSERT_NE(withBackground, nullptr);
  EXPECT_NE(withBackground, current);
  EXPECT_EQ(Fill(*page, smile), withBackground);
  const CComPtr<IUnknown> without = Fill(*page, bare);
  EXPECT_NE(without, withBackground);
  EXPECT_EQ(doc.cropViews.back(), u"IMG2|V1");
}

TEST_F(PackLayoutFillTest, ItemDesignsRenderOnceAndNeverInsideThemselves) {
  auto page = Page<CPackPageItem>(u"E1");
  // Item1 holds an element naming Item1 and one asking for the picture of its key.
  doc.elements[u"Item1"] = {
      FillAsk{{}, u"Item1", false},
      FillAsk{{{u"fill", _variant_t(LONG(2))}, {u"item", _variant_t(u"Item2")}}, {}, false},
      FillAsk{{}, u"imageno", true}};
  const CPackAttributes element = {
      {u"fill", _variant_t(LONG(2))}, {u"item", _variant_t(u"Item1")}, {u"poses", _variant_t(u"Smile")}};
  const CComPtr<IUnknown> design = Fill(*page, element);
  ASSERT_NE(design, nullptr);
  ASSERT_EQ(doc.fills.size(), 1u);
  const FillRecord& fill = doc.fills[0];
  EXPECT_EQ(fill.answers[0], nullptr);  // the design naming itself
  // Inside the design the element with fill 2 gets the processed image of its key, and no
  // further design is rendered.
  ASSERT_NE(fill.answers[1], nullptr);
  // Its texts see the element's image.
  EXPECT_EQ(fill.texts, std::vector<CString>{u"2"});
  EXPECT_EQ(Fill(*page, element), design);
  EXPECT_EQ(doc.fills.size(), 1u);
  EXPECT_EQ(page->GetUsedDesigns(), std::set<CString>{u"Item1"});
  EXPECT_TRUE(page->GetPose().IsEmpty());
  EXPECT_EQ(page->GetPageImageID(), u"IMG1");

  // A design named directly is rendered on every request.
  const size_t before = doc.fills.size();
  EXPECT_NE(Object(*page, {}, u"Item2"), nullptr);
  EXPECT_NE(Object(*page, {}, u"Item2"), nullptr);
  EXPECT_EQ(doc.fills.size(), before + 2);
  EXPECT_EQ(Object(*page, {}, u"NoSuchDesign"), nullptr);
}

TEST_F(PackLayoutFillTest, ThePageImageFillsPlateAndLayoutAndCarriesTheDigest) {
  doc.entries[u"E1"].Item = u"P1";
  doc.elements[u"P1"] = {FillAsk{{{u"fill", _variant_t(LONG(1))}}, {}, false}};
  doc.elements[u"L1"] = {FillAsk{{}, {}, false}, FillAsk{{}, u"family", false},
                         FillAsk{{}, u"folder", false}};
  auto page = Page<CPackPageItem>(u"E1");
  CComPtr<yvoImage::IImage> image = page->GetImage(0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(page->GetImage(0), image);
  ASSERT_EQ(doc.fills.size(), 2u);
  EXPECT_EQ(doc.fills[0].flags, 0);  // the plate
  EXPECT_EQ(doc.fills[1].flags, 1);  // the layout
  ASSERT_EQ(doc.fills[1].answers.size(), 3u);
  // The layout's bare element shows the filled plate; the named elements the owners' pictures.
  EXPECT_EQ(doc.fills[1].answers[0], CComPtr<IUnknown>(doc.fills[0].design));
  EXPECT_NE(doc.fills[1].answers[1], nullptr);
  EXPECT_NE(doc.fills[1].answers[2], nullptr);
  EXPECT_TRUE(page->GetImageIDs(*new std::set<CString>).count(u"IMGM"));
}

// ----- family and folder pages -------------------------------------------------------------------

class PackPageOwnerTest : public PackJobTest {};

TEST_F(PackPageOwnerTest, FamilyPagesShowTheFamilysImagesAndTheFoldersOnFillThree) {
  Entry(u"family", OBJECT_KIND_FAMILY, u"FA1").Pose = u"{folder}";
  auto folderPosed = Page<CPackPageFamily>(u"family");
  EXPECT_EQ(folderPosed->GetPageImageID(), u"IMGF");
  doc.entries[u"family"].Pose.Empty();
  auto page = Page<CPackPageFamily>(u"family");
  EXPECT_EQ(page->GetPageImageID(), u"IMGM");
  EXPECT_EQ(page->GetTitle(), u"Smith: Portrait pack");
  EXPECT_EQ(page->GetTypedKey(), CTypedObjectID(OBJECT_KIND_FAMILY, u"FA1"));

  doc.cropViews.clear();
  EXPECT_NE(Object(*page, {{u"poses", _variant_t(u"Kids")}, {u"fill", _variant_t(LONG(4))}}), nullptr);
  EXPECT_EQ(doc.cropViews.back(), u"IMGM2|");
  EXPECT_NE(Object(*page, {{u"poses", _variant_t(u"Nothing")}, {u"fill", _variant_t(LONG(3))}}), nullptr);
  EXPECT_EQ(doc.cropViews.back(), u"IMGF|");
  // Without a fill the poses are the family's: the element's picture is made from the family's
  // posed image, and the bare element still shows the current layout image.
  doc.cropViews.clear();
  EXPECT_NE(Object(*page, {{u"poses", _variant_t(u"Kids")}}), nullptr);
  EXPECT_EQ(doc.cropViews, (std::vector<CString>{u"IMGM2|", u"IMGM|"}));
  EXPECT_EQ(Object(*page, {{u"poses", _variant_t(u"Nothing")}, {u"fill", _variant_t(LONG(4))}}), nullptr);
}

TEST_F(PackPageOwnerTest, FolderPagesTryOnlyTheFoldersPosesAndAnswerNoSubjectLabel) {
  Entry(u"folder", OBJECT_KIND_FOLDER, u"F1");
  doc.info.subjects[u"S2"].details = fakejob::Details{{u"hair", u"red"}};
  auto page = Page<CPackPageFolder>(u"folder");
  EXPECT_EQ(page->GetPageImageID(), u"IMGF");
  EXPECT_EQ(page->GetTitle(), u"Year 4: Portrait pack");
  doc.cropViews.clear();
  EXPECT_EQ(Object(*page, {{u"poses", _variant_t(u"Smile")}, {u"fill", _variant_t(LONG(3))}}), nullptr);
  EXPECT_NE(Object(*page, {{u"poses", _variant_t(u"Smile\t*")}, {u"fill", _variant_t(LONG(3))}}), nullptr);
  EXPECT_EQ(doc.cropViews.back(), u"IMGF|");
  EXPECT_NE(Object(*page, {{u"poses", _variant_t(u"Team")}, {u"fill", _variant_t(LONG(3))}}), nullptr);
  EXPECT_EQ(doc.cropViews.back(), u"IMGF2|");
  EXPECT_EQ(Text(*page, u"Ben", u"hair"), u"<false>");
  EXPECT_NE(Object(*page, {}, u"folder"), nullptr);
}

}  // namespace packpageitem_test
