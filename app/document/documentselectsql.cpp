// Selection and job switching of the job-database back end: an image, subject or order chosen
// by its identifier, a find dialog or a scanned key opens its job and is selected there.
#include <typeinfo>

#include "core/barcodeevents.h"
#include "core/sql/mysql.h"
#include "document/documentsqlevents.h"
#include "document/documentui.h"
#include "document/imageevents.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"

namespace {

// One set of lookups serves every back end in the process; an entry may be unset and is tested
// before use.
CTheDocumentSQL::SelectionLookups& Lookups() {
  static CTheDocumentSQL::SelectionLookups lookups;
  return lookups;
}

}  // namespace

void CTheDocumentSQL::SetSelectionLookups(SelectionLookups lookups) { Lookups() = std::move(lookups); }

// Makes the given job the open one. Id 0 fails without touching the open job, and the job already
// open succeeds without a reload. Otherwise the old job is closed before the new one opens, so
// after a failed open the old one is gone as well.
bool CTheDocumentSQL::SwitchToJob(int32_t jobId) {
  if (jobId == 0) return false;
  if (m_isOpen) {
    if (jobId == m_jobId) return true;
    CloseDocument();
  }
  ResetJobState();
  if (!OpenDocument(GetJobPathById(jobId), 9)) return false;
  DocumentUi().ShowJobTitle(GetTitle());
  return true;
}

namespace {
// The statement must have one placeholder, for the id, and yield a job id, which the callers pass
// straight to SwitchToJob.
int32_t JobOfRecord(CTheDocumentSQL& backEnd, const char* statementText, const CString& id) {
  auto statement = backEnd.Prepare(statementText, 1);
  statement->Bind(0, sql::Value(id));
  return docsql::ScalarInt(*statement);
}
}  // namespace

bool CTheDocumentSQL::SelectImageById(const CString& imageId) {
  if (!SwitchToJob(JobOfRecord(*this, "SELECT JobID FROM Images WHERE ImageID=?", imageId))) return false;
  ImageSelectEvent selected;
  selected.imageId = imageId;
  Fire(selected);
  // m_jobId names the image's job only after the switch above, so this query must stay behind it.
  auto type = Prepare("SELECT Type FROM Images WHERE ImageID=? AND JobID=?", 2);
  type->Bind(0, sql::Value(imageId));
  type->Bind(1, sql::Value(m_jobId));
  sql::Value typeValue;
  type->Execute()->GetScalar(typeValue);
  // Only a type of -2 leads on to a subject; finding none still counts as success.
  if (!typeValue.IsNull() && typeValue.ToInt() == -2 && Lookups().subjectOfIndividualImage) {
    const CString subject = Lookups().subjectOfIndividualImage(*this, imageId);
    if (!subject.IsEmpty()) Fire(ItemSelectEvent(subject, 3));
  }
  return true;
}

bool CTheDocumentSQL::SelectSubjectById(const CString& subjectId) {
  if (!SwitchToJob(JobOfRecord(*this, "SELECT JobID FROM Subjects WHERE SubjectID=?", subjectId)))
    return false;
  Fire(ItemSelectEvent(subjectId, 2));
  if (Lookups().imageOfSubject) {
    const CString image = Lookups().imageOfSubject(*this, subjectId);
    if (!image.IsEmpty()) {
      // Fired directly instead of through SelectImageById, which could announce a subject again.
      ImageSelectEvent selected;
      selected.imageId = image;
      Fire(selected);
    }
  }
  return true;
}

bool CTheDocumentSQL::SelectOrderByKey(const CString& orderKey) {
  auto statement = Prepare("SELECT JobID FROM Orders WHERE OrderKey=?", 1);
  statement->Bind(0, sql::Value(orderKey.GetString()));
  if (!SwitchToJob(docsql::ScalarInt(*statement))) return false;
  Fire(OrderSelectEvent(orderKey, 2));
  return true;
}

namespace {
// The id the installed lookup answers, or else the one chosen in the find dialog.
bool FindId(const std::function<bool(CTheDocumentSQL&, CString&)>& lookup, CTheDocumentSQL& backEnd,
            CStatementCache& statements, CString& id,
            bool (CDocumentUi::*dialog)(CTheDocumentSQL&, CStatementCache&, CString&)) {
  // An installed lookup replaces the dialog entirely: when it answers false, no dialog opens.
  if (lookup) return lookup(backEnd, id);
  return (DocumentUi().*dialog)(backEnd, statements, id);
}
}  // namespace

bool CTheDocumentSQL::SelectImages() {
  // Connects on demand; a search that answers false leaves the open job as it is.
  if (!m_server->IsConnected() && !ConnectMySql(nullptr)) return false;
  CString id;
  return FindId(Lookups().findImage, *this, *m_statements, id, &CDocumentUi::FindImage) &&
         SelectImageById(id);
}

bool CTheDocumentSQL::SelectObjects() {
  if (!m_server->IsConnected() && !ConnectMySql(nullptr)) return false;
  CString id;
  return FindId(Lookups().findSubject, *this, *m_statements, id, &CDocumentUi::FindSubject) &&
         SelectSubjectById(id);
}

void CTheDocumentSQL::MyEventSink::OnEvent(EventSource*, const Event& event) {
  // The exact type is required, so events derived from BCKeyEvent are ignored too, and the cast
  // below is valid.
  if (typeid(event) != typeid(BCKeyEvent)) return;
  const auto& scanned = static_cast<const BCKeyEvent&>(event);
  CTheDocumentSQL& backEnd = *m_owner;
  if (!backEnd.GetServer().IsConnected() && !ConnectMySql(nullptr)) return;
  auto find = [&](const char* text) {
    auto statement = backEnd.Prepare(text, 1);
    statement->Bind(0, sql::Value(scanned.m_text.GetString()));
    return docsql::ScalarText(*statement);
  };
  bool found = false;
  // Subject keys come first, then image keys, then order keys. The first match decides: if
  // selecting it fails, the later tables are not tried. For an order the scanned key itself is
  // passed on, since SelectOrderByKey looks up by key.
  if (CString subject = find("SELECT SubjectID FROM Subjects WHERE SubjectKey=?"); !subject.IsEmpty())
    found = backEnd.SelectSubjectById(subject);
  else if (CString image = find("SELECT ImageID FROM Images WHERE ImageKey=?"); !image.IsEmpty())
    found = backEnd.SelectImageById(image);
  else if (!find("SELECT OrderID FROM Orders WHERE OrderKey=?").IsEmpty())
    found = backEnd.SelectOrderByKey(scanned.m_text);
  // A key that led nowhere leaves the flag as it was.
  if (found) scanned.m_handled = true;
}
