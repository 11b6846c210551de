// The composite page's name lists: the featured subjects row by row as their blocks stand, the
// unfeatured ones in one shared text, their sizes and their identities.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compositejob.h"
#include "core/md5.h"
#include "imaging/textitem.h"
#include "pages/compositepagerender.h"

namespace {

using compositejob::AddBlockDesign;
using compositejob::AddItem;
using compositejob::AddPageDesign;
using compositejob::BlockArea;
using compositejob::NewImage;
using compositejob::NewTemplate;
using yvoImage::IImage;

// What each list text was filled from: "name/caption" per subject, "|" per row break.
std::map<IUnknown*, std::vector<CString>>& NamesWalks() {
  // Built on first use and shared by the recording hook and the tests. The keys are bare addresses
  // with no reference held, so an entry means something only while its text object lives.
  static std::map<IUnknown*, std::vector<CString>> walks;
  return walks;
}

// Asking for IUnknown gives the one pointer COM guarantees to be the same for an object whichever
// interface is at hand, so results can be compared or used as map keys. The local reference is
// dropped on return: the caller must hold the object elsewhere and must not release the result. A
// null object gives null.
IUnknown* NamesIdentity(IUnknown* object) {
  CComPtr<IUnknown> identity;
  if (object) object->QueryInterface(uuidof<IUnknown>(), reinterpret_cast<void**>(&identity));
  return identity.p;
}

// Anything but a string variant reads as empty text, so a missing name shows up in a walk as
// "/caption".
CString NamesText(const _variant_t& value) {
  return value.vt == VT_BSTR ? CString(reinterpret_cast<const char16_t*>(value.bstrVal)) : CString();
}

// Installed as the applyInfoSource hook, it records the walk instead of filling the text. Sources
// that are not multiple are passed over, so single-subject elements get no entry. Entries are
// appended: an object filled twice would show both walks in a row.
void NamesRecordWalk(IUnknown* object, CInfoSource& source, bool, LONG) {
  if (!source.IsMultiple()) return;
  std::vector<CString>& walk = NamesWalks()[NamesIdentity(object)];
  // MoveNext runs before the first lookup, so the loop reads a subject only after stepping onto
  // it.
  source.MoveFirst();
  while (source.MoveNext()) {
    if (source.IsRowBreak()) {
      walk.push_back(u"|");
      continue;
    }
    _variant_t name;
    source.LookupField(nullptr, u"name", 0, &name, kFieldModeText);
    walk.push_back(NamesText(name) + u"/" + source.GetRowCaption());
  }
}

// A failed lookup is reported with the item's name but does not stop the test; the caller then
// gets whatever GetItem left, so the tests assert on the interface they query from it.
CComPtr<IUnknown> NamesElement(yvoImage::IImageComposite* image, const CString& name) {
  CComPtr<IUnknown> object;
  EXPECT_EQ(S_OK, image->GetItem(_variant_t(reinterpret_cast<const WCHAR*>(name.GetString())), &object))
      << QString::fromUtf16(name.GetString()).toStdString();
  return object;
}

// One line of text of the run height in automatic size.
CComPtr<IImage> NamesCaption(double height) {
  CComPtr<IImage> image = compositejob::TextItem(u"Hello");
  CComQIPtr<yvoImage::ITextItem> item(image);
  yvoImage::TextCharFormat format;
  format.mask = yvoImage::kCharHeight;
  format.height = height;
  EXPECT_EQ(S_OK, item->SetCharFormat(0, -1, &format));
  EXPECT_EQ(S_OK, item->SetSizeMode(1));
  return image;
}

// Each UTF-16 unit goes in low byte first, with no terminator or length: "s0" becomes 73 00 30 00.
std::string NamesBytes(const CString& text) {
  std::string bytes;
  for (int i = 0; i < text.GetLength(); ++i) {
    bytes += char(text[i] & 0xFF);
    bytes += char(text[i] >> 8);
  }
  return bytes;
}

// The message as MD5 leaves it after Final: padded and with its bit length.
std::string NamesPadded(std::string message) {
  // Taken before the padding grows the message, since the length field counts the original bits
  // only.
  const uint64_t bits = uint64_t(message.size()) * 8;
  message += char(0x80);
  while (message.size() % 64 != 56) message += char(0);
  // The length is stored low byte first. A 3-byte message gets 0x80, 52 zeros and then 18 00 00 00
  // 00 00 00 00 (24 bits), 64 bytes in all; a 60-byte one no longer fits its block and grows to
  // 128.
  for (int i = 0; i < 8; ++i) message += char(bits >> (8 * i));
  return message;
}

std::array<BYTE, 16> NamesMd5(const std::string& message) {
  std::array<BYTE, 16> digest{};
  MD5Digest(digest.data(), message.data(), message.size());
  return digest;
}

class CompositeNames : public ::testing::Test {
 protected:
  // The hooks are set anew for each test, and the walks are cleared because a new object may get
  // the address of one released by an earlier test, which would add to its old entry.
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    CompositePageRenderHooks hooks;
    hooks.applyInfoSource = &NamesRecordWalk;
    hooks.replaceWithCopy = &compositejob::CopyElement;
    SetCompositePageRenderHooks(hooks);
    NamesWalks().clear();
  }

