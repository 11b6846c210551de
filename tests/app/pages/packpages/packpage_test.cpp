// The queue-entry page handle and the answers every pack page shares.
#include <gtest/gtest.h>

#include <stdexcept>

#include "packjob.h"
#include "pages/downloadpage.h"
#include "pages/imagepage.h"
#include "pages/packpagefamily.h"
#include "pages/packpagefolder.h"
#include "pages/packpageimage.h"
#include "pages/packpageitem.h"

namespace packpage_test {

using namespace packtest;

class PackPageFactoryTest : public PackJobTest {};

// Makes one entry per combination of page kind and object kind, then checks the dynamic type of
// the page inside the handle. The collage, group and composite entries go through the replaced
// makers; the others must yield the real classes.
TEST_F(PackPageFactoryTest, PageAndObjectKindsPickTheClass) {
  Entry(u"folder", OBJECT_KIND_FOLDER, u"F1");
  Entry(u"family", OBJECT_KIND_FAMILY, u"FA1");
  Entry(u"image", OBJECT_KIND_IMAGE, u"IMG1");
  Entry(u"collage", OBJECT_KIND_SUBJECT, u"S1").PageKind = QUEUE_PAGE_LIST;
  Entry(u"group", OBJECT_KIND_SUBJECT, u"S1").PageKind = QUEUE_PAGE_GROUP;
  Entry(u"composite", OBJECT_KIND_SUBJECT, u"S1").PageKind = QUEUE_PAGE_COMPOSITE;
  Entry(u"product", OBJECT_KIND_SUBJECT, u"S1").PageKind = QUEUE_PAGE_DIGITAL;
  // The sample pointer is always null and serves purely to carry the type to cast to.
  auto is = [this](const char16_t* key, auto* sample) {
    auto handle = Page<CPackPage>(key);
    return dynamic_cast<decltype(sample)>(handle->GetInnerPage().get()) != nullptr;
  };
  EXPECT_TRUE(is(u"E1", static_cast<CPackPageItem*>(nullptr)));
  EXPECT_TRUE(is(u"folder", static_cast<CPackPageFolder*>(nullptr)));
  EXPECT_TRUE(is(u"family", static_cast<CPackPageFamily*>(nullptr)));
  EXPECT_TRUE(is(u"image", static_cast<CPackPageImage*>(nullptr)));
  EXPECT_TRUE(is(u"product", static_cast<CImagePage*>(nullptr)));
  for (const char16_t* key : {u"collage", u"group", u"composite"})
    EXPECT_TRUE(is(key, static_cast<StandInPage*>(nullptr))) << CStringA(key).GetString();
  // Stops the test here if the count is wrong, because the lines below index the vector. Three
  // also shows that the product entry did not go through a maker. The order follows the key list
  // of the loop above.
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].kind, u"collage");
  EXPECT_EQ(made[1].kind, u"group");
  EXPECT_EQ(made[2].kind, u"composite");
  // Group and composite pages get the featured subject selected.
  EXPECT_EQ(made[1].page->selected, std::vector<CString>{u"S1"});
  EXPECT_EQ(made[2].page->selected, std::vector<CString>{u"S1"});
}

