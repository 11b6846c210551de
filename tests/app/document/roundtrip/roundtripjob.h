// One job with a record of every kind, built through the document on either back end, and the
// ways it is read back: the job file saved, closed and reopened; the database job from a second
// connection, also after its field sets changed; and the database job written to a job file and
// imported again. Records are found again by their keys and names, since a transfer numbers
// them anew.
#pragma once

#include <QColor>
#include <filesystem>
#include <memory>
#include <string>

#include "core/sql/mysql.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "support/testsupport.h"

enum class RoundTripWay {
  JobFile,           // save, close, reopen
  Database,          // a second connection
  FieldSetsChanged,  // a second connection, after the writer's field sets changed under kept statements
  TransferToFile,    // the database job's backup file
  TransferBack,      // that file imported as a new database job
};

const char* WayName(RoundTripWay way);

// While one lives, every random byte of this program (record keys, identifiers) comes from one
// fixed sequence, so two builds of a job give the same job.
class FixedRandomness {
 public:
  FixedRandomness();
  ~FixedRandomness();
};

// What the reading side resolves records by.
struct RoundTripKeys {
  CString school, room;  // folders: the room lies in the school
  CString ann, bob;      // subjects of the room
  CString family;        // in the set "Siblings"
  CString portrait;      // Ann's image
  CString classImage;    // the room's image
  CString fileless;      // an image whose picture has no file
  CString group, composite;
  CString orderKey;
};

class RoundTripJob {
 public:
  ~RoundTripJob();
  // Builds the base records; false with the reason in `failure`.
  // The job file and photographs go into `folder` when one is given.
  bool Open(RoundTripWay way, const velmora::test::MariaDbConnection* conn, const std::string& fileName,
            const std::filesystem::path& folder = {});
  CTheDocument& Doc() { return *document; }
  CTheDocumentImpl& Impl() { return *document->GetImpl(); }
  bool Database() const { return way != RoundTripWay::JobFile; }
  // Before the cases write: the database ways keep statements of every detail topic, and the
  // field-set way then changes every field set under them.
  void BeforeWriting();
  // The job as stored, read the way of this job; throws with the step that failed. A transfer
  // reads the file first, and Back() then the imported job.
  CTheDocument& Stored();
  CTheDocument& Back();
  // Saves and closes the job file (the job-file way); its path.
  CString SaveAndClose();

  // Id of a record in the reading document.
  CObjectID Folder(CTheDocument& doc, const CString& key);
  CObjectID Subject(CTheDocument& doc, const CString& key);
  CObjectID Family(CTheDocument& doc, const CString& key);
  CObjectID Image(CTheDocument& doc, const CString& key);
  CObjectID FamilySet(CTheDocument& doc, const CString& name);
  CObjectID Queue(CTheDocument& doc, const CString& name);
  CObjectID OrderSet(CTheDocument& doc, const CString& name);
  CString FieldId(CTheDocument& doc, int kind, const CString& name);

  static CComPtr<yvoImage::IRaster> Plain(int width, int height, QColor colour);

  RoundTripWay way = RoundTripWay::JobFile;
  std::string failure;
  RoundTripKeys keys;
  CString filePath;  // the job file, or the transfer's file
  velmora::test::TempDir temporary;
  std::filesystem::path dir;
  velmora::test::MariaDbConnection conn;
  std::shared_ptr<sql::MySql> server, second;
  std::unique_ptr<CTheDocument> document, reader, imported;
  // Kinds for FieldId: the detail topics.
  enum { kJob, kFolder, kSubject, kFamily, kImage };
};
