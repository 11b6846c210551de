// The "Print" dialog before a print request: where the output goes, what to print (all, the
// selected subjects or chosen pages of a print queue with their copies), the output folder and
// next file number, thumbnail rendering and batching.
#pragma once

#include <functional>
#include <map>

#include "afx/dialog.h"
#include "afx/imagelist.h"
#include "controls/gridctrl.h"
#include "win32/cstring.h"

class CPrint;

// What the main window has selected for printing, as the print run offers it.
class CPrintSource {
 public:
  enum Kind { kNothing = 0, kQueue = 1 };  // any other value: subjects
  enum PageKind { kPackPage = 0, kCompositePage = 1, kGroupPage = 2 };

  virtual ~CPrintSource() = default;
  virtual int GetKind() = 0;
  // Every page of the selected queue, in queue order; sources of another kind have none.
  virtual void ForEachPage(const std::function<void(int kind, const CString& key, int copies)>& visit) = 0;
  // The document's text of a page: the queue page text, the composite description or the group
  // name by kind.
  virtual CString GetPageText(int kind, const CString& key) = 0;
};

class CPrintBundrixDlg : public CDialog {
 public:
  explicit CPrintBundrixDlg(CPrintSource& source, CWnd* parent = nullptr);
  CPrintBundrixDlg(CPrintSource& source, CPrint& settings, CWnd* parent);

  // After OK with specific pages: grid page index (0-based) to copies.
  const std::map<int, int>& GetChosenPages() const { return m_chosenPages; }
  CGridCtrl& GetPageGrid() { return m_grid; }
  CImageList& GetPageImages() { return m_images; }

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnGridEdited(NMHDR*, LRESULT*);
  void OnSetup();
  void OnBrowse();
  void OnBatch();
  void OnBatchSorted();
  void OnChoice();

  void UpdateDestination();
  void UpdateOk();
  void FillPages();
  int GetChoice() const;
  bool IsChecked(int id) const;
  void SetChecked(int id, bool on);
  void Enable(int id, bool on);
  bool IsEnabled(int id) const;
  bool ReadNumber(int id, int lowest, int& value);

  CPrintSource& m_source;
  CPrint& m_settings;
  CGridCtrl m_grid;
  CImageList m_images;
  std::map<int, int> m_chosenPages;
};
