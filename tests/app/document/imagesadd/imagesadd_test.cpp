// Importing, duplicating, replacing, copying in and removing images of a database job, against
// the test server, with the match table and the events kept in step.
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/myexception.h"
#include "document/documentruntime.h"
#include "document/imageevents.h"
#include "document/subjectevents.h"
#include "imagessqlfixture.h"

namespace {

// Ids, keys and file names become UTF-8 here, so they can be spliced into SQL text and compared
// with the std::string that Probe returns.
std::string ImgAddText(const CString& s) { return CStringToUtf8(s); }

// One line per event: its kind, id and index or second id.
class ImgAddEventLog : public EventSink {
 public:
  // The casts are tried in turn and the first that fits writes the line. An event of another kind
  // writes nothing, so the exact comparisons in the tests are not disturbed by it. An empty
  // beforeId still leaves its separating space: image 12 added without a successor logs as "match+
  // 12 ;".
  void OnEvent(EventSource*, const Event& event) override {
    if (auto* e = dynamic_cast<const ImageAddedEvent*>(&event))
      Add("added " + ImgAddText(e->imageId) + " " + std::to_string(e->index));
    else if (auto* e = dynamic_cast<const ImageRemovingEvent*>(&event))
      Add("removing " + ImgAddText(e->imageId) + " " + std::to_string(e->index));
    else if (auto* e = dynamic_cast<const ImageRemovedEvent*>(&event))
      Add("removed " + ImgAddText(e->imageId) + " " + std::to_string(e->index));
    else if (auto* e = dynamic_cast<const ImageReplacedEvent*>(&event))
      Add("replaced " + ImgAddText(e->imageId) + " " + std::to_string(e->index));
    else if (auto* e = dynamic_cast<const MatchAddedEvent*>(&event))
      Add("match+ " + ImgAddText(e->matchId) + " " + ImgAddText(e->beforeId));
    else if (auto* e = dynamic_cast<const MatchRemovedEvent*>(&event))
      Add("match- " + ImgAddText(e->matchId));
    else if (auto* e = dynamic_cast<const MatchChangedEvent*>(&event))
      Add("match " + ImgAddText(e->matchId));
    else if (auto* e = dynamic_cast<const MatchImageAddedEvent*>(&event))
      Add("matchimage " + std::to_string(e->index));
    else if (dynamic_cast<const ImageImportStartEvent*>(&event))
      Add("start");
    else if (auto* e = dynamic_cast<const ImageImportStopEvent*>(&event))
      Add(std::string("stop ") + (e->duplication ? "1" : "0"));
  }
  // Events are joined into one string, so a single comparison checks both their content and their
  // order. Nothing locks the string, so events may reach the log from one thread at a time only.
  void Add(const std::string& line) { log += line + ";"; }
  std::string log;
};

class ImagesAddTest : public ImagesSqlTest {
 protected:
  void SetUp() override {
    ImagesSqlTest::SetUp();
    // A fatal failure or a skip in the base SetUp returns from that function only. Without this
    // check the code would go on and use a document that may not have been created.
    if (HasFatalFailure() || IsSkipped()) return;
    document->AddSink(&events);
  }
  void TearDown() override {
    // The document holds the address of a member of this fixture, so the sink is taken out before
    // the base class tears the document down. TearDown also runs after a failed or skipped SetUp,
    // hence the null test.
    if (document) document->RemoveSink(&events);
    ImagesSqlTest::TearDown();
  }

  // Individual images numbered 1..count, with a thumbnail each.
  std::vector<CObjectID> Seed(int count) {
    // The rows are written with SQL behind the back end's caches, so call this before the lists
    // are first loaded or after ResetJobState. The image at ids[i] has the number i + 1. The
    // thumbnail 'x' is not a real picture but is enough where only its presence or its bytes are
    // compared.
    std::vector<CObjectID> ids;
    for (int i = 1; i <= count; ++i) {
      ids.push_back(AddImage("Type,Number", "-2," + std::to_string(i)));
      Exec("INSERT INTO ImageBitmaps (ImageID,Thumbnail) VALUES (" + Id(ids.back()) + ",'x')");
    }
    return ids;
  }
  static std::string Id(const CString& id) { return ImgAddText(id); }
  // "id:number" of the type's rows in Number order.
  std::string Numbers(int32_t type = -2) {
    // Sorting by ImageID after Number keeps the text stable if two images wrongly share a number:
    // ids 10, 11 and 12 would show as "10:1,11:2,12:2" and fail the comparison.
    return Probe(
        "SELECT GROUP_CONCAT(CONCAT(ImageID,':',Number) ORDER BY Number,ImageID) FROM Images WHERE JobID=" +
        Job() + " AND Type=" + std::to_string(type));
  }
  // CONCAT_WS leaves out NULL columns together with their separator, so a missing value shifts the
  // later ones to the left. Tests that must see a NULL wrap the column in IFNULL. The column list
  // goes into the statement as it is, so it may hold expressions such as LENGTH(ImageKey).
  std::string Row(const CString& id, const std::string& columns) {
    return Probe("SELECT CONCAT_WS('|'," + columns + ") FROM Images WHERE ImageID=" + Id(id));
  }
  // A connection of its own to the test server, as another workstation has.
  std::shared_ptr<sql::MySql> Connect() {
    // A session of its own has its own transactions and locks, which the concurrency tests depend
    // on. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value; a failed connection is reported and the session is still returned.
    auto s = std::make_shared<sql::MySql>();
    EXPECT_TRUE(s->Connect(CStringFromUtf8(conn.host), conn.port, CStringFromUtf8(conn.user),
                           CStringFromUtf8(conn.password), CStringFromUtf8(conn.database)));
    return s;
  }
  std::string Listed(int32_t type = -2) {
    std::string text;
    for (const CObjectID& id : Impl().GetImageList(type).ids) text += (text.empty() ? "" : ",") + Id(id);
    return text;
  }