// The first two cases pair a valid page kind with an unhandled object kind; the third pairs an
// unhandled page kind with a valid object kind, so each message is tied to its own cause.
TEST_F(PackPageFactoryTest, UnknownKindsFailWithTheirTexts) {
  struct Case {
    int32_t pageKind, objectKind;
    const char* text;
  } cases[] = {{QUEUE_PAGE_OBJECT, 3, "Invalid object type in CPackPage::CPackPage()"},
               {QUEUE_PAGE_OBJECT, 5, "Invalid object type in CPackPage::CPackPage()"},
               {3, OBJECT_KIND_SUBJECT, "Invalid pack type in CPackPage::CPackPage()"}};
  for (const Case& c : cases) {
    Entry(u"bad", c.objectKind, u"X").PageKind = c.pageKind;
    try {
      // The exception must come from constructing the handle. Reaching the next line means nothing
      // was thrown, and the case text then says which one failed.
      Page<CPackPage>(u"bad");
      ADD_FAILURE() << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

// A handle that lost its inner page, as only a derived test class can make one.
class EmptyHandle : public CPackPage {
 public:
  explicit EmptyHandle(CPackPageDocument* document) : CPackPage(document) {}
};

TEST_F(PackPageFactoryTest, AHandleWithoutInnerPageAnswersInvalidFromForwardedOperations) {
  auto handle = MakePage<EmptyHandle>(&doc);
  // Each operation sits in its own callable so that one throwing does not keep the rest from being
  // tried.
  const std::function<void()> forwarded[] = {
      [&] { handle->GetDigest(); },           [&] { handle->GetTitle(); },
      [&] { handle->GetImage(0); },           [&] { handle->IsValid(); },
      [&] { handle->GetDesignOptions(); },    [&] { Text(*handle, nullptr, u"pose"); },
      [&] { handle->AddInfoSource(nullptr); }};
  for (const auto& call : forwarded) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "CPackPage is invalid");
    }
  }
  // The operations kept by the handle answer as the base does.
  EXPECT_FALSE(handle->NeedsVersionChoice());
  handle->SetSubject(u"S1");
  // Compares addresses: the handle must hand out the document's own design sets, not a copy.
  EXPECT_EQ(handle->GetDesignSets(), &doc.designs);
  std::set<CString> none;
  // Unlike the calls just above, this one does depend on the inner page, so it throws even with an
  // empty set.
  EXPECT_THROW(handle->GetImageIDSet(none), std::runtime_error);
}

// Tabulates when a digital entry is wrapped in a download page. With mode 1 the resolution
// decides: 0 leaves the page plain, while 72 or 300 wraps it. With mode 0 a size of 1024 by 768
// wraps it, and sizes of -1 do not. Mode 2 wraps with neither resolution nor size. The size also
// shows up in the title, as in "Image 1024:768".
TEST_F(PackPageFactoryTest, DigitalDeliveryWrapsAndTitlesTheImageProduct) {
  struct Case {
    int32_t pageKind, mode, dpi, size1, size2;
    bool wrapped;
    const char16_t* title;
  } cases[] = {
      {QUEUE_PAGE_OBJECT, 1, 300, 0, 0, true, nullptr},
      {QUEUE_PAGE_OBJECT, 1, 0, 0, 0, false, nullptr},
      {QUEUE_PAGE_DIGITAL, 2, 0, -1, -1, true, u"Image"},
      {QUEUE_PAGE_DIGITAL, 0, 0, -1, -1, false, u"Image"},
      {QUEUE_PAGE_DIGITAL, 1, 0, -1, -1, false, u"Image"},
      {QUEUE_PAGE_DIGITAL, 1, 72, -1, -1, true, u"Image"},
      {QUEUE_PAGE_DIGITAL, 0, 0, 1024, 768, true, u"Image 1024:768"},
  };
  for (const Case& c : cases) {
    // The same key is reused for all cases, and Entry leaves Digital alone, so both the page kind
    // and the whole Digital value are set anew before the handle is made.
    CQueueEntry& entry = Entry(u"digital", OBJECT_KIND_SUBJECT, u"S1");
    entry.PageKind = c.pageKind;
    entry.Digital = {c.mode, c.dpi, c.size1, c.size2, CString()};
    auto handle = Page<CPackPage>(u"digital");
    auto* download = dynamic_cast<CDownloadPage*>(handle->GetInnerPage().get());
    EXPECT_EQ(download != nullptr, c.wrapped) << c.mode << " " << c.dpi << " " << c.size1;
    // A null title marks the cases built from an ordinary object page, whose title is not under
    // test here.
    if (c.title) {
      EXPECT_EQ(handle->GetTitle(), c.title);
    }
    // For the titled cases the wrapper must contain an image page. The object case passes through
    // the second half of the condition, since its inner page is a pack page.
    if (download) {
      EXPECT_TRUE(dynamic_cast<CImagePage*>(download->GetInnerPage().get()) || !c.title);
    }
  }
}

