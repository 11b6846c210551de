/*
 * Checks CGroupPage, which turns a group's design, picture and name rows into a page image. The
 * fixture builds a fake job with a parent and a child folder, subjects, a group and a design in
 * two orientations; Page() then makes a fresh page for a version and a resize spec. The tests
 * follow the page's work in parts: digest, texts, resize transform, size, cut marks, resized
 * design, field lookup and finally the filled image. Pages keep the images they built, so tests
 * that change the job afterwards make a new page to see the change there.
 */
#include "pages/grouppage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/myexception.h"
#include "designjob.h"
#include "pages/pagedigest.h"

namespace grouppage_test {

using designjob::AddElement;
using designjob::Ask;
using designjob::ContentOf;
using designjob::ElementAt;
using designjob::NamesLog;
using designjob::NewDesign;
using yvoImage::TYvoFrame;

class GroupPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    job.infos.folders[u"F0"].name = u"School";
    // "colour" is set on both folders and "motto" only here, so lookups can show that the child's
    // value wins and that the parent is reached when the child has none.
    job.infos.folders[u"F0"].details = fakejob::Details{{u"colour", u"green"}, {u"motto", u"Learn"}};
    job.infos.folders[u"F1"].name = u"4b";
    job.infos.folders[u"F1"].parent = u"F0";
    job.infos.folders[u"F1"].details = fakejob::Details{{u"colour", u"blue"}, {u"teacher", u"Ms Park"}};
    job.infos.job = fakejob::Details{{u"season", u"Spring"}};
    job.AddImage(u"P1", 60, 40, 17, u"class", u"group.jpg", u"F1");
    job.AddSubject(u"S1", u"F1", u"Ann Lee", u"Ann", u"Lee");
    job.AddSubject(u"S2", u"F1", u"Bo", u"Bo", u"Berg");
    job.AddSubject(u"S3", u"F1", u"Bo", u"Bo", u"Bright");

    // The front row covers three kinds of entry: literal text, a subject with a prefix, and a
    // subject id that the job does not know. The back row has no names, to show that the row
    // itself is still passed on.
    CGroupNames names;
    const int row = names.AddRow(u"Front row", 0);
    CGroupNames::Name literal;
    literal.Type = CGroupNames::NAME_TEXT;
    literal.Text = u"Teacher";
    literal.Prefix = u"Mr";
    names.AddName(row, literal);
    CGroupNames::Name ann;
    ann.Type = CGroupNames::NAME_SUBJECT;
    ann.Subject = u"S1";
    ann.Prefix = u"Dr";
    names.AddName(row, ann);
    CGroupNames::Name gone;
    gone.Type = CGroupNames::NAME_SUBJECT;
    gone.Subject = u"DELETED";
    names.AddName(row, gone);
    names.AddRow(u"Back row", 0);

    Job::Group& group = job.groups[u"G1"];
    group.folder = u"F1";
    group.title = u"Class 4b";
    group.name = u"4b group";
    // Version 0 has no name format. Version 2 has one that places the prefix itself.
    group.versions[0] = {u"GD", u""};
    group.versions[2] = {u"GD", u"@name-prefix @lastname"};
    // P2 is never added to the job, so only P1 counts as a picture of this group.
    group.images = {u"P1", u"P2"};
    group.names = names;

    portrait = NewDesign(5, 7);
    landscape = NewDesign(7, 5);
    // Both orientations get the same elements in the same order, so tests can use fixed indexes: 0
    // the text, 1 the picture layout, 2 the names.
    for (yvoImage::IImage* design : {portrait.p, landscape.p}) {
      AddElement(design, designjob::NewText(u"@name"));
      AddElement(design, designjob::Create<IUnknown>(yvoImage::CLSID_Layout),
                 {yvoImage::Inch, 2, 3, 2, 2, 0});
      AddElement(design, designjob::Create<IUnknown>(yvoImage::CLSID_NamesElement));
    }
    design = job.AddDesign(job.designs.GroupDesigns(), u"GD", landscape, portrait, u"Group layout");
  }

  // Makes a new page on each call, so no image or design kept by an earlier page can hide a change
  // made to the job in between.
  std::shared_ptr<CGroupPage> Page(int version = 0, const CString& spec = CString(),
                                   const CTypedObjectID& owner = CTypedObjectID()) {
    return MakePage<CGroupPage>(&job, owner, CGroupPageReference{u"G1", version}, spec, 0);
  }

  using Job = designjob::Job;
  Job job;
  CComPtr<yvoImage::IImage> portrait, landscape;
  std::shared_ptr<designjob::FakeDesign> design;
};

