// The print run as the print loop walks it: the run's subject and package walks, its selected
// subjects and its grouping, behind the output library's interface.
#pragma once

#include <functional>
#include <memory>

#include "output/printloop.h"
#include "shell/bundrix.h"

class CBundrixPrintWalk : public CPrintRunWalk {
 public:
  explicit CBundrixPrintWalk(CBundrix& run) : m_run(run) {}

  bool StreamSubjects(SubjectStream& stream) override;
  bool StreamPackages(const CString& subject, ItemStream& stream) override;
  bool HasPackages(const CString& subject) override { return m_run.HasPackages(subject); }
  std::vector<CString> GetSelectedSubjects() override { return m_run.GetSelectedSubjects(); }
  int GetSortMode() override;
  std::shared_ptr<CInfoSource> GetSubjectInfo(const CString& subject) override;

  // Makes the subject's info source for the sink's batch; none without it.
  std::function<std::shared_ptr<CInfoSource>(const CString& subject)> subjectInfo;

  // The print run's settings in the form the loop reads.
  static PrintRunOptions Options();

 private:
  CBundrix& m_run;
};
