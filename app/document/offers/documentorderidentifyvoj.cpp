// Binding order items to the job file's subjects, families and folders, the subject candidates
// of an identification, and the subjects' own retouch flags.
#include <QCollator>
#include <QString>
#include <algorithm>

#include "com/comdef.h"
#include "core/myexception.h"
#include "document/detailstext.h"
#include "document/offers/documentordersvoj.h"
#include "document/offers/orderidentifyevents.h"
#include "document/subjectevents.h"
#include "orders/orderevents.h"

namespace {

// Whether the subject's text starts with the wanted one, without regard to case, as the user's
// locale collates.
bool IdentifyVojStartsWith(const QCollator& collator, const CString& text, const CString& wanted) {
  const QString whole = QString::fromUtf16(text.GetString(), text.GetLength());
  const QString prefix = QString::fromUtf16(wanted.GetString(), wanted.GetLength());
  // Only as many characters as the wanted text has are compared: smi matches Smith through Smi,
  // while the text Sm is too short and fails.
  return collator.compare(whole.left(prefix.size()).toCaseFolded(), prefix.toCaseFolded()) == 0;
}

}  // namespace

// Collects the subjects whose last name, first name, unique text and folder each start with the
// wanted text, builds a label for each and sorts by label. An empty wanted text sets no condition,
// so four empty ones give every subject.
std::unique_ptr<COrderItemIdentifyIterator> OrdersVojSubjectCandidates(
    CTheDocumentVOJ& doc, const COrderItemIdentifiySubject& wanted) {
  using Candidates = CTheDocumentVOJ::CMyOrderItemIdentifyIterator::Candidates;
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  const CDetailFields& fields = doc.GetDetailFields().fields[CDetailsSettings::FIELDS_SUBJECTS];
  struct Subject {
    CObjectID id;
    CString last, first, unique, folder;
  };
  std::vector<Subject> subjects;
  for (const CString& id : doc.GetAllItems()) {
    // A subject outside every folder shows an empty folder name.
    const CObjectID home = doc.GetItemFolder(id);
    Subject subject{id, doc.GetItemLastName(id), doc.GetItemFirstName(id),
                    GetUniqueText(fields, doc.GetItemDetails(id)),
                    home.IsEmpty() ? CString() : doc.GetFolderName(home)};
    const std::pair<const CString*, const CString*> tests[] = {{&wanted.Lastname, &subject.last},
                                                               {&wanted.Firstname, &subject.first},
                                                               {&wanted.ID, &subject.unique},
                                                               {&wanted.Folder, &subject.folder}};
    if (std::all_of(std::begin(tests), std::end(tests), [&](const auto& test) {
          return test.first->IsEmpty() || IdentifyVojStartsWith(collator, *test.second, *test.first);
        }))
      subjects.push_back(std::move(subject));
  }
  std::vector<std::pair<CString, CObjectID>> sorted;
  for (const Subject& subject : subjects)
    sorted.emplace_back(
        subject.last + u", " + subject.first + u" (" + subject.unique + u") [" + subject.folder + u"]",
        subject.id);
  // Labels look like Smith, Anna (12) [Class 1]. Two subjects can share one, so the id breaks the
  // tie and keeps the order the same from call to call.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second < b.second;
  });
  auto candidates = std::make_shared<Candidates>();
  for (const auto& [text, id] : sorted) candidates->emplace_back(id, text);
  return std::make_unique<CTheDocumentVOJ::CMyOrderItemIdentifyIterator>(OBJECT_KIND_SUBJECT, candidates);
}

