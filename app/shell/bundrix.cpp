/*
 * Keeps, for one open job, the packs, composites and groups to print per subject, and hands them
 * to callers as walks. An opened or new job arrives through OnEvent, which rebuilds all lists and
 * then fires the start event; a closing job fires the stop event and empties them. Changing the
 * queue or a printer filter rebuilds the packs alone. Selection and sort belong to one run, while
 * the settings are static and shared, so their setters tell each registered run. StreamSubjects
 * gives the subjects in print order and StreamPackages the items of one of them, filtered and
 * ordered by the shared settings.
 */
#include "shell/bundrix.h"

#include <typeinfo>
#include <utility>

#include "afx/waitcursor.h"
#include "core/shellsortorder.h"
#include "document/documentevents.h"
#include "document/documentsqlevents.h"
#include "registry/profile.h"

namespace {

constexpr const char16_t* kBundrixSection = u"Bundrix";

// Holds plain pointers and owns no run: the constructor enters a run and the destructor takes it
// out. As a local static, the set exists from its first use, whatever the order in which other
// statics are set up.
std::set<CBundrix*>& BundrixRegistry() {
  static std::set<CBundrix*> registry;
  return registry;
}

// Flags are stored as integers: a missing key gives the fallback, and any value other than 0 reads
// as true.
bool BundrixReadBool(const CWinAppProfile& profile, const char16_t* key, bool fallback) {
  return profile.GetProfileInt(kBundrixSection, key, fallback ? 1 : 0) != 0;
}

void BundrixWriteBool(CWinAppProfile& profile, const char16_t* key, bool value) {
  profile.WriteProfileInt(kBundrixSection, key, value ? 1 : 0);
}

// The first item for a subject creates its entry. The kind indexes the array unchecked, so it must
// be one of the three KIND_ values.
void BundrixAppend(CBundrix::Outputs& outputs, const CObjectID& subject, int kind, CString key, int count,
                   int version) {
  outputs[subject].lists[size_t(kind)].push_back(CBundrix::ITEM{std::move(key), count, version});
}

}  // namespace

CBundrix::Settings CBundrix::s_settings;

const CItemsSort& CBundrix::GetDefaultSubjectsSort() {
  static const CItemsSort sort;
  return sort;
}

const std::set<CBundrix*>& CBundrix::Instances() { return BundrixRegistry(); }

// A null document, or one without an event source, is accepted and merely leaves the run without
// events. Rebuild, RebuildPacks and StreamSubjects do need a document.
CBundrix::CBundrix(CBundrixSource* document, CBundrixPageFactory pageFactory)
    : m_document(document), m_pageFactory(std::move(pageFactory)), m_subjectsSort(GetDefaultSubjectsSort()) {
  BundrixRegistry().insert(this);
  if (m_document && m_document->GetEventSource()) m_document->GetEventSource()->AddSink(this);
}

// Once erased here, the run is skipped by a FireOnAll that is still working through its copy of
// the registry.
CBundrix::~CBundrix() { BundrixRegistry().erase(this); }

// ----- settings ---------------------------------------------------------------------------

void CBundrix::LoadSettings(const CWinAppProfile& profile) {
  Settings& s = s_settings;
  const CString order = profile.GetProfileString(kBundrixSection, u"PackageOrder", u"");
  // Each character is one position of the order: "102" prints composites, then packs, then groups.
  // A character outside 0 to 2 leaves the value already held at its position, and a short text
  // leaves the positions after its end as they were.
  for (int i = 0; i < KIND_COUNT && i < order.GetLength(); ++i) {
    const int kind = int(order[i]) - '0';
    if (kind >= 0 && kind < KIND_COUNT) s.packageOrder[size_t(i)] = kind;
  }
  s.include[KIND_PACK] = BundrixReadBool(profile, u"IncludePacks", true);
  s.include[KIND_COMPOSITE] = BundrixReadBool(profile, u"IncludeComposites", true);
  s.include[KIND_GROUP] = BundrixReadBool(profile, u"IncludeGroups", true);
  s.subjectStripInclude = BundrixReadBool(profile, u"SubjectStripInclude", false);
  s.subjectStripAll = BundrixReadBool(profile, u"SubjectStripAll", false);
  s.subjectStripOrder = BundrixReadBool(profile, u"SubjectStripOrder", false);
  s.subjectStrip = profile.GetProfileString(kBundrixSection, u"SubjectStrip", u"");
  s.folderHeaderInclude = BundrixReadBool(profile, u"FolderHeaderInclude", false);
  s.folderHeaderAll = BundrixReadBool(profile, u"FolderHeaderAll", false);
  s.folderHeaderOrder = BundrixReadBool(profile, u"FolderHeaderOrder", false);
  s.folderHeader = profile.GetProfileString(kBundrixSection, u"FolderHeader", u"");
}

