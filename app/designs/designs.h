// The job's design registry: design sets by kind, looked up by title, opened on first use, and
// filled from the design folders with a folder watcher that reports changes.
#pragma once

#include <QList>
#include <QMap>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/eventbus.h"
#include "core/folderwatcher.h"
#include "designs/design.h"
#include "win32/files.h"

// Case-insensitive ordering of titles, names and paths.
struct DesignNameLess {
  bool operator()(const CString& a, const CString& b) const { return a.CompareNoCase(b.GetString()) < 0; }
};

struct DesignEntry {
  std::shared_ptr<CDesign> design;
  CString title;
  CString name;
  DesignReference reference;
  CString key, priceCode, sizeCode, limitCode, defaultItem;
};

class CDesignSet;

class CDesignSetIterator {
 public:
  const CString& GetTitle() const;

  bool valid = false;
  int order = 0;

 private:
  friend class CDesignSet;
  std::list<DesignEntry>::const_iterator m_entry;
  std::multimap<CString, DesignEntry*, DesignNameLess>::const_iterator m_byName;
};

class CDesignSet {
 public:
  bool Contains(const CString& title) const { return m_byTitle.count(title) != 0; }
  CString GetName(const CString& title) const;
  CString GetPriceCode(const CString& title) const;
  CString GetSizeCode(const CString& title) const;
  std::shared_ptr<CDesign> OpenDesign(const CString& title);
  CCutMarks GetCutMarks(const CString& title);
  bool HasPreviewImages(const CString& title) { return OpenDesign(title)->HasImageSet(Preview); }
  bool HasCustomerImages(const CString& title) { return OpenDesign(title)->HasImageSet(Customer); }
  bool GetImageSetFlag(const CString& title, ImageSetKind kind) {
    return OpenDesign(title)->GetImageSetFlag(kind);
  }
  CComPtr<yvoImage::IImage> GetImage(const CString& title, bool horizontal, bool privateCopy);
  CComPtr<yvoImage::IImage> GetDesignImage(const CString& title, bool privateCopy);
  CComPtr<yvoImage::IImage> GetPreviewImage(const CString& title, bool horizontal, bool privateCopy);
  CComPtr<yvoImage::IImage> GetCustomerImage(const CString& title, bool horizontal, bool privateCopy);
  CDesignSetIterator Begin(int order) const;
  CDesignSetIterator Next(const CDesignSetIterator& it) const;

  // Registers the title; false when another design already holds it (the first keeps it whole).
  bool Add(const CString& title, const DesignReference& reference, const CString& name, const CString& key,
           const CString& priceCode, const CString& sizeCode, const CString& limitCode,
           const CString& defaultItem);
  void Remove(const DesignEntry* entry);
  void Clear();

  const std::list<DesignEntry>& Entries() const { return m_entries; }
  size_t Size() const { return m_entries.size(); }

 private:
  const DesignEntry& Find(const CString& title, int line) const;
  CComPtr<yvoImage::IImage> KindImage(const CString& title, ImageSetKind kind, bool horizontal,
                                      bool privateCopy, int line);

  std::list<DesignEntry> m_entries;
  std::map<CString, DesignEntry*, DesignNameLess> m_byTitle;
  std::multimap<CString, DesignEntry*, DesignNameLess> m_byName;
};

// The job's pack definitions as the registry feeds them; the orders' pack list answers it.
class DesignPackDefinitions {
 public:
  virtual ~DesignPackDefinitions() = default;
  virtual void ClearLayoutDefinitions() = 0;
  virtual void ClearPlateDefinitions() = 0;
  virtual void AddLayoutDefinition(const CString& path, const CString& title, const CString& name,
                                   const CString& key, const CString& priceCode, const CString& sizeCode,
                                   const CString& defaultItem) = 0;
  virtual void AddPlateDefinition(const CString& path, const CString& title, const CString& name,
                                  const CString& key, const CString& priceCode, const CString& sizeCode) = 0;
  virtual void RemoveDefinitionsOfFile(const CString& path) = 0;
};

class CDesignSets {
 public:
  virtual ~CDesignSets() = default;
  virtual QList<CString> GetCatalogueFolders() const { return {}; }
  virtual int32_t GetCatalogueCount(int folder) const { return (void)folder, 0; }
  virtual CString GetCataloguePath(int folder, int item) const { return (void)folder, (void)item, CString(); }
  virtual DesignHeader GetCatalogueInfo(int folder, int item) const {
    return (void)folder, (void)item, DesignHeader{};
  }

