/*
 * Builds one sample job, on disk or in a database, and hands it to a test case with the ids of
 * what it holds. Open starts the services, empties the case's folder and takes one of two routes:
 * a database job is filled by Build each time, while a job file is built once per process and then
 * copied. Cases change the job through its document and call Again to read it back from storage.
 * The destructor closes the job and deletes it if it is in a database.
 */
#include "contractjob.h"

#include <QGuiApplication>
#include <QImage>

#include "designs/designs.h"
#include "document/documentruntime.h"
#include "imaging/raster.h"
#include "registry/profile.h"

namespace {

QGuiApplication& Gui() {
  // QGuiApplication keeps references to argc and argv for as long as it lives, so these are static
  // like the application itself.
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

CString Wide(const std::string& text) { return CStringFromUtf8(text); }
CString Wide(const std::filesystem::path& path) { return CString(path.u16string().c_str()); }

// The design folders as the program's settings give them: the database jobs' folder is the
// current job's, so its pack design is found as it is in a lab.
class ContractDesignFolders : public DesignFolderSettings {
 public:
  std::vector<CString> GetDesignFolders(bool databaseJob) const override {
    // The folder is read at each call, so Open can point it at another case's templates without
    // registering the settings again.
    return databaseJob ? std::vector<CString>{folder} : std::vector<CString>{};
  }
  bool MonitorTemplatePaths() const override { return false; }
  CString folder;
};

ContractDesignFolders& DesignFolders() {
  static ContractDesignFolders folders;
  // The static's initialiser runs on the first call only, so the settings are registered and
  // monitoring is started once per process. What is registered is the address of a static object,
  // which outlives every case.
  static const bool started = [] {
    SetDesignFolderSettings(&folders);
    StartDesignMonitoring();
    return true;
  }();
  (void)started;
  return folders;
}

}  // namespace

CComPtr<yvoImage::IRaster> ContractJob::Plain(int width, int height, QColor colour) {
  CComPtr<yvoImage::IRaster> raster;
  CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, yvoImage::IID_IRaster,
                   reinterpret_cast<void**>(&raster));
  // RGB32 carries no alpha, so the picture is opaque whatever the colour's own alpha.
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(colour);
  yvoImage::CRaster::FromInterface(raster)->SetPixels(picture);
  return raster;
}

// The reading document goes first, then the job itself. A database job is deleted while it is
// still open, so it does not stay on the server; a job file just has its modified flag cleared
// before closing. A document that never got an implementation or never opened is only released.
ContractJob::~ContractJob() {
  reader.reset();
  if (document && document->GetImpl() && document->IsOpen()) {
    if (database)
      Impl().DeleteJob();
    else if (auto* voj = dynamic_cast<CTheDocumentVOJ*>(&Impl()))
      voj->SetModified(false);
    document->CloseDocument();
  }
  document.reset();
}

namespace {

// A new field of a job file takes the id it is given; the job database numbers its fields itself,
// and a given id would name a field of another set or job there.
CObjectID NewFieldIdFor(bool database, const char16_t* id) { return database ? CObjectID() : CObjectID(id); }

}  // namespace

namespace {
int liveDirs = 0;
}  // namespace

// The index is the number of directories alive before this one: a lone case gets "case0", a second
// one made while it lives gets "case1", and once both are gone the next gets "case0" again. Cases
// run one after another therefore share a path.
ContractDir::ContractDir() : index(liveDirs++) {
  static const velmora::test::TempDir process;
  folder = process / ("case" + std::to_string(index));
}

ContractDir::~ContractDir() { --liveDirs; }

void ContractDir::Empty() const {
  std::filesystem::remove_all(path());
  std::filesystem::create_directories(path());
}

