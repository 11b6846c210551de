// Reading composite templates into arrangement inputs, the page resize of a template, which
// template items a page uses and how it names them, and the block design's text height.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cmath>
#include <tuple>

#include "compositejob.h"
#include "core/md5.h"

namespace {

using compositejob::AddBlockDesign;
using compositejob::AddItem;
using compositejob::AddPageDesign;
using compositejob::BlockArea;
using compositejob::FillGroupedJob;
using compositejob::NewImage;
using compositejob::NewTemplate;
using compositejob::SetValue;
using compositejob::TextItem;
using yvoImage::IImage;

// The two class ids must differ: RegisterTestItems files one factory under each, and a copy finds
// its class by the id alone.
DEFINE_GUID_TEXT(CLSID_TestGroupObstacle, "6A0C2F51-1D43-4C8B-9E5A-0B7F3D2C1E01");
DEFINE_GUID_TEXT(CLSID_TestDesignOnly, "6A0C2F51-1D43-4C8B-9E5A-0B7F3D2C1E02");
using TestGroupObstacle = yvoImage::CPlaceholderArea<yvoImage::IGroupObstacle, &CLSID_TestGroupObstacle>;
using TestDesignOnly = yvoImage::CPlaceholderArea<yvoImage::IDesignOnlyItem, &CLSID_TestDesignOnly>;

// Item kinds the engine has no class for, made creatable so that design copies keep them.
void RegisterTestItems() {
  // The initialiser of a function-local static runs once per process, so SetUp can call this for
  // each test without registering the same ids again.
  static const bool registered = [] {
    const auto add = [](REFCLSID clsid, velmora::com::CreatorFunc creator) {
      IClassFactory* factory = nullptr;
      velmora::com::CreateClassFactory(creator, uuidof<IClassFactory>(), reinterpret_cast<void**>(&factory));
      // The cookie would be needed to revoke the registration. It is dropped here, so the classes
      // stay creatable until the process ends, which the once-only static relies on.
      DWORD cookie = 0;
      CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
      // CoRegisterClassObject holds its own reference to the factory, so the one received from
      // CreateClassFactory is given back here.
      factory->Release();
    };
    add(CLSID_TestGroupObstacle, &velmora::com::CreateObject<TestGroupObstacle>);
    add(CLSID_TestDesignOnly, &velmora::com::CreateObject<TestDesignOnly>);
    return true;
  }();
  (void)registered;
}

using Frame = yvoImage::TYvoFrame<>;

// The frame of an item given by its top-left corner and size on a page whose origin is its corner.
Frame At(double left, double top, double width, double height) {
  // A frame stores its centre, not its corner, hence the halves: At(0, 100, 100, 20) gives x 50
  // and y 110. Expected frames in the tests are written with the same helper, so both sides follow
  // one convention.
  return Frame{yvoImage::Millimetre, left + width / 2, top + height / 2, width, height, 0};
}

// The tolerance absorbs rounding from halving and scaling. The last member of the frame is not
// compared, so a test that cares about it must check it separately.
bool SameFrame(const Frame& a, const Frame& b) {
  return a.units == b.units && std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9 &&
         std::abs(a.width - b.width) < 1e-9 && std::abs(a.height - b.height) < 1e-9;
}

// Fixture for tests that read templates. A test first fills main and featured and sets the
// version's fields, then calls Page, which files both images as the page design, and then Read,
// which turns one of them into an arrangement input. The order matters because Page hands over
// whatever the two pointers hold at that moment.
class CompositeTemplate : public ::testing::Test {
 protected:
  // Folders "A" (subjects 1, 2) and "B" (subject 3); subject 4 has no folder.
  void SetUp() override {
    // The engine's classes come first, since the templates below are made from them. ASSERT leaves
    // SetUp at once if that fails, before any image is touched.
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    RegisterTestItems();
    job.folders[u"FA"] = u"A";
    job.folders[u"FB"] = u"B";
    // The last argument is the label subjects are sorted by. With p, q, r and s the sort order
    // equals the id order, so expected lists can be read as 1, 2, 3, 4 within each part.
    job.AddSubject(u"1", u"FA", u"p");
    job.AddSubject(u"2", u"FA", u"q");
    job.AddSubject(u"3", u"FB", u"r");
    job.AddSubject(u"4", u"", u"s");
    AddBlockDesign(job, u"block", NewTemplate(30, 40));
    job.Version().BlockLayout = u"block";
    // The version names the page design here, but nothing is filed under that name until Page is
    // called. AMissingTemplateFailsTheRead depends on this gap.
    job.Version().PageLayout = u"page";
    main = NewTemplate(200, 280);
    featured = NewTemplate(200, 280);
  }

