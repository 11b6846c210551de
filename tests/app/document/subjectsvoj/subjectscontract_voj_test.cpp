// The subjects contract against the job file.
#include "../subjectscontract.h"
#include "subjectsvojfixture.h"

namespace {

class VojContractJob : public SubjectsContractJob {
 public:
  VojContractJob() { job.Open(); }
  CTheDocument& Document() override { return *job.document; }
  CObjectID AddImage(const CString& name) override { return job.AddImage(name); }
  subjectsvoj::JobFile job;
};

SubjectsContractBackEnd VojBackEnd() {
  return {"JobFile", false,
          []() -> std::unique_ptr<SubjectsContractJob> {
            auto job = std::make_unique<VojContractJob>();
            if (!job->job.backEnd || !job->job.backEnd->IsOpen()) return nullptr;
            // The suite starts from a job without subject fields, as a new database job has none.
            job->job.backEnd->SetSubjectFieldSet(CDetailFields());
            job->job.backEnd->SetModified(false);
            return job;
          },
          nullptr};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Voj, SubjectsContractTest, ::testing::Values(VojBackEnd()), SubjectsContractName);
