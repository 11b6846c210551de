/*
 * Finds design files in folders and registers them by title in sets chosen by the kind in the
 * file's header. Refresh drives this: ScanFolder walks the folders, AddDesignFile takes a header
 * from the file or from the record of an earlier scan, and AddDesign fills the sets and the pack
 * definitions; then vanished files are pruned and files waiting for a freed title get their turn.
 * A registry scans nothing until it has a watcher. Folder changes arrive on the watcher's thread
 * and are queued to the application's thread, where the timer hook runs.
 */
#include "designs/designs.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>

#include "com/comdef.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "win32/paths.h"
#include "win32/wintime.h"

using yvoImage::IImage;

namespace {

// Holds plain pointers to the registries made by CreateDesigns; the destructor of CDesigns takes
// its own pointer out. A CDesigns constructed directly is not in here, so the process-wide
// functions below do not reach it.
std::set<CDesigns*>& LiveDesignRegistries() {
  static std::set<CDesigns*> live;
  return live;
}
bool DesignMonitoringStarted = false;
// Neither pointer is owned. While they are null there are no listed folders, no monitoring and no
// change events.
const DesignFolderSettings* g_folderSettings = nullptr;
EventSource* g_eventSource = nullptr;

std::function<void()>& TimerHook() {
  static std::function<void()> hook;
  return hook;
}

void FireDesignsChange() {
  if (g_eventSource) g_eventSource->Fire(DesignsChange());
}

bool MonitorTemplatePaths() { return g_folderSettings && g_folderSettings->MonitorTemplatePaths(); }

[[noreturn]] void Throw(HRESULT hr, const char* name, int line) {
  throw CMyException(hr, name, __FILE__, line);
}

// Gives the caller an image of its own, so that changes to it do not reach the one the design
// holds. A missing image, a failed Clone and a Clone that succeeds without a result all throw, so
// the return value is never null. The line is the caller's, which makes the exception point at the
// request that failed.
CComPtr<IImage> CloneOrFail(const CComPtr<IImage>& image, int line) {
  if (!image) Throw(E_FAIL, "E_FAIL", line);
  CComPtr<IImage> copy;
  const HRESULT hr = image->Clone(&copy);
  if (FAILED(hr)) _com_issue_errorex(hr, image, uuidof<IImage>());
  if (!copy) _com_issue_error(E_POINTER);
  return copy;
}

// Decides whether a repeated title is the same design registered again or a clash. Paths are
// compared without regard to case, as Windows file names are; two references without a source
// count as the same.
bool SameReference(const DesignReference& a, const DesignReference& b) {
  if (a.source != b.source) return false;
  switch (a.source) {
    case File:
      return a.path.CompareNoCase(b.path.GetString()) == 0;
    case Database:
      return a.table == b.table && a.condition == b.condition && a.column == b.column;
    case Resource:
      return a.module == b.module && a.resourceName == b.resourceName;
    default:
      return true;
  }
}

// For a file this must stay the bare path: PruneRemovedDesigns looks the text up as a key of the
// file records, and any decoration would make it remove every file design.
CString ReferenceText(const DesignReference& reference) {
  switch (reference.source) {
    case File:
      return reference.path;
    case Database:
      return reference.table + u":" + reference.condition + u":" + reference.column;
    case Resource:
      return CString(u"rc/") + reference.resourceName;
    default:
      return CString();
  }
}

QString Q(const CString& text) { return QString::fromUtf16(text.GetString()); }

// The file name before its last "."; empty for a name that is only an extension.
CString FileTitle(const CString& path) {
  // Without a dot rfind gives npos and the whole name is kept. "a.b.x" becomes "a.b", and ".x"
  // becomes empty.
  const std::u16string name = PathGetFileName(path).GetString();
  return CString(name.substr(0, name.rfind(u'.')).c_str());
}

}  // namespace

