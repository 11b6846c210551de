// Whole print jobs through the Dralen driver and the kit it loads, against the stand-in order
// server program; what the server received is read from its text dumps and picture files.
#include <dlfcn.h>

#include <fstream>
#include <regex>

#include "dralenfixture.h"

namespace dralentest {
namespace {

std::string FileText(const fs::path& path) { return drivertest::ReadFile(path); }

// The search resumes one character after each hit, so overlapping matches count too. A part also
// matches as a prefix: "PrintWidth=102" would be found in "PrintWidth=1020".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class DralenJobTest : public DralenTest {
 protected:
  void SetUp() override {
    // The base makes the driver first, because StartServer writes the host and port into its
    // settings.
    DralenTest::SetUp();
    StartServer();
  }
  void TearDown() override {
    // The driver goes first, while the server still runs, since giving up a batch can make the kit
    // send the server a last request.
    DralenTest::TearDown();
    m_server.reset();
  }
  void StartServer(const std::vector<std::string>& answers = {}) {
    // The former server is let go before the next one is built on the same folder; assigning alone
    // would build the new one first.
    m_server.reset();
    m_server = std::make_unique<OrderServerProcess>(m_temp / "Server", answers);
    // A failed ASSERT leaves just this helper, not the calling test; the settings then keep their
    // former host and port.
    ASSERT_NE(m_server->Port(), 0u);
    Configure([&](DralenSettings& s) {
      s.host = "127.0.0.1";
      s.port = m_server->Port();
      s.dealerNumber = "4711";
    });
  }
  fs::path Out() const { return m_temp / "Server"; }
  // The text dumps of the batches the server received.
  std::vector<std::string> Batches() const {
    std::vector<std::string> dumps;
    // The length check comes first because size() - 4 would wrap around for a shorter name and
    // substr would throw.
    for (const std::string& name : drivertest::ListFolder(Out() / "batches"))
      if (name.size() > 4 && name.substr(name.size() - 4) == ".txt")
        dumps.push_back(FileText(Out() / "batches" / name));
    return dumps;
  }
  std::string Messages() const { return FileText(Out() / "messages.log"); }

  std::unique_ptr<OrderServerProcess> m_server;
};

// Follows one job from the driver's folder tree through the pictures to the batch dump. The counts
// at the end depend on three pages of equal size, copies and surface.
TEST_F(DralenJobTest, AJobOfThreePagesReachesTheServer) {
  const std::string backprint(100, 'b');
  std::vector<drivertest::Page> pages(3);
  for (auto& page : pages) {
    page.width = 4;
    page.height = 6;
    page.copies = 2;
    page.backprint = backprint;
  }
  // The second page has its own text with a change of letter at 60, so the dump shows both that
  // each page keeps its own backprint and that the cut drops the end: 60 c and 25 d remain of 100
  // characters.
  pages[1].backprint = std::string(60, 'c') + std::string(40, 'd');
  Configure([](DralenSettings& s) { s.paperSurface = 4; });
  const drivertest::JobResult job = drivertest::RunJob(m_driver, "Spring Portraits", pages);
  ASSERT_EQ(S_OK, job.hr) << job.failedStep << ": " << job.errorText;
  ASSERT_EQ(job.paths.size(), 3u);

  const fs::path root = Root();
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root.parent_path(), m_temp.path());
  EXPECT_TRUE(std::regex_match(root.filename().string(), std::regex("DB~[0-9A-F]{8}")));
  const std::vector<std::string> folders = {"Data", "Delete", "Pict",      "Prot",
                                            "Recv", "Send",   "Serialize", "Version"};
  for (const std::string& folder : folders) EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
  const std::vector<std::string> definitions = {
      "RefuseAtty.ini",     "atty_4_05.txt",    "atty_4_2.txt",
      "attybits_4_05.txt",  "attybits_4_2.txt", "completion_4_05.txt",
      "completion_4_2.txt", "content_4_05.txt", "content_4_2.txt"};
  // Compared position by position, so the list above stands in byte order (capitals first, '_'
  // before 'b') and an additional file in the folder fails the test too.
  EXPECT_EQ(drivertest::ListFolder(root / "Version"), definitions);
  for (const std::string& name : definitions)
    EXPECT_EQ(FileText(root / "Version" / name), FileText(fs::path(KIT_DEFINITION_FILES) / name)) << name;
  // The driver answers paths with backslashes; the four in the literal make one in the text
  // matched.
  for (const std::string& path : job.paths)
    EXPECT_TRUE(std::regex_match(path, std::regex(".*\\\\Pict\\\\[0-9A-F]{8}\\.BMP"))) << path;

