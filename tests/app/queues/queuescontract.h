// The queue slots as every back end answers them, run against each back end's job.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "document/thedocument.h"

// An open job of one back end; ids of subjects, families, folders and images are small numbers
// the job accepts.
class QueueContractJob {
 public:
  virtual ~QueueContractJob() = default;
  virtual CTheDocument& Document() = 0;
  // An object id of the job: the job database looks objects up across jobs, so each job takes
  // ids of its own.
  virtual CString Id(int n) { return CString(std::to_string(n).c_str()); }
};

struct QueueContractBackEnd {
  const char* name;
  // Null when the back end cannot run here (its server is missing); a job it cannot make is a
  // failure it reports itself.
  std::function<std::unique_ptr<QueueContractJob>()> make;
  // The job file keeps an entry as it is given: it neither refuses page kinds or featured
  // families, nor fills the object from the featured subject, nor announces the object of a
  // replaced page on its own.
  bool keepsEntriesAsGiven = false;
};

inline void PrintTo(const QueueContractBackEnd& backEnd, std::ostream* os) { *os << backEnd.name; }

class QueueContract : public ::testing::TestWithParam<QueueContractBackEnd> {
 protected:
  void SetUp() override;
  void TearDown() override;
  CTheDocument& Doc() { return m_job->Document(); }
  CString Id(int n) { return m_job->Id(n); }

  std::unique_ptr<QueueContractJob> m_job;
};
