/*
 * Carries a job's offer and ordered products between the database back end and the job-file back
 * end. Towards the file both are overwritten unconditionally; towards the database each is stored
 * only if the file has something to give, so an invalid offer or an empty product list leaves the
 * database job's own untouched.
 */
#include "document/offers/offertransfer.h"

#include "core/sql/server.h"
#include "document/documentvoj.h"
#include "document/thedocumentsql.h"

void docoffers::CopyOfferToJobFile(CTheDocumentSQL& source, CTheDocumentVOJ& file) {
  file.offer = source.GetOffer();
  file.products = source.GetOrderedProducts();
  // Set because the offer was assigned directly to the field.
  file.packageCacheStale = true;
}

void docoffers::StoreOfferFromJobFile(CTheDocumentVOJ& file, CTheDocumentSQL& target) {
  const COffer offer = file.GetOffer();
  if (offer.Valid) {
    auto scope = target.Prepare(
        "SELECT s.SeasonKey,w.WorkspaceKey,a.AccountKey FROM Jobs j LEFT JOIN Seasons s ON "
        "s.SeasonID=j.SeasonID "
        "LEFT JOIN Workspaces w ON w.WorkspaceID=j.WorkspaceID LEFT JOIN Accounts a ON "
        "a.AccountID=j.AccountID "
        "WHERE j.JobID=?",
        1);
    scope->Bind(0, sql::Value(target.GetJobID()));
    auto rows = scope->Execute();
    CString keys[3];
    // Without a matching job row the three keys stay empty strings and the offer is still stored.
    if (rows->Next())
      for (int i = 0; i < 3; ++i) keys[i] = rows->GetText(i);
    target.SetOffer(offer, keys[0], keys[1], keys[2]);
  }
  const CProducts products = file.GetOrderedProducts();
  if (!products.IsEmpty()) target.SaveProducts(products);
}
