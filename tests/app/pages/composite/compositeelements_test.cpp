// The composite page's element build on an arranged template, the fills that put subject blocks
// into the elements, and the composition of whole page images.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>

#include "com/queryornull.h"
#include "compositejob.h"
#include "core/myexception.h"
#include "pages/compositepagerender.h"

namespace {

using compositejob::AddBlockDesign;
using compositejob::AddItem;
using compositejob::AddPageDesign;
using compositejob::BlockArea;
using compositejob::FillGroupedJob;
using compositejob::NewImage;
using compositejob::NewTemplate;
using compositejob::SetValue;
using Frame = yvoImage::TYvoFrame<>;
using yvoImage::IImage;

// The named items of the page image in item order.
std::vector<CString> ElementNames(yvoImage::IImageComposite* image) {
  std::vector<CString> names;
  LONG count = 0;
  image->GetItemCount(&count);
  for (LONG i = 0; i < count; ++i) {
    BSTR name = nullptr;
    // The name comes back as a BSTR that the caller must free. Items without a name are skipped,
    // so the list can be shorter than the item count; one test below compares the two to prove
    // that nothing is unnamed.
    if (SUCCEEDED(image->get_ItemName(_variant_t(i), &name)) && name) {
      names.emplace_back(reinterpret_cast<const char16_t*>(name));
      SysFreeString(name);
    }
  }
  return names;
}

// The object's identity pointer.
IUnknown* Identity(IUnknown* object) {
  // COM guarantees that asking one object for IUnknown gives the same pointer each time, whichever
  // interface one starts from. The reference is released on return, so the result serves for
  // comparison only, and only while something else keeps the object alive. Null gives null, so two
  // null objects compare as equal.
  CComPtr<IUnknown> identity;
  if (object) object->QueryInterface(uuidof<IUnknown>(), reinterpret_cast<void**>(&identity));
  return identity.p;
}

bool HasElement(yvoImage::IImageComposite* image, const CString& name) {
  const auto names = ElementNames(image);
  return std::find(names.begin(), names.end(), name) != names.end();
}

Frame ElementFrame(yvoImage::IImageComposite* image, const CString& name) {
  Frame frame;
  // EXPECT is used because a fatal assertion cannot leave a function that returns a value. If the
  // element is missing, the failure is recorded and the caller goes on with a default frame.
  EXPECT_EQ(S_OK, image->GetItemFrame(_variant_t(reinterpret_cast<const WCHAR*>(name.GetString())), &frame))
      << QString::fromUtf16(name.GetString()).toStdString();
  return frame;
}

// Counts the items that answer a query for the interface I. The tests use it to see whether
// placeholder areas are still in the built image.
template <class I>
int CountItemsOf(yvoImage::IImageComposite* image) {
  LONG count = 0;
  image->GetItemCount(&count);
  int found = 0;
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IUnknown> object;
    image->GetItem(_variant_t(i), &object);
    CComQIPtr<I> typed(object);
    if (typed) ++found;
  }
  return found;
}

// A placement of n cells in a row, 10 mm apart.
CCompositeArrangement::PLACEMENT Row(int n, double y = 50) {
  // Cell k starts at 20 + 10k and is 8 wide and 9 high, so neighbours are 2 mm apart; cell 3
  // starts at 50. The order stays empty, which leaves the cells numbered as they stand.
  CCompositeArrangement::PLACEMENT placement;
  for (int k = 0; k < n; ++k)
    placement.blockFrames.push_back(Frame{yvoImage::Millimetre, 20.0 + 10 * k, y, 8, 9, 0});
  return placement;
}

// Builds page elements over an arrangement written by hand, so a test controls each cell frame and
// its numbering. A test first makes the job, then fills the arrangement, then calls BuildElements;
// the build expects one placement for each block area of the template.
class CompositeElements : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp also keeps the test body from running.
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    compositejob::InstallPlainRenderHooks();
  }

  // A job whose page design is the given main template, with a block design and n subjects.
  void MakeJob(IImage* main, int subjects, IImage* featured = nullptr) {
    for (int i = 0; i < subjects; ++i) {
      CString id;
      // The ids are s00, s01 and so on; the subject lists and group maps of the tests refer to
      // them by these texts.
      id.Format(u"s%02d", i);
      job.AddSubject(id, u"", id);
    }
    AddPageDesign(job, u"page", main, featured);
    AddBlockDesign(job, u"block", NewTemplate(30, 40));
    job.Version().PageLayout = u"page";
    job.Version().BlockLayout = u"block";
  }

  std::shared_ptr<CCompositePage> Page() {
    // Each call makes a new page over the same job. Tests that go through several cases take a
    // fresh page for each, so that no page state carries over.
    return MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", CString()}, CString(), 0);
  }

  // Prepares a state of kind 0 and builds its elements over the arrangement, with the blocks of
  // the subjects (in their placing order) put in as a build puts them.
  CCompositePage::PAGE_IMAGE& BuildElements(CCompositePage& page, const CCompositeArrangement& arrangement,
                                            int mode = 0, const std::vector<RowSubject>& subjects = {}) {
    // The state belongs to the page, and asking for the same kind again gives the same state. The
    // reference returned from here is therefore valid only as long as the page lives.
    CCompositePage::PAGE_IMAGE& state = page.GetPageImage(0);
    page.PreparePageImage(state, page, mode);
    CCompositePage::BLOCK_FILL blocks;
    // The build calls back to have the subject blocks made, and both sides work on the same block
    // fill. FinishSubjectBlocks has to come last, since it completes what the build and the
    // callback have gathered there.
    page.BuildPageElements(state, arrangement, mode, blocks, [&] {
      page.MakeSubjectBlocks(state, blocks, subjects, arrangement, CString(), nullptr);
    });
    page.FinishSubjectBlocks(state, blocks);
    return state;
  }

  // The subject whose block the named element shows ("" for none).
  static CString Shown(CCompositePage::PAGE_IMAGE& state, const char16_t* name) {
    // Three outcomes are kept apart: a marker text if there is no such element, the subject's id
    // if its block image is the very object shown, and an empty string for a cell that shows no
    // subject's block.
    CComPtr<IUnknown> shown;
    if (FAILED(state.image->GetItem(_variant_t(name), &shown))) return u"(no element)";
    for (const auto& [subject, content] : state.subjectContents)
      if (Identity(content.blockImage) == Identity(shown)) return subject;
    return CString();
  }

  // A job of the given number of subjects whose page has one block area.
  void MakeOneAreaJob(int subjects) {
    CComPtr<IImage> main = NewTemplate(200, 280);
    AddItem(main, BlockArea(), 10, 10, 180, 60);
    MakeJob(main, subjects);
  }

  // One row of three cells in the given order, filled in the given mode.
  void SetOneRow(const std::vector<int>& order, int fill) {
    CCompositeArrangement::PLACEMENT placement = Row(3);
    placement.order = order;
    arrangement.placements = {placement};
    // Assigning a new single area, instead of changing the old one, drops whatever the previous
    // case had set in it.
    arrangement.input.areas.assign(1, {});
    arrangement.input.areas[0].directionB = fill;
  }

  compositejob::Job job;
  CCompositeArrangement arrangement{nullptr};
};

