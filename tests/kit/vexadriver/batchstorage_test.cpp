// Batches kept in files: binary form, text and XML dumps, names, deletion and failed writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "shippedfixture.h"
#include "vexadriver/storage/vexastorage_file.h"
#include "vexadriver/storage/vexastorage_textfile.h"
#include "vexadriver/storage/vexastorage_xmlfile.h"

namespace vexatest {
namespace {

namespace fs = std::filesystem;
using velmora::test::ReadFileBytes;

// Helpers shared by the storage tests. Records belong to the driver and are passed around as plain
// handles, so tests delete them through the driver and never with delete.
class BatchStorage : public ShippedTest {
 protected:
  _HVEXA* Batch(const char* number) {
    _HVEXA* batch = NewRecord(nullptr, BatchSection);
    // A fatal assertion needs a function returning void, so this one only records the failure and
    // the handle is still returned.
    EXPECT_EQ(0, driver->SetAtty(batch, 11, number));
    return batch;
  }
  void Set(_HVEXA* record, int id, const char* value) {
    // A failure leaves only this helper; the calling test goes on with the attribute unset.
    ASSERT_EQ(0, driver->SetAtty(record, id, value)) << "attribute " << id;
  }
  std::u16string Path(const fs::path& path) { return gcToWString(path.string()); }
  std::vector<std::string> Files(const char* folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folders.Dir(folder)))
      names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(BatchStorage, NamesAreCompletedWithTheDataFolderAndExtension) {
  const fs::path data = folders.Dir("Data");
  const fs::path send = folders.Dir("Send");
  // With complete set, an empty name becomes the batch number, a name without a folder goes to the
  // data folder, and a missing extension is added to suit the form: batch becomes batch.b00, while
  // x.dat stays as it is. Without it the name is used unchanged, so plain gets no extension.
  const struct {
    std::u16string name;
    bool complete;
    int kind;  // 0 binary, 1 text, 2 XML
    fs::path written;
  } cases[] = {
      {u"", true, 0, data / "123.b00"},
      {u"", true, 1, data / "123.txt"},
      {u"", true, 2, data / "123.xml"},
      {Path(send / "batch"), true, 0, send / "batch.b00"},
      {u"x.dat", true, 0, data / "x.dat"},
      {u"named", true, 2, data / "named.xml"},
      {u"B\u00e4tch", true, 0, data / fs::path(u8"B\u00e4tch.b00")},
      {Path(send / "plain"), false, 0, send / "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written.string());
    _HVEXA* batch = Batch("123");
    std::unique_ptr<VexaStorageIF> storage;
    if (c.kind == 0) storage = std::make_unique<VexaStorage_File>(c.name.c_str(), c.complete);
    if (c.kind == 1) storage = std::make_unique<VexaStorage_TextFile>(c.name.c_str(), c.complete);
    if (c.kind == 2) storage = std::make_unique<VexaStorage_XmlFile>(c.name.c_str(), c.complete);
    EXPECT_EQ(0, storage->Write(*driver, batch));
    EXPECT_TRUE(fs::exists(c.written));
    fs::remove(c.written);
  }
  // Without a name and without a batch number there is nothing to name the file after.
  VexaStorage_File unnamed(nullptr, true);
  EXPECT_EQ(1108, unnamed.Write(*driver, NewRecord(nullptr, BatchSection)));
  std::vector<_HVEXA*> read;
  // Reading starts without a batch, so there is no number that could stand in for the name.
  EXPECT_EQ(1108, unnamed.Read(*driver, read));
}

TEST_F(BatchStorage, BinaryFormRoundTripsThroughTheFacade) {
  _HVEXA* batch = Batch("77");
  _HVEXA* order = NewRecord(batch, OrderSection);
  Set(order, 217, "3");
  // The storage passed here is a temporary that is gone after this statement, yet the write and
  // reload below still use its name, so the driver has to hold on to what it needs.
  ASSERT_EQ(0, driver->StorageSetManager(batch, VexaStorage_File(u"kept", true)));
  ASSERT_EQ(0, driver->StorageWriteBatch(batch));
  const std::string stored = ReadFileBytes(folders.Dir("Data") / "kept.b00");
  ASSERT_FALSE(stored.empty());
  // Changes the batch in memory only, so the 77 read afterwards must come from the file. The
  // storage has a fixed name, so the changed number does not lead the reload elsewhere. The handle
  // of the batch stays valid across the reload, while its orders are listed anew.
  ASSERT_EQ(0, driver->SetAtty(batch, 11, "78"));
  ASSERT_EQ(0, driver->StorageReloadBatch(batch));
  EXPECT_EQ("77", Text(batch, 11));
  std::vector<_HVEXA*> orders;
  driver->GetChildList(batch, OrderSection, orders, nullptr);
  ASSERT_EQ(1u, orders.size());
  EXPECT_EQ("3", Text(orders[0], 217));
  // The batch read back keeps a storage of its own.
  EXPECT_TRUE(driver->StorageGetManager(batch));
}

TEST_F(BatchStorage, StepsAreLoggedByStorageAndOutcome) {
  _HVEXA* batch = Batch("5");
  // Looks for a whole logged line and not for a part of one, so indentation and the error code
  // have to match too.
  auto has = [&](const std::string& line) {
    const std::vector<std::string> lines = log.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  VexaStorage_File binary(u"logged", true);
  ASSERT_EQ(0, binary.Write(*driver, batch));
  std::vector<_HVEXA*> read;
  ASSERT_EQ(0, binary.Read(*driver, read));
  EXPECT_EQ(1100, VexaStorage_File(u"missing", true).Read(*driver, read));
  VexaStorage_TextFile text(u"logged", true);
  ASSERT_EQ(0, text.Write(*driver, batch));
  ASSERT_EQ(0, text.Delete(*driver, batch));
  for (const char* line :
       {"VexaStorage_File::Write:", "\tNumber of Batches to write: 1", "VexaStorage_File::Write: Succeeded",
        "VexaStorage_File::Read: Succeeded", "VexaStorage_File::Read: Failed, ErrorCode=1100",
        "VexaStorage_TextFile::Write:", "VexaStorage_TextFile::Write: Succeeded",
        "VexaStorage_TextFile::Delete:", "\tNumber of Batches to delete: 1",
        "VexaStorage_TextFile::Delete: Succeeded"})
    EXPECT_TRUE(has(line)) << line;
}

TEST_F(BatchStorage, ReadingFindsNothingToRead) {
  // An empty binary file is told apart from a file that does not exist, 1102 against 1100. Text
  // and XML dumps are not read back: an existing one gives 0 and no batch.
  velmora::test::WriteFileBytes(folders.Dir("Data") / "empty.b00", "");
  velmora::test::WriteFileBytes(folders.Dir("Data") / "dump.txt", "Batch\n");
  velmora::test::WriteFileBytes(folders.Dir("Data") / "dump.xml", "<Batch/>\n");
  const struct {
    std::unique_ptr<VexaStorageIF> storage;
    int code;
  } cases[] = {
      {std::make_unique<VexaStorage_File>(u"empty", true), 1102},
      {std::make_unique<VexaStorage_File>(u"missing", true), 1100},
      {std::make_unique<VexaStorage_TextFile>(u"dump", true), 0},
      {std::make_unique<VexaStorage_XmlFile>(u"dump", true), 0},
      {std::make_unique<VexaStorage_TextFile>(u"missing", true), 1100},
  };
  for (const auto& c : cases) {
    // Starting with one null entry shows that Read clears the list, also when it fails.
    std::vector<_HVEXA*> read{nullptr};
    EXPECT_EQ(c.code, c.storage->Read(*driver, read));
    EXPECT_TRUE(read.empty());
  }
  // Files too large for a buffer (sparse, so they cost no disk) are refused, not read cut short.
  for (std::uintmax_t size : {std::uintmax_t(0xFFFFFFFF), std::uintmax_t(0x100000010)}) {
    SCOPED_TRACE(size);
    const fs::path huge = folders.Dir("Data") / "huge.b00";
    velmora::test::WriteFileBytes(huge, "");
    fs::resize_file(huge, size);
    std::vector<_HVEXA*> read{nullptr};
    EXPECT_EQ(1200, VexaStorage_File(u"huge", true).Read(*driver, read));
    EXPECT_TRUE(read.empty());
    fs::remove(huge);
  }
}

TEST_F(BatchStorage, DumpsRefuseWhatTheyCannotWrite) {
  _HVEXA* a = Batch("1");
  _HVEXA* b = Batch("2");
  // Gives b another version than a, so writing both into one file has to be refused.
  ASSERT_EQ(0, driver->SetVersion(b, VexaVersion(4, 5)));
  _HVEXA* binary = Batch("3");
  CBinaryBuffer raw;
  // An attribute in its stored form: a 2-byte id and a 2-byte length, both low byte first, with
  // the type byte between them, then the value. Here the id is 56 and four bytes of value follow.
  const unsigned char bytes[] = {56, 0, VAT_Binary, 4, 0, 1, 2, 3, 4};
  raw.Append(bytes, sizeof bytes);
  ASSERT_EQ(0, driver->RawSetAtty(binary, raw));
  // An order on its own is no batch, so the dump refuses it with 10031.
  std::vector<_HVEXA*> orders{NewRecord(a, OrderSection)};
  VexaStorage_TextFile text(u"out", true);
  VexaStorage_XmlFile xml(u"out", true);
  const struct {
    VexaStorageIF& storage;
    std::vector<_HVEXA*> batches;
    int code;
  } cases[] = {
      {text, {a, b}, 10069},  {xml, {a, b}, 10069},  {text, {binary}, 10025},
      {xml, {binary}, 10025}, {text, orders, 10031}, {text, {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, c.storage.Write(*driver, c.batches));
  // No refused write leaves a file behind, and neither does the empty list, although that one
  // returns 0.
  EXPECT_TRUE(Files("Data").empty());
  // The binary form refuses mixed versions as well.
  VexaStorage_File file(u"out", true);
  EXPECT_EQ(10069, file.Write(*driver, std::vector<_HVEXA*>{a, b}));
  EXPECT_TRUE(Files("Data").empty());
}

TEST_F(BatchStorage, TextDumpIndentsByRecordLevel) {
  _HVEXA* batch = Batch("123");
  // Each record level adds four blanks, and the attributes stand one level deeper than the name of
  // their record. An order appears in the dump as Roll, and the version line comes from the batch
  // itself and not from an attribute set here.
  Set(NewRecord(batch, BatchEventRecord), 150, "5");
  Set(NewRecord(batch, BatchWorkRecord), 124, "1");
  _HVEXA* order = NewRecord(batch, OrderSection);
  Set(order, 217, "1");
  Set(NewRecord(order, OrderEventRecord), 150, "3");
  Set(NewRecord(order, OrderWorkRecord), 124, "2");
  _HVEXA* frame = NewRecord(order, FrameSection);
  Set(frame, 98, "7");
  Set(NewRecord(frame, FrameWorkRecord), 124, "4");
  Set(NewRecord(order, FrameSection), 98, "8");
  ASSERT_EQ(0, VexaStorage_TextFile(u"dump", true).Write(*driver, batch));
  EXPECT_EQ(
      "Batch\r\n"
      "    VexaVersion=4.2\r\n"
      "    BatchNumber=123\r\n"
      "    BatchEvent\r\n"
      "        EventType=5\r\n"
      "    BatchWork\r\n"
      "        WorkNumber=1\r\n"
      "    Roll\r\n"
      "        RecordSequenceNumber=1\r\n"
      "        RollEvent\r\n"
      "            EventType=3\r\n"
      "        RollWork\r\n"
      "            WorkNumber=2\r\n"
      "        Frame\r\n"
      "            FrameNumber=7\r\n"
      "            FrameWork\r\n"
      "                WorkNumber=4\r\n"
      "        Frame\r\n"
      "            FrameNumber=8\r\n",
      ReadFileBytes(folders.Dir("Data") / "dump.txt"));
}

TEST_F(BatchStorage, XmlDumpIsWellFormedWhateverTheValues) {
  _HVEXA* batch = Batch("123");
  // Has each character that XML reserves, a control character that XML 1.0 does not allow and that
  // turns into a question mark, and the byte E9, which may stay as it is because the dump declares
  // ISO-8859-1.
  Set(batch, 2, "a<b>&\"c'\x01 \xE9");
  _HVEXA* frame = NewRecord(NewRecord(batch, OrderSection), FrameSection);
  Set(frame, 98, "7");
  ASSERT_EQ(0, VexaStorage_XmlFile(u"dump", true).Write(*driver, batch));
  const fs::path written = folders.Dir("Data") / "dump.xml";
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
      "\r\n"
      "<Batch VexaVersion=\"4.2\">\r\n"
      "    <BatchNumber>123</BatchNumber>\r\n"
      "    <Logo1FileName>a&lt;b&gt;&amp;&quot;c&apos;? \xE9</Logo1FileName>\r\n"
      "    <Roll>\r\n"
      "        <Frame>\r\n"
      "            <FrameNumber>7</FrameNumber>\r\n"
      "        </Frame>\r\n"
      "    </Roll>\r\n"
      "</Batch>\r\n",
      ReadFileBytes(written));
  // Lets an independent parser judge the file, where a malformed document ends it with a nonzero
  // status. The path is put in single quotes for the shell, so it must not contain one itself.
  const auto parses = [](const fs::path& file) {
    const std::string parse =
        "/usr/bin/python3 -c 'import xml.dom.minidom,sys; xml.dom.minidom.parse(sys.argv[1])' '" +
        file.string() + "'";
    return std::system(parse.c_str()) == 0;
  };
  EXPECT_TRUE(parses(written));

  // A definition name that no element may carry falls back to the attribute's number.
  const struct {
    int id;
    const char* name;
    const char* element;
  } names[] = {{12001, "Two Words", "Atty_12001"},
               {12002, "a<b", "Atty_12002"},
               {12003, "1st", "Atty_12003"},
               {12004, "Good-Name.2", "Good-Name.2"}};
  for (const auto& n : names) {
    ASSERT_EQ(0, driver->AddAttyDefinition(n.id, n.name, VAT_String, 10));
    Set(frame, n.id, "v");
  }
  ASSERT_EQ(0, VexaStorage_XmlFile(u"names", true).Write(*driver, batch));
  const fs::path named = folders.Dir("Data") / "names.xml";
  const std::string dump = ReadFileBytes(named);
  for (const auto& n : names)
    EXPECT_NE(std::string::npos, dump.find(std::string("<") + n.element + ">v</" + n.element + ">"))
        << n.name;
  EXPECT_TRUE(parses(named));
}

TEST_F(BatchStorage, DeleteMovesToTheDeleteFolderUnlessTrashModeIsOn) {
  for (bool trash : {false, true}) {
    SCOPED_TRACE(trash ? "trash mode on" : "trash mode off");
    VexaDriverVariableOptions options;
    options.SetTrashMode(trash);
    ASSERT_EQ(0, driver->SetVariableOptions(options));
    // An older file of the same name is already in the delete folder. With trash mode off the
    // deleted batch replaces it; with trash mode on the batch file just disappears and the older
    // one stays.
    velmora::test::WriteFileBytes(folders.Dir("Delete") / "123.b00", "older");
    _HVEXA* batch = Batch("123");
    VexaStorage_File storage(u"", true);
    ASSERT_EQ(0, storage.Write(*driver, batch));
    const std::string stored = ReadFileBytes(folders.Dir("Data") / "123.b00");
    EXPECT_EQ(0, storage.Delete(*driver, batch));
    EXPECT_TRUE(Files("Data").empty());
    EXPECT_EQ(trash ? "older" : stored, ReadFileBytes(folders.Dir("Delete") / "123.b00"));
    // The file is gone by now, so a second delete of the same batch gives -1.
    EXPECT_EQ(-1, storage.Delete(*driver, batch));
  }
}

// A stored batch keeps a batch number that is no number as it was read; such a number must not
// lead a storage to a file outside the data folder.
TEST_F(BatchStorage, BatchNumberThatIsNoNumberNamesNoFile) {
  // Sits in a folder next to the data folder, so the numbers below would reach it as a full path
  // or through .. if they were used as file names. 12a names no other folder and is refused all
  // the same.
  const fs::path victim = folders.Dir("Send") / "victim.b00";
  const std::string numbers[] = {(folders.Dir("Send") / "victim").string(), "../Send/victim",
                                 "..\\Send\\victim", "12a"};
  for (bool trash : {false, true}) {
    VexaDriverVariableOptions options;
    options.SetTrashMode(trash);
    ASSERT_EQ(0, driver->SetVariableOptions(options));
    for (const std::string& number : numbers) {
      SCOPED_TRACE(number + (trash ? ", trash mode on" : ", trash mode off"));
      velmora::test::WriteFileBytes(victim, "precious");
      _HVEXA* batch = NewRecord(nullptr, BatchSection);
      // Builds the attribute in its stored form: id, type, length, then the characters. For 12a
      // the length is 3.
      CBinaryBuffer raw;
      raw.Append(static_cast<unsigned short>(11));
      raw.Append(static_cast<unsigned char>(VAT_DigitalString));
      raw.Append(static_cast<unsigned short>(number.size()));
      raw.Append(number.c_str());
      ASSERT_EQ(0, driver->RawSetAtty(batch, raw));
      // Makes sure the batch really holds this number. If it were empty, the 1108 below would come
      // from the missing name and prove nothing about the number.
      ASSERT_EQ(number, Text(batch, 11));
      VexaStorage_File binary(u"", true);
      VexaStorage_TextFile text(u"", true);
      VexaStorage_XmlFile xml(u"", true);
      for (VexaStorageIF* storage : std::initializer_list<VexaStorageIF*>{&binary, &text, &xml}) {
        EXPECT_EQ(1108, storage->Write(*driver, batch));
        EXPECT_EQ(1108, storage->Delete(*driver, batch));
      }
      // Neither writing nor deleting may have touched the file, and the empty folders show that
      // nothing was written or moved under another name.
      EXPECT_EQ("precious", ReadFileBytes(victim));
      EXPECT_TRUE(Files("Data").empty());
      EXPECT_TRUE(Files("Delete").empty());
    }
  }
}

// Limits the size of files the process may write, for a scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write call fails instead, and the storage can report it.
    m_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    // Only the soft limit is lowered. The hard one stays, because an ordinary process could not
    // raise it again in the destructor.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit is lifted before the handler returns, so no write over the limit can meet the
    // default action.
    setrlimit(RLIMIT_FSIZE, &m_saved);
    signal(SIGXFSZ, m_handler);
  }

 private:
  rlimit m_saved{};
  sighandler_t m_handler;
};

TEST_F(BatchStorage, FailedWriteKeepsThePreviousFile) {
  _HVEXA* batch = Batch("123");
  VexaStorage_TextFile storage(u"", true);
  ASSERT_EQ(0, storage.Write(*driver, batch));
  const std::string before = ReadFileBytes(folders.Dir("Data") / "123.txt");
  _HVEXA* order = NewRecord(batch, OrderSection);
  // In the dump each frame takes 15 bytes for its name line and 27 for its number, so 200 of them
  // add about 8400 bytes, far beyond the 512 allowed below.
  for (int i = 0; i < 200; ++i) Set(NewRecord(order, FrameSection), 98, "7");
  {
    FileSizeLimit limit(before.size() + 512);
    EXPECT_EQ(1101, storage.Write(*driver, batch));
  }
  // The old content is complete and no partial or temporary file remains beside it.
  EXPECT_EQ(before, ReadFileBytes(folders.Dir("Data") / "123.txt"));
  EXPECT_EQ(std::vector<std::string>{"123.txt"}, Files("Data"));
  // The same storage writes normally once the limit is gone, so the failure left nothing behind in
  // it.
  ASSERT_EQ(0, storage.Write(*driver, batch));
  EXPECT_GT(ReadFileBytes(folders.Dir("Data") / "123.txt").size(), before.size() + 512);
}

}  // namespace
}  // namespace vexatest

namespace vexatest {
namespace {

// Every record of a tree with its kind and attributes as text, in tree order.
std::vector<std::string> Answers(const VexaDriver& driver, _HVEXA* record) {
  std::vector<std::string> lines;
  std::vector<int> ids;
  driver.GetAttyList(record, ids);
  std::string line = std::to_string(driver.GetRecordID(record));
  for (int id : ids) {
    std::string value;
    // A value that cannot be read is put down as refused, so two trees also differ where only one
    // of them gives an answer.
    line += " " + std::to_string(id) + "=" + (driver.GetAtty(record, id, value) == 0 ? value : "<refused>");
  }
  lines.push_back(line);
  std::vector<_HVEXA*> children;
  for (VexaRecordID_t kind : {BatchEventRecord, BatchWorkRecord, OrderSection, OrderEventRecord,
                              OrderWorkRecord, FrameSection, FrameWorkRecord}) {
    // Kinds that cannot occur below this record are refused by the driver and passed over, so one
    // list of kinds serves all levels.
    if (driver.GetChildList(record, kind, children, nullptr) != 0) continue;
    // A listing reaches through the levels: asked for frames, a batch also returns those of its
    // orders. The parent check keeps direct children only, otherwise a frame would appear once
    // below the batch and again below its order.
    for (_HVEXA* child : children)
      if (driver.GetParent(child) == record)
        for (std::string& below : Answers(driver, child)) lines.push_back(std::move(below));
  }
  return lines;
}

TEST_F(BatchStorage, BatchesReloadedOnSeveralThreadsAtOnceAnswerAsStored) {
  constexpr int kBatches = 8;
  std::vector<std::vector<std::string>> expected;
  std::vector<std::string> stored;
  for (int b = 0; b < kBatches; ++b) {
    _HVEXA* batch = Batch(std::to_string(500 + b).c_str());
    _HVEXA* order = NewRecord(batch, OrderSection);
    Set(order, 217, "1");
    Set(order, 6, "4711");
    // Batches get 30 to 37 frames, so no two of them have the same content and a mix-up between
    // threads would show.
    for (int f = 0; f < 30 + b; ++f) {
      _HVEXA* frame = NewRecord(order, FrameSection);
      Set(frame, 217, std::to_string(f + 1).c_str());
      // Values of every length class, and some beyond the small blocks.
      const int length = f * 37 % 1500 + (f % 4 == 3 ? 3500 : 0);
      // The first frame has an empty value, the second 37 characters, and the fourth 111 + 3500 =
      // 3611.
      Set(frame, 48, std::string(static_cast<std::size_t>(length), char('a' + f % 26)).c_str());
      ASSERT_EQ(0, driver->SetAtty(frame, 320, u"Grüße"));
      _HVEXA* work = NewRecord(frame, FrameWorkRecord);
      Set(work, 124, "1");
    }
    // Answers and bytes are taken now, because the batch is deleted at the end of this pass and
    // its handles are of no use afterwards.
    expected.push_back(Answers(*driver, batch));
    CBinaryBuffer bytes;
    ASSERT_EQ(0, driver->RawWrite({batch}, bytes));
    stored.emplace_back(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    ASSERT_EQ(0,
              VexaStorage_File(gcToWString("kept" + std::to_string(b)).c_str(), true).Write(*driver, batch));
    ASSERT_EQ(0, driver->DeleteRecord(batch));
  }
  // Twice: the second reload takes the memory the first one's records gave back.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Both lists get their full size before the threads start. Each thread writes only its own
    // entries, so they need no lock, but nothing may resize the lists meanwhile.
    std::vector<_HVEXA*> read(kBatches, nullptr);
    std::vector<int> codes(kBatches, -1);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
      readers.emplace_back([&, t] {
        // Steps of four share out the batches without overlap: the thread with t = 1 reads batches
        // 1 and 5.
        for (int b = t; b < kBatches; b += 4)
          codes[b] =
              VexaStorage_File(gcToWString("kept" + std::to_string(b)).c_str(), true).Read(*driver, read[b]);
      });
    // Results may be looked at only after every thread has been joined; until then the entries can
    // still be written.
    for (std::thread& reader : readers) reader.join();
    for (int b = 0; b < kBatches; ++b) {
      SCOPED_TRACE(b);
      ASSERT_EQ(0, codes[b]);
      EXPECT_EQ(expected[b], Answers(*driver, read[b]));
      CBinaryBuffer bytes;
      // The binary form is compared as well as the answers, since it also covers the order and the
      // exact bytes of what is stored.
      ASSERT_EQ(0, driver->RawWrite({read[b]}, bytes));
      EXPECT_EQ(stored[b], std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()));
    }
    // Gives the records back, so that the second round reloads into used memory.
    for (_HVEXA* batch : read) ASSERT_EQ(0, driver->DeleteRecord(batch));
  }
}

TEST_F(BatchStorage, BatchFileCutAnywhereIsRefusedWithoutABatch) {
  _HVEXA* batch = Batch("61");
  _HVEXA* order = NewRecord(batch, OrderSection);
  Set(order, 217, "1");
  _HVEXA* frame = NewRecord(order, FrameSection);
  Set(frame, 48, "IMG_0001.jpg");
  Set(frame, 217, "1");
  CBinaryBuffer bytes;
  ASSERT_EQ(0, driver->RawWrite({batch}, bytes));
  const std::string whole(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
  // The source batch stays in the driver throughout, so the list is not empty and is compared as a
  // whole.
  std::vector<_HVEXA*> before;
  ASSERT_EQ(0, driver->GetChildList(nullptr, BatchSection, before, nullptr));
  // Cuts inside a header, an attribute's header, its value and between records.
  for (std::size_t size = 1; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    velmora::test::WriteFileBytes(folders.Dir("Data") / "cut.b00", whole.substr(0, size));
    _HVEXA* read = nullptr;
    const int code = VexaStorage_File(u"cut", true).Read(*driver, read);
    // A cut right after the version header reads no batch, one between two records a shorter
    // batch; any other cut is refused.
    if (code == 0) {
      if (read) {
        ASSERT_EQ(0, driver->DeleteRecord(read));
      }
    } else {
      EXPECT_FALSE(read);
    }
    std::vector<_HVEXA*> after;
    ASSERT_EQ(0, driver->GetChildList(nullptr, BatchSection, after, nullptr));
    // A refused read must also take back the records it had already made. A half-built batch left
    // in the driver would appear here as an extra entry.
    EXPECT_EQ(before, after);
  }
}

// The bytes of a binary batch file and the batch they were written from.
struct StoredOrders {
  // The handle belongs to the driver and stays usable after Store, so that a reloaded batch can be
  // compared with it.
  _HVEXA* source = nullptr;
  std::string bytes;
};

class ReloadedOrders : public BatchStorage {
 protected:
  // A batch with an event, two orders (the first with an event, a work record and frames, one of
  // them with a work record) and a last frame whose last attribute ends the file.
  StoredOrders Store(const char* number) {
    StoredOrders stored;
    stored.source = Batch(number);
    Set(NewRecord(stored.source, BatchEventRecord), 217, "1");
    for (int o = 0; o < 2; ++o) {
      _HVEXA* order = NewRecord(stored.source, OrderSection);
      Set(order, 217, std::to_string(o + 1).c_str());
      if (o == 0) {
        Set(NewRecord(order, OrderEventRecord), 217, "1");
        Set(NewRecord(order, OrderWorkRecord), 124, "2");
      }
      for (int f = 0; f < 3; ++f) {
        _HVEXA* frame = NewRecord(order, FrameSection);
        Set(frame, 217, std::to_string(f + 1).c_str());
        if (o == 0 && f == 1) Set(NewRecord(frame, FrameWorkRecord), 124, "3");
        // In the last frame this value is the end of the file, here IMG_12.jpg. The damage test
        // relies on it: taking one byte off the end cuts a value, and bytes added there are read
        // as the next attribute or record.
        Set(frame, 48, ("IMG_" + std::to_string(o) + std::to_string(f) + ".jpg").c_str());
      }
    }
    CBinaryBuffer form;
    EXPECT_EQ(0, driver->RawWrite({stored.source}, form));
    stored.bytes.assign(reinterpret_cast<const char*>(form.GetData()), form.GetSize());
    // Writes the raw form directly and not through a storage, so that a test can check a storage's
    // output against these bytes.
    velmora::test::WriteFileBytes(folders.Dir("Data") / (std::string(number) + ".b00"), stored.bytes);
    return stored;
  }
  // Makes a second batch next to the source. The caller has to delete it.
  _HVEXA* Reload(const char* number) {
    _HVEXA* read = nullptr;
    EXPECT_EQ(0, VexaStorage_File(gcToWString(number).c_str(), true).Read(*driver, read));
    return read;
  }
  std::string Form(_HVEXA* batch) {
    CBinaryBuffer form;
    EXPECT_EQ(0, driver->RawWrite({batch}, form));
    return std::string(reinterpret_cast<const char*>(form.GetData()), form.GetSize());
  }
  std::vector<_HVEXA*> Batches() {
    // A null parent lists the batches themselves, the source batches included.
    std::vector<_HVEXA*> batches;
    EXPECT_EQ(0, driver->GetChildList(nullptr, BatchSection, batches, nullptr));
    return batches;
  }
};

TEST_F(ReloadedOrders, WhateverReachesTheOrdersFirstFindsThemAsStored) {
  const StoredOrders stored = Store("71");
  const std::vector<std::string> answers = Answers(*driver, stored.source);
  const fs::path data = folders.Dir("Data");
  int topFrame = -1;
  // The frames are numbered 1 to 3 in both orders, so the largest is 3, but it is asked from the
  // source so that both sides go through the same call.
  ASSERT_EQ(0, driver->GetChildAttyMax(stored.source, FrameSection, 217, topFrame));
  const struct {
    const char* first;
    // What is done first with a newly read batch. A fatal assertion inside a step ends only that
    // step, and the byte comparison after it still runs.
    std::function<void(VexaDriver&, _HVEXA*)> step;
  } cases[] = {
      {"write", [](VexaDriver&, _HVEXA*) {}},
      {"answers", [&](VexaDriver& d, _HVEXA* read) { EXPECT_EQ(answers, Answers(d, read)); }},
      {"dump", [&](VexaDriver& d, _HVEXA* read) {
         EXPECT_EQ(d.ToString(stored.source), d.ToString(read));
       }},
      {"frames", [](VexaDriver& d, _HVEXA* read) {
         std::vector<_HVEXA*> frames;
         ASSERT_EQ(0, d.GetChildList(read, FrameSection, frames, nullptr));
         EXPECT_EQ(6u, frames.size());
       }},
      {"batch events alone", [](VexaDriver& d, _HVEXA* read) {
         std::vector<_HVEXA*> events;
         ASSERT_EQ(0, d.GetChildList(read, BatchEventRecord, events, nullptr));
         EXPECT_EQ(1u, events.size());
       }},
      {"largest", [&](VexaDriver& d, _HVEXA* read) {
         int top = -1;
         ASSERT_EQ(0, d.GetChildAttyMax(read, FrameSection, 217, top));
         EXPECT_EQ(topFrame, top);
       }},
      {"store", [&](VexaDriver& d, _HVEXA* read) {
         ASSERT_EQ(0, VexaStorage_File(u"71copy", true).Write(d, read));
         EXPECT_EQ(stored.bytes, ReadFileBytes(data / "71copy.b00"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // Every case needs a fresh reload, because only the first access to the orders is of interest;
    // a shared batch would already have been used by the case before.
    _HVEXA* read = Reload("71");
    ASSERT_TRUE(read);
    c.step(*driver, read);
    // Whatever the step did, the batch must still give exactly the bytes it was read from. In the
    // write case this is itself the first access.
    EXPECT_EQ(stored.bytes, Form(read));
    ASSERT_EQ(0, driver->DeleteRecord(read));
  }
}

TEST_F(ReloadedOrders, NewAndDeletedOrdersKeepTheirPlaceAmongTheReadOnes) {
  Store("72");
  // An order made before anything else asked for the orders comes after the read ones.
  _HVEXA* read = Reload("72");
  _HVEXA* added = NewRecord(read, OrderSection);
  std::vector<_HVEXA*> orders;
  ASSERT_EQ(0, driver->GetChildList(read, OrderSection, orders, nullptr));
  ASSERT_EQ(3u, orders.size());
  // The file holds two orders, so the new one is the third and stands behind both.
  EXPECT_EQ(added, orders.back());
  int number = -1;
  EXPECT_EQ(0, driver->GetAtty(orders.front(), 217, number));
  EXPECT_EQ(1, number);
  // Kept apart because the next listing overwrites the vector the handle came from.
  _HVEXA* first = orders.front();
  ASSERT_EQ(0, driver->DeleteRecord(first));
  ASSERT_EQ(0, driver->GetChildList(read, OrderSection, orders, nullptr));
  ASSERT_EQ(2u, orders.size());
  EXPECT_EQ(added, orders.back());
  ASSERT_EQ(0, driver->DeleteRecord(read));
  // A batch deleted before its orders were ever reached leaves nothing behind.
  const std::vector<_HVEXA*> before = Batches();
  read = Reload("72");
  ASSERT_EQ(0, driver->DeleteRecord(read));
  // The list is compared with the one taken before the reload, which still holds the source batch.
  EXPECT_EQ(before, Batches());
}

TEST_F(ReloadedOrders, TextWidthSwitchedBeforeFirstUseChangesNothing) {
  // BackprintText is a StringPlus: its value reads by the process-wide width of the moment.
  constexpr int kBackprint = 91;
  // The test switches this option off and on again, so it has to be on at the start for the
  // restored state to be the original one.
  ASSERT_TRUE(gSupportOldUCS());
  _HVEXA* source = Batch("73");
  _HVEXA* order = NewRecord(source, OrderSection);
  Set(order, 217, "1");
  _HVEXA* frame = NewRecord(order, FrameSection);
  Set(frame, 217, "1");
  ASSERT_EQ(0, driver->SetAtty(frame, kBackprint, u"ab"));
  ASSERT_EQ(0, VexaStorage_File(u"73", true).Write(*driver, source));
  _HVEXA* read = Reload("73");
  // A fatal assertion is fine here, as the option has not been switched yet.
  ASSERT_TRUE(read);
  driver->SetInsiderOption(DIO_SupportOldUCS, false);
  std::vector<_HVEXA*> frames;
  // This listing is the first use of the orders and happens under the other width. It does not
  // stop the test on failure, because leaving here would skip the line that switches the option
  // back for the rest of the process.
  EXPECT_EQ(0, driver->GetChildList(read, FrameSection, frames, nullptr));
  driver->SetInsiderOption(DIO_SupportOldUCS, true);
  // Compared only after the width is restored, so both batches are read under the same setting and
  // a difference could only come from the first use.
  EXPECT_EQ(Answers(*driver, source), Answers(*driver, read));
}

TEST_F(ReloadedOrders, DamageAfterTheFirstOrderIsRefusedAsBefore) {
  const StoredOrders stored = Store("74");
  const std::string& whole = stored.bytes;
  // Added bytes are given with their length, since a zero byte would otherwise end the string
  // early.
  const struct {
    const char* damage;
    std::string bytes;
    int code;
  } cases[] = {
      {"last value cut", whole.substr(0, whole.size() - 1), 1107},
      {"attribute header cut", whole + std::string("\x01\x00", 2), 1107},
      {"record id 0", whole + std::string("\x00\x00", 2), 10008},
      {"unknown record longer than the file", whole + std::string("\x23\x81\x10\x00\xAA\xBB", 6), 10008},
      {"Cardinal of 3 bytes", whole + std::string("\xD9\x00\x01\x03\x00\x01\x02\x03", 8), 10006},
      {"order header cut", whole + std::string("\x00\x84\x00", 3), 1107},
      {"section header cut", whole + std::string("\x00\x87\x01", 3), 1107},
  };
  const std::vector<_HVEXA*> before = Batches();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    velmora::test::WriteFileBytes(folders.Dir("Data") / "damaged.b00", c.bytes);
    _HVEXA* read = nullptr;
    // Damage that lies behind the first order has to be reported by Read itself. A caller that got
    // 0 would meet it only later, when something reaches the orders.
    EXPECT_EQ(c.code, VexaStorage_File(u"damaged", true).Read(*driver, read));
    EXPECT_FALSE(read);
    // The first order was intact in every case, and still nothing of the batch may remain in the
    // driver.
    EXPECT_EQ(before, Batches());
  }
}

}  // namespace
}  // namespace vexatest