namespace {

// Kept apart from the case folders, because Empty wipes those at the start of each case.
const std::filesystem::path& MasterFolder() {
  static const velmora::test::TempDir master;
  return master.path();
}

ContractFixture& Master() {
  static ContractFixture master;
  return master;
}

void StartServices() {
  Gui();
  // The key is set before the first profile write, so that the value lands under the tests' own
  // key.
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  WriteProfileInt(u"Settings", u"FileOnNew", 0);
  RegisterSampleJobServices();
}

}  // namespace

// The connection is read for a database job only and must not be null there. On failure the comma
// expression stores the reason in failure and yields false.
bool ContractJob::Open(bool onDatabase, const velmora::test::MariaDbConnection* found) {
  StartServices();
  database = onDatabase;
  dir.Empty();
  DesignFolders().folder = Wide(dir / "templates");
  if (!database) return OpenJobFileCopy();

  InitMySqlLibrary();
  conn = *found;
  auto connect = [this] {
    auto s = std::make_shared<sql::MySql>();
    return s->Connect(Wide(conn.host), conn.port, Wide(conn.user), Wide(conn.password), Wide(conn.database))
               ? s
               : nullptr;
  };
  // The first connection carries the job under test; the second is kept for Again, which reads the
  // job as another client would.
  server = connect();
  second = connect();
  if (!server || !second) return failure = "no connection", false;
  document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
  document->SetImpl(std::make_shared<CTheDocumentSQL>(server, document.get()));
  if (!Impl().NewDocument((u"Contract " + MakeRandomCode()).GetString(), 0, {}, true))
    return failure = "no new database job", false;
  Build();
  return true;
}

// The job file is built once per process and copied for each case into the same folder, so the
// copy is the job as built, saved and opened again. A job beside the case's own is built afresh,
// with ids of its own.
bool ContractJob::OpenJobFileCopy() {
  // Set only after the copy to the master folder succeeds, so a build that fails is tried again by
  // the next case.
  static bool made = false;
  const CString file = Wide(dir / "contract.voj");
  if (!made || dir.Beside()) {
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_VOJ);
    if (!document->NewDocument(file.GetString(), 0, {}, true)) return failure = "no new job file", false;
    Build();
    if (dir.Beside()) return true;
    if (!Impl().SaveDocument()) return failure = "the job file was not saved", false;
    document->CloseDocument();
    // Assigns just the ContractFixture part. Later cases take it back in place of calling Build,
    // and it stays valid because they open a copy of the same job.
    Master() = *this;
    std::filesystem::copy(dir.path(), MasterFolder(), std::filesystem::copy_options::recursive);
    made = true;
  } else {
    static_cast<ContractFixture&>(*this) = Master();
    std::filesystem::copy(
        MasterFolder(), dir.path(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  }
  if (!document) document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_VOJ);
  if (!document->OpenDocument(file.GetString(), 0)) return failure = "the job file copy did not open", false;
  return true;
}