// ---- iteration -------------------------------------------------------------------------
const CString& CDesignSetIterator::GetTitle() const {
  if (!valid) throw CMyException(E_HANDLE, "E_HANDLE", __FILE__, __LINE__);
  if (order == 0) return m_entry->title;
  if (order == 1) return m_byName->second->title;
  throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", __FILE__, __LINE__);
}

// Order 0 walks the entries as they were first registered, order 1 by name without regard to case.
// Other orders throw. An empty set gives an iterator with valid false.
CDesignSetIterator CDesignSet::Begin(int order) const {
  CDesignSetIterator it;
  it.order = order;
  if (order == 0) {
    it.m_entry = m_entries.begin();
    it.valid = it.m_entry != m_entries.end();
  } else if (order == 1) {
    it.m_byName = m_byName.begin();
    it.valid = it.m_byName != m_byName.end();
  } else {
    Throw(E_INVALIDARG, "E_INVALIDARG", __LINE__);
  }
  return it;
}

// Advances a copy and leaves the caller's iterator where it was. The iterator passed in must be
// valid, since stepping past the end is undefined. Removing its entry, or renaming it during a
// walk by name, invalidates the iterator.
CDesignSetIterator CDesignSet::Next(const CDesignSetIterator& current) const {
  CDesignSetIterator it = current;
  if (it.order == 0) {
    it.valid = ++it.m_entry != m_entries.end();
  } else if (it.order == 1) {
    it.valid = ++it.m_byName != m_byName.end();
  } else {
    Throw(E_INVALIDARG, "E_INVALIDARG", __LINE__);
  }
  return it;
}

// ---- one set ---------------------------------------------------------------------------
const DesignEntry& CDesignSet::Find(const CString& title, int line) const {
  // An unknown title throws E_INVALIDARG with the line of the public method that asked; callers
  // that are not sure test Contains first.
  auto it = m_byTitle.find(title);
  if (it == m_byTitle.end()) Throw(E_INVALIDARG, "E_INVALIDARG", line);
  return *it->second;
}

CString CDesignSet::GetName(const CString& title) const { return Find(title, __LINE__).name; }
CString CDesignSet::GetPriceCode(const CString& title) const { return Find(title, __LINE__).priceCode; }
CString CDesignSet::GetSizeCode(const CString& title) const { return Find(title, __LINE__).sizeCode; }

std::shared_ptr<CDesign> CDesignSet::OpenDesign(const CString& title) {
  DesignEntry& entry = const_cast<DesignEntry&>(Find(title, __LINE__));
  // The file is opened on the first request and then shared. The :: is needed: without it the name
  // would find this member instead of the free function. The const_cast above is sound because the
  // entries in the list are not const themselves.
  if (!entry.design) entry.design = ::OpenDesign(entry.reference);
  return entry.design;
}

CCutMarks CDesignSet::GetCutMarks(const CString& title) { return OpenDesign(title)->GetCutMarks(); }

// A design with the default image set flag answers by orientation; for others GetImageAlt is used
// and horizontal has no effect.
CComPtr<IImage> CDesignSet::GetImage(const CString& title, bool horizontal, bool privateCopy) {
  std::shared_ptr<CDesign> design = OpenDesign(title);
  CComPtr<IImage> image;
  if (design->GetDefaultImageSetFlag())
    image = horizontal ? design->GetHorizontalImageEx(privateCopy) : design->GetVerticalImageEx(privateCopy);
  else
    image = design->GetImageAlt(privateCopy);
  return CloneOrFail(image, __LINE__);
}

CComPtr<IImage> CDesignSet::GetDesignImage(const CString& title, bool privateCopy) {
  return CloneOrFail(OpenDesign(title)->GetImage(privateCopy), __LINE__);
}

