// The two text columns of a job's rows as a map: the order ids and order-set names the caches
// keep.
#pragma once

#include "core/sql/server.h"
#include "document/thedocumentsql.h"

// Replaces pairs with the rows of text, a statement whose one parameter is the job id; column 0
// is the key, column 1 the value.
template <class Map>
void LoadJobTextPairs(CTheDocumentSQL& backEnd, const char* text, Map& pairs) {
  pairs.clear();
  auto statement = backEnd.Prepare(text, 1);
  statement->Bind(0, sql::Value(backEnd.GetJobID()));
  auto rows = statement->Execute();
  while (rows->Next()) pairs.emplace(rows->GetText(0), rows->GetText(1));
}
