// The queue slots' stand-ins for a back end without a queue topic, and the document's own queue
// logic.
#include "com/comdef.h"
#include "document/queues/queueevents.h"
#include "document/thedocument.h"
#include "orders/packs.h"
#include "win32/resources.h"

#define IDS_QUEUE_UNKNOWN_LAYOUT 783

namespace {

[[noreturn]] void QueueSlotMissing() { _com_issue_error(E_NOTIMPL); }

// Registers the text during static initialisation, so that LoadString finds it under its id in
// GetQueuePageLayoutName.
const ResourceTableRegistrar g_queueLayoutStrings({{IDS_QUEUE_UNKNOWN_LAYOUT, u"unknown layout"}});

}  // namespace

// From here to SetQueueSort each slot throws, whatever its arguments. A caller therefore gets an
// error and not an empty list or a false that could pass for a real answer.
CString CTheDocumentImpl::AddQueue(const CString&, const CString&) { QueueSlotMissing(); }
CIdList CTheDocumentImpl::GetQueueNames() { QueueSlotMissing(); }
CString CTheDocumentImpl::GetQueueName(const CString&) { QueueSlotMissing(); }
CString CTheDocumentImpl::GetQueuePackSet(const CString&) { QueueSlotMissing(); }
CString CTheDocumentImpl::GetSelectedQueue() { QueueSlotMissing(); }
void CTheDocumentImpl::SelectQueue(const CString&) { QueueSlotMissing(); }
CString CTheDocumentImpl::AddQueuePage(const CQueueEntry&) { QueueSlotMissing(); }
void CTheDocumentImpl::SetQueuePage(const CString&, const CQueueEntry&) { QueueSlotMissing(); }
void CTheDocumentImpl::SetQueuePageCopies(const CString&, int32_t) { QueueSlotMissing(); }
void CTheDocumentImpl::ChangeInQueueObject(const CString&, const CTypedObjectID&) { QueueSlotMissing(); }
void CTheDocumentImpl::AddQueuePageObject(const CString&, const CTypedObjectID&) { QueueSlotMissing(); }
void CTheDocumentImpl::SetQueuePageObjects(const CString&, const CTypedObjectList&) { QueueSlotMissing(); }
void CTheDocumentImpl::ClearQueuePageObjects(const CString&) { QueueSlotMissing(); }
CIdList CTheDocumentImpl::GetAllQueuePages() { QueueSlotMissing(); }
CIdList CTheDocumentImpl::GetQueuePagesOfObject(const CString&) { QueueSlotMissing(); }
CIdList CTheDocumentImpl::FindQueuePages(const CString&, const CTypedObjectID&, const CTypedObjectID&) {
  QueueSlotMissing();
}
CIdList CTheDocumentImpl::FindPagesInAllQueues(const CTypedObjectID&, const CTypedObjectID&) {
  QueueSlotMissing();
}
CIdList CTheDocumentImpl::GetQueuePagesOfOrder(const CString&) { QueueSlotMissing(); }
CQueueEntry CTheDocumentImpl::GetQueueEntry(const CString&) { QueueSlotMissing(); }
CTypedObjectList CTheDocumentImpl::GetQueuePageObjects(const CString&) { QueueSlotMissing(); }
bool CTheDocumentImpl::IsObjectInQueue(const CTypedObjectID&) { QueueSlotMissing(); }
void CTheDocumentImpl::SetQueueOption(bool) { QueueSlotMissing(); }
bool CTheDocumentImpl::GetQueueOption() { QueueSlotMissing(); }
bool CTheDocumentImpl::IsQueuePageHeld(const CString&) { QueueSlotMissing(); }
bool CTheDocumentImpl::IsQueuePagePrinted(const CString&) { QueueSlotMissing(); }
void CTheDocumentImpl::SetQueuePageHeld(const CString&, bool) { QueueSlotMissing(); }
void CTheDocumentImpl::SetQueuePageStatus(const CString&, bool) { QueueSlotMissing(); }
CString CTheDocumentImpl::GetSelectedPackSet() { QueueSlotMissing(); }
void CTheDocumentImpl::SelectPackSet(const CString&) { QueueSlotMissing(); }
CQueueSort& CTheDocumentImpl::GetQueueSort() { QueueSlotMissing(); }
void CTheDocumentImpl::SetQueueSort(const CQueueSort&) { QueueSlotMissing(); }

// Visits the pages in the order given, passing each one's index in the list; a page listed twice
// is visited twice. It builds on GetQueueEntry and IsQueuePagePrinted, which throw in this class,
// so a back end has to supply both before this works. An empty list makes no call and so does not
// throw. The last parameter is ignored here: entries are fetched whole, one at a time.
void CTheDocumentImpl::VisitQueueEntries(const CIdList& pages,
                                         const std::function<void(size_t, const CQueueEntry&, bool)>& visit,
                                         uint32_t) {
  for (size_t i = 0; i < pages.size(); ++i) {
    // The entry lives for one round only, so a visitor that wants to keep it must copy it.
    const CQueueEntry entry = GetQueueEntry(pages[i]);
    visit(i, entry, IsQueuePagePrinted(pages[i]));
  }
}

void CTheDocumentImpl::VisitQueuePages(
    const CString* queue, uint32_t texts,
    const std::function<void(std::u16string_view, const CQueueEntry&)>& visit) {
  // A null queue pointer stands for the pages of all queues. The list is kept in a local because
  // the visitor receives views into its ids; these views end with this call.
  const CIdList pages = queue ? GetQueuePagesOfObject(*queue) : GetAllQueuePages();
  // Goes through VisitQueueEntries, so a back end that overrides that method serves this one too.
  // The index is turned back into the page's id, and the printed flag is dropped.
  VisitQueueEntries(
      pages, [&](size_t i, const CQueueEntry& entry, bool) { visit(pages[i].View(), entry); }, texts);
}

CString CTheDocumentImpl::GetQueuePageLayoutName(const CString& page) {
  const CString layout = GetQueueEntry(page).Layout;
  // The layout is looked up before GetPack is asked for it, so a page whose layout is no longer
  // among the packs shows the "unknown layout" text.
  if (HasPack(layout)) return GetPacks().GetPack(PackRef{-1, layout}).description;
  CString text;
  text.LoadString(IDS_QUEUE_UNKNOWN_LAYOUT);
  return text;
}

// Passes a key press on to the document's listeners as an event; nothing is handled or kept here.
void CTheDocument::FireQueueKey(int character, bool shift, int count) {
  Fire(QueueKeyEvent(character, shift, count));
}
