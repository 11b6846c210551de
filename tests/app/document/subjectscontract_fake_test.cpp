// The contract suite against the in-memory back end, once as each kind of job.
#include "fakesubjects.h"
#include "subjectscontract.h"

namespace {

class FakeJob : public SubjectsContractJob {
 public:
  explicit FakeJob(bool database) : m_document(0) {
    auto impl = std::make_shared<CFakeSubjectsBackEnd>(&m_document, database);
    // The document takes the shared pointer, so this plain pointer stays usable for AddImage while
    // the document keeps that implementation.
    m_fake = impl.get();
    m_document.SetImpl(impl);
  }
  CTheDocument& Document() override { return m_document; }
  CObjectID AddImage(const CString& name) override { return m_fake->AddFakeImage(name); }

 private:
  CTheDocument m_document;
  CFakeSubjectsBackEnd* m_fake;
};

SubjectsContractBackEnd FakeBackEnd(bool database) {
  // The null last member leaves available empty, which SetUp takes as able to run, so neither fake
  // is skipped.
  return {database ? "FakeDatabase" : "FakeJobFile", database,
          [database] { return std::make_unique<FakeJob>(database); }, nullptr};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Fake, SubjectsContractTest, ::testing::Values(FakeBackEnd(false), FakeBackEnd(true)),
                         SubjectsContractName);