// Gives the text as bytes, low byte first and without a terminator, the form in which the digest
// takes strings.
std::vector<uint8_t> Utf16(const char16_t* text) {
  std::vector<uint8_t> bytes;
  for (; *text; ++text) {
    bytes.push_back(uint8_t(*text));
    bytes.push_back(uint8_t(*text >> 8));
  }
  return bytes;
}

TEST_F(GroupPageTest, DigestCoversGroupVersionAndResizeOnly) {
  const char16_t* spec = u"<resize>20320:25400:1</resize>";
  // The digest input is rebuilt by hand to pin its exact bytes: the prefix with its terminating
  // zero, the group id, a comma, the version as four bytes with the low one first, a comma, the
  // text inside the resize tag and a last comma. A change in order or width would alter every
  // digest.
  std::vector<uint8_t> bytes = {'g', 'r', 'o', 'u', 'p', 'p', 'a', 'g', 'e', '/', 0};
  for (uint8_t b : Utf16(u"G1")) bytes.push_back(b);
  for (uint8_t b : {uint8_t(','), uint8_t(2), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(',')})
    bytes.push_back(b);
  for (uint8_t b : Utf16(u"20320:25400:1")) bytes.push_back(b);
  bytes.push_back(',');
  CMD5 md5;
  md5.Update(bytes.data(), bytes.size());
  CPageDigest expected;
  md5.Final(expected.data());

  // The subject must stay out of the digest: S1 as owner, S2 set later and no subject at all give
  // the same value. Version and resize mode must change it, as the last two checks show.
  auto page = Page(2, spec, CTypedObjectID(OBJECT_KIND_SUBJECT, u"S1"));
  EXPECT_EQ(expected, page->GetDigest());
  page->SetSubject(u"S2");
  EXPECT_EQ(expected, page->GetDigest());
  EXPECT_EQ(expected, Page(2, spec)->GetDigest());
  EXPECT_NE(expected, Page(0, spec)->GetDigest());
  EXPECT_NE(expected, Page(2, u"<resize>20320:25400:2</resize>")->GetDigest());
}

TEST_F(GroupPageTest, TitleTextsAndVersionAnswers) {
  auto page = Page();
  EXPECT_EQ(CString(u"Class 4b"), page->GetTitle());
  page->SetSubject(u"S1");
  EXPECT_EQ(CString(u"Ann Lee: Class 4b"), page->GetTitle());
  page->ClearSubject();
  EXPECT_EQ(CString(u"Class 4b"), page->GetTitle());
  EXPECT_EQ(CString(u"17"), page->GetImageNumberText());
  EXPECT_EQ(CString(u"class"), page->GetImageTagText());
  EXPECT_EQ(CString(u"GD"), page->GetKey());
  EXPECT_EQ(CString(u"Group layout"), page->GetDesignName());
  EXPECT_EQ(CString(u"[group]"), page->GetKindTag());
  EXPECT_EQ(std::set<int32_t>{3}, page->GetKindSet());
  EXPECT_TRUE(page->IsValid());
  std::set<CString> ids;
  std::set<const CPage*> visited;
  EXPECT_EQ(std::set<CString>{u"P1"}, page->CollectImages(ids, visited));

  job.groups[u"G2"].versions[0] = {u"MISSING", u""};
  auto empty = MakePage<CGroupPage>(&job, CGroupPageReference{u"G2", 0}, CString(), 0);
  EXPECT_FALSE(empty->IsValid());
  ids.clear();
  // A group without images yields a set with one empty id, not an empty set.
  EXPECT_EQ(std::set<CString>{u""}, empty->CollectImages(ids, visited));
  EXPECT_EQ(CString(u"-1"), empty->GetImageNumberText());
}

