// Program options in the profile: initial values, clamps, the details-column list, the
// keys saved only when set, and the database password.
#include "shell/options.h"

#include <gtest/gtest.h>

#include "core/sql/sqlsettings.h"
#include "dialogs/jobfiledialog.h"
#include "pages/infosource/foldersettings.h"
#include "shell/orlenthapp.h"
#include "shelltestenv.h"

namespace {

// Each test drives COptions::Load or Save against a TestProfile and compares fields with the raw
// keys of its Settings section. Many options are static members, and the SQL settings and the file
// dialogs' check-box values are program-wide too, so they outlive the COptions object that loaded
// them and have to be reset by a Load or by hand. The later tests put a lambda in
// COptions::s_dialogRunner, so that RunDialog goes through its accept and cancel paths without a
// window, and clear the hook afterwards.
constexpr const char16_t* kSettings = u"Settings";
// Passed as the default of GetProfileInt. No test stores this value, so getting it back proves
// that the key is absent, which a default of 0 could not tell from a stored zero.
constexpr int kMissing = -12345;

TEST(Options, AMissingSectionGivesTheInitialValues) {
  TestProfile profile;
  COptions options;
  // The static members may still hold values from an earlier test, so Load has to overwrite them
  // even when the profile has no key for them.
  options.Load(profile);
  const COptions initial;
  EXPECT_EQ(options.UseMetricUnits, false);
  EXPECT_EQ(options.ViewSizeWidth, 11.0f);
  EXPECT_EQ(options.ViewSizeHeight, 11.0f);
  EXPECT_TRUE(options.ViewImageTagExt);
  EXPECT_FALSE(options.ViewImageTags);
  EXPECT_TRUE(options.ImagesCorrectUseFaceDetect);
  // This form of std::equal reads as many elements from the initial table as ImagesCorrect has, so
  // the table must not be shorter.
  EXPECT_TRUE(std::equal(std::begin(options.ImagesCorrect), std::end(options.ImagesCorrect),
                         std::begin(COptions::kImagesCorrectInitial)));
  EXPECT_EQ(COptions::JobTypes, 0);
  EXPECT_EQ(COptions::OrdersQueue, 1);
  EXPECT_EQ(COptions::QueueFilterDays, 7);
  EXPECT_EQ(COptions::DefaultDraftSize, 524288);
  EXPECT_EQ(COptions::PrintSectionChar, u'^');
  EXPECT_EQ(COptions::PrintIndexChar, u'#');
  EXPECT_EQ(COptions::SpillSuppressColor, 8355711);
  EXPECT_EQ(COptions::DetailsColumns, COptions::InitialDetailsColumns());
  EXPECT_EQ(GetSqlSettings().m_databaseName, CString(u"velmora"));
  EXPECT_FALSE(COptions::RememberPassword());
}

TEST(Options, OutOfRangeValuesLoadAsZeroAndSizesAsEleven) {
  TestProfile profile;
  // A value out of range becomes 0, neither the nearest limit nor the initial value: OrdersQueue
  // starts as 1, but a stored 3 loads as 0. Some entries sit just past the limit: 12 is accepted
  // for an ImagesCorrect key further down and 13 is not, and OrdersFilter keeps 4 but not 5.
  const std::pair<const char16_t*, int> clamped[] = {
      {u"JobTypes", 7},        {u"OrdersFilter", 5}, {u"ImagesCorrect3", 13},
      {u"EditImageFormat", 2}, {u"ImagesFilter", 4}, {u"MatchFilter", -1},
      {u"OrdersSort", 3},      {u"OrdersQueue", 3},  {u"ImagesCorrectDot", 99}};
  for (const auto& [key, value] : clamped) profile.WriteProfileInt(kSettings, key, value);
  // Sizes are stored as text. Zero and negative sizes both fall back to 11, because a size of 0
  // would be unusable.
  profile.WriteProfileString(kSettings, u"ViewSizeWidth", u"0");
  profile.WriteProfileString(kSettings, u"ViewSizeHeight", u"-2.5");
  COptions options;
  options.Load(profile);
  EXPECT_EQ(COptions::JobTypes, 0);
  EXPECT_EQ(COptions::OrdersFilter, 0);
  EXPECT_EQ(options.ImagesCorrect[3], 0);
  EXPECT_EQ(options.EditImageFormat, 0);
  EXPECT_EQ(COptions::ImagesFilter, 0);
  EXPECT_EQ(COptions::MatchFilter, 0);
  EXPECT_EQ(COptions::OrdersSort, 0);
  EXPECT_EQ(COptions::OrdersQueue, 0);
  EXPECT_EQ(options.ImagesCorrect[14], 0);
  EXPECT_EQ(options.ViewSizeWidth, 11.0f);
  EXPECT_EQ(options.ViewSizeHeight, 11.0f);
  // In range they stay.
  profile.WriteProfileInt(kSettings, u"JobTypes", 3);
  profile.WriteProfileString(kSettings, u"ViewSizeWidth", u"8.5");
  options.Load(profile);
  EXPECT_EQ(COptions::JobTypes, 3);
  EXPECT_EQ(options.ViewSizeWidth, 8.5f);
}

TEST(Options, DetailsColumnsTakeTheStoredOrderFirst) {
  TestProfile profile;
  // Only the first two entries count. The second entry for 3 is a duplicate and loses to the
  // first, and 25, the bare 7 and 0 add nothing at their stored places. The initial columns not
  // yet listed then follow in their own order.
  profile.WriteProfileString(kSettings, u"DetailsColumns", u"20,1;3,0;3,1;25,1;7;0,1");
  COptions options;
  options.Load(profile);
  std::vector<DetailsColumn> expected = {{20, true}, {3, false}};
  for (const DetailsColumn& column : COptions::InitialDetailsColumns())
    if (column.id != 20 && column.id != 3) expected.push_back(column);
  EXPECT_EQ(COptions::DetailsColumns, expected);
  // Thirteen characters cover exactly three entries. Column 1, the first initial column not
  // stored, comes straight after 3, so nothing from the rejected entries slipped in between.
  EXPECT_EQ(COptions::DetailsColumnsText().Left(13), CString(u"20,1;3,0;1,1;"));
}

TEST(Options, SavedValuesComeBackAndZeroKeysAreRemoved) {
  TestProfile profile;
  COptions options;
  options.UseMetricUnits = true;
  options.ViewSizeWidth = 8.3f;
  options.EditImageEXE = u"/usr/bin/editor";
  options.ImagesCorrect[0] = 0;  // an action of its own, not "unset"
  options.ImagesCorrect[5] = 12;
  COptions::JobTypes = 2;
  COptions::OrdersFilter = 4;
  COptions::FilesPath = u"/jobs";
  COptions::LastOpenSeason = 0;
  COptions::LastOpenAccount = 17;
  // Kind -2 ends up under ImagePreviewSizeGroup as 640. Kind -1 has size 0, so its key
  // ImagePreviewSizeIndividual is absent after Save and reads back as 0.
  COptions::StoreDraftSize(-2, 640);
  COptions::StoreDraftSize(-1, 0);
  COptions::DetailsColumns = {{5, true}, {1, false}};
  options.Save(profile);

  EXPECT_EQ((int)profile.GetProfileInt(kSettings, u"SQL\\LastOpenSeason", kMissing), kMissing);
  EXPECT_EQ((int)profile.GetProfileInt(kSettings, u"ImagePreviewSizeIndividual", kMissing), kMissing);
  // Each draft-size key holds the other kind's size, as existing profiles have it.
  EXPECT_EQ((int)profile.GetProfileInt(kSettings, u"ImagePreviewSizeGroup", kMissing), 640);
  EXPECT_EQ(profile.GetProfileString(kSettings, u"ViewSizeWidth"), CString(u"8.3"));

  // Static values survive into the next COptions object. Without clearing them, the checks after
  // Load would pass even if nothing had been read.
  COptions::JobTypes = 0;
  COptions::OrdersFilter = 0;
  COptions::FilesPath.Empty();
  COptions::LastOpenAccount = 0;
  COptions::DraftSizes.clear();
  COptions loaded;
  loaded.Load(profile);
  EXPECT_TRUE(loaded.UseMetricUnits);
  EXPECT_EQ(loaded.ViewSizeWidth, 8.3f);
  EXPECT_EQ(loaded.EditImageEXE, CString(u"/usr/bin/editor"));
  EXPECT_EQ(loaded.ImagesCorrect[0], 0);
  EXPECT_EQ(loaded.ImagesCorrect[5], 12);
  EXPECT_EQ(COptions::JobTypes, 2);
  EXPECT_EQ(COptions::OrdersFilter, 4);
  EXPECT_EQ(COptions::FilesPath, CString(u"/jobs"));
  EXPECT_EQ(COptions::LastOpenSeason, 0);
  EXPECT_EQ(COptions::LastOpenAccount, 17);
  EXPECT_EQ(COptions::GetDraftSize(-2), 640);
  EXPECT_EQ(COptions::GetDraftSize(-1), 0);
  // Just the front is compared, since Load appends the remaining initial columns behind the two
  // stored ones.
  EXPECT_EQ(COptions::DetailsColumns.front(), (DetailsColumn{5, true}));
}

// The file dialogs' check boxes show the stored choices, and what the user ticks there is stored.
TEST(Options, TheFileDialogChoicesStartFromTheProfileAndAreSavedBack) {
  TestProfile profile;
  COptions options;
  options.Load(profile);
  EXPECT_EQ(CFileExportToOpenDlg::s_includeImages, 1);
  EXPECT_EQ(CFileExportToOpenDlg::s_includeOrders, 1);
  EXPECT_EQ(CFileExportToOpenDlg::s_includeOffer, 0);
  EXPECT_EQ(CFileOpenForSQLDlg::s_independentJob, 0);

  CFileExportToOpenDlg::s_includeImages = 0;
  CFileExportToOpenDlg::s_includeOffer = 1;
  CFileOpenForSQLDlg::s_independentJob = 1;
  options.Save(profile);
  EXPECT_EQ(profile.GetProfileInt(kSettings, u"ExportToVOJIncludeImages", kMissing), 0);
  EXPECT_EQ(profile.GetProfileInt(kSettings, u"ExportToVOJIncludeOrders", kMissing), 1);
  EXPECT_EQ(profile.GetProfileInt(kSettings, u"ExportToVOJIncludeOffer", kMissing), 1);
  EXPECT_EQ(profile.GetProfileInt(kSettings, u"JobIndependentFromFrom", kMissing), 1);

  // Loading an empty profile returns the dialogs' static choices to their initial values, so later
  // tests do not inherit the ones ticked here.
  TestProfile fresh;
  options.Load(fresh);
}

TEST(Options, ThePasswordIsStoredSealedAndOnlyWhileRemembered) {
  TestProfile profile;
  profile.WriteProfileString(kSettings, u"SQL\\Password", u"old-clear-text");
  COptions options;
  options.Load(profile);
  // The stored password itself turns remembering on; with no such key the flag is false, as the
  // first test shows.
  EXPECT_TRUE(COptions::RememberPassword());
  GetSqlSettings().m_password = u"s3cret";
  options.Save(profile);
  const CString stored = profile.GetProfileString(kSettings, u"SQL\\Password");
  EXPECT_FALSE(stored.IsEmpty());
  EXPECT_EQ(stored.Find(u"s3cret"), -1);
  EXPECT_EQ(stored.Find(u"old-clear-text"), -1);
  // Emptied so that the password can only come back by unsealing the stored text.
  GetSqlSettings().m_password.Empty();
  options.Load(profile);
  EXPECT_EQ(GetSqlSettings().m_password, CString(u"s3cret"));

  COptions::SetRememberPassword(false);
  options.Save(profile);
  // Reading with a default of "gone" tells a removed key from one that holds an empty string.
  EXPECT_TRUE(profile.GetProfileString(kSettings, u"SQL\\Password", u"gone").Compare(u"gone") == 0);
}

TEST(Options, AConnectionStoredByAnotherProgramWhileThisOneRanIsKept) {
  TestProfile profile;
  CSqlSettings first;
  first.m_server = u"127.0.0.1:3310";
  first.m_userName = u"velmora";
  first.m_password = u"first";
  first.m_rememberPassword = true;
  first.Save(profile);
  COptions options;
  options.Load(profile);

  // Nothing changed outside: a connection edited in this run is stored.
  GetSqlSettings().m_server = u"127.0.0.1:3311";
  // The profile still has the connection this run loaded, so Save may replace port 3310 with 3311.
  options.Save(profile);
  EXPECT_EQ(profile.GetProfileString(kSettings, u"SQL\\Host"), CString(u"127.0.0.1:3311"));

  // The private server moved while this run went on: its new connection stays.
  CSqlSettings moved = first;
  moved.m_server = u"127.0.0.1:4400";
  moved.m_password = u"second";
  moved.Save(profile);
  // The profile now holds 4400 where this run last wrote 3311. Save must leave the whole
  // connection alone, or it would bring back a dead address.
  options.Save(profile);
  CSqlSettings stored;
  // The password is stored sealed, so it is compared after a Load and not as raw text.
  stored.Load(profile);
  EXPECT_EQ(stored.m_server, CString(u"127.0.0.1:4400"));
  EXPECT_EQ(stored.m_password, CString(u"second"));
}

class RecordingSink : public EventSink {
 public:
  int changes = 0;
  void OnEvent(EventSource*, const Event& event) override {
    if (dynamic_cast<const OptionsChange*>(&event)) ++changes;
  }
};

TEST(Options, TheDialogFiresAChangeAndAsksForARestartOnlyWhenNeeded) {
  COrlenthApp app;
  RecordingSink sink;
  app.AddSink(&sink);
  AnswerHook hook;
  COptions options;
  // The runner edits a copy, and RunDialog takes the copy over only when the runner returns true.
  COptions::s_dialogRunner = [](CWnd*, int, COptions& copy) {
    copy.UseMetricUnits = !copy.UseMetricUnits;
    return true;
  };
  EXPECT_TRUE(options.RunDialog(nullptr, 0));
  EXPECT_EQ(sink.changes, 1);
  EXPECT_TRUE(hook.texts.empty());
  COptions::s_dialogRunner = [](CWnd*, int, COptions& copy) {
    copy.ImagesCorrectSpins = !copy.ImagesCorrectSpins;
    return true;
  };
  EXPECT_TRUE(options.RunDialog(nullptr, 0));
  ASSERT_EQ(hook.texts.size(), 1u);
  EXPECT_EQ(hook.texts[0], u"You must restart the application for this to take effect.");
  COptions::s_dialogRunner = [](CWnd*, int, COptions&) { return false; };
  const bool spins = options.ImagesCorrectSpins;
  EXPECT_FALSE(options.RunDialog(nullptr, 0));
  EXPECT_EQ(options.ImagesCorrectSpins, spins);
  // Two accepted dialogs fired one change each; the cancelled one added none.
  EXPECT_EQ(sink.changes, 2);
  COptions::s_dialogRunner = nullptr;
  app.RemoveSink(&sink);
}

int g_reloads = 0;

// Folders that differ only in case are the same folders: the design sets are not rescanned.
TEST(Options, TheDesignSetsReloadOnlyWhenTheDesignFoldersChanged) {
  COptions::s_reloadDesignSets = [] { ++g_reloads; };
  // The cases build on each other, since each starts from the list the one before left: the first
  // changes only the case, the second adds D:\More, the third drops C:\Designs.
  GetFolderSettings().designs = {u"C:\\Designs"};
  struct Case {
    FolderList edited;
    int reloads;
  };
  const Case cases[] = {{{u"c:\\DESIGNS"}, 0}, {{u"C:\\Designs", u"D:\\More"}, 1}, {{u"D:\\More"}, 1}};
  // Static, so that the runner can read it without a capture. It must be set before each
  // RunDialog.
  static const FolderList* edited = nullptr;
  COptions::s_dialogRunner = [](CWnd*, int, COptions&) {
    GetFolderSettings().designs = *edited;
    return true;
  };
  for (const Case& c : cases) {
    g_reloads = 0;
    edited = &c.edited;
    COptions options;
    EXPECT_TRUE(options.RunDialog(nullptr, 3));
    EXPECT_EQ(g_reloads, c.reloads);
  }
  COptions::s_dialogRunner = nullptr;
  COptions::s_reloadDesignSets = nullptr;
  GetFolderSettings().designs.clear();
}

}  // namespace