  // Each call makes a new page on the shared job, so settings changed since the last call take
  // effect without clearing anything a former page has kept.
  std::shared_ptr<CCompositePage> Page() {
    AddPageDesign(job, u"page", main, featured);
    return MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", u""}, CString(), 0);
  }

  // Kind 0 reads the main template and kind 1 the featured one. Besides filling the input, the
  // read leaves the subject lists in the page, so tests look at GetSubjectLists after this call,
  // not before.
  CCompositeArrangement::INPUT Read(CCompositePage& page, unsigned char kind) {
    CCompositeArrangement::INPUT input;
    page.ReadTemplate(input, kind);
    return input;
  }

  // The one area's row counts and the kind-0 list, read with the rows placed top-down or bottom-up.
  struct ROWS {
    size_t areas = 0;
    int direction = 0, first = 0, last = 0;
    std::vector<CString> order, poses;
  };
  // The flag is cleared as well as set, because the job outlives the call and a test may ask for
  // both directions in any order. Other option bits stay as the test set them.
  ROWS ListRows(bool bottomUp) {
    if (bottomUp)
      job.Version().Options |= CComposite::PLACE_BOTTOM_UP;
    else
      job.Version().Options &= ~CComposite::PLACE_BOTTOM_UP;
    // The page is made after the option is changed, so it starts from the direction asked for.
    auto page = Page();
    const auto input = Read(*page, 0);
    ROWS rows;
    rows.areas = input.areas.size();
    // With no area there is nothing to index. The caller gets zeros and empty lists, and its check
    // of the area count fails instead of the access below running out of range.
    if (rows.areas == 0) return rows;
    rows.direction = input.areas[0].directionA;
    rows.first = input.areas[0].firstRowCount;
    rows.last = input.areas[0].lastRowCount;
    for (const RowSubject& entry : page->GetSubjectLists().at(0)) {
      rows.order.push_back(entry.subject);
      rows.poses.push_back(entry.pose);
    }
    return rows;
  }

