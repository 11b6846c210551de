/*
 * Checks what an order source and an order item source answer over an in-memory document that the
 * fixture fills with one order of three items. A source is built from the document and a key such
 * as o:ORD-1 or i:K-1 and questioned through Ask, which gives nullopt where there is no answer.
 * Text fields are compared as strings, while pictures are judged by the log the document keeps of
 * the steps that built them. Tests that change the stored order build a new source afterwards.
 */
#include "pages/infosource/orderinfosource.h"

#include <gtest/gtest.h>

#include "pages/infosource/orderiteminfosource.h"
#include "recordjob.h"

using fakejob::Ask;
using fakejob::Document;
using Answer = std::optional<std::u16string>;

namespace {

COrderItem Item(const CString& key, int kind, const CString& target, const CString& code, const CString& name,
                int copies) {
  COrderItem item(key, u"ORD-1", kind, target, u"", u"", code, name, u"", u"", copies);
  return item;
}

// An image entry is added if either the image or the background is given; with both empty the
// product is still appended, with no entry.
void AddProduct(COrderItem& item, const CString& code, const CString& description, const CString& image,
                const CString& background) {
  CSharedList<COrderComponentImage> images;
  if (!image.IsEmpty() || !background.IsEmpty()) images.Append(COrderComponentImage(1, image, background));
  item.m_components.Append(COrderComponent(u"", code, description, u"", u"", images, 1, 0));
}

class OrderSources : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    fakejob::FillJob(doc);
    // Image 101 has a background of its own, which the picture test without products relies on.
    doc.images[u"101"].background = u"b2";
    doc.backgrounds[u"b1"] = {u"BG1", u"Blue sky"};
    doc.backgrounds[u"b2"] = {u"BG2", u"Grey"};
    doc.composites[u"c1"] = {u"CMP", u"Class 4B"};
    doc.groups[u"g1"] = {u"GRP", u"Choir"};

    COrder order(2, 0, u"ORD-1", u"CUST", CTypedObjectID());
    order.Firstname = u"Eva";
    order.Lastname = u"Berg";
    // The line feed matters: address returns it as \r and addressline as a comma and a space.
    order.Address = u"1 Main St\nSpringfield";
    order.Notes = u"Back door\nafter 5";
    // These three give the cost field: 20 + 5 - 2.5 = 22.50.
    order.ProductsCost = 20;
    order.PostageCost = 5;
    order.Discount = 2.5;
    // The three items differ in the kind of target: a subject, a family and a folder. The first
    // two share package P1 and image K100 but use backgrounds BG1 and BG2, so a picture log shows
    // which item it came from.
    COrderItem first = Item(u"K-1", ORDER_OWNER_SUBJECT, u"S-10", u"P1", u"Portrait pack", 1);
    AddProduct(first, u"8x10", u"Print 8x10", u"K100", u"BG1");
    AddProduct(first, u"W", u"Wallets", u"K101", u"");
    COrderItem second = Item(u"K-2", ORDER_OWNER_FAMILY, u"FAM-20", u"P1", u"Portrait pack", 2);
    AddProduct(second, u"5x7", u"Print 5x7", u"K100", u"BG2");
    COrderItem third = Item(u"K-3", ORDER_OWNER_FOLDER, u"F-4B", u"G1", u"Group", 1);
    AddProduct(third, u"GRP", u"Group print", u"K102", u"");
    order.m_items.Append(first);
    order.m_items.Append(second);
    order.m_items.Append(third);
    doc.orders[u"ORD-1"] = order;
  }

  // Edits an item in place inside the stored order; the cast is needed because Items() is const
  // here. The index has to be within 0 to 2.
  COrderItem& StoredItem(int index) {
    auto& items = const_cast<std::vector<COrderItem>&>(doc.orders[u"ORD-1"].m_items.Items());
    return items[size_t(index)];
  }

  Document doc;
};

// ---- order ------------------------------------------------------------------------------

