// What the print run reads of the open job and of its pages. The run and its views speak only
// to these interfaces, so that they work over the document (bundrixdocument.h) and over fakes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/eventbus.h"
#include "core/itemssort.h"
#include "core/objectid.h"
#include "document/composites/groupcopies.h"
#include "document/queues/queueentry.h"
#include "orders/ordertally.h"
#include "win32/cstring.h"

class CDC;

using CBundrixIdList = std::vector<CObjectID>;
using CBundrixIdSet = std::set<CObjectID>;

// The two fields of a composite's item lists that the run uses.
struct CBundrixCompositeCopies {
  bool copiesFromOrder = false;
  int16_t extraCopies = 0;
};

// Option name (without regard to case) to copies.
using CBundrixOptionCopies = std::map<CString, int32_t, CTextNameLess>;
// Subject to its copies per option.
using CBundrixSubjectCopies = std::map<CObjectID, CBundrixOptionCopies>;

// A design the operator can choose: the key the settings keep and the name shown.
struct CBundrixDesign {
  CString key;
  CString name;
};

class CBundrixSource {
 public:
  virtual ~CBundrixSource() = default;

  // Where the job's FileOpenEvent and FileClosingEvent are fired.
  virtual EventSource* GetEventSource() = 0;

  virtual CBundrixIdList GetAllComposites() = 0;
  virtual CBundrixCompositeCopies GetCompositeItems(const CString& composite) = 0;
  // The subject's ordered composites of product type 2: subtype to (version to copies).
  virtual COrderedComponents GetOrderedComposites(const CTypedObjectID& object) = 0;
  virtual CBundrixIdList GetAllGroups() = 0;
  virtual CBundrixSubjectCopies GetGroupSubjectCopies(const CString& group, int version) = 0;
  virtual CGroupCopies GetGroupCopies(const CString& group) = 0;

  virtual CString GetSelectedQueue() = 0;
  virtual CBundrixIdList GetQueuePagesOfObject(const CString& queue) = 0;
  virtual CBundrixIdList GetAllQueuePages() = 0;
  virtual CQueueEntry GetQueueEntry(const CString& page) = 0;
  virtual bool IsQueuePageHeld(const CString& page) = 0;
  // The entries of the pages in turn, each lasting for its call; null for a held page, whose entry
  // is not read. A source that can reads them without copying each, and only the texts asked for
  // (QueueEntryTexts); the others may hold anything.
  virtual void VisitQueueEntries(const CBundrixIdList& pages, uint32_t /*texts*/,
                                 const std::function<void(size_t, const CQueueEntry*)>& visit) {
    for (size_t i = 0; i < pages.size(); ++i) {
      if (IsQueuePageHeld(pages[i])) {
        visit(i, nullptr);
      } else {
        const CQueueEntry entry = GetQueueEntry(pages[i]);
        visit(i, &entry);
      }
    }
  }
  // The pages of one queue (null: of every queue), in the order GetQueuePagesOfObject or
  // GetAllQueuePages lists them, each with its entry as VisitQueueEntries hands it over; the page's
  // key lasts for its call. A source that can walks the entries without listing the keys first, so
  // that only the keys a caller keeps are made. The visit must not change the queues.
  virtual void VisitQueuePages(const CString* queue, uint32_t texts,
                               const std::function<void(std::u16string_view, const CQueueEntry*)>& visit) {
    const CBundrixIdList pages = queue ? GetQueuePagesOfObject(*queue) : GetAllQueuePages();
    VisitQueueEntries(pages, texts,
                      [&](size_t i, const CQueueEntry* entry) { visit(pages[i].View(), entry); });
  }
  // Below, equal or above 0 as page a comes before, with or after page b in the print queue.
  virtual int CompareQueuePages(const CString& a, const CString& b) = 0;
  // CompareQueuePages over the pages at two indexes of pages. A source that can gathers what the
  // order compares once for all pages, so that a sort's comparisons do not each read the job.
  virtual std::function<int(size_t, size_t)> QueuePageOrder(const CBundrixIdList& pages) {
    return [this, pages](size_t a, size_t b) { return CompareQueuePages(pages[a], pages[b]); };
  }
  // VisitQueuePages, keeping in pages the keys of the pages keep says yes to, in turn; answers
  // QueuePageOrder over the pages kept. A source that can gathers what the order compares in the
  // same walk, so that the entries of the pages kept are not read a second time.
  virtual std::function<int(size_t, size_t)> VisitQueuePagesInOrder(
      const CString* queue, uint32_t texts, const std::function<bool(std::u16string_view, const CQueueEntry*)>& keep,
      CBundrixIdList& pages) {
    VisitQueuePages(queue, texts, [&](std::u16string_view page, const CQueueEntry* entry) {
      if (keep(page, entry)) pages.emplace_back(page);
    });
    return QueuePageOrder(pages);
  }

