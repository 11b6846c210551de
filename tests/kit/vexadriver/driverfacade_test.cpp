// The record engine's facade: creation and options, versions, records and attributes through
// handles, carrying values upward, and the log lines its operations write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#include "driverfixture.h"
#include "vexadriver/records/implatty.h"

namespace vexatest {
namespace {

using Lines = std::vector<std::string>;

// Pins the exact text and order of the log lines for an accepted value, a refused one, a delete
// without a record and an inactive logger. Whole line lists are compared, so an extra or missing
// line fails as well.
TEST_F(DriverTest, OperationsLogTheirNameDetailsAndResult) {
  _HVEXA* batch = NewBatch();
  // Creating the batch has logged lines of its own; they are dropped so that the comparison sees
  // the SetAtty call alone.
  log.Clear();
  Set(batch, kFilmWidth, 5);
  EXPECT_EQ((Lines{"VexaDriver::SetAtty:", "\tRecord   : BatchSection_", "\tAttyID   : 73", "\tNewValue : 5",
                   "\tOldValue : <missing>", "VexaDriver::SetAtty: Succeeded"}),
            log.Lines());

  log.Clear();
  // The width is one byte, so 255 is the top and 256 is refused. The log still names the refused
  // value, and the old value stays 5 because nothing was stored.
  EXPECT_EQ(10024, driver->SetAtty(batch, kFilmWidth, 256));
  EXPECT_EQ((Lines{"VexaDriver::SetAtty:", "\tRecord   : BatchSection_", "\tAttyID   : 73",
                   "\tNewValue : 256", "\tOldValue : 5", "VexaDriver::SetAtty: Failed, ErrorCode=10024"}),
            log.Lines());

  // The old value is logged as a number; text that reads as none shows as missing.
  Set(batch, kChannel, "A");
  log.Clear();
  Set(batch, kChannel, "B");
  EXPECT_EQ((Lines{"VexaDriver::SetAtty:", "\tRecord   : BatchSection_", "\tAttyID   : 300", "\tNewValue : B",
                   "\tOldValue : <missing>", "VexaDriver::SetAtty: Succeeded"}),
            log.Lines());

  _HVEXA* gone = NewBatch();
  ASSERT_EQ(0, driver->DeleteRecord(gone));
  log.Clear();
  // DeleteRecord takes the handle by reference and nulls it on success, so this copy, made
  // afterwards, is null. That is why the log shows nothing after hRecord.
  _HVEXA* stale = gone;
  EXPECT_EQ(10031, driver->DeleteRecord(stale));
  EXPECT_EQ((Lines{"VexaDriver::DeleteRecord:", "\thRecord: ",
                   "VexaDriver::DeleteRecord: Failed, ErrorCode=10031"}),
            log.Lines());

  // The driver keeps its own clone of the logger; an inactive one gets no line at all.
  CaptureLog quiet = log;
  // The copy shares its line store with log, and its Add does not look at the active flag. An
  // empty store at the end therefore shows that the flag was heeded before Add was reached.
  quiet.SetActive(false);
  ASSERT_EQ(0, driver->SetLogger(quiet));
  log.Clear();
  Set(batch, kFilmWidth, 6);
  EXPECT_EQ(0, driver->DelAtty(stale, kFilmWidth));
  EXPECT_TRUE(log.Lines().empty());
}

// The lines SetFixedOptions writes for the eight folders, given the status lines of each.
Lines FolderCheckLines(const KitFolders& folders, const std::map<std::string, Lines>& failing) {
  // The checks are logged in this fixed order, which is not alphabetical, so the map of failures
  // cannot drive the loop. The map is keyed by the folder name in the second column, such as Pict,
  // not by the label.
  const std::pair<const char*, const char*> order[] = {
      {"Data Path", "Data"},       {"Delete Path", "Delete"},      {"Picture Path", "Pict"},
      {"Protocol Path", "Prot"},   {"Receive Path", "Recv"},       {"Send Path", "Send"},
      {"Version Path", "Version"}, {"Serialize Path", "Serialize"}};
  Lines lines{"VexaDriver::SetFixedOptions:"};
  for (const auto& [label, folder] : order) {
    lines.push_back(std::string("\t") + label + ": " + gcToString(folders.Path(folder)));
    auto it = failing.find(folder);
    // A folder without an entry in the map is expected to pass both checks, existence first and
    // then write access. A missing folder has a single status line, since its write access is not
    // tested.
    const Lines status =
        it != failing.end() ? it->second : Lines{"\t\tDirectory exists", "\t\tWrite Access detected"};
    lines.insert(lines.end(), status.begin(), status.end());
  }
  // The code climbs from the options check to Create, and the half-built driver is then destroyed,
  // which logs the last line.
  lines.push_back("VexaDriver::SetFixedOptions: Failed, ErrorCode=10220");
  lines.push_back("VexaDriver::Create: Failed, ErrorCode=10220");
  lines.push_back("VexaDriver::~VexaDriver: Shutting VexaDriver down");
  return lines;
}

// Each case damages one fresh folder tree and expects creation to fail with a log that still
// covers all eight folders, so the checks go on after the first failure.
TEST(DriverCreate, MissingOrReadOnlyFoldersGive10220WithEveryCheckLogged) {
  const Lines missing{"\t\tError: Directory does not exist"};
  const Lines readOnly{"\t\tDirectory exists", "\t\tError: No Write Access"};
  struct Case {
    const char* what;
    std::function<void(const KitFolders&)> damage;
    // Expected status lines by folder name; folders not named here must pass.
    std::map<std::string, Lines> failing;
  };
  // The kit judges write access by the folder's own permission bits, so a folder without its
  // owner's write bit is refused even for a caller (such as root) that could still write there.
  const Case cases[] = {
      {"missing", [](const KitFolders& f) { std::filesystem::remove(f.Dir("Recv")); }, {{"Recv", missing}}},
      {"file in place of a folder",
       [](const KitFolders& f) {
         // The directory has to go first, because a file cannot be written under a name that a
         // directory still holds.
         std::filesystem::remove(f.Dir("Prot"));
         velmora::test::WriteFileBytes(f.Dir("Prot"), "x");
       },
       {{"Prot", missing}}},
      {"read-only", [](const KitFolders& f) { ::chmod(f.Dir("Send").c_str(), 0555); }, {{"Send", readOnly}}},
      {"two at once",
       [](const KitFolders& f) {
         // Data is checked first and Serialize last, so this case would catch a check that stops
         // at the first bad folder.
         std::filesystem::remove(f.Dir("Data"));
         ::chmod(f.Dir("Serialize").c_str(), 0555);
       },
       {{"Data", missing}, {"Serialize", readOnly}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KitFolders folders;
    // The definitions are written before the damage, so that the folder is the only thing wrong
    // and 10220 cannot be mistaken for a load failure.
    folders.WriteDefinitions();
    c.damage(folders);
    CaptureLog log;
    int code = 0;
    std::unique_ptr<VexaDriver> driver(
        VexaDriver::Create(folders.Options(), VexaDriverVariableOptions(), log, code));
    EXPECT_EQ(10220, code);
    EXPECT_FALSE(driver);
    // Lines logged before the options check are skipped; from there to the end the log must match
    // exactly, including the shutdown line.
    EXPECT_EQ(FolderCheckLines(folders, c.failing), log.From("VexaDriver::SetFixedOptions:"));
    // Gives write permission back before the temporary tree goes out of scope. The directory test
    // skips a folder that was removed or replaced by a file.
    for (const char* name : KitFolders::kNames)
      if (std::filesystem::is_directory(folders.Dir(name))) ::chmod(folders.Dir(name).c_str(), 0755);
  }
}

// All eight folders exist here, so creation passes the folder check and stops only when the empty
// Version folder yields no attribute definitions.
TEST(DriverCreate, MissingDefinitionsStopCreation) {
  KitFolders folders;
  CaptureLog log;
  int code = 0;
  std::unique_ptr<VexaDriver> driver(
      VexaDriver::Create(folders.Options(), VexaDriverVariableOptions(), log, code));
  EXPECT_EQ(10200, code);
  EXPECT_FALSE(driver);
  const Lines tail{"\tLoad AttyManager failed!", "VexaDriver::ReloadVersions: Failed, ErrorCode=10200",
                   "VexaDriver::Create: Failed, ErrorCode=10200",
                   "VexaDriver::~VexaDriver: Shutting VexaDriver down"};
  // Only the tail is compared; the lines before it hold the folder checks, which contain the
  // temporary paths.
  EXPECT_EQ(tail, log.From("\tLoad AttyManager failed!"));
}

TEST(DriverCreate, PathsAreTakenOverInTheKitsOwnForm) {
  KitFolders folders;
  folders.WriteDefinitions();
  VexaDriverFixedOptions options = folders.Options();
  std::u16string backslashed = options.GetDataPath();
  // Every forward slash is turned round, so a driver that stored the path as given would fail the
  // comparison below.
  std::replace(backslashed.begin(), backslashed.end(), u'/', u'\\');
  options.SetDataPath(backslashed);
  CaptureLog log;
  int code = 0;
  std::unique_ptr<VexaDriver> driver(VexaDriver::Create(options, VexaDriverVariableOptions(), log, code));
  ASSERT_EQ(0, code);
  EXPECT_EQ(folders.Path("Data"), driver->GetFixedOptions().GetDataPath());
  // The versions come from the names of the definition files, atty_4_2.txt and atty_4_5.txt, and
  // are listed in ascending order. The greatest becomes the default, even though completion rules
  // were written for 4.2 only.
  EXPECT_EQ((std::vector<VexaVersion>{{4, 2}, {4, 5}}), driver->GetSupportedVersions());
  EXPECT_EQ(VexaVersion(4, 5), driver->GetDefaultVersion());
}

// A change of default version has to succeed in all managers together; otherwise those already
// changed would answer for another version than the rest.
TEST_F(DriverTest, DefaultVersionChangesOnEveryManagerOrOnNone) {
  EXPECT_EQ(0, driver->SetDefaultVersion(VexaVersion(4, 2)));
  // The completion rules exist for 4.2 only: the attribute and attribute-bits managers, asked
  // first, are set back.
  log.Clear();
  EXPECT_EQ(10204, driver->SetDefaultVersion(VexaVersion(4, 5)));
  EXPECT_EQ(VexaVersion(4, 2), driver->GetDefaultVersion());
  EXPECT_EQ((Lines{"VexaDriver::SetDefaultVersion:", "\tOld: VexaVersion 4.2", "\tNew: VexaVersion 4.5",
                   "VexaDriver::SetDefaultVersion: Failed, ErrorCode=10204"}),
            log.Lines());
  // Asks the attribute manager directly, since the driver's own answer alone would not show that
  // the manager was set back.
  EXPECT_EQ(VexaVersion(4, 2), driver->GetAttyVersionManager().GetDefaultVersion());

  // An empty file is enough to make 4.5 known to the completion rules, but only after the reload,
  // as the files are not read again by themselves.
  folders.Write("completion_4_5.txt", "");
  ASSERT_EQ(0, driver->ReloadVersions());
  EXPECT_EQ(VexaVersion(4, 5), driver->GetDefaultVersion()) << "a reload chooses the greatest version";
  EXPECT_EQ(0, driver->SetDefaultVersion(VexaVersion(4, 2)));
  EXPECT_EQ(0, driver->SetDefaultVersion(VexaVersion(4, 5)));
  VexaVersion version;
  _HVEXA* batch = NewBatch();
  // A new batch takes the default version in force when it is created, here 4.5.
  ASSERT_EQ(0, driver->GetVersion(batch, version));
  EXPECT_EQ(VexaVersion(4, 5), version);
}

TEST_F(DriverTest, OutOfRangeValueKeepsTheOldOne) {
  struct Case {
    bool autoCheck;
    int id;
    int good;
    int bad;
    int code;
  };
  // A value too big for the attribute's bytes gives 10024 whether or not checking is on. Code
  // 10028, for a value that fits but is not permitted, is expected only in the rows with checking
  // on.
  const Case cases[] = {
      {false, kFilmWidth, 5, 256, 10024},
      {true, kFilmWidth, 5, 256, 10024},
      {true, kCorrection, 2, 127, 10028},  // fits the byte, but lies in no interval
      {true, kCorrection, 2, 4, 10028},
  };
  _HVEXA* batch = NewBatch();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " := " + std::to_string(c.bad));
    // The guard lives for one pass of the loop, so each case starts from the restored switch, and
    // the reading after the loop finds it off.
    CAutoCheckManager check(*driver, c.autoCheck);
    Set(batch, c.id, c.good);
    EXPECT_EQ(c.code, driver->SetAtty(batch, c.id, c.bad));
    EXPECT_EQ(c.good, Int(batch, c.id));
  }
  EXPECT_FALSE(driver->GetAutoCheck()) << "the guard restores the switch";
  {
    CAutoCheckManager check(*driver, true);
    Set(batch, kChannel, "B");
    // The channel list is {A,B}{C}, so B is accepted and D refused, and the read that follows must
    // still give B.
    EXPECT_EQ(10028, driver->SetAtty(batch, kChannel, "D"));
    std::string channel;
    EXPECT_EQ(0, driver->GetAtty(batch, kChannel, channel));
    EXPECT_EQ("B", channel);
  }
  // A refused first value leaves no empty attribute behind.
  _HVEXA* other = NewBatch();
  EXPECT_EQ(10024, driver->SetAtty(other, kFilmWidth, 300));
  // The list starts with a dummy id, so that finding it empty proves the call cleared it and found
  // no attribute.
  std::vector<int> ids{1};
  EXPECT_EQ(0, driver->GetAttyList(other, ids));
  EXPECT_TRUE(ids.empty());
}

// Checked setting answers by the type's width, its list and its text length, whatever the
// value's own kind.
TEST_F(DriverTest, AutoCheckJudgesWidthListAndTextLength) {
  // The fixture's driver has already read its definitions, so the longer file takes effect only in
  // a driver created after it is written.
  folders.Write("atty_4_2.txt", DefinitionFile() +
                                    "501\tSmall\tInteger\t2\t-\t-\n"
                                    "502\tCount\tCardinal\t2\t{0,7,65535}\t-\n"
                                    "503\tLevel\tInteger\t1\t{-128,-1,5}\t-\n"
                                    "504\tOnly\tBoolean\t1\t{1}\t-\n"
                                    "505\tWideFlag\tBoolean\t2\t-\t-\n"
                                    "506\tCode\tString\t3\t{12,007}\t-\n"
                                    "507\tLabel\tUnicode\t4\t{ab}\t-\n"
                                    "508\tFull\tCardinal\t4\t-\t-\n");
  int code = -1;
  driver.reset(VexaDriver::Create(folders.Options(), VexaDriverVariableOptions(), log, code));
  ASSERT_EQ(0, code);
  // Create picks the greatest version, 4.5, whose file lacks the added rows, so the default has to
  // be moved back to 4.2.
  ASSERT_EQ(0, driver->SetDefaultVersion(VexaVersion(4, 2)));
  // The guard and the batch both belong to the new driver and must therefore come after the reset,
  // which destroys the old one.
  CAutoCheckManager check(*driver, true);
  _HVEXA* batch = NewBatch();

  // Sets the value through the setter of its own kind.
  const auto set = [this, batch](int id, const CVariant& value) {
    // One variable for each kind, because the type of the argument chooses the SetAtty overload;
    // passing everything as text would leave the other setters untested.
    int i = 0;
    unsigned int u = 0;
    bool b = false;
    std::string narrow;
    std::u16string wide;
    switch (value.GetType()) {
      case CVariant::VT_Int32:
        // No case expects -1, so a variant that fails to give back its own kind shows up as a
        // failure instead of passing for a driver code.
        return value.Get(i) ? driver->SetAtty(batch, id, i) : -1;
      case CVariant::VT_UInt32:
        return value.Get(u) ? driver->SetAtty(batch, id, u) : -1;
      case CVariant::VT_Bool:
        return value.Get(b) ? driver->SetAtty(batch, id, b) : -1;
      case CVariant::VT_String:
        return value.Get(narrow) ? driver->SetAtty(batch, id, narrow.c_str()) : -1;
      default:
        return value.Get(wide) ? driver->SetAtty(batch, id, wide.c_str()) : -1;
    }
  };
  struct Case {
    int id;
    CVariant value;
    // The single code that both the check and the setter must return.
    int expected;
    const char* what;
  };
  // Width or length is judged before the list: -129 on attribute 503 gives 10024, while 1 fits the
  // byte and gives 10028. Numbers compare by value, so "07" matches the listed 7, but text
  // compares by characters, so the number 7 becomes "7" and misses the listed "007". On a
  // four-byte cardinal -1 passes, although a one-byte one refuses it. For batch numbers the range
  // comes before the length: "12345678901" exceeds 4294967295 and gives 1001, while "00000000042"
  // is only 42 but has 11 characters against 10 and gives 10024.
  const Case cases[] = {
      {kFilmWidth, CVariant(255u), 0, "cardinal 1 at its top"},
      {kFilmWidth, CVariant(256u), 10024, "cardinal 1 past its top"},
      {kFilmWidth, CVariant(-1), 10024, "negative on a cardinal"},
      {kFilmWidth, CVariant(true), 0, "truth value on a cardinal"},
      {kFilmWidth, CVariant("200"), 0, "text number on a cardinal"},
      {kFilmWidth, CVariant("2x"), 10025, "text that is no number"},
      {124, CVariant(65535u), 0, "cardinal 2 at its top"},
      {124, CVariant(65536u), 10024, "cardinal 2 past its top"},
      {508, CVariant(4294967295u), 0, "cardinal 4 at its top"},
      {508, CVariant(-1), 0, "negative on a cardinal 4"},
      {501, CVariant(-32768), 0, "integer 2 at its bottom"},
      {501, CVariant(-32769), 10024, "integer 2 past its bottom"},
      {501, CVariant(32767), 0, "integer 2 at its top"},
      {501, CVariant(32768), 10024, "integer 2 past its top"},
      {501, CVariant(32768u), 10024, "unsigned past an integer 2"},
      {kWorkType, CVariant(-2147483647 - 1), 0, "integer 4 at its bottom"},
      {kWorkType, CVariant(2147483647), 0, "integer 4 at its top"},
      {kWorkType, CVariant(4294967295u), 0, "unsigned all ones on an integer 4"},
      {kCorrection, CVariant(3), 0, "integer 1 in an interval"},
      {kCorrection, CVariant(-128), 10028, "integer 1 at its bottom, outside the intervals"},
      {kCorrection, CVariant(128), 10024, "integer 1 past its top"},
      {502, CVariant(7u), 0, "cardinal in its list"},
      {502, CVariant(65535u), 0, "cardinal at its top, in its list"},
      {502, CVariant(8u), 10028, "cardinal not in its list"},
      {502, CVariant("07"), 0, "listed number written with a zero"},
      {503, CVariant(-1), 0, "negative in the list"},
      {503, CVariant(-128), 0, "bottom in the list"},
      {503, CVariant(1), 10028, "integer not in its list"},
      {503, CVariant(-129), 10024, "past the width before the list"},
      {kRemoved, CVariant(true), 0, "true"},
      {kRemoved, CVariant(false), 0, "false"},
      {kRemoved, CVariant(2), 0, "number on a truth value"},
      {kRemoved, CVariant("x"), 10025, "word on a truth value"},
      {504, CVariant(true), 0, "true in the list"},
      {504, CVariant(false), 10028, "false not in the list"},
      {504, CVariant(5), 0, "number on a listed truth value"},
      {505, CVariant(true), 10024, "truth value two bytes wide"},
      {kChannel, CVariant("C"), 0, "text in its list"},
      {kChannel, CVariant("D"), 10028, "text not in its list"},
      {506, CVariant(12), 0, "number on a text, in its list"},
      {506, CVariant(12u), 0, "unsigned on a text, in its list"},
      {506, CVariant(7), 10028, "number on a text, not in its list"},
      {506, CVariant("007"), 0, "text with zeros in its list"},
      {506, CVariant(1234), 10024, "number on a text too long"},
      {506, CVariant("0071"), 10024, "text too long"},
      {506, CVariant(true), 10028, "truth value on a listed text"},
      {kBatchNumber, CVariant("0042"), 0, "batch number with zeros"},
      {kBatchNumber, CVariant(42), 0, "number as batch number"},
      {kBatchNumber, CVariant("00000000042"), 10024, "batch number too long before its zeros go"},
      {kBatchNumber, CVariant("12345678901"), 1001, "batch number past the cardinal range"},
      {kBatchNumber, CVariant("4x"), 1001, "batch number that is no number"},
      {507, CVariant(u"ab"), 0, "wide text in its list"},
      {507, CVariant("ab"), 0, "narrow text on a wide, in its list"},
      {507, CVariant(u"ba"), 10028, "wide text not in its list"},
      {507, CVariant(u"abc"), 10024, "wide text too long"},
      {507, CVariant(12), 10028, "number on a wide text"},
      {507, CVariant(123), 10024, "number on a wide text too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The check is asked first and the setter second, with the same expectation, so the two paths
    // cannot drift apart. All cases share one batch, and an accepted value simply replaces the one
    // before.
    EXPECT_EQ(c.expected, driver->CheckAtty(c.id, c.value, VexaVersion(4, 2)));
    EXPECT_EQ(c.expected, set(c.id, c.value));
  }
}

TEST_F(DriverTest, StaleHandlesAreRefusedWithACode) {
  _HVEXA* batch = NewBatch();
  _HVEXA* order = NewRecord(batch, OrderSection);
  Set(order, kSequence, 1);
  _HVEXA* stale = NewBatch();
  // The deletion nulls only the variable passed to it, so a second copy is needed to keep the
  // value of the gone handle for the calls below.
  _HVEXA* deleted = stale;
  ASSERT_EQ(0, driver->DeleteRecord(deleted));
  EXPECT_EQ(nullptr, deleted);

  std::vector<int> ids{7};
  // Listing and deleting the attributes of a gone record change nothing and do not fail.
  EXPECT_EQ(0, driver->GetAttyList(stale, ids));
  // The 7 is still there: for a gone record the list is left as it was, whereas for a live record
  // without attributes it is emptied.
  EXPECT_EQ(std::vector<int>{7}, ids);
  EXPECT_EQ(0, driver->DelAtty(stale, kSequence));
  std::vector<_HVEXA*> children{stale};
  // Here the output list is emptied even though the call fails, so no old handle is left in it.
  EXPECT_EQ(10031, driver->GetChildList(stale, static_cast<VexaRecordID_t>(0), children, nullptr));
  EXPECT_TRUE(children.empty());
  EXPECT_EQ(10031, driver->SetVersion(stale, VexaVersion(4, 5)));
  // The order is a live record, but it sits below a batch; the version can be set on the batch and
  // is refused on a record inside it.
  EXPECT_EQ(10060, driver->SetVersion(order, VexaVersion(4, 5)));
  _HVEXA* created = nullptr;
  EXPECT_EQ(10031, driver->CreateRecord(stale, OrderSection, created));
  // A batch has no parent, so the gone handle passed as one does not matter, while the order just
  // above was refused for it.
  EXPECT_EQ(0, driver->CreateRecord(stale, BatchSection, created));
  EXPECT_EQ(BatchSection, driver->GetRecordID(created));
  EXPECT_EQ(0, driver->GetRecordID(stale));
  EXPECT_EQ(nullptr, driver->GetRoot(stale));
  EXPECT_EQ(batch, driver->GetRoot(order));
  EXPECT_EQ(batch, driver->GetParent(order));

  _HSELECTOR* selector = driver->CreateSelector();
  // The order has sequence number 1, so it meets this condition and must be the only child listed.
  EXPECT_EQ(0, driver->SetSelector(selector, kSequence, SELOP_Equal, CVariant(1)));
  EXPECT_EQ(0, driver->GetChildList(batch, OrderSection, children, selector));
  EXPECT_EQ(std::vector<_HVEXA*>{order}, children);
  EXPECT_EQ(0, driver->DeleteSelector(selector));
  EXPECT_EQ(nullptr, selector);
  // The first deletion nulled the variable, so the second call is given null and answers with the
  // selector code 10032.
  EXPECT_EQ(10032, driver->DeleteSelector(selector));
}

// Every driver of the process works on any driver's records, with its own definitions; only
// the validity test and the operations that act for the record's own driver refuse them.
TEST_F(DriverTest, AnotherDriversRecordsAreWorkedOnButNotOwned) {
  // Both drivers load the same definitions and use 4.2 as default, so different answers below come
  // from who owns the record and not from the set-up.
  SecondDriver other;
  _HVEXA* batch = NewBatch();
  _HVEXA* order = NewRecord(batch, OrderSection);
  EXPECT_TRUE(driver->IsHandleValid(order));
  EXPECT_FALSE(other->IsHandleValid(order));

  EXPECT_EQ(0, other->SetAtty(order, kSequence, 2));
  EXPECT_EQ(2, Int(order, kSequence));
  int value = 0;
  EXPECT_EQ(0, other->GetAtty(order, kSequence, value));
  EXPECT_EQ(2, value);
  EXPECT_EQ(0, other->SetAttyManualBit(order, kSequence, true));
  bool manual = false;
  EXPECT_EQ(0, driver->GetAttyManualBit(order, kSequence, manual));
  EXPECT_TRUE(manual);

  // The called driver's definitions decide what may be stored.
  ASSERT_EQ(0, other->AddAttyDefinition(901, "Extra", VAT_Cardinal, 2));
  EXPECT_EQ(0, other->SetAtty(order, 901, 5));
  EXPECT_EQ(5, Int(order, 901));
  // The definition was added to the other driver alone. This driver can read the stored 901, as
  // the line above shows, but refuses to set it because its own definitions do not know the
  // number.
  EXPECT_EQ(10205, driver->SetAtty(batch, 901, 6));

  // A record made through the other driver joins the tree, and so the batch's driver.
  _HVEXA* frame = nullptr;
  ASSERT_EQ(0, other->CreateRecord(order, FrameSection, frame));
  EXPECT_TRUE(driver->IsHandleValid(frame));
  EXPECT_FALSE(other->IsHandleValid(frame));
  EXPECT_EQ(batch, other->GetRoot(frame));
  EXPECT_EQ(order, other->GetParent(frame));
  EXPECT_EQ(FrameSection, other->GetRecordID(frame));
  EXPECT_EQ(driver->ToString(batch), other->ToString(batch));
  std::vector<_HVEXA*> frames;
  // The frame lies two levels below the batch and is still found, so the walk goes deeper than
  // direct children.
  EXPECT_EQ(0, other->GetChildList(batch, FrameSection, frames, nullptr));
  EXPECT_EQ(std::vector<_HVEXA*>{frame}, frames);
  std::vector<_HVEXA*> listed;
  EXPECT_EQ(0, other->GetChildList(nullptr, BatchSection, listed, nullptr));
  EXPECT_TRUE(listed.empty()) << "the walk covers the called driver's own batches";

  EXPECT_EQ(0, other->SetVersion(batch, VexaVersion(4, 5)));
  VexaVersion version;
  EXPECT_EQ(0, driver->GetVersion(batch, version));
  EXPECT_EQ(VexaVersion(4, 5), version);
  CBinaryBuffer ours, theirs;
  EXPECT_EQ(0, driver->RawWrite({batch}, ours));
  EXPECT_EQ(0, other->RawWrite({batch}, theirs));
  // Both drivers must write the same bytes for the batch, although attribute 901 is defined in
  // only one of them.
  EXPECT_TRUE(ours == theirs);
  std::vector<CContentError> errors{CContentError(batch, 1, 2, "old")};
  EXPECT_EQ(0, other->CheckContent(order, true, errors));
  EXPECT_TRUE(errors.empty());

  // The operations that act for the record's own driver.
  EXPECT_EQ(10031, other->CompleteRecord(order, "24DP", false));
  // The owning driver gets past the handle test and fails only later, for lack of rules; the other
  // driver already stops at the handle with 10031.
  EXPECT_EQ(10210, driver->CompleteRecord(order, "24DP", false)) << "no rules are loaded";
  EXPECT_EQ(10031, other->SetDefaultAttyBits(order, 0, true));
  EXPECT_EQ(0, driver->SetDefaultAttyBits(order, 0, true));
  EXPECT_EQ(10031, other->CarryAttyUpward(order, kSequence, true));
  int carried = 0;
  EXPECT_EQ(10027, driver->GetAtty(batch, kSequence, carried)) << "the refusal carried nothing";
  // The batch lacks the attribute, so the flag is needed for it to be given the order's value, 2.
  EXPECT_EQ(0, driver->CarryAttyUpward(order, kSequence, true));
  EXPECT_EQ(2, Int(batch, kSequence));

  // Selectors stay with the driver that made them.
  _HSELECTOR* selector = driver->CreateSelector();
  EXPECT_EQ(10032, other->SetSelector(selector, kSequence, SELOP_Equal, CVariant(7)));
  EXPECT_EQ(10032, other->DeleteSelector(selector));
  // A refused deletion leaves the caller's handle alone, so the selector can still be used with
  // its own driver.
  ASSERT_NE(nullptr, selector);
  EXPECT_EQ(0, driver->SetSelector(selector, kSequence, SELOP_Equal, CVariant(7)));
  std::vector<_HVEXA*> orders;
  EXPECT_EQ(0, driver->GetChildList(batch, OrderSection, orders, selector));
  // The selector asks for sequence number 7 and the order has 2, so its own driver lists nothing.
  EXPECT_TRUE(orders.empty());
  EXPECT_EQ(0, other->GetChildList(batch, OrderSection, orders, selector));
  EXPECT_EQ(std::vector<_HVEXA*>{order}, orders) << "another driver's selector filters nothing";

  // Deleting through the other driver.
  _HVEXA* deleted = frame;
  EXPECT_EQ(0, other->DeleteRecord(deleted));
  EXPECT_EQ(nullptr, deleted);
  EXPECT_EQ(0, driver->GetRecordID(frame));
  deleted = batch;
  EXPECT_EQ(0, other->DeleteRecord(deleted));
  EXPECT_EQ(nullptr, deleted);
  // Deleting the batch took the order below it along, so the order's handle is now stale too.
  EXPECT_EQ(10031, driver->SetAtty(order, kSequence, 3));
  listed.clear();
  EXPECT_EQ(0, driver->GetChildList(nullptr, BatchSection, listed, nullptr));
  EXPECT_TRUE(listed.empty()) << "gone from its own driver's list";
}

TEST_F(DriverTest, DefinitionQueriesUseTheDefaultVersion) {
  std::string name;
  unsigned int type = 0, size = 0;
  EXPECT_EQ(0, driver->GetAttyDefinition(kFilmWidth, name, type, size));
  EXPECT_EQ("FilmSizeWidth", name);
  EXPECT_EQ(unsigned(VAT_Cardinal), type);
  EXPECT_EQ(1u, size);
  EXPECT_EQ(10205, driver->GetAttyDefinition(999, name, type, size));
  // The name still held FilmSizeWidth from the call before, so a failed query clears it.
  EXPECT_TRUE(name.empty());
  EXPECT_EQ(10208, driver->GetTypeName(12, name));
  EXPECT_EQ(0, driver->GetTypeName(VAT_StringPlus, name));
  EXPECT_EQ("StringPlus", name);
  EXPECT_EQ(0, driver->AddAttyDefinition(999, "Added", VAT_Integer, 2));
  EXPECT_EQ(0, driver->GetAttyDefinition(999, name, type, size));
  std::vector<int> ids;
  EXPECT_EQ(0, driver->GetVersionAttyList(ids));
  // The definition file has 12 rows, and the attribute added above makes 13; a new row in that
  // file changes this number.
  EXPECT_EQ(13u, ids.size());
  EXPECT_EQ(10024, driver->CheckAtty(kFilmWidth, CVariant(256u), VexaVersion(4, 3)))
      << "an unloaded version uses the default's definitions";
}

TEST_F(DriverTest, InsiderOptionThreeSwitchesTheProcessWideUcsMode) {
  // Neither of these two option numbers may touch the mode, which the test expects to find
  // switched on.
  driver->SetInsiderOption(static_cast<DriverInsiderOption_t>(2), true);
  driver->SetInsiderOption(static_cast<DriverInsiderOption_t>(9), false);
  EXPECT_TRUE(gSupportOldUCS());
  driver->SetInsiderOption(DIO_SupportOldUCS, false);
  EXPECT_FALSE(gSupportOldUCS());
  // The mode outlives this driver, so it is switched on again for the tests that run later in the
  // same process.
  driver->SetInsiderOption(DIO_SupportOldUCS, true);
  EXPECT_TRUE(gSupportOldUCS());
}

class CarryUpward : public DriverTest {
 protected:
  // A batch with two orders of one frame each; a batch work record, an order work record in the
  // first order and a frame work record in each of its two frames, all with work number 7.
  void SetUp() override {
    DriverTest::SetUp();
    batch = NewBatch();
    for (int i = 0; i < 2; ++i) {
      orders[i] = NewRecord(batch, OrderSection);
      // Both frames go under the first order, which makes them siblings; the second order stays
      // without a frame.
      frames[i] = NewRecord(orders[0], FrameSection);
    }
    batchWork = NewRecord(batch, BatchWorkRecord);
    orderWork = NewRecord(orders[0], OrderWorkRecord);
    for (int i = 0; i < 2; ++i) {
      frameWorks[i] = NewRecord(frames[i], FrameWorkRecord);
      // The equal work number is what links a work record to the one a level above, so all four
      // need the same 7.
      Set(frameWorks[i], kWorkNumber, 7);
    }
    Set(orderWork, kWorkNumber, 7);
    Set(batchWork, kWorkNumber, 7);
  }

  _HVEXA* batch = nullptr;
  _HVEXA* orders[2] = {};
  _HVEXA* frames[2] = {};
  _HVEXA* batchWork = nullptr;
  _HVEXA* orderWork = nullptr;
  _HVEXA* frameWorks[2] = {};
};

TEST_F(CarryUpward, SiblingsMustAgree) {
  EXPECT_EQ(10027, driver->CarryAttyUpward(batch, kFilmWidth, true)) << "the value is read first";
  Set(batch, kFilmWidth, 1);
  EXPECT_EQ(10241, driver->CarryAttyUpward(batch, kFilmWidth, true)) << "a batch has nothing above";

  Set(orders[0], kFilmWidth, 3);
  Set(orders[1], kFilmWidth, 4);
  // Orders with 3 and 4 disagree, so the batch cannot take either and keeps its 1.
  EXPECT_EQ(10240, driver->CarryAttyUpward(orders[0], kFilmWidth, true));
  EXPECT_EQ(1, Int(batch, kFilmWidth)) << "a disagreement changes nothing";

  Set(orders[1], kFilmWidth, 3);
  EXPECT_EQ(0, driver->CarryAttyUpward(orders[0], kFilmWidth, true));
  EXPECT_EQ(3, Int(batch, kFilmWidth));

  // Without the flag a level that lacks the attribute is not given it, and the next step up
  // fails on reading it.
  Set(frames[0], kSequence, 9);
  Set(frames[1], kSequence, 9);
  // The second order needs the 9 as well: once the first order has received it from the frames,
  // the two orders must agree before the value can go on to the batch.
  Set(orders[1], kSequence, 9);
  EXPECT_EQ(10027, driver->CarryAttyUpward(frames[0], kSequence, false));
  int value = 0;
  EXPECT_EQ(10027, driver->GetAtty(orders[0], kSequence, value));
  EXPECT_EQ(0, driver->CarryAttyUpward(frames[0], kSequence, true));
  EXPECT_EQ(9, Int(orders[0], kSequence));
}

TEST_F(CarryUpward, WorkRecordsCarryToTheLinkedWorkRecordAbove) {
  Set(frameWorks[0], kWorkType, 2);
  Set(frameWorks[1], kWorkType, 5);
  // The two work records lie in different frames but both link to the same order work record, so
  // they count as siblings and 2 against 5 is a conflict.
  EXPECT_EQ(10240, driver->CarryAttyUpward(frameWorks[0], kWorkType, true));

  // A sibling marked removed does not count.
  Set(frameWorks[1], kRemoved, true);
  EXPECT_EQ(0, driver->CarryAttyUpward(frameWorks[0], kWorkType, true));
  EXPECT_EQ(2, Int(orderWork, kWorkType));
  // One call climbs all the way: the order work record receives the 2 and passes it on to the
  // batch work record.
  EXPECT_EQ(2, Int(batchWork, kWorkType));
  EXPECT_EQ(orderWork, driver->GetParentWork(frameWorks[0]));
  EXPECT_EQ(batchWork, driver->GetParentWork(orderWork));
  EXPECT_EQ(nullptr, driver->GetParentWork(batchWork));

  // With number 8 the order work record no longer matches the frame's 7. The batch work record
  // still has 7, but the search does not skip a level to reach it.
  Set(orderWork, kWorkNumber, 8);
  EXPECT_EQ(10241, driver->CarryAttyUpward(frameWorks[0], kWorkType, true)) << "no linked work record above";
}

TEST_F(DriverTest, ParentWorkPrefersTheLastUnremovedCandidate) {
  _HVEXA* batch = NewBatch();
  _HVEXA* order = NewRecord(batch, OrderSection);
  _HVEXA* frame = NewRecord(order, FrameSection);
  _HVEXA* job = NewRecord(frame, FrameWorkRecord);
  Set(job, kWorkNumber, 7);
  _HVEXA* works[3];
  for (_HVEXA*& work : works) {
    work = NewRecord(order, OrderWorkRecord);
    Set(work, kWorkNumber, 7);
    Set(work, kRemoved, true);
  }
  // Works of another number, or of none, are no candidates.
  Set(NewRecord(order, OrderWorkRecord), kWorkNumber, 8);
  // This last work has no number at all, so being created last does not make it the parent.
  NewRecord(order, OrderWorkRecord);
  EXPECT_EQ(works[2], driver->GetParentWork(job)) << "all removed: the last";
  Set(works[1], kRemoved, false);
  // The second work wins over the third, which comes later but is marked removed.
  EXPECT_EQ(works[1], driver->GetParentWork(job));
}

TEST_F(DriverTest, ContentCheckAndCompletionGoThroughTheirManagers) {
  _HVEXA* batch = NewBatch();
  std::vector<CContentError> errors{CContentError(batch, 1, 2, "old")};
  EXPECT_EQ(0, driver->CheckContent(batch, true, errors));
  EXPECT_TRUE(errors.empty());
  // A missing name is refused with a code of its own, 1013, before any rules are looked for.
  EXPECT_EQ(1013, driver->CompleteRecord(batch, nullptr, false));
  EXPECT_EQ(10210, driver->CompleteRecord(batch, "24DP", false)) << "no rules are loaded";
  _HVEXA* stale = NewBatch();
  _HVEXA* deleted = stale;
  driver->DeleteRecord(deleted);
  EXPECT_EQ(10031, driver->CompleteRecord(stale, "24DP", false));
  EXPECT_EQ(10031, driver->SetDefaultAttyBits(stale, 0, true));
  EXPECT_EQ(0, driver->SetDefaultAttyBits(batch, 0, true));

  const CContentError a(batch, 12, 10207, "RuleIndex=0");
  const CContentError b(batch, 12, 10024, "");
  // The two differ in code and text yet are equal, because the comparison looks at the record and
  // the attribute; the next line changes only the attribute and they differ.
  EXPECT_EQ(a, b);
  EXPECT_NE(a, CContentError(batch, 13, 10207, ""));
  EXPECT_EQ(
      "ContentError:\n\tRecord   : BatchSection_\n\tAttyID   : 12\n\tErrorCode: 10207\n\tErrorText: "
      "RuleIndex=0",
      a.ToString(*driver));
}

}  // namespace
}  // namespace vexatest
