// The job-file back end hands the job's design folders to its design registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "afx/dialoghook.h"
#include "designs/designs.h"
#include "document/documentvoj.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using velmora::test::TempDir;

namespace documentdesigns_test {

CString U(const fs::path& p) { return CString(p.u16string().c_str()); }

// Supplies the design folders from memory: list 0 is for job files, list 1 for database jobs.
struct FolderLists : DesignFolderSettings {
  std::vector<CString> GetDesignFolders(bool databaseJob) const override {
    return lists[databaseJob ? 1 : 0];
  }
  bool MonitorTemplatePaths() const override { return false; }
  std::vector<CString> lists[2];
};

// Answers the file dialog with a preset path, so that SaveAs can run without a user.
struct SaveAsDialog : afx::DialogHook {
  int MessageBox(HWND, const std::u16string&, const std::u16string&, UINT) override { return IDOK; }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string&,
                                           const std::u16string&, const std::u16string&, DWORD) override {
    return answer;
  }
  std::optional<std::u16string> answer;
};

class JobDesignsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    old = afx::SetDialogHook(&dialog);
    // The folder lists and the event source are in place before monitoring starts, as monitoring
    // draws on them.
    SetDesignFolderSettings(&folders);
    SetDesignEventSource(&events);
    StartDesignMonitoring();
  }
  void TearDown() override {
    // Monitoring stops first: the settings and the event source are members of this fixture, and
    // their pointers are withdrawn only once nothing is watching through them.
    StopDesignMonitoring();
    SetDesignFolderSettings(nullptr);
    SetDesignEventSource(nullptr);
    afx::SetDialogHook(old);
  }

  // Puts a subject strip design on disk by way of the real SaveAs. The path set in the dialog's
  // answer is the one SaveAs receives when it asks for a file name, and the folder must exist by
  // then.
  void SaveStrip(const fs::path& path) {
    fs::create_directories(path.parent_path());
    auto design = CreateNewDesign(SubjectStrip);
    dialog.answer = path.u16string();
    ASSERT_TRUE(design->SaveAs(nullptr));
  }

  TempDir dir;
  FolderLists folders;
  EventSource events;
  SaveAsDialog dialog;
  afx::DialogHook* old = nullptr;
};

TEST_F(JobDesignsTest, NewAndOpenHandTheJobFoldersToTheRegistry) {
  SaveStrip(dir / "library" / "shared.sst");
  SaveStrip(dir / "jobs" / "spring#templates" / "own.sst");
  // Only "library" is listed. "own" lies in "spring#templates", which no list names, so it can
  // reach the registry only through the name of the job file, spring.voj.
  folders.lists[0] = {U(dir / "library")};

  CTheDocumentVOJ doc(nullptr);
  // A new job: the job-file folder lists, and no templates of its own.
  ASSERT_TRUE(doc.NewDocument(U(dir / "jobs" / "spring.voj").GetString(), 0, {}, true));
  // Mode 1 follows from passing true as the last argument of NewDocument; the job at the end
  // passes false and stays at 0.
  EXPECT_EQ(doc.GetDesigns().FolderMode(), 1);
  EXPECT_TRUE(doc.GetDesigns().SubjectStripDesigns().Contains(u"shared"));
  // The folder "spring#templates" is already on disk at this point, so its absence comes from the
  // job being new and not from a missing folder.
  EXPECT_FALSE(doc.GetDesigns().SubjectStripDesigns().Contains(u"own"));
  // Saved and closed so that the same path can be opened as an existing job.
  ASSERT_TRUE(doc.SaveDocument());
  ASSERT_TRUE(doc.CloseDocument());

  // Opened again, the job's "#templates" folder beside the file joins them.
  ASSERT_TRUE(doc.OpenDocument(U(dir / "jobs" / "spring.voj"), 0));
  EXPECT_TRUE(doc.GetDesigns().SubjectStripDesigns().Contains(u"own"));
  EXPECT_TRUE(doc.GetDesigns().SubjectStripDesigns().Contains(u"shared"));

  // A job without such a folder leaves them out again.
  ASSERT_TRUE(doc.NewDocument(U(dir / "jobs" / "autumn.voj").GetString(), 0, {}, true));
  ASSERT_TRUE(doc.SaveDocument());
  ASSERT_TRUE(doc.CloseDocument());
  ASSERT_TRUE(doc.OpenDocument(U(dir / "jobs" / "autumn.voj"), 0));
  // The same document object held the spring job before, so this also shows that the earlier job's
  // folder does not linger in the registry.
  EXPECT_FALSE(doc.GetDesigns().SubjectStripDesigns().Contains(u"own"));
  EXPECT_TRUE(doc.GetDesigns().SubjectStripDesigns().Contains(u"shared"));

  // Without the designs flag a new job leaves the registry as it was.
  CTheDocumentVOJ bare(nullptr);
  // A fresh document is used because the other one is already in mode 1, which would hide whether
  // this call changed anything.
  ASSERT_TRUE(bare.NewDocument(U(dir / "jobs" / "bare.voj").GetString(), 0, {}, false));
  EXPECT_EQ(bare.GetDesigns().FolderMode(), 0);
}

}  // namespace documentdesigns_test