// A spec is width:height:mode, with 2540 units to the inch, so 20320:25400 is 8 by 10 inches. The
// argument false selects the portrait design, 5 by 7, whose factors are 8/5 = 1.6 and 10/7.
TEST_F(GroupPageTest, ResizeTransformsOfTheThreeModes) {
  struct Case {
    const char16_t* spec;
    double sx, sy, ox, oy;
  };
  const double s = 10.0 / 7.0;
  // Mode 1 takes the smaller factor and centres what is left: 5 * 10/7 = 7.14 wide, so x moves by
  // (8 - 7.14) / 2 = 0.43. Mode 2 takes the larger and lets the height overhang: 7 * 1.6 = 11.2,
  // so y moves by (10 - 11.2) / 2 = -0.6. Mode 0, or none, stretches each axis by its own factor.
  // An unreadable height counts as 0: the scale becomes 0 and x moves by 8 / 2 = 4. An empty spec
  // leaves the design unchanged.
  for (const Case& c :
       {Case{u"20320:25400:1", s, s, (8 - 50.0 / 7) / 2, 0}, Case{u"20320:25400:2", 1.6, 1.6, 0, -0.6},
        Case{u"20320:25400:0", 1.6, s, 0, 0}, Case{u"20320:25400", 1.6, s, 0, 0},
        Case{u"20320:x:1", 0, 0, 4, 0}, Case{u"", 1, 1, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << std::string(CStringA(c.spec).GetString()));
    auto page = Page(0, CString(u"<resize>") + c.spec + u"</resize>");
    const CGroupPageTransform t = page->GetResizeTransform(false);
    EXPECT_NEAR(c.sx, t.sx, 1e-9);
    EXPECT_NEAR(c.sy, t.sy, 1e-9);
    EXPECT_NEAR(c.ox, t.ox, 1e-9);
    EXPECT_NEAR(c.oy, t.oy, 1e-9);
  }
  // The reported size is the whole target, even though mode 1 leaves part of it uncovered.
  const CPageDesignInfo info = Page(0, u"<resize>20320:25400:1</resize>")->GetDesignInfo();
  EXPECT_EQ(yvoImage::Inch, info.units);
  EXPECT_FLOAT_EQ(8, float(info.width));
  EXPECT_FLOAT_EQ(10, float(info.height));
}

TEST_F(GroupPageTest, DesignInformationTakesTheBuildsOrientation) {
  // A landscape picture: the landscape form.
  CPageDesignInfo info = Page()->GetDesignInfo();
  EXPECT_FLOAT_EQ(7, float(info.width));
  EXPECT_FLOAT_EQ(5, float(info.height));
  // No valid picture: the build counts it landscape, and so does the size.
  job.groups[u"G1"].images = {u"NOPE"};
  info = Page()->GetDesignInfo();
  EXPECT_FLOAT_EQ(7, float(info.width));
  // A portrait picture and a design in millimetres.
  job.AddImage(u"P3", 40, 60, 3, u"", u"p3.jpg", u"F1");
  job.groups[u"G1"].images = {u"P3"};
  // 127 / 25.4 = 5 and 177.8 / 25.4 = 7, so the size in inches matches the other portrait form.
  design->portrait = NewDesign(127, 177.8, yvoImage::Millimetre);
  info = Page()->GetDesignInfo();
  EXPECT_EQ(yvoImage::Inch, info.units);
  EXPECT_FLOAT_EQ(5, float(info.width));
  EXPECT_FLOAT_EQ(7, float(info.height));
}

TEST_F(GroupPageTest, CutMarksMoveWithTheTransformOfThePrintedOrientation) {
  CCutMark mark;
  mark.offset = 2;
  design->cutMarks.marks = {mark};
  design->cutMarks.alongWidth = true;
  // No resize: untouched.
  EXPECT_EQ(std::vector<double>{2}, *Page()->GetDesignOptions().cuts);
  // The picture is landscape: the landscape design (7 by 5) scaled onto 8 by 10 with mode 1.
  auto page = Page(0, u"<resize>20320:25400:1</resize>");
  const CGroupPageTransform t = page->GetResizeTransform(true);
  // The factors are 8/7 and 10/5 = 2, and mode 1 takes the smaller. The width is then filled
  // exactly, so ox is 0 and the mark at 2 lands at 16/7 = 2.29.
  EXPECT_NEAR(8.0 / 7, t.sx, 1e-9);
  CDesignOptions options = page->GetDesignOptions();
  ASSERT_EQ(1u, options.cuts->size());
  EXPECT_NEAR(t.sx * 2 + t.ox, options.cuts->front(), 1e-9);
  // Along the height the y transform applies.
  design->cutMarks.alongWidth = false;
  // The options are asked for again because they are worked out from the cut marks at each call.
  // Here oy is (10 - 5 * 8/7) / 2 = 2.14, so the mark lands at 2.29 + 2.14 = 4.43.
  options = page->GetDesignOptions();
  EXPECT_EQ(0, options.second);
  EXPECT_NEAR(t.sy * 2 + t.oy, options.cuts->front(), 1e-9);
}

TEST_F(GroupPageTest, ResizedCopyMovesEveryElementAndFrameRecords) {
  // A frame record of kind 1 on the layout; the engine keeps the element's frame in it.
  CComQIPtr<yvoImage::IImageComposite> package(portrait);
  yvoImage::ItemFrameRecord record;
  ASSERT_EQ(S_OK, package->GetItemRecord(_variant_t(LONG(1)), &record));
  record.kind = 1;
  ASSERT_EQ(S_OK, package->SetItemRecord(_variant_t(LONG(1)), &record));
  BYTE identity[16];
  // Read after the record was changed, so that it is the key of the design the page will copy.
  ASSERT_EQ(S_OK, portrait->GetContentKey(identity));

  auto page = Page(0, u"<resize>20320:25400:0</resize>");
  CComPtr<yvoImage::IImage> resized = page->GetDesignImage(true, false, false);
  const double sy = 10.0 / 7;
  CComQIPtr<yvoImage::IImageComposite> copy(resized);
  TYvoFrame<> frame;
  ASSERT_EQ(S_OK, copy->GetItemFrame(_variant_t(LONG(1)), &frame));
  EXPECT_NEAR(2 * 1.6, frame.x, 1e-9);
  EXPECT_NEAR(3 * sy, frame.y, 1e-9);
  EXPECT_NEAR(2 * 1.6, frame.width, 1e-9);
  EXPECT_NEAR(2 * sy, frame.height, 1e-9);
  // The record holds its own copy of the frame, which has to move along: 2 * 1.6 = 3.2.
  ASSERT_EQ(S_OK, copy->GetItemRecord(_variant_t(LONG(1)), &record));
  EXPECT_NEAR(3.2, record.frame.x, 1e-9);
  ASSERT_EQ(S_OK, copy->GetItemFrame(_variant_t(LONG(2)), &frame));
  EXPECT_NEAR(1.6, frame.x, 1e-9);
  yvoImage::ImageSize size;
  ASSERT_EQ(S_OK, resized->GetSize(&size));
  EXPECT_NEAR(8, size.width, 1e-6);
  EXPECT_NEAR(10, size.height, 1e-6);

  // The copy's key is the MD5 of the source design's key followed by sx, sy, ox and oy, so the
  // same design at another size gets another key.
  CMD5 md5;
  md5.Update(identity, 16);
  for (double v : {1.6, sy, 0.0, 0.0}) PageDigestDouble(md5, v);
  std::array<BYTE, 16> expected;
  md5.Final(expected.data());
  EXPECT_EQ(expected, designjob::KeyOf(resized));

  // Without a resize the set's design comes as it is: no digest of a resize.
  CComPtr<yvoImage::IImage> plain = Page()->GetDesignImage(true, false, false);
  std::array<BYTE, 16> original;
  std::copy(identity, identity + 16, original.begin());
  EXPECT_EQ(original, designjob::KeyOf(plain));
}

TEST_F(GroupPageTest, FieldLookupOrder) {
  auto page = Page();
  // "folders" walks from the group's folder up through its parents and ignores case, while
  // "folder" asks the group's own folder alone and so does not find "motto". Without a qualifier,
  // the group's own fields and the folder chain both answer.
  EXPECT_EQ(CString(u"blue"), Ask(*page, u"folders", u"colour"));
  EXPECT_EQ(CString(u"blue"), Ask(*page, u"FOLDERS", u"colour"));
  EXPECT_EQ(CString(u"Learn"), Ask(*page, u"Folders", u"motto"));
  EXPECT_EQ(CString(u"<none>"), Ask(*page, u"folder", u"motto"));
  EXPECT_EQ(CString(u"Spring"), Ask(*page, u"file", u"season"));
  EXPECT_EQ(CString(u"blue"), Ask(*page, nullptr, u"colour"));
  EXPECT_EQ(CString(u"Learn"), Ask(*page, nullptr, u"motto"));
  EXPECT_EQ(CString(u"4b group"), Ask(*page, nullptr, u"name"));
  EXPECT_EQ(CString(u"4b group"), Ask(*page, nullptr, u"GROUP"));
  EXPECT_EQ(CString(u"4b"), Ask(*page, nullptr, u"folder"));
  // One subject carries the text: its field; two: not resolved.
  EXPECT_EQ(CString(u"Ann"), Ask(*page, u"Ann Lee", u"firstname"));
  EXPECT_EQ(CString(u"<none>"), Ask(*page, u"Bo", u"firstname"));
  // In mode 1 a text field of a subject is not answered, although the same token resolves in mode
  // 0.
  EXPECT_EQ(CString(u"<none>"), Ask(*page, u"Ann Lee", u"firstname", 0, 1));
  EXPECT_EQ(CString(u"Spring 26"), Ask(*page, nullptr, u"jobname"));
}

TEST_F(GroupPageTest, LoopingFolderChainEnds) {
  // Each folder is now the other's parent. A walk for a missing field has to end by itself, and a
  // field on F0 must still be found.
  job.infos.folders[u"F0"].parent = u"F1";
  job.infos.parentCallLimit = 50;
  auto page = Page();
  EXPECT_EQ(CString(u"<none>"), Ask(*page, u"folders", u"nowhere"));
  EXPECT_EQ(CString(u"Learn"), Ask(*page, u"folders", u"motto"));
}

TEST_F(GroupPageTest, PageImageFillsTextsPictureAndNames) {
  job.AddImage(u"P1", 60, 40, 17, u"class", u"group.jpg", u"F1");
  auto page = Page();
  CComPtr<yvoImage::IImage> image = page->GetImage(0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image.p, page->GetImage(0).p);
  EXPECT_EQ(CString(u"4b group"), designjob::TextAt(image, 0));
  // The landscape form, and the picture layout's private copy shows the holder.
  yvoImage::ImageSize size;
  ASSERT_EQ(S_OK, image->GetSize(&size));
  EXPECT_EQ(7, size.width);
  CComPtr<IUnknown> layout = ElementAt(image, 1);
  EXPECT_NE(layout.p, ElementAt(landscape, 1).p);
  CComQIPtr<yvoImage::IImage> holder(ContentOf(layout));
  ASSERT_TRUE(holder);
  _variant_t type;
  ASSERT_EQ(S_OK, holder->GetNamedValue(_bstr_t(u"_Orlenth_IcmTransform"), &type));
  EXPECT_EQ(VT_I4, type.vt);
  EXPECT_EQ(1, type.lVal);
  // Both interfaces: filled once, through the older one, row by row.
  EXPECT_EQ(CString(u"old/reset\nold/row:Front row\nold/name:0:Teacher\nold/name:0:Dr Ann Lee\nold/name:0:\n"
                    u"old/row:Back row\n"),
            NamesLog(ElementAt(image, 2)));
  EXPECT_EQ(CString(), NamesLog(ElementAt(landscape, 2)));
  EXPECT_EQ(page->GetDigest(), designjob::KeyOf(image));
}

TEST_F(GroupPageTest, NameFormatPlacesPrefixItself) {
  auto page = Page(2);
  CComPtr<yvoImage::IImage> image = page->GetImage(1);
  ASSERT_TRUE(image);
  // The format already contains the prefix, so it must not be put in front again: "Dr Lee", not
  // "Dr Dr Lee". The match runs up to the line end to cover the whole name.
  EXPECT_NE(-1, NamesLog(ElementAt(image, 2)).Find(u"old/name:0:Dr Lee\n"));
}

TEST_F(GroupPageTest, WithoutPictureLayoutsStayEmptyAndRasterFailureIsCached) {
  job.groups[u"G1"].images.clear();
  auto page = Page();
  CComPtr<yvoImage::IImage> image = page->GetImage(0);
  ASSERT_TRUE(image);
  EXPECT_FALSE(ContentOf(ElementAt(image, 1)));
  // The layout is copied even with nothing to show, so the set's design is not shared with the
  // page.
  EXPECT_NE(ElementAt(image, 1).p, ElementAt(landscape, 1).p);

  job.groups[u"G1"].images = {u"P1"};
  job.pages.images[u"P1"].renditions = false;
  // A new page is needed, since the first one keeps the image it built without a picture.
  auto failing = Page();
  EXPECT_FALSE(failing->GetImage(0));
  EXPECT_FALSE(failing->GetImage(0));
  // Two requests but one rendition: the page remembers the failure and does not try again.
  EXPECT_EQ(1, job.pages.renditions[4]);
}

TEST_F(GroupPageTest, UnknownDesignGivesNothing) {
  job.groups[u"G1"].versions[0] = {u"OTHER", u""};
  auto page = Page();
  EXPECT_FALSE(page->GetImage(0));
  const CPageDesignInfo info = page->GetDesignInfo();
  EXPECT_EQ(0, info.width);
  EXPECT_TRUE(page->GetDesignOptions().cuts->empty());
}

}  // namespace grouppage_test