TEST_F(OrderSources, OrderFields) {
  // Lists gathered over the items are sorted and free of repeats: K100 is used by two items, yet
  // its file appears once in images.
  COrderInfoSource source(&doc, u"o:ORD-1");
  struct Case {
    const char16_t* name;
    const char16_t* text;
  } cases[] = {{u"key", u"ORD-1"},
               {u"name", u"Eva Berg"},
               {u"FirstName", u"Eva"},
               {u"address", u"1 Main St\rSpringfield"},
               {u"addressline", u"1 Main St, Springfield"},
               {u"notes", u"Back door\rafter 5"},
               {u"commentsline", u"Back door, after 5"},
               {u"zip", u""},
               {u"cost", u"22.50"},
               {u"source", u"online"},
               {u"destination", u"fulfill"},
               {u"shootkeys", u"F-4B; FAM-20; S-10"},
               {u"homefolders", u"Class 4B"},
               {u"images", u"GROUP; IMG_0002; IMG_0007"},
               {u"backgrounds", u"Blue sky; Grey"},
               {u"datetimez", u"1899-12-30T00:00:00Z"}};
  // The message copies four characters of the name. The shortest names, key and zip, have three
  // plus the terminator, so the range stays inside the literal.
  for (const Case& c : cases)
    EXPECT_EQ(Ask(source, nullptr, c.name), Answer(c.text)) << std::string(c.name, c.name + 4);
  EXPECT_EQ(Ask(source, u"order", u"key"), Answer(u"ORD-1"));
  EXPECT_EQ(Ask(source, nullptr, u"key", 1), std::nullopt);
}

TEST_F(OrderSources, SourceAndDestinationByType) {
  struct Case {
    int type;
    const char16_t* source;
    const char16_t* destination;
  } cases[] = {{0, u"paper", u"preorder"},    {1, u"online", u"preorder"},  {2, u"online", u"fulfill"},
               {3, u"frontend", u"preorder"}, {4, u"frontend", u"fulfill"}, {5, nullptr, u"preorder"},
               {6, nullptr, u"fulfill"}};
  // Types 1 and 2 share one source, as do 3 and 4, while the destination is fulfill for 2, 4 and 6
  // and preorder for the others.
  for (const Case& c : cases) {
    doc.orders[u"ORD-1"].Source = c.type;
    doc.documentAsks.clear();
    COrderInfoSource source(&doc, u"o:ORD-1");
    EXPECT_EQ(Ask(source, nullptr, u"source"), c.source ? Answer(c.source) : std::nullopt) << c.type;
    EXPECT_EQ(Ask(source, nullptr, u"destination"), Answer(c.destination)) << c.type;
    if (!c.source) {
      // The log was cleared for this type and both fields have been asked since, so a single entry
      // means that the destination was settled without the document.
      ASSERT_EQ(doc.documentAsks.size(), 1u) << "the document answers a source it does not know";
      EXPECT_EQ(doc.documentAsks[0].flags, 0);
    }
  }
}

TEST_F(OrderSources, IndexOfTheElementPicksTheItemsPicture) {
  COrderInfoSource source(&doc, u"o:ORD-1");
  struct Case {
    // The index counts from 1, with or without a leading #. For three items 0, 4, -1 and plain
    // words give no answer.
    const char16_t* index;
    bool answers;
  } cases[] = {{u"#2", true}, {u"2", true}, {u"0", false}, {u"4", false}, {u"-1", false}, {u"abc", false}};
  for (const Case& c : cases) {
    // The attributes travel as the untyped context pointer, so they have to stay alive during the
    // call.
    CElementAttributes attributes{{CString(u"index"), _variant_t(_bstr_t(c.index))}};
    doc.log.clear();
    _variant_t value;
    EXPECT_EQ(source.GetValue(&attributes, nullptr, u"", 0, &value, 1), c.answers)
        << std::u16string(c.index).size();
    if (c.answers) {
      EXPECT_EQ(value.vt, VT_UNKNOWN);
      // The second item is the family's; its first entry holds image K100 over background BG2.
      EXPECT_EQ(doc.log, (std::vector<CString>{u"rendition 2 100", u"mask 100", u"background 2 b2",
                                               u"crop 100 view ''"}));
    }
  }
  _variant_t value;
  EXPECT_FALSE(source.GetValue(nullptr, nullptr, u"", 0, &value, 1)) << "no element, no index";
}

