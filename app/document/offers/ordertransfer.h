// The orders part of moving a job between the job database and job files: orders, order sets,
// pre-orders with their payment states and comments, and identified lookups.
#pragma once

#include <cstdint>
#include <map>

#include "core/objectid.h"
#include "win32/cstring.h"

class CTheDocumentSQL;
class CTheDocumentVOJ;

namespace ordertransfer {

// The database job's orders topic into the job file's memory; the file's save writes it.
void CopyOrdersToJobFile(CTheDocumentSQL& db, CTheDocumentVOJ& file);

// What a job file holds of the counted records.
int32_t CountJobFileOrders(CTheDocumentVOJ& file);
int32_t CountJobFilePreOrders(CTheDocumentVOJ& file);

// The new database records of the file's folders, subjects and families, and the keys the
// subjects were given, as an import made them.
struct CImportedRecords {
  std::map<CObjectID, int32_t> folders, subjects, families;
  std::map<CString, CString> subjectKeys, familyKeys, folderKeys;
};

// Inside the import's transaction: order sets, customers and pre-orders with their payment
// states and comments. Returns the file's pre-order ids mapped to the new ones.
std::map<CObjectID, CString> StorePreOrders(CTheDocumentSQL& db, CTheDocumentVOJ& file,
                                            const CImportedRecords& records);
// After the transaction: the orders (through the back end's own processing) and the lookups.
void StoreOrders(CTheDocumentSQL& db, CTheDocumentVOJ& file, const CImportedRecords& records,
                 const std::map<CObjectID, CString>& preOrders);

}  // namespace ordertransfer
