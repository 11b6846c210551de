// What the subjects, families and folders of a database job share: each keeps its records, keys,
// labels, detail values and tags in a cache of the same shape, answered and kept in step by the
// code below. What differs between them is passed in: the statements, the record's detail values
// and the events the caller raises afterwards.
#pragma once

#include <memory>
#include <set>

#include "document/detailstext.h"
#include "document/documentdetailssql.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"

namespace docsql {

// The topic's cache of the open job, made on first use and dropped whenever the job state is
// reset (close, refresh, open, switch).
template <class State>
State& TopicState(CTheDocumentSQL& backEnd, std::shared_ptr<State> CTheDocumentSQL::*member,
                  int& resetHandler) {
  if (!resetHandler)
    resetHandler =
        CTheDocumentSQL::AddJobStateResetHandler([member](CTheDocumentSQL& b) { (b.*member).reset(); });
  std::shared_ptr<State>& state = backEnd.*member;
  if (!state) state = std::make_shared<State>();
  return *state;
}

// The cached record, or null when it still has to be read.
template <class State>
const auto* CachedRecord(State& state, const CString& id) {
  auto cached = state.records.find(CObjectID(id));
  return cached != state.records.end() ? &cached->second : nullptr;
}

// The object's record, read once with its detail values: `rest` is the topic's own columns and the
// FROM clause (see ReadDetailedRow), `readRest(record, row, first)` takes those columns.
template <class State, class Record, class ReadRest>
const Record& LoadDetailedRecord(CTheDocumentSQL& backEnd, const DetailTopic& topic, State& state,
                                 CDetailValues Record::*values, const char* rest, const CString& id,
                                 ReadRest readRest) {
  if (const Record* cached = CachedRecord(state, id)) return *cached;
  Record record;
  record.ID = CObjectID(id);
  ReadDetailedRow(backEnd, topic, state.details, rest, id, backEnd.GetDetailFields().fields[topic.fieldSet],
                  record.*values, [&](sql::Result& row, int first) { readRest(record, row, first); });
  return state.records[record.ID] = std::move(record);
}

// The record's stored global id, or the one its identifier gives when none is stored.
template <class Record>
CStringA RecordGid(const Record& record) {
  CStringA gid = record.GID;
  return CObjectID::GetDigestKey(record.ID, gid);
}

// Stores a new key for the object (`query` sets it by id) and keeps a cached record in step.
template <class State>
CString StoreRecordKey(CTheDocumentSQL& backEnd, const char* query, const std::shared_ptr<State>& state,
                       const CString& id) {
  const CString key = StoreNewKey(backEnd, query, id);
  if (state)
    if (auto it = state->records.find(CObjectID(id)); it != state->records.end()) it->second.Key = key;
  return key;
}

// The global id a new object is stored with: its own, else the one its identifier gives, else a
// new one.
template <class Record>
CStringA NewRecordGid(const Record& record) {
  CStringA gid = record.GID;
  if (gid.IsEmpty() && !record.ID.IsEmpty()) CObjectID::GetDigestKey(record.ID, gid);
  if (gid.IsEmpty()) gid = NewObjectGid();
  return gid;
}

// Inserts a new object (`bind` binds the parameters of `query`) together with its detail values and
// label, in one transaction; answers the new identifier.
template <class State, class Bind>
CString InsertObject(CTheDocumentSQL& backEnd, const char* query, int params, Bind bind,
                     const DetailTopic& topic, State& state, const CDetailValues& values,
                     const CString& label) {
  CString id;
  sql::RunTransaction(backEnd.GetServer(), [&] {
    auto insert = backEnd.GetServer().Prepare(query, params);
    bind(*insert);
    insert->Execute();
    id = backEnd.GetLastInsertIdText();
    InsertDetails(backEnd, topic, state.details, values, label);
  });
  return id;
}

// Enters a new object in the cache: at the end of the job's list when that is loaded (to be sorted
// on next use), and its record as stored.
template <class State, class Record>
void CacheNewRecord(State& state, const Record& record, const CObjectID& id, const CString& key,
                    const CStringA& gid) {
  if (state.allLoaded) {
    state.all.push_back(id);
    state.allUnsorted = true;
  }
  Record cached = record;
  cached.ID = id;
  cached.Key = key;
  cached.GID = gid;
  state.records[id] = cached;
}

// The job's objects with the label; `query` takes the job and the label.
template <class State>
CIdList FindByLabel(CTheDocumentSQL& backEnd, State& state, const char* query, const CString& label) {
  if (label.IsEmpty()) return {};
  auto it = state.labels.find(label);
  if (it == state.labels.end()) {
    it = state.labels.emplace(label, std::set<CObjectID>()).first;
    auto statement = backEnd.Prepare(query, 2);
    statement->Bind(0, sql::Value(backEnd.GetJobID()));
    statement->Bind(1, sql::Value(label));
    for (const CObjectID& id : ReadIdList(*statement)) it->second.insert(id);
  }
  return CIdList(it->second.begin(), it->second.end());
}

// After the label was written: the cached record, if any, and the label index.
template <class State>
void KeepLabel(State& state, const CObjectID& id, const CString& label) {
  if (auto it = state.records.find(id); it != state.records.end()) it->second.Label = label;
  for (auto& [text, ids] : state.labels) ids.erase(id);
  if (!label.IsEmpty())
    if (auto it = state.labels.find(label); it != state.labels.end()) it->second.insert(id);
}

// Writes one detail field of the loaded object and keeps its cached values in step. False, and
// nothing written, when the object holds the value already or the job has no such field.
template <class State, class Record>
bool WriteObjectExtra(CTheDocumentSQL& backEnd, const DetailTopic& topic, State& state, const Record& record,
                      CDetailValues Record::*values, const CString& id, const CString& field,
                      const VARIANT& value) {
  if (_variant_t((record.*values).GetValue(field)) == value) return false;
  const CDetailFields& fields = backEnd.GetDetailFields().fields[topic.fieldSet];
  if (!fields.Exists(field)) return false;
  WriteDetailField(backEnd, topic, state.details, id, fields.Lookup(field), value);
  (state.records[CObjectID(id)].*values).SetValue(field, value);
  return true;
}

// Writes all detail values of the object, then keeps its cached values in step; answers the
// fields whose values changed. Nothing is kept when the write throws.
template <class State, class Record>
std::vector<CString> WriteObjectDetails(CTheDocumentSQL& backEnd, const DetailTopic& topic, State& state,
                                        CDetailValues Record::*values, const CString& id,
                                        const CDetailValues& before, const CDetailValues& after) {
  std::vector<CString> changed = WriteAllDetails(backEnd, topic, state.details, id, before, after);
  state.records[CObjectID(id)].*values = after;
  return changed;
}

// The object's tags, read once from `table`; none for no object.
template <class State>
CTagSet CachedTags(CTheDocumentSQL& backEnd, State& state, const char* table, const char* idColumn,
                   const CString& id) {
  if (id.IsEmpty()) return {};
  auto it = state.tags.find(CObjectID(id));
  if (it == state.tags.end())
    it = state.tags.emplace(CObjectID(id), ReadTags(backEnd, table, idColumn, id)).first;
  return it->second;
}

// Stores the object's tags and keeps the cache in step; false, and nothing stored, for no object.
template <class State>
bool StoreTags(CTheDocumentSQL& backEnd, State& state, const char* table, const char* idColumn,
               const CString& id, const CTagSet& tags) {
  if (id.IsEmpty()) return false;
  WriteTags(backEnd, table, idColumn, id, tags);
  state.tags[CObjectID(id)] = tags;
  return true;
}

// The objects whose unique text (the job's unique detail fields of the topic) is `text`. The
// index is built over `all()` with the values `valuesOf(id)` gives, and again after a change.
template <class State, class All, class ValuesOf>
CIdList FindByUniqueText(CTheDocumentSQL& backEnd, const DetailTopic& topic, State& state, All all,
                         ValuesOf valuesOf, const CString& text) {
  if (state.uniqueStale) {
    state.uniqueIds.clear();
    const CDetailFields& fields = backEnd.GetDetailFields().fields[topic.fieldSet];
    for (const CObjectID& id : all()) {
      const CString unique = GetUniqueText(fields, valuesOf(id));
      if (!unique.IsEmpty()) state.uniqueIds.emplace(unique, id);
    }
    state.uniqueStale = false;
  }
  std::set<CObjectID> found;
  auto range = state.uniqueIds.equal_range(text);
  for (auto it = range.first; it != range.second; ++it) found.insert(it->second);
  return CIdList(found.begin(), found.end());
}

}  // namespace docsql