  compositejob::Job job;
  // A test may put another image in either pointer, as the resize test does for a different page
  // size, but it has to do so before Page.
  CComPtr<IImage> main, featured;
};

// The item without width yields no area, so area numbers run one behind the items: area 0 is "X\t
// B ", 1 is "Nobody", 2 and 3 are the two "A", 4 is "A\tB" and 5 the ungrouped one.
TEST_F(CompositeTemplate, AreasAndTheirGroupingNames) {
  AddItem(main, BlockArea(), 0, 0, 0, 50);              // no width: no area
  // Names are separated by tabs and trimmed, and a name that finds nobody is dropped, so this
  // area's key set is just B.
  AddItem(main, BlockArea(u"X\t B "), 0, 0, 100, 50);   // only B names subjects
  AddItem(main, BlockArea(u"Nobody"), 0, 50, 100, 50);  // names nothing
  AddItem(main, BlockArea(u"A"), 0, 100, 100, 50);
  AddItem(main, BlockArea(u"A"), 0, 150, 100, 50);     // shares the group of the area before
  AddItem(main, BlockArea(u"A\tB"), 0, 200, 100, 50);  // overlaps both: conflicts
  AddItem(main, BlockArea(), 100, 0, 100, 50);         // ungrouped
  auto page = Page();
  const auto input = Read(*page, 0);
  ASSERT_EQ(input.areas.size(), 6u);
  EXPECT_EQ(input.areas[0].keys, (CCompositeArrangement::KEY_SET{u"B"}));
  // An area whose names find nobody must not end up with the empty set, which stands for the
  // ungrouped subjects. It gets a lone tab instead, a key no real name can equal because the tab
  // separates names.
  EXPECT_EQ(input.areas[1].keys, (CCompositeArrangement::KEY_SET{u"\t"}));
  EXPECT_TRUE(input.areas[1].groupArea);
  EXPECT_FALSE(input.areas[4].groupArea);
  // The conflicting area has no group id at all, which differs from the -1 of the ungrouped area
  // checked below.
  EXPECT_EQ(input.areaGroupIds.count(4), 0u);
  EXPECT_EQ(input.areaGroupIds.at(2), input.areaGroupIds.at(3));
  EXPECT_EQ(input.areaGroupIds.at(5), -1);
  EXPECT_TRUE(SameFrame(input.areas[0].frame, At(0, 0, 100, 50)));

  const auto& nobody = input.groups.at({u"\t"});
  EXPECT_EQ(nobody.memberCount, 0);
  EXPECT_EQ(input.groups.at({u"A"}).memberCount, 2);
  EXPECT_EQ(input.groups.at({u"B"}).memberCount, 1);
  // Subject 4 has no folder and is the one subject left for the ungrouped area. Its group id is
  // -1, the same as that area's.
  EXPECT_EQ(input.groups.at({}).memberCount, 1);
  EXPECT_EQ(input.subjectGroups.at(u"4"), -1);
  EXPECT_EQ(input.subjectGroups.at(u"3"), input.groups.at({u"B"}).id);
  EXPECT_EQ(input.stringSets.at(-1), CCompositeArrangement::KEY_SET{});
  // One group, one area: its row counts come from the split.
  EXPECT_EQ(input.areas[0].firstRowCount, 0);
  // The page's lists: every group's subjects once, in group order.
  const auto& listed = page->GetSubjectLists().at(0);
  // Two subjects of A, one of B and the ungrouped one make four; the group without members adds
  // nothing.
  ASSERT_EQ(listed.size(), 4u);
}

// Group A puts subjects 1 and 2 in the top row, group B puts 3 in the bottom row, and 4 remains as
// the rest.
TEST_F(CompositeTemplate, RowsAreListedTopRestBottomOrReversedBottomUp) {
  job.Version().TopRowImage.group = u"A";
  job.Version().BottomRowImage.group = u"B";
  AddItem(main, BlockArea(), 0, 0, 200, 280);
  for (bool bottomUp : {false, true}) {
    SCOPED_TRACE(bottomUp);
    const ROWS rows = ListRows(bottomUp);
    ASSERT_EQ(rows.areas, 1u);
    EXPECT_EQ(rows.direction, bottomUp ? 1 : 0);
    // The only area of the ungrouped subjects takes the row counts of their split.
    EXPECT_EQ(rows.first, 2);
    // The counts keep their meaning in both directions: first is the top row's size and last the
    // bottom row's, even when the list itself starts with the bottom row.
    EXPECT_EQ(rows.last, 1);
    // Bottom-up swaps the top and bottom parts but does not reverse the subjects inside a part: 1,
    // 2 | 4 | 3 becomes 3 | 4 | 1, 2, with 1 still before 2.
    EXPECT_EQ(rows.order, bottomUp ? (std::vector<CString>{u"3", u"4", u"1", u"2"})
                                   : (std::vector<CString>{u"1", u"2", u"4", u"3"}));
  }
}

// A group takes an id as the job's finds write it: "01" is subject 1 by the id order, so it joins
// under that text, which is not "1"'s own; "x" names nobody. A subject in two groups is counted in
// the first, and only the subjects no group took by their own text are left to the ungrouped area.
TEST_F(CompositeTemplate, GroupsTakeIdsAsTheFindsWriteThem) {
  job.IndexLabels();
  // These lists are written after IndexLabels, so that nothing it does can replace them. The
  // repeated "x" and the order out of sequence are deliberate input.
  job.labelIndex[u"C"] = {CObjectID(u"x"), CObjectID(u"3"), CObjectID(u"01"), CObjectID(u"x")};
  job.labelIndex[u"D"] = {CObjectID(u"2"), CObjectID(u"3"), CObjectID(u"4")};
  AddItem(main, BlockArea(u"A"), 0, 0, 100, 50);
  AddItem(main, BlockArea(u"C"), 0, 50, 100, 50);
  AddItem(main, BlockArea(u"D"), 0, 100, 100, 50);
  AddItem(main, BlockArea(), 0, 150, 100, 50);
  auto page = Page();
  const auto input = Read(*page, 0);
  // Group ids follow the areas. A takes 1 and 2 from its folder; C adds "01" and 3 and drops "x";
  // D finds 2 and 3 already taken and is left with 4.
  const std::map<std::u16string, int> expected{{u"1", 1},  {u"2", 1}, {u"01", 2},
                                               {u"3", 2},  {u"4", 3}};
  EXPECT_EQ(input.subjectGroups, expected);
  EXPECT_EQ(input.groups.at({u"A"}).memberCount, 2);
  EXPECT_EQ(input.groups.at({u"C"}).memberCount, 2);
  EXPECT_EQ(input.groups.at({u"D"}).memberCount, 1);
  // The ungrouped group still exists with a count of zero, because its area does. Subject 4 has no
  // folder but was taken by D under its own text.
  EXPECT_EQ(input.groups.at({}).memberCount, 0);
  std::vector<CString> order;
  for (const RowSubject& entry : page->GetSubjectLists().at(0)) order.push_back(entry.subject);
  // The list holds each group's full membership in turn, while the counts give a shared subject to
  // its first group. So there are seven entries, 1, 2 | 01, 3 | 2, 3, 4, although the counts add
  // up to five.
  EXPECT_EQ(order, (std::vector<CString>{u"1", u"2", u"01", u"3", u"2", u"3", u"4"}));
  for (const RowSubject& entry : page->GetSubjectLists().at(0)) EXPECT_EQ(entry.pose, u"");
}

// Without row groups the pictures decide: a subject shown in the top row's pose goes to the top
// row, one in the bottom row's pose to the bottom row, each listed with the pose as the version
// names it.
TEST_F(CompositeTemplate, RowsChosenByPoseAreListedTopRestBottomOrReversedBottomUp) {
  // The new picture is added to those the subject already has, so it is the pose asked for by a
  // row that singles the subject out.
  job.subjects.at(CObjectID(u"2")).poses.push_back({u"img-2f", u"Front"});
  job.subjects.at(CObjectID(u"3")).poses.push_back({u"img-3b", u"Back"});
  // The setting is written in lower case and the picture's pose is not, so the match must ignore
  // case. The lists below then show "front", the version's spelling.
  job.Version().TopRowImage.pose = u"front";
  job.Version().BottomRowImage.pose = u"back";
  AddItem(main, BlockArea(), 0, 0, 200, 280);
  for (bool bottomUp : {false, true}) {
    SCOPED_TRACE(bottomUp);
    const ROWS rows = ListRows(bottomUp);
    ASSERT_EQ(rows.areas, 1u);
    EXPECT_EQ(rows.first, 1);
    EXPECT_EQ(rows.last, 1);
    // Subject 2 is the top row, 1 and 4 the rest, 3 the bottom row. Reversed, the outer parts
    // change places and the rest stays 1, 4.
    EXPECT_EQ(rows.order, bottomUp ? (std::vector<CString>{u"3", u"1", u"4", u"2"})
                                   : (std::vector<CString>{u"2", u"1", u"4", u"3"}));
    EXPECT_EQ(rows.poses, bottomUp ? (std::vector<CString>{u"back", u"", u"", u"front"})
                                   : (std::vector<CString>{u"front", u"", u"", u"back"}));
  }
}

// The two areas' names differ only in case, and the job's count of finds for "Zed" must still be
// one after the whole template has been read.
TEST_F(CompositeTemplate, TheNameTestAsksTheJobOncePerName) {
  AddItem(main, BlockArea(u"Zed"), 0, 0, 100, 50);
  AddItem(main, BlockArea(u"zed"), 0, 50, 100, 50);
  auto page = Page();
  Read(*page, 0);
  EXPECT_EQ(job.finds[u"Zed"], 1);
}

TEST_F(CompositeTemplate, ObstaclesLieAboveTheAreasBeforeThem) {
  // Both templates get the same items, so any difference between the two inputs comes from the
  // kind that is read.
  for (IImage* image : {main.p, featured.p}) {
    AddItem(image, BlockArea(), 0, 0, 100, 100);
    AddItem(image, TextItem(u"Class of 2026"), 0, 100, 100, 20);
    AddItem(image, BlockArea(), 0, 120, 100, 100);
    AddItem(image, NewImage(yvoImage::CLSID_MainBlockArea), 120, 0, 60, 80);
    AddItem(image, NewImage(yvoImage::CLSID_ImageHolder), 120, 100, 60, 80);
  }
  auto page = Page();
  const auto mainInput = Read(*page, 0);
  ASSERT_EQ(mainInput.areas.size(), 2u);
  // The main template knows no main block and no picture holders.
  ASSERT_EQ(mainInput.areas[0].obstacles.size(), 1u);
  EXPECT_TRUE(SameFrame(mainInput.areas[0].obstacles[0], At(0, 100, 100, 20)));
  // The text was added before the second area and therefore lies beneath it, so it does not stand
  // in that area's way.
  EXPECT_TRUE(mainInput.areas[1].obstacles.empty());

  const auto featuredInput = Read(*page, 1);
  EXPECT_TRUE(page->HasMainPicture());
  // A main block lies over every area; a holder only over the areas before it.
  ASSERT_EQ(featuredInput.areas[0].obstacles.size(), 3u);
  // Main blocks are listed after the other obstacles, whatever their place in the template: text,
  // holder, main block for this area, although the holder was added last.
  EXPECT_TRUE(SameFrame(featuredInput.areas[0].obstacles[1], At(120, 100, 60, 80)));
  EXPECT_TRUE(SameFrame(featuredInput.areas[0].obstacles[2], At(120, 0, 60, 80)));
  // The text lies beneath the second area, which leaves the holder at index 0 and the main block
  // at index 1.
  ASSERT_EQ(featuredInput.areas[1].obstacles.size(), 2u);
  EXPECT_TRUE(SameFrame(featuredInput.areas[1].obstacles[1], At(120, 0, 60, 80)));
}

TEST_F(CompositeTemplate, PlacingGroupsOnlyGroupObstaclesCount) {
  job.Version().RowOptions |= CComposite::ROW_GROUP_TYPE;
  CComPtr<IImage> obstacle = NewImage(CLSID_TestGroupObstacle);
  AddItem(main, BlockArea(), 0, 0, 100, 100);
  AddItem(main, TextItem(u"Class of 2026"), 0, 100, 100, 20);
  AddItem(main, obstacle, 0, 120, 100, 20);
  AddItem(main, BlockArea(), 0, 150, 100, 100);
  auto page = Page();
  const auto input = Read(*page, 0);
  // The group obstacle was added after the first area and before the second, yet both must list
  // it: here the stacking order plays no part. The text, which would count for the first area
  // otherwise, is missing from both.
  for (const auto& area : input.areas) {
    ASSERT_EQ(area.obstacles.size(), 1u);
    EXPECT_TRUE(SameFrame(area.obstacles[0], At(0, 120, 100, 20)));
  }
}

TEST_F(CompositeTemplate, ASingleAreaTakesTheBoardWhateverItsSetting) {
  job.Version().BoardPlace = 3;
  AddItem(main, BlockArea(), 0, 0, 100, 100);
  AddItem(featured, BlockArea(), 0, 0, 100, 100);
  AddItem(featured, BlockArea(CString(), true), 0, 100, 100, 100);
  auto page = Page();
  // This area does not ask for the board, but as the only one in its template it receives the
  // version's place anyway.
  EXPECT_EQ(Read(*page, 0).areas[0].boardPlace, 3);
  const auto two = Read(*page, 1);
  // With two areas the setting decides: the second was made with it and gets 3, the first stays at
  // 0.
  EXPECT_EQ(two.areas[0].boardPlace, 0);
  EXPECT_EQ(two.areas[1].boardPlace, 3);
}

TEST_F(CompositeTemplate, AMissingTemplateFailsTheRead) {
  // The page is made directly instead of through Page, so the design the version names is never
  // filed and the read has no template to work on.
  auto page = MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", u""}, CString(), 0);
  CCompositeArrangement::INPUT input;
  EXPECT_THROW(page->ReadTemplate(input, 0), CMyException);
}

// ----- page resize ------------------------------------------------------------------------------

TEST_F(CompositeTemplate, TheResizeTransformFollowsTheMode) {
  struct Case {
    double width, height;
    const char16_t* resize;
    double scaleX, scaleY, offsetX, offsetY;
  };
  // Target sizes are in hundredths of the template's unit. Mode 0 scales each axis by itself: 210
  // / 200 = 1.05. Mode 1 takes the smaller scale and centres what is left: 200 by 200 into 200 by
  // 100 gives 0.5 and an offset of (200 - 100) / 2 = 50. Mode 2 takes the larger scale, 1, and
  // overhangs evenly: (100 - 200) / 2 = -50. An empty setting changes nothing.
  const Case cases[] = {
      {200, 280, u"21000:29700:0", 1.05, 297.0 / 280, 0, 0},
      {200, 200, u"20000:10000:1", 0.5, 0.5, 50, 0},
      {200, 200, u"20000:10000:2", 1, 1, 0, -50},
      {200, 200, u"", 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.resize).toStdString());
    // Each case has its own job, so no design or size of the case before can be found again.
    compositejob::Job sized;
    AddBlockDesign(sized, u"block", NewTemplate(30, 40));
    AddPageDesign(sized, u"page", NewTemplate(c.width, c.height));
    sized.Version().PageLayout = u"page";
    sized.Version().PageResize = c.resize;
    auto page = MakePage<CCompositePage>(&sized, CCompositePage::KEYS{u"C1", u""}, CString(), 0);
    const auto t = page->GetResizeTransform(0);
    EXPECT_NEAR(t.scaleX, c.scaleX, 1e-9);
    EXPECT_NEAR(t.scaleY, c.scaleY, 1e-9);
    EXPECT_NEAR(t.offsetX, c.offsetX, 1e-9);
    EXPECT_NEAR(t.offsetY, c.offsetY, 1e-9);
  }
}