// With a view of 11 by 8 the smaller side is 8, and half of it gives a square of 4 inches. The
// expected 4 by 3 result is the picture fitted into that square.
TEST_F(PackPageFactoryTest, ImageProductIsHalfTheSmallerViewSize) {
  Entry(u"product", OBJECT_KIND_SUBJECT, u"S1").PageKind = QUEUE_PAGE_DIGITAL;
  doc.viewWidth = 11;
  doc.viewHeight = 8;
  auto handle = Page<CPackPage>(u"product");
  const CPageDesignInfo info = handle->GetDesignInfo();
  // The portrait picture fills the height of the 4-inch square.
  EXPECT_EQ(info.units, yvoImage::Inch);
  EXPECT_DOUBLE_EQ(info.height, 4.0);
  EXPECT_DOUBLE_EQ(info.width, 3.0);
  // The entry names subject S1, yet the source key is the image: the product stands for S1's
  // picture IMG1.
  EXPECT_EQ(handle->GetSourceKey(), CTypedObjectID(OBJECT_KIND_IMAGE, u"IMG1"));
}

// Checks how an entry's version text reaches the makers: a group gets an index, a composite gets a
// key.
TEST_F(PackPageFactoryTest, GroupAndCompositeVersionsAndTheBaseAnswersOfTheHandle) {
  CQueueEntry& group = Entry(u"group", OBJECT_KIND_SUBJECT, u"S1");
  group.PageKind = QUEUE_PAGE_GROUP;
  group.GroupPageID = u"G1";
  group.Specialize = u"spec";
  group.Owner = {OBJECT_KIND_FOLDER, u"F1"};
  Page<CPackPage>(u"group");
  // The entry made above is changed in place and a second handle is built from it. No version gave
  // index 0, recorded as "0"; "Second" gives index 1, recorded as "1".
  group.Version = u"Second";
  Page<CPackPage>(u"group");
  CQueueEntry& composite = Entry(u"composite", OBJECT_KIND_SUBJECT, u"S1");
  composite.PageKind = QUEUE_PAGE_COMPOSITE;
  composite.CompositePageID = u"C1";
  composite.Version = u"Blue";
  auto handle = Page<CPackPage>(u"composite");
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].version, u"0");
  EXPECT_EQ(made[0].id, u"G1");
  EXPECT_EQ(made[0].specialize, u"spec");
  EXPECT_EQ(made[0].owner, CTypedObjectID(OBJECT_KIND_FOLDER, u"F1"));
  EXPECT_EQ(made[1].version, u"1");
  EXPECT_EQ(made[2].version, u"key-Blue");
  // The composite would ask for a version choice; the handle answers as the base does, and
  // keeps the subject to itself.
  EXPECT_TRUE(made[2].page->NeedsVersionChoice());
  EXPECT_FALSE(handle->NeedsVersionChoice());
  handle->SetSubject(u"S2");
  EXPECT_TRUE(made[2].page->subjectSet.IsEmpty());
}

// ----- common part ------------------------------------------------------------------------------

class PackPageCommonTest : public PackJobTest {};

// An unknown layout and an unknown item are reported with different texts, each ending in the name
// that was not found. In both cases construction succeeds and the problem shows through IsValid
// and GetProblemText.
TEST_F(PackPageCommonTest, UnknownLayoutOrItemMakesAnInvalidPageWithoutImage) {
  Entry(u"badlayout", OBJECT_KIND_SUBJECT, u"S1").Layout = u"Nowhere";
  auto page = Page<CPackPageItem>(u"badlayout");
  EXPECT_EQ(page->GetProblemText(), u"unknown layout page: Nowhere");
  EXPECT_FALSE(page->IsValid());
  EXPECT_EQ(page->GetImage(0), nullptr);
  EXPECT_TRUE(page->GetKey().IsEmpty());

  // The layout stays the valid L1 from Entry, so the missing item alone makes this page invalid.
  Entry(u"baditem", OBJECT_KIND_SUBJECT, u"S1").Item = u"Nothing";
  auto item = Page<CPackPageItem>(u"baditem");
  EXPECT_EQ(item->GetProblemText(), u"unknown layout item: Nothing");
  EXPECT_FALSE(item->IsValid());

  // The counterpart with a known layout and no item, showing that the empty key above comes from
  // the failure.
  auto good = Page<CPackPageItem>(u"E1");
  EXPECT_TRUE(good->IsValid());
  EXPECT_EQ(good->GetKey(), u"L1");
  EXPECT_EQ(good->GetDesignName(), u"Portrait pack");
  EXPECT_EQ(good->GetProductKeyText(), u"K-L1");
  EXPECT_EQ(good->GetPackFifthText(), u"P5");
  EXPECT_EQ(good->GetPackSixthText(), u"S6");
}

