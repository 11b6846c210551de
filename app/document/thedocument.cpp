/*
 * Implements the document object as a thin layer over one replaceable back end: a job file or the
 * job database. OpenDocument and SetDocumentType choose the kind, MakeImpl builds it, and SetImpl
 * installs it and relays its three signals to the document's own listeners. Control also flows
 * upward: a back end calls Fire, which drops the kept subject labels and then raises the event on
 * the document. Nearly all the forwarding here uses m_impl without a null test, so a back end has
 * to be installed first. The base back end supplies defaults, many of which throw, for operations
 * a concrete back end may lack.
 */
#include "document/thedocument.h"

#include <stdexcept>

#include "com/comdef.h"
#include "core/myexception.h"
#include "document/documentevents.h"
#include "document/documentvoj.h"
#include "document/imageslist.h"
#include "imaging/yvoimage.h"
#include "registry/profile.h"
#include "win32/resources.h"

namespace {
constexpr UINT IDS_BACKGROUND_ACCESS = 917;
const ResourceTableRegistrar g_documentStrings({
    {IDS_BACKGROUND_ACCESS, u"Cannot access background image file %1!s!"},
});

// A function-local static is built on first use, so a factory can be installed during another
// file's static initialisation, whatever order the files are initialised in.
CTheDocument::SqlFactory& SqlFactoryRef() {
  static CTheDocument::SqlFactory factory;
  return factory;
}
}  // namespace

// The returned id is the only handle to the slot; keep it for Disconnect. Ids come from a rising
// counter, so one that was disconnected is not handed out again to a later listener.
int CDocumentSignal::Connect(Slot slot) {
  int id = m_next++;
  m_slots.emplace(id, std::move(slot));
  return id;
}

void CDocumentSignal::Disconnect(int id) { m_slots.erase(id); }

void CDocumentSignal::Emit() const {
  // A copy, so a listener may disconnect while it runs.
  auto copy = m_slots;
  // Working on the copy also fixes who is called: a listener disconnected during this round still
  // runs in it if its turn had not come, and one connected during it waits for the next Emit.
  for (auto& entry : copy) entry.second();
}

CTheDocumentImpl::CTheDocumentImpl(CTheDocument* document) : m_document(document) {}

CTheDocumentImpl::~CTheDocumentImpl() = default;

bool CTheDocumentImpl::SaveCopy(const CString&) { return false; }

namespace {
// Operations whose topic subsystem has not supplied its implementation.
[[noreturn]] void TopicMissing() { _com_issue_error(E_NOTIMPL); }
}  // namespace