TEST_F(CompositeTemplate, WithoutResizeTheResizedTemplateIsTheTemplate) {
  AddItem(main, BlockArea(), 0, 0, 100, 100);
  auto page = Page();
  CComPtr<IImage> plain = page->GetTemplateImage(false, 0, false);
  ASSERT_TRUE(plain);
  // Comparing the pointers shows that no copy is made when there is nothing to resize; equal
  // contents would not be enough.
  EXPECT_EQ(page->GetTemplateImage(true, 0, false).p, plain.p);
}

TEST_F(CompositeTemplate, AResizedTemplateMovesItsItemsAndHasItsOwnIdentity) {
  job.Version().PageResize = u"20000:10000:1";
  main = NewTemplate(200, 200);
  AddItem(main, BlockArea(), 20, 40, 100, 60, 1);
  auto page = Page();
  CComPtr<IImage> plain = page->GetTemplateImage(false, 0, false);
  CComPtr<IImage> resized = page->GetTemplateImage(true, 0, false);
  ASSERT_TRUE(resized);
  EXPECT_NE(resized.p, plain.p);
  // The resized copy is kept by the page: a second request returns the same object.
  EXPECT_EQ(page->GetTemplateImage(true, 0, false).p, resized.p);

  BYTE source[16], own[16];
  ASSERT_EQ(S_OK, plain->GetDigest(source));
  ASSERT_EQ(S_OK, resized->GetDigest(own));
  CMD5 md5;
  md5.Update(source, 16);
  // The copy's digest is the MD5 of the source digest followed by scale x, scale y, offset x and
  // offset y, each as the eight raw bytes of a double. Changing their order or type would change
  // the identity of every resized template.
  for (double value : {0.5, 0.5, 50.0, 0.0}) md5.Update(&value, 8);
  BYTE expected[16];
  md5.Final(expected);
  EXPECT_EQ(0, std::memcmp(own, expected, 16));

  yvoImage::ImageSize size{};
  resized->GetSize(&size);
  EXPECT_DOUBLE_EQ(size.width, 200);
  // The copy has the full target size of 200 by 100, not the 100 by 100 that the scaled content
  // covers.
  EXPECT_DOUBLE_EQ(size.height, 100);
  CComQIPtr<yvoImage::IImageComposite> composite(resized);
  Frame frame;
  ASSERT_EQ(S_OK, composite->GetItemFrame(_variant_t(LONG(0)), &frame));
  // The item's centre is at 20 + 100 / 2 = 70 and 40 + 60 / 2 = 70. Scaled by 0.5 and shifted by
  // 50 across, it lands at 85, 35, with size 50 by 30.
  EXPECT_TRUE(SameFrame(frame, Frame{yvoImage::Millimetre, 50 + 0.5 * 70, 0.5 * 70, 50, 30, 0}));
  yvoImage::ItemFrameRecord record;
  // The item's record carries a frame of its own, which has to move along with the one
  // GetItemFrame returns.
  ASSERT_EQ(S_OK, composite->GetItemRecord(_variant_t(LONG(0)), &record));
  EXPECT_TRUE(SameFrame(record.frame, frame));
}