  ImgAddEventLog events;
};

// The key stays unset, which makes the back end generate one. A null bitmap means the import gets
// no picture, only the path.
CTheDocumentSQL::ImportSource ImgAddSource(const char16_t* path, yvoImage::IRaster* bitmap = nullptr,
                                           const char16_t* mask = u"") {
  CTheDocumentSQL::ImportSource source;
  source.bitmap = bitmap;
  source.path = path;
  source.maskPath = mask;
  return source;
}

// Positions are 0-based while numbers and indexes are 1-based. With three images, position 1 gives
// the new image number 2 and moves the old 2 and 3 to 3 and 4; 0xFFFFFFFF appends it as number 4.
TEST_F(ImagesAddTest, ImportTakesTheNumberOfItsPositionAndShiftsTheLaterOnes) {
  struct Case {
    int seeded;
    uint32_t position;
    int wantNumber;
    int wantIndex;
  } cases[] = {
      {0, 0xFFFFFFFF, 1, 1}, {0, 5, 1, 1},  // an empty type appends whatever the position
      {3, 0, 1, 1},          {3, 1, 2, 2}, {3, 2, 3, 3}, {3, 0xFFFFFFFF, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.seeded) + " at " + std::to_string(c.position));
    // The images of the previous case are deleted with SQL, so the back end must also drop its
    // cached state. Otherwise it would go on with lists that name deleted rows.
    Exec("DELETE FROM Images WHERE JobID=" + Job());
    Impl().ResetJobState();
    const std::vector<CObjectID> seeded = Seed(c.seeded);
    Impl().GetAllMatches();  // the match table is loaded and must take the new image
    events.log.clear();
    const CString id = Impl().ImportImage(-2, c.position, ImgAddSource(u"C:\\shoot\\a.jpg"), 0, {});
    ASSERT_FALSE(id.IsEmpty());
    EXPECT_EQ(Row(id, "Number"), std::to_string(c.wantNumber));
    // Every image keeps its place: numbers run 1..n in list order.
    std::vector<CObjectID> order = seeded;
    // The expected list is the seeded one with the new id put in at its 1-based index: for index 2
    // that is begin() + 1, between the first and the second seeded image.
    order.insert(order.begin() + (c.wantIndex - 1), CObjectID(id));
    std::string want, listed;
    for (size_t i = 0; i < order.size(); ++i)
      want += (i ? "," : "") + Id(order[i]) + ":" + std::to_string(i + 1);
    EXPECT_EQ(Numbers(), want);
    EXPECT_EQ(Impl().GetImageIndex(id), c.wantIndex);
    EXPECT_EQ(Impl().GetAllMatches(), order);
    EXPECT_FALSE(Impl().IsMatched(id));
    // The match entry is announced before the image itself. The second id of "match+" is empty
    // even when the image goes to the front, unlike a duplicate, which names its successor.
    EXPECT_EQ(events.log, "match+ " + Id(id) + " ;matchimage " + std::to_string(c.wantIndex) + ";added " +
                              Id(id) + " " + std::to_string(c.wantIndex) + ";");
  }
}

// With three images the positions 0 to 2 are valid, and so is 0xFFFFFFFF for appending. Position 3
// is therefore already out of range; it does not count as the end. Only an empty type accepts such
// a position.
TEST_F(ImagesAddTest, ImportPastTheEndRollsBackAndLeavesTheJobAsItWas) {
  const std::vector<CObjectID> seeded = Seed(3);
  const std::string before = Numbers();
  for (uint32_t position : {3u, 4u, 0x7FFFFFFFu}) {
    EXPECT_THROW(Impl().ImportImage(-2, position, ImgAddSource(u"C:\\a.jpg"), 0, {}), std::out_of_range);
  }
  EXPECT_EQ(Numbers(), before);
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM Images WHERE JobID=" + Job()), "3");
  // The table alone would not show a cached list that was changed before the failure, so the back
  // end's own list is counted as well.
  EXPECT_EQ(Impl().GetImageList(-2).GetCount(), 3);
  EXPECT_EQ(events.log, "");
}

