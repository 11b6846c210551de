// The offer and the product list travelling between a database job and a job file.
#pragma once

class CTheDocumentSQL;
class CTheDocumentVOJ;

namespace docoffers {
void CopyOfferToJobFile(CTheDocumentSQL& source, CTheDocumentVOJ& file);
// The offer is stored under the database job's season, workspace and account.
void StoreOfferFromJobFile(CTheDocumentVOJ& file, CTheDocumentSQL& target);
}  // namespace docoffers
