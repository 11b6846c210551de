// The back-end interface of the job document: every job operation is one virtual slot,
// answered by the job-database back end or the job-file back end.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "com/comdef.h"
#include "com/comptr.h"
#include "core/objectid.h"
#include "document/compositerecords.h"
#include "document/details.h"
#include "document/usagerecord.h"
#include "imaging/yvoimage.h"
#include "win32/cstring.h"

class CTheDocument;
class Event;

// A parameterless notification with any number of listeners; connections are dropped together.
class CDocumentSignal {
 public:
  using Slot = std::function<void()>;
  int Connect(Slot slot);
  void Disconnect(int id);
  void DisconnectAll() { m_slots.clear(); }
  void Emit() const;
  int GetCount() const { return int(m_slots.size()); }

 private:
  std::map<int, Slot> m_slots;
  int m_next = 1;
};

// Options of a new job by name, compared without regard to case.
struct NoCaseLessU16 {
  bool operator()(const CString& a, const CString& b) const { return a.CompareNoCase(b) < 0; }
};
using CNewJobOptions = std::map<CString, _variant_t, NoCaseLessU16>;

// Called by the images topic for each image it reads; stored only.
typedef void (*ImageCallback)(void* context);

class CTheDocumentImpl {
 public:
  explicit CTheDocumentImpl(CTheDocument* document);
  virtual ~CTheDocumentImpl();
  CTheDocumentImpl(const CTheDocumentImpl&) = delete;
  CTheDocumentImpl& operator=(const CTheDocumentImpl&) = delete;

  CTheDocument* GetDocument() const { return m_document; }

  // Signals relayed by the document while this back end is current.
  CDocumentSignal fileClosing;
  CDocumentSignal fileClosed;
  CDocumentSignal icmChanged;

  // Job file and lifecycle, core queries.
  virtual bool NewDocument(const char16_t* path, DWORD flags, const CNewJobOptions& options,
                           bool resetDesigns) = 0;
  virtual bool OpenDocument(const CString& path, DWORD flags) = 0;
  virtual bool Reopen(DWORD flags) = 0;
  virtual bool SaveDocument() { return false; }
  virtual bool SaveDocumentAs() { return false; }
  virtual bool CloseDocument() { return false; }
  virtual bool CompactDocument() { return false; }
  virtual bool DeleteJob() { return false; }
  virtual bool SaveCopy(const CString& path);
  virtual void SetJobActive(bool active);
  virtual void Refresh() {}
  virtual bool SaveModified() = 0;
  virtual bool IsOpen() = 0;
  virtual bool IsUntitled() = 0;
  virtual bool IsReadOnly() = 0;
  virtual bool HeaderFlag() = 0;
  virtual bool IsSaveBlocked() = 0;
  virtual bool IsModified() = 0;
  virtual CString GetFileKey() = 0;
  virtual CString NewJobKey() = 0;
  virtual CString GetJobKey() = 0;
  virtual CStringA GetJobGID() = 0;
  virtual bool GetIndexedImages(int imageType) = 0;
  virtual bool GetPrimaryIsFirst() = 0;
  virtual CString GetPathName() = 0;
  virtual CString GetJobName() = 0;
  virtual CString GetTitle() = 0;
  virtual bool IsDatabaseJob() { return false; }
  virtual bool IsAvailable() { return false; }

  // Record existence, answered by the images, folders, subjects and families topics.
  virtual bool IsValidImage(const CString& id) = 0;
  virtual void SetImageCallback(ImageCallback callback) { m_imageCallback = callback; }
  virtual bool IsValidFolder(const CString& id) = 0;
  virtual bool IsValidItem(const CString& id) = 0;
  virtual bool IsValidFamily(const CString& id) = 0;

