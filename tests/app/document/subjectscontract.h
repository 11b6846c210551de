// The contract that both back ends keep for subjects, folders, families and image matches:
// results, failures and the order of events. Each back end's tests instantiate the suite with a
// job of their own, e.g.
//   INSTANTIATE_TEST_SUITE_P(JobFile, SubjectsContractTest, ::testing::Values(MyBackEnd()),
//                            SubjectsContractName);
// and compile subjectscontract.cpp into their test program. Where the back ends differ, the
// suite expects the job database's answer when database is set and the job file's otherwise.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/eventbus.h"
#include "document/thedocument.h"

// One open, empty job of the back end under test.
class SubjectsContractJob {
 public:
  virtual ~SubjectsContractJob() = default;
  virtual CTheDocument& Document() = 0;
  // An individual image, added the back end's own way after the others, with its unmatched entry.
  virtual CObjectID AddImage(const CString& name) = 0;
};

struct SubjectsContractBackEnd {
  std::string name;
  bool database = false;
  std::function<std::unique_ptr<SubjectsContractJob>()> open;
  // False where the back end cannot run here (no test database server): the suite skips.
  std::function<bool()> available;
};

// Names the back end in test output rather than its bytes.
inline void PrintTo(const SubjectsContractBackEnd& backEnd, std::ostream* out) { *out << backEnd.name; }

std::string SubjectsContractName(const ::testing::TestParamInfo<SubjectsContractBackEnd>& info);

// The names of the events the document raised, in order, with their ids where they carry any.
class ContractEventLog : public EventSink {
 public:
  void OnEvent(EventSource* source, const Event& event) override;
  std::vector<std::string> Take();
  std::vector<std::string> events;
};

class SubjectsContractTest : public ::testing::TestWithParam<SubjectsContractBackEnd> {
 protected:
  void SetUp() override;
  void TearDown() override;
  CTheDocumentImpl& Impl() { return *job->Document().GetImpl(); }
  CTheDocument& Doc() { return job->Document(); }
  bool Database() const { return GetParam().database; }

  std::unique_ptr<SubjectsContractJob> job;
  ContractEventLog log;
};
