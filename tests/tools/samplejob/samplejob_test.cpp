// The sample job as a new user gets it: written by the shared builder (and once by the tool),
// then opened again through the document as the program opens it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "afx/dialoghook.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "designs/design.h"
#include "designs/designs.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "document/images/documentimagesvoj.h"
#include "document/jobtransfer.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "imaging/yvoimage.h"
#include "registry/profile.h"
#include "samplejobbuilder.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

CString Wide(const fs::path& path) { return CString(path.u16string().c_str()); }
CString Wide(const std::string& text) { return CStringFromUtf8(text); }

QGuiApplication& Gui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

class SampleDesignFolders : public DesignFolderSettings {
 public:
  std::vector<CString> GetDesignFolders(bool databaseJob) const override {
    return databaseJob && !folder.IsEmpty() ? std::vector<CString>{folder} : std::vector<CString>{};
  }
  bool MonitorTemplatePaths() const override { return false; }
  CString folder;
};

class SampleJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gui();
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
    RegisterSampleJobServices();
    // As the program does at start-up: the database jobs' design folder list names the folder
    // the tool was given.
    static const bool started = [] {
      SetDesignFolderSettings(&Folders());
      StartDesignMonitoring();
      return true;
    }();
    (void)started;
    Folders().folder = Wide(dir / "templates");
  }

  static SampleDesignFolders& Folders() {
    static SampleDesignFolders folders;
    return folders;
  }

  // The job file's document does not answer image poses yet (its slot is being added with the
  // document interface); until it does, the images topic answers for it here.
  static bool PosesAnswered(CTheDocument& doc) {
    try {
      doc.GetImpl()->GetImagePoses(CString());
      return true;
    } catch (const _com_error& e) {
      return e.Error() != E_NOTIMPL;
    }
  }

  // Everything the builder made, read back through the reopened document.
  static void ExpectSampleJob(CTheDocument& doc, const CSampleJob& job) {
    CTheDocumentImpl& impl = *doc.GetImpl();
    ASSERT_EQ(job.folders.size(), 2u);
    const char16_t* folderNames[] = {u"Class 4A", u"Class 4B"};
    size_t at = 0;
    for (size_t f = 0; f < job.folders.size(); ++f) {
      EXPECT_EQ(doc.GetFolderName(job.folders[f]), CString(folderNames[f]));
      CIdList members = doc.GetFolderItems(job.folders[f]);
      std::vector<CObjectID> listed(members.begin(), members.end()), made = job.subjects[f];
      std::sort(listed.begin(), listed.end());
      std::sort(made.begin(), made.end());
      EXPECT_EQ(listed, made) << "folder " << f;
      EXPECT_EQ(made.size(), 7u);
      for (const CObjectID& subject : job.subjects[f]) {
        const CObjectID& image = job.images[at];
        SCOPED_TRACE(CStringToUtf8(doc.GetItemLabel(subject)));
        EXPECT_EQ(doc.GetItemImage(subject), image);
        if (PosesAnswered(doc)) {
          EXPECT_EQ(doc.GetItemImagePoses(subject), (CPoseSet{u"Portrait"}));
          EXPECT_EQ(doc.GetItemImageWithPose(subject, u"Portrait"), image);
        } else {
          auto* voj = dynamic_cast<CTheDocumentVOJ*>(&impl);
          ASSERT_NE(voj, nullptr) << "only the job file may lack image poses";
          EXPECT_EQ(CDocumentImagesVOJ::Of(*voj).GetImagePoses(image), (CPoseSet{u"Portrait"}));
        }
        CString file;
        file.Format(u"IMG_%04d.jpg", int(101 + at));
        EXPECT_EQ(PathGetFileName(doc.GetImageName(image)), file);
        // The view keeps its own crop over the image's.
        EXPECT_DOUBLE_EQ(doc.GetImageCropScale(image, job.view).Scale, 1.6);
        EXPECT_DOUBLE_EQ(doc.GetImageCropScale(image, CString()).Scale, 1.0);
        ++at;
      }
    }
    EXPECT_EQ(doc.GetItemFirstName(job.subjects[0][0]), CString(u"Amelia"));
    EXPECT_EQ(doc.GetItemLastName(job.subjects[1][0]), CString(u"Hart"));

    EXPECT_EQ(doc.GetQueueName(job.queue), CString(u"Sample prints"));
    const CIdList pages = doc.GetAllQueuePages();
    EXPECT_EQ(pages.size(), 14u);
    std::set<CObjectID> queued;
    for (const CString& page : pages) {
      const CQueueEntry entry = doc.GetQueueEntry(page);
      EXPECT_EQ(entry.Layout, job.design);
      EXPECT_EQ(entry.Object.kind, OBJECT_KIND_SUBJECT);
      EXPECT_EQ(entry.Owner, entry.Object);
      // The design is found where the program looks for it once design monitoring runs.
      EXPECT_EQ(doc.GetQueuePageLayoutName(page), job.design);
      queued.insert(entry.Object.id);
    }
    EXPECT_EQ(queued.size(), 14u);

    const CIdList groups = doc.GetAllGroups();
    EXPECT_EQ(groups.size(), 2u);
    for (const CObjectID& group : job.groups) {
      const CGroupPrintCopies copies = doc.GetGroupPrintCopies(group, -1);
      EXPECT_EQ(copies.PerSubject.size(), 7u);
    }

    for (size_t g = 0; g < job.groups.size(); ++g) {
      EXPECT_EQ(doc.GetGroupVersions(job.groups[g]).Base.PageLayout, job.groupDesign);
      ASSERT_EQ(doc.GetGroupImages(job.groups[g]).size(), 1u);
      EXPECT_EQ(doc.GetGroupImages(job.groups[g]).front().ImageID, job.groupImages[g]);
    }

    ASSERT_EQ(doc.GetAllComposites(), std::vector<CObjectID>{job.composite});
    EXPECT_EQ(doc.GetCompositeVersions(job.composite).base.BlockLayout, job.compositeBlockDesign);
    EXPECT_EQ(doc.GetCompositeItems(job.composite).IncludedSubjects, job.compositeSubjects);
    EXPECT_EQ(job.compositeSubjects.size(), 12u);

    EXPECT_EQ(impl.GetAllOrderKeys(), std::vector<CString>{job.orderKey});
    const COrder order = doc.GetOrder(job.orderKey);
    EXPECT_EQ(order.GetItemKeys().size(), 1u);
    EXPECT_TRUE(doc.FindOrderByItemKey(job.orderKey + u"-1").OrderKey == job.orderKey);
  }

  // The pack design: a pack layout under its title with three frames and three texts.
  static void ExpectDesign(const CSampleJob& job) {
    const DesignHeader header = ReadDesignFileHeader(job.designFile);
    EXPECT_EQ(header.kind, PackLayout);
    EXPECT_EQ(header.Description, job.design);
    std::unique_ptr<CDesign> design = OpenDesign(DesignReference::FromFile(job.designFile));
    ASSERT_TRUE(design);
    CComQIPtr<yvoImage::IImageComposite> items(design->GetImage(false));
    ASSERT_TRUE(items);
    LONG count = 0;
    items->GetItemCount(&count);
    EXPECT_EQ(count, 6);
    // The class photo's and the groups' designs lie beside it, each of its kind under its title.
    const struct {
      CString file, title;
      int32_t kind;
    } others[] = {{job.compositeDesignFile, job.compositeDesign, CompositePage},
                  {job.compositeBlockDesignFile, job.compositeBlockDesign, CompositeBlock},
                  {job.groupDesignFile, job.groupDesign, Group}};
    for (const auto& other : others) {
      const DesignHeader otherHeader = ReadDesignFileHeader(other.file);
      EXPECT_EQ(otherHeader.kind, other.kind) << CStringToUtf8(other.file);
      EXPECT_EQ(otherHeader.Description, other.title);
    }
  }

  velmora::test::TempDir dir;
};