TEST_F(OrderSources, ItemsListAnswerOfEveryItem) {
  COrderInfoSource source(&doc, u"o:ORD-1");
  // Two items have P1, which is listed once. The answers are sorted as text, so G1 comes first
  // although its item is last.
  EXPECT_EQ(Ask(source, u"items", u"packagecode"), Answer(u"G1; P1"));
  EXPECT_EQ(Ask(source, u"items", u"copies"), Answer(u"1; 2"));
  EXPECT_EQ(Ask(source, u"items", u"shootkey"), Answer(u"F-4B; FAM-20; S-10"));
  EXPECT_EQ(Ask(source, u"items", u"shootname"), Answer(u"4B by details; Anna Berg; Berg"));
  EXPECT_EQ(Ask(source, u"items", u"copies", 1), std::nullopt);
  // An item without products answers an empty text, which sorts first.
  StoredItem(2).m_components.Clear();
  COrderInfoSource emptyFirst(&doc, u"o:ORD-1");
  // The empty text is kept as an entry, hence the leading semicolon. Products within one item are
  // joined by commas, items by semicolons.
  EXPECT_EQ(Ask(emptyFirst, u"items", u"productcodes"), Answer(u"; 5x7; 8x10,W"));
}

TEST_F(OrderSources, OptionalMarkerIsNeverAnswered) {
  COrderInfoSource source(&doc, u"o:ORD-1");
  // Without the flag both of these fields are answered, so it is the flag that stops them; the
  // quoted flag below changes nothing.
  EXPECT_EQ(Ask(source, nullptr, u"key", 0, kFieldOptional), std::nullopt);
  EXPECT_EQ(Ask(source, u"items", u"copies", 0, kFieldOptional), std::nullopt);
  EXPECT_EQ(Ask(source, nullptr, u"key", 0, kFieldQuoted), Answer(u"ORD-1"));
}

TEST_F(OrderSources, WalkOverTheItems) {
  COrderInfoSource source(&doc, u"o:ORD-1");
  EXPECT_TRUE(source.IsMultiple());
  // Before the first move there is no current item, so the item qualifier has nothing to refer to.
  EXPECT_EQ(Ask(source, u"item", u"packagecode"), std::nullopt);
  std::vector<std::u16string> codes;
  source.MoveFirst();
  while (source.MoveNext()) codes.push_back(*Ask(source, u"item", u"copies"));
  // A walk keeps the stored order and its repeats, unlike the merged lists behind the items
  // qualifier.
  EXPECT_EQ(codes, (std::vector<std::u16string>{u"1", u"2", u"1"}));
  EXPECT_EQ(Ask(source, u"item", u"copies"), std::nullopt);
  // The false that ended the loop is not final here: this move lands on the first item again,
  // while the NameList walk in infosource_test.cpp stays at its end.
  EXPECT_TRUE(source.MoveNext()) << "a further move starts again";
  EXPECT_EQ(Ask(source, u"item", u"packagename"), Answer(u"Portrait pack"));
  source.ReleaseCurrent();
  EXPECT_EQ(Ask(source, u"item", u"packagename"), std::nullopt);
}

TEST_F(OrderSources, UnknownOrder) {
  COrderInfoSource unknown(&doc, u"o:NONE");
  // An unknown key behaves as an order with empty fields, so key and cost are still answered. An
  // empty key gives no answer for key.
  EXPECT_EQ(Ask(unknown, nullptr, u"key"), Answer(u""));
  EXPECT_EQ(Ask(unknown, nullptr, u"cost"), Answer(u"0.00"));
  EXPECT_FALSE(unknown.MoveNext());
  COrderInfoSource empty(&doc, u"");
  EXPECT_EQ(Ask(empty, nullptr, u"key"), std::nullopt);
  // The whole part counts days from 1899-12-30, so 46085 is 2026-03-04, and the fraction .25 is a
  // quarter of a day, 06:00.
  EXPECT_EQ(FormatOrderDateTimeZ(46085.25), CString(u"2026-03-04T06:00:00Z"));
}

// ---- order item -------------------------------------------------------------------------