void CBundrix::SaveSettings(CWinAppProfile& profile) {
  const Settings& s = s_settings;
  CString order;
  // Writes one digit per position, the form LoadSettings reads back: {1, 0, 2} becomes "102".
  for (int kind : s.packageOrder) order += char16_t(u'0' + kind);
  profile.WriteProfileString(kBundrixSection, u"PackageOrder", order.GetString());
  BundrixWriteBool(profile, u"IncludePacks", s.include[KIND_PACK]);
  BundrixWriteBool(profile, u"IncludeComposites", s.include[KIND_COMPOSITE]);
  BundrixWriteBool(profile, u"IncludeGroups", s.include[KIND_GROUP]);
  BundrixWriteBool(profile, u"SubjectStripInclude", s.subjectStripInclude);
  BundrixWriteBool(profile, u"SubjectStripAll", s.subjectStripAll);
  BundrixWriteBool(profile, u"SubjectStripOrder", s.subjectStripOrder);
  profile.WriteProfileString(kBundrixSection, u"SubjectStrip", s.subjectStrip.GetString());
  BundrixWriteBool(profile, u"FolderHeaderInclude", s.folderHeaderInclude);
  BundrixWriteBool(profile, u"FolderHeaderAll", s.folderHeaderAll);
  BundrixWriteBool(profile, u"FolderHeaderOrder", s.folderHeaderOrder);
  profile.WriteProfileString(kBundrixSection, u"FolderHeader", s.folderHeader.GetString());
}

// ----- instance state ---------------------------------------------------------------------

void CBundrix::FireWithChange(const Event& event) {
  // The particular event goes first, then the general one, for sinks that only need to know that
  // something changed. Callers set the new state before calling, so sinks read the new values.
  Fire(event);
  Fire(BundrixChangeEvent());
}

void CBundrix::SelectAllFolders() {
  m_allFolders = true;
  m_selectedFolders.clear();
  FireWithChange(BundrixFoldersSelectedEvent());
}

void CBundrix::SelectFolders(const CBundrixIdSet& folders) {
  // A caller may pass the very set that GetSelectedFolders returned; there is then nothing to
  // copy, but the events still fire.
  if (&folders != &m_selectedFolders) m_selectedFolders = folders;
  m_allFolders = false;
  FireWithChange(BundrixFoldersSelectedEvent());
}

void CBundrix::SelectSubjects(const std::vector<CString>& subjects) {
  if (&subjects != &m_selectedSubjects) m_selectedSubjects = subjects;
  FireWithChange(BundrixSubjectsSelectedEvent());
}

bool CBundrix::SelectLookedUpSubject(const CString& subject) {
  if (subject.IsEmpty() || !m_document || !m_document->IsValidItem(subject)) return false;
  const CObjectID folder = m_document->GetItemFolder(subject);
  // With all folders selected the subject already shows, and calling SelectFolders would narrow
  // the selection by clearing m_allFolders. Otherwise the folder joins a copy of the selection, so
  // the folders already chosen stay.
  if (!m_allFolders && !m_selectedFolders.count(folder)) {
    CBundrixIdSet folders = m_selectedFolders;
    folders.insert(folder);
    SelectFolders(folders);
  }
  SelectSubjects({subject});
  return true;
}

void CBundrix::SetSubjectsSort(const CItemsSort& sort) {
  // Takes over the flag, the mode and each key, and fires even when the sort is the same as
  // before.
  m_subjectsSort.flag = sort.flag;
  m_subjectsSort.mode = sort.mode;
  for (int i = 0; i < CObjectsSort::KeyCount; ++i) m_subjectsSort.keys[i] = sort.keys[i];
  FireWithChange(BundrixSubjectsSortEvent());
}

void CBundrix::ChangePackFilter(CString& target, const CString& key) {
  // Copied first: the key may be one of the three texts emptied below.
  const CString value = key;
  // Queue, printer and printer family exclude one another, so at most one of them is filled
  // afterwards. The target is itself one of the three and can only be set after the emptying. The
  // packs are rebuilt before the event fires, so sinks find lists that match the new filter.
  m_queue.Empty();
  m_printerFilter.Empty();
  m_printerFamilyFilter.Empty();
  target = value;
  RebuildPacks();
  FireWithChange(BundrixPackFilterSelectedEvent());
}