TEST_F(PackPageCommonTest, PreviewImageSetFallsBackWhenTheLayoutHasNone) {
  // Set kind 1 is asked for while L1 lacks the preview set, so the page settles on 0.
  EXPECT_EQ(Page<CPackPageItem>(u"E1", 1)->GetImageSetKind(), 0);
  doc.layouts[u"L1"]->sets.insert(Preview);
  EXPECT_EQ(Page<CPackPageItem>(u"E1", 1)->GetImageSetKind(), 1);
  // Adding the preview set does not help a request for kind 2, which still falls back to 0.
  EXPECT_EQ(Page<CPackPageItem>(u"E1", 2)->GetImageSetKind(), 0);
}

// The package and product fields put the code in brackets before the name: "P1" and "Gold" give
// "[P1] Gold". If either part is empty, the other stands alone with no extra space. The upper-case
// PACKAGE case shows that field names are matched without regard to case.
TEST_F(PackPageCommonTest, PackFieldsOfADatabaseJob) {
  CQueueEntry& entry = doc.entries[u"E1"];
  struct Case {
    const char16_t *code, *name, *field, *expected;
  } cases[] = {
      {u"P1", u"", u"package", u"[P1]"},          {u"", u"Gold", u"package", u"Gold"},
      {u"P1", u"Gold", u"PACKAGE", u"[P1] Gold"}, {u"P1", u"Gold", u"packagecode", u"P1"},
      {u"P1", u"Gold", u"packagetitle", u"Gold"}, {u"X9", u"", u"product", u"[X9]"},
      {u"", u"8x10", u"product", u"8x10"},        {u"X9", u"8x10", u"productdescription", u"8x10"},
  };
  for (const Case& c : cases) {
    // One pair of values feeds both the package and the product members, so a single table can
    // cover the two families of fields.
    entry.PackageCode = entry.ProductCode = c.code;
    entry.PackageName = entry.ProductDescription = c.name;
    auto page = Page<CPackPageItem>(u"E1");
    EXPECT_EQ(Text(*page, nullptr, c.field), c.expected) << CStringA(c.field).GetString();
  }
  entry.OrderKey = u"ORD7";
  entry.CustomerID = u"CUST";
  auto page = Page<CPackPageItem>(u"E1");
  EXPECT_EQ(Text(*page, nullptr, u"orderkey"), u"ORD7");
  EXPECT_EQ(Text(*page, nullptr, u"customerkey"), u"CUST");
  EXPECT_EQ(Text(*page, nullptr, u"order-thisorder"), u"summary ORD7");
  // The code X9 and the name 8x10 are left over from the last case of the table; reordering the
  // cases would change what is expected here and on the next line.
  EXPECT_EQ(Text(*page, u"product", u"code"), u"X9");
  EXPECT_EQ(Text(*page, u"Product", u"name"), u"8x10");
  // A job file answers none of the job-database names.
  doc.info.database = false;
  EXPECT_EQ(Text(*Page<CPackPageItem>(u"E1"), nullptr, u"orderkey"), u"<false>");
}

// Set names are compared without regard to case, so "spring" matches both Spring and SPRING. Their
// orders A1 and B2 are joined with " / ", and C3 is left out because it belongs to Autumn.
TEST_F(PackPageCommonTest, OrderSetFieldJoinsSetsNamedAlikeAndRefusesMalformedNames) {
  doc.orderSets = {{u"SET1", u"Spring"}, {u"SET2", u"SPRING"}, {u"SET3", u"Autumn"}};
  doc.info.preOrders[u"2:S1"] = {
      {u"SET1", u"A1", u"", u"", {}}, {u"SET2", u"B2", u"", u"", {}}, {u"SET3", u"C3", u"", u"", {}}};
  auto page = Page<CPackPageItem>(u"E1");
  EXPECT_EQ(Text(*page, nullptr, u"order(spring)"), u"sql A1 / sql B2");
  // A well-formed name with an unknown set is answered with empty text, whereas the malformed
  // names below are refused outright.
  EXPECT_EQ(Text(*page, nullptr, u"order(Winter)"), u"");
  // The word before the parenthesis is case-sensitive, unlike the set name inside it.
  EXPECT_EQ(Text(*page, nullptr, u"Order(spring)"), u"<false>");
  EXPECT_EQ(Text(*page, nullptr, u"order(spring"), u"<false>");
  EXPECT_EQ(Text(*page, nullptr, u"order-defaultset"), u"sql ");
}