  // Where records live (images, folders, subjects, families topics).
  virtual CObjectID GetImageFolder(const CString& image);
  virtual CObjectID GetFolderParent(const CString& folder);
  virtual CObjectID GetItemFolder(const CString& subject);
  virtual CObjectID GetFamilyFolder(const CString& family);
  virtual CString GetFolderLabel(const CString& folder);
  virtual CString GetItemLabel(const CString& subject);
  virtual CString GetFamilyLabel(const CString& family);
  virtual CString GetImageLabel(const CString& image);

  // The details record.
  virtual CDetailsRecord& GetDetailFields() = 0;
  virtual void SetJobFieldSet(const CDetailFields& fields) = 0;
  virtual void SetFolderFieldSet(const CDetailFields& fields) = 0;
  virtual void SetSubjectFieldSet(const CDetailFields& fields) = 0;
  virtual void SetFamilyFieldSet(const CDetailFields& fields) = 0;
  virtual void SetImageFieldSet(const CDetailFields& fields) = 0;
  virtual void SetFolderCodeTags(const CDetailTags& tags) = 0;
  virtual void SetSubjectCodeTags(const CDetailTags& tags) = 0;
  virtual void SetFamilyCodeTags(const CDetailTags& tags) = 0;
  virtual void SetImageCodeTags(const CDetailTags& tags) = 0;
  // The job's own detail values.
  virtual CDetailValues GetJobDetails() = 0;

  // Backgrounds.
  virtual CComPtr<yvoImage::IRaster> GetBackgroundImage(const CString& background, int size);
  virtual CComPtr<yvoImage::IRaster> GetBackgroundBitmap(const CString& background);
  virtual CString GetBackgroundCode(const CString& background);
  virtual CObjectID FindBackgroundByKey(const CString& key);

  // Composites.
  virtual std::vector<CObjectID> GetAllComposites();
  virtual CObjectID FindCompositeByKey(const CString& key);
  virtual CCompositeVersions GetCompositeVersions(const CString& page);
  virtual CCompositeSubjectSets GetCompositeSubjectSets(const CString& page);
  virtual CString GetCompositeArrangement(const CString& page) {
    (void)page;
    return CString();
  }
  virtual void SetCompositeArrangement(const CString& page, const CString& arrangement) {
    (void)page, (void)arrangement;
  }
  virtual std::vector<CObjectID> GetItemComposites(const CString& subject, bool all);

  // Template folder, paths, caches.
  virtual void SetTemplateFolder(const CString& folder) = 0;
  virtual const CString& GetTemplateFolder() = 0;
  virtual void StripPaths() = 0;
  virtual void DropProcessedImages() = 0;
  virtual void ClearGraphicsAndMasks() = 0;

  // Core, usage, freeze.
  virtual int GetOpenCount() { return -1; }
  virtual CUsageRecord GetFirstUsage() { return CUsageRecord(); }
  virtual CUsageRecord GetLastUsage() { return CUsageRecord(); }
  virtual CString GetFirstFolder() { return CString(); }
  virtual CString GetSecondFolder() { return CString(); }
  virtual CString GetThirdFolder() { return CString(); }
  virtual CString GetFourthFolder() { return CString(); }
  virtual void Freeze(int kind);
  virtual bool Unfreeze(int kind);

  // Not virtual: dispatches on the kind (1 folder, 2 subject, 4 family, 6 image).
  bool IsValidObjectID(const CTypedObjectID& id);
  int GetFreezeCount() const { return m_freezeCount; }

 protected:
  // Fires through the document; nothing without one.
  void Fire(const Event& event);

  CTheDocument* m_document;
  int m_freezeCount = 0;
  ImageCallback m_imageCallback = nullptr;
};

// Brackets an operation in one freeze, also when it ends by an exception.
class CFreezeScope {
 public:
  CFreezeScope(CTheDocumentImpl* impl, int kind, bool active);
  ~CFreezeScope();
  CFreezeScope(const CFreezeScope&) = delete;
  CFreezeScope& operator=(const CFreezeScope&) = delete;

 private:
  CTheDocumentImpl* m_impl;
  int m_kind;
  bool m_active;
};