// Sets owner and status on a copy of the item, stores it, and then announces the result. The owner
// is saved as kind and key, the key looked up from the target's id.
void CTheDocumentVOJ::IdentifyOrderItem(const CString& orderItemKey, int32_t status,
                                        const CTypedObjectID& target) {
  OrdersTopic& topic = Orders();
  COrderItem item = topic.orders.GetItem(orderItemKey);
  const CString orderKey = item.OrderKey;
  switch (target.kind) {
    case OBJECT_KIND_SUBJECT:
      item.m_ownerKind = ORDER_OWNER_SUBJECT;
      item.m_ownerKey = GetItemKey(target.id);
      break;
    case OBJECT_KIND_FAMILY:
      item.m_ownerKind = ORDER_OWNER_FAMILY;
      item.m_ownerKey = GetFamilyKey(target.id);
      break;
    case OBJECT_KIND_FOLDER:
      item.m_ownerKind = ORDER_OWNER_FOLDER;
      item.m_ownerKey = GetFolderKey(target.id);
      break;
    // The job itself becomes the owner, by its own key; target.id is not used for it.
    case 8:
      item.m_ownerKind = ORDER_OWNER_JOB;
      item.m_ownerKey = GetJobKey();
      break;
    default:
      // Any other kind unbinds the item, and the old key must go with the old owner kind.
      item.m_ownerKind = ORDER_OWNER_NONE;
      item.m_ownerKey.Empty();
      break;
  }
  item.Status = status;
  // An item without an order key is not stored and does not mark the job modified, though the
  // event below still goes out.
  if (!orderKey.IsEmpty()) {
    // The item moves to its new owner in the index, and the binding is saved with the job.
    if (!topic.itemIndexStale) UnindexOrderItems(orderKey);
    topic.orders.SetItem(orderItemKey, item);
    if (!topic.itemIndexStale) IndexOrderItems(orderKey);
    SetModified();
  }
  Fire(OrderItemIdentifiedEvent(orderKey, orderItemKey, status, target.kind, target.id));
}

// ----- retouches: a job file keeps one flag per subject, named by the subject's id -------------

bool CTheDocumentVOJ::IsRetouchPending(const CTypedObjectID& object) {
  if (!IsValidItem(object.id)) return false;
  return subjects.Get(object.id).RetouchPending;
}

void CTheDocumentVOJ::SetRetouchPending(const CTypedObjectID& object, bool pending, bool) {
  // Only subjects carry the flag; another kind's id would flag whichever subject shares it.
  if (object.kind != OBJECT_KIND_SUBJECT)
    throw CMyException(E_INVALIDARG, "SetRetouchPending", __FILE__, __LINE__);
  // The flag is stored before the events go out, so a listener that asks IsRetouchPending gets the
  // new value.
  subjects.SetRetouchPending(object.id, pending);
  SetModified();
  Fire(ObjectRetouchChangeEvent(object));
  Fire(ChangeItemEvent(object.id));
  Fire(ItemEvent());
}

CRetouchRequests CTheDocumentVOJ::GetRetouches(uint32_t) {
  CRetouchRequests requests;
  for (const CString& id : subjects.GetRetouchPending()) {
    CRetouchRequest request;
    // The subject's id doubles as the retouch id, which is how LockRetouch and CompleteRetouch get
    // back to the subject.
    request.RetouchID = id;
    request.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, id);
    requests.push_back(request);
  }
  return requests;
}

CString CTheDocumentVOJ::LockRetouch(const CString& retouchID, const CString&, bool) {
  // No lock is recorded: a pending retouch answers with a fixed non-empty text, another with an
  // empty one, and asking twice gives the same answer.
  return IsRetouchPending(CTypedObjectID(OBJECT_KIND_SUBJECT, retouchID)) ? CString(u"{code}") : CString();
}

bool CTheDocumentVOJ::CompleteRetouch(const CString& retouchID, const CString&, bool complete) {
  const CTypedObjectID subject(OBJECT_KIND_SUBJECT, retouchID);
  // A retouch completed twice returns false the second time, as the flag is already gone. With
  // complete false the flag stays and the answer is true.
  if (!IsRetouchPending(subject)) return false;
  if (complete) SetRetouchPending(subject, false, true);
  return true;
}
