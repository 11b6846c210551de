// The print command's pages over a real job file: the queue entry's pack page, the subject strip,
// the printed mark, and the print run's preview pages made by the same factory.
#include <gtest/gtest.h>

#include "document/documentvoj.h"
#include "document/thedocument.h"
#include "imaging/yvoimage.h"
#include "output/printto.h"
#include "pages/infosource/iteminfosource.h"
#include "pages/packpage.h"
#include "pages/packpageitem.h"
#include "pages/subjectstrippage.h"
#include "registry/profile.h"
#include "shell/bundrix.h"
#include "shell/bundrixdocument.h"
#include "shell/bundrixprintjob.h"
#include "shell/printcommands.h"
#include "support/testsupport.h"

namespace {

// What the sink saw; it outlives the sink, which goes with the print sequence.
struct PrintJobRecord {
  std::vector<bool> subjectsWithFields;
  std::vector<std::pair<CTypedObjectID, int>> pages;
  std::vector<bool> ends;
};

class PrintJobRecordingSink : public CPrintTo {
 public:
  PrintJobRecordingSink(CTheDocument* document, PrintJobRecord& record)
      : CPrintTo(document), m_record(record) {}
  bool Begin(const CString&) override { return true; }
  bool BeginSubject(CInfoSource* subject) override {
    m_record.subjectsWithFields.push_back(dynamic_cast<CItemInfoSource*>(subject) != nullptr);
    return true;
  }
  bool CanPrintPage(CPrintProgress*, CPage*, int, int) override { return true; }
  bool PrintPage(CPrintProgress*, CPage* page, int, int, int copies, int) override {
    m_record.pages.push_back({page->GetSourceKey(), copies});
    return true;
  }
  bool EndDoc(CPrintProgress*, bool ok) override {
    m_record.ends.push_back(ok);
    return true;
  }

 private:
  PrintJobRecord& m_record;
};

class PrintJobRealJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_VOJ);
    const CString path((dir / "job.voj").u16string().c_str());
    ASSERT_TRUE(document->NewDocument(path.GetString(), 0, {}, true));
    auto* job = dynamic_cast<CTheDocumentVOJ*>(document->GetImpl().get());
    ASSERT_NE(job, nullptr);
    const CObjectID folder = job->AddFolderWithDetails(CString(), u"Class 4B", CDetailValues());
    subject = job->AddItemWithDetails(folder, u"Ann", CDetailValues());
    CQueueEntry entry;
    entry.PageKind = QUEUE_PAGE_OBJECT;
    entry.Object = {OBJECT_KIND_SUBJECT, subject};
    entry.Layout = u"Portrait";
    // The subject's own pack in the queue the run shows.
    entry.Owner = {OBJECT_KIND_SUBJECT, subject};
    entry.QueueKey = document->AddQueue(u"Main", CString());
    entry.Copies = 2;
    document->SelectQueue(entry.QueueKey);
    page = document->AddQueuePage(entry);
  }
  void TearDown() override {
    if (document) document->CloseDocument();
  }

  velmora::test::TempDir dir;
  std::unique_ptr<CTheDocument> document;
  CObjectID subject;
  CString page;
};

TEST_F(PrintJobRealJobTest, TheJobMakesTheOutputItemsPagesAndMarksPrintedPages) {
  CBundrixPrintJob job(*document);
  std::shared_ptr<CPage> pack = job.MakePage(kPrintPackPage, page, CString());
  auto* handle = dynamic_cast<CPackPage*>(pack.get());
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(dynamic_cast<CPackPageItem*>(handle->GetInnerPage().get()), nullptr);
  EXPECT_EQ(pack->GetSourceKey(), CTypedObjectID(OBJECT_KIND_SUBJECT, subject));

  std::shared_ptr<CPage> strip = job.MakePage(kPrintSubjectStrip, subject, u"Strip");
  EXPECT_NE(dynamic_cast<CSubjectStripPage*>(strip.get()), nullptr);

  EXPECT_FALSE(document->IsQueuePagePrinted(page));
  job.SetQueuePageStatus(page, true);
  EXPECT_TRUE(document->IsQueuePagePrinted(page));
}

TEST_F(PrintJobRealJobTest, ThePreviewTakesItsPagesFromTheSameFactory) {
  const CBundrixPageFactory factory = MakeDocumentBundrixPageFactory(*document);
  std::shared_ptr<CBundrixPage> pack = factory(kPrintPackPage, page, 0);
  ASSERT_NE(pack, nullptr);
  EXPECT_FALSE(pack->HasFeatured());
  EXPECT_TRUE(pack->GetFeaturedSubjects().empty());
  // Strips and headers are the print's alone; the run and its views show output items only.
  EXPECT_EQ(factory(kPrintSubjectStrip, subject, 0), nullptr);
}

TEST_F(PrintJobRealJobTest, ThePrintCommandSendsTheRunsPackPageWithTheSubjectsFieldsAndMarksItPrinted) {
  CBundrixDocumentSource source(*document);
  CBundrix run(&source, MakeDocumentBundrixPageFactory(*document));
  // The run takes the job that is already open when the frame shows it.
  document->Fire(FileOpenEvent());
  ASSERT_TRUE(run.HasPackages(subject));
  // As the folders view leaves it when a job opens.
  run.SelectAllFolders();

  PrintJobRecord record;
  CPrintCommands::SetPrepare([&](CPrintCommand& command) {
    command.askWhatToPrint = [](std::map<int, int>&) { return true; };
    command.makeSink = [&] { return std::make_unique<PrintJobRecordingSink>(document.get(), record); };
    command.showProgress = [](CWnd*) { return std::unique_ptr<CPrintCommand::Progress>(); };
  });
  CPrintCommands commands(*document, run, nullptr);
  EXPECT_TRUE(commands.OnCmdMsg(ID_PRINT, CN_COMMAND, nullptr, nullptr));
  CPrintCommands::SetPrepare({});

  // The subject's fields, then the job-level extras, which have none.
  EXPECT_EQ(record.subjectsWithFields, (std::vector<bool>{true, false}));
  ASSERT_EQ(record.pages.size(), 1u);
  EXPECT_EQ(record.pages[0].first, CTypedObjectID(OBJECT_KIND_SUBJECT, subject));
  EXPECT_EQ(record.pages[0].second, 2);
  EXPECT_EQ(record.ends, std::vector<bool>{true});
  EXPECT_TRUE(document->IsQueuePagePrinted(page));
}

}  // namespace