  virtual bool IsValidItem(const CString& subject) = 0;
  virtual CBundrixIdList GetAllItems() = 0;
  virtual CBundrixIdList GetFolderItems(const CString& folder) = 0;
  // The empty key for a subject without a folder.
  virtual CObjectID GetItemFolder(const CString& subject) = 0;
  virtual CBundrixIdList SortItems(const CBundrixIdSet& subjects, const CItemsSort& sort) = 0;
  // SortItems, and the folders of the sorted subjects from the first on, as GetItemFolder gives
  // them: a source that looked them up to sort hands them on. The list may stop short; the walk
  // asks for the rest one by one.
  virtual CBundrixIdList SortItemsWithFolders(const CBundrixIdSet& subjects, const CItemsSort& sort,
                                              CBundrixIdList& folders) {
    folders.clear();
    return SortItems(subjects, sort);
  }

  // What the views show.
  virtual CBundrixIdList GetChildFolders(const CString& parent) {
    (void)parent;
    return {};
  }
  virtual CString GetFolderName(const CString& folder) { return folder; }
  virtual CString GetItemLabel(const CString& subject) { return subject; }
  // While the holder lives, a subject's label is made once (a listing asks for it to sort and to
  // show); null where labels are not kept.
  virtual std::shared_ptr<void> KeepItemLabels() { return nullptr; }

  // What the tools pane offers: the job's print queues in order with the names they show, and
  // the subject strip and folder header designs in their sets' order.
  virtual CBundrixIdList GetQueueNames() { return {}; }
  virtual CString GetQueueName(const CString& queue) { return queue; }
  virtual std::vector<CBundrixDesign> GetSubjectStripDesigns() { return {}; }
  virtual std::vector<CBundrixDesign> GetFolderHeaderDesigns() { return {}; }
};

// A page's size: units (3 inches, 4 millimetres, 5 twips, others inches), width, height and one
// further value that travels with them.
struct CBundrixPageSize {
  int units = 2;
  double width = 1.0;
  double height = 1.0;
  double further = 0.0;
};

// What the run and its views ask of a pack, composite or group page.
class CBundrixPage {
 public:
  virtual ~CBundrixPage() = default;
  // A composite's subjects, one version each, and whether it has one version per subject.
  virtual CBundrixIdList GetFeaturedSubjects() { return {}; }
  virtual bool HasFeatured() { return false; }
  virtual int GetVersionIndex() { return -1; }
  virtual void SelectVersion(int index) { (void)index; }
  // True while the page still has pictures to load in steps.
  virtual bool IsLaidOut() { return false; }
  virtual bool NeedsRelayout() { return false; }
  // One loading step; false when nothing was left. subject: the subject number whose picture
  // is ready to be drawn alone, 0 for none.
  virtual bool NextVersion(int& subject) {
    subject = 0;
    return false;
  }
  virtual CBundrixPageSize GetDesignInfo() { return {}; }
  // Draws the page into the rectangle; keepGround (a subject number) redraws only that subject.
  virtual void RenderPreview(CDC* dc, const RECT& rect, const CBundrixPageSize& size, bool final,
                             int keepGround) {
    (void)dc, (void)rect, (void)size, (void) final, (void)keepGround;
  }
};

// Makes the page of an output item: kind 0 pack, 1 composite, 2 group; null for other kinds.
using CBundrixPageFactory =
    std::function<std::shared_ptr<CBundrixPage>(int kind, const CString& key, int version)>;
