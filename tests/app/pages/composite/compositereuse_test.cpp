// A class photo composed again takes over what a closed page of the same job filled for its
// subjects (the job's content store): it must show what a fresh fill would, leave nothing shared
// between two open pages, and fill again after anything a fill reads has changed.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <atomic>
#include <functional>
#include <thread>

#include "compositejob.h"
#include "document/documentevents.h"
#include "document/documentsqlevents.h"
#include "document/queues/queueevents.h"
#include "document/subjectevents.h"
#include "imaging/textitem.h"

namespace {

using CONTENT = CCompositeContentStore::CONTENT;
using Digest = std::array<BYTE, 16>;

Digest DigestOf(IUnknown* object) {
  Digest digest{};
  if (CComQIPtr<yvoImage::IImage> image(object); image) image->GetDigest(digest.data());
  return digest;
}

// What a page shows and reports, in terms that do not depend on which objects show it.
struct Summary {
  std::vector<int> steps;  // the subject numbers LoadNextStep answers, in order
  std::set<CString> images;
  std::map<CString, std::pair<int, int>> cells;
  // Per subject: the block's identity, then each area holder's picture identity (zero: empty),
  // then each caption's height, size mode and scale.
  std::map<CString, std::vector<double>> blocks;
  size_t registered = 0;
  int fittedCaptions = 0;  // captions given a height relative to their frame
  friend bool operator==(const Summary&, const Summary&) = default;
};

void PrintTo(const Summary& s, std::ostream* os) {
  *os << s.steps.size() << " steps, " << s.images.size() << " pictures, " << s.cells.size() << " cells, "
      << s.blocks.size() << " blocks, " << s.registered << " registered, " << s.fittedCaptions << " fitted";
}

class SubjectEdited : public Event {};

class CompositeReuse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Captions are measured with the application's fonts.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
  }

  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    compositejob::InstallPlainRenderHooks();
  }

  // A job that keeps its closed pages' contents, the same job filling every page anew, and the
  // first one's document events.
  struct Jobs {
    explicit Jobs(const std::function<void(compositejob::Job&)>& setUp = {}) {
      for (compositejob::Job* each : {&job, &fresh}) {
        Fill(*each);
        if (setUp) setUp(*each);
      }
      job.contentStore = std::make_unique<CCompositeContentStore>();
      document.AddSink(job.contentStore.get());
    }
    compositejob::Job job;
    compositejob::Job fresh;
    EventSource document;
  };

  // Twelve subjects in two groups, each with a picture, a page that shows a picture of its own
  // (a holder registered with the page for each subject) and a block with a caption.
  static void Fill(compositejob::Job& job) {
    compositejob::FillGroupedJob(job, 12, 2);
    compositejob::AddPortraitDesigns(job);
    CComPtr<yvoImage::IImage> page = compositejob::NewTemplate(200, 280);
    compositejob::AddItem(page, compositejob::BlockArea(), 10, 10, 180, 230);
    compositejob::AddItem(page, compositejob::NewImage(yvoImage::CLSID_ImageHolder), 10, 245, 30, 30);
    compositejob::AddPageDesign(job, u"pictured", page);
    job.Version().PageLayout = u"pictured";
    CComPtr<yvoImage::IImage> block = compositejob::NewTemplate(30, 40);
    compositejob::AddItem(block, compositejob::NewImage(yvoImage::CLSID_ImageHolder), 2, 2, 26, 30);
    compositejob::AddItem(block, compositejob::TextItem(u"A caption of some length"), 2, 33, 26, 5);
    compositejob::AddBlockDesign(job, u"captioned", block);
    job.Version().BlockLayout = u"captioned";
    for (const auto& [id, subject] : job.subjects) job.pictures[subject.image] = 0x0000FF;
  }

  static std::shared_ptr<CCompositePage> Page(compositejob::Job& job) {
    return MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", CString()}, CString(), 0);
  }

  // Composes the page (waiting for its arrangements), then loads its pictures step by step.
  static Summary Compose(CCompositePage& page) {
    Summary summary;
    if (!page.GetImage(0)) ADD_FAILURE() << "no page image";
    int number = -1;
    while (page.LoadNextStep(&number)) summary.steps.push_back(number);
    page.GetImageIDs(summary.images);
    CCompositePage::PAGE_IMAGE& state = page.GetPageImage(0);
    for (const auto& [subject, cell] : state.subjectCells) summary.cells[subject] = {cell.cell, cell.group};
    for (const auto& [subject, content] : state.subjectContents) {
      std::vector<double>& shown = summary.blocks[subject];
      const auto add = [&](const Digest& digest) { shown.insert(shown.end(), digest.begin(), digest.end()); };
      add(DigestOf(content.blockImage));
      // Where the block is placed: the arrangement of the page's template reading.
      const yvoImage::TYvoFrame<> placed = page.GetSubjectFrame(CString(subject));
      shown.insert(shown.end(), {placed.x, placed.y, placed.width, placed.height});
      for (const auto& [key, holder] : content.areaHolders) {
        CComPtr<IUnknown> picture;
        holder->GetContent(&picture);
        add(DigestOf(picture));
      }
      CComQIPtr<yvoImage::IImageComposite> composite(content.blockImage);
      LONG count = 0;
      if (composite) composite->GetItemCount(&count);
      for (LONG i = 0; i < count; ++i) {
        CComPtr<IUnknown> object;
        composite->GetItem(_variant_t(i), &object);
        CComQIPtr<yvoImage::ITextItem> text(object);
        if (!text) continue;
        yvoImage::TextSizeUnit height{};
        VARIANT_BOOL automatic = 0;
        double scale = -1;
        text->GetTextHeight(&height);
        text->GetSizeMode(&automatic);
        text->GetScale(&scale);
        shown.insert(shown.end(), {double(height.units), height.value, double(automatic), scale});
        if (height.units == yvoImage::Relative && !automatic) ++summary.fittedCaptions;
      }
    }
    summary.registered = page.GetImageHolderCount();
    return summary;
  }

  // The block images the page's subjects show.
  static std::set<IUnknown*> Blocks(CCompositePage& page) {
    std::set<IUnknown*> blocks;
    for (const auto& [subject, content] : page.GetPageImage(0).subjectContents) blocks.insert(content.blockImage);
    return blocks;
  }

  // The page's arrangements are keyed as ones run afresh on their inputs: a digest state kept
  // with the template reading belongs to its own input.
  static void ExpectKeysOfTheirInputs(const CCompositePage& page) {
    for (const CCompositeArrangement* a : {&page.GetArrangement(), &page.GetFeaturedArrangement()}) {
      if (a->keyText.IsEmpty()) continue;
      CCompositeArrangement alone(nullptr);
      alone.Run(a->GetInput(), a->blockSize, a->itemCount, a->flags, a->horizontalOverlap, a->verticalOverlap,
                a->boardSize, a->keySet);
      EXPECT_EQ(alone.GetKey(), a->keyText);
    }
  }

  static size_t Common(const std::set<IUnknown*>& a, const std::set<IUnknown*>& b) {
    size_t common = 0;
    for (IUnknown* each : a) common += b.count(each);
    return common;
  }

};