void CBundrix::SetQueue(const CString& queue) {
  // An unchanged queue costs no rebuild and fires nothing.
  if (queue == m_queue) return;
  ChangePackFilter(m_queue, queue);
}

void CBundrix::SetPrinterFilter(const CString& printer) {
  if (printer == m_printerFilter) return;
  ChangePackFilter(m_printerFilter, printer);
}

void CBundrix::SetPrinterFamilyFilter(const CString& family) {
  if (family == m_printerFamilyFilter) return;
  ChangePackFilter(m_printerFamilyFilter, family);
}

// ----- class-wide settings ----------------------------------------------------------------

template <class E>
void CBundrix::FireOnAll() {
  // A sink may delete a run while it is told; the registry is copied and checked again.
  const std::set<CBundrix*> runs = BundrixRegistry();
  // Two rounds: the particular event reaches the runs first, and only then does the general change
  // event go out. A run created by a sink meanwhile is not in the copy and hears neither.
  for (CBundrix* run : runs)
    if (BundrixRegistry().count(run)) run->Fire(E());
  for (CBundrix* run : runs)
    if (BundrixRegistry().count(run)) run->Fire(BundrixChangeEvent());
}

void CBundrix::SetPackageOrder(const std::array<int, KIND_COUNT>& order) {
  // The values are stored unchecked; StreamPackages skips a kind outside the valid range. Unlike
  // the other class-wide setters, this one fires even when nothing changed.
  s_settings.packageOrder = order;
  FireOnAll<BundrixPackageOrderEvent>();
}

void CBundrix::IncludePackages(bool packs, bool composites, bool groups) {
  // The positions must follow the KIND_ values, since the array is indexed by kind.
  const std::array<bool, KIND_COUNT> include{packs, composites, groups};
  if (include == s_settings.include) return;
  s_settings.include = include;
  FireOnAll<BundrixPackageIncludeEvent>();
}

void CBundrix::IncludeSubjectStrips(bool include, bool all) {
  // Both flags are compared and stored together, so changing the two at once fires one event.
  if (include == s_settings.subjectStripInclude && all == s_settings.subjectStripAll) return;
  s_settings.subjectStripInclude = include;
  s_settings.subjectStripAll = all;
  FireOnAll<BundrixIncludeSubjectStripsEvent>();
}

void CBundrix::SetSubjectStripOrder(bool after) {
  if (after == s_settings.subjectStripOrder) return;
  s_settings.subjectStripOrder = after;
  FireOnAll<BundrixSubjectStripOrderEvent>();
}

void CBundrix::SetSubjectStrip(const CString& design) {
  if (design == s_settings.subjectStrip) return;
  s_settings.subjectStrip = design;
  FireOnAll<BundrixSubjectStripEvent>();
}

void CBundrix::IncludeFolderHeaders(bool include, bool all) {
  if (include == s_settings.folderHeaderInclude && all == s_settings.folderHeaderAll) return;
  s_settings.folderHeaderInclude = include;
  s_settings.folderHeaderAll = all;
  FireOnAll<BundrixIncludeFolderHeadersEvent>();
}

void CBundrix::SetFolderHeaderOrder(bool after) {
  if (after == s_settings.folderHeaderOrder) return;
  s_settings.folderHeaderOrder = after;
  FireOnAll<BundrixFolderHeaderOrderEvent>();
}

void CBundrix::SetFolderHeader(const CString& design) {
  if (design == s_settings.folderHeader) return;
  s_settings.folderHeader = design;
  FireOnAll<BundrixFolderHeaderEvent>();
}

// ----- job lifecycle ----------------------------------------------------------------------

void CBundrix::OnEvent(EventSource* source, const Event& event) {
  (void)source;
  // A new job opens as empty as it is; the run starts on it as on an opened one.
  if (typeid(event) == typeid(FileOpenEvent) || typeid(event) == typeid(FileNewEvent)) {
    // The run starts with the job's own selected queue. It and the emptied filters must be in
    // place before Rebuild, which reads them for the packs, and the start event waits until the
    // lists are filled.
    m_queue = m_document->GetSelectedQueue();
    m_printerFilter.Empty();
    m_printerFamilyFilter.Empty();
    Rebuild();
    Fire(BundrixStartEvent());
  } else if (typeid(event) == typeid(ItemSelectEvent)) {
    // The exact type was compared just above, so the cast holds. An id that is no valid subject
    // leaves the selection as it is.
    SelectLookedUpSubject(static_cast<const ItemSelectEvent&>(event).Id);
  } else if (typeid(event) == typeid(FileClosingEvent)) {
    // Fired before anything is cleared, so sinks can still read the lists and the selection of the
    // closing job. The clearing itself fires no selection events.
    Fire(BundrixStopEvent());
    m_allFolders = false;
    m_selectedFolders.clear();
    m_selectedSubjects.clear();
    m_outputs.clear();
  }
}