  // Six subjects with pictures and two without, one block area, two featured and two unfeatured
  // areas; the block design's caption (when asked for) is a fifth of the block's height.
  void MakeJob(bool caption) {
    for (const char16_t* id : {u"s0", u"s1", u"s2", u"s3", u"s4", u"s5", u"u0", u"u1"}) {
      job.AddSubject(id, u"", id);
      job.infos.subjects[id].alternate = id;
    }
    // These two ids are the ones the unfeatured texts are expected to list, in this order.
    job.noPicture = {CObjectID(u"u0"), CObjectID(u"u1")};
    job.Version().Settings.UnmatchedWhat = 0;
    CComPtr<IImage> main = NewTemplate(200, 280);
    AddItem(main, BlockArea(), 10, 10, 180, 180);
    // The first list captions its rows; the second keeps the area's own (empty) settings.
    CComPtr<IImage> captioned = NewImage(yvoImage::CLSID_FeaturedArea);
    ImageRowNames(captioned).SetRows(RowNameSettings());
    AddItem(main, captioned, 10, 200, 180, 20);
    AddItem(main, NewImage(yvoImage::CLSID_FeaturedArea), 10, 225, 180, 20);
    AddItem(main, NewImage(yvoImage::CLSID_UnfeaturedArea), 10, 250, 180, 10);
    AddItem(main, NewImage(yvoImage::CLSID_UnfeaturedArea), 10, 265, 180, 10);
    AddPageDesign(job, u"page", main);
    CComPtr<IImage> block = NewTemplate(30, 40);
    AddItem(block, NewImage(yvoImage::CLSID_ImageHolder), 2, 2, 26, 26);
    // The caption's box is 8 high in a 40 high template: 8 / 40 = 0.2, the factor the unfeatured
    // text height is checked against.
    if (caption) AddItem(block, NamesCaption(12), 0, 30, 30, 8);
    AddBlockDesign(job, u"block", block);
    job.Version().PageLayout = u"page";
    job.Version().BlockLayout = u"block";
  }

  // The page gets the fixture's job by address, so MakeJob has to run first. Each call makes a
  // separate page over the same job.
  std::shared_ptr<CCompositePage> Page() {
    return MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", CString()}, CString(), 0);
  }

  compositejob::Job job;
};

