// The job document: the one object through which the program reaches the open job. It owns
// none of the job's data; it holds one back end and forwards to it.
#pragma once

#include <functional>
#include <memory>

#include "core/eventbus.h"
#include "document/thedocumentimpl.h"

// The document's event source and the back end it relays signals from.
class TheDocumentSignals : public EventSource {
 public:
  ~TheDocumentSignals() override;

  CDocumentSignal fileClosing;
  CDocumentSignal fileClosed;
  CDocumentSignal icmChanged;

  // Drops the old back end's connections, then relays the new one's signals.
  void SetImpl(std::shared_ptr<CTheDocumentImpl> impl);
  const std::shared_ptr<CTheDocumentImpl>& GetImpl() const { return m_impl; }

 protected:
  std::shared_ptr<CTheDocumentImpl> m_impl;

 private:
  void Unrelay();
  int m_relays[3] = {0, 0, 0};
};

// Told about a failure that the user may retry; answers whether to try again.
class OnError {
 public:
  virtual ~OnError() = default;
  virtual bool OnErrorMessage(const CString& text) = 0;
};

// Job kinds: 1 the job database, 2 a job file.
enum { DOCUMENT_TYPE_NONE = 0, DOCUMENT_TYPE_SQL = 1, DOCUMENT_TYPE_VOJ = 2 };

class CTheDocument : public TheDocumentSignals {
 public:
  // Makes the database back end; installed by the job-database subsystem.
  using SqlFactory = std::function<std::shared_ptr<CTheDocumentImpl>(CTheDocument*, bool requireConnection)>;
  static void SetSqlFactory(SqlFactory factory);

  // kind: the back end to start with (1 or 2; anything else none). The preferred kind comes
  // from the "JobTypes" setting.
  explicit CTheDocument(int kind);
  ~CTheDocument() override;

  int GetPreferredType() const { return m_preferredType; }
  int GetDocumentType() const;
  bool SetDocumentType(int kind);
  bool OpenDocument(const CString& path, DWORD flags);
  bool CloseDocument() { return m_impl->CloseDocument(); }
  bool IsOpen() const { return m_impl && m_impl->IsOpen(); }

  // Forwarders.
  bool NewDocument(const char16_t* path, DWORD flags, const CNewJobOptions& options, bool resetDesigns) {
    return m_impl->NewDocument(path, flags, options, resetDesigns);
  }
  bool SaveDocument() { return m_impl->SaveDocument(); }
  bool SaveDocumentAs() { return m_impl->SaveDocumentAs(); }
  bool SaveModified() { return m_impl->SaveModified(); }
  bool CompactDocument() { return m_impl->CompactDocument(); }
  bool SaveCopy(const CString& path) { return m_impl->SaveCopy(path); }
  bool IsModified() { return m_impl->IsModified(); }
  bool IsReadOnly() { return m_impl->IsReadOnly(); }
  bool IsUntitled() { return m_impl->IsUntitled(); }
  CString GetPathName() { return m_impl->GetPathName(); }
  CString GetJobName() { return m_impl->GetJobName(); }
  CString GetTitle() { return m_impl->GetTitle(); }
  CDetailValues GetJobDetails() { return m_impl->GetJobDetails(); }

  // The folder an object lies in, and its label; empty for kinds other than 1, 2, 4 and 6.
  CString GetObjectFolder(const CTypedObjectID& object);
  CString GetObjectString(const CTypedObjectID& object);

  CString GetBackgroundCode(const CString& background) { return m_impl->GetBackgroundCode(background); }
  CObjectID FindBackgroundByKey(const CString& key) { return m_impl->FindBackgroundByKey(key); }
  CComPtr<yvoImage::IRaster> GetBackgroundImage(const CString& background, int size) {
    return m_impl->GetBackgroundImage(background, size);
  }
  // A background picture whose file cannot be found or opened is reported to onError, which
  // may ask for another try; otherwise the answer is none.
  CComPtr<yvoImage::IRaster> GetBackgroundBitmap(const CString& background, OnError& onError);
  std::vector<CObjectID> GetAllComposites() { return m_impl->GetAllComposites(); }
  CObjectID FindCompositeByKey(const CString& key) { return m_impl->FindCompositeByKey(key); }
  CCompositeVersions GetCompositeVersions(const CString& page) { return m_impl->GetCompositeVersions(page); }
  CCompositeSubjectSets GetCompositeSubjectSets(const CString& page) {
    return m_impl->GetCompositeSubjectSets(page);
  }
  CString GetCompositeArrangement(const CString& page) { return m_impl->GetCompositeArrangement(page); }
  void SetCompositeArrangement(const CString& page, const CString& arrangement) {
    m_impl->SetCompositeArrangement(page, arrangement);
  }
  std::vector<CObjectID> GetItemComposites(const CString& subject, bool all) {
    return m_impl->GetItemComposites(subject, all);
  }

  virtual const CDetailFields& GetJobFieldSet();
  virtual const CDetailFields& GetFolderFieldSet();
  virtual const CDetailFields& GetSubjectFieldSet();
  virtual const CDetailFields& GetFamilyFieldSet();
  virtual const CDetailFields& GetImageFieldSet();
  virtual const CDetailTags& GetFolderCodeTags();
  virtual const CDetailTags& GetSubjectCodeTags();
  virtual const CDetailTags& GetFamilyCodeTags();
  virtual const CDetailTags& GetImageCodeTags();
  virtual void SetJobFieldSet(const CDetailFields& fields);
  virtual void SetFolderFieldSet(const CDetailFields& fields);
  virtual void SetSubjectFieldSet(const CDetailFields& fields);
  virtual void SetFamilyFieldSet(const CDetailFields& fields);
  virtual void SetImageFieldSet(const CDetailFields& fields);
  virtual void SetFolderCodeTags(const CDetailTags& tags);
  virtual void SetSubjectCodeTags(const CDetailTags& tags);
  virtual void SetFamilyCodeTags(const CDetailTags& tags);
  virtual void SetImageCodeTags(const CDetailTags& tags);

 private:
  std::shared_ptr<CTheDocumentImpl> MakeImpl(int kind, bool requireConnection);
  int m_preferredType;
};

// True unless the text names a database job ("SQL:" at its start, case-sensitive).
bool IsDatabaseJobPath(const CString& path);
bool IsJobFilePath(const CString& path);
// The preferred job kind for a "JobTypes" value: 0 and 2 the database, 1 and 3 job files.
int PreferredTypeFromJobTypes(int jobTypes);