// The order is in the document from the start, but the page answers the order qualifier once its
// entry carries the matching OrderKey; before that the lookup is refused.
TEST_F(PackPageCommonTest, OrderAndOrderItemQualifiersReachTheirSources) {
  COrder order;
  order.OrderKey = u"ORD7";
  doc.info.orders[u"ORD7"] = order;
  CQueueEntry& entry = doc.entries[u"E1"];
  auto without = Page<CPackPageItem>(u"E1");
  EXPECT_EQ(Text(*without, u"order", u"key"), u"<false>");
  entry.OrderKey = u"ORD7";
  entry.OrderItemKey = u"ITEM1";
  auto page = Page<CPackPageItem>(u"E1");
  EXPECT_EQ(Text(*page, u"order", u"key"), u"ORD7");
  EXPECT_EQ(Text(*page, u"other", u"key"), u"<false>");
  // The counter is read just before the lookup so that earlier reads do not count. The returned
  // text is ignored; a higher count is the proof that the qualifier reached the order item.
  const size_t reads = doc.info.itemReads;
  Text(*page, u"orderitem", u"itemkey");
  EXPECT_GT(doc.info.itemReads, reads);
}

TEST_F(PackPageCommonTest, CorrectionsImageFieldsAndRelativeGraphics) {
  doc.info.images[u"IMG1"].corrections = CColorCorrect(1, -2, 0, 3, -4, 5);
  // Mixes both kinds of separator, so the file name must be cut after the last one whichever it
  // is.
  doc.info.images[u"IMG1"].file = u"C:\\photos\\day1/IMG1.jpg";
  doc.info.images[u"IMG1"].tag = u"T7";
  auto page = Page<CPackPageItem>(u"E1");
  EXPECT_EQ(page->GetCorrectionsText(), u"I+3/C-4/R+1/G-2/B0/S+5");
  EXPECT_EQ(Text(*page, u"image", u"corrections"), u"I+3/C-4/R+1/G-2/B0/S+5");
  EXPECT_EQ(Text(*page, u"image", u"filename"), u"IMG1.jpg");
  EXPECT_EQ(Text(*page, u"image", u"no"), u"1");
  EXPECT_EQ(page->GetImageTagText(), u"T7");
  EXPECT_EQ(Text(*page, u"pack", u"layout"), u"Portrait pack");

  // ".\" names resolve against the folder of the pack's path (image pack pages ask for them).
  Entry(u"image", OBJECT_KIND_IMAGE, u"IMG1");
  auto image = Page<CPackPageImage>(u"image");
  _variant_t value;
  // Building pages may already have asked for documents, so the record is emptied to leave just
  // the requests of the next lookup.
  doc.info.documentAsks.clear();
  image->LookupField(nullptr, u".\\logo.png", 0, &value, 1);
  // Other requests may be recorded too; it is enough that one of them has the resolved path and
  // mode 1.
  bool asked = false;
  for (const auto& ask : doc.info.documentAsks)
    asked = asked || (ask.name == u"C:\\designs\\packs\\logo.png" && ask.mode == 1);
  EXPECT_TRUE(asked);
}

