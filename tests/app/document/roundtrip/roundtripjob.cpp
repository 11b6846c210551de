/*
 * Builds a small sample job in a job file or a MySQL-protocol database, then hands back the stored
 * job for tests to compare with what they wrote. Open() must come first, since it creates the
 * writing document and fills the keys that later lookups use. BeforeWriting() then readies a
 * database job for the tests' own writes, and Stored() gives the job as read again. Back() comes
 * after Stored() in a transfer, because it imports the job file that Stored() wrote. A replacement
 * getrandom can feed the whole program a repeatable byte sequence while a job is built.
 */
#include "roundtripjob.h"

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <atomic>
#include <mutex>
#include <random>
#include <stdexcept>

#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "document/jobtransfer.h"
#include "imaging/raster.h"
#include "registry/profile.h"
#include "samplejobbuilder.h"

namespace {

// Tested in getrandom without taking the lock, hence atomic. The generator changes state with each
// draw, so it is touched only under g_randomLock.
std::atomic<bool> g_fixedRandomness{false};
std::mutex g_randomLock;
std::mt19937_64 g_randomSequence;

}  // namespace

// The program's one random source (record keys, identifiers, GUIDs) is this system call; the test
// program answers it itself while the sequence is fixed.
extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  // The raw system call is needed because a call to getrandom here would come straight back to
  // this definition. Its result, including -1 with errno set, passes to the caller unchanged.
  if (!g_fixedRandomness) return syscall(SYS_getrandom, buffer, length, flags);
  std::lock_guard<std::mutex> guard(g_randomLock);
  auto* out = static_cast<unsigned char*>(buffer);
  // One 64-bit draw is spent on each byte and its top eight bits are kept, so the stream does not
  // depend on how requests are split: two calls for 8 bytes give the same 16 bytes as one call for
  // 16.
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(g_randomSequence() >> 56);
  return static_cast<ssize_t>(length);
}

// Seeding happens under the lock and before the flag goes up, so no caller can draw from an
// unseeded generator. Each construction restarts the sequence. The flag is no counter: the first
// destructor to run ends the fixed sequence, so keep one object alive at a time.
FixedRandomness::FixedRandomness() {
  std::lock_guard<std::mutex> guard(g_randomLock);
  g_randomSequence.seed(20270315);
  g_fixedRandomness = true;
}

FixedRandomness::~FixedRandomness() { g_fixedRandomness = false; }

namespace {

// QGuiApplication keeps referring to argc and argv for its whole life, so they are static like the
// application itself. The first call creates it and later calls return the same object.
QGuiApplication& Gui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

CString Wide(const std::string& text) { return CStringFromUtf8(text); }
CString Wide(const std::filesystem::path& path) { return CString(path.u16string().c_str()); }

// Turns a failed step into an exception whose text names it. Open() reports through `failure` and
// a false result instead.
void Require(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(step);
}

// A job file names its fields by the ids it is given; the job database numbers them itself.
CDetailFields Fields(bool database,
                     std::initializer_list<std::pair<const char16_t*, const char16_t*>> fields) {
  CDetailFields set;
  for (const auto& [id, name] : fields) {
    CDetailField field;
    // For {u"31", u"First name"} a job file gets id 31 and the name, while a database set gets the
    // name alone. Tests therefore ask FieldId() for the id instead of assuming one.
    if (!database) field.ID = id;
    field.Name = name;
    set.Add(field);
  }
  return set;
}

const CDetailFields& FieldSetOf(CTheDocument& doc, int kind) {
  switch (kind) {
    case RoundTripJob::kJob:
      return doc.GetJobFieldSet();
    case RoundTripJob::kFolder:
      return doc.GetFolderFieldSet();
    case RoundTripJob::kSubject:
      return doc.GetSubjectFieldSet();
    case RoundTripJob::kFamily:
      return doc.GetFamilyFieldSet();
    default:
      return doc.GetImageFieldSet();
  }
}

}  // namespace

// There is no default case, so a compiler that checks enum switches can point out a new way that
// lacks a name.
const char* WayName(RoundTripWay way) {
  switch (way) {
    case RoundTripWay::JobFile:
      return "job file reopened";
    case RoundTripWay::Database:
      return "database job on a second connection";
    case RoundTripWay::FieldSetsChanged:
      return "database job after its field sets changed";
    case RoundTripWay::TransferToFile:
      return "database job transferred to a job file";
    case RoundTripWay::TransferBack:
      return "job file transferred back to the database";
  }
  return "?";
}

CComPtr<yvoImage::IRaster> RoundTripJob::Plain(int width, int height, QColor colour) {
  CComPtr<yvoImage::IRaster> raster;
  CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, yvoImage::IID_IRaster,
                   reinterpret_cast<void**>(&raster));
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(colour);
  yvoImage::CRaster::FromInterface(raster)->SetPixels(picture);
  return raster;
}

