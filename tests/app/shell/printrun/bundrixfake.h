// A job for the print run without a document: subjects in folders, composites, groups and
// queue pages held in plain containers, and pages that answer what the fields say.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "afx/gdi.h"
#include "shell/bundrixsource.h"

// Tests set the fields directly and the overrides read them back, so a page needs no design behind
// it. SelectVersion, NextVersion and RenderPreview change the fields, which lets a test check
// afterwards what was asked of the page.
class FakeBundrixPage : public CBundrixPage {
 public:
  CBundrixIdList featured;
  bool hasFeatured = false;
  int version = -1;
  CBundrixPageSize size;
  int steps = 0;  // loading steps left
  int partialSubject = 0;
  // One flag answers both IsLaidOut and NeedsRelayout, so the two cannot differ on this page.
  bool laidOut = false;  // has loading to do
  int drawn = 0;

  CBundrixIdList GetFeaturedSubjects() override { return featured; }
  bool HasFeatured() override { return hasFeatured; }
  int GetVersionIndex() override { return version; }
  void SelectVersion(int index) override { version = index; }
  bool IsLaidOut() override { return laidOut; }
  bool NeedsRelayout() override { return laidOut; }
  // Each true result uses up one step: with steps at 2, two calls return true with partialSubject
  // and the third returns false. The subject is cleared first, so a false result leaves 0 in it.
  bool NextVersion(int& subject) override {
    subject = 0;
    if (steps <= 0) return false;
    --steps;
    subject = partialSubject;
    return true;
  }
  CBundrixPageSize GetDesignInfo() override { return size; }
  // Blue when final, white before; a subject drawn alone is a red left half.
  void RenderPreview(CDC* dc, const RECT& rect, const CBundrixPageSize&, bool final,
                     int keepGround) override {
    // Counts both kinds of drawing, so a whole page followed by a subject alone adds 2.
    ++drawn;
    CRect area(rect);
    // A non-zero keepGround wins over final. Only the left half is filled, 50 pixels of a width of
    // 100, so the right half still shows what was drawn before.
    if (keepGround) {
      area.right = area.left + area.Width() / 2;
      dc->FillSolidRect(&area, RGB(255, 0, 0));
    } else {
      dc->FillSolidRect(&area, final ? RGB(0, 0, 255) : RGB(255, 255, 255));
    }
  }
};

// Tests fill the containers and the overrides look the answers up. Lookups through operator[] give
// an empty value for an unknown key and add that key to the map.
class FakeBundrixSource : public CBundrixSource {
 public:
  EventSource events;
  // Subjects with their folders ("" for none), folders with their names.
  std::map<CObjectID, CObjectID> subjectFolder;
  // Each folder points to its parent, with "" for one directly below the root.
  std::map<CObjectID, CObjectID> folderParent;
  CBundrixIdList composites;
  std::map<CString, CBundrixCompositeCopies> compositeCopies;
  std::map<CObjectID, COrderedComponents> ordered;
  CBundrixIdList groups;
  std::map<CString, CBundrixSubjectCopies> groupSubjectCopies;
  std::map<CString, CGroupCopies> groupCopies;
  CString selectedQueue;
  std::map<CString, CBundrixIdList> queuePages;
  std::map<CString, CQueueEntry> entries;
  std::set<CString> held;
  // The queue's order: by this rank, pages without one last.
  std::map<CString, int> queueRank;
  // These two count calls to GetFolderItems and CompareQueuePages, so a test can tell how often
  // they were asked.
  int folderItemsCalls = 0;
  int compareCalls = 0;
  CBundrixIdList queueNames;
  std::map<CString, CString> queueShown;
  std::vector<CBundrixDesign> stripDesigns;
  std::vector<CBundrixDesign> headerDesigns;

  // A pack page owned by a subject in a queue.
  void AddPack(const CString& queue, const CString& page, const CString& subject, int copies, int rank = 0) {
    // The page goes into three containers under one key: its entry, its place in the queue's list
    // and its rank. Adding the same page again replaces entry and rank but lists the key a second
    // time.
    CQueueEntry entry;
    entry.PageKey = page;
    entry.QueueKey = queue;
    entry.Owner = CTypedObjectID(OBJECT_KIND_SUBJECT, subject);
    entry.Copies = copies;
    entries[page] = entry;
    queuePages[queue].push_back(page);
    queueRank[page] = rank;
  }