// Spells out the byte layout each page class hashes, so a change in field order, separators or
// text encoding fails here. The class prefix comes first and keeps pages of different classes
// apart even when their fields agree.
TEST_F(PackPageCommonTest, DigestsEqualTheHandComputedBytes) {
  CQueueEntry& entry = doc.entries[u"E1"];
  entry.Owner = {OBJECT_KIND_FOLDER, u"F1"};
  entry.Item = u"P1";
  entry.View = u"Close";
  entry.BackgroundID = u"BG";
  // The part shared by all four classes: owner kind and id with no comma between them, then
  // layout, item and a four-byte zero, each followed by a comma.
  const std::string common =
      Int32(1) + Wide(u"F1") + "," + Wide(u"L1") + "," + Wide(u"P1") + "," + Int32(0) + ",";
  // Writes kind, comma, count, then the names with a comma after each, and a semicolon to close
  // the group. Nothing separates the count from the first name. For kind 2 that is 2, a comma, 3,
  // then A, B and Smile.
  auto poses = [](std::vector<std::pair<int, std::vector<std::u16string>>> kinds) {
    std::string out;
    for (const auto& [kind, names] : kinds) {
      out += Int32(kind) + "," + Int32(int32_t(names.size()));
      for (const auto& name : names) out += Wide(name) + ",";
      out += ";";
    }
    return out;
  };
  // The poses are gathered from all images of an owner and sorted. S1 gets A from IMG1 and B and
  // Smile from IMG2, and its folder gets "*", Class and Team from two images. All three groups
  // appear because S1 has both a folder and a family.
  const std::string item =
      Narrow("packpageitem/") + common + Wide(u"S1") + "," + Wide(u"IMG1") + "," + Wide(u"Close") + "," +
      Wide(u"BG") + "," + Wide(u"F1") + "," + Wide(u"FA1") + "," +
      poses({{1, {u"*", u"Class", u"Team"}}, {2, {u"A", u"B", u"Smile"}}, {4, {u"Fam", u"Kids"}}});
  EXPECT_EQ(Page<CPackPageItem>(u"E1")->GetDigest(), Md5Of(item));

  // The earlier entry reference is still used below for its owner, so the fake document's
  // container must keep references valid when a key is added.
  CQueueEntry& family = Entry(u"family", OBJECT_KIND_FAMILY, u"FA1");
  family.Owner = entry.Owner;
  family.Item = u"P1";
  // The three commas close the image field and two empty ones, the view and background this entry
  // does not set. The folder follows, and the poses cover just the folder and the family.
  const std::string familyBytes = Narrow("packpagefamily/") + common + Wide(u"FA1") + "," + Wide(u"IMGM") +
                                  ",,," + Wide(u"F1") + "," +
                                  poses({{1, {u"*", u"Class", u"Team"}}, {4, {u"Fam", u"Kids"}}});
  EXPECT_EQ(Page<CPackPageFamily>(u"family")->GetDigest(), Md5Of(familyBytes));

  CQueueEntry& folder = Entry(u"folder", OBJECT_KIND_FOLDER, u"F1");
  folder.Owner = entry.Owner;
  folder.Item = u"P1";
  // A folder page has no enclosing folder to write, so the poses follow directly after the empty
  // view and background.
  const std::string folderBytes = Narrow("packpagefolder/") + common + Wide(u"F1") + "," + Wide(u"IMGF") +
                                  ",,," + poses({{1, {u"*", u"Class", u"Team"}}});
  EXPECT_EQ(Page<CPackPageFolder>(u"folder")->GetDigest(), Md5Of(folderBytes));

  CQueueEntry& image = Entry(u"image", OBJECT_KIND_IMAGE, u"IMG2");
  image.Owner = entry.Owner;
  image.Item = u"P1";
  // An image page ends after the empty fields and hashes no poses at all.
  EXPECT_EQ(Page<CPackPageImage>(u"image")->GetDigest(),
            Md5Of(Narrow("packpageimage/") + common + Wide(u"IMG2") + ",,,"));
}

// The first four bytes are printed in reverse, the next two pairs are each swapped, and the
// remaining eight keep their order: 00 01 02 03 becomes 03020100, 04 05 becomes 0504 and 06 07
// becomes 0706. The last byte, AB, shows that hex letters are upper case.
TEST_F(PackPageCommonTest, PageKeysAreThe32CharacterText) {
  CPageDigest digest;
  for (int i = 0; i < 16; ++i) digest[size_t(i)] = BYTE(i == 15 ? 0xAB : i);
  EXPECT_EQ(CPackPage_::FormatPageKey(digest), u"030201000504070608090A0B0C0D0EAB");
}