// Database jobs are deleted and job files are marked unmodified before closing, so no unsaved
// change is left to deal with. Under the Database way the reader and the writer stand for one
// stored job, so its deletion can be requested twice. Exceptions are dropped because one leaving a
// destructor would end the program.
RoundTripJob::~RoundTripJob() {
  for (auto* doc : {&imported, &reader}) {
    if (!*doc || !(*doc)->GetImpl() || !(*doc)->IsOpen()) continue;
    try {
      if ((*doc)->GetImpl()->IsDatabaseJob())
        (*doc)->GetImpl()->DeleteJob();
      else if (auto* voj = dynamic_cast<CTheDocumentVOJ*>((*doc)->GetImpl().get()))
        voj->SetModified(false), (*doc)->CloseDocument();
    } catch (...) {
    }
  }
  if (document && document->GetImpl() && document->IsOpen()) {
    try {
      if (Database())
        Impl().DeleteJob();
      else if (auto* voj = dynamic_cast<CTheDocumentVOJ*>(&Impl()))
        voj->SetModified(false), document->CloseDocument();
    } catch (...) {
    }
  }
  // Documents go before the connections they were given, which is also the order the members' own
  // destruction would follow.
  imported.reset();
  reader.reset();
  document.reset();
}

// For a database way `found` must not be null, as it is dereferenced; the job-file way ignores it.
bool RoundTripJob::Open(RoundTripWay onWay, const velmora::test::MariaDbConnection* found,
                        const std::string& fileName, const std::filesystem::path& folder) {
  Gui();
  dir = folder.empty() ? temporary.path() : folder;
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  WriteProfileInt(u"Settings", u"FileOnNew", 0);
  RegisterSampleJobServices();
  way = onWay;
  filePath = Wide(dir / fileName);
  const bool database = Database();
  if (database) {
    InitMySqlLibrary();
    // Copied before connect() runs, because the lambda reads its settings from this member.
    conn = *found;
    auto connect = [this] {
      auto s = std::make_shared<sql::MySql>();
      return s->Connect(Wide(conn.host), conn.port, Wide(conn.user), Wide(conn.password), Wide(conn.database))
                 ? s
                 : nullptr;
    };
    // Documents on `second` share no connection with the writer, so what they read has come
    // through the server.
    server = connect();
    second = connect();
    if (!server || !second) return failure = "no connection", false;
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
    document->SetImpl(std::make_shared<CTheDocumentSQL>(server, document.get()));
    if (!Impl().NewDocument((u"Round trip " + MakeRandomCode()).GetString(), 0, {}, true))
      return failure = "no new database job", false;
  } else {
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_VOJ);
    CNewJobOptions options;
    options[u"FileKey"] = _variant_t(u"RNDTRP22");
    if (!document->NewDocument(filePath.GetString(), 0, options, true))
      return failure = "no new job file", false;
  }
  CTheDocument& doc = *document;
  CTheDocumentImpl& impl = Impl();

  // The ids differ between kinds (1, 21, 31 to 33, 41, 51), so in a job file a value filed under
  // the wrong kind carries an id that the kind's set does not have.
  doc.SetJobFieldSet(Fields(database, {{u"1", u"Season"}}));
  doc.SetFolderFieldSet(Fields(database, {{u"21", u"Room"}}));
  doc.SetSubjectFieldSet(
      Fields(database, {{u"31", u"First name"}, {u"32", u"Last name"}, {u"33", u"Grade"}}));
  doc.SetFamilyFieldSet(Fields(database, {{u"41", u"Phone"}}));
  doc.SetImageFieldSet(Fields(database, {{u"51", u"Expression"}}));

  // Parents come first, since each later call takes the id of an earlier record. These ids hold
  // for this document alone; the keys gathered below are what the reading side uses.
  const CObjectID school = impl.AddFolderWithDetails(CString(), u"School", CDetailValues());
  const CObjectID room = impl.AddFolderWithDetails(school, u"Room 9", CDetailValues());
  const CObjectID ann = impl.AddItemWithDetails(room, u"Ann", CDetailValues());
  const CObjectID bob = impl.AddItemWithDetails(room, u"Bob", CDetailValues());
  const CObjectID set = impl.AddFamilySetNamed(u"Siblings");
  const CObjectID family = impl.AddFamilyWithDetails(set, room, u"Lee", CDetailValues());
  keys.school = impl.EnsureFolderKey(school);
  keys.room = impl.EnsureFolderKey(room);
  // A key the subject already has is kept, and one is assigned only when it is empty.
  keys.ann = impl.GetItemKey(ann).IsEmpty() ? impl.SetItemKey(ann) : impl.GetItemKey(ann);
  keys.bob = impl.GetItemKey(bob).IsEmpty() ? impl.SetItemKey(bob) : impl.GetItemKey(bob);
  keys.family = impl.EnsureFamilyKey(family);

  std::filesystem::create_directories(dir / "photos");
  auto photograph = [&](const char* name, int number, QColor colour) {
    const CString file = Wide(dir / "photos" / name);
    const QImage picture = MakeSamplePhotograph(number, colour, u"Round trip", 48, 60);
    picture.save(QString::fromUtf16(file.GetString(), file.GetLength()), "JPEG", 90);
    return ImportSamplePhotograph(impl, file, picture);
  };
  const CObjectID portrait = photograph("ann.jpg", 1, Qt::darkRed);
  const CObjectID classImage = photograph("room.jpg", 2, Qt::darkGreen);
  impl.MatchImageToItem(impl.GetImageMatch(portrait), ann);
  impl.MatchImageToFolder(impl.GetImageMatch(classImage), room);
  keys.portrait = impl.EnsureImageKey(portrait);
  keys.classImage = impl.EnsureImageKey(classImage);

  const CObjectID group =
      impl.AddGroup(room, {u"Room 9 group", CString()}, CGroupVersions(), CGroupCopies(), CGroupImages());
  keys.group = impl.EnsureGroupKey(group);
  CompositeItemLists members;
  // Bob is in the same room but left out, so a reading side that returned the whole room would
  // give a different list.
  members.IncludedSubjects = {ann};
  const CObjectID composite = impl.AddComposite({u"Class photo", CString()}, members, CCompositeVersions());
  keys.composite = impl.EnsureCompositeKey(composite);
  // No order is created here; the key is chosen for a test that adds one. A job file gets
  // RT-ORDER001, a database job a random ending. keys.fileless also stays empty in Open().
  keys.orderKey = u"RT-" + (database ? MakeRandomCode() : CString(u"ORDER001"));
  return true;
}

