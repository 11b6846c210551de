/*
 * Lets the print loop walk a print run through the output library's own stream types. Each walk
 * wraps the caller's stream in a short-lived adapter, hands that to the run and returns the run's
 * answer. The sort mode and the options are translated from the run's sort and from the shared
 * settings when asked for.
 */
#include "shell/bundrixprintwalk.h"

namespace {

// Passes the target's answer back unchanged, so the run sees the caller's own true or false for
// each subject and folder.
class BundrixPrintSubjects : public CBundrix::SUBJECT_STREAM {
 public:
  explicit BundrixPrintSubjects(CPrintRunWalk::SubjectStream& target) : m_target(target) {}
  bool OnSubject(const CString& subject) override { return m_target.OnSubject(subject); }
  bool OnFolder(const CString& folder) override { return m_target.OnFolder(folder); }

 private:
  CPrintRunWalk::SubjectStream& m_target;
};

class BundrixPrintItems : public CBundrix::PACKAGE_STREAM {
 public:
  explicit BundrixPrintItems(CPrintRunWalk::ItemStream& target) : m_target(target) {}
  bool OnItem(int kind, const CString& key, int count, int version) override {
    return m_target.OnItem(kind, key, count, version);
  }

 private:
  CPrintRunWalk::ItemStream& m_target;
};

}  // namespace

bool CBundrixPrintWalk::StreamSubjects(SubjectStream& stream) {
  BundrixPrintSubjects adapter(stream);
  return m_run.StreamSubjects(adapter);
}

bool CBundrixPrintWalk::StreamPackages(const CString& subject, ItemStream& stream) {
  BundrixPrintItems adapter(stream);
  return m_run.StreamPackages(subject, adapter);
}

// Only the first sort key counts here; further keys do not show in the result.
int CBundrixPrintWalk::GetSortMode() {
  const CItemsSort& sort = m_run.GetSubjectsSort();
  return int(sort.keys[0].Type);
}

// An unset std::function would throw when called, so without a maker the answer is null.
std::shared_ptr<CInfoSource> CBundrixPrintWalk::GetSubjectInfo(const CString& subject) {
  return subjectInfo ? subjectInfo(subject) : nullptr;
}

// Reads the class-wide settings, so no run is needed. The two settings named Order fill the fields
// named After.
PrintRunOptions CBundrixPrintWalk::Options() {
  const CBundrix::Settings& settings = CBundrix::GetSettings();
  PrintRunOptions options;
  options.subjectStripInclude = settings.subjectStripInclude;
  options.subjectStripAll = settings.subjectStripAll;
  options.subjectStripAfter = settings.subjectStripOrder;
  options.subjectStrip = settings.subjectStrip;
  options.folderHeaderInclude = settings.folderHeaderInclude;
  options.folderHeaderAfter = settings.folderHeaderOrder;
  options.folderHeader = settings.folderHeader;
  return options;
}