// Two subjects on the same plate lead to the same group G1, so each handle makes its own nested
// page, but the pages share a digest. The registry passed to both collections is what connects
// them.
TEST_F(PackPageCommonTest, CollectingImagesSharesNestedPagesAndFillsLayoutsForCollection) {
  doc.entries[u"E1"].Item = u"P1";
  Entry(u"E2", OBJECT_KIND_SUBJECT, u"S2").Item = u"P1";
  doc.groups[u"S1|Class"] = u"G1";
  doc.groups[u"S2|Class"] = u"G1";
  doc.nestedNodes = {{2, u"Class", {}, {}}};
  // This element asks for pose B. S1 has it on IMG2, which is why that image joins the first set;
  // S2's image has no poses, so the second set gains nothing from it.
  doc.elements[u"L1"] = {FillAsk{{{u"poses", _variant_t(u"B")}}, CString(), false}};

  CPageImageRegistry registry;
  std::set<CString> first, second;
  auto one = Page<CPackPage>(u"E1");
  auto two = Page<CPackPage>(u"E2");
  one->CollectImages(first, registry);
  two->CollectImages(second, registry);
  ASSERT_EQ(made.size(), 2u);
  // Both nested pages have the same digest: the registry collects it once.
  EXPECT_EQ(made[0].page->collects + made[1].page->collects, 1);
  EXPECT_EQ(first, (std::set<CString>{u"IMG1", u"IMG2", u"NESTED"}));
  // NESTED must be present here although the nested page was collected once in total: the second
  // handle gets that result through the registry.
  EXPECT_EQ(second, (std::set<CString>{u"IMG3", u"NESTED"}));
  // The layouts were filled for collection, and the filled elements answered no picture.
  int collectionFills = 0;
  for (const FillRecord& fill : doc.fills) {
    // Other fills may be recorded as well; flag value 2 marks the ones done for collecting images.
    if (fill.flags != 2) continue;
    ++collectionFills;
    ASSERT_EQ(fill.answers.size(), 1u);
    EXPECT_EQ(fill.answers[0], nullptr);
  }
  EXPECT_EQ(collectionFills, 2);
  // A page seen again comes from the registry without another filling.
  const size_t fills = doc.fills.size();
  std::set<CString> again;
  // This is a new handle for an unchanged entry, so its digest equals that of the first. The
  // registry must be found by digest and not by page object.
  Page<CPackPage>(u"E1")->CollectImages(again, registry);
  EXPECT_EQ(again, first);
  EXPECT_EQ(doc.fills.size(), fills);
  EXPECT_EQ(registry.count(CPackPage_::FormatPageKey(one->GetDigest())), 1u);
}

// The layout contributes 4.0 and 1.0. The nested page sits at 0.5 with a width of 2, which adds
// its edges 0.5 and 2.5, and its own cut at 1.0 moves to 1.5. The result must be sorted, since the
// layout's marks are given out of order.
TEST_F(PackPageCommonTest, DesignOptionsAppendNestedCutsAndSort) {
  doc.layouts[u"L1"]->cutMarks.marks = {{4.0, true, false}, {1.0, true, false}};
  doc.entries[u"E1"].Item = u"P1";
  doc.groups[u"S1|Class"] = u"G1";
  CPackNestedNode node{2, u"Class", {}, {yvoImage::Inch, 0.5, 1, 2, 3, 0, 0}};
  doc.nestedNodes = {node};
  auto page = Page<CPackPageItem>(u"E1");
  // Forces the nested page to be made first; until then made is empty and the next line would
  // index past its end.
  page->GetNestedPages();
  made[0].page->options.cuts->push_back(1.0);
  const CDesignOptions options = page->GetDesignOptions();
  EXPECT_EQ(*options.cuts, (std::vector<double>{0.5, 1.0, 1.5, 2.5, 4.0}));
}

// ----- image pack page --------------------------------------------------------------------------

class PackPageImageTest : public PackJobTest {};