  EventSource* GetEventSource() override { return &events; }
  CBundrixIdList GetAllComposites() override { return composites; }
  CBundrixCompositeCopies GetCompositeItems(const CString& c) override { return compositeCopies[c]; }
  COrderedComponents GetOrderedComposites(const CTypedObjectID& object) override {
    // Only the id is looked up; the object's kind plays no part, so test ids must differ across
    // kinds.
    const auto found = ordered.find(object.id);
    return found == ordered.end() ? COrderedComponents() : found->second;
  }
  CBundrixIdList GetAllGroups() override { return groups; }
  CBundrixSubjectCopies GetGroupSubjectCopies(const CString& g, int) override {
    return groupSubjectCopies[g];
  }
  CGroupCopies GetGroupCopies(const CString& g) override { return groupCopies[g]; }
  CString GetSelectedQueue() override { return selectedQueue; }
  CBundrixIdList GetQueuePagesOfObject(const CString& queue) override { return queuePages[queue]; }
  CBundrixIdList GetAllQueuePages() override {
    CBundrixIdList all;
    // Queues come in the map's key order, and the pages inside a queue in the order they were
    // added.
    for (const auto& [queue, pages] : queuePages) all.insert(all.end(), pages.begin(), pages.end());
    return all;
  }
  CQueueEntry GetQueueEntry(const CString& page) override { return entries[page]; }
  bool IsQueuePageHeld(const CString& page) override { return held.count(page) != 0; }
  int CompareQueuePages(const CString& a, const CString& b) override {
    ++compareCalls;
    // Negative when a has the lower rank: ranks 1 and 3 give -2, equal ranks give 0.
    return queueRank[a] - queueRank[b];
  }
  // A subject without a folder is valid too, because its key is in the map with "" as the value.
  bool IsValidItem(const CString& subject) override { return subjectFolder.count(subject) != 0; }
  CBundrixIdList GetAllItems() override {
    CBundrixIdList all;
    for (const auto& [subject, folder] : subjectFolder) all.push_back(subject);
    return all;
  }
  CBundrixIdList GetFolderItems(const CString& folder) override {
    ++folderItemsCalls;
    CBundrixIdList items;
    // Exact match on the home folder: subjects of subfolders are left out, and "" yields those
    // without a folder.
    for (const auto& [subject, home] : subjectFolder)
      if (home == folder) items.push_back(subject);
    return items;
  }
  CObjectID GetItemFolder(const CString& subject) override {
    const auto found = subjectFolder.find(subject);
    // An unknown subject and one without a folder both give an empty key; IsValidItem tells them
    // apart.
    return found == subjectFolder.end() ? CObjectID() : found->second;
  }
  // By folder key, then subject key, when the first key is the folder; by subject key otherwise.
  CBundrixIdList SortItems(const CBundrixIdSet& subjects, const CItemsSort& sort) override {
    CBundrixIdList list(subjects.begin(), subjects.end());
    // Only the type of the first sort key is read; the later keys do not affect the order.
    if (sort.keys[0].Type == CItemsSort::TYPE_FOLDER)
      std::stable_sort(list.begin(), list.end(), [&](const CObjectID& a, const CObjectID& b) {
        const CObjectID fa = GetItemFolder(a), fb = GetItemFolder(b);
        // Comparing the subject keys within one folder makes the order complete, so the result
        // does not depend on how the set was walked.
        return fa != fb ? fa < fb : a < b;
      });
    return list;
  }
  CBundrixIdList GetQueueNames() override { return queueNames; }
  CString GetQueueName(const CString& queue) override { return queueShown[queue]; }
  std::vector<CBundrixDesign> GetSubjectStripDesigns() override { return stripDesigns; }
  std::vector<CBundrixDesign> GetFolderHeaderDesigns() override { return headerDesigns; }
  CBundrixIdList GetChildFolders(const CString& parent) override {
    CBundrixIdList children;
    // Direct children only, in key order: with fB, fA and fB1 under fB, the root gives fA and fB,
    // and fB gives fB1.
    for (const auto& [folder, up] : folderParent)
      if (up == parent) children.push_back(folder);
    return children;
  }
};

// Pages by kind and key; the factory hands out the same page object for the same key.
struct FakePageFactory {
  std::map<std::pair<int, CString>, std::shared_ptr<FakeBundrixPage>> pages;
  int made = 0;

  // The result refers to the map's own slot, so assigning to it replaces the page that later
  // requests receive.
  std::shared_ptr<FakeBundrixPage>& Page(int kind, const CString& key) {
    auto& page = pages[{kind, key}];
    if (!page) page = std::make_shared<FakeBundrixPage>();
    return page;
  }
  CBundrixPageFactory Function() {
    // The callback holds a bare pointer to this factory, so the factory must outlive each copy of
    // it.
    return [this](int kind, const CString& key, int version) -> std::shared_ptr<CBundrixPage> {
      if (kind < 0 || kind > 2) return nullptr;
      // Counts accepted requests, not new objects: asking twice for one key adds 2. A kind outside
      // 0 to 2 returns null above and is not counted.
      ++made;
      auto page = Page(kind, key);
      // 0 and -1 leave the version as it is. Another value changes the shared page, so earlier
      // holders of the same key see it as well.
      if (version != 0 && version != -1) page->SelectVersion(version);
      return page;
    };
  }
};
