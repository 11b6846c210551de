// Shared set-up of the facade tests: a capturing log, a kit folder tree with definition files,
// an in-memory batch storage and a driver made on them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "attynumbers.h"
#include "support/testsupport.h"
#include "trelby/binarybuffer.h"
#include "trelby/logif.h"
#include "trelby/variant.h"
#include "vexadriver/driver/vexadriver.h"

namespace vexatest {

using namespace qel;

// Keeps every line it is given; clones share the same lines, as a file log's clones share a file.
class CaptureLog : public CLogIF {
 public:
  // Held through a shared pointer, so the lines outlive any single copy of the log and one lock
  // covers all copies.
  struct Store {
    std::mutex lock;
    std::vector<std::string> lines;
  };

  CaptureLog() : m_lines(std::make_shared<Store>()) {}
  void Add(const std::u16string& text) const override { Add(gcToString(text)); }
  void Add(const char16_t* text) const override { Add(gcToString(text)); }
  // The other Add overloads end here and take no lock themselves; the mutex is not recursive, so
  // locking twice in one thread would hang.
  void Add(const std::string& text) const override {
    std::lock_guard<std::mutex> guard(m_lines->lock);
    m_lines->lines.push_back(text);
  }
  // The text must not be null, since it is turned into a string.
  void Add(const char* text) const override { Add(std::string(text)); }
  const char* GetDescription() const override { return "capture"; }
  // The copy takes over the pointer and not the lines, so what the driver's clone writes can be
  // read through the test's own object.
  CLogIF* Clone() const override { return new CaptureLog(*this); }

  // Returns a copy made under the lock, so the caller can compare it while the driver goes on
  // logging.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(m_lines->lock);
    return m_lines->lines;
  }
  void Clear() const {
    std::lock_guard<std::mutex> guard(m_lines->lock);
    m_lines->lines.clear();
  }
  // The lines from the first that equals `first` on, up to the end.
  std::vector<std::string> From(const std::string& first) const {
    // If no line matches, the result is empty. With lines a, b, c, asking for b gives b and c.
    std::vector<std::string> all = Lines();
    auto it = std::find(all.begin(), all.end(), first);
    return std::vector<std::string>(it, all.end());
  }

 private:
  std::shared_ptr<Store> m_lines;
};

// These numbers must match the ids in the definition file below, or the setters would meet an
// unknown or differently typed attribute.
constexpr int kBatchNumber = 11;
constexpr int kFilmWidth = 73;  // Cardinal, 1 byte
constexpr int kWorkType = 216;
constexpr int kChannel = 300;  // String from a list
constexpr int kThumbnail = 11004;

// An attribute definition file in the kit's format.
inline std::string DefinitionFile(const std::string& fileVersion = "8.35") {
  // Columns are separated by tabs and a dash stands for no value list or no default. Tests append
  // rows of their own and count these, so both the final line break and the number of rows matter.
  return "# Version: " + fileVersion +
         "\n"
         "# id\tname\ttype\tsize\tvalues\tdefault\n"
         "11\t\"BatchNumber\"\tDigitalString\t10\t-\t-\n"
         "48\tImageID\tString\t255\t-\t-\n"
         "73\tFilmSizeWidth\tCardinal\t1\t-\t-\n"
         "82\tWorkCompletionFlag\tBoolean\t1\t-\t-\n"
         "124\tWorkNumber\tCardinal\t2\t-\t-\n"
         "216\tWorkType\tInteger\t4\t-\t-\n"
         "217\tRecordSequenceNumber\tCardinal\t2\t-\t-\n"
         "225\tRemovedIndicator\tBoolean\t1\t-\t-\n"
         "230\tDensityCorrection\tInteger\t1\t[0,3][127]\t-\n"
         "300\tChannel\tString\t20\t{A,B}{C}\t-\n"
         "400\tComment\tUnicode\t100\t-\t-\n"
         "11004\tKORMAC_ThumbnailID\tString\t255\t-\t-\n";
}

// The eight kit folders under one temporary folder, and the definition files in Version.
class KitFolders {
 public:
  KitFolders() {
    for (const char* name : kNames) std::filesystem::create_directories(root.path() / name);
  }
  std::u16string Path(const char* name) const { return gcToWString((root.path() / name).string()); }
  std::filesystem::path Dir(const char* name) const { return root.path() / name; }
  // Writes only into the Version folder. A driver that already exists does not see the change
  // until it reloads or is created anew.
  void Write(const std::string& name, const std::string& text) const {
    velmora::test::WriteFileBytes(root.path() / "Version" / name, text);
  }
  // Attribute and attribute-bits files for 4.2 and 4.5; completion rules for 4.2 only.
  void WriteDefinitions() const {
    for (const char* v : {"4_2", "4_5"}) {
      Write(std::string("atty_") + v + ".txt", DefinitionFile());
      Write(std::string("attybits_") + v + ".txt", "[OverrideBit_1]\n");
      Write(std::string("content_") + v + ".txt", "");
    }
    // Without a 4.5 file here, a change of default to 4.5 is refused, which the version test
    // relies on until it writes that file.
    Write("completion_4_2.txt", "");
  }
  VexaDriverFixedOptions Options() const {
    VexaDriverFixedOptions o;
    o.SetDataPath(Path("Data"));
    o.SetDeletePath(Path("Delete"));
    o.SetPictPath(Path("Pict"));
    o.SetProtPath(Path("Prot"));
    o.SetRecvPath(Path("Recv"));
    o.SetSendPath(Path("Send"));
    o.SetVersionPath(Path("Version"));
    o.SetSerializePath(Path("Serialize"));
    return o;
  }

