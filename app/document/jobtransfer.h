// Moving a job between the job database and job files: a database job written into a new job
// file (an export, or the backup taken before a delete), the check that such a file holds the
// job, and a new database job made from a job file.
#pragma once

#include "win32/cstring.h"

class CTheDocumentSQL;

struct CJobFileExportOptions {
  bool includeImages = true;
  // The export dialog's choices. With orders, the file gets the orders, order sets, pre-orders with
  // their payment states and comments, and the identified lookups; a backup always takes them.
  bool includeOrders = false;
  bool includeOffer = false;
};

// Record counts of one job, on either side.
struct CJobRecordCounts {
  int folders = 0;
  int subjects = 0;
  int families = 0;
  int images = 0;
  int orders = 0;
  // Pre-orders with items (rows holding only a payment state or comment are not counted), and
  // subjects' detail values, which job files do not hold yet.
  int preOrders = 0;
  int subjectDetails = 0;
  // Images whose type or name a job file would not give back: it keeps the two image lists, and
  // a name only as the file name of the path.
  int alteredImages = 0;
  friend bool operator==(const CJobRecordCounts&, const CJobRecordCounts&) = default;
};

class CJobTransfer {
 public:
  // Writes the open database job into a job file at `path`. The file is written beside the target
  // and renamed over it only once it is complete, so a failure leaves whatever was there.
  // Failures throw.
  static void ExportToJobFile(CTheDocumentSQL& source, const CString& path,
                              const CJobFileExportOptions& options);

  // The backup taken before the job is deleted: the whole job, images included, written like an
  // export, and put in place only when the written file passes CheckJobFile. False when it does
  // not; other failures throw.
  static bool BackupToJobFile(CTheDocumentSQL& source, const CString& path);

  // Whether the job file at `path` opens and holds the open database job: the same job key and
  // global identifier and the same record counts (images only when `withImages`). Never throws.
  static bool CheckJobFile(CTheDocumentSQL& source, const CString& path, bool withImages);

  // Creates a database job from the job file at `path` and leaves it open in `target`. The job
  // keeps the file's job key and global identifier unless `independent` is set or another
  // database job has them; record keys likewise. False when the file names no job to make.
  static bool ImportJobFile(CTheDocumentSQL& target, const CString& path, bool independent);

  static CJobRecordCounts CountDatabaseRecords(CTheDocumentSQL& source);
  // Opens the file read-only; throws when it is no job file.
  static CJobRecordCounts CountJobFileRecords(const CString& path);

 private:
  static bool WriteJobFile(CTheDocumentSQL& source, const CString& path, const CJobFileExportOptions& options,
                           bool check);
};