void RoundTripJob::BeforeWriting() {
  if (!Database()) return;
  CTheDocumentImpl& impl = Impl();
  const CObjectID ann = Subject(Doc(), keys.ann);
  const CObjectID room = Folder(Doc(), keys.room);
  const CObjectID family = Family(Doc(), keys.family);
  // Reads and writes that make the back end keep its statements of each detail topic.
  impl.SetItemDetails(ann, impl.GetItemDetails(ann));
  // As with the subject above, the values go back just as they were read, so both the read and the
  // write run while the details keep their content.
  impl.SetFolderDetails(room, impl.GetFolderDetails(room));
  impl.SetFamilyDetails(family, impl.GetFamilyDetails(family));
  if (way != RoundTripWay::FieldSetsChanged) return;
  // A field in front of each set, the others kept: the kept statements' columns no longer
  // match the fields.
  auto grow = [&](int kind, const char16_t* name, auto set) {
    CDetailFields fields;
    CDetailField added;
    added.Name = name;
    // With the new field in front, every kept field moves by one: First name goes from position 0
    // to 1 and Grade from 2 to 3. A statement still bound to the old positions would then mix up
    // the values.
    fields.Add(added);
    const CDetailFields& held = FieldSetOf(Doc(), kind);
    for (int i = 0; i < held.GetCount(); ++i) fields.Add(held.GetAt(i));
    ((Doc()).*set)(fields);
  };
  // The kind and the setter must name the same topic. All five setters fit the call, so the
  // compiler would not notice a mismatched pair.
  grow(kSubject, u"Nickname", &CTheDocument::SetSubjectFieldSet);
  grow(kFolder, u"Teacher", &CTheDocument::SetFolderFieldSet);
  grow(kFamily, u"Street", &CTheDocument::SetFamilyFieldSet);
  grow(kImage, u"Lighting", &CTheDocument::SetImageFieldSet);
  grow(kJob, u"Photographer", &CTheDocument::SetJobFieldSet);
}

CString RoundTripJob::SaveAndClose() {
  auto* voj = dynamic_cast<CTheDocumentVOJ*>(&Impl());
  // The cast gives null for a database job, so calling this in a database way throws here before
  // anything is saved.
  Require(voj && voj->SaveDocument(), "the job file was not saved");
  Require(document->CloseDocument(), "the job file did not close");
  return filePath;
}