TEST_F(CompositeTemplate, AMissingMainBlockDesignIsNeverCached) {
  job.Version().MainBlockLayout = u"main block";
  auto page = Page();
  EXPECT_FALSE(page->GetMainBlockImage(false));
  // Asked twice, so that a remembered miss would show. The design is filed afterwards and the same
  // page must then find it.
  EXPECT_FALSE(page->GetMainBlockImage(false));
  AddBlockDesign(job, u"main block", NewTemplate(40, 50));
  EXPECT_TRUE(page->GetMainBlockImage(false));
}

// ----- usage and naming -------------------------------------------------------------------------

TEST_F(CompositeTemplate, TheUsageAttributeSelectsByModeAndUnmatchedSubjects) {
  struct Case {
    const char16_t* usage;
    bool mode0, mode1, mode2, unmatched, matched;
  };
  // The first number picks the test and the second its value. "0/0" shuts out mode 2 and "0/1"
  // mode 1; "1/0" needs subjects listed apart and "1/1" needs none. Anything else, including an
  // unknown value or plain text, leaves the item in use everywhere.
  const Case cases[] = {
      {u"0/0", true, true, false, true, true}, {u"0/1", true, false, true, true, true},
      {u"1/0", true, true, true, true, false}, {u"1/1", true, true, true, false, true},
      {u"2/0", true, true, true, true, true},  {u"0/7", true, true, true, true, true},
      {u"word", true, true, true, true, true}, {u"", true, true, true, true, true},
  };
  // Subject 4 lacks the pose and is listed apart; the second page has nobody apart.
  job.Version().Image = {u"Portrait", u""};
  job.Version().Settings.UnmatchedWhat = 0;
  job.subjects[CObjectID(u"4")].poses.clear();
  auto withUnmatched = Page();
  // Both pages share the job, and this one must go on having somebody apart after the setting
  // changes below, so its list is asked for first.
  ASSERT_EQ(withUnmatched->GetUnmatchedSubjects().size(), 1u);
  job.Version().Settings.UnmatchedWhat = 1;
  // Page has already filed the design under its name, so this second page needs no filing of its
  // own.
  auto allMatched = MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", u""}, CString(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.usage).toStdString());
    CComPtr<IImage> item = NewTemplate(10, 10);
    SetValue(item, u"usage", _variant_t(reinterpret_cast<const WCHAR*>(c.usage)));
    // Both columns must allow the item. One usage restricts at most one of them, so the other is
    // true in its row.
    EXPECT_EQ(withUnmatched->IsItemUsed(item, 0), c.mode0 && c.unmatched);
    EXPECT_EQ(withUnmatched->IsItemUsed(item, 1), c.mode1 && c.unmatched);
    EXPECT_EQ(withUnmatched->IsItemUsed(item, 2), c.mode2 && c.unmatched);
    EXPECT_EQ(allMatched->IsItemUsed(item, 0), c.mode0 && c.matched);
  }
  // An item that has no usage attribute at all counts as used, just like one with an empty value.
  EXPECT_TRUE(allMatched->IsItemUsed(NewTemplate(10, 10), 2));
}