// ----- building the item lists ------------------------------------------------------------

void CBundrix::Rebuild() {
  CWaitCursor wait;
  // Items are only ever appended below, so without this a second build would double the lists.
  m_outputs.clear();

  for (const CObjectID& composite : m_document->GetAllComposites()) {
    const CBundrixCompositeCopies copies = m_document->GetCompositeItems(composite);
    std::shared_ptr<CBundrixPage> page =
        m_pageFactory ? m_pageFactory(KIND_COMPOSITE, composite, 0) : nullptr;
    // A composite without a page yields no items for subjects, but its extra copies are still
    // added below.
    if (page) {
      const CBundrixIdList subjects = page->GetFeaturedSubjects();
      const bool featured = page->HasFeatured();
      for (size_t i = 0; i < subjects.size(); ++i) {
        int count = 1;
        // The count is one per subject unless it follows the orders; then it is the sum over every
        // subtype and version ordered for that subject. Values 2 and 1 under one subtype and 3
        // under another give 6.
        if (copies.copiesFromOrder) {
          count = 0;
          const COrderedComponents ordered =
              m_document->GetOrderedComposites(CTypedObjectID(OBJECT_KIND_SUBJECT, subjects[i]));
          for (const auto& [subtype, versions] : ordered)
            for (const auto& [version, value] : versions) count += value;
        }
        // A subject with nothing ordered gets no item but still uses up its position. The version
        // is the place in the featured list: if the second of three is left out, the third still
        // gets version 2. Without featured subjects it is -1.
        if (count != 0)
          BundrixAppend(m_outputs, subjects[i], KIND_COMPOSITE, composite, count, featured ? int(i) : -1);
      }
    }
    // Extra copies belong to no subject and are filed under the empty one, which StreamSubjects
    // reaches last.
    if (copies.extraCopies != 0)
      BundrixAppend(m_outputs, CObjectID(), KIND_COMPOSITE, composite, copies.extraCopies, -1);
  }

  for (const CObjectID& group : m_document->GetAllGroups()) {
    for (const auto& [subject, options] : m_document->GetGroupSubjectCopies(group, -1)) {
      // Only the count under the empty option key is used; a subject without that key counts 0 and
      // gets no item.
      const auto found = options.find(CString());
      const int copies = found == options.end() ? 0 : found->second;
      if (copies != 0) BundrixAppend(m_outputs, subject, KIND_GROUP, group, copies, -1);
    }
    const int16_t extra = m_document->GetGroupCopies(group).ExtraCopies;
    if (extra != 0) BundrixAppend(m_outputs, CObjectID(), KIND_GROUP, group, extra, -1);
  }

  RebuildPacks();
}

void CBundrix::RebuildPacks() {
  // Composites and groups stay, so a filter change does not have to make the composite pages
  // again. A subject may be left with an entry whose lists are all empty.
  for (auto& [subject, output] : m_outputs) output.lists[KIND_PACK].clear();

  // With a printer or family filter set, no queue is passed to the visit and the callback chooses
  // the pages by printer instead.
  const bool oneQueue = m_printerFilter.IsEmpty() && m_printerFamilyFilter.IsEmpty();
  // The pages kept, and what the packs need of each.
  CBundrixIdList pages;
  struct Kept {
    CObjectID owner;
    int copies = 0;
  };
  // Runs parallel to pages: the source adds a page's key exactly when the callback returns true,
  // so an entry may only be pushed right before that return.
  std::vector<Kept> entries;
  // Only the keys of pages kept are made; the order gathers what it compares of them in the same walk.
  const std::function<int(size_t, size_t)> compare = m_document->VisitQueuePagesInOrder(
      oneQueue ? &m_queue : nullptr, QUEUE_TEXT_OWNER,
      [&](std::u16string_view, const CQueueEntry* entry) {
        // The document's source passes null for a held page, which keeps held pages out of the
        // packs.
        if (!entry) return false;
        if (!m_printerFilter.IsEmpty() && entry->PrinterID != m_printerFilter) return false;
        if (!m_printerFamilyFilter.IsEmpty() && entry->PrinterFamilyID != m_printerFamilyFilter) return false;
        if (entry->PageKind != QUEUE_PAGE_OBJECT) return false;
        if (entry->Owner.kind != OBJECT_KIND_SUBJECT || !m_document->IsValidItem(entry->Owner.id)) return false;
        entries.push_back(Kept{entry->Owner.id, entry->Copies});
        return true;
      },
      pages);
  const size_t kept = pages.size();

  // The queue's own Shell sort order: its order for equal pages is what the print queue shows.
  std::vector<size_t> order(kept);
  // The sort moves indexes, not pages, because compare knows each page by its place in the walk.
  // An order of {2, 0, 1} appends the third kept page first.
  for (size_t i = 0; i < kept; ++i) order[i] = i;
  ShellSortOrder(order, compare);

  // The order names each kept page once: its key is moved into the packs.
  for (size_t index : order)
    BundrixAppend(m_outputs, entries[index].owner, KIND_PACK, std::move(pages[index]), entries[index].copies,
                  -1);
}