// Tries the oriented image when the kind's flag is set, then the kind's single image, for which
// horizontal and privateCopy are not used. With neither, image stays null and CloneOrFail throws
// E_FAIL with the line of the public method.
CComPtr<IImage> CDesignSet::KindImage(const CString& title, ImageSetKind kind, bool horizontal,
                                      bool privateCopy, int line) {
  std::shared_ptr<CDesign> design = OpenDesign(title);
  CComPtr<IImage> image;
  if (design->GetImageSetFlag(kind))
    image = horizontal ? design->GetHorizontalImage(kind, privateCopy)
                       : design->GetVerticalImage(kind, privateCopy);
  else if (design->HasImageSet(kind))
    image = design->GetImageForKind(kind, false);
  return CloneOrFail(image, line);
}

CComPtr<IImage> CDesignSet::GetPreviewImage(const CString& title, bool horizontal, bool privateCopy) {
  return KindImage(title, Preview, horizontal, privateCopy, __LINE__);
}

CComPtr<IImage> CDesignSet::GetCustomerImage(const CString& title, bool horizontal, bool privateCopy) {
  return KindImage(title, Customer, horizontal, privateCopy, __LINE__);
}

// Has three outcomes: a new title is inserted, the same design registered again has its fields
// replaced, and a title held by a different design is refused with the first entry untouched.
bool CDesignSet::Add(const CString& title, const DesignReference& reference, const CString& name,
                     const CString& key, const CString& priceCode, const CString& sizeCode,
                     const CString& limitCode, const CString& defaultItem) {
  auto found = m_byTitle.find(title);
  if (found == m_byTitle.end()) {
    // The indexes keep pointers into m_entries. That works because a std::list never moves its
    // elements; a vector would leave the pointers dangling when it grows.
    m_entries.push_back(
        DesignEntry{nullptr, title, name, reference, key, priceCode, sizeCode, limitCode, defaultItem});
    DesignEntry* entry = &m_entries.back();
    m_byTitle.emplace(title, entry);
    m_byName.emplace(name, entry);
    return true;
  }
  DesignEntry& entry = *found->second;
  // A title with a source and one without never replace each other; this refusal is silent.
  if ((entry.reference.source == None) != (reference.source == None)) return false;
  // Another design with a title already taken would print under the first one's name and codes
  // while the first one's file is opened; the first keeps its entry.
  if (!SameReference(entry.reference, reference)) {
    qWarning("Design \"%s\" (%s) has the title of \"%s\"; it is not registered.", qUtf8Printable(Q(name)),
             qUtf8Printable(Q(ReferenceText(reference))), qUtf8Printable(Q(ReferenceText(entry.reference))));
    return false;
  }
  // The name is the key of m_byName, so a changed name needs a new index node. The old one is
  // found by its entry pointer, because several designs may share a name and erasing by key would
  // drop them all.
  if (entry.name != name) {
    for (auto it = m_byName.begin(); it != m_byName.end(); ++it)
      if (it->second == &entry) {
        m_byName.erase(it);
        break;
      }
    m_byName.emplace(name, &entry);
  }
  entry.name = name;
  entry.key = key;
  entry.priceCode = priceCode;
  entry.sizeCode = sizeCode;
  entry.limitCode = limitCode;
  entry.defaultItem = defaultItem;
  // Drops the opened design so that the next request opens the changed file. Holders of the old
  // shared pointer keep it alive.
  entry.design.reset();
  return true;
}

// The entry must belong to this set, since the title index is erased by title alone. The list node
// goes last because it owns the entry and its title; afterwards the caller's pointer is dangling.
void CDesignSet::Remove(const DesignEntry* entry) {
  m_byTitle.erase(entry->title);
  for (auto it = m_byName.begin(); it != m_byName.end(); ++it)
    if (it->second == entry) {
      m_byName.erase(it);
      break;
    }
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    if (&*it == entry) {
      m_entries.erase(it);
      break;
    }
}

void CDesignSet::Clear() {
  m_byTitle.clear();
  m_byName.clear();
  m_entries.clear();
}

// ---- the registry ----------------------------------------------------------------------
void SetDesignFolderSettings(const DesignFolderSettings* settings) { g_folderSettings = settings; }
void SetDesignEventSource(EventSource* source) { g_eventSource = source; }
void SetDesignTimerHook(std::function<void()> restartTimer) { TimerHook() = std::move(restartTimer); }