TEST_F(CompositeTemplate, UnnamedItemsAreNamedByObjectIdOrCountedAsMisc) {
  auto page = Page();
  CComPtr<IImage> image = NewTemplate(100, 100);
  AddItem(image, TextItem(u"one"), 0, 0, 10, 10);
  AddItem(image, BlockArea(), 0, 10, 10, 10);
  AddItem(image, NewImage(CLSID_TestDesignOnly), 0, 20, 10, 10);
  AddItem(image, BlockArea(), 0, 30, 10, 10);
  AddItem(image, TextItem(u"two"), 0, 40, 10, 10);
  AddItem(image, NewImage(CLSID_TestDesignOnly), 0, 50, 10, 10);
  CComQIPtr<yvoImage::IImageItemNames> names(image);
  // The name is given before AddMiscItems, so the call meets an item that already has one and must
  // leave it alone.
  names->SetItemName(_variant_t(LONG(4)), _variant_t(reinterpret_cast<const WCHAR*>(u"kept")));
  page->AddMiscItems(names, 0);
  LONG count = 0;
  names->GetItemCount(&count);
  // Six items went in and four remain, so the call does more than name: it also takes items out of
  // the image.
  ASSERT_EQ(count, 4);
  std::vector<QString> got;
  for (LONG i = 0; i < count; ++i) {
    _variant_t name;
    names->GetItemName(_variant_t(i), &name);
    // QString copies the text, so it outlasts the variant, which frees its string at the end of
    // each pass.
    got.push_back(QString::fromUtf16(name.bstrVal));
  }
  const QRegularExpression id("^[0-9A-F]{32}/0$");
  EXPECT_TRUE(id.match(got[0]).hasMatch()) << got[0].toStdString();
  // The misc counter is separate from the identifiers: the item named before did not use up a
  // number, so this starts at 0.
  EXPECT_EQ(got[1], "misc/0");
  EXPECT_EQ(got[2], "misc/1");
  EXPECT_EQ(got[3], "kept");

  // Two items of one kind of object: the identifier's counter runs on.
  CComPtr<IImage> two = NewTemplate(100, 100);
  AddItem(two, TextItem(u"a"), 0, 0, 10, 10);
  AddItem(two, TextItem(u"b"), 0, 10, 10, 10);
  CComQIPtr<yvoImage::IImageItemNames> twoNames(two);
  page->AddMiscItems(twoNames, 0);
  _variant_t first, second;
  twoNames->GetItemName(_variant_t(LONG(0)), &first);
  twoNames->GetItemName(_variant_t(LONG(1)), &second);
  const QString a = QString::fromUtf16(first.bstrVal), b = QString::fromUtf16(second.bstrVal);
  // The first 32 digits agree although the texts differ: they identify the kind of object, not its
  // content, and the counter after the slash tells the two apart.
  EXPECT_EQ(a.left(32), b.left(32));
  EXPECT_TRUE(a.endsWith("/0"));
  EXPECT_TRUE(b.endsWith("/1"));
}

