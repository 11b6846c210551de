// A driver on the definition files the kit ships, copied into a fresh kit folder tree.
#pragma once

#include <filesystem>

#include "driverfixture.h"

namespace vexatest {

// The folder in the source tree that holds the shipped files and their generator.
inline std::filesystem::path ShippedFolder() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "kit" /
         "vexadriver" / "versions" / "files";
}

inline const char* const kShippedFiles[] = {"atty_4_05.txt",    "atty_4_2.txt",        "attybits_4_05.txt",
                                            "attybits_4_2.txt", "completion_4_05.txt", "completion_4_2.txt",
                                            "content_4_05.txt", "content_4_2.txt",     "RefuseAtty.ini"};

class ShippedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kShippedFiles)
      std::filesystem::copy_file(ShippedFolder() / name, folders.Dir("Version") / name);
    int code = -1;
    driver.reset(VexaDriver::Create(folders.Options(), VexaDriverVariableOptions(), log, code));
    ASSERT_EQ(0, code);
    ASSERT_TRUE(driver);
    // As the kit's function interface does when it starts.
    ASSERT_EQ(0, driver->SetDefaultVersion(VexaVersion(4, 2)));
    log.Clear();
  }

  _HVEXA* NewRecord(_HVEXA* parent, VexaRecordID_t kind) {
    _HVEXA* record = nullptr;
    EXPECT_EQ(0, driver->CreateRecord(parent, kind, record));
    return record;
  }
  std::vector<int> Ids(_HVEXA* record) {
    std::vector<int> ids;
    driver->GetAttyList(record, ids);
    return ids;
  }
  std::string Text(_HVEXA* record, int id) {
    std::string value;
    return driver->GetAtty(record, id, value) == 0 ? value : "<none>";
  }

  KitFolders folders;
  CaptureLog log;
  std::unique_ptr<VexaDriver> driver;
};

}  // namespace vexatest