  CDesignSet& PackLayoutDesigns() { return m_designSets[0]; }
  CDesignSet& PlateDesigns() { return m_designSets[1]; }
  CDesignSet& PackPlateDesigns() { return m_designSets[2]; }
  CDesignSet& PackPlateSizedDesigns() { return m_designSets[3]; }
  CDesignSet& GroupDesigns() { return m_designSets[6]; }
  CDesignSet& CompositePageDesigns() { return m_designSets[7]; }
  CDesignSet& CompositeBlockDesigns() { return m_designSets[8]; }
  CDesignSet& CompositeBoardDesigns() { return m_designSets[9]; }
  CDesignSet& SubjectStripDesigns() { return m_designSets[10]; }
  CDesignSet& FolderHeaderDesigns() { return m_designSets[11]; }
  CDesignSet& SheetLayoutDesigns() { return m_designSets[12]; }

  // The job's packs; null until the document hands them in.
  DesignPackDefinitions* Packs() const { return m_packs; }
  void SetPacks(DesignPackDefinitions* packs) { m_packs = packs; }

 protected:
  CDesignSet m_designSets[13];
  DesignPackDefinitions* m_packs = nullptr;
};

// Where the registry finds its design folders: the program's folder settings.
class DesignFolderSettings {
 public:
  virtual ~DesignFolderSettings() = default;
  // List 1 serves jobs of the job database, list 0 job files.
  virtual std::vector<CString> GetDesignFolders(bool databaseJob) const = 0;
  virtual bool MonitorTemplatePaths() const = 0;
};
// The caller keeps the settings alive; without any, no folder lists and no monitoring.
void SetDesignFolderSettings(const DesignFolderSettings* settings);

struct DesignsChange : Event {};
// Where DesignsChange is fired: the application's event source.
void SetDesignEventSource(EventSource* source);
// Restarts the main window's 1000 ms design timer; runs on the user-interface thread.
void SetDesignTimerHook(std::function<void()> restartTimer);

struct DesignFileRecord {
  FILETIME lastWriteTime{};
  DesignHeader header;
  bool seen = false;
};

using DesignFileCache = std::map<CString, DesignFileRecord, DesignNameLess>;

struct CatalogueItem {
  CString path;
  DesignHeader header;
};

struct DesignCatalogue {
  QList<CString> folders;
  QMap<int, QList<CatalogueItem>> designsByFolder;
};

class CDesigns : public CDesignSets {
 public:
  explicit CDesigns(CFolderWatcher::Callback callback);
  ~CDesigns() override;

  QList<CString> GetCatalogueFolders() const override { return m_catalogue.folders; }
  int32_t GetCatalogueCount(int folder) const override;
  CString GetCataloguePath(int folder, int item) const override;
  DesignHeader GetCatalogueInfo(int folder, int item) const override;

  void SelectDatabaseJobFolders();
  void SelectJobFileFolders(const CString& folder);
  void SetJobFolder(const CString& folder);
  void ClearFolders();
  bool Refresh(bool full);
  void CreateWatcher();
  void DestroyWatcher() { m_watcher.reset(); }
  void ClearSets();

  // Reads of headers since construction: an unchanged rescan reads none.
  int HeaderReads() const { return m_headerReads; }
  bool HasWatcher() const { return m_watcher != nullptr; }
  int32_t FolderMode() const { return m_folderMode; }
  bool IsWatching() const { return m_watcher && m_watcher->IsRunning(); }

 private:
  bool ScanFolder(const CString& folder, DesignCatalogue& catalogue);
  bool AddDesignFile(const CString& path, const FILETIME& lastWriteTime, DesignCatalogue& catalogue);
  bool AddDesign(const DesignReference& reference, const CString& title, const DesignHeader& header,
                 const CString& name);
  bool PruneRemovedDesigns();
  static bool TakesKind(int32_t kind);
  bool RegisterWaiting(DesignCatalogue& catalogue);

  CFolderWatcher::Callback m_changeCallback;
  std::vector<CDesignSet*> m_sets;  // the thirteen sets in position order
  int32_t m_folderMode = 0;
  bool m_databaseJob = false;
  CString m_jobFolder;
  DesignFileCache m_fileCache;
  DesignCatalogue m_catalogue;
  std::unique_ptr<CFolderWatcher> m_watcher;
  // Design files whose title another file holds, by path.
  std::set<CString, DesignNameLess> m_waiting;
  int m_headerReads = 0;
};

std::unique_ptr<CDesigns> CreateDesigns();
void StartDesignMonitoring();
void StopDesignMonitoring();
bool RefreshAllDesignRegistries(bool full);
void OnDesignFoldersChanged();
void OnDesignFolderOptionsChanged();
// Runs on the watcher's thread: hands the timer restart to the user-interface thread.
void DesignFolderChangeCallback(DWORD userData);