TEST_F(OrderSources, ItemDescription) {
  // The text is built as code, colon, name, then the composite's or group's name, then the copies
  // if more than one, then the item key and the person in brackets. The codes in the options are
  // resolved to names, CMP to Class 4B, and a composite wins even if the group is written first.
  struct Case {
    int copies;
    const char16_t* options;
    bool identified;
    const char16_t* text;
  } cases[] = {
      {1, u"", false, u"P1: Portrait pack - K-1"},
      {2, u"", false, u"P1: Portrait pack x2 - K-1"},
      {3, u"<composite>CMP</composite>", false, u"P1: Portrait pack - Class 4B x3 - K-1"},
      {1, u"<group>GRP</group><composite>CMP</composite>", false, u"P1: Portrait pack - Class 4B - K-1"},
      {1, u"<group>GRP</group>", false, u"P1: Portrait pack - Choir - K-1"},
      {1, u"", true, u"P1: Portrait pack - K-1 (Berg, Anna)"},
  };
  for (const Case& c : cases) {
    COrderItem& item = StoredItem(0);
    // All three fields are set in each round, because the stored item carries over from the case
    // before.
    item.Copies = c.copies;
    item.PackageOptions = c.options;
    item.m_identification =
        c.identified ? std::make_shared<COrderItemIdentifiySubject>(u"Berg", u"Anna", u"", u"", u"")
                     : nullptr;
    COrderItemInfoSource source(&doc, u"i:K-1");
    EXPECT_EQ(Ask(source, nullptr, u"description"), Answer(c.text));
  }
}

TEST_F(OrderSources, ItemFields) {
  // Names without a qualifier reach past the item to its target: key gives S-10 and not the item's
  // K-1. A name may carry a further qualifier of its own, so shootitem with folder:name leads from
  // the target on to its folder.
  COrderItemInfoSource source(&doc, u"i:K-1");
  struct Case {
    const char16_t* qualifier;
    const char16_t* name;
    const char16_t* text;
  } cases[] = {{nullptr, u"packagecode", u"P1"},
               {u"orderitem", u"PackageName", u"Portrait pack"},
               {nullptr, u"copies", u"1"},
               {nullptr, u"productcodes", u"8x10,W"},
               {nullptr, u"productdescriptions", u"Print 8x10,Wallets"},
               {nullptr, u"homefolder", u"Class 4B"},
               {nullptr, u"images", u"IMG_0002; IMG_0007"},
               {nullptr, u"backgrounds", u"Blue sky"},
               {nullptr, u"key", u"S-10"},
               {nullptr, u"grade", u"4"},
               {nullptr, u"addressline", u"1 Main St, Springfield"},
               {u"order", u"key", u"ORD-1"},
               {u"shoot", u"name", u"Anna Berg"},
               {u"shootitem", u"folder:name", u"4B by details"},
               {u"shoot", u"\"family\":key", u"FAM-20"},
               {u"folder", u"room", u"12"}};
  for (const Case& c : cases)
    EXPECT_EQ(Ask(source, c.qualifier, c.name), Answer(c.text)) << std::string(c.name, c.name + 4);
}

TEST_F(OrderSources, HomeFolderOfAFolderItemIsNotAnswered) {
  COrderItemInfoSource folderItem(&doc, u"i:K-3");
  // Cleared after construction, so that only what the lookup itself asks is counted.
  doc.documentAsks.clear();
  EXPECT_EQ(Ask(folderItem, nullptr, u"homefolder"), std::nullopt);
  EXPECT_TRUE(doc.documentAsks.empty()) << "neither the target nor the order is asked";
  COrderItemInfoSource familyItem(&doc, u"i:K-2");
  EXPECT_EQ(Ask(familyItem, nullptr, u"homefolder"), Answer(u"Class 4B"));
  // A subject without a folder leaves the name to the target and the order.
  StoredItem(0).m_ownerKey = u"S-11";
  COrderItemInfoSource homeless(&doc, u"i:K-1");
  // The outcome equals that of the folder item, but the way differs: here the document is asked
  // first and has no answer.
  EXPECT_EQ(Ask(homeless, nullptr, u"homefolder"), std::nullopt);
  EXPECT_FALSE(doc.documentAsks.empty());
}