// Each of these throws a COM error carrying E_NOTIMPL instead of answering an empty value, so a
// caller can tell an unsupported operation from one that found nothing. Because TopicMissing is
// noreturn, the bodies need no return statement.
CObjectID CTheDocumentImpl::GetImageFolder(const CString&) { TopicMissing(); }
CString CTheDocumentImpl::GetFolderLabel(const CString&) { TopicMissing(); }
CString CTheDocumentImpl::GetItemLabel(const CString&) { TopicMissing(); }
// This test and the three after it compare one stored number, so at most one of them is true for
// an image; a preference outside 0 to 3 makes all four false.
bool CTheDocumentImpl::IsImagePreference0(const CString& image) {
  return GetImageRecord(image).GetPreference() == 0;
}
bool CTheDocumentImpl::IsImagePreference1(const CString& image) {
  return GetImageRecord(image).GetPreference() == 1;
}
bool CTheDocumentImpl::IsImagePreference2(const CString& image) {
  return GetImageRecord(image).GetPreference() == 2;
}
bool CTheDocumentImpl::IsImagePreference3(const CString& image) {
  return GetImageRecord(image).GetPreference() == 3;
}
bool CTheDocumentImpl::UseNewestImageFile(const CString&) { TopicMissing(); }
void CTheDocumentImpl::SetPackageList(const CPackages&) { TopicMissing(); }
CComPtr<yvoImage::IRaster> CTheDocumentImpl::GetBackgroundImage(const CString&, int) { TopicMissing(); }
CComPtr<yvoImage::IRaster> CTheDocumentImpl::GetBackgroundBitmap(const CString&) { TopicMissing(); }
CString CTheDocumentImpl::GetBackgroundCode(const CString&) { TopicMissing(); }
CObjectID CTheDocumentImpl::FindBackgroundByKey(const CString&) { TopicMissing(); }
std::vector<CObjectID> CTheDocumentImpl::GetAllComposites() { TopicMissing(); }
CObjectID CTheDocumentImpl::FindCompositeByKey(const CString&) { TopicMissing(); }
CCompositeVersions CTheDocumentImpl::GetCompositeVersions(const CString&) { TopicMissing(); }
CCompositeSubjectSets CTheDocumentImpl::GetCompositeSubjectSets(const CString&) { TopicMissing(); }
std::vector<CObjectID> CTheDocumentImpl::GetItemComposites(const CString&, const CString&) { TopicMissing(); }
std::vector<CObjectID> CTheDocumentImpl::GetItemCompositesAllTypes(const CString&) { TopicMissing(); }
CObjectID CTheDocumentImpl::AddComposite(const CCompositeDescription&, const CompositeItemLists&,
                                         const CCompositeVersions&) {
  TopicMissing();
}
void CTheDocumentImpl::RemoveComposite(const CString&) { TopicMissing(); }
CString CTheDocumentImpl::EnsureCompositeKey(const CString&) { TopicMissing(); }
CString CTheDocumentImpl::SetCompositeKey(const CString&) { TopicMissing(); }
CString CTheDocumentImpl::GetCompositeKey(const CString&) { TopicMissing(); }
CCompositeDescription CTheDocumentImpl::GetCompositeDescription(const CString&) { TopicMissing(); }
void CTheDocumentImpl::SetCompositeDescription(const CString&, const CCompositeDescription&) {
  TopicMissing();
}
CompositeItemLists CTheDocumentImpl::GetCompositeItems(const CString&) { TopicMissing(); }
void CTheDocumentImpl::SetCompositeItems(const CString&, const CompositeItemLists&) { TopicMissing(); }
void CTheDocumentImpl::SetCompositeVersions(const CString&, const CCompositeVersions&) { TopicMissing(); }
void CTheDocumentImpl::SetCompositeTweaks(const CCompositeVersionRef&, CComPtr<IUnknown>, CComPtr<IUnknown>,
                                          CComPtr<IUnknown>, CComPtr<IUnknown>) {
  TopicMissing();
}
void CTheDocumentImpl::ApplyCompositeTweaks(const CCompositeVersionRef&, CComPtr<IUnknown>,
                                            CComPtr<IUnknown>) {
  TopicMissing();
}
bool CTheDocumentImpl::HasCompositeTweaks(const CCompositeVersionRef&) { TopicMissing(); }
void CTheDocumentImpl::ClearCompositeTweaks(const CCompositeVersionRef&) { TopicMissing(); }
// Does nothing, unlike the throwing defaults above, so it can be called on a back end that has no
// use for the notice.
void CTheDocumentImpl::SetJobActive(bool) {}

// The labels go before the event is raised, so a listener that asks for a label while handling it
// gets a newly made one. Without a document the event is dropped.
void CTheDocumentImpl::Fire(const Event& event) {
  if (!m_document) return;
  // What the job fires may change a label.
  m_document->ForgetItemLabels();
  m_document->Fire(event);
}

// Freezes nest and only the outermost pair raises events: Freeze, Freeze, Unfreeze, Unfreeze takes
// the count 1, 2, 1, 0 and fires on the first and last call. The count rises before the event goes
// out, so a listener that freezes again does not fire a second one. The kind is ignored here.
void CTheDocumentImpl::Freeze(int) {
  if (m_freezeCount++ == 0 && m_document) Fire(FileFreezeEvent());
}