// The flags are bits that each switch something off: 1 leaves out Original, 2 keeps the thumbnail
// at full size and 4 skips the settings. The cases try each bit alone, then none and all of them
// (7).
TEST_F(ImagesAddTest, ImportStoresRowBitmapsAndMaskAsTheFlagsSay) {
  std::vector<std::string> applied;
  CTheDocumentSQL::ImageServices services;
  services.applySettings = [&](yvoImage::IRaster*, const CImageRecord& record, bool sharpen) {
    applied.push_back(std::to_string(record.StoredBlock.Value) + (sharpen ? " sharpened" : ""));
    return true;
  };
  CTheDocumentSQL::SetImageServices(services);
  CTheDocumentSQL::ImportSettings settings;
  settings.orientation = 3;
  settings.flipHorizontal = 1;
  settings.sharpenOn = 1;
  settings.sharpenKernel = 5;
  settings.sharpenStrength = 150;

  struct Case {
    DWORD flags;
    const char* original;  // whether Original is stored
    bool reduced;
    bool settingsApplied;
  } cases[] = {{0, "1", true, true},
               {1, "0", true, true},
               {2, "1", false, true},
               {4, "1", true, false},
               {7, "0", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    applied.clear();
    const CString id = Impl().ImportImage(
        -2, 0xFFFFFFFF, ImgAddSource(u"C:\\shoot\\b.jpg", Picture(300, 300)), c.flags, settings);
    // Each IS NOT NULL yields 1 or 0, so the text is two digits, thumbnail first: "10" means a
    // thumbnail without an original.
    EXPECT_EQ(
        Probe("SELECT CONCAT(Thumbnail IS NOT NULL,Original IS NOT NULL) FROM ImageBitmaps WHERE ImageID=" +
              Id(id)),
        std::string("1") + c.original);
    const auto thumbnail = SizeOf(Impl().ReadImageBitmap(id, false));
    // The picture of 300 x 300 takes 270000 bytes at three bytes per pixel, well over the limit of
    // 65536, so a thumbnail that was not reduced cannot pass as a reduced one. A square picture
    // fits up to 147 x 147, which takes 64827 bytes.
    EXPECT_EQ(thumbnail.first * thumbnail.second * 3 <= 65536, c.reduced);
    // The thumbnail takes the settings without sharpening; the row keeps them all.
    EXPECT_EQ(applied, c.settingsApplied ? std::vector<std::string>{"3"} : std::vector<std::string>{});
    // This holds for all five cases: flag 4 keeps the settings from the thumbnail but not from the
    // row. The path is split into folder, file name and name without extension.
    EXPECT_EQ(Row(id,
                  "Path,Filename,Name,Orientation,FlipVertical,FlipHorizontal,SharpenOn,SharpenKernel,"
                  "SharpenStrength"),
              "C:\\shoot|b.jpg|b|3|0|1|1|5|150");
  }
}

// The cases go from a full path to a bare file name to no path at all. A part that is missing is
// stored as NULL, so "d.jpg" shows as "d.jpg|d" and an empty path as empty text. Of the mask path
// only the file name is stored.
TEST_F(ImagesAddTest, ImportKeysPathsMasksAndTheCachedRecordFollowTheRow) {
  struct Case {
    const char16_t* path;
    const char16_t* mask;
    const char16_t* key;
    std::string wantRow;  // Path|Filename|Name as CONCAT_WS shows them (NULL left out)
    std::string wantMask;
  } cases[] = {
      {u"C:\\shoot\\c.jpg", u"C:\\masks\\c_mask.png", u"given", "C:\\shoot|c.jpg|c", "c_mask.png"},
      {u"d.jpg", u"", u"", "d.jpg|d", "NULL"},
      {u"", u"", u"", "", "NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ImgAddText(c.path));
    CTheDocumentSQL::ImportSource source = ImgAddSource(c.path, nullptr, c.mask);
    // Keys are unique over the whole database.
    if (*c.key) source.key = CString(c.key) + MakeRandomCode();
    const CString id = Impl().ImportImage(-2, 0xFFFFFFFF, source, 1, {});
    EXPECT_EQ(Row(id, "Path,Filename,Name"), c.wantRow);
    EXPECT_EQ(Probe("SELECT Filename FROM ImageMasks WHERE ImageID=" + Id(id)), c.wantMask);
    const std::string key = Row(id, "ImageKey");
    if (*c.key)
      EXPECT_EQ(key, ImgAddText(source.key));
    else
      EXPECT_EQ(key.size(), 8u);
    EXPECT_EQ(Row(id, "LENGTH(ImageGID)"), "22");
    // The cached record is exactly what loading the row gives: no in-lab or other flags of its own.
    const CImageRecord cached = Impl().LoadImageRecord(id);
    // Dropping the record forces the next load to read the row. The two records then come from
    // different sources, the import and the table, and can be compared.
    Impl().DropImageRecord(id);
    const CImageRecord loaded = Impl().LoadImageRecord(id);
    EXPECT_EQ(cached.Flags, loaded.Flags);
    EXPECT_EQ(ImgAddText(cached.Key), key);
    EXPECT_EQ(cached.Path, loaded.Path);
    EXPECT_FALSE(Impl().GetImageInLab(id));
  }
}

// Two back ends on separate connections append to the same type at once. Each must see the numbers
// the other has taken, or both would store the same next number.
TEST_F(ImagesAddTest, TwoConnectionsImportingIntoOneTypeGetDistinctNumbers) {
  Seed(2);
  auto other = std::make_shared<CTheDocumentSQL>(Connect(), nullptr);
  ASSERT_TRUE(other->OpenJobById(Impl().GetJobID(), 0));
  // Warm both back ends up so that the threads only import.
  Impl().GetImageList(-2);
  other->GetImageList(-2);
  constexpr int kEach = 8;
  const std::string keyPrefix = ImgAddText(MakeRandomCode());
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  auto run = [&](CTheDocumentSQL* backEnd, const char* prefix) {
    // Each thread reports in and then spins until both are there. Without this the first could
    // finish its imports before the second has started, and nothing would overlap.
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    for (int i = 0; i < kEach; ++i) {
      CTheDocumentSQL::ImportSource source;
      // The random prefix separates this run from others, the letter separates the two threads and
      // i the imports of one thread, so no import fails over a repeated key.
      source.key = CStringFromUtf8(keyPrefix + prefix + std::to_string(i));
      try {
        backEnd->ImportImage(-2, 0xFFFFFFFF, source, 1, {});
      } catch (...) {
        // An exception that left the thread function would end the whole process, so it is counted
        // here and checked after the join.
        ++failures;
      }
    }
  };
  // The test's own document takes no events from the other thread's back end.
  document->RemoveSink(&events);
  std::thread first(run, backEnd.get(), "A");
  std::thread second(run, other.get(), "B");
  first.join();
  second.join();
  document->AddSink(&events);
  EXPECT_EQ(failures.load(), 0);
  const std::string filter = " FROM Images WHERE JobID=" + Job() + " AND Type=-2";
  // Two seeded images and eight from each thread make 18. If the count, the number of distinct
  // values and the maximum are all 18, the numbers are 1 to 18 with no gap or repeat.
  EXPECT_EQ(Probe("SELECT COUNT(*)" + filter), std::to_string(2 + 2 * kEach));
  EXPECT_EQ(Probe("SELECT COUNT(DISTINCT Number)" + filter), std::to_string(2 + 2 * kEach));
  EXPECT_EQ(Probe("SELECT MAX(Number)" + filter), std::to_string(2 + 2 * kEach));
}

// Several workstations, each on a job of its own and two on each job, importing (at the end and at
// the front) and replacing a field set at once, then deleting their jobs at once: the newest jobs
// share the end of every (JobID,...) index, where locks that cover more than the rows written made
// the server give transactions up again and again.
TEST_F(ImagesAddTest, JobsWorkedOnAtOnceFromSeveralConnectionsNeverConflict) {
  constexpr int kJobs = 4, kEach = 10;
  // Job j has its creator at index 2 * j and its second writer at 2 * j + 1. The later loops rely
  // on this order to pick one back end per job. The vector also owns the back ends while the
  // threads use plain pointers to them.
  std::vector<std::shared_ptr<CTheDocumentSQL>> writers;  // two per job, the creator first
  for (int j = 0; j < kJobs; ++j) {
    auto creator = std::make_shared<CTheDocumentSQL>(Connect(), nullptr);
    const CString name = CStringFromUtf8("Concurrent " + ImgAddText(MakeRandomCode()));
    ASSERT_TRUE(creator->NewDocument(name.GetString(), 0, CNewJobOptions(), false));
    auto other = std::make_shared<CTheDocumentSQL>(Connect(), nullptr);
    ASSERT_TRUE(other->OpenJobById(creator->GetJobID(), 0));
    writers.push_back(creator);
    writers.push_back(other);
  }
  for (auto& writer : writers) writer->GetImageList(-2);
  CDetailFields fields;
  for (const char16_t* field : {u"Expression", u"Pose"}) {
    CDetailField f;
    f.Name = field;
    fields.Add(f);
  }
  std::atomic<int> ready{0};
  std::mutex failedLock;
  std::vector<std::string> failed;
  // Holds every thread back until all eight writers have arrived, so that their first transactions
  // start together.
  auto together = [&] {
    ++ready;
    while (ready.load() < int(writers.size())) std::this_thread::yield();
  };
  // Turns an exception into an entry of `failed`, since one that left a thread would end the
  // process. Threads push into the same vector, hence the mutex. Keeping the texts lets a failing
  // run show what the server answered.
  auto attempt = [&](const std::function<void()>& work) {
    try {
      work();
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> hold(failedLock);
      failed.push_back(e.what());
    }
  };
  auto work = [&](CTheDocumentSQL* writer) {
    together();
    for (int i = 0; i < kEach; ++i) {
      attempt([&] {
        CTheDocumentSQL::ImportSource source;
        // For i = 2, 5 and 8 the image goes to the front, otherwise to the end. An import at the
        // front renumbers the images already there, so it touches many rows while the job's other
        // writer is adding to them.
        writer->ImportImage(-2, i % 3 == 2 ? 0 : 0xFFFFFFFF, source, 1, {});
      });
      // Both writers of a job save the same field set again and again, so they compete for the
      // same rows as well as for the image numbers.
      attempt([&] { writer->SaveDetailFields(fields, CDetailsSettings::FIELDS_IMAGES, writer->GetJobID()); });
    }
  };
  std::vector<std::thread> threads;
  for (auto& writer : writers) threads.emplace_back(work, writer.get());
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failed, std::vector<std::string>());

  for (int j = 0; j < kJobs; ++j) {
    const std::string job = std::to_string(writers[size_t(2 * j)]->GetJobID());
    SCOPED_TRACE("job " + job);
    // Numbers run 1..n without a gap or a repeat.
    const std::string images = " FROM Images WHERE Type=-2 AND JobID=" + job;
    // Two writers with ten imports each give "20|20|20". A lost import lowers the count, and a
    // number used twice lowers the distinct count.
    EXPECT_EQ(Probe("SELECT CONCAT(COUNT(*),'|',COUNT(DISTINCT Number),'|',MAX(Number))" + images),
              std::to_string(2 * kEach) + "|" + std::to_string(2 * kEach) + "|" + std::to_string(2 * kEach));
    // The set is the last writer's, whole.
    EXPECT_EQ(Probe("SELECT GROUP_CONCAT(CONCAT(Sequence,Name) ORDER BY Sequence) FROM Fields WHERE JobID=" +
                    job + " AND FieldSet=" + std::to_string(CDetailsSettings::FIELDS_IMAGES)),
              "1Expression,2Pose");
  }

  // The counter still stands at eight from the first round. Unless it is reset before the new
  // threads start, their wait would be over at once and the deletes would not overlap.
  ready = 0;
  threads.clear();
  // Only the creators, at the even indexes, delete, one for each job, so this round waits for
  // kJobs threads and not for all writers. The index is captured by value because the loop changes
  // it while the threads run.
  for (size_t w = 0; w < writers.size(); w += 2)
    threads.emplace_back([&, w] {
      ++ready;
      while (ready.load() < kJobs) std::this_thread::yield();
      attempt([&] { EXPECT_TRUE(writers[w]->DeleteJob()); });
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failed, std::vector<std::string>());
  // The job id is taken from the second writer of each pair, because the creator is the one that
  // has just deleted its job.
  for (size_t w = 0; w < writers.size(); w += 2)
    EXPECT_EQ(Probe("SELECT COUNT(*) FROM Images WHERE JobID=" + std::to_string(writers[w + 1]->GetJobID())),
              "0");
}

// The first case duplicates the last image, which has no successor, and the second a middle one,
// whose successor has to move up by one.
TEST_F(ImagesAddTest, DuplicateSitsRightAfterItsSourceWithItsMaskFileAndNewKeys) {
  struct Case {
    int source;  // 0-based among 3
  } cases[] = {{2}, {1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Exec("DELETE FROM Images WHERE JobID=" + Job());
    Impl().ResetJobState();
    const std::vector<CObjectID> seeded = Seed(3);
    const CObjectID& source = seeded[size_t(c.source)];
    // The fixed ImageGID shows whether the copy got one of its own. MaskID 77 is set with
    // MaskOn=0, so the copy must not take it over, while the plain columns CropX and IsTagged must
    // come along.
    Exec(
        "UPDATE Images SET ImageGID='ABCDEFGHIJKLMNOPQRSTUV',Filename='s.jpg',CropX=0.25,IsTagged=1,MaskOn=0,"
        "MaskID=77 WHERE ImageID=" +
        Id(source));
    Exec("INSERT INTO ImageMasks (ImageID,Filename,Black) VALUES (" + Id(source) + ",'s_mask.png',12)");
    Exec("INSERT INTO ImageChromaKeys (ImageID,IsOn,Profile) VALUES (" + Id(source) + ",1,'p')");
    Impl().MatchImageToMiscellaneous(source, u"retake");
    // Matching the source sends events of its own, so the log is cleared to leave only those of
    // the duplication.
    events.log.clear();

    const CString copy = Impl().DuplicateImage(source, false);
    ASSERT_FALSE(copy.IsEmpty());
    std::vector<CObjectID> order = seeded;
    // With source 1 the order becomes first, second, copy, third: the copy takes number 3 and the
    // old third image becomes number 4.
    order.insert(order.begin() + c.source + 1, CObjectID(copy));
    std::string want;
    for (size_t i = 0; i < order.size(); ++i)
      want += (i ? "," : "") + Id(order[i]) + ":" + std::to_string(i + 1);
    EXPECT_EQ(Numbers(), want);
    EXPECT_EQ(Impl().GetImageList(-2).ids, order);
    EXPECT_EQ(Row(copy,
                  "IsDuplicate,Filename,CropX,IsTagged,IFNULL(MaskID,'none'),LENGTH(ImageGID),"
                  "LENGTH(ImageKey)"),
              "1|s.jpg|0.25|1|none|22|8");
    EXPECT_NE(Row(copy, "ImageGID"), "ABCDEFGHIJKLMNOPQRSTUV");
    EXPECT_NE(Row(copy, "ImageKey"), Row(source, "ImageKey"));
    EXPECT_EQ(Probe("SELECT CONCAT(Filename,'|',Black) FROM ImageMasks WHERE ImageID=" + Id(copy)),
              "s_mask.png|12");
    EXPECT_EQ(Probe("SELECT Profile FROM ImageChromaKeys WHERE ImageID=" + Id(copy)), "p");
    EXPECT_EQ(Probe("SELECT Thumbnail FROM ImageBitmaps WHERE ImageID=" + Id(copy)), "x");
    // The loader finds the copy's mask file by the copied name.
    EXPECT_EQ(ImgAddText(Impl().LoadImageRecord(copy).MaskFile), "s_mask.png");
    EXPECT_EQ(ImgAddText(Impl().GetMatchMiscellaneous(copy)), "retake");
    const std::string successor = c.source + 1 < 3 ? Id(seeded[size_t(c.source + 1)]) : "";
    // A 0-based source sits at the 1-based index source + 1, so its copy is at source + 2: source
    // 1 gives index 3.
    const std::string index = std::to_string(c.source + 2);
    // The start and stop events enclose everything else, and the 1 marks the import as a
    // duplication. The match entry names the image it stands before, or nothing when the source
    // was the last one.
    EXPECT_EQ(events.log, "start;match+ " + Id(copy) + " " + successor + ";matchimage " + index + ";added " +
                              Id(copy) + " " + index + ";stop 1;");
  }
}

TEST_F(ImagesAddTest, DuplicateWithDetailsCopiesTheSourcesDetailsAndKeepsAMaskOnlyWhenOn) {
  const std::vector<CObjectID> seeded = Seed(1);
  // The mask is on and the background is off, so one duplicate shows both outcomes: mask 5 is kept
  // and background 6 is dropped.
  Exec("UPDATE Images SET MaskOn=1,MaskID=5,BackgroundOn=0,BackgroundID=6 WHERE ImageID=" + Id(seeded[0]));
  Exec("INSERT INTO ImageExtras (ImageID,FieldName,TextValue) VALUES (" + Id(seeded[0]) + ",'Note','hi')");
  Exec("INSERT INTO ImageDetails (ImageID) VALUES (" + Id(seeded[0]) + ")");
  const CString copy = Impl().DuplicateImage(seeded[0], true);
  ASSERT_FALSE(copy.IsEmpty());
  EXPECT_EQ(Row(copy, "IFNULL(MaskID,'none'),IFNULL(BackgroundID,'none')"), "5|none");
  EXPECT_EQ(Probe("SELECT TextValue FROM ImageExtras WHERE FieldName='Note' AND ImageID=" + Id(copy)), "hi");
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ImageDetails WHERE ImageID=" + Id(copy)), "1");
  // The same source without the details flag is the counter-check: its extra field must not be
  // copied.
  const CString plain = Impl().DuplicateImage(seeded[0], false);
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ImageExtras WHERE ImageID=" + Id(plain)), "0");
}

TEST_F(ImagesAddTest, ADatabaseErrorDuringDuplicateLeavesNoRowsAndStillEndsTheImport) {
  const std::vector<CObjectID> seeded = Seed(3);
  // The source's row has to go in before the trigger exists, because the trigger would refuse it
  // too. The copy carries the same profile and so fails on its insert.
  Exec("INSERT INTO ImageChromaKeys (ImageID,IsOn,Profile) VALUES (" + Id(seeded[0]) + ",1,'refuse me')");
  // Triggers belong to the server: this one has a name of its own among tests running side by side.
  const std::string trigger = "ImgAddRefuse" + CStringToUtf8(MakeRandomCode());
  // SQLSTATE 45000 is the general state for errors raised by a statement's author. It makes the
  // insert fail inside the duplication without damaging any table.
  Exec("CREATE TRIGGER " + trigger +
       " BEFORE INSERT ON ImageChromaKeys FOR EACH ROW "
       "IF NEW.Profile='refuse me' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'; END IF");
  const std::string before = Numbers();
  const CString copy = Impl().DuplicateImage(seeded[0], false);
  // The trigger is dropped before the results are checked, so that it does not stay on the server
  // whatever the checks find.
  Exec("DROP TRIGGER " + trigger);
  // The failure is reported by an empty id, not by an exception. The numbers must be unchanged
  // too, since room for a copy after the first image means moving the second and third.
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_EQ(Numbers(), before);
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM Images WHERE JobID=" + Job()), "3");
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ImageBitmaps JOIN Images USING (ImageID) WHERE JobID=" + Job()), "3");
  EXPECT_EQ(Impl().GetImageList(-2).GetCount(), 3);
  // No match or image event may appear, because the copy does not exist. The stop event must still
  // come, or a listener would wait for the end of the import.
  EXPECT_EQ(events.log, "start;stop 1;");
}

TEST_F(ImagesAddTest, ReplaceStoresThePicturesAlsoWithoutABitmapRowAndFollowsTheMaskPath) {
  const std::vector<CObjectID> seeded = Seed(2);
  const CObjectID& bare = seeded[1];
  // An UPDATE alone would change nothing for an image without a bitmap row, so this makes the
  // replacement create the row.
  Exec("DELETE FROM ImageBitmaps WHERE ImageID=" + Id(bare));
  Exec("INSERT INTO ImageMasks (ImageID,Filename) VALUES (" + Id(bare) + ",'old.png')");
  // Puts the old record into the cache, so that the path check further down would notice a record
  // that was not read again.
  Impl().LoadImageRecord(bare);

  // The cases build on each other. The first stores both pictures and a mask, the second must
  // remove that original and that mask again, and the third must bring both back.
  struct Case {
    DWORD flags;
    const char16_t* mask;
    std::string wantBitmaps;
    std::string wantMask;
  } cases[] = {
      {0, u"C:\\m\\new.png", "11", "new.png"},
      {1, u"", "10", "NULL"},
      {0, u"D:\\other.png", "11", "other.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ImgAddText(c.mask));
    events.log.clear();
    // The position is 0-based, so 1 is the second image, while the events give its 1-based index
    // 2. The image keeps its id.
    const CString id =
        Impl().ReplaceImage(-2, 1, ImgAddSource(u"C:\\new\\r.jpg", Picture(40, 30), c.mask), c.flags, {});
    EXPECT_EQ(id, CString(bare));
    EXPECT_EQ(
        Probe("SELECT CONCAT(Thumbnail IS NOT NULL,Original IS NOT NULL) FROM ImageBitmaps WHERE ImageID=" +
              Id(bare)),
        c.wantBitmaps);
    EXPECT_EQ(Probe("SELECT Filename FROM ImageMasks WHERE ImageID=" + Id(bare)), c.wantMask);
    EXPECT_EQ(Row(bare, "Path,Filename,Name"), "C:\\new|r.jpg|r");
    // The cached record is read again.
    EXPECT_EQ(ImgAddText(Impl().LoadImageRecord(bare).Path), "C:\\new\\r.jpg");
    EXPECT_EQ(events.log, "replaced " + Id(bare) + " 2;match " + Id(bare) + ";");
  }
  events.log.clear();
  // Two images have the positions 0 and 1, so 2 is past the end. Replacing has nothing to append
  // to, and neither the row nor the log may change.
  EXPECT_THROW(Impl().ReplaceImage(-2, 2, ImgAddSource(u"C:\\x.jpg"), 0, {}), std::out_of_range);
  EXPECT_EQ(Row(bare, "Filename"), "r.jpg");
  EXPECT_EQ(events.log, "");
}

TEST_F(ImagesAddTest, AddImageNumbersByTheRecordAndListsItInItsPlace) {
  const std::vector<CObjectID> seeded = Seed(5);
  CImageRecord record;
  record.Type = -2;
  // The number in the record is the 1-based place to take: the new image becomes the third, and
  // the old images 3 to 5 move to 4 to 6.
  record.Number = 3;
  // The record's ID is stored as the ImageGID and not as the row's ImageID, which the server
  // assigns and AddImage returns.
  record.ID = CObjectID(u"ABCDEFGHIJKLMNOPQRSTUV");
  record.Path = u"C:\\from\\e.jpg";
  record.Rotate = 90;
  const CString id = Impl().AddImage(record, nullptr);
  EXPECT_EQ(Row(id, "Number,Rotate,IFNULL(TrimX,'none'),IFNULL(TrimY,'none'),Filename,LENGTH(ImageKey)"),
            "3|90|none|none|e.jpg|8");
  EXPECT_EQ(Row(id, "ImageGID"), "ABCDEFGHIJKLMNOPQRSTUV");
  std::vector<CObjectID> order = seeded;
  order.insert(order.begin() + 2, CObjectID(id));
  std::string want;
  for (size_t i = 0; i < order.size(); ++i)
    want += (i ? "," : "") + Id(order[i]) + ":" + std::to_string(i + 1);
  EXPECT_EQ(Numbers(), want);
  EXPECT_EQ(Impl().GetImageList(-2).ids, order);
  EXPECT_EQ(Impl().GetImageIndex(id), 3);
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ImageChromaKeys WHERE ImageID=" + Id(id)), "0");
  EXPECT_EQ(events.log, "match+ " + Id(id) + " ;matchimage 3;added " + Id(id) + " 3;");

  // A number past 16 bits is stored as it is; a given trim is kept.
  record.Number = 70000;
  // The record is used again, now with an empty ID and a given key. The image must get a generated
  // ImageGID of 22 characters, and the key must be stored as given.
  record.ID = CObjectID();
  record.Key = MakeRandomCode();
  record.CropScale.Flag = true;
  record.CropScale.Value1 = 4;
  record.CropScale.Value2 = 5;
  record.ChromaKey.On = true;
  record.ChromaKey.Profile = "green";
  const CString far = Impl().AddImage(record, Picture(50, 50));
  // The chroma key can be read back at once, before it is in the table. The flush has to come
  // before the SQL check, which sees only written rows.
  EXPECT_TRUE(Impl().GetImageChromaKey(far).IsOn());
  Impl().FlushPendingWrites();  // the key goes the way of every adjustment
  EXPECT_EQ(Probe("SELECT IsOn FROM ImageChromaKeys WHERE ImageID=" + Id(far)), "1");
  EXPECT_EQ(Row(far, "Number,TrimX,TrimY,ImageKey,LENGTH(ImageGID)"),
            "70000|4|5|" + ImgAddText(record.Key) + "|22");
  // The index is the place in the list and not the number: six images come before this one, so it
  // is 7 although its number is 70000.
  EXPECT_EQ(Impl().GetImageIndex(far), 7);
  EXPECT_EQ(
      Probe("SELECT CONCAT(Thumbnail IS NOT NULL,Original IS NOT NULL) FROM ImageBitmaps WHERE ImageID=" +
            Id(far)),
      "11");
}

TEST_F(ImagesAddTest, RemovingAnnouncesInOrderAndLaterIndexesShrinkByOne) {
  const std::vector<CObjectID> seeded = Seed(4);
  Impl().MatchImageToMiscellaneous(seeded[1], u"misc");
  events.log.clear();
  Impl().RemoveImage(seeded[1]);
  // The first event comes before the match entry is gone and the last one after it. Both carry the
  // index 2 that the image had before the removal.
  EXPECT_EQ(events.log,
            "removing " + Id(seeded[1]) + " 2;match- " + Id(seeded[1]) + ";removed " + Id(seeded[1]) + " 2;");
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM Images WHERE ImageID=" + Id(seeded[1])), "0");
  EXPECT_EQ(Impl().GetImageIndex(seeded[2]), 2);
  EXPECT_EQ(Impl().GetImageIndex(seeded[3]), 3);
  EXPECT_EQ(Impl().GetAllMatches(), (CIdList{seeded[0], seeded[2], seeded[3]}));
  EXPECT_EQ(Impl().GetMatchImageIndex(seeded[3]), 3);
  // An image that is not cached or listed anywhere is removed quietly but still announced.
  events.log.clear();
  // No image has this id, so both image events carry the index 0, which no listed image can have.
  Impl().RemoveImage(u"99999999");
  EXPECT_EQ(events.log, "removing 99999999 0;match- 99999999;removed 99999999 0;");
}

TEST_F(ImagesAddTest, RemovedImageLeavesItsSubjectsImagesAndMovedMatchesRereadPoses) {
  const std::vector<CObjectID> seeded = Seed(3);
  const CObjectID subject = Impl().AddNewItem(CString(), 0);
  ASSERT_FALSE(subject.IsEmpty());
  Impl().MatchImageToItem(seeded[0], subject);
  Impl().MatchImageToItem(seeded[2], subject);
  EXPECT_EQ(Impl().GetItemMatchedImages(subject), (CIdList{seeded[0], seeded[2]}));

  // Poses are written straight to the table, so the back end is not told of them. That makes
  // visible when it answers from its cache and when it reads again.
  auto addPose = [&](const CObjectID& image, const char* pose) {
    Exec("INSERT INTO ImagePoses (ImageID,SubjectID,Pose) VALUES (" + Id(image) + "," + Id(subject) + ",'" +
         pose + "')");
  };
  addPose(seeded[2], "A");
  EXPECT_EQ(Impl().GetSubjectPoses(), CPoseSet{u"A"});
  EXPECT_EQ(Impl().GetImagePoses(seeded[2]), CPoseSet{u"A"});
  addPose(seeded[0], "B");
  // Cached until a match leaves the subject.
  EXPECT_EQ(Impl().GetSubjectPoses(), CPoseSet{u"A"});
  // Adding an image to the subject does not refresh the poses, so B stays unseen. Taking that
  // image out again does, and both poses appear.
  Impl().MatchImageToItem(seeded[1], subject);
  EXPECT_EQ(Impl().GetSubjectPoses(), CPoseSet{u"A"});
  Impl().UnmatchImage(seeded[1]);
  EXPECT_EQ(Impl().GetSubjectPoses(), (CPoseSet{u"A", u"B"}));
  // The row is gone, but the image's own pose set is still answered from the cache until this
  // image is unmatched.
  Exec("DELETE FROM ImagePoses WHERE ImageID=" + Id(seeded[2]));
  EXPECT_EQ(Impl().GetImagePoses(seeded[2]), CPoseSet{u"A"});
  Impl().UnmatchImage(seeded[2]);
  EXPECT_EQ(Impl().GetImagePoses(seeded[2]), CPoseSet());

  // This was the subject's last image. The subject must lose both the image and its pose B,
  // although only the image was removed.
  Impl().RemoveImage(seeded[0]);
  EXPECT_TRUE(Impl().GetItemMatchedImages(subject).empty());
  EXPECT_EQ(Impl().GetSubjectPoses(), CPoseSet());
}

TEST_F(ImagesAddTest, RemoveMatchRemovesOnlyUnmatchedImagesWithAPicture) {
  const std::vector<CObjectID> seeded = Seed(3);
  const CObjectID empty = AddImage("Type,Number", "-2,4");  // no picture and no file
  Impl().MatchImageToMiscellaneous(seeded[0], u"kept");
  // Each of the first two images misses one condition: one is matched, the other has no picture.
  // The third is unmatched and has a thumbnail, so it alone is removed.
  struct Case {
    CObjectID image;
    bool removed;
  } cases[] = {{seeded[0], false}, {empty, false}, {seeded[1], true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Id(c.image));
    EXPECT_EQ(Impl().RemoveMatch(c.image), c.removed);
    EXPECT_EQ(Probe("SELECT COUNT(*) FROM Images WHERE ImageID=" + Id(c.image)), c.removed ? "0" : "1");
  }
  EXPECT_EQ(Impl().GetAllMatches(), (CIdList{seeded[0], seeded[2], empty}));
}

// What decides here is the missing thumbnail and not the match. One image has no bitmap row at
// all, the other has a row with only an original; both must go.
TEST_F(ImagesAddTest, RemoveUnmatchedImagesTakesTheImagesWithoutAThumbnail) {
  const std::vector<CObjectID> seeded = Seed(2);
  const CObjectID noRow = AddImage("Type,Number", "-2,3");
  const CObjectID nullThumbnail = AddImage("Type,Number", "-1,1");
  Exec("INSERT INTO ImageBitmaps (ImageID,Original) VALUES (" + Id(nullThumbnail) + ",'o')");
  // This image is matched on purpose, to show that a match does not keep an image without a
  // thumbnail.
  Impl().MatchImageToMiscellaneous(noRow, u"matched too");
  Impl().RemoveUnmatchedImages();
  // The query covers all types of the job, so it also shows that the image of type -1 was removed.
  EXPECT_EQ(Probe("SELECT GROUP_CONCAT(ImageID ORDER BY ImageID) FROM Images WHERE JobID=" + Job()),
            Id(seeded[0]) + "," + Id(seeded[1]));
  EXPECT_EQ(Impl().GetAllMatches(), (CIdList{seeded[0], seeded[1]}));
  EXPECT_EQ(Impl().GetImageList(-1).GetCount(), 0);
}

TEST_F(ImagesAddTest, IndividualImagesOfTheMatchTableRunByNumber) {
  // Ids ascend while the numbers descend.
  const CObjectID third = AddImage("Type,Number", "-2,3");
  const CObjectID second = AddImage("Type,Number", "-2,2");
  const CObjectID first = AddImage("Type,Number", "-2,1");
  EXPECT_EQ(Impl().GetAllMatches(), (CIdList{first, second, third}));
  EXPECT_EQ(Impl().GetMatchImageIndex(first), 1);
  EXPECT_EQ(Impl().GetMatchImageIndex(third), 3);
}

}  // namespace
