// The job database's own answers of the document topics: the notes of the job's row (NULL for none)
// and the job fields of its season, workspace, account and offer.
#include "com/comdef.h"
#include "core/sql/server.h"
#include "core/sql/value.h"
#include "document/thedocumentsql.h"

CString CTheDocumentSQL::GetJobNotes() {
  auto statement = Prepare("SELECT Notes FROM Jobs WHERE JobID=? ", 1);
  statement->Bind(0, sql::Value(m_jobId));
  auto result = statement->Execute();
  sql::Value notes;
  if (result->Next()) result->GetValue(0, &notes);
  return notes.ToString();
}

void CTheDocumentSQL::SetJobNotes(const CString& notes) {
  auto statement = Prepare("UPDATE Jobs SET Notes=? WHERE JobID=?", 2);
  statement->Bind(0, sql::Value(notes));
  statement->Bind(1, sql::Value(m_jobId));
  statement->Execute();
}

bool CTheDocumentSQL::LookupJobField(LPCWSTR name, VARIANT* value, int request) {
  CString text;
  if (request == 0 && name && LookupJobField(CString(name), text)) {
    _variant_t answer(text.GetString());
    HRESULT hr = VariantCopy(value, &answer);
    if (FAILED(hr)) _com_issue_error(hr);
    return true;
  }
  return CTheDocumentImpl::LookupJobField(name, value, request);
}