  // The pictures, byte for byte as the host rendered them, under their reference names.
  const std::vector<std::string> pictures = drivertest::ListFolder(Out() / "pictures");
  ASSERT_EQ(pictures.size(), 3u);
  std::vector<std::string> received;
  for (const std::string& name : pictures) received.push_back(FileText(Out() / "pictures" / name));
  // Sorting makes the comparison independent of the names under which the server filed the
  // pictures.
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, (std::vector<std::string>{"image 1", "image 2", "image 3"}));

  const std::vector<std::string> batches = Batches();
  ASSERT_EQ(batches.size(), 1u);
  const std::string& dump = batches[0];
  for (const std::string& name : pictures) EXPECT_NE(dump.find("VRK://" + name), std::string::npos) << name;
  EXPECT_NE(dump.find("Spring Portraits"), std::string::npos);
  // Finding 85 letters but not 86 fixes the length of the stored text at exactly 85.
  EXPECT_NE(dump.find(std::string(85, 'b')), std::string::npos);
  EXPECT_EQ(dump.find(std::string(86, 'b')), std::string::npos);
  EXPECT_NE(dump.find(std::string(60, 'c') + std::string(25, 'd')), std::string::npos);
  EXPECT_EQ(dump.find(std::string(60, 'c') + std::string(26, 'd')), std::string::npos);
  EXPECT_EQ(Count(Messages(), " ER"), 2u);  // the connection tests of the start and of the batch
  EXPECT_EQ(Count(Messages(), " PD"), 3u);
  EXPECT_EQ(Count(Messages(), " BD"), 1u);
  EXPECT_NE(dump.find("FilmCategory=3"), std::string::npos);
  EXPECT_NE(dump.find("OrderReference1=Spring Portraits"), std::string::npos);
  // Sizes arrive in whole millimetres, rounded: 4 inches are 101.6 and become 102, 6 inches are
  // 152.4 and become 152.
  EXPECT_EQ(Count(dump, "PrintWidth=102"), 5u);  // the batch's and the order's work records, and each frame's
  EXPECT_EQ(Count(dump, "PrintLength=152"), 3u);
  EXPECT_EQ(Count(dump, "QuantityRequested=2"), 4u);
  EXPECT_EQ(Count(dump, "PaperSurface=4"), 5u);
  EXPECT_EQ(Count(dump, "InputMedia=4"), 3u);
  // With enhancement off the attribute is left out altogether, not written as 0.
  EXPECT_EQ(dump.find("KORMAC_RequestImageEnhancement"), std::string::npos);
}

TEST_F(DralenJobTest, OptionsShowInTheBatch) {
  Configure([](DralenSettings& s) {
    s.imageEnhancement = true;
    s.imageFormat = 1;
  });
  ASSERT_EQ(S_OK, StartJob(u"Option"));
  std::string path;
  // 5 by 7 inches give 127 and 177.8 millimetres; the expected 178 shows rounding to the nearest,
  // not truncation.
  ASSERT_EQ(S_OK, Page("jpeg bytes", u"", 5, 7, 1, true, &path));
  EXPECT_TRUE(std::regex_match(path, std::regex(".*\\\\[0-9A-F]{8}\\.JPG"))) << path;
  ASSERT_EQ(S_OK, EndJob(true));
  const std::vector<std::string> batches = Batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_NE(batches[0].find("KORMAC_RequestImageEnhancement=1"), std::string::npos);
  // An empty backprint produces no attribute, where an empty one might have been written.
  EXPECT_EQ(batches[0].find("BackprintText"), std::string::npos);
  EXPECT_NE(batches[0].find("PrintWidth=127"), std::string::npos);
  EXPECT_NE(batches[0].find("PrintLength=178"), std::string::npos);
}