CTheDocument& RoundTripJob::Stored() {
  if (way == RoundTripWay::JobFile) {
    SaveAndClose();
    Require(document->OpenDocument(filePath, 0), "the job file did not reopen");
    return *document;
  }
  auto& writer = dynamic_cast<CTheDocumentSQL&>(Impl());
  // Pending pictures are written out until none is reported, since neither the second connection
  // nor the transfer should start while image writes are still waiting in the writer.
  while (writer.FlushPendingImageWrite()) {
  }
  if (way == RoundTripWay::Database || way == RoundTripWay::FieldSetsChanged) {
    reader = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
    // The back end takes a pointer to its document, so the document has to exist first.
    auto other = std::make_shared<CTheDocumentSQL>(second, reader.get());
    reader->SetImpl(other);
    Require(other->OpenDocument(writer.GetPathName(), 0x08), "the database job did not open");
    return *reader;
  }
  // The backup taken before a delete holds the whole job; a refused backup is a finding of its
  // own, and the export then shows what did come across.
  if (!CJobTransfer::BackupToJobFile(writer, filePath)) {
    // A refused backup does not throw: the counts of both sides go into `failure` and reading
    // continues with the exported file. Callers must check `failure` even when Stored() returns
    // normally.
    CJobFileExportOptions whole;
    whole.includeOrders = whole.includeOffer = true;
    CJobTransfer::ExportToJobFile(writer, filePath, whole);
    const CJobRecordCounts held = CJobTransfer::CountJobFileRecords(filePath);
    const CJobRecordCounts expected = CJobTransfer::CountDatabaseRecords(writer);
    auto counts = [](const CJobRecordCounts& c) {
      return std::to_string(c.folders) + " folders, " + std::to_string(c.subjects) + " subjects, " +
             std::to_string(c.families) + " families, " + std::to_string(c.images) + " images, " +
             std::to_string(c.orders) + " orders, " + std::to_string(c.preOrders) + " pre-orders, " +
             std::to_string(c.subjectDetails) + " subjects with details, " + std::to_string(c.alteredImages) +
             " altered images";
    };
    failure = "the backup was refused: the file holds " + counts(held) + "; the job " + counts(expected);
  }
  reader = std::make_unique<CTheDocument>(DOCUMENT_TYPE_VOJ);
  Require(reader->OpenDocument(filePath, 0), "the transferred job file did not open");
  return *reader;
}

CTheDocument& RoundTripJob::Back() {
  if (reader && reader->IsOpen()) {
    // The reader still has the transfer file open from Stored(). Clearing the modified mark keeps
    // the close from having changes to save into the file about to be imported.
    if (auto* voj = dynamic_cast<CTheDocumentVOJ*>(reader->GetImpl().get())) voj->SetModified(false);
    reader->CloseDocument();
  }
  // The job goes, as after its backup, so the import keeps its keys.
  Require(Impl().DeleteJob(), "the database job was not deleted");
  // From here on the job lives in this document; the writer's job has been deleted, so later reads
  // must use the returned reference.
  imported = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
  auto target = std::make_shared<CTheDocumentSQL>(second, imported.get());
  imported->SetImpl(target);
  Require(CJobTransfer::ImportJobFile(*target, filePath, false), "the job file was not imported");
  return *imported;
}

CObjectID RoundTripJob::Folder(CTheDocument& doc, const CString& key) {
  return doc.GetImpl()->FindFolderByKey(key);
}
CObjectID RoundTripJob::Subject(CTheDocument& doc, const CString& key) {
  return doc.GetImpl()->FindItemByKey(key);
}
CObjectID RoundTripJob::Family(CTheDocument& doc, const CString& key) {
  return doc.GetImpl()->FindFamilyByKey(key);
}
CObjectID RoundTripJob::Image(CTheDocument& doc, const CString& key) {
  return doc.GetImpl()->FindImageByKey(key);
}
// Looks sets up by exact name and returns the first match, or an empty id when there is none.
// Queue() and OrderSet() work the same way.
CObjectID RoundTripJob::FamilySet(CTheDocument& doc, const CString& name) {
  for (const CObjectID& set : doc.GetImpl()->GetFamilySets())
    if (doc.GetImpl()->GetFamilySetName(set) == name) return set;
  return CObjectID();
}
CObjectID RoundTripJob::Queue(CTheDocument& doc, const CString& name) {
  for (const CObjectID& queue : doc.GetImpl()->GetQueueNames())
    if (doc.GetImpl()->GetQueueName(queue) == name) return queue;
  return CObjectID();
}
CObjectID RoundTripJob::OrderSet(CTheDocument& doc, const CString& name) {
  for (const CObjectID& set : doc.GetImpl()->GetOrderSets())
    if (doc.GetImpl()->GetOrderSetName(set) == name) return set;
  return CObjectID();
}
// Gives an empty string when the kind has no field of that name. First name yields 31 in the job
// file built by Open(), and whatever id the database assigned otherwise.
CString RoundTripJob::FieldId(CTheDocument& doc, int kind, const CString& name) {
  const CDetailFields& fields = FieldSetOf(doc, kind);
  return fields.HasField(name) ? CString(fields.GetField(name).ID) : CString();
}
