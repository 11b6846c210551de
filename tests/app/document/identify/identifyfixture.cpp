/*
 * Prepares the job, detail columns and rows that the identification tests work on, and turns
 * back-end events and search results into strings they can compare. Set-up opens the job, extends
 * the details tables and then registers the log with the document; tear-down removes it before the
 * base fixture cleans up. Events are appended to one text in order of arrival, so a test clears
 * that text before the call it wants to check. The helpers that add folders and subjects return
 * the new id as text, ready to be joined into further SQL.
 */
#include "identifyfixture.h"

// The order-processing fixture, built after this file in the same unit, uses MakeRandomCode.
#include "document/documentruntime.h"
#include "document/offers/orderidentifyevents.h"
#include "document/offers/orderprocessingevents.h"
#include "document/subjectevents.h"
#include "orders/orderevents.h"

// The checks are independent rather than chained, so an event that matches several types adds an
// entry for each of them.
void IdentifyEventLog::OnEvent(EventSource*, const Event& event) {
  if (auto* queue = dynamic_cast<const QueueRemoveEvent*>(&event))
    log += "queue " + CStringToUtf8(queue->QueueID) + " " + CStringToUtf8(queue->PageID) + ";";
  if (auto* identified = dynamic_cast<const OrderItemIdentifiedEvent*>(&event))
    log += "identified " + CStringToUtf8(identified->OrderKey) + " " +
           CStringToUtf8(identified->OrderItemKey) + " " + std::to_string(identified->Status) + " " +
           std::to_string(identified->Kind) + " " + CStringToUtf8(identified->ID) + ";";
  if (auto* retouch = dynamic_cast<const ObjectRetouchChangeEvent*>(&event))
    log += "retouch " + std::to_string(retouch->Object.kind) + " " + CStringToUtf8(retouch->Object.id) + ";";
  if (auto* subject = dynamic_cast<const ChangeItemEvent*>(&event))
    log += "subject " + CStringToUtf8(subject->subjectId) + ";";
  if (auto* family = dynamic_cast<const ChangeFamilyEvent*>(&event))
    log += "family " + CStringToUtf8(family->familyId) + ";";
  if (auto* folder = dynamic_cast<const ChangeFolderEvent*>(&event))
    log += "folder " + CStringToUtf8(folder->folderId) + ";";
  // Compares the exact type: a dynamic_cast would also log "items;" for classes derived from
  // ItemEvent.
  if (typeid(event) == typeid(ItemEvent)) log += "items;";
  if (auto* changed = dynamic_cast<const OrderItemChangedEvent*>(&event))
    log +=
        "itemchanged " + CStringToUtf8(changed->OrderKey) + " " + CStringToUtf8(changed->OrderItemKey) + ";";
  if (dynamic_cast<const ProcessOrdersBeginEvent*>(&event)) log += "begin;";
  if (dynamic_cast<const ProcessOrdersEndEvent*>(&event)) log += "end;";
}

void IdentifySqlTest::SetUp() {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  // Set only after the job has opened. GoogleTest runs TearDown even when SetUp stops early, and a
  // derived TearDown needs to know whether the database can be used.
  opened = true;
  AddDetailColumns(*server);
  // Registered last, so events from opening the job do not reach the log.
  document->AddSink(&log);
}

void IdentifySqlTest::TearDown() {
  // The document may be null when SetUp stopped early. The log is a member of this fixture, so it
  // is taken off before the base tear-down deals with the document.
  if (document) document->RemoveSink(&log);
  OrderProcSqlTest::TearDown();
}

// Runs for every test; IF NOT EXISTS makes the repeated calls harmless.
void IdentifySqlTest::AddDetailColumns(sql::Server& server) {
  server.Execute(
      "ALTER TABLE SubjectDetails ADD COLUMN IF NOT EXISTS IdfLast VARCHAR(64) NULL, ADD COLUMN IF NOT "
      "EXISTS "
      "IdfFirst VARCHAR(64) NULL, ADD COLUMN IF NOT EXISTS IdfNumber VARCHAR(64) NULL");
  server.Execute("ALTER TABLE FamilyDetails ADD COLUMN IF NOT EXISTS IdfNumber VARCHAR(64) NULL");
  server.Execute("ALTER TABLE FolderDetails ADD COLUMN IF NOT EXISTS IdfNumber VARCHAR(64) NULL");
}

void IdentifySqlTest::AddField(int fieldSet, int special, const std::string& name) {
  // The name is bound rather than joined into the text, so a name with backticks or quotes is
  // stored exactly as given. Parameter positions count from 0.
  auto statement =
      server->Prepare("INSERT INTO Fields (JobID,FieldSet,Name,Type,Special) VALUES (?,?,?,0,?)", 4);
  statement->Bind(0, sql::Value(backEnd->GetJobID()));
  statement->Bind(1, sql::Value(int32_t(fieldSet)));
  statement->Bind(2, sql::Value(name));
  statement->Bind(3, sql::Value(int32_t(special)));
  statement->Execute();
}

std::string IdentifySqlTest::AddFolder(const std::string& name, const std::string& parent) {
  // The parent is inserted without quotes: it is either an id or the default word NULL, which
  // makes a folder without a parent.
  Exec("INSERT INTO Folders (JobID,Name,ParentID) VALUES ({job},'" + name + "'," + parent + ")");
  return LastId();
}

std::string IdentifySqlTest::AddNamedSubject(const std::string& key, const std::string& last,
                                             const std::string& first, const std::string& number,
                                             const std::string& folder) {
  // The last name, first name and number are SQL fragments: callers pass 'Smith' with its quotes,
  // or NULL without them. The folder is an id.
  Exec("INSERT INTO Subjects (JobID,SubjectKey,FolderID) VALUES ({job},'{tag}" + key + "'," + folder + ")");
  const std::string id = LastId();
  Exec("INSERT INTO SubjectDetails (SubjectID,IdfLast,IdfFirst,IdfNumber) VALUES (" + id + "," + last + "," +
       first + "," + number + ")");
  return id;
}

// Each entry begins with the numeric kind, as in "2/7:Smith, John". The iterator is used up
// afterwards.
std::string IdentifySqlTest::Walk(COrderItemIdentifyIterator& iterator) {
  std::string text;
  while (iterator.Next()) {
    const CTypedObjectID current = iterator.Current();
    text += (text.empty() ? "" : "|") + std::to_string(current.kind) + "/" + CStringToUtf8(current.id) + ":" +
            CStringToUtf8(iterator.Description());
  }
  return text;
}

// Takes ownership, so the search and its result are released on return.
std::string IdentifySqlTest::Ids(std::unique_ptr<COrderItemIdentifyIterator> iterator) {
  std::string text;
  while (iterator->Next()) text += (text.empty() ? "" : ",") + CStringToUtf8(iterator->Current().id);
  return text;
}