// The page composed again shows what a fresh fill shows, whatever the first page did: its
// pictures loaded or not, captions fitted to one size, relative heights.
TEST_F(CompositeReuse, APageComposedAgainShowsWhatAFreshFillShows) {
  struct Case {
    const char* name;
    std::function<void(compositejob::Job&)> setUp;
    bool loadFirst;  // the first page's pictures are loaded before it closes
    bool fitted = false;
  };
  const Case cases[] = {
      {"plain", [](compositejob::Job&) {}, true},
      {"pictures never loaded", [](compositejob::Job&) {}, false},
      {"same-size captions",
       [](compositejob::Job& j) { j.Version().RowOptions |= CComposite::ROW_SAME_SIZE_TEXT; }, true, true},
      {"relative heights", [](compositejob::Job& j) { j.Version().Options |= CComposite::RELATIVE_HEIGHTS; },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Jobs jobs(c.setUp);
    const Summary expected = Compose(*Page(jobs.fresh));
    EXPECT_EQ(expected.fittedCaptions, c.fitted ? 12 : 0);
    EXPECT_EQ(expected.registered, 12u);
    std::set<IUnknown*> first;
    {
      auto page = Page(jobs.job);
      if (c.loadFirst)
        EXPECT_EQ(Compose(*page), expected);
      else
        ASSERT_TRUE(page->GetImage(0));
      first = Blocks(*page);
    }
    EXPECT_EQ(jobs.job.contentStore->GetCount(), 12u);
    auto again = Page(jobs.job);
    EXPECT_EQ(Compose(*again), expected);
    ExpectKeysOfTheirInputs(*again);
    EXPECT_EQ(Common(Blocks(*again), first), 12u) << "the closed page's blocks are taken over";
    EXPECT_EQ(jobs.job.contentStore->GetCount(), 0u);
  }
}

// Two open pages (a preview and the print) never show one block; a page image a caller still
// holds keeps its blocks out of the store.
TEST_F(CompositeReuse, OpenPagesShareNothing) {
  // A page without a picture of its own: one whose holders are registered would stay, held by
  // them, as long as its held image.
  Jobs jobs([](compositejob::Job& j) { j.Version().PageLayout = u"page"; });
  compositejob::Job& job = jobs.job;
  auto preview = Page(job);
  Compose(*preview);
  auto print = Page(job);
  Compose(*print);
  EXPECT_EQ(Common(Blocks(*preview), Blocks(*print)), 0u);
  CComPtr<yvoImage::IImage> held = print->GetImage(0);
  print.reset();
  EXPECT_EQ(job.contentStore->GetCount(), 0u);
  preview.reset();
  EXPECT_EQ(job.contentStore->GetCount(), 12u);
}

// Holders registered with the page hold it through their connections: the page still goes with
// its last owner, and with it every reference to them, whatever the image kind. A print step that
// holds the page to draw it later keeps it whole until it lets go.
TEST_F(CompositeReuse, APageWithRegisteredHoldersGoesWithItsLastOwner) {
  Jobs jobs;
  const auto references = [](IUnknown* object) {
    object->AddRef();
    return object->Release();
  };
  for (bool drawnLater : {false, true})
    for (int kind : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << (drawnLater ? ", drawn later" : ""));
      auto page = Page(jobs.fresh);
      ASSERT_TRUE(page->GetImage(kind));
      ASSERT_GT(page->GetImageHolderCount(), 0u);
      const CCompositePage::SUBJECT_CONTENT& content =
          page->GetPageImage(kind).subjectContents.begin()->second;
      ASSERT_FALSE(content.pageHolders.empty());
      CComPtr<yvoImage::IImageHolder> holder = content.pageHolders.begin()->second;
      CCompositePage* step = drawnLater ? page.get() : nullptr;
      if (step) step->ExternalAddRef();
      const size_t registered = page->GetImageHolderCount();
      page.reset();
      if (!step) {
        EXPECT_EQ(references(holder), 1u);
        continue;
      }
      EXPECT_GT(references(holder), 1u);
      EXPECT_EQ(step->GetImageHolderCount(), registered);
      // Let go as an owner, the step's reference ends the page as well. (The print sinks let go
      // of theirs without telling the page, which then stays, held by its holders, as before.)
      step->OnOwnersGone();
      step->ExternalRelease();
      EXPECT_EQ(references(holder), 1u);
    }
}

