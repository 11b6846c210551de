// The print run's tools pane, docked at the left of its frame: which output kinds, subject
// strips and folder headers are printed, their designs, and the pack filter (a queue, a printer
// or a printer family).
#pragma once

#include <vector>

#include "afx/dialogbar.h"
#include "core/eventbus.h"

class CBundrix;

#define IDD_BUNDRIX_TOOLS 695
#define IDC_BUNDRIX_TOOLS_PACKS 3403
#define IDC_BUNDRIX_TOOLS_PACK_FILTER 3404
#define IDC_BUNDRIX_TOOLS_COMPOSITES 3405
#define IDC_BUNDRIX_TOOLS_GROUPS 3406
#define IDC_BUNDRIX_TOOLS_STRIPS 3407
#define IDC_BUNDRIX_TOOLS_HEADERS 3408
#define IDC_BUNDRIX_TOOLS_STRIP_DESIGN 3417
#define IDC_BUNDRIX_TOOLS_STRIPS_ALL 3418
#define IDC_BUNDRIX_TOOLS_HEADER_DESIGN 3419

class CBundrixToolsDlg : public CDialogBar, public EventSink {
 public:
  enum { FILTER_QUEUE = 1, FILTER_PRINTER = 2, FILTER_FAMILY = 3 };
  // One entry of the pack filter: kind is a FILTER_ value and decides which setter of the run
  // receives key.
  struct FILTER {
    int kind;
    CString key;
  };

  explicit CBundrixToolsDlg(CBundrix& run);
  ~CBundrixToolsDlg() override;

  BOOL Create(CWnd* parent, UINT templateId, UINT style, UINT id) override;

  // Ordered by arrival, not as displayed; use a list item's data to find its entry here.
  const std::vector<FILTER>& GetFilters() const { return m_filters; }
  CComboBox& GetPackFilterList() { return m_packFilter; }
  CComboBox& GetSubjectStripList() { return m_subjectStrip; }
  CComboBox& GetFolderHeaderList() { return m_folderHeader; }

  void OnEvent(EventSource* source, const Event& event) override;

 protected:
  DECLARE_MESSAGE_MAP()
  void DoDataExchange(CDataExchange* dx) override;
  void OnPackages();
  void OnStrips();
  void OnStripsAll();
  void OnHeaders();
  void OnStripDesign();
  void OnHeaderDesign();
  void OnPackFilter();

 private:
  void FillDesigns();
  void FillDesignList(CComboBox& list, std::vector<CString>& keys, bool strips, const CString& selected);
  void EnablePackFilter();
  void EnableStrips();
  void EnableHeaders();
  // Appends one entry and selects it if key equals selected; otherwise the earlier selection
  // stays.
  void AddFilter(int kind, const CString& key, const CString& name, const CString& selected);

  CComboBox m_folderHeader;
  CComboBox m_subjectStrip;
  CComboBox m_packFilter;
  // Held by reference and used by the handlers, so the run must outlive the pane's use of it.
  CBundrix& m_run;
  // The flags are int because DDX_Check exchanges ints. These initial values last only until
  // Create loads the settings.
  int m_packs = 1;
  int m_composites = 1;
  int m_groups = 1;
  int m_strips = 0;
  int m_stripsAll = 0;
  int m_headers = 0;
  // Loaded in Create and passed back unchanged by OnHeaders, so toggling the headers does not lose
  // it.
  int m_headersAll = 0;
  std::vector<FILTER> m_filters;
  // Design keys in the order the document gave them, indexed by the item data of the matching
  // sorted list.
  std::vector<CString> m_subjectStripKeys;
  std::vector<CString> m_folderHeaderKeys;
};