// m_sets points into the array of the base class, so an index in it equals the position in
// m_designSets, which AddDesign relies on. No watcher is made here, so Refresh does nothing yet.
CDesigns::CDesigns(CFolderWatcher::Callback callback) : m_changeCallback(callback) {
  for (CDesignSet& set : CDesignSets::m_designSets) m_sets.push_back(&set);
}

CDesigns::~CDesigns() {
  LiveDesignRegistries().erase(this);
  m_watcher.reset();
}

// A folder without designs has no key in the map, hence the 0 for a missing one.
int32_t CDesigns::GetCatalogueCount(int folder) const {
  auto it = m_catalogue.designsByFolder.find(folder);
  return it == m_catalogue.designsByFolder.end() ? 0 : int32_t(it->size());
}

// Indexes come from the last Refresh and may mean another file after the next one. One out of
// range gives an empty path, and GetCatalogueInfo gives a default header.
CString CDesigns::GetCataloguePath(int folder, int item) const {
  auto it = m_catalogue.designsByFolder.find(folder);
  if (it == m_catalogue.designsByFolder.end() || item < 0 || item >= it->size()) return CString();
  return it->at(item).path;
}

DesignHeader CDesigns::GetCatalogueInfo(int folder, int item) const {
  auto it = m_catalogue.designsByFolder.find(folder);
  if (it == m_catalogue.designsByFolder.end() || item < 0 || item >= it->size()) return DesignHeader{};
  return it->at(item).header;
}

// Replaces an earlier watcher. The new one has no folders and is not running until the next
// Refresh.
void CDesigns::CreateWatcher() { m_watcher = std::make_unique<CFolderWatcher>(m_changeCallback, 0); }

void CDesigns::ClearSets() {
  for (CDesignSet* set : m_sets) set->Clear();
}

// Rescans in full on every call, even when database folders are already selected, unlike
// SelectJobFileFolders, which returns early for an unchanged choice.
void CDesigns::SelectDatabaseJobFolders() {
  m_databaseJob = true;
  m_folderMode = 1;
  m_jobFolder.Empty();
  if (Refresh(true)) FireDesignsChange();
}

void CDesigns::SelectJobFileFolders(const CString& folder) {
  if (m_folderMode == 1 && !m_databaseJob && m_jobFolder == folder) return;
  m_databaseJob = false;
  m_folderMode = 1;
  m_jobFolder = folder;
  if (Refresh(true)) FireDesignsChange();
}

// Changes only the job folder; the mode and the choice of folder list stay as they were.
void CDesigns::SetJobFolder(const CString& folder) {
  if (m_jobFolder == folder) return;
  m_jobFolder = folder;
  if (Refresh(true)) FireDesignsChange();
}

// Resets the selection only. The sets and the catalogue keep their contents until the next
// Refresh, which then finds no folder to scan and prunes them.
void CDesigns::ClearFolders() {
  m_databaseJob = false;
  m_folderMode = 0;
  m_jobFolder.Empty();
}