TEST_F(SampleJobTest, JobFileReopensWithEverythingTheBuilderMade) {
  const fs::path file = dir / "sample.voj";
  const CSampleJob job = WriteSampleJobFile(Wide(file));
  EXPECT_TRUE(fs::exists(dir / "sample#templates" / "Sample portrait 8x10.stg"));
  EXPECT_TRUE(fs::exists(dir / "sample#photos" / "IMG_0114.jpg"));
  ExpectDesign(job);

  CTheDocument doc(DOCUMENT_TYPE_VOJ);
  ASSERT_TRUE(doc.OpenDocument(Wide(file), 0));
  ExpectSampleJob(doc, job);
  doc.CloseDocument();
}

TEST_F(SampleJobTest, DatabaseJobReadFromASecondConnection) {
  VELMORA_REQUIRE_MARIADB(conn);
  InitMySqlLibrary();
  auto connect = [&conn] {
    auto server = std::make_shared<sql::MySql>();
    return server->Connect(Wide(conn.host), conn.port, Wide(conn.user), Wide(conn.password),
                           Wide(conn.database))
               ? server
               : nullptr;
  };
  auto writer = connect();
  ASSERT_TRUE(writer);
  const CString name = u"Sample " + MakeRandomCode();
  const CSampleJob job = WriteSampleDatabaseJob(writer, name, Wide(dir.path()));
  EXPECT_TRUE(fs::exists(dir / "templates" / "Sample portrait 8x10.stg"));
  ExpectDesign(job);

  auto reader = connect();
  ASSERT_TRUE(reader);
  CTheDocument doc(DOCUMENT_TYPE_NONE);
  auto backEnd = std::make_shared<CTheDocumentSQL>(reader, &doc);
  doc.SetImpl(backEnd);
  // 0x08: with the job's designs, as the program opens a job.
  ASSERT_TRUE(backEnd->OpenDocument(job.jobPath, 0x08));
  EXPECT_EQ(doc.GetJobName(), name);
  ExpectSampleJob(doc, job);
  backEnd->DeleteJob();
}