// The title starts with "#2", built from the image index, while the tag is the placeholder "-",
// and with the tag itself once that is "Front". A chosen item is appended after a slash. The typed
// key is the entry's owner if it has one, otherwise the image.
TEST_F(PackPageImageTest, TitleTypedKeyAndName) {
  Entry(u"image", OBJECT_KIND_IMAGE, u"IMG2");
  doc.info.images[u"IMG2"].folder = u"F1";
  auto page = Page<CPackPageImage>(u"image");
  EXPECT_EQ(page->GetTitle(), u"#2 Portrait pack");
  EXPECT_EQ(page->GetTypedKey(), CTypedObjectID(OBJECT_KIND_IMAGE, u"IMG2"));
  EXPECT_EQ(page->GetKindSet(), std::set<int32_t>{1});
  doc.info.images[u"IMG2"].tag = u"Front";
  doc.entries[u"image"].Item = u"P1";
  doc.entries[u"image"].Owner = {OBJECT_KIND_SUBJECT, u"S1"};
  page = Page<CPackPageImage>(u"image");
  EXPECT_EQ(page->GetTitle(), u"Front: Portrait pack / Eight up");
  EXPECT_EQ(page->GetTypedKey(), CTypedObjectID(OBJECT_KIND_SUBJECT, u"S1"));
  // An owner without a kind does not count even though its id is filled in, so the key falls back
  // to the image.
  doc.entries[u"image"].Owner = {OBJECT_KIND_NONE, u"S1"};
  EXPECT_EQ(Page<CPackPageImage>(u"image")->GetTypedKey(), CTypedObjectID(OBJECT_KIND_IMAGE, u"IMG2"));

  struct Case {
    const char16_t *first, *last, *expected;
  } names[] = {{u"Ann", u"", u"Ann "}, {u"", u"Lee", u"Lee"}, {u"Ann", u"Lee", u"Ann Lee"}};
  // The space follows a non-empty first name whether or not a last name comes after it, so "Ann"
  // alone yields "Ann " while "Lee" alone has no leading space.
  for (const Case& c : names) {
    doc.info.images[u"IMG2"].details = fakejob::Details{{u"firstname", c.first}, {u"lastname", c.last}};
    EXPECT_EQ(Text(*Page<CPackPageImage>(u"image"), nullptr, u"name"), c.expected);
  }
}

// The views attribute is a tab-separated list tried in order, and its names may be quoted. The
// fake document records each crop as image id, bar, view id, which shows the view that was picked.
TEST_F(PackPageImageTest, ViewsHandOnTheMatchOrTheLastFieldAndItemsExpandOnlyWhenUnknown) {
  Entry(u"image", OBJECT_KIND_IMAGE, u"IMG2");
  doc.info.images[u"IMG2"].tag = u"Item2";
  auto page = Page<CPackPageImage>(u"image");
  doc.cropViews.clear();
  // "Nope" matches no view, so the search moves on to the quoted "Wide", which is V2.
  EXPECT_NE(Object(*page, {{u"views", _variant_t(u"Nope\t\"Wide\"")}, {u"fill", _variant_t(LONG(1))}}),
            nullptr);
  EXPECT_EQ(doc.cropViews.back(), u"IMG2|V2");
  // With no match at all a picture is still delivered; the crop is recorded with an empty view id.
  EXPECT_NE(Object(*page, {{u"views", _variant_t(u"Nope\tGone")}, {u"fill", _variant_t(LONG(1))}}), nullptr);
  EXPECT_EQ(doc.cropViews.back(), u"IMG2|");

  // An item named literally is used as it stands; a token is expanded when the literal is unknown.
  auto item1 = Object(*page, {{u"fill", _variant_t(LONG(2))}, {u"item", _variant_t(u"Item1")}});
  ASSERT_NE(item1, nullptr);
  // Asking again for the same item must return the identical object, not an equal one.
  EXPECT_EQ(Object(*page, {{u"fill", _variant_t(LONG(2))}, {u"item", _variant_t(u"Item1")}}), item1);
  // No plate has the literal name "@imagetag", so the token is expanded to the image's tag, set to
  // "Item2" above, and that plate is used.
  EXPECT_NE(Object(*page, {{u"fill", _variant_t(LONG(2))}, {u"item", _variant_t(u"@imagetag")}}), nullptr);
  EXPECT_EQ(page->GetUsedDesigns(), (std::set<CString>{u"Item1", u"Item2"}));
  // Neither the literal text nor its expansion leads to a plate here, so the request is refused
  // and the helper returns null.
  EXPECT_EQ(Object(*page, {{u"fill", _variant_t(LONG(2))}, {u"item", _variant_t(u"@?none")}}), nullptr);
}

}  // namespace packpage_test