// ----- block text height ------------------------------------------------------------------------

CComPtr<IImage> SizedText(const CString& text, double height, bool automatic) {
  CComPtr<IImage> image = TextItem(text);
  CComQIPtr<yvoImage::ITextItem> item(image);
  yvoImage::TextCharFormat format;
  // The mask limits the change to the character height; the other members of the format are not to
  // be applied.
  format.mask = yvoImage::kCharHeight;
  format.height = height;
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
  // returns an image.
  EXPECT_EQ(S_OK, item->SetCharFormat(0, -1, &format));
  EXPECT_EQ(S_OK, item->SetSizeMode(automatic ? 1 : 0));
  return image;
}

TEST_F(CompositeTemplate, TheBlockTextHeightIsTheLargestLineFraction) {
  struct Case {
    const char* name;
    std::vector<std::tuple<CString, double, double>> texts;  // text, frame height, run height
    double answer;
  };
  // Texts of one character, or with a carriage return in front, count as 0. In the last case the
  // first item gives 8 / 40 / 2 = 0.1 and the second, a single line, 20 / 40 = 0.5; the larger one
  // is the answer.
  const Case cases[] = {
      {"no text", {}, 0},
      {"single characters", {{u"x", 8, 10}}, 0},
      {"a carriage return first", {{u"\rAbc", 8, 10}}, 0},
      // Two lines of height 10 in a frame of 8 out of 40: half of 0.2.
      {"two lines", {{u"Ab\rCd", 8, 10}}, 0.1},
      {"two items", {{u"Ab\rCd", 8, 10}, {u"Hello", 20, 12}}, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    compositejob::Job blocks;
    CComPtr<IImage> block = NewTemplate(30, 40);
    double top = 0;
    for (const auto& [text, frameHeight, runHeight] : c.texts) {
      AddItem(block, SizedText(text, runHeight, true), 0, top, 30, frameHeight);
      // The texts are stacked without overlap. The tallest pair ends at 28, above the block area
      // at 30, which is there to show that an item without text adds nothing.
      top += frameHeight;
    }
    AddItem(block, BlockArea(), 0, 30, 10, 10);
    AddBlockDesign(blocks, u"block", block);
    blocks.Version().BlockLayout = u"block";
    auto page = MakePage<CCompositePage>(&blocks, CCompositePage::KEYS{u"C1", u""}, CString(), 0);
    EXPECT_NEAR(page->GetBlockTextHeight(), c.answer, 1e-9);
  }
  // A job without a block design must throw, because 0 is already the valid answer for a block
  // without text.
  compositejob::Job none;
  auto page = MakePage<CCompositePage>(&none, CCompositePage::KEYS{u"C1", u""}, CString(), 0);
  EXPECT_THROW(page->GetBlockTextHeight(), CMyException);
}

}  // namespace