class RecordedBoxes : public afx::DialogHook {
 public:
  RecordedBoxes() : m_previous(afx::SetDialogHook(this)) {}
  ~RecordedBoxes() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    texts.push_back(CStringToUtf8(CString(text.c_str())));
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::vector<std::string> texts;

 private:
  afx::DialogHook* m_previous;
};

// The sample job file imported into the job database brings the designs that lie beside it: they
// are copied into the database jobs' design folder, where the job finds them. Without such a
// folder the import names them at once.
TEST_F(SampleJobTest, ImportedJobFileBringsItsDesigns) {
  VELMORA_REQUIRE_MARIADB(conn);
  InitMySqlLibrary();
  const fs::path file = dir / "sample.voj";
  const CSampleJob job = WriteSampleJobFile(Wide(file));
  for (const bool withFolder : {true, false}) {
    SCOPED_TRACE(withFolder ? "with a design folder" : "without");
    fs::remove_all(dir / "templates");
    fs::create_directories(dir / "templates");
    auto server = std::make_shared<sql::MySql>();
    ASSERT_TRUE(server->Connect(Wide(conn.host), conn.port, Wide(conn.user), Wide(conn.password),
                                Wide(conn.database)));
    CTheDocument doc(DOCUMENT_TYPE_NONE);
    auto backEnd = std::make_shared<CTheDocumentSQL>(server, &doc);
    doc.SetImpl(backEnd);
    RecordedBoxes boxes;
    Folders().folder = withFolder ? Wide(dir / "templates") : CString();
    ASSERT_TRUE(CJobTransfer::ImportJobFile(*backEnd, Wide(file), true));
    // The job's registry: the composite page would not find them otherwise.
    CDesigns& designs = backEnd->GetDesigns();
    const struct {
      CString title;
      CDesignSet& set;
    } brought[] = {{job.compositeDesign, designs.CompositePageDesigns()},
                   {job.compositeBlockDesign, designs.CompositeBlockDesigns()},
                   {job.groupDesign, designs.GroupDesigns()}};
    for (const auto& design : brought) {
      EXPECT_EQ(design.set.Contains(design.title), withFolder) << CStringToUtf8(design.title);
      EXPECT_EQ(fs::exists(dir / "templates" / (CStringToUtf8(design.title) + ".stg")), withFolder);
      if (!withFolder && !boxes.texts.empty()) {
        EXPECT_NE(boxes.texts.front().find(CStringToUtf8(design.title)), std::string::npos)
            << boxes.texts.front();
      }
    }
    EXPECT_EQ(boxes.texts.size(), withFolder ? 0u : 1u);
    backEnd->DeleteJob();
  }
  Folders().folder = Wide(dir / "templates");
}

// The tool as a user runs it: a job file and its design, and a usage text for a wrong call.
TEST_F(SampleJobTest, ToolWritesAJobFile) {
  const fs::path file = dir / "first.voj";
  const std::string command = std::string(SAMPLEJOB_PATH) + " '" + file.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << out;
  EXPECT_NE(out.find("14 subjects"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::exists(dir / "first#templates" / "Sample portrait 8x10.stg"));

  FILE* wrong = popen((std::string(SAMPLEJOB_PATH) + " --password x 2>&1").c_str(), "r");
  ASSERT_TRUE(wrong);
  out.clear();
  while (size_t n = fread(buffer, 1, sizeof buffer, wrong)) out.append(buffer, n);
  EXPECT_NE(pclose(wrong), 0);
  EXPECT_NE(out.find("not taken from the command line"), std::string::npos) << out;
}

}  // namespace