// Runs through failed pages, repeated ends and a second start on one driver object. The steps
// build on each other, and the closing count of one batch covers all of them.
TEST_F(DralenJobTest, PagesAndEndsOutOfTheOrdinary) {
  ASSERT_EQ(S_OK, StartJob());
  // Reporting a page as failed is itself a success, but its picture must not reach the server, as
  // the empty folder below shows.
  EXPECT_EQ(S_OK, Page("failed page", u"back", 4, 6, 1, false));
  EXPECT_EQ(E_UNEXPECTED, m_driver->FinishedPage(nullptr, VARIANT_TRUE));
  EXPECT_EQ(S_OK, EndJob(false));
  EXPECT_FALSE(m_dralen->Kit().HasBatch());
  // Ending again after the batch is gone is accepted for a cancelled job; only a successful end
  // needs a batch.
  EXPECT_EQ(S_OK, EndJob(false));
  EXPECT_TRUE(drivertest::ListFolder(Out() / "pictures").empty());
  EXPECT_TRUE(Batches().empty());

  // No batch to send.
  EXPECT_EQ(dralen::E_DRALEN, EndJob(true));
  EXPECT_EQ(m_error, "Kormac Linkwell driver error (SendBatch returned error 100)");

  // A second job on the same object reuses the tree and rewrites the definitions.
  const fs::path root = Root();
  ASSERT_EQ(S_OK, StartJob());
  // Spoiled after the start, so the restored text below can only come from the next StartJob,
  // which rewrites the definitions even though it then fails.
  std::ofstream(root / "Version" / "atty_4_2.txt", std::ios::trunc) << "changed";
  // Starting while a job is open is refused, but the open job survives: the page and the end that
  // follow still deliver its batch.
  EXPECT_EQ(dralen::E_DRALEN, StartJob());
  EXPECT_EQ(m_error, "Kormac Linkwell driver error (returned error 1)");
  EXPECT_EQ(Root(), root);
  EXPECT_EQ(FileText(root / "Version" / "atty_4_2.txt"),
            FileText(fs::path(KIT_DEFINITION_FILES) / "atty_4_2.txt"));
  ASSERT_EQ(S_OK, Page("page"));
  EXPECT_EQ(S_OK, EndJob(true));
  EXPECT_EQ(Batches().size(), 1u);
}

TEST_F(DralenJobTest, KitRefusalsReachTheHostAsTexts) {
  // A print length beyond the attribute's two bytes.
  ASSERT_EQ(S_OK, StartJob());
  // 2000 inches are 50800 millimetres, above 32767, the largest signed two-byte number.
  EXPECT_EQ(dralen::E_DRALEN, Page("tall", u"", 4, 2000));
  EXPECT_TRUE(std::regex_match(m_error, std::regex("SetJobAtty\\(40\\) failed with error [0-9]+")))
      << m_error;
  // The refused page leaves the job open, so it is ended here before the driver is replaced.
  EXPECT_EQ(S_OK, EndJob(false));

  // A server that refuses batches.
  m_driver.Release();
  m_driver = NewDriver();
  // The old pointer belonged to the driver just released. It must be renewed before StartServer,
  // which changes the settings through it.
  m_dralen = static_cast<CDralen*>(m_driver.p);
  StartServer({"BD nc"});
  ASSERT_EQ(S_OK, StartJob());
  ASSERT_EQ(S_OK, Page("page"));
  EXPECT_EQ(dralen::E_DRALEN, EndJob(true));
  EXPECT_EQ(m_error, "Failed to connect to the Vrk (SendBatch returned error 11)");
}

TEST_F(DralenJobTest, AStoppedServerIsNamedAndNothingStarts) {
  // Read before the stop, so the expected text does not depend on what a stopped server answers.
  const unsigned port = m_server->Port();
  m_server->Stop();
  EXPECT_EQ(dralen::E_DRALEN, StartJob());
  EXPECT_TRUE(
      std::regex_match(m_error, std::regex("Unable to communicate with Tarnelflow on `127\\.0\\.0\\.1:" +
                                           std::to_string(port) + "' \\(-?[0-9]+\\)")))
      << m_error;
  // A start that fails on the connection leaves neither a folder tree nor a batch to clean up.
  EXPECT_TRUE(Root().empty());
  EXPECT_FALSE(m_dralen->Kit().HasBatch());
}

TEST_F(DralenJobTest, ClashingPageNamesWaitForTheNextTick) {
  ASSERT_EQ(S_OK, StartJob());
  // Set after StartJob, which may use ticks of its own and has to make the folder first. The next
  // tick is then 0x5000, whose file name is occupied below, so the page must move on to 0x5001.
  g_ticks = 0x5000;
  std::ofstream(Root() / "Pict" / "00005000.BMP") << "taken";
  std::string path;
  ASSERT_EQ(S_OK, Page("page", u"", 4, 6, 1, true, &path));
  EXPECT_NE(path.find("\\00005001.BMP"), std::string::npos) << path;
  // The file already there must keep its content; a clash is avoided, not overwritten.
  EXPECT_EQ(FileText(Root() / "Pict" / "00005000.BMP"), "taken");
  EXPECT_EQ(S_OK, EndJob(true));
}