void ContractJob::Build() {
  CSampleJobSettings settings;
  // Two subjects in each folder are what the indexes below rely on.
  settings.subjectsPerFolder = 2;
  settings.photoFolder = Wide(dir / "photos");
  settings.templateFolder =
      database ? Wide(dir / "templates") : SampleJobTemplateFolder(document->GetPathName());
  job = BuildSampleJob(*document, settings);
  job.jobPath = document->GetPathName();
  folderA = job.folders[0];
  folderB = job.folders[1];
  subjectA = job.subjects[0][0];
  subjectB = job.subjects[0][1];
  subjectC = job.subjects[1][0];
  subjectD = job.subjects[1][1];

  CTheDocumentImpl& impl = Impl();
  familyA = impl.AddFamilyWithDetails(CString(), folderA, u"Archer", CDetailValues());
  familyB = impl.AddFamilyWithDetails(CString(), folderB, u"Castellanos", CDetailValues());
  // The families cross the folders: Archer has subject A from the first folder and C from the
  // second, Castellanos has D, and B belongs to no family.
  impl.AddFamilyMember(familyA, subjectA);
  impl.AddFamilyMember(familyA, subjectC);
  impl.AddFamilyMember(familyB, subjectD);

  folderImage = ImportSamplePhotograph(impl, Wide(dir / "photos" / "class.jpg"),
                                       MakeSamplePhotograph(40, Qt::darkCyan, u"Class 4A"));
  impl.MatchImageToFolder(impl.GetImageMatch(folderImage), folderA);
  SetSamplePose(impl, folderImage, u"Class");
  familyImage = ImportSamplePhotograph(impl, Wide(dir / "photos" / "family.jpg"),
                                       MakeSamplePhotograph(50, Qt::darkYellow, u"Archer"));
  impl.MatchImageToFamily(impl.GetImageMatch(familyImage), familyA);
  SetSamplePose(impl, familyImage, u"Family");

  // One field of the job's own for each topic whose details the cases read.
  const auto addField = [&](const char16_t* id, const char16_t* name, auto set, auto get) {
    CDetailField field;
    field.ID = NewFieldIdFor(database, id);
    field.Name = name;
    CDetailFields fields;
    fields.Add(field);
    ((*document).*set)(fields);
    // The id is looked up by name, which gives the right one whether it was passed in or assigned
    // by the database.
    return ((*document).*get)().GetField(name).ID;
  };
  imageField =
      addField(u"11", u"Expression", &CTheDocument::SetImageFieldSet, &CTheDocument::GetImageFieldSet);
  folderField = addField(u"21", u"Room", &CTheDocument::SetFolderFieldSet, &CTheDocument::GetFolderFieldSet);
  familyField = addField(u"31", u"Phone", &CTheDocument::SetFamilyFieldSet, &CTheDocument::GetFamilyFieldSet);

  mask = impl.AddMask(Plain(40, 50, QColor(128, 128, 128)), u"oval.png");
  background = impl.AddBackgroundImage(Plain(16, 16, Qt::blue), u"Blue", nullptr);
  // Only the first image gets a mask, background, marks and details; the others stay as the sample
  // job made them.
  const CObjectID first = job.images[0];
  OnImages(impl, [&](auto& images) {
    images.SetImageMask(first, mask);
    images.SetImageMaskOn(first, true);
    images.SetImageBackground(first, background);
    images.SetImageBackgroundOn(first, true);
    images.SetImageMarks(first, CImageMark{0.2, true}, CImageMark{0.9, true}, CImageMark{});
    CDetailValues values;
    values.SetValue(imageField, _variant_t(u"Smile"));
    images.SetImageDetails(first, values);
  });
}

// A job file is saved, closed and reopened in the same document. A database job stays open in its
// writer and is opened a second time in a new reader, so the next call ends the life of the
// document returned before. Failures throw, since the returned reference cannot report them.
CTheDocument& ContractJob::Again() {
  if (!database) {
    auto* voj = dynamic_cast<CTheDocumentVOJ*>(&Impl());
    if (!voj->SaveDocument()) throw std::runtime_error("the job file was not saved");
    voj->CloseDocument();
    if (!document->OpenDocument(job.jobPath, 0)) throw std::runtime_error("the job file did not reopen");
    return *document;
  }
  // Image edits and slides of matches reach the database a tick later; the second connection sees
  // them once written.
  auto& writer = dynamic_cast<CTheDocumentSQL&>(Impl());
  // Repeats until no image write is left, then the remaining writes are flushed; opening the
  // reader earlier could show it old data.
  while (writer.FlushPendingImageWrite()) {
  }
  writer.FlushPendingWrites();
  reader = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
  auto other = std::make_shared<CTheDocumentSQL>(second, reader.get());
  reader->SetImpl(other);
  // 0x08: with the job's designs, as the program opens a job.
  if (!other->OpenDocument(job.jobPath, 0x08)) throw std::runtime_error("the database job did not open");
  return *reader;
}