TEST_F(CompositeElements, CellsAreNumberedPerGroupAndFilledInTheirGroupsOrder) {
  CComPtr<IImage> main = NewTemplate(200, 280);
  AddItem(main, BlockArea(), 10, 10, 180, 60);
  AddItem(main, BlockArea(), 10, 80, 180, 60);
  AddItem(main, BlockArea(u"Group 2"), 10, 150, 180, 60);
  MakeJob(main, 3);
  auto page = Page();
  // The first two areas are ungrouped and share one numbering, 0 to 3 and then 4 to 6. The third
  // belongs to group 2 and starts at 0 again, which makes nine cells in total.
  arrangement.placements = {Row(4, 40), Row(3, 110), Row(2, 180)};
  arrangement.input.areas.resize(3);
  // Maps the area with index 2, the third one, to group 2. Areas without an entry count as
  // ungrouped.
  arrangement.input.areaGroupIds = {{2, 2}};
  // Two subjects of group 2 and one ungrouped one, in that order.
  arrangement.input.subjectGroups = {{u"s00", 2}, {u"s01", 2}};
  CCompositePage::PAGE_IMAGE& state =
      BuildElements(*page, arrangement, 0, {{u"s00", u"", u""}, {u"s01", u"", u""}, {u"s02", u"", u""}});
  EXPECT_EQ(ElementNames(state.image),
            (std::vector<CString>{u"block/0", u"block/1", u"block/2", u"block/3", u"block/4", u"block/5",
                                  u"block/6", u"block2/0", u"block2/1"}));
  // The block areas are placeholders: the build puts the cells in their stead and leaves none
  // behind.
  EXPECT_EQ(CountItemsOf<yvoImage::IBlockArea>(state.image), 0);
  EXPECT_EQ(state.cellIndex.size(), 9u);
  const auto cell = [&](const char16_t* s) { return state.subjectCells.at(CObjectID(s)); };
  EXPECT_EQ(std::make_pair(cell(u"s00").cell, cell(u"s00").group), std::make_pair(0, 2));
  EXPECT_EQ(std::make_pair(cell(u"s01").cell, cell(u"s01").group), std::make_pair(1, 2));
  // A group of -1 means ungrouped. Although s02 is third in the list, it gets cell 0, because each
  // group counts its own subjects.
  EXPECT_EQ(std::make_pair(cell(u"s02").cell, cell(u"s02").group), std::make_pair(0, -1));
  // Each block shows its subject's filled copy of the block design; the rest stay empty.
  EXPECT_EQ(Shown(state, u"block2/0"), CString(u"s00"));
  EXPECT_EQ(Shown(state, u"block2/1"), CString(u"s01"));
  EXPECT_EQ(Shown(state, u"block/0"), CString(u"s02"));
  EXPECT_EQ(Shown(state, u"block/1"), CString());

  // A second request for a subject makes nothing new.
  const size_t holders = page->GetImageHolderCount();
  // Addresses are compared, because equal contents made a second time would also use up further
  // holders.
  CCompositePage::SUBJECT_CONTENT* first = &page->GetSubjectContent(state, u"s00", {});
  EXPECT_EQ(first, &page->GetSubjectContent(state, u"s00", {}));
  EXPECT_EQ(page->GetImageHolderCount(), holders);
  // Released contents are made anew, not found where they were.
  page->ReleaseImageState(state);
  CCompositePage::SUBJECT_CONTENT& again = page->GetSubjectContent(state, u"s00", {});
  // Three subjects had contents before the release. One entry now shows that the old ones are gone
  // and only the requested subject was made again.
  EXPECT_EQ(state.subjectContents.size(), 1u);
  EXPECT_EQ(&again, &state.subjectContents.at(CObjectID(u"s00")));
}