// Rescans the selected folders and returns true when a design was registered or something was
// pruned. A full refresh forgets everything and reads the headers anew; an incremental one reads
// only files that are new, changed or without a record.
bool CDesigns::Refresh(bool full) {
  if (!m_watcher) return false;
  if (full) {
    if (m_packs) {
      m_packs->ClearLayoutDefinitions();
      m_packs->ClearPlateDefinitions();
    }
    // Sets and records must be emptied together. A record left behind with an unchanged time would
    // make AddDesignFile skip the file, and its title would be missing from the emptied set.
    ClearSets();
    m_fileCache.clear();
    m_waiting.clear();
  }
  // Relative folder names resolve against the program's folder; the caller's directory returns.
  char16_t current[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  // Restores the directory on every way out, exceptions included. It only points to the buffer,
  // which is declared first and so outlives it.
  struct Restore {
    const char16_t* folder;
    ~Restore() { SetCurrentDirectoryW(folder); }
  } restore{current};
  SetCurrentDirectoryW(GetModuleFolder().GetString());

  m_watcher->Stop();
  m_watcher->ClearFolders();
  // Marks the records as unseen; the scan marks those it meets, and PruneRemovedDesigns drops the
  // rest.
  for (auto& [path, record] : m_fileCache) record.seen = false;
  // Built aside and assigned at the end, so the getters keep the former catalogue if the scan
  // throws.
  DesignCatalogue catalogue;
  bool changed = false;
  // The job folder comes before the listed folders, so in a full refresh its files win a shared
  // title.
  if (!m_jobFolder.IsEmpty() && !catalogue.folders.contains(m_jobFolder)) {
    if (MonitorTemplatePaths()) m_watcher->AddFolder(m_jobFolder);
    // The call stands left of the || on purpose: the other way round, an earlier change would skip
    // the scan.
    changed = ScanFolder(m_jobFolder, catalogue) || changed;
  }
  if (m_folderMode == 1 && g_folderSettings) {
    for (const CString& listed : g_folderSettings->GetDesignFolders(m_databaseJob)) {
      CString folder = listed;
      if (!GetFullPath(folder)) continue;
      // A listed folder may already have been scanned as the job folder or as a subfolder of an
      // earlier one.
      if (catalogue.folders.contains(folder)) continue;
      m_watcher->AddFolder(folder);
      changed = ScanFolder(folder, catalogue) || changed;
    }
  }
  // Waiting files can only gain a title when a removal has freed one, so they are tried after
  // pruning and not otherwise.
  if (PruneRemovedDesigns()) {
    changed = true;
    RegisterWaiting(catalogue);
  }
  m_catalogue = catalogue;
  if (MonitorTemplatePaths() && m_folderMode != 0) m_watcher->Start();
  return changed;
}

bool CDesigns::ScanFolder(const CString& name, DesignCatalogue& catalogue) {
  CString folder = name;
  if (!GetFullPath(folder)) return false;
  if (catalogue.folders.contains(folder)) return false;
  // Entered before its contents are read, so the check above also ends a walk that comes back to
  // the same folder.
  catalogue.folders.append(folder);
  bool changed = false;
  WIN32_FIND_DATAW data{};
  const CString pattern = AddTrailingBackslash(folder) + u"*.*";
  HANDLE find = FindFirstFileW(pattern.GetString(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  struct Close {
    HANDLE h;
    ~Close() { FindClose(h); }
  } close{find};
  do {
    const std::u16string entry = data.cFileName;
    // Following ".." would lead the scan up into the parent folder.
    if (entry == u"." || entry == u"..") continue;
    const CString path = JoinPath(folder, CString(entry.c_str()));
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      changed = ScanFolder(path, catalogue) || changed;
    else
      changed = AddDesignFile(path, data.ftLastWriteTime, catalogue) || changed;
  } while (FindNextFileW(find, &data));
  return changed;
}

// Returns true only when the sets took the file. An exception from one unreadable file is
// swallowed so that the scan goes on with the next.
bool CDesigns::AddDesignFile(const CString& path, const FILETIME& lastWriteTime, DesignCatalogue& catalogue) {
  const int folderIndex = int(catalogue.folders.size()) - 1;
  try {
    auto cached = m_fileCache.find(path);
    if (cached != m_fileCache.end()) {
      // Set before the times are compared, so a changed file whose header cannot be read just now
      // is not pruned: it keeps its old record and entry, and the next scan tries again.
      cached->second.seen = true;
      // Any difference counts, not just a later time, so a file replaced by an older copy is read
      // again.
      if (CompareFileTime(&cached->second.lastWriteTime, &lastWriteTime) == 0) {
        catalogue.designsByFolder[folderIndex].append({path, cached->second.header});
        return false;
      }
    }
    const CString title = FileTitle(path);
    if (title.IsEmpty()) return false;
    ++m_headerReads;
    const DesignHeader header = ReadDesignFileHeader(path);
    // No record is stored for a file turned away here, so the next scan reads its header again.
    if (header.kind == -1 || (header.flags & DesignHeader::NoTemplate)) return false;
    // Stored before AddDesign, so a file refused for its title also has a record, from which
    // RegisterWaiting later takes the header.
    m_fileCache[path] = DesignFileRecord{lastWriteTime, header, true};
    const CString name = header.Description.IsEmpty() ? title : header.Description;
    // AddDesign also refuses kinds that have no set; TakesKind keeps those from waiting for a
    // title they could never use.
    if (!AddDesign(DesignReference::FromFile(path), title, header, name)) {
      // A title that another file holds: registered from its record once that file is gone.
      if (TakesKind(header.kind)) m_waiting.insert(path);
      // Catalogued all the same, as every later scan does from the record: the designs report
      // shows such a file as a duplicate.
      catalogue.designsByFolder[folderIndex].append({path, header});
      return false;
    }
    m_waiting.erase(path);
    catalogue.designsByFolder[folderIndex].append({path, header});
    return true;
  } catch (...) {
    return false;
  }
}

bool CDesigns::AddDesign(const DesignReference& reference, const CString& title, const DesignHeader& h,
                         const CString& name) {
  const CString path = reference.source == File ? reference.path : CString();
  try {
    switch (h.kind) {
      case PackLayout:
        if (!PackLayoutDesigns().Add(title, reference, name, h.Key, h.PriceCode, h.SizeCode, h.LimitCode,
                                     h.DefaultItem))
          return false;
        // The packs are told only after the set has accepted the title, so a refused duplicate
        // never becomes a pack definition.
        if (m_packs)
          m_packs->AddLayoutDefinition(path, title, name, h.Key, h.PriceCode, h.SizeCode, h.DefaultItem);
        return true;
      case PackPlate:
      case PackPlateSized: {
        // A plate goes into the set of all plates, which decides whether it is accepted, and then
        // into the set of its own kind, without limit code and default item.
        if (!PlateDesigns().Add(title, reference, name, h.Key, h.PriceCode, h.SizeCode, h.LimitCode,
                                h.DefaultItem))
          return false;
        CDesignSet& kindSet = h.kind == PackPlate ? PackPlateDesigns() : PackPlateSizedDesigns();
        kindSet.Add(title, reference, name, h.Key, h.PriceCode, h.SizeCode, CString(), CString());
        if (m_packs) m_packs->AddPlateDefinition(path, title, name, h.Key, h.PriceCode, h.SizeCode);
        return true;
      }
      case Group:
      case CompositePage:
      case CompositeBlock:
      case CompositeBoard:
      case SubjectStrip:
      case FolderHeader:
        // The kind selects the set by position. Groups are at 6 and folder headers at 11, so this
        // holds only while Group is 4, FolderHeader is 9 and the kinds between keep the order of
        // the sets.
        return m_sets[size_t(h.kind) + 2]->Add(title, reference, name, h.Key, h.PriceCode, h.SizeCode,
                                               h.LimitCode, h.DefaultItem);
      case SheetLayout:
        return SheetLayoutDesigns().Add(title, reference, name, h.Key, h.PriceCode, h.SizeCode, h.LimitCode,
                                        CString());
      default:
        return false;
    }
  } catch (...) {
    return false;
  }
}

// Must match the kinds handled in AddDesign; a kind added there needs to be covered here too, or
// its duplicates will not wait.
bool CDesigns::TakesKind(int32_t kind) {
  return (kind >= PackLayout && kind <= PackPlateSized) || (kind >= Group && kind <= SheetLayout);
}

// Tries the waiting files in path order. If b\A.x and c\A.x both wait for the title A, the first
// takes it and the second goes on waiting.
bool CDesigns::RegisterWaiting(DesignCatalogue& catalogue) {
  bool added = false;
  for (auto it = m_waiting.begin(); it != m_waiting.end();) {
    auto record = m_fileCache.find(*it);
    // Pruning has dropped the record, so the waiting file itself is gone.
    if (record == m_fileCache.end()) {
      it = m_waiting.erase(it);
      continue;
    }
    const CString title = FileTitle(*it);
    const DesignHeader& header = record->second.header;
    const CString name = header.Description.IsEmpty() ? title : header.Description;
    if (AddDesign(DesignReference::FromFile(*it), title, header, name)) {
      const int folder = catalogue.folders.indexOf(PathGetFolder(*it));
      catalogue.designsByFolder[folder >= 0 ? folder : int(catalogue.folders.size()) - 1].append(
          {*it, header});
      it = m_waiting.erase(it);
      added = true;
    } else {
      ++it;
    }
  }
  return added;
}

// Works in two passes: records the scan did not see are dropped, then entries whose reference no
// longer has a record. It must follow a complete scan, or files not yet reached would count as
// removed.
bool CDesigns::PruneRemovedDesigns() {
  bool removed = false;
  for (auto it = m_fileCache.begin(); it != m_fileCache.end();) {
    if (it->second.seen) {
      ++it;
      continue;
    }
    if (m_packs) m_packs->RemoveDefinitionsOfFile(it->first);
    it = m_fileCache.erase(it);
    removed = true;
  }
  for (CDesignSet* set : m_sets) {
    // Collected first because Remove erases from the list this loop walks.
    std::vector<const DesignEntry*> gone;
    for (const DesignEntry& entry : set->Entries())
      if (!m_fileCache.count(ReferenceText(entry.reference))) gone.push_back(&entry);
    for (const DesignEntry* entry : gone) set->Remove(entry);
    removed = removed || !gone.empty();
  }
  return removed;
}

// ---- process-wide ----------------------------------------------------------------------
std::unique_ptr<CDesigns> CreateDesigns() {
  // The caller owns the registry. It gets its watcher here if monitoring is already on, otherwise
  // from StartDesignMonitoring, and stays empty until folders are selected or it is refreshed.
  auto designs = std::make_unique<CDesigns>(&DesignFolderChangeCallback);
  LiveDesignRegistries().insert(designs.get());
  if (DesignMonitoringStarted) designs->CreateWatcher();
  return designs;
}

void StartDesignMonitoring() {
  for (CDesigns* designs : LiveDesignRegistries()) designs->CreateWatcher();
  DesignMonitoringStarted = true;
}

void StopDesignMonitoring() {
  for (CDesigns* designs : LiveDesignRegistries()) {
    designs->DestroyWatcher();
    // The file records stay, so an incremental Refresh would pass over unchanged files and leave
    // the sets empty; a full one fills them again.
    designs->ClearSets();
  }
  DesignMonitoringStarted = false;
}

bool RefreshAllDesignRegistries(bool full) {
  bool changed = false;
  for (CDesigns* designs : LiveDesignRegistries()) changed = designs->Refresh(full) || changed;
  return changed;
}

// Fires one event however many registries changed.
void OnDesignFoldersChanged() {
  if (RefreshAllDesignRegistries(false)) FireDesignsChange();
}

void OnDesignFolderOptionsChanged() {
  // The folder lists matter only in mode 1, so other registries are left alone. The event fires
  // inside the loop, so a handler must not destroy the registry being visited.
  for (CDesigns* designs : LiveDesignRegistries())
    if (designs->FolderMode() == 1 && designs->Refresh(true)) FireDesignsChange();
}

void DesignFolderChangeCallback(DWORD) {
  // The watcher's thread touches no window: the timer is set on the user-interface thread.
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // With the application object as context, the queued call runs on that object's thread. The hook
  // is looked up there at that moment, so one set or cleared in the meantime is respected.
  QMetaObject::invokeMethod(
      app,
      [] {
        if (TimerHook()) TimerHook()();
      },
      Qt::QueuedConnection);
}
