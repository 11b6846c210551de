// The subjects contract against the job database.
#include "../subjectscontract.h"
#include "subjectssqlfixture.h"

namespace {

// Sets only the ID and a name derived from it; type and scope keep the defaults of CDetailField.
CDetailField ContractSqlField(const char16_t* id) {
  CDetailField field;
  field.ID = id;
  field.Name = CString(u"Contract ") + id;
  return field;
}

// Adapts the SQL fixture to the interface of the shared suite. It owns the whole job, so the
// connections live as long as the suite holds this object.
class SqlContractJob : public SubjectsContractJob {
 public:
  CTheDocument& Document() override { return *job.document; }
  CObjectID AddImage(const CString& name) override { return job.AddImage(name); }
  SqlSubjectsJob job;
};

SubjectsContractBackEnd SqlBackEnd() {
  return {"Database", true,
          []() -> std::unique_ptr<SubjectsContractJob> {
            // A null result stands for both failures, no database found and a job that couldn't be
            // opened.
            auto found = velmora::test::TestMariaDb();
            if (!found) return nullptr;
            auto job = std::make_unique<SqlContractJob>();
            if (!job->job.Open(*found, "Contract")) return nullptr;
            // A database job keeps values of defined fields only; these are the ones the suite writes.
            CTheDocumentSQL& backEnd = *job->job.backEnd;
            // The lists are copied and extended because HoldDetailFields takes a complete set.
            // Passing just the new fields would drop those the job already has.
            CDetailFields subjects = backEnd.GetDetailFields().fields[CDetailsSettings::FIELDS_SUBJECTS];
            CDetailFields folders = backEnd.GetDetailFields().fields[CDetailsSettings::FIELDS_FOLDERS];
            CDetailFields families = backEnd.GetDetailFields().fields[CDetailsSettings::FIELDS_FAMILIES];
            for (const char16_t* id : {u"F1", u"F9"}) subjects.Add(ContractSqlField(id));
            folders.Add(ContractSqlField(u"FF"));
            families.Add(ContractSqlField(u"FM"));
            backEnd.HoldDetailFields(CDetailsSettings::FIELDS_SUBJECTS, subjects);
            backEnd.HoldDetailFields(CDetailsSettings::FIELDS_FOLDERS, folders);
            backEnd.HoldDetailFields(CDetailsSettings::FIELDS_FAMILIES, families);
            return job;
          },
          [] { return velmora::test::TestMariaDb().has_value(); }};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Sql, SubjectsContractTest, ::testing::Values(SqlBackEnd()), SubjectsContractName);