TEST_F(OrderSources, UnknownItem) {
  COrderItemInfoSource source(&doc, u"i:NONE");
  EXPECT_EQ(Ask(source, nullptr, u"copies"), Answer(u"0"));
  // What remains when code, name and key are all empty: the colon and space, then the dash between
  // its spaces.
  EXPECT_EQ(Ask(source, nullptr, u"description"), Answer(u":  - "));
  EXPECT_EQ(Ask(source, nullptr, u"grade"), std::nullopt);
  EXPECT_EQ(Ask(source, u"order", u"key"), std::nullopt);
}

TEST_F(OrderSources, PictureOfTheTargetOverTheFirstBackground) {
  COrderItemInfoSource source(&doc, u"i:K-1");
  _variant_t value;
  // An empty name asks for the item's picture; the fallback test below passes null to the same
  // effect.
  ASSERT_TRUE(source.LookupField(nullptr, u"", 0, &value, 1));
  ASSERT_EQ(value.vt, VT_UNKNOWN);
  // The log fixes the order as image, mask, background, crop. The order's codes K100 and BG1 have
  // become the document's keys 100 and b1.
  EXPECT_EQ(doc.log,
            (std::vector<CString>{u"rendition 2 100", u"mask 100", u"background 2 b1", u"crop 100 view ''"}));
  EXPECT_TRUE(doc.holder.made);
  EXPECT_TRUE(doc.holder.raster);
  EXPECT_FALSE(doc.holder.final) << "the holder is never asked for final output";
  EXPECT_EQ(doc.holder.cropImage, CString(u"100"));
  const _variant_t& type = doc.holder.namedValues[u"_Orlenth_IcmTransform"];
  EXPECT_EQ(type.vt, VT_I4);
  EXPECT_EQ(type.lVal, 3);
}

TEST_F(OrderSources, FinalPictureUsesTheOriginalAndTheBitmap) {
  doc.bitmapFails = true;
  COrderItemInfoSource source(&doc, u"i:K-1");
  _variant_t value;
  // With kFieldObject the log starts with opening the image itself, not rendition 2. The bitmap of
  // b1 is set to fail, and the rendition of b1 follows it, so the picture still gets a background.
  ASSERT_TRUE(source.LookupField(nullptr, u"", kFieldObject, &value, 1));
  EXPECT_EQ(doc.log, (std::vector<CString>{u"open 100", u"mask 100", u"bitmap b1", u"background 2 b1",
                                           u"crop 100 view ''"}));
  EXPECT_FALSE(doc.policyAnswer) << "a missing background file is ignored, not retried";
}

TEST_F(OrderSources, PictureFallsBackToTheTargetsImageAndItsBackground) {
  // With no products there is no image entry, so the subject's own image 101 is used, together
  // with the background b2 that SetUp gave it.
  StoredItem(0).m_components.Clear();
  doc.subjects[u"10"].image = u"101";
  COrderItemInfoSource source(&doc, u"i:K-1");
  _variant_t value;
  ASSERT_TRUE(source.LookupField(nullptr, nullptr, 0, &value, 1));
  EXPECT_EQ(doc.log,
            (std::vector<CString>{u"rendition 2 101", u"mask 101", u"background 2 b2", u"crop 101 view ''"}));
  doc.subjects[u"10"].image = u"";
  COrderItemInfoSource noImage(&doc, u"i:K-1");
  // With neither an entry nor an image on the target there is no picture, and the lookup returns
  // false.
  EXPECT_FALSE(noImage.LookupField(nullptr, u"", 0, &value, 1));
}

TEST_F(OrderSources, PictureFailures) {
  doc.pictureMissing = true;
  COrderItemInfoSource missing(&doc, u"i:K-1");
  _variant_t value;
  // A picture that cannot be had is an ordinary "no answer": the value stays empty and no holder
  // is made for it.
  EXPECT_FALSE(missing.LookupField(nullptr, u"", 0, &value, 1)) << "no picture, no object answer";
  EXPECT_EQ(value.vt, VT_EMPTY);
  EXPECT_FALSE(doc.holder.made);
  doc.pictureMissing = false;
  doc.holderFails = true;
  // Here the picture exists and making its holder fails, which is raised as an error and not
  // returned as false.
  COrderItemInfoSource noHolder(&doc, u"i:K-1");
  try {
    noHolder.LookupField(nullptr, u"", 0, &value, 1);
    ADD_FAILURE() << "a holder that cannot be made raises";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
}

}  // namespace