// The page image's maps by subject keep the identifiers' own order, whatever mix of decimal
// and other ids a job has.
TEST(CompositeSubjectKeys, OrderAsTheIdentifiersThemselves) {
  // The mix holds texts that look like numbers but are not plain decimals (leading zeros, signs,
  // blanks), the largest 32-bit unsigned value and its successor, letters in both cases, and the
  // empty id. A key that treats decimals specially must still order them as CObjectID does.
  const std::vector<CObjectID> ids{u"9",   u"10",  u"0",         u"007",  u"4294967295", u"4294967296",
                                   u"+5",  u"-1",  u" 7",        u"7 ",   u"a",          u"A",
                                   u"s01", u"s1",  u"123456789", u"",     u"12345678901"};
  // Looked up by their text, uncopied, they order the same.
  const CCompositePage::SUBJECT_ORDER order;
  // The 17 ids give 289 ordered pairs. These include each id with itself, where neither may come
  // before the other.
  for (const CObjectID& a : ids)
    for (const CObjectID& b : ids) {
      const CCompositePage::SUBJECT_ID key(b);
      const CCompositePage::SUBJECT_TEXT text(a);
      EXPECT_EQ(CCompositePage::SUBJECT_ID(a) < key, a < b)
          << CStringA(a).GetString() << " " << CStringA(b).GetString();
      // A map search by text calls the comparator with the text on either side. Both directions
      // must agree with the order of the stored keys, or a lookup could miss an entry that exists.
      EXPECT_EQ(order(text, key), a < b) << CStringA(a).GetString() << " " << CStringA(b).GetString();
      EXPECT_EQ(order(key, text), b < a) << CStringA(b).GetString() << " " << CStringA(a).GetString();
    }
}

// Only a group of -1 is left out of the name: group 0 gives block0/0 and group -2 gives block-2.
// The smallest int is included because it cannot be negated within its type; it is written as a
// subtraction because 2147483648 itself does not fit an int.
TEST(CompositeBlockNames, NumbersAreWrittenAsDecimalsWithTheirSigns) {
  const struct {
    int cell, group;
    const char16_t* name;
  } cases[] = {{0, -1, u"block/0"},
               {17, -1, u"block/17"},
               {3, 2, u"block2/3"},
               {0, 0, u"block0/0"},
               {-4, -2, u"block-2/-4"},
               {2147483647, 1000000, u"block1000000/2147483647"},
               {-2147483647 - 1, -2147483647 - 1, u"block-2147483648/-2147483648"}};
  for (const auto& c : cases)
    EXPECT_EQ(CCompositePage::FormatBlockName(c.cell, c.group), CString(c.name)) << c.cell << " " << c.group;
}

TEST_F(CompositeElements, TheFillModeNumbersTheCells) {
  struct Case {
    int fill;
    std::vector<int> order;
    std::vector<CString> names;  // by frame
  };
  // The order {2, 0, 1} says that number 0 goes to frame 2, number 1 to frame 0 and number 2 to
  // frame 1; mode 0 follows it, so the names by frame are 1, 2, 0. Mode 1 walks the order
  // backwards, giving 1, 0, 2. Modes 2 and 3 ignore it and number the frames from the last or from
  // the first. With {1, 1, 0}, frame 1 is first given 0 and then 1, so number 0 is lost and frame
  // 2 stays unnamed.
  const Case cases[] = {
      {0, {}, {u"block/0", u"block/1", u"block/2"}},
      {0, {2, 0, 1}, {u"block/1", u"block/2", u"block/0"}},
      {1, {2, 0, 1}, {u"block/1", u"block/0", u"block/2"}},
      {2, {2, 0, 1}, {u"block/2", u"block/1", u"block/0"}},
      {3, {2, 0, 1}, {u"block/0", u"block/1", u"block/2"}},
      // One cell named twice: another cell is left without a number.
      {0, {1, 1, 0}, {u"block/2", u"block/1", u""}},
  };
  MakeOneAreaJob(3);
  for (const Case& c : cases) {
    auto page = Page();
    SetOneRow(c.order, c.fill);
    CCompositePage::PAGE_IMAGE& state = BuildElements(*page, arrangement);
    std::vector<CString> byFrame;
    // The index is walked in frame order and also holds a frame without a number, under an empty
    // name.
    for (const auto& [key, name] : state.cellIndex) byFrame.push_back(name);
    EXPECT_EQ(byFrame, c.names) << "fill " << c.fill;
  }
}

