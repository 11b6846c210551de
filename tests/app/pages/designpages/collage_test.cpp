/*
 * Checks collage pages that are built from the queue entries of a small in-memory job. The fixture
 * fills the job with two folders, five subjects, their pictures and one design; a test then
 * adjusts the job or adds an entry and builds a page from it. The checks follow the page from the
 * order of its subjects to the pictures and texts it answers, the filled design and the digest.
 * Changes to the job come before the page that should show them, so many tests build a new page
 * after each change.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "designjob.h"
#include "pages/collagepage.h"
#include "pages/pagedigest.h"

namespace collage_test {

using designjob::Ask;

class CollageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    job.infos.folders[u"F1"].name = u"4b";
    job.infos.folders[u"F1"].details = fakejob::Details{{u"teacher", u"Ms Park"}};
    // Folder F2 and family FB belong to S5 alone, so adding S5 to an entry is enough to leave it
    // without a common folder or family.
    job.infos.folders[u"F2"].name = u"5a";
    // Widths tell the pictures apart: the holders take their raster's size.
    job.AddImage(u"I1", 11, 10, 5, u"t1", u"one.jpg", u"F1");
    job.AddImage(u"I2", 12, 10, 6, u"t2", u"two.jpg", u"F1");
    job.AddImage(u"I3", 13, 10, 7, u"t3", u"three.jpg", u"F1");
    job.AddImage(u"IF", 20, 10, 9, u"fam", u"family.jpg", u"F1");
    job.AddImage(u"IP", 21, 10, 10, u"pose", u"pose.jpg", u"F1");
    job.AddImage(u"IX", 22, 10, 11, u"", u"other.jpg", u"F2");
    job.AddSubject(u"S1", u"F1", u"Ann", u"Ann", u"Lee", u"I1", u"FA");
    job.AddSubject(u"S2", u"F1", u"Bo", u"Bo", u"Lee", u"I2", u"FA");
    job.AddSubject(u"S3", u"F1", u"Cy", u"Cy", u"Lee", u"I3", u"FA");
    // S4 has no picture and plays the absent pupil in the text tests.
    job.AddSubject(u"S4", u"F1", u"Di", u"Di", u"Lee", u"", u"FA");
    job.AddSubject(u"S5", u"F2", u"Ed", u"Ed", u"Ray", u"IX", u"FB");
    job.infos.families[u"FA"].image = u"IF";
    job.infos.families[u"FA"].name = u"Lee";
    // The subjects start with the same position in family FA, so until a test changes the
    // positions, name form 1 ("Lee S1", "Lee S2") decides the order.
    for (const char16_t* s : {u"S1", u"S2", u"S3", u"S4", u"S5"}) {
      job.positions[CString(u"FA|") + s] = u"5";
      job.nameForm1[s] = CString(u"Lee ") + s;
      job.nameForm256[s] = s;
    }
    // The page reads these texts by their place: the second is the design key, the third the
    // layout name and the fourth the product key. In the named entry below, the third is the item
    // name.
    job.packs[u"L"] = {u"ref", u"LD", u"Layout name", u"KEY", u"", u"", u""};
    job.namedEntries[u"IT"] = {u"ref", u"IT", u"Item name", u"", u"", u""};
    Entry(u"E1", CTypedObjectID(OBJECT_KIND_FAMILY, u"FA"), {u"S1", u"S2", u"S3"});
    design = designjob::NewDesign(8, 10);
    designjob::AddElement(design, designjob::NewText(u"@imageno"));
    job.AddDesign(job.designs.PackLayoutDesigns(), u"LD", design, design);
  }

  // Adds an entry, or overwrites these fields of an existing one, and returns it so that a test
  // can go on changing it, for instance to clear the owner. The number 33 shows up as code "11" in
  // titles.
  CCollageEntry& Entry(const CString& key, const CTypedObjectID& object, std::vector<CString> subjects) {
    CCollageEntry& entry = job.entries[key];
    entry.object = object;
    entry.objectsKind = OBJECT_KIND_SUBJECT;
    entry.objects = std::move(subjects);
    entry.collageNumber = 33;
    entry.layout = u"L";
    entry.item = u"IT";
    entry.owner = CTypedObjectID(OBJECT_KIND_FOLDER, u"F1");
    return entry;
  }
  std::shared_ptr<CPacksPageCollage> Page(const CString& key = u"E1") {
    return MakePage<CPacksPageCollage>(&job, key);
  }
  // The width of the picture an image element gets; 0 for none.
  static double Picture(CPacksPageCollage& page, std::map<CString, _variant_t> attributes,
                        LPCWSTR qualifier = nullptr, LPCWSTR name = u"") {
    // Asks the page the way the filling does for a picture element. A result of -1 means that the
    // page answered with something that is not an image, which keeps that failure apart from no
    // answer.
    _variant_t value;
    if (!page.GetValue(&attributes, qualifier, name, 0, &value, 1)) return 0;
    CComQIPtr<yvoImage::IImage> image(value.vt == VT_UNKNOWN ? value.punkVal : nullptr);
    if (!image) return -1;
    yvoImage::ImageSize size;
    EXPECT_EQ(S_OK, image->GetSize(&size));
    return size.width;
  }

  designjob::Job job;
  CComPtr<yvoImage::IImage> design;
};

TEST(CollageCodes, Base32) {
  // The digits are 0 to 9 and then A to V. 33 is 1 * 32 + 1, hence "11". Zero gives no digits at
  // all, and -1 is read as an unsigned 32-bit value: two top bits give 3, then six groups of five
  // bits give V each.
  EXPECT_EQ(CString(), CPacksPageCollage::FormatCollageCode(0));
  EXPECT_EQ(CString(u"V"), CPacksPageCollage::FormatCollageCode(31));
  EXPECT_EQ(CString(u"11"), CPacksPageCollage::FormatCollageCode(33));
  EXPECT_EQ(CString(u"3VVVVVV"), CPacksPageCollage::FormatCollageCode(-1));
}

TEST_F(CollageTest, TitlesAndPackTexts) {
  // Number 0 has an empty code, so the title shows nothing between "Collage" and the colon.
  job.entries[u"E1"].collageNumber = 0;
  auto page = Page();
  EXPECT_EQ(CString(u"Collage: Layout name"), page->GetTitle());
  EXPECT_EQ(CString(u"Collage"), page->GetCollageName());
  EXPECT_EQ(CString(u"LD"), page->GetKindTag());
  EXPECT_EQ(CString(u"KEY"), page->GetProductKeyText());
  EXPECT_EQ(std::set<int32_t>{1}, page->GetKindSet());
  job.entries[u"E1"].collageNumber = 33;
  EXPECT_EQ(CString(u"Collage11: Layout name"), Page()->GetTitle());
  EXPECT_EQ(CString(u"11"), Page()->GetImageNumberText());
  EXPECT_EQ(CString(u"Layout name"), Ask(*Page(), u"pack", u"layout"));
  EXPECT_EQ(CString(u"Item name"), Ask(*Page(), nullptr, u"design"));
  job.namedEntries.clear();
  EXPECT_EQ(CString(), Ask(*Page(), nullptr, u"packdesign"));
}

TEST_F(CollageTest, FamilyOrder) {
  struct Case {
    std::map<CString, CString> positions;
    std::vector<CString> expected;
  };
  for (const Case& c : {
           Case{{{u"S1", u"2"}, {u"S2", u"1"}, {u"S3", u"3"}}, {u"S2", u"S1", u"S3"}},
           // Equal positions: name form 1, then the name key, then form 256.
           Case{{{u"S1", u"1"}, {u"S2", u"1"}, {u"S3", u"0"}}, {u"S3", u"S1", u"S2"}},
           // Not a number: 0.
           Case{{{u"S1", u"1"}, {u"S2", u"1"}, {u"S3", u"x"}}, {u"S3", u"S1", u"S2"}},
       }) {
    // Each case sets the positions of all three subjects, so nothing is left over from the case
    // before.
    for (const auto& [subject, position] : c.positions) job.positions[u"FA|" + subject] = position;
    EXPECT_EQ(c.expected, Page()->GetObjects());
  }
  // From here each tie is passed on to the next key: equal positions and equal name forms 1 leave
  // the name keys to decide, and "A" puts S2 before S1 although the entry lists S1 first.
  job.positions[u"FA|S1"] = job.positions[u"FA|S2"] = job.positions[u"FA|S3"] = u"1";
  job.nameForm1[u"S1"] = job.nameForm1[u"S2"] = u"same";
  job.nameKeys[u"S1"] = u"b";
  job.nameKeys[u"S2"] = u"A";
  Entry(u"E2", CTypedObjectID(OBJECT_KIND_FAMILY, u"FA"), {u"S1", u"S2"});
  EXPECT_EQ((std::vector<CString>{u"S2", u"S1"}), Page(u"E2")->GetObjects());
  // Without name keys the two subjects tie there as well, and form 256 decides: "Y" comes before
  // "z".
  job.nameKeys.clear();
  job.nameForm256[u"S1"] = u"z";
  job.nameForm256[u"S2"] = u"Y";
  EXPECT_EQ((std::vector<CString>{u"S2", u"S1"}), Page(u"E2")->GetObjects());
  // Subjects of two families keep the entry's order.
  Entry(u"E3", CTypedObjectID(), {u"S5", u"S1"});
  // By position S1 (1) would come before S5 (5), so the unchanged order shows that no sorting took
  // place.
  EXPECT_EQ((std::vector<CString>{u"S5", u"S1"}), Page(u"E3")->GetObjects());
}

TEST_F(CollageTest, ImageElements) {
  // These positions fix the order S1, S2, S3, so the picture widths 11, 12 and 13 stand for the
  // first, second and third image.
  job.positions[u"FA|S1"] = u"1";
  job.positions[u"FA|S2"] = u"2";
  job.positions[u"FA|S3"] = u"3";
  job.poseImages[u"FA|smile"] = u"IP";
  auto page = Page();
  EXPECT_EQ(0, Picture(*page, {}));  // no design built yet
  // Building the design has to come first: the same question one line earlier got no picture.
  ASSERT_TRUE(page->GetImage(0));
  using Attributes = std::map<CString, _variant_t>;
  // An element without an index takes the next image, and the page remembers how far it has got.
  // The order of these four calls therefore matters.
  EXPECT_EQ(11, Picture(*page, {}));
  EXPECT_EQ(12, Picture(*page, {}));
  EXPECT_EQ(13, Picture(*page, {}));
  EXPECT_EQ(0, Picture(*page, {}));  // more elements than images
  // "MAIN" gives the picture of the entry's own object, here the family picture IF with width 20.
  EXPECT_EQ(20, Picture(*page, Attributes{{u"index", _variant_t(u"MAIN")}}));
  // Indexes count from one and may come as text or as a number. Zero, negative values and values
  // beyond the three images get no picture.
  EXPECT_EQ(11, Picture(*page, Attributes{{u"index", _variant_t(u"1")}}));
  EXPECT_EQ(13, Picture(*page, Attributes{{u"index", _variant_t(LONG(3))}}));
  EXPECT_EQ(0, Picture(*page, Attributes{{u"index", _variant_t(u"0")}}));
  EXPECT_EQ(0, Picture(*page, Attributes{{u"index", _variant_t(LONG(-1))}}));
  EXPECT_EQ(0, Picture(*page, Attributes{{u"index", _variant_t(u"4")}}));
  // Fill 4 looks for a pose of the family. The list names "wink", which has no picture, and then a
  // quoted "smile", which leads to IP with width 21.
  EXPECT_EQ(21, Picture(*page, Attributes{{u"fill", _variant_t(LONG(4))},
                                          {u"poses", _variant_t(u"wink\t\"smile\"")}}));
  // When none of the listed poses has a picture, the family picture is used instead.
  EXPECT_EQ(20, Picture(*page, Attributes{{u"fill", _variant_t(u"4")}, {u"poses", _variant_t(u"wink")}}));
  // Fill 3 asks for a folder's pose only on a folder's entry.
  EXPECT_EQ(11, Picture(*page, Attributes{{u"fill", _variant_t(LONG(3))}, {u"index", _variant_t(u"1")}}));
  // "folder": only with a common folder and a chosen image.
  EXPECT_EQ(0, Picture(*page, {}, nullptr, u"folder"));
  job.folderChosen[u"F1"] = u"IP";
  EXPECT_EQ(21, Picture(*page, {}, nullptr, u"folder"));
  // "#0" the entry's object, "#2" the second object, beyond the objects nothing.
  EXPECT_EQ(CString(u"Lee"), Ask(*page, u"#0", u"name"));
  EXPECT_EQ(CString(u"Bo"), Ask(*page, u"#2", u"firstname"));
  EXPECT_EQ(CString(u"<none>"), Ask(*page, u"#4", u"firstname"));
}

TEST_F(CollageTest, TextsOverTheImages) {
  // An absent pupil: no picture, yet the folder's fields stay.
  Entry(u"E4", CTypedObjectID(), {u"S4", u"S1", u"S2"});
  auto page = Page(u"E4");
  EXPECT_EQ(CString(u"F1"), page->GetCommonFolder());
  // S4 comes first in the entry but has no picture, so it adds neither a number nor a stray comma
  // to the joined texts.
  EXPECT_EQ(CString(u"5, 6"), Ask(*page, nullptr, u"imageno"));
  EXPECT_EQ(CString(u"t1, t2"), Ask(*page, nullptr, u"imagetag"));
  EXPECT_EQ(CString(u"one.jpg, two.jpg"), Ask(*page, nullptr, u"imagefilename"));
  EXPECT_EQ(CString(u"photos/one.jpg, photos/two.jpg"), Ask(*page, nullptr, u"imagepathfilename"));
  EXPECT_EQ(CString(u"4b"), Ask(*page, nullptr, u"folder"));
  EXPECT_EQ(CString(u"Ms Park"), Ask(*page, u"folder", u"teacher"));
  EXPECT_EQ(CString(u"Ms Park"), Ask(*page, nullptr, u"teacher"));
  // The source can also be built straight from image ids. The empty id is passed over and does not
  // spoil the common folder.
  CCollageInfoSource source(&job, {u"", u"I1"});
  EXPECT_EQ(CString(u"Ms Park"), Ask(source, nullptr, u"teacher"));
  EXPECT_EQ(CString(u"F1"), source.GetCommonFolder());

  // Images in two folders: no folder fields.
  Entry(u"E5", CTypedObjectID(), {u"S1", u"S5"}).owner = CTypedObjectID();
  // The entry's owner is cleared too, so nothing on the entry itself names a folder; only the two
  // images do, and they disagree.
  auto split = Page(u"E5");
  EXPECT_EQ(CString(), split->GetCommonFolder());
  EXPECT_EQ(CString(u"<none>"), Ask(*split, nullptr, u"teacher"));
  EXPECT_EQ(CString(u"<none>"), Ask(*split, u"folder", u"teacher"));
  // A design filled from them.
  CComPtr<yvoImage::IImage> filled = page->GetImage(0);
  ASSERT_TRUE(filled);
  // The design's only element was the text "@imageno", which the filling has replaced with the
  // numbers of the two pictures.
  EXPECT_EQ(CString(u"5, 6"), designjob::TextAt(filled, 0));
}

TEST_F(CollageTest, CommonImageFieldsAnswerOnlyWhenEveryImageAgrees) {
  job.infos.images[u"I1"].details = fakejob::Details{{u"event", u"Spring"}};
  job.infos.images[u"I2"].details = fakejob::Details{{u"event", u"Spring"}};
  Entry(u"E4", CTypedObjectID(), {u"S4", u"S1", u"S2"}).owner = CTypedObjectID();
  // S4 has no image and so does not count against the agreement; I1 and I2 both say "Spring".
  EXPECT_EQ(CString(u"Spring"), Ask(*Page(u"E4"), nullptr, u"event"));
  job.infos.images[u"I2"].details = fakejob::Details{{u"event", u"Autumn"}};
  // When the images differ there is no answer at all, rather than the value of the first image.
  EXPECT_EQ(CString(u"<none>"), Ask(*Page(u"E4"), nullptr, u"event"));
}

TEST_F(CollageTest, LoopingFolderChainEnds) {
  // Each folder is the other's parent, and the field asked for exists in neither, so no early hit
  // can end the climb. The source has to notice the loop itself.
  job.infos.folders[u"F1"].parent = u"F0";
  job.infos.folders[u"F0"].parent = u"F1";
  job.infos.parentCallLimit = 50;
  CCollageInfoSource source(&job, {u"I1"});
  EXPECT_EQ(CString(u"<none>"), Ask(source, nullptr, u"nothing"));
}

TEST_F(CollageTest, DigestBytes) {
  // The pose and its picture have to be in the job before the page is built, as both go into the
  // digest.
  job.entries[u"E1"].pose = u"p";
  job.poseImages[u"FA|p"] = u"IP";
  auto page = Page();
  std::vector<uint8_t> bytes;
  // Texts go in as UTF-16 with the low byte first and carry no length or end mark, so the commas
  // between them are part of the format.
  auto text = [&](const CString& t) {
    for (int i = 0; i < t.GetLength(); ++i) {
      bytes.push_back(uint8_t(t[i]));
      bytes.push_back(uint8_t(t[i] >> 8));
    }
  };
  // Numbers take four bytes, lowest first: 3 becomes 03 00 00 00.
  auto number = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  };
  // The leading tag is the exception among the texts: one byte per character, closed by a zero
  // byte.
  for (char c : std::string("packpagecollage/")) bytes.push_back(uint8_t(c));
  bytes.push_back(0);
  number(1);
  text(u"F1");
  bytes.push_back(',');
  number(0);
  bytes.push_back(',');
  text(u"F1");
  bytes.push_back(',');
  number(4);
  text(u"FA");
  number(2);
  number(3);
  // The subjects are taken in the page's sorted order, so a change of family positions also
  // changes the digest.
  for (const CString& s : page->GetObjects()) {
    text(s);
    bytes.push_back(',');
  }
  // The picture found for the pose comes before the name of the pose.
  text(u"IP");
  text(u"p");
  number(3);
  for (const CString& s : page->GetImageIdList()) {
    text(s);
    bytes.push_back(',');
  }
  number(0);
  CMD5 md5;
  md5.Update(bytes.data(), bytes.size());
  CPageDigest expected;
  md5.Final(expected.data());
  EXPECT_EQ(expected, page->GetDigest());
}

TEST_F(CollageTest, DesignSizeLoadsAThrowAwaySetFirst) {
  auto page = Page();
  // The count is read after the page is built, so the difference covers only what the size query
  // loads.
  const int before = job.pages.renditions[4];
  const CPageDesignInfo info = page->GetDesignInfo();
  EXPECT_EQ(before + 4, job.pages.renditions[4]);
  EXPECT_EQ(8, info.width);
  EXPECT_EQ(10, info.height);
  // This replaces the design key with one that the set does not hold. New pages then report a zero
  // size and build no image.
  job.packs[u"L"][1] = u"MISSING";
  EXPECT_EQ(0, Page()->GetDesignInfo().width);
  EXPECT_FALSE(Page()->GetImage(0));
}

TEST_F(CollageTest, UnknownObjectKindIsRefused) {
  job.entries[u"E1"].object = CTypedObjectID(OBJECT_KIND_TICKET, u"T");
  // The entry is refused while the page is being built, so Page() itself has to stand inside the
  // try block.
  try {
    Page();
    ADD_FAILURE() << "kind 5 must be refused";
  } catch (const std::invalid_argument& e) {
    // A try block is used instead of EXPECT_THROW because the exact message is checked too.
    EXPECT_EQ(std::string("Invalid object type in CPacksPageCollage::idImage()"), e.what());
  }
}

}  // namespace collage_test