// True only for the call that brings the count back to zero. Each call must match an earlier
// Freeze: the count has no lower bound, and the next Freeze fires only when it starts from exactly
// zero.
bool CTheDocumentImpl::Unfreeze(int) {
  if (--m_freezeCount != 0) return false;
  if (m_document) Fire(FileUnfreezeEvent());
  return true;
}

// An unknown kind throws here, whereas GetObjectFolder and GetObjectString answer an empty text
// for it.
bool CTheDocumentImpl::IsValidObjectID(const CTypedObjectID& id) {
  switch (id.kind) {
    case OBJECT_KIND_FOLDER:
      return IsValidFolder(id.id);
    case OBJECT_KIND_SUBJECT:
      return IsValidItem(id.id);
    case OBJECT_KIND_FAMILY:
      return IsValidFamily(id.id);
    case OBJECT_KIND_IMAGE:
      return IsValidImage(id.id);
    default:
      throw std::invalid_argument("Invalid object type in IsValidObjectID()");
  }
}

// An inactive scope never touches impl, neither here nor in the destructor. For an active one the
// back end must outlive the scope.
CFreezeScope::CFreezeScope(CTheDocumentImpl* impl, int kind, bool active)
    : m_impl(impl), m_kind(kind), m_active(active) {
  if (m_active) m_impl->Freeze(m_kind);
}

CFreezeScope::~CFreezeScope() {
  if (m_active) m_impl->Unfreeze(m_kind);
}

// The relay slots capture this object, and the back end is shared and may outlive it, so they have
// to be disconnected before it goes.
TheDocumentSignals::~TheDocumentSignals() { Unrelay(); }

// The positions in m_relays must match those SetImpl fills: closing, closed, colour change. The
// back end itself stays installed.
void TheDocumentSignals::Unrelay() {
  if (!m_impl) return;
  m_impl->fileClosing.Disconnect(m_relays[0]);
  m_impl->fileClosed.Disconnect(m_relays[1]);
  m_impl->icmChanged.Disconnect(m_relays[2]);
  m_relays[0] = m_relays[1] = m_relays[2] = 0;
}

// Installing the back end already in place changes nothing, which lets OpenDocument call this
// every time. Null is accepted and leaves the document without one.
void TheDocumentSignals::SetImpl(std::shared_ptr<CTheDocumentImpl> impl) {
  if (impl == m_impl) return;
  Unrelay();
  m_impl.reset();
  if (impl) {
    try {
      m_relays[0] = impl->fileClosing.Connect([this] { fileClosing.Emit(); });
      m_relays[1] = impl->fileClosed.Connect([this] { fileClosed.Emit(); });
      m_relays[2] = impl->icmChanged.Connect([this] { icmChanged.Emit(); });
    } catch (...) {
      // m_impl is already empty at this point, so Unrelay could not reach relays that did connect.
      // Dropping every listener of the new back end ensures none keeps a pointer to this object;
      // the document is left with no back end.
      impl->fileClosing.DisconnectAll();
      impl->fileClosed.DisconnectAll();
      impl->icmChanged.DisconnectAll();
      throw;
    }
  }
  m_impl = std::move(impl);
}

// A text shorter than four characters is compared whole, so an empty path counts as a job file.
bool IsDatabaseJobPath(const CString& path) { return path.Left(4) == CString(u"SQL:"); }
bool IsJobFilePath(const CString& path) { return !IsDatabaseJobPath(path); }

int PreferredTypeFromJobTypes(int jobTypes) {
  switch (jobTypes) {
    case 0:
    case 2:
      return DOCUMENT_TYPE_SQL;
    case 1:
    case 3:
      return DOCUMENT_TYPE_VOJ;
    default:
      return DOCUMENT_TYPE_NONE;
  }
}

void CTheDocument::SetSqlFactory(SqlFactory factory) { SqlFactoryRef() = std::move(factory); }

CTheDocument::CTheDocument(int kind)
    : m_preferredType(PreferredTypeFromJobTypes(int(GetProfileIntW(u"Settings", u"JobTypes", 0)))) {
  // The bases and members are complete by now, so the back end can be given this pointer. The kind
  // argument alone decides what is made; the preferred type is merely remembered.
  SetImpl(MakeImpl(kind, false));
}

