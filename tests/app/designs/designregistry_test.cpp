/*
 * Tests the design set on its own, then the folder scan that fills such sets from design files on
 * disk. The fixture puts stubs behind the folder settings, the event source and the file dialog.
 * Its tests save real design files through that dialog, list their folders, create the registry
 * and select folders before they look at a set. Change events end in a counter, which the last
 * test waits on while it runs a Qt event loop. The stubs are registered globally, so teardown has
 * to take them out again before the fixture's members are destroyed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <optional>

#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "designs/designs.h"
#include "support/testsupport.h"
#include "win32/paths.h"

namespace {

using velmora::test::TempDir;

CString Path(const std::filesystem::path& p) { return CString(p.u16string().c_str()); }
std::u16string U(const CString& s) { return s.GetString(); }

TEST(DesignSet, LookupsOrderAndUpdates) {
  CDesignSet set;
  const DesignReference a = DesignReference::FromFile(u"/d/portrait.stg");
  // The title is the key and the fifth argument is the price code, here "P".
  ASSERT_TRUE(set.Add(u"portrait", a, u"Zeta", u"K", u"P", u"S", u"L", u"D"));
  ASSERT_TRUE(
      set.Add(u"group", DesignReference::FromFile(u"/d/group.stg"), u"alpha", u"", u"", u"", u"", u""));
  ASSERT_TRUE(
      set.Add(u"other", DesignReference::FromFile(u"/d/other.stg"), u"Alpha", u"", u"", u"", u"", u""));
  // Titles match whatever their case: "Portrait" and "PORTRAIT" both find the entry added as
  // "portrait".
  EXPECT_TRUE(set.Contains(u"Portrait"));
  EXPECT_EQ(U(set.GetPriceCode(u"PORTRAIT")), u"P");
  std::vector<std::u16string> byName, byOrder;
  // Begin(1) walks by name and Begin(0) in the order of adding; the valid flag ends either walk.
  for (auto it = set.Begin(1); it.valid; it = set.Next(it)) byName.push_back(U(it.GetTitle()));
  for (auto it = set.Begin(0); it.valid; it = set.Next(it)) byOrder.push_back(U(it.GetTitle()));
  // "alpha" and "Alpha" count as equal here, so group stays ahead of other. A case-sensitive sort
  // would put "Alpha", and so other, first.
  EXPECT_EQ(byName, (std::vector<std::u16string>{u"group", u"other", u"portrait"}));
  EXPECT_EQ(byOrder, (std::vector<std::u16string>{u"portrait", u"group", u"other"}));
  EXPECT_THROW(set.Begin(2), CMyException);
  EXPECT_THROW(set.GetName(u"missing"), CMyException);
  CDesignSetIterator end = set.Begin(0);
  // Clearing the flag by hand gives an iterator past the end without walking there. Reading it
  // must throw E_HANDLE.
  end.valid = false;
  try {
    end.GetTitle();
    ADD_FAILURE();
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_HANDLE);
  }

  // The same file read again updates its entry; another file with the title leaves the first whole.
  EXPECT_TRUE(set.Add(u"Portrait", a, u"Beta", u"K2", u"P2", u"S", u"L", u"D"));
  EXPECT_EQ(U(set.GetName(u"portrait")), u"Beta");
  // The title is taken by a file in another folder, so Add returns false and must change no field.
  // That is why both the name and the price code are read again below.
  EXPECT_FALSE(set.Add(u"portrait", DesignReference::FromFile(u"/e/portrait.stg"), u"Gamma", u"X", u"X", u"X",
                       u"X", u"X"));
  EXPECT_EQ(U(set.GetName(u"portrait")), u"Beta");
  EXPECT_EQ(U(set.GetPriceCode(u"portrait")), u"P2");
  EXPECT_EQ(U(set.Next(set.Next(set.Begin(1))).GetTitle()), u"portrait");  // "Beta" after both alphas
  // Neither the update nor the refused add changes the count.
  EXPECT_EQ(set.Size(), 3u);
}

struct Folders : DesignFolderSettings {
  // Slot 0 holds the folders for job files and slot 1 those for database jobs. A test has to fill
  // the slot that matches the Select call it makes.
  std::vector<CString> GetDesignFolders(bool databaseJob) const override {
    return lists[databaseJob ? 1 : 0];
  }
  bool MonitorTemplatePaths() const override { return monitor; }
  std::vector<CString> lists[2];
  bool monitor = true;
};

// Records only the paths it is handed. The layout and plate lists start afresh on each clear,
// while the removed list keeps growing over all scans of a test.
struct Packs : DesignPackDefinitions {
  void ClearLayoutDefinitions() override { layouts.clear(); }
  void ClearPlateDefinitions() override { plates.clear(); }
  void AddLayoutDefinition(const CString& path, const CString&, const CString&, const CString&,
                           const CString&, const CString&, const CString&) override {
    layouts.push_back(U(path));
  }
  void AddPlateDefinition(const CString& path, const CString&, const CString&, const CString&, const CString&,
                          const CString&) override {
    plates.push_back(U(path));
  }
  void RemoveDefinitionsOfFile(const CString& path) override { removed.push_back(U(path)); }
  std::vector<std::u16string> layouts, plates, removed;
};

struct Counter : EventSink {
  void OnEvent(EventSource*, const Event& event) override {
    // Other kinds of event pass through uncounted.
    if (dynamic_cast<const DesignsChange*>(&event)) ++changes;
  }
  int changes = 0;
};

struct SaveDialog : afx::DialogHook {
  int MessageBox(HWND, const std::u16string&, const std::u16string&, UINT) override { return IDOK; }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string&,
                                           const std::u16string&, const std::u16string&, DWORD) override {
    // The answer stays in place after use, so a second save without a new answer would go to the
    // same path.
    return answer;
  }
  std::optional<std::u16string> answer;
};

class DesignRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here skips the rest of SetUp and the test body, but TearDown still runs.
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    old = afx::SetDialogHook(&dialog);
    SetDesignFolderSettings(&folders);
    SetDesignEventSource(&events);
    events.AddSink(&counter);
    StartDesignMonitoring();
  }
  void TearDown() override {
    // Monitoring ends first, while the settings and the event source are still registered.
    StopDesignMonitoring();
    SetDesignFolderSettings(nullptr);
    SetDesignEventSource(nullptr);
    // The watcher test's hook captures a timer that is local to that test, so it must not remain
    // for the next one.
    SetDesignTimerHook(nullptr);
    afx::SetDialogHook(old);
    ClearDefaultDesignSizes();
  }

  // Saves by way of the dialog stub, which supplies the path, so no window is needed. The price
  // code is "P" followed by the kind's number.
  void Save(int kind, const std::filesystem::path& path, const CString& description = CString()) {
    std::filesystem::create_directories(path.parent_path());
    auto design = CreateNewDesign(kind);
    design->m_description = description;
    design->m_priceCode = u"P" + CString(std::to_string(kind).c_str());
    dialog.answer = path.u16string();
    // A failed assertion leaves only this helper; the calling test carries on.
    ASSERT_TRUE(design->SaveAs(nullptr));
  }

  TempDir dir;
  Folders folders;
  EventSource events;
  Counter counter;
  SaveDialog dialog;
  afx::DialogHook* old = nullptr;
};

TEST_F(DesignRegistryTest, ScanFilesDesignsByKindAndRescansOnlyChanges) {
  Save(PackLayout, dir / "a" / "pack.stg", u"Pack one");
  Save(PackPlate, dir / "a" / "plate.stg");
  Save(SubjectStrip, dir / "a" / "sub" / "strip.sst");
  Save(OrderHeader, dir / "a" / "order.stg");  // never registered
  Save(SubjectStrip, dir / "b" / "Strip.sst", u"Second");
  // A file with nothing before its extension yields no title; the set sizes checked below must not
  // count it.
  velmora::test::WriteFileBytes(dir / "a" / ".stg", "no title");
  // The order decides which strip wins: "a" comes first and brings in a/sub/strip.sst, so
  // b/Strip.sst finds its title taken.
  folders.lists[0] = {Path(dir / "a"), Path(dir / "b"), Path(dir / "a" / "sub")};
  auto designs = CreateDesigns();
  Packs packs;
  // The packs are attached before the first scan so that they receive its definitions.
  designs->SetPacks(&packs);
  designs->SelectJobFileFolders(CString());
  // One selection fires a single change, however many files it finds.
  EXPECT_EQ(counter.changes, 1);
  EXPECT_EQ(U(designs->PackLayoutDesigns().GetName(u"pack")), u"Pack one");
  EXPECT_TRUE(designs->PlateDesigns().Contains(u"plate"));
  // One plate file is filed in two sets, but not in the sized one.
  EXPECT_TRUE(designs->PackPlateDesigns().Contains(u"plate"));
  EXPECT_FALSE(designs->PackPlateSizedDesigns().Contains(u"plate"));
  EXPECT_EQ(packs.layouts.size(), 1u);
  EXPECT_EQ(packs.plates.size(), 1u);
  // The same title in a later folder: the first file keeps its entry.
  ASSERT_EQ(designs->SubjectStripDesigns().Size(), 1u);
  // This strip was saved without a description, so its name falls back to the title. "Second" here
  // would mean that the file in "b" had won.
  EXPECT_EQ(U(designs->SubjectStripDesigns().GetName(u"STRIP")), u"strip");
  EXPECT_EQ(U(designs->SubjectStripDesigns().OpenDesign(u"strip")->GetLayoutList().empty() ? u"ok" : u"no"),
            u"ok");
  // A subfolder reached before it is listed is scanned once.
  EXPECT_EQ(designs->GetCatalogueFolders().size(), 3);
  // Indexes out of range give an empty path or kind -1 instead of throwing.
  EXPECT_EQ(designs->GetCataloguePath(0, 99), CString());
  EXPECT_EQ(designs->GetCatalogueInfo(7, 0).kind, -1);
  // The file whose title was taken is catalogued from the first scan on, for the designs report.
  auto catalogued = [&](const CString& name) {
    int found = 0;
    // The comparison is case-sensitive, so only b/Strip.sst counts and a/sub/strip.sst does not.
    for (int folder = 0; folder < designs->GetCatalogueFolders().size(); ++folder)
      for (int item = 0; item < designs->GetCatalogueCount(folder); ++item)
        found += PathGetFileName(designs->GetCataloguePath(folder, item)) == name;
    return found;
  };
  EXPECT_EQ(catalogued(u"Strip.sst"), 1);

  // With nothing changed on disk, a refresh returns false and reads no file header again.
  const int reads = designs->HeaderReads();
  EXPECT_FALSE(designs->Refresh(false));
  EXPECT_EQ(designs->HeaderReads(), reads);
  std::filesystem::remove(dir / "a" / "pack.stg");
  EXPECT_TRUE(designs->Refresh(false));
  EXPECT_FALSE(designs->PackLayoutDesigns().Contains(u"pack"));
  // The packs are told about the deleted file by its path, once.
  EXPECT_EQ(packs.removed.size(), 1u);
  // Once the first strip is gone, the second takes its title.
  std::filesystem::remove(dir / "a" / "sub" / "strip.sst");
  EXPECT_TRUE(designs->Refresh(false));
  EXPECT_EQ(U(designs->SubjectStripDesigns().GetName(u"strip")), u"Second");

  // After monitoring stops, even a forced refresh returns false, and the strip is gone from its
  // set although b/Strip.sst is still on disk.
  StopDesignMonitoring();
  EXPECT_FALSE(designs->Refresh(true));
  EXPECT_FALSE(designs->SubjectStripDesigns().Contains(u"strip"));
}

TEST_F(DesignRegistryTest, RelativeFoldersResolveAgainstTheProgramFolder) {
  const std::filesystem::path programFolder = std::filesystem::path(GetModuleFolder().GetString());
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::string relative = "designs-test-" + std::to_string(::getpid());
  // A destructor does the removal, so the folder also goes when an assertion leaves the test
  // early.
  struct Cleanup {
    std::filesystem::path p;
    ~Cleanup() { std::filesystem::remove_all(p); }
  } cleanup{programFolder / relative};
  Save(Group, programFolder / relative / "group.stg");
  folders.lists[1] = {CString(std::u16string(relative.begin(), relative.end()).c_str())};
  char16_t before[MAX_PATH + 1] = {};
  // The working directory belongs to the whole process, so resolving a relative folder must leave
  // it as it was.
  GetCurrentDirectoryW(MAX_PATH, before);
  auto designs = CreateDesigns();
  designs->SelectDatabaseJobFolders();
  char16_t after[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH, after);
  EXPECT_EQ(std::u16string(before), std::u16string(after));
  EXPECT_TRUE(designs->GroupDesigns().Contains(u"group"));
}

TEST_F(DesignRegistryTest, ImagesAreClones) {
  Save(PackLayout, dir / "p" / "layout.stg");
  folders.lists[0] = {Path(dir / "p")};
  auto designs = CreateDesigns();
  designs->SelectJobFileFolders(CString());
  CDesignSet& set = designs->PackLayoutDesigns();
  CComPtr<yvoImage::IImage> image = set.GetDesignImage(u"layout", false);
  yvoImage::ImageSize size{yvoImage::Inch, 99, 99, 0};
  // Resizes the image that was handed out. If it were the set's own, the next fetch would show a
  // width of 99.
  ASSERT_EQ(S_OK, image->SetSize(&size));
  CComPtr<yvoImage::IImage> again = set.GetImage(u"layout", true, false);
  ASSERT_EQ(S_OK, again->GetSize(&size));
  EXPECT_NE(size.width, 99);
  EXPECT_FALSE(set.HasCustomerImages(u"layout"));
  try {
    // Asking for a customer image that the design lacks throws E_FAIL; HasCustomerImages is the
    // way to ask first.
    set.GetCustomerImage(u"layout", true, false);
    ADD_FAILURE();
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_FAIL);
  }
  std::shared_ptr<CDesign> held = set.OpenDesign(u"layout");
  // While the first pointer is held, opening the title again returns the same object.
  EXPECT_EQ(held, set.OpenDesign(u"layout"));
}

TEST_F(DesignRegistryTest, DeletingAWatchedFileFiresOneChangeAfterAQuietSecond) {
  int argc = 1;
  char name[] = "test";
  // Qt keeps references to argc and argv, so both are declared before the application and outlive
  // it.
  char* argv[] = {name};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  QTimer timer;
  timer.setSingleShot(true);
  timer.setInterval(1000);
  QObject::connect(&timer, &QTimer::timeout, [] { OnDesignFoldersChanged(); });
  // Starting a running timer restarts it, so a burst of file events ends in one call, 1000 ms
  // after the last of them.
  SetDesignTimerHook([&timer] { timer.start(); });

  Save(CompositePage, dir / "w" / "page.stg");
  Save(CompositeBlock, dir / "w" / "block.stg");
  folders.lists[0] = {Path(dir / "w")};
  auto designs = CreateDesigns();
  designs->SelectJobFileFolders(CString());
  ASSERT_TRUE(designs->CompositePageDesigns().Contains(u"page"));
  ASSERT_TRUE(designs->IsWatching());
  // Drops the change fired by the selection itself, leaving only the one caused by the deletion.
  counter.changes = 0;
  std::filesystem::remove(dir / "w" / "page.stg");
  QElapsedTimer clock;
  clock.start();
  // The ten-second limit turns a missing event into a failure instead of an endless loop.
  while (counter.changes == 0 && clock.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(counter.changes, 1);
  // The bound lies below the timer's 1000 ms because Qt's default timers may fire a little early.
  EXPECT_GE(clock.elapsed(), 900);
  EXPECT_FALSE(designs->CompositePageDesigns().Contains(u"page"));
  EXPECT_TRUE(designs->CompositeBlockDesigns().Contains(u"block"));
  // Nothing else follows.
  clock.restart();
  while (clock.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(counter.changes, 1);
  designs.reset();
}

}  // namespace