// The n-th subject's block goes into the cell numbered n, however the fill mode orders the cells;
// a subject listed again shows in each of its cells, and one left without a cell fails the build.
TEST_F(CompositeElements, EachSubjectsBlockGoesIntoTheCellOfItsNumber) {
  struct Case {
    const char* what;
    int fill;
    std::vector<int> order;
    std::vector<const char16_t*> subjects;
    std::vector<CString> shown;  // block/0, block/1, block/2
    bool fails;
  };
  // In the reversed case the first subject still lands in block/0, which is then the rightmost
  // frame. Two subjects on three cells leave block/2 empty. The failing cases need a cell that
  // does not exist: number 3 in a row of three, and number 0, which the order {1, 1, 0}
  // overwrites.
  const Case cases[] = {
      {"in order", 0, {}, {u"s00", u"s01", u"s02"}, {u"s00", u"s01", u"s02"}, false},
      {"cells reversed", 2, {2, 0, 1}, {u"s00", u"s01", u"s02"}, {u"s00", u"s01", u"s02"}, false},
      {"by the order", 1, {2, 0, 1}, {u"s02", u"s00"}, {u"s02", u"s00", u""}, false},
      {"listed twice", 0, {}, {u"s01", u"s00", u"s01"}, {u"s01", u"s00", u"s01"}, false},
      {"more subjects than cells", 0, {}, {u"s00", u"s01", u"s02", u"s03"}, {}, true},
      {"a number without a cell", 0, {1, 1, 0}, {u"s00", u"s01"}, {}, true},
  };
  MakeOneAreaJob(4);
  for (const Case& c : cases) {
    auto page = Page();
    SetOneRow(c.order, c.fill);
    std::vector<RowSubject> subjects;
    for (const char16_t* s : c.subjects) subjects.push_back({s, u"", u""});
    if (c.fails) {
      // A subject without a cell surfaces as a _com_error, unlike the CMyException that the tests
      // for unsuitable templates and placements expect. The page with its unfinished state is
      // dropped at the end of the iteration.
      EXPECT_THROW(BuildElements(*page, arrangement, 0, subjects), _com_error) << c.what;
      continue;
    }
    CCompositePage::PAGE_IMAGE& state = BuildElements(*page, arrangement, 0, subjects);
    std::vector<CString> shown;
    for (const char16_t* name : {u"block/0", u"block/1", u"block/2"}) shown.push_back(Shown(state, name));
    EXPECT_EQ(shown, c.shown) << c.what;
    const CString last = c.subjects.back();
    // A subject listed more than once is recorded with its last cell: s01 stands in cells 0 and 2,
    // and 2 is kept, which is the list's length less one.
    EXPECT_EQ(state.subjectCells.at(CObjectID(last)).cell, int(c.subjects.size()) - 1) << c.what;
  }
}

TEST_F(CompositeElements, MismatchedPlacementsFailAfterTheMainBlocksAreGone) {
  CComPtr<IImage> main = NewTemplate(200, 280);
  // Three block areas meet only two placements below, and that is the mismatch the build has to
  // refuse.
  for (int i = 0; i < 3; ++i) AddItem(main, BlockArea(), 10, 10 + 70 * i, 180, 60);
  AddItem(main, NewImage(yvoImage::CLSID_MainBlockArea), 80, 5, 40, 50);
  MakeJob(main, 3);
  auto page = Page();
  arrangement.placements = {Row(1), Row(1)};
  CCompositePage::PAGE_IMAGE& state = page->GetPageImage(0);
  page->PreparePageImage(state, *page, 0);
  // The main block area is still there after the preparation, so its absence at the end is the
  // work of the element build.
  ASSERT_EQ(CountItemsOf<yvoImage::IMainBlockArea>(state.image), 1);
  try {
    CCompositePage::BLOCK_FILL blocks;
    // The steps are called one by one here, not through BuildElements, so that the state can be
    // examined after the exception. The empty callback makes no subject blocks.
    page->BuildPageElements(state, arrangement, 0, blocks, [] {});
    FAIL() << "no failure";
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_UNEXPECTED);
  }
  // The image is not rolled back on failure: the main block placeholder was removed before the
  // counts were compared.
  EXPECT_EQ(CountItemsOf<yvoImage::IMainBlockArea>(state.image), 0);
}

TEST_F(CompositeElements, ATemplateWithoutBlockAreasFails) {
  CComPtr<IImage> main = NewTemplate(200, 280);
  AddItem(main, NewImage(yvoImage::CLSID_MainBlockArea), 80, 5, 40, 50);
  MakeJob(main, 3);
  auto page = Page();
  try {
    // The arrangement is left empty, so the number of placements matches the number of areas. The
    // failure comes from the missing block area alone and has its own result code, E_FAIL.
    BuildElements(*page, arrangement);
    FAIL() << "no failure";
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_FAIL);
  }
}

TEST_F(CompositeElements, HolderKeysDifferingInCaseShareOneHolderInModeOneOnly) {
  CComPtr<IImage> main = NewTemplate(200, 280);
  AddItem(main, BlockArea(), 10, 10, 180, 60);
  // The two holders differ only in the case of their pose and view, which must count as one key.
  for (const auto& [pose, view] : {std::pair{u"Front", u"Full"}, std::pair{u"front", u"full"}}) {
    CComPtr<IImage> holder = NewImage(yvoImage::CLSID_ImageHolder);
    SetValue(holder, u"poses", _variant_t(reinterpret_cast<const WCHAR*>(pose)));
    SetValue(holder, u"views", _variant_t(reinterpret_cast<const WCHAR*>(view)));
    AddItem(main, holder, 10, 200, 20, 20);
  }
  AddItem(main, NewImage(yvoImage::CLSID_MainBlockArea), 80, 5, 40, 50);
  MakeJob(main, 2);
  AddBlockDesign(job, u"main", NewTemplate(40, 60));
  // With a main block design set, a missing main block in modes 0 and 2 can only come from the
  // mode.
  job.Version().MainBlockLayout = u"main";
  arrangement.placements = {Row(2)};
  arrangement.input.areas.resize(1);
  {
    auto page = Page();
    CCompositePage::PAGE_IMAGE& state = BuildElements(*page, arrangement, 1);
    ASSERT_EQ(state.holderKeys.size(), 1u);
    // The key keeps the spelling of the holder met first, and the name of the published image is
    // formed from it.
    EXPECT_EQ(state.holderKeys.begin()->pose, u"Front");
    CComPtr<IUnknown> published;
    EXPECT_EQ(S_OK, state.image->GetNamedImage(_variant_t(u"bitmap(Front,Full)"), &published));
    ASSERT_TRUE(published);
    // Both copies show the one published holder.
    for (const char16_t* name : {u"bitmap/0", u"bitmap/1"}) {
      CComPtr<IUnknown> copy;
      ASSERT_EQ(S_OK, state.image->GetItem(_variant_t(name), &copy));
      // The element is a holder around the published image, not that image itself, so its content
      // is what has to be compared.
      CComQIPtr<yvoImage::IImageHolder> holder(copy);
      ASSERT_TRUE(holder);
      CComPtr<IUnknown> content;
      holder->GetContent(&content);
      EXPECT_EQ(Identity(published), Identity(content));
    }
    EXPECT_TRUE(HasElement(state.image, u"main-block/0"));
    EXPECT_EQ(state.mainBlockCount, 1);
  }
  // These modes make neither picture copies nor main blocks, yet the main block placeholder is
  // still taken out of the image.
  for (int mode : {0, 2}) {
    auto page = Page();
    CCompositePage::PAGE_IMAGE& state = BuildElements(*page, arrangement, mode);
    EXPECT_FALSE(HasElement(state.image, u"bitmap/0")) << mode;
    EXPECT_FALSE(HasElement(state.image, u"main-block/0")) << mode;
    EXPECT_EQ(CountItemsOf<yvoImage::IMainBlockArea>(state.image), 0) << mode;
  }
}

}  // namespace