// Lets go of the back end while this class's members still exist: its Fire reaches the kept
// labels, which are gone by the time the base destructor runs.
CTheDocument::~CTheDocument() { SetImpl(nullptr); }

// Null for any other kind, and for the database while no factory is installed. Only the factory
// looks at requireConnection.
std::shared_ptr<CTheDocumentImpl> CTheDocument::MakeImpl(int kind, bool requireConnection) {
  if (kind == DOCUMENT_TYPE_VOJ) return std::make_shared<CTheDocumentVOJ>(this);
  if (kind == DOCUMENT_TYPE_SQL && SqlFactoryRef()) return SqlFactoryRef()(this, requireConnection);
  return nullptr;
}

int CTheDocument::GetDocumentType() const {
  if (!m_impl) return DOCUMENT_TYPE_NONE;
  if (m_impl->IsDatabaseJob()) return DOCUMENT_TYPE_SQL;
  if (dynamic_cast<CTheDocumentVOJ*>(m_impl.get())) return DOCUMENT_TYPE_VOJ;
  return DOCUMENT_TYPE_NONE;
}

bool CTheDocument::SetDocumentType(int kind) {
  if (GetDocumentType() == kind) return true;
  try {
    if (kind != DOCUMENT_TYPE_SQL && kind != DOCUMENT_TYPE_VOJ) return false;
    // Made before the old one is let go, so when the connection fails the answer is false and the
    // current back end stays in place.
    std::shared_ptr<CTheDocumentImpl> impl = MakeImpl(kind, true);
    if (!impl) return false;
    SetImpl(std::move(impl));
    return true;
  } catch (...) {
    return false;
  }
}

bool CTheDocument::OpenDocument(const CString& path, DWORD flags) {
  std::shared_ptr<CTheDocumentImpl> current = m_impl;
  int needed = IsDatabaseJobPath(path) ? DOCUMENT_TYPE_SQL : DOCUMENT_TYPE_VOJ;
  std::shared_ptr<CTheDocumentImpl> impl = current;
  if (!current || GetDocumentType() != needed) {
    // Closed while still installed, so signals it emits on closing still reach the document's
    // listeners.
    if (current && current->IsOpen()) current->CloseDocument();
    impl = MakeImpl(needed, false);
    if (!impl) return false;
  }
  SetImpl(impl);
  // The views that list the job as it opens ask for each subject's label more than once.
  const std::shared_ptr<void> labels = KeepItemLabels();
  // The local pointer keeps this back end alive through the call, even if a listener installs
  // another one meanwhile.
  return impl->OpenDocument(path, flags);
}

