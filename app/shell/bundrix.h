// The print run over the open job: for every subject the packs, composites and groups that
// production prints for it, the operator's choices for the run, and its walks.
#pragma once

#include <array>
#include <map>
#include <set>
#include <vector>

#include "core/eventbus.h"
#include "core/itemssort.h"
#include "shell/bundrixsource.h"
#include "win32/cstring.h"

class CWinAppProfile;

// Events of the print run, fired through the run's own source; none carries data.
class BundrixStartEvent : public Event {};
class BundrixStopEvent : public Event {};
class BundrixChangeEvent : public Event {};
class BundrixFoldersSelectedEvent : public Event {};
class BundrixSubjectsSelectedEvent : public Event {};
class BundrixSubjectsSortEvent : public Event {};
class BundrixPackFilterSelectedEvent : public Event {};
class BundrixPackageOrderEvent : public Event {};
class BundrixPackageIncludeEvent : public Event {};
class BundrixIncludeSubjectStripsEvent : public Event {};
class BundrixSubjectStripOrderEvent : public Event {};
class BundrixSubjectStripEvent : public Event {};
class BundrixIncludeFolderHeadersEvent : public Event {};
class BundrixFolderHeaderOrderEvent : public Event {};
class BundrixFolderHeaderEvent : public Event {};

// String resources naming the output kinds.
#define IDS_BUNDRIX_KIND_PACK 1667
#define IDS_BUNDRIX_KIND_COMPOSITE 1664
#define IDS_BUNDRIX_KIND_GROUP 1665

class CBundrix : public EventSource, public EventSink {
 public:
  enum { KIND_PACK = 0, KIND_COMPOSITE = 1, KIND_GROUP = 2, KIND_COUNT = 3 };

  struct ITEM {
    CString key;
    int count = 0;
    int version = -1;  // a composite's subject version; -1 otherwise
    friend bool operator==(const ITEM&, const ITEM&) = default;
  };
  struct OUTPUT {
    std::array<std::vector<ITEM>, KIND_COUNT> lists;  // packs, composites, groups
  };
  using Outputs = std::map<CObjectID, OUTPUT>;

  // The subject walk's consumer; false stops the walk.
  class SUBJECT_STREAM {
   public:
    virtual ~SUBJECT_STREAM() = default;
    virtual bool OnSubject(const CString& subject) = 0;
    virtual bool OnFolder(const CString& folder) = 0;
  };
  // The package walk's consumer; false stops the walk.
  class PACKAGE_STREAM {
   public:
    virtual ~PACKAGE_STREAM() = default;
    virtual bool OnItem(int kind, const CString& key, int count, int version) = 0;
  };

  // Shared by every run and kept in the profile section "Bundrix".
  struct Settings {
    std::array<int, KIND_COUNT> packageOrder{0, 1, 2};
    std::array<bool, KIND_COUNT> include{true, true, true};
    bool subjectStripInclude = false;
    bool subjectStripAll = false;
    bool subjectStripOrder = false;
    CString subjectStrip;
    bool folderHeaderInclude = false;
    bool folderHeaderAll = false;  // kept and passed on; nothing reads it
    bool folderHeaderOrder = false;
    CString folderHeader;
  };

  CBundrix(CBundrixSource* document, CBundrixPageFactory pageFactory);
  ~CBundrix() override;
  CBundrix(const CBundrix&) = delete;
  CBundrix& operator=(const CBundrix&) = delete;

  static void LoadSettings(const CWinAppProfile& profile);
  static void SaveSettings(CWinAppProfile& profile);
  static const Settings& GetSettings() { return s_settings; }
  // Back to the defaults; for a fresh start of the program's settings.
  static void ResetSettings() { s_settings = Settings(); }
  static const CItemsSort& GetDefaultSubjectsSort();
  static const std::set<CBundrix*>& Instances();

  void SelectAllFolders();
  void SelectFolders(const CBundrixIdSet& folders);
  void SelectSubjects(const std::vector<CString>& subjects);
  // Shows a subject that was looked up or scanned: its folder joins the selection when the
  // selection does not show it, and the subject becomes the selected one. False for no subject.
  bool SelectLookedUpSubject(const CString& subject);
  void SetSubjectsSort(const CItemsSort& sort);
  void SetQueue(const CString& queue);
  void SetPrinterFilter(const CString& printer);
  void SetPrinterFamilyFilter(const CString& family);

  static void SetPackageOrder(const std::array<int, KIND_COUNT>& order);
  static void IncludePackages(bool packs, bool composites, bool groups);
  static void IncludeSubjectStrips(bool include, bool all);
  static void SetSubjectStripOrder(bool after);
  static void SetSubjectStrip(const CString& design);
  static void IncludeFolderHeaders(bool include, bool all);
  static void SetFolderHeaderOrder(bool after);
  static void SetFolderHeader(const CString& design);

  CBundrixSource* GetDocument() const { return m_document; }
  const CBundrixPageFactory& GetPageFactory() const { return m_pageFactory; }
  const CItemsSort& GetSubjectsSort() const { return m_subjectsSort; }
  bool AreAllFoldersSelected() const { return m_allFolders; }
  const CBundrixIdSet& GetSelectedFolders() const { return m_selectedFolders; }
  const std::vector<CString>& GetSelectedSubjects() const { return m_selectedSubjects; }
  const CString& GetQueue() const { return m_queue; }
  const CString& GetPrinterFilter() const { return m_printerFilter; }
  const CString& GetPrinterFamilyFilter() const { return m_printerFamilyFilter; }
  const Outputs& GetOutputs() const { return m_outputs; }

  // The subjects in print order, each folder change announced when sorted by folder first.
  bool StreamSubjects(SUBJECT_STREAM& stream);
  // One subject's items in package order; true for a subject without output.
  bool StreamPackages(const CString& subject, PACKAGE_STREAM& stream);
  bool HasPackages(const CString& subject) const;

  void Rebuild();
  void RebuildPacks();

  void OnEvent(EventSource* source, const Event& event) override;

 private:
  void FireWithChange(const Event& event);
  template <class E>
  static void FireOnAll();
  void ChangePackFilter(CString& target, const CString& key);

  CBundrixSource* m_document;
  CBundrixPageFactory m_pageFactory;
  CItemsSort m_subjectsSort;
  bool m_allFolders = false;
  CBundrixIdSet m_selectedFolders;
  std::vector<CString> m_selectedSubjects;
  CString m_queue;
  CString m_printerFilter;
  CString m_printerFamilyFilter;
  Outputs m_outputs;

  static Settings s_settings;
};