  static constexpr const char* kNames[] = {"Data", "Delete", "Pict",    "Prot",
                                           "Recv", "Send",   "Version", "Serialize"};
  velmora::test::TempDir root;
};

// A storage that keeps the batch form in memory and can be told to fail.
class MemoryStorage : public VexaStorageIF {
 public:
  struct State {
    CBinaryBuffer stored;
    // Counts attempts, including those that are told to fail.
    int writes = 0;
    int deletes = 0;
    // Zero lets the call go through; any other value is returned as its result code.
    int failWrite = 0;
    int failRead = 0;
    int failDelete = 0;
  };
  explicit MemoryStorage(std::shared_ptr<State> state) : m_state(std::move(state)) {}

  int Read(VexaDriver& driver, _HVEXA*& batch) override {
    std::vector<_HVEXA*> batches;
    const int code = Read(driver, batches);
    // Only the first batch is handed out; it is null when the read failed or the stored form held
    // none.
    batch = batches.empty() ? nullptr : batches.front();
    return code;
  }
  int Read(VexaDriver& driver, std::vector<_HVEXA*>& batches) override {
    // A forced failure returns before the list is touched.
    if (m_state->failRead) return m_state->failRead;
    VexaVersion version;
    const int code = driver.RawCreate(m_state->stored, version, batches);
    // Ties each batch that was read to this storage in the driver.
    for (_HVEXA* batch : batches) driver.StorageSetManager(batch, *this);
    return code;
  }
  int Write(VexaDriver& driver, _HVEXA* const batch) override {
    return Write(driver, std::vector<_HVEXA*>{batch});
  }
  int Write(VexaDriver& driver, const std::vector<_HVEXA*>& batches) override {
    ++m_state->writes;
    if (m_state->failWrite) return m_state->failWrite;
    CBinaryBuffer form;
    const int code = driver.RawWrite(batches, form);
    // The old form is replaced only after the new one is complete, so a failed write leaves the
    // last good state readable.
    if (code == 0) m_state->stored = form;
    return code;
  }
  int Delete(VexaDriver&, _HVEXA* const) override { return ++m_state->deletes, m_state->failDelete; }
  int Delete(VexaDriver&, const std::vector<_HVEXA*>&) override {
    // A whole list counts as one deletion, and the stored form stays as it is, so a later read
    // still brings the batches back.
    return ++m_state->deletes, m_state->failDelete;
  }
  // The clone shares the state, so a test can set failures and read the counters whichever copy
  // the driver uses.
  VexaStorageIF* Clone() const override { return new MemoryStorage(m_state); }

 private:
  std::shared_ptr<State> m_state;
};

// Another driver of the same process, on folders of its own.
struct SecondDriver {
  // A constructor cannot use the ASSERT macros, which return from the function, so a failed
  // creation is only recorded and the null test guards the next call.
  SecondDriver() {
    folders.WriteDefinitions();
    int code = -1;
    driver.reset(VexaDriver::Create(folders.Options(), VexaDriverVariableOptions(), log, code));
    EXPECT_EQ(0, code);
    if (driver) {
      EXPECT_EQ(0, driver->SetDefaultVersion(VexaVersion(4, 2)));
    }
  }
  VexaDriver* operator->() const { return driver.get(); }

  KitFolders folders;
  CaptureLog log;
  // Declared last and so destroyed first, while its folders and log still exist.
  std::unique_ptr<VexaDriver> driver;
};

// Gives each test its own folders, log and driver, set to version 4.2 and with an empty log, plus
// short helpers that fail the test when a driver call returns a code.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders.WriteDefinitions();
    int code = -1;
    driver.reset(VexaDriver::Create(folders.Options(), VexaDriverVariableOptions(), log, code));
    ASSERT_EQ(0, code);
    ASSERT_TRUE(driver);
    // Create chooses 4.5, the greatest version; 4.2 is the one that also has completion rules.
    ASSERT_EQ(0, driver->SetDefaultVersion(VexaVersion(4, 2)));
    log.Clear();
  }

  _HVEXA* NewRecord(_HVEXA* parent, VexaRecordID_t kind) {
    // Stays null if creation fails, so later calls do not work on an undefined handle.
    _HVEXA* record = nullptr;
    EXPECT_EQ(0, driver->CreateRecord(parent, kind, record));
    return record;
  }
  _HVEXA* NewBatch() { return NewRecord(nullptr, BatchSection); }

  template <class T>
  void Set(_HVEXA* record, int id, T value) {
    // The value keeps its type and so picks the matching setter. A failure here leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(0, driver->SetAtty(record, id, value)) << "attribute " << id;
  }
  int Int(_HVEXA* record, int id) {
    // Starts at -1, so a failed read that leaves it alone does not pass for a stored zero.
    int value = -1;
    EXPECT_EQ(0, driver->GetAtty(record, id, value)) << "attribute " << id;
    return value;
  }

  KitFolders folders;
  CaptureLog log;
  std::unique_ptr<VexaDriver> driver;
};

}  // namespace vexatest