TEST_F(DralenJobTest, DestroyingTheDriverEndsEverything) {
  ASSERT_EQ(S_OK, StartJob());
  ASSERT_EQ(S_OK, Page("page one"));
  // Copied now, because m_dralen may not be used once the driver is released.
  const fs::path root = Root();
  // Proves that the tree and the kit's log exist beforehand, without which their absence
  // afterwards would mean nothing.
  ASSERT_TRUE(fs::exists(root / "Prot" / "LwLog.log"));
  m_driver.Release();
  EXPECT_FALSE(fs::exists(root));
  // The job's batch never travels; the kit only asks the server to delete the batch's image.
  const std::vector<std::string> pictures = drivertest::ListFolder(Out() / "pictures");
  ASSERT_EQ(pictures.size(), 1u);
  // The part of the picture's name before the first '-' is the batch number, which the message log
  // would carry after "bn=" had the batch been sent.
  const std::string batchNumber = pictures[0].substr(0, pictures[0].find('-'));
  EXPECT_EQ(Messages().find("bn=" + batchNumber), std::string::npos) << Messages();
}

TEST_F(DralenJobTest, ATemporaryFolderLongerThanMaxPathHoldsTheTree) {
  fs::path deep = m_temp.path();
  // Six names of 60 letters with their separators add 366 characters, past the 260 of MAX_PATH,
  // while each single name stays short enough for the file system.
  for (int i = 0; i < 6; ++i) deep /= std::string(60, char('a' + i));
  fs::create_directories(deep);
  // Replaces the folder set by the fixture. It has to happen before StartJob, which makes the
  // tree.
  setenv("TMPDIR", deep.c_str(), 1);
  ASSERT_EQ(S_OK, StartJob());
  EXPECT_EQ(Root().parent_path(), deep);
  ASSERT_EQ(S_OK, Page("deep page"));
  EXPECT_EQ(S_OK, EndJob(true));
  EXPECT_EQ(Batches().size(), 1u);
}

// Uses the kit library directly, without the driver, to check that Unload clears each piece of
// state and that the same object can be loaded again.
TEST_F(DralenJobTest, UnloadingGivesEverythingBack) {
  dralen::CKitLibrary kit;
  kit.Load("Linkwell");
  ASSERT_TRUE(kit.IsLoaded());
  kit.Start("127.0.0.1", m_server->Port(), 200, 122, "n/a", "4711", u"Studio", true);
  kit.BeginBatch(u"Order", false);
  // Kept as a copy, since Root() is empty after Unload while the folder's removal is still to be
  // checked.
  const fs::path root = OsPath(kit.Root());
  ASSERT_TRUE(fs::is_directory(root / "Version"));
  kit.Unload();
  EXPECT_FALSE(kit.IsLoaded());
  EXPECT_FALSE(kit.HasBatch());
  for (int i = 0; i < dralen::CKitLibrary::kLibraryCount; ++i) EXPECT_EQ(kit.Library(i), nullptr);
  EXPECT_TRUE(kit.Root().empty());
  EXPECT_FALSE(fs::exists(root));
  // Bound again, the kit starts afresh.
  kit.Load("Linkwell");
  kit.Start("127.0.0.1", m_server->Port(), 200, 122, "n/a", "4711", u"Studio", true);
  EXPECT_NO_THROW(kit.BeginBatch(u"Order", false));
  EXPECT_NE(OsPath(kit.Root()), root);
}

// Bound, started with a batch, and let go a hundred times: each time the kit's threads are
// joined and all five libraries leave the process.
TEST_F(DralenJobTest, LoadingAndUnloadingTheKitLeavesNothingBehind) {
  // The system lists one entry per thread of the process in this folder, so the entries are the
  // thread count.
  const auto threads = [] {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
  };
  // Returns the matching map lines rather than a flag, so a failure prints which library stayed.
  // The slash before the name keeps a longer file name with the same ending from matching.
  const auto mappedKit = [] {
    std::ifstream maps("/proc/self/maps");
    std::string line, found;
    while (std::getline(maps, line))
      for (const char* name : dralen::CKitLibrary::kLibraryFiles)
        // The folder may hold links to the libraries: the map names the files they lead to.
        if (line.ends_with(std::string("/") + name)) found += line + "\n";
    return found;
  };
  // Taken with the server already running, so whatever the fixture itself needs is part of the
  // baseline.
  const auto before = threads();
  // Stops at the first failing round; what one round leaves behind would make the later ones fail
  // as well.
  for (int i = 0; i < 100 && !HasFailure(); ++i) {
    SCOPED_TRACE(i);
    dralen::CKitLibrary kit;
    kit.Load("Linkwell");
    kit.Start("127.0.0.1", m_server->Port(), 200, 122, "n/a", "4711", u"Studio", true);
    kit.BeginBatch(u"Order", false);
    kit.Unload();
    EXPECT_EQ("", mappedKit());
    EXPECT_EQ(before, threads());
  }
}

}  // namespace
}  // namespace dralentest
