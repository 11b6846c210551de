// The tick marks of the print run's folder tree: the job's folders below an "All" root (the
// empty key), and the folder selection of the run that the ticks stand for. The folders view
// shows this state; clicks on a tick box or a label arrive here.
#pragma once

#include <map>
#include <vector>

#include "shell/bundrix.h"

class CBundrixFolderTicks {
 public:
  CBundrixFolderTicks(CBundrix& run, CBundrixSource& document) : m_run(run), m_document(document) {}

  // Builds the tree of the open job and ticks the root, which selects all folders.
  void Open();
  void Close();

  // A click on the tick box.
  void Toggle(const CString& folder);
  // A click on the label: the folder's branch becomes the only selection.
  void SelectBranch(const CString& folder);

  bool Contains(const CString& folder) const { return m_nodes.count(folder) != 0; }
  bool IsTicked(const CString& folder) const;
  // Sub-folders ordered by their names.
  const std::vector<CObjectID>& GetChildren(const CString& folder) const;
  const CBundrixIdSet& GetTicked() const { return m_ticked; }

 private:
  struct Node {
    CString name;
    std::vector<CObjectID> children;
    bool ticked = false;
  };
  void Fill(const CObjectID& parent);
  void TickBranch(const CObjectID& folder);
  void Apply();

  CBundrix& m_run;
  CBundrixSource& m_document;
  std::map<CObjectID, Node> m_nodes;
  CBundrixIdSet m_ticked;
};
