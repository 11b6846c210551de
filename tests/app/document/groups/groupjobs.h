// A job of either kind for the group-page tests: a job file in a temporary folder, or a fresh
// database job on the test server, with the events of the group topic recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <typeindex>
#include <vector>

#include "../subjectssql/subjectssqlfixture.h"
#include "document/documentvoj.h"
#include "document/thedocument.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace grouptest {

class GroupEventLog : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    if (dynamic_cast<const GroupEvent*>(&event)) kinds.emplace_back(typeid(event));
  }
  std::vector<std::type_index> kinds;
};

// A page's names: rows of entries, each {type, text or subject}.
inline CGroupNames Names(std::initializer_list<std::initializer_list<CGroupNames::Name>> rows) {
  CGroupNames names;
  for (const auto& row : rows) {
    const int r = names.AddRow(u"", 0);
    for (const CGroupNames::Name& name : row) names.AddName(r, name);
  }
  return names;
}
inline CGroupNames::Name Typed(const char16_t* text) { return {CGroupNames::NAME_TEXT, text, {}, {}, {}}; }
inline CGroupNames::Name Subject(const CString& id) {
  return {CGroupNames::NAME_SUBJECT, {}, CObjectID(id), {}, {}};
}
inline CGroupNames::Name Place() { return {}; }

inline CGroupImages Images(std::initializer_list<CObjectID> ids) {
  CGroupImages images;
  for (const CObjectID& id : ids) images.push_back(CGroupImage{id, u"", CObjectID()});
  return images;
}

class VojGroupJob {
 public:
  static constexpr bool kDatabase = false;
  bool Open() {
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    WriteProfileInt(u"Settings", u"FileOnNew", 0);
    file = dir / "groups.voj";
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
    job = std::make_shared<CTheDocumentVOJ>(document.get());
    document->SetImpl(job);
    return job->NewDocument(CString(file.u16string().c_str()).GetString(), 0, CNewJobOptions(), true);
  }
  void Close() {
    if (job) job->CloseDocument();
    job.reset();
    document.reset();
  }
  CTheDocumentImpl& Impl() { return *job; }
  // A job-file page needs no real image.
  CObjectID Image(const char16_t* name) { return CObjectID(CString(u"img-") + name); }

  velmora::test::TempDir dir;
  std::filesystem::path file;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<CTheDocumentVOJ> job;
};

class SqlGroupJob {
 public:
  static constexpr bool kDatabase = true;
  bool Open(const velmora::test::MariaDbConnection& conn) { return sql.Open(conn, "Groups"); }
  void Close() {}
  CTheDocumentImpl& Impl() { return *sql.backEnd; }
  CObjectID Image(const char16_t* name) { return sql.AddImage(name); }

  SqlSubjectsJob sql;
  std::unique_ptr<CTheDocument>& document = sql.document;
};

}  // namespace grouptest