TEST_F(CompositeNames, TheRowListFollowsTheCentresOfTheBlocks) {
  struct Cell {
    double y, x;
    int subject;  // index into a..f; -1 none
  };
  // An empty entry in the list stands for a row break or for a cell without a subject; the row
  // count tells them apart. In the first case the cells sort by y, then x: 0, 1, 2 at y 10, a
  // break, then 3, 4, 5 at y 20, giving 2 rows. The third case also has an empty entry but 1 row.
  struct Case {
    const char* name;
    std::vector<Cell> cells;
    std::vector<CString> list;
    int rows;
  };
  const Case cases[] = {
      {"six in two rows",
       {{20, 1, 3}, {10, 1, 0}, {10, 2, 1}, {10, 3, 2}, {20, 2, 4}, {20, 3, 5}},
       {u"a", u"b", u"c", u"", u"d", u"e", u"f"},
       2},
      {"a hair lower is another row", {{10, 1, 0}, {10 + 1e-9, 2, 1}}, {u"a", u"", u"b"}, 2},
      {"a cell without a subject", {{10, 1, 0}, {10, 2, -1}, {10, 3, 2}}, {u"a", u"", u"c"}, 1},
      {"no cells", {}, {}, 0},
  };
  MakeJob(false);
  auto page = Page();
  const char16_t* subjects[] = {u"a", u"b", u"c", u"d", u"e", u"f"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCompositePage::PAGE_IMAGE state;
    for (size_t i = 0; i < c.cells.size(); ++i) {
      // The state is built by hand, without rendering. The index in the key keeps cells with equal
      // centres apart, and the same pair of index and -1 links the block name to its subject. A
      // cell with subject -1 enters only the cell index.
      const Cell& cell = c.cells[i];
      const CString name = CCompositePage::FormatBlockName(int(i), -1);
      state.cellIndex[{cell.y, cell.x, int(i)}] = name;
      if (cell.subject >= 0) state.subjectCells[CObjectID(subjects[cell.subject])] = {int(i), -1};
    }
    // Starts at a value no case expects, so the case without cells proves that zero is really
    // written.
    int rows = -1;
    EXPECT_EQ(page->GetFeaturedRowList(state, rows), c.list);
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(CompositeNames, FeaturedTextsAreCopiesAndUnfeaturedOnesShareOneText) {
  MakeJob(true);
  auto page = Page();
  ASSERT_TRUE(page->GetImage(0));
  CCompositePage::PAGE_IMAGE& state = page->GetPageImage(0);
  ASSERT_EQ(state.featuredCount, 2);
  ASSERT_EQ(state.unfeaturedCount, 2);
  const yvoImage::TYvoSize block = page->GetArrangement().placements.front().blockSize;

  // The unfeatured texts: one object, sized from the block, listing the subjects without pictures.
  CComPtr<IUnknown> unfeatured = NamesElement(state.image, u"unfeatured/0");
  EXPECT_EQ(NamesIdentity(unfeatured), NamesIdentity(NamesElement(state.image, u"unfeatured/1")));
  CComQIPtr<yvoImage::ITextItem> text(unfeatured);
  ASSERT_TRUE(text);
  // Starts as the opposite of the expected value, so a call that leaves it untouched fails the
  // check.
  VARIANT_BOOL automatic = VARIANT_TRUE;
  yvoImage::TextSizeUnit height{};
  double scale = 0;
  text->GetSizeMode(&automatic);
  text->GetTextHeight(&height);
  text->GetScale(&scale);
  EXPECT_EQ(automatic, VARIANT_FALSE);
  EXPECT_EQ(height.units, block.units);
  EXPECT_NEAR(height.value, block.height * 0.2, 1e-9);
  EXPECT_EQ(scale, 0.85);
  EXPECT_EQ(NamesWalks()[NamesIdentity(unfeatured)], (std::vector<CString>{u"u0/", u"u1/"}));

  // The featured texts: a copy each, with the rows of the blocks and their captions.
  int rows = 0;
  const std::vector<CString> list = page->GetFeaturedRowList(state, rows);
  ASSERT_GE(rows, 1);
  // Rebuilds the walk the hook should have recorded: every empty entry becomes "|" and moves on to
  // the next row's caption. This suits only a list whose empty entries are all row breaks, not one
  // with unfilled cells.
  const auto expectedWalk = [&](const RowNameSettings& settings) {
    const QStringList captions = RowNames(settings).GetCaptions(rows);
    std::vector<CString> walk;
    int row = 0;
    for (const CString& subject : list) {
      if (subject.IsEmpty()) {
        walk.push_back(u"|");
        ++row;
        continue;
      }
      // Rows beyond the captions given get an empty caption, so settings without captions yield
      // "name/" entries.
      const QString caption = row < captions.size() ? captions[row] : QString();
      walk.push_back(subject + u"/" +
                     CString(reinterpret_cast<const char16_t*>(caption.utf16()), int(caption.size())));
    }
    return walk;
  };
  CComPtr<IUnknown> first = NamesElement(state.image, u"featured/0");
  CComPtr<IUnknown> second = NamesElement(state.image, u"featured/1");
  EXPECT_NE(NamesIdentity(first), NamesIdentity(second));
  ASSERT_TRUE(state.featuredRowNames.count(u"featured/0"));
  ASSERT_TRUE(state.featuredRowNames.count(u"featured/1"));
  EXPECT_FALSE(RowNames(state.featuredRowNames.at(u"featured/0")).GetCaptions(rows).isEmpty());
  for (const char16_t* name : {u"featured/0", u"featured/1"}) {
    CComPtr<IUnknown> featured = NamesElement(state.image, name);
    CComQIPtr<yvoImage::ITextItem> item(featured);
    ASSERT_TRUE(item);
    item->GetSizeMode(&automatic);
    EXPECT_EQ(automatic, VARIANT_FALSE);
    EXPECT_EQ(NamesWalks()[NamesIdentity(featured)], expectedWalk(state.featuredRowNames.at(name)));
  }

  // One running digest: the page, each subject, then per element its name after the previous
  // element's closing.
  const CPageDigest pageDigest = page->GetDigest();
  // The order matters: the page digest's 16 raw bytes, then the subjects in GetSubjects order with
  // nothing between them.
  std::string message(pageDigest.begin(), pageDigest.end());
  for (const CString& subject : page->GetSubjects()) message += NamesBytes(subject);
  // Name, "/", no text, "/", no pose, ",", no view, "/", no image modes, no picture.
  const std::string element = std::string("featured//,/") + std::string(8, '\0');
  message += element;
  const std::array<BYTE, 16> expectedFirst = NamesMd5(message);
  // The second element continues from the state the first one's closing left, so the first message
  // appears here with its padding written out. NamesMd5 then adds the final padding for the whole.
  const std::array<BYTE, 16> expectedSecond = NamesMd5(NamesPadded(message) + element);
  std::array<BYTE, 16> digest{};
  ASSERT_EQ(S_OK, CComQIPtr<IImage>(first)->GetDigest(digest.data()));
  EXPECT_EQ(digest, expectedFirst);
  ASSERT_EQ(S_OK, CComQIPtr<IImage>(second)->GetDigest(digest.data()));
  EXPECT_EQ(digest, expectedSecond);
}

// With no caption in the block design there is no height to derive. The featured texts then stay
// in automatic size, and the unfeatured areas keep their holder instead of being replaced by a
// text.
TEST_F(CompositeNames, WithoutACaptionHeightFeaturedTextsSizeThemselvesAndUnfeaturedAreasStayEmpty) {
  MakeJob(false);
  auto page = Page();
  ASSERT_TRUE(page->GetImage(0));
  CCompositePage::PAGE_IMAGE& state = page->GetPageImage(0);
  for (const char16_t* name : {u"featured/0", u"featured/1"}) {
    CComQIPtr<yvoImage::ITextItem> text(NamesElement(state.image, name));
    ASSERT_TRUE(text);
    // Preset to false so that the check passes only if the call reports automatic size.
    VARIANT_BOOL automatic = VARIANT_FALSE;
    text->GetSizeMode(&automatic);
    EXPECT_NE(automatic, VARIANT_FALSE);
  }
  for (const char16_t* name : {u"unfeatured/0", u"unfeatured/1"}) {
    CComPtr<IUnknown> area = NamesElement(state.image, name);
    EXPECT_TRUE(CComQIPtr<yvoImage::IImageHolder>(area));
    EXPECT_FALSE(CComQIPtr<yvoImage::ITextItem>(area));
  }
}

}  // namespace