const CDetailFields& CTheDocument::GetJobFieldSet() {
  return m_impl->GetDetailFields().fields[CDetailsSettings::FIELDS_JOB];
}
const CDetailFields& CTheDocument::GetFolderFieldSet() {
  return m_impl->GetDetailFields().fields[CDetailsSettings::FIELDS_FOLDERS];
}
const CDetailFields& CTheDocument::GetSubjectFieldSet() {
  return m_impl->GetDetailFields().fields[CDetailsSettings::FIELDS_SUBJECTS];
}
const CDetailFields& CTheDocument::GetFamilyFieldSet() {
  return m_impl->GetDetailFields().fields[CDetailsSettings::FIELDS_FAMILIES];
}
const CDetailFields& CTheDocument::GetImageFieldSet() {
  return m_impl->GetDetailFields().fields[CDetailsSettings::FIELDS_IMAGES];
}
const CDetailTags& CTheDocument::GetFolderCodeTags() {
  return m_impl->GetDetailFields().tags[CDetailsSettings::TAGS_FOLDERS];
}
const CDetailTags& CTheDocument::GetSubjectCodeTags() {
  return m_impl->GetDetailFields().tags[CDetailsSettings::TAGS_SUBJECTS];
}
const CDetailTags& CTheDocument::GetFamilyCodeTags() {
  return m_impl->GetDetailFields().tags[CDetailsSettings::TAGS_FAMILIES];
}
const CDetailTags& CTheDocument::GetImageCodeTags() {
  return m_impl->GetDetailFields().tags[CDetailsSettings::TAGS_IMAGES];
}
// Labels are built from detail fields, so this setter and the eight below forget the kept ones
// before forwarding; none survives even if the back end throws midway.
void CTheDocument::SetJobFieldSet(const CDetailFields& fields) {
  ForgetItemLabels();
  m_impl->SetJobFieldSet(fields);
}
void CTheDocument::SetFolderFieldSet(const CDetailFields& fields) {
  ForgetItemLabels();
  m_impl->SetFolderFieldSet(fields);
}
void CTheDocument::SetSubjectFieldSet(const CDetailFields& fields) {
  ForgetItemLabels();
  m_impl->SetSubjectFieldSet(fields);
}
void CTheDocument::SetFamilyFieldSet(const CDetailFields& fields) {
  ForgetItemLabels();
  m_impl->SetFamilyFieldSet(fields);
}
void CTheDocument::SetImageFieldSet(const CDetailFields& fields) {
  ForgetItemLabels();
  m_impl->SetImageFieldSet(fields);
}
void CTheDocument::SetFolderCodeTags(const CDetailTags& tags) {
  ForgetItemLabels();
  m_impl->SetFolderCodeTags(tags);
}
void CTheDocument::SetSubjectCodeTags(const CDetailTags& tags) {
  ForgetItemLabels();
  m_impl->SetSubjectCodeTags(tags);
}
void CTheDocument::SetFamilyCodeTags(const CDetailTags& tags) {
  ForgetItemLabels();
  m_impl->SetFamilyCodeTags(tags);
}
void CTheDocument::SetImageCodeTags(const CDetailTags& tags) {
  ForgetItemLabels();
  m_impl->SetImageCodeTags(tags);
}

CString CTheDocument::GetObjectFolder(const CTypedObjectID& object) {
  switch (object.kind) {
    case OBJECT_KIND_FOLDER:
      return m_impl->GetFolderParent(object.id);
    case OBJECT_KIND_SUBJECT:
      return m_impl->GetItemFolder(object.id);
    case OBJECT_KIND_FAMILY:
      return m_impl->GetFamilyFolder(object.id);
    case OBJECT_KIND_IMAGE:
      return m_impl->GetImageFolder(object.id);
    default:
      return CString();
  }
}

// Goes through the document's own label functions, not the back end's, so a subject's label can
// come from the kept ones.
CString CTheDocument::GetObjectString(const CTypedObjectID& object) {
  switch (object.kind) {
    case OBJECT_KIND_FOLDER:
      return GetFolderLabel(object.id);
    case OBJECT_KIND_SUBJECT:
      return GetItemLabel(object.id);
    case OBJECT_KIND_FAMILY:
      return GetFamilyLabel(object.id);
    case OBJECT_KIND_IMAGE:
      return GetImageLabel(object.id);
    default:
      return CString();
  }
}

// Tries again for as long as onError agrees, with no limit on attempts. Only the two file errors
// are put to it; any other exception passes to the caller unchanged.
CComPtr<yvoImage::IRaster> CTheDocument::GetBackgroundBitmap(const CString& background, OnError& onError) {
  for (;;) {
    try {
      return m_impl->GetBackgroundBitmap(background);
    } catch (const CMyException& e) {
      if (e.GetHResult() != E_CANNOT_FIND_IMAGE_FILE && e.GetHResult() != E_CANNOT_OPEN_IMAGE_FILE) throw;
      CString format, text;
      format.LoadString(IDS_BACKGROUND_ACCESS);
      // The background's code is looked up only after a failure and takes the place of %1!s! in
      // the message.
      text.FormatMessage(format.GetString(), m_impl->GetBackgroundCode(background).GetString());
      if (!onError.AskRetry(text)) return nullptr;
    }
  }
}