// Whatever a fill reads changed: the next page fills every subject again and shows the change.
TEST_F(CompositeReuse, AChangeOfWhatTheFillReadsFillsAgain) {
  struct Case {
    const char* name;
    std::function<void(compositejob::Job&)> change;
    bool announced;  // the document announces it; otherwise the page's key tells it
    // Whether the subjects' contents change with it; the order they are placed in always may.
    bool refilled = true;
  };
  const Case cases[] = {
      {"subject renamed", [](compositejob::Job& j) { j.subjects.begin()->second.label = u"Renamed"; }, true},
      {"subject's picture replaced", [](compositejob::Job& j) { j.subjects.begin()->second.poses.clear(); },
       true},
      {"composite's description", [](compositejob::Job& j) { j.description = u"Class 5a"; }, true},
      {"subject left out",
       [](compositejob::Job& j) {
         j.noPicture.insert(CObjectID(u"3"));
         j.Version().Settings.UnmatchedWhat = 2;
       },
       false},
      {"relative heights", [](compositejob::Job& j) { j.Version().Options |= CComposite::RELATIVE_HEIGHTS; },
       false},
      {"another block design", [](compositejob::Job& j) { j.Version().BlockLayout = u"portrait"; }, false},
      {"placed from the bottom up", [](compositejob::Job& j) { j.Version().Options |= CComposite::PLACE_BOTTOM_UP; },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Jobs jobs;
    compositejob::Job& job = jobs.job;
    std::set<IUnknown*> first;
    {
      auto page = Page(job);
      Compose(*page);
      first = Blocks(*page);
    }
    ASSERT_EQ(job.contentStore->GetCount(), 12u);
    c.change(job);
    c.change(jobs.fresh);
    if (c.announced) {
      jobs.document.Fire(SubjectEdited());
      EXPECT_EQ(job.contentStore->GetCount(), 0u);
    }
    auto again = Page(job);
    EXPECT_EQ(Compose(*again), Compose(*Page(jobs.fresh)));
    EXPECT_EQ(Common(Blocks(*again), first), c.refilled ? 0u : first.size());
  }
}

using NODE = CCompositeContentStore::NODE;

// A subject's content as a page keeps it: in the node of its page image's map.
NODE Content(const CString& subject, IUnknown* block = nullptr) {
  CCompositePage::SUBJECT_CONTENTS contents;
  const auto it = contents.emplace(CObjectID{subject}, CONTENT()).first;
  it->second.blockImage = CComQIPtr<yvoImage::IImage>(block);
  return contents.extract(it);
}

CCompositeContentStore::KEY Key(BYTE n) { return CCompositeContentStore::KEY{n}; }

// The store keeps the contents of its last keys only, and hands each content out once.
TEST(CompositeContentStore, KeepsItsLastKeysAndHandsEachContentOutOnce) {
  CCompositeContentStore store(2);
  for (BYTE n : {1, 2, 3}) {
    std::vector<NODE> contents;
    contents.push_back(Content(u"a"));
    contents.push_back(Content(u"b"));
    store.Keep(Key(n), std::move(contents));
  }
  EXPECT_EQ(store.GetCount(), 4u);
  EXPECT_FALSE(store.Take(Key(1), u"a")) << "the oldest key went";
  const NODE taken = store.Take(Key(2), u"a");
  ASSERT_TRUE(taken);
  EXPECT_EQ(CString(taken.key()), CString(u"a"));
  EXPECT_FALSE(store.Take(Key(2), u"a"));
  EXPECT_FALSE(store.Take(Key(3), u"c"));
  // Key 2 was used last: a new key drops key 3.
  store.Keep(Key(4), [] {
    std::vector<NODE> one;
    one.push_back(Content(u"a"));
    return one;
  }());
  EXPECT_TRUE(store.Take(Key(2), u"b"));
  EXPECT_FALSE(store.Take(Key(3), u"a"));
  EXPECT_EQ(store.GetCount(), 1u);

  // Pages on several threads asking for the same subjects: each content goes to one of them.
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  constexpr int kSubjects = 300;
  std::vector<NODE> contents;
  for (int i = 0; i < kSubjects; ++i) {
    CString id;
    id.Format(u"%d", i);
    contents.push_back(Content(id, compositejob::NewImage(yvoImage::CLSID_ImageHolder)));
  }
  store.Keep(Key(9), std::move(contents));
  std::atomic<int> handed[kSubjects] = {};
  std::vector<std::thread> pages;
  for (int t = 0; t < 4; ++t)
    pages.emplace_back([&] {
      for (int i = 0; i < kSubjects; ++i) {
        CString id;
        id.Format(u"%d", i);
        if (const NODE content = store.Take(Key(9), id); content && content.mapped().blockImage) ++handed[i];
      }
    });
  for (std::thread& page : pages) page.join();
  for (int i = 0; i < kSubjects; ++i) EXPECT_EQ(handed[i].load(), 1) << i;
  EXPECT_EQ(store.GetCount(), 1u);
}

// A content goes out for its subject's very text (ids the page's order holds equivalent are
// other subjects), and a later page's content for a subject replaces the one kept.
TEST(CompositeContentStore, HandsAContentOutForItsSubjectsTextAndKeepsTheLatest) {
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  CCompositeContentStore store;
  const CComPtr<yvoImage::IImage> first = compositejob::NewImage(yvoImage::CLSID_ImageHolder);
  const CComPtr<yvoImage::IImage> latest = compositejob::NewImage(yvoImage::CLSID_ImageHolder);
  for (yvoImage::IImage* block : {first.p, latest.p}) {
    std::vector<NODE> contents;
    contents.push_back(Content(u"5"));
    contents.push_back(Content(u"7", block));
    contents.push_back(Content(u"b"));
    store.Keep(Key(1), std::move(contents));
  }
  EXPECT_EQ(store.GetCount(), 3u);
  for (const char16_t* other : {u"007", u" 7", u"+7", u"B"}) EXPECT_FALSE(store.Take(Key(1), other));
  const NODE taken = store.Take(Key(1), u"7");
  ASSERT_TRUE(taken);
  EXPECT_EQ(CString(taken.key()), CString(u"7"));
  EXPECT_EQ(taken.mapped().blockImage.p, latest.p);
  EXPECT_TRUE(store.Take(Key(1), u"b"));
  EXPECT_EQ(store.GetCount(), 1u);
}

// The document's events drop what is kept, but for those that change nothing a fill reads.
TEST(CompositeContentStore, KeepsItsContentsOnlyThroughSelectionsAndPrinting) {
  struct Case {
    const char* name;
    std::function<void(EventSource&)> fire;
    bool kept;
  };
  const Case cases[] = {
      {"subject selected", [](EventSource& d) { d.Fire(ItemSelectEvent(u"7", 2)); }, true},
      {"queue page printed", [](EventSource& d) { d.Fire(QueueStatusEvent(u"q", u"p")); }, true},
      {"print started", [](EventSource& d) { d.Fire(PrePrintEvent()); }, true},
      {"subject changed", [](EventSource& d) { d.Fire(ChangeItemEvent(u"7")); }, false},
      {"job closed", [](EventSource& d) { d.Fire(FileCloseEvent()); }, false},
      {"bulk changes ended", [](EventSource& d) { d.Fire(FileUnfreezeEvent()); }, false},
      {"any other event", [](EventSource& d) { d.Fire(SubjectEdited()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCompositeContentStore store;
    EventSource document;
    document.AddSink(&store);
    std::vector<NODE> contents;
    contents.push_back(Content(u"7"));
    store.Keep(Key(1), std::move(contents));
    c.fire(document);
    EXPECT_EQ(store.GetCount(), c.kept ? 1u : 0u);
  }
}

}  // namespace