namespace {

TEST_F(CompositeElements, RandomMovesRepeatWithTheSeedAndSpreadBothWays) {
  CComPtr<IImage> main = NewTemplate(200, 280);
  AddItem(main, BlockArea(), 10, 10, 180, 60);
  MakeJob(main, 3);
  job.Version().Options |= CComposite::RANDOMIZE;
  job.Version().RandomizeSeed = 7;
  job.Version().RandomizeMaxX = 0.5;
  job.Version().RandomizeMaxY = 0.3;
  // With 24 cells and a fixed seed the outcome is repeatable, and there are enough moves to find
  // some in both directions.
  arrangement.placements = {Row(24)};
  arrangement.input.areas.resize(1);
  std::vector<Frame> first;
  for (int run = 0; run < 2; ++run) {
    auto page = Page();
    CCompositePage::PAGE_IMAGE& state = BuildElements(*page, arrangement);
    int left = 0, right = 0;
    size_t i = 0;
    for (const auto& [key, name] : state.cellIndex) {
      const Frame moved = ElementFrame(state.image, name);
      // The index keeps the frame before the move.
      const Frame& before = arrangement.placements[0].blockFrames[size_t(key.index)];
      EXPECT_EQ(key.x, before.x);
      EXPECT_EQ(key.y, before.y);
      const double dx = moved.x - before.x, dy = moved.y - before.y;
      // The limits follow from a random value r between 0 and 32767/32766, slightly above 1.
      // Across, a cell moves by 8 * 0.5 * (0.5 - r), where 8 is its width, so from about -2.0001
      // to 2. Downwards it moves by -9 * 0.3 * r, where 9 is its height, so from about -2.7001 to
      // 0: cells only move up.
      EXPECT_GE(dx, 8 * 0.5 * (0.5 - 32767.0 / 32766.0) - 1e-9);
      EXPECT_LE(dx, 8 * 0.5 * 0.5 + 1e-9);
      EXPECT_GE(dy, -9 * 0.3 * 32767.0 / 32766.0 - 1e-9);
      EXPECT_LE(dy, 0);
      (dx < 0 ? left : right)++;
      // The second run uses a new page, so equal positions show that the seed decides the moves
      // and not something kept in the page.
      if (run == 0)
        first.push_back(moved);
      else
        EXPECT_EQ(moved.x, first[i].x);
      ++i;
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
  }
}

TEST_F(CompositeElements, BoardsAreNumberedAfreshByEveryElementBuild) {
  CComPtr<IImage> main = NewTemplate(200, 280);
  AddItem(main, BlockArea(u"", true), 10, 10, 180, 60);
  MakeJob(main, 3);
  job.Version().BoardPlace = 1;
  CCompositeArrangement::PLACEMENT placement = Row(3);
  // The placement carries a frame for the board beside its block frames; the build turns it into
  // the element board/0.
  placement.board = true;
  placement.boardFrame = Frame{yvoImage::Millimetre, 100, 100, 30, 20, 0};
  arrangement.placements = {placement};
  arrangement.input.areas.resize(1);
  auto page = Page();
  // The same page state is built three times. Were the count carried over, the second build would
  // report 2 boards and name its board board/1.
  for (int build = 0; build < 3; ++build) {
    CCompositePage::PAGE_IMAGE& state = BuildElements(*page, arrangement);
    EXPECT_EQ(state.boardCount, 1);
    EXPECT_TRUE(HasElement(state.image, u"board/0"));
  }
}

TEST_F(CompositeElements, UnfeaturedAreasGoWithoutUnmatchedSubjects) {
  CComPtr<IImage> main = NewTemplate(200, 280);
  AddItem(main, BlockArea(), 10, 10, 180, 60);
  AddItem(main, NewImage(yvoImage::CLSID_UnfeaturedArea), 10, 200, 180, 60);
  MakeJob(main, 3);
  arrangement.placements = {Row(3)};
  arrangement.input.areas.resize(1);
  auto page = Page();
  CCompositePage::PAGE_IMAGE& state = page->GetPageImage(0);
  // The 5 is a marker. With no unmatched subjects the build must neither reset nor raise the
  // count, though it still removes the area's placeholder from the image.
  state.unfeaturedCount = 5;
  BuildElements(*page, arrangement);
  EXPECT_EQ(state.unfeaturedCount, 5);
  EXPECT_EQ(CountItemsOf<yvoImage::IUnfeaturedArea>(state.image), 0);
  EXPECT_FALSE(HasElement(state.image, u"unfeatured/0"));
}

// Here the page arranges itself from a filled job, in place of the arrangement written by hand, so
// these tests cover the path from job to finished image and the services around it.
class CompositeCompose : public CompositeElements {
 protected:
  // The grouped job with a main block design and a block design that shows the portrait.
  void FillJob(int subjects) {
    FillGroupedJob(job, subjects, 2);
    compositejob::AddPortraitDesigns(job);
  }
};

TEST_F(CompositeCompose, APageImageIsComposedWithEverySubjectInItsCell) {
  FillJob(12);
  auto page = Page();
  CComPtr<IImage> image = page->GetImage(0);
  ASSERT_TRUE(image);
  CCompositePage::PAGE_IMAGE& state = page->GetPageImage(0);
  // Stage 2 is reached once the subjects are in place; a state that holds only the prepared
  // template copy is at stage 1.
  EXPECT_EQ(state.stage, 2);
  EXPECT_EQ(state.subjectCells.size(), 12u);
  // The recorded cell and group must lead, through the formatted name, to the very object kept as
  // the subject's block image. This ties the three records of the page state together.
  for (const auto& [subject, cell] : state.subjectCells) {
    CComPtr<IUnknown> shown;
    ASSERT_EQ(S_OK,
              state.image->GetItem(_variant_t(reinterpret_cast<const WCHAR*>(
                                       CCompositePage::FormatBlockName(cell.cell, cell.group).GetString())),
                                   &shown));
    EXPECT_EQ(Identity(shown), Identity(state.subjectContents.at(subject).blockImage));
  }
}

// The template's own unnamed items are named by the build however many cells come after them.
TEST_F(CompositeElements, TheTemplatesUnnamedItemsAreNamedAlongsideTheCells) {
  CComPtr<IImage> main = NewTemplate(200, 280);
  AddItem(main, compositejob::TextItem(u"first"), 10, 5, 100, 5);
  AddItem(main, BlockArea(), 10, 10, 180, 60);
  AddItem(main, compositejob::TextItem(u"second"), 10, 200, 100, 5);
  AddItem(main, compositejob::TextItem(u"last"), 10, 210, 100, 5);
  MakeJob(main, 3);
  auto page = Page();
  ASSERT_TRUE(page->GetImage(0));
  CCompositePage::PAGE_IMAGE& state = page->GetPageImage(0);
  std::vector<CString> names = ElementNames(state.image);
  LONG count = 0;
  state.image->GetItemCount(&count);
  // ElementNames skips unnamed items, so equal counts mean that each item has a name.
  ASSERT_EQ(names.size(), size_t(count));
  // The cells follow the template's own items, even though the block area stood between the first
  // and second text. The first three names are therefore the texts.
  std::vector<CString> cells(names.begin() + 3, names.end()), texts(names.begin(), names.begin() + 3);
  EXPECT_EQ(cells, (std::vector<CString>{u"block/0", u"block/1", u"block/2"}));
  // The texts must have names that cannot be taken for a cell's, and they must differ from one
  // another.
  for (const CString& name : texts) EXPECT_FALSE(name.IsEmpty() || name.Left(5) == u"block");
  EXPECT_EQ(std::set<CString>(texts.begin(), texts.end()).size(), 3u);
}

// On a page of many subjects each subject gets its own copy of the block design, in its cell,
// showing its own portrait holder.
TEST_F(CompositeCompose, ManySubjectsEachGetTheirOwnFilledCopyOfTheBlock) {
  FillJob(60);
  auto page = Page();
  ASSERT_TRUE(page->GetImage(0));
  CCompositePage::PAGE_IMAGE& state = page->GetPageImage(0);
  ASSERT_EQ(state.subjectCells.size(), 60u);
  std::set<IUnknown*> blocks;
  for (const auto& [subject, cell] : state.subjectCells) {
    SCOPED_TRACE(std::string(CStringA(subject).GetString()));
    const CCompositePage::SUBJECT_CONTENT& content = state.subjectContents.at(subject);
    ASSERT_TRUE(content.blockImage);
    // The insertion fails if two subjects share one block object. Bare pointers are enough in the
    // set, because the page state keeps the blocks alive and no address can be reused meanwhile.
    EXPECT_TRUE(blocks.insert(Identity(content.blockImage)).second);
    CComPtr<IUnknown> shown;
    ASSERT_EQ(S_OK,
              state.image->GetItem(_variant_t(reinterpret_cast<const WCHAR*>(
                                       CCompositePage::FormatBlockName(cell.cell, cell.group).GetString())),
                                   &shown));
    EXPECT_EQ(Identity(shown), Identity(content.blockImage));
    ASSERT_EQ(content.areaHolders.size(), 1u);
    CComPtr<IUnknown> item;
    // The long value asks for an item by index, not by name; the first item of the block is the
    // portrait holder.
    ASSERT_EQ(S_OK, QueryOrNull<yvoImage::IImageComposite>(content.blockImage)->GetItem(_variant_t(0L), &item));
    CComPtr<yvoImage::IImageHolder> holder = QueryOrNull<yvoImage::IImageHolder>(item);
    ASSERT_TRUE(holder);
    CComPtr<IUnknown> held;
    ASSERT_EQ(S_OK, holder->GetContent(&held));
    // The holder in the subject's copy must contain the picture holder made for this subject, not
    // one shared with another.
    EXPECT_EQ(Identity(held), Identity(content.areaHolders.begin()->second));
  }
  // The block design itself must not be placed in a cell: filling it for one subject would alter
  // what later copies are made from.
  EXPECT_EQ(blocks.count(Identity(page->GetBlockImage(false))), 0u);
}

TEST_F(CompositeCompose, VersionsWithABoardComposeAgainAndAgain) {
  FillJob(6);
  compositejob::AddSingleDesign(job.designs.CompositeBoardDesigns(), CompositeBoard, u"board",
                                NewTemplate(30, 20));
  job.Version().BoardLayout = u"board";
  job.Version().BoardPlace = 1;
  auto page = Page();
  ASSERT_TRUE(page->GetImage(0));
  // Version 0 is composed a second time, after the call above, and then two further versions on
  // the same page, so leftovers of an earlier composition would show up as an exception or a
  // missing element.
  for (int version : {0, 1, 2}) {
    page->SelectVersion(version);
    CComPtr<IImage> image;
    ASSERT_NO_THROW(image = page->GetImage(0)) << version;
    ASSERT_TRUE(image) << version;
    CCompositePage::PAGE_IMAGE& state = page->GetPageImage(0);
    EXPECT_EQ(state.stage, 2);
    // The number of boards is left to the arrangement; each one counted must exist under its
    // number, and a count of zero is accepted.
    for (int n = 0; n < state.boardCount; ++n) {
      CString name;
      name.Format(u"board/%d", n);
      EXPECT_TRUE(HasElement(state.image, name)) << version;
    }
    EXPECT_GE(state.mainBlockCount, 1);
  }
}

TEST_F(CompositeCompose, WithoutWaitingThePreparedCopyComesFirst) {
  FillJob(12);
  auto page = Page();
  // Compose works on what Build has set up, so Build has to succeed first.
  ASSERT_TRUE(page->Build(true));
  CCompositePage::PAGE_IMAGE& state = page->GetPageImage(1);
  // With false the call does not wait for the arrangement. Timing decides whether the state is
  // then at stage 1 or already at 2, so only the lower limit can be checked.
  CComPtr<IImage> early = page->Compose(state, false);
  // The arrangement may already be done; either way the result is a copy of the template.
  EXPECT_TRUE(early);
  EXPECT_GE(state.stage, 1);
  // With true the call waits for the arrangement, so the stage afterwards is exactly 2.
  EXPECT_TRUE(page->Compose(state, true));
  EXPECT_EQ(state.stage, 2);
}

}  // namespace

namespace {

TEST_F(CompositeCompose, PicturesLoadOneSubjectPerStepAfterAWholePageStep) {
  FillJob(4);
  for (const auto& [id, subject] : job.subjects) job.pictures[subject.image] = 0x0000FF;
  auto page = Page();
  ASSERT_TRUE(page->GetImage(0));
  // Composing the image may already have counted renditions, so the later checks compare with this
  // number and not with zero.
  const int before = job.renditions;
  int number = -1;
  ASSERT_TRUE(page->LoadNextStep(&number));
  // Step 0 stands for the whole page and loads no subject's picture, so the rendition count does
  // not change.
  EXPECT_EQ(number, 0);
  EXPECT_EQ(job.renditions, before);
  std::vector<int> numbers;
  while (page->LoadNextStep(&number)) numbers.push_back(number);
  // Subject steps are numbered from 1. After the fourth the call returns false, which ends the
  // loop.
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(page->NeedsRelayout());
  // A loaded holder is not loaded again.
  const int loaded = job.renditions;
  // The result is false when nothing was left to load, and no rendition is made for it.
  EXPECT_FALSE(page->LoadSubjectPictures(page->GetSubjects().front(), page->GetPixelBudget()));
  EXPECT_EQ(job.renditions, loaded);
  // Every subject's cell has a frame of its own on the page.
  const Frame cell = page->GetSubjectFrame(page->GetSubjects().front());
  EXPECT_NE(cell.units, yvoImage::Relative);
  // An unknown subject is answered with the whole page, a relative frame of width 1, and not with
  // an error.
  EXPECT_EQ(page->GetSubjectFrame(u"nobody").units, yvoImage::Relative);
  EXPECT_EQ(page->GetSubjectFrame(u"nobody").width, 1);
}

TEST_F(CompositeCompose, AnEmptyPageHasNoSteps) {
  FillJob(0);
  auto page = Page();
  int number = -1;
  // Without subjects even the whole-page step is left out, and the caller's number stays as it
  // was.
  EXPECT_FALSE(page->LoadNextStep(&number));
  EXPECT_EQ(number, -1);
}

// A subject's picture holders name every folder that holds the subject, so a further folder given
// to it renders its pictures anew.
TEST_F(CompositeCompose, ASubjectsHoldersFollowEveryFolderThatHoldsIt) {
  FillJob(2);
  auto page = Page();
  const CCompositePage::HOLDER_KEYS keys{{u"Front", CString()}};
  const auto digestOf = [&] {
    // The holders are made anew for each digest, and one key gives one holder, so the first entry
    // is the one to look at.
    CCompositePage::HOLDERS holders = page->MakeHolders(u"1", "bitmap-area", keys);
    CComQIPtr<IImage> holder(holders.begin()->second);
    std::array<BYTE, 16> digest{};
    if (holder) holder->GetDigest(digest.data());
    return digest;
  };
  const auto ownFolder = digestOf();
  // Two separately made holders must agree while the subject is unchanged, otherwise the
  // difference found below would prove nothing.
  EXPECT_EQ(digestOf(), ownFolder);
  // The job is changed while the page already exists: the folders are read when the holders are
  // made, not when the page is.
  job.subjects[CObjectID(u"1")].moreFolders.push_back(CObjectID(u"F2"));
  EXPECT_NE(digestOf(), ownFolder);
}

TEST_F(CompositeCompose, APictureElementCarriesItsTypeAndIdentity) {
  FillJob(2);
  job.pictures[u"img-1"] = 0xFF0000;
  auto page = Page();
  CComPtr<IImage> element = page->MakePictureElement(u"img-1", CCropScale(), true, 4096);
  ASSERT_TRUE(element);
  _variant_t type;
  ASSERT_EQ(S_OK,
            element->GetNamedValue(_bstr_t(reinterpret_cast<const WCHAR*>(u"_Orlenth_IcmTransform")), &type));
  // The variant's type has to be right before lVal may be read, since the union holds a long only
  // for VT_I4.
  EXPECT_EQ(type.vt, VT_I4);
  EXPECT_EQ(type.lVal, 7);
  CMD5 md5;
  // The expected digest repeats the element's own input byte for byte. The prefix has 12
  // characters and is hashed with its terminating zero, hence 13; the id is hashed as five UTF-16
  // units without a terminator, hence 10.
  md5.Update("image/draft/", 13);
  md5.Update(u"img-1", 10);
  // The flag and the pixel budget follow as two 32-bit little-endian numbers: true is 1, and 4096
  // is 0x1000, stored as 00 10 00 00.
  const uint8_t flagAndBudget[8] = {1, 0, 0, 0, 0x00, 0x10, 0, 0};
  md5.Update(flagAndBudget, 8);
  BYTE expected[16], digest[16];
  md5.Final(expected);
  ASSERT_EQ(S_OK, element->GetDigest(digest));
  EXPECT_EQ(0, std::memcmp(expected, digest, 16));
  // A picture the job does not know gives a null element and no exception.
  EXPECT_FALSE(page->MakePictureElement(u"unknown", CCropScale(), true, 4096));
}

TEST_F(CompositeElements, ATwipDesignHasItsTrueSize) {
  CComPtr<IImage> main = NewTemplate(11906, 16838, yvoImage::Twip);
  AddItem(main, BlockArea(), 100, 100, 1000, 1000, 0, yvoImage::Twip);
  MakeJob(main, 1);
  const CPageDesignInfo info = Page()->GetDesignInfo();
  // A twip is 1/1440 inch, so the page is about 8.268 x 11.693 inches. The expected values are
  // divided in float and then widened, because the comparison is exact and a division in double
  // would differ in the last digits.
  EXPECT_EQ(info.width, double(float(11906) / 1440.0f));
  EXPECT_EQ(info.height, double(float(16838) / 1440.0f));
}

}  // namespace

namespace {

TEST_F(CompositeCompose, TheCollectedImagesAreEveryMembersPictureForEveryKey) {
  FillJob(3);
  // Only subject 2 has a picture for the side pose, so it adds two ids to the set while the others
  // add one each.
  job.subjects.at(u"2").poses.push_back({u"img-2b", u"Side"});
  CComPtr<IImage> side = NewTemplate(30, 40);
  CComPtr<IImage> holder = NewImage(yvoImage::CLSID_ImageHolder);
  SetValue(holder, u"poses", _variant_t(reinterpret_cast<const WCHAR*>(u"Side")));
  AddItem(side, holder, 2, 2, 26, 30);
  AddBlockDesign(job, u"side", side);
  // The main block now asks for the side pose while the normal block design keeps its own key, so
  // ids are collected for both.
  job.Version().MainBlockLayout = u"side";
  auto page = Page();
  std::set<CString> ids;
  page->GetImageIDSet(ids);
  // The side key falls back to each subject's default picture where it has no side pose.
  EXPECT_EQ(ids, (std::set<CString>{u"img-1", u"img-2", u"img-2b", u"img-3"}));
}

}  // namespace

namespace {

TEST_F(CompositeCompose, SameSizeTextComposesWithMeasuredAndUnmeasurableCaptions) {
  FillJob(4);
  CComPtr<IImage> block = NewTemplate(30, 40);
  AddItem(block, NewImage(yvoImage::CLSID_ImageHolder), 2, 2, 26, 30);
  AddItem(block, compositejob::TextItem(u"A caption"), 2, 33, 26, 5);
  // A text of zero width cannot be measured. Making captions the same size has to cope with it,
  // beside one that can be measured, and still finish the page.
  AddItem(block, compositejob::TextItem(u"No room"), 2, 38, 0, 2);
  AddBlockDesign(job, u"captioned", block);
  job.Version().BlockLayout = u"captioned";
  job.Version().RowOptions |= CComposite::ROW_SAME_SIZE_TEXT;
  auto page = Page();
  ASSERT_NO_THROW(page->GetImage(0));
  EXPECT_EQ(page->GetPageImage(0).stage, 2);
  EXPECT_EQ(page->GetPageImage(0).subjectContents.size(), 4u);
}

}  // namespace
