// The print command's pages over a real job file: the queue entry's pack page, the subject strip,
// the printed mark, the print run's preview pages made by the same factory, a second run after
// the first, and a failing page as the operator hears of it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "designs/designs.h"
#include "document/documentevents.h"
#include "document/documentvoj.h"
#include "document/thedocument.h"
#include "imaging/yvoimage.h"
#include "output/printsettings.h"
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
#include "shelltestenv.h"
#include "support/testsupport.h"

namespace {

// What the sink saw; it outlives the sink, which goes with the print sequence.
struct PrintJobRecord {
  std::vector<bool> subjectsWithFields;
  std::vector<std::pair<CTypedObjectID, int>> pages;
  std::vector<bool> ends;
  bool throwOnPage = false;
};

// The job's pack layouts: the program's design folder holds "Portrait".
struct PrintJobDesignFolders : DesignFolderSettings {
  std::vector<CString> GetDesignFolders(bool) const override { return {folder}; }
  bool MonitorTemplatePaths() const override { return false; }
  CString folder;
};

class PrintJobPostPrint : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    if (dynamic_cast<const PostPrintEvent*>(&event)) ++fired;
  }
  int fired = 0;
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
    if (m_record.throwOnPage) throw std::runtime_error("The printer went away.");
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
    ASSERT_TRUE(hook.Save(PackLayout, dir / "designs" / "Portrait.dsn"));
    hook.texts.clear();
    folders.folder = CString((dir / "designs").u16string().c_str());
    SetDesignFolderSettings(&folders);
    StartDesignMonitoring();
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
    document.reset();
    StopDesignMonitoring();
    SetDesignFolderSettings(nullptr);
  }

  // Ctrl+P over the open job's run with every folder selected; the record of what the sink saw.
  PrintJobRecord Print(bool throwOnPage = false) {
    CBundrixDocumentSource source(*document);
    CBundrix run(&source, MakeDocumentBundrixPageFactory(*document));
    document->Fire(FileOpenEvent());
    run.SelectAllFolders();
    PrintJobRecord record;
    record.throwOnPage = throwOnPage;
    CPrintCommands::SetPrepare([&](CPrintCommand& command) {
      command.askWhatToPrint = [](std::map<int, int>&) { return true; };
      command.makeSink = [&] { return std::make_unique<PrintJobRecordingSink>(document.get(), record); };
      command.showProgress = [](CWnd*) { return std::unique_ptr<CPrintCommand::Progress>(); };
    });
    CPrintCommands commands(*document, run, nullptr);
    EXPECT_TRUE(commands.OnCmdMsg(ID_PRINT, CN_COMMAND, nullptr, nullptr));
    CPrintCommands::SetPrepare({});
    return record;
  }

  CString AddPack(const CString& layout) {
    CQueueEntry entry = document->GetQueueEntry(page);
    entry.Layout = layout;
    entry.Flags = 0;
    return document->AddQueuePage(entry);
  }

  DesignSaveHook hook;
  PrintJobDesignFolders folders;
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
  const PrintJobRecord record = Print();
  // The subject's fields, then the job-level extras, which have none.
  EXPECT_EQ(record.subjectsWithFields, (std::vector<bool>{true, false}));
  ASSERT_EQ(record.pages.size(), 1u);
  EXPECT_EQ(record.pages[0].first, CTypedObjectID(OBJECT_KIND_SUBJECT, subject));
  EXPECT_EQ(record.pages[0].second, 2);
  EXPECT_EQ(record.ends, std::vector<bool>{true});
  EXPECT_TRUE(document->IsQueuePagePrinted(page));
  EXPECT_TRUE(hook.texts.empty());
}

TEST_F(PrintJobRealJobTest, ASecondRunPrintsOnlyWhatTheFirstDidNotUnlessEveryPageIsAsked) {
  ASSERT_TRUE(CPrint::Settings().m_unprintedOnly);
  ASSERT_EQ(Print().pages.size(), 1u);
  // Nothing new: the job ends empty and nothing is reported.
  PrintJobRecord again = Print();
  EXPECT_TRUE(again.pages.empty());
  EXPECT_EQ(again.ends, std::vector<bool>{true});
  // A page queued since is the one that prints.
  const CString added = AddPack(u"Portrait");
  again = Print();
  ASSERT_EQ(again.pages.size(), 1u);
  EXPECT_TRUE(document->IsQueuePagePrinted(added));
  // With the option off every page prints again.
  CPrint::Settings().m_unprintedOnly = false;
  again = Print();
  CPrint::Settings().m_unprintedOnly = true;
  EXPECT_EQ(again.pages.size(), 2u);
  EXPECT_TRUE(hook.texts.empty());
}

TEST_F(PrintJobRealJobTest, AFailingPageStopsTheJobAndTellsWhichPageSubjectAndLayout) {
  PrintJobPostPrint post;
  document->AddSink(&post);
  struct Case {
    const char* name;
    bool throwOnPage;
    const char16_t* layout;
    std::vector<std::u16string> told;
  };
  const Case cases[] = {
      // An unknown layout would come out blank: it is refused and named.
      {"unknown layout", false, u"Nowhere", {u"unknown layout page: Nowhere", u"Layout: Nowhere"}},
      // An exception out of the sink's page ends the job without commit.
      {"exception", true, u"Portrait", {u"The printer went away.", u"Layout: Portrait"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    document->SetQueuePageStatus(page, false);
    CQueueEntry entry = document->GetQueueEntry(page);
    entry.Layout = c.layout;
    document->SetQueuePage(page, entry);
    hook.texts.clear();
    const int posts = post.fired;
    const PrintJobRecord record = Print(c.throwOnPage);
    EXPECT_TRUE(record.pages.empty());
    EXPECT_EQ(record.ends, std::vector<bool>{false});
    EXPECT_EQ(post.fired, posts + 1);
    EXPECT_FALSE(document->IsQueuePagePrinted(page));
    ASSERT_EQ(hook.texts.size(), 1u);
    const std::u16string& text = hook.texts[0];
    for (const std::u16string& part : c.told)
      EXPECT_NE(text.find(part), std::u16string::npos) << CStringToUtf8(CString(text.c_str()));
    EXPECT_NE(text.find(u"Page 1 of the print run"), std::u16string::npos);
    EXPECT_NE(text.find(u"Subject: Ann"), std::u16string::npos) << CStringToUtf8(CString(text.c_str()));
    EXPECT_NE(text.find((u"Queue page: " + page.GetStdString())), std::u16string::npos);
  }
  document->RemoveSink(&post);
}

}  // namespace