// ----- walks --------------------------------------------------------------------------------

bool CBundrix::StreamSubjects(SUBJECT_STREAM& stream) {
  // A set, so a subject listed by two selected folders is walked once.
  CBundrixIdSet keys;
  // The job lists its subjects mostly in key order: each is then placed at the end of the set.
  if (m_allFolders) {
    for (const CObjectID& subject : m_document->GetAllItems()) keys.insert(keys.end(), subject);
  } else {
    for (const CObjectID& folder : m_selectedFolders)
      for (const CObjectID& subject : m_document->GetFolderItems(folder)) keys.insert(keys.end(), subject);
  }
  // Only when the folder is the leading key do subjects of one folder stand together; under
  // another sort, folder breaks would repeat.
  const bool folderBreaks = m_subjectsSort.keys[0].Type == CItemsSort::TYPE_FOLDER;
  // The sort looked up every subject's folder when it leads with folders.
  CBundrixIdList folders;
  const CBundrixIdList subjects = folderBreaks
                                      ? m_document->SortItemsWithFolders(keys, m_subjectsSort, folders)
                                      : m_document->SortItems(keys, m_subjectsSort);
  CString last;
  // Needed for the first subject: its folder may be empty and so equal the initial last, yet it
  // must still be announced.
  bool started = false;
  for (size_t i = 0; i < subjects.size(); ++i) {
    const CObjectID& subject = subjects[i];
    if (folderBreaks) {
      const CObjectID folder = i < folders.size() ? folders[i] : m_document->GetItemFolder(subject);
      if (!started || folder != last) {
        // A folder is announced before its first subject: subjects in folders A, A, B give A, two
        // subjects, B, one subject.
        if (!stream.OnFolder(folder)) return false;
        last = folder;
        started = true;
      }
    }
    if (!stream.OnSubject(subject)) return false;
  }
  if (!m_allFolders) return true;
  // The empty subject carries the job-level extras: printed only when every folder is.
  if (!stream.OnFolder(CString())) return false;
  return stream.OnSubject(CString());
}

bool CBundrix::StreamPackages(const CString& subject, PACKAGE_STREAM& stream) {
  // A subject without output has nothing to stop the walk, hence true; false comes only from the
  // consumer.
  const auto found = m_outputs.find(CObjectID(subject));
  if (found == m_outputs.end()) return true;
  for (int kind : s_settings.packageOrder) {
    // Kinds that are switched off stay in the lists and are skipped here, so IncludePackages needs
    // no rebuild.
    if (kind < 0 || kind >= KIND_COUNT || !s_settings.include[size_t(kind)]) continue;
    for (const ITEM& item : found->second.lists[size_t(kind)])
      if (!stream.OnItem(kind, item.key, item.count, item.version)) return false;
  }
  return true;
}

bool CBundrix::HasPackages(const CString& subject) const {
  const auto found = m_outputs.find(CObjectID(subject));
  if (found == m_outputs.end()) return false;
  // Looks for a filled list, not just an entry, since RebuildPacks can leave entries empty. The
  // include flags count as they do in StreamPackages.
  for (int kind = 0; kind < KIND_COUNT; ++kind)
    if (s_settings.include[size_t(kind)] && !found->second.lists[size_t(kind)].empty()) return true;
  return false;
}
