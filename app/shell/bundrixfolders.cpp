/*
 * Copies the document's folder hierarchy into a map of nodes and turns ticks on those nodes into
 * the run's folder selection. Open has to come first, since it builds the nodes that later calls
 * look up; a key without a node is ignored. Toggle and SelectBranch change the ticks and end in
 * Apply, which hands the result to the run. The ticks are held twice, as a flag in the node and as
 * a key in m_ticked, and both must change together.
 */
#include "shell/bundrixfolders.h"

#include <algorithm>

void CBundrixFolderTicks::Open() {
  Close();
  // The root needs its node before Fill, so that an empty id among the children counts as already
  // seen, and before Toggle, which ignores unknown keys.
  m_nodes[CObjectID()];
  Fill(CObjectID());
  Toggle(CString());
}

// The run is not told: it keeps its last selection until the next Apply.
void CBundrixFolderTicks::Close() {
  m_nodes.clear();
  m_ticked.clear();
}

void CBundrixFolderTicks::Fill(const CObjectID& parent) {
  std::vector<CObjectID> children;
  for (const CObjectID& child : m_document.GetChildFolders(parent)) {
    // A folder listed twice, or below itself, would loop.
    if (m_nodes.count(child)) continue;
    // This creates the node, which marks the child as seen before the recursion goes below it.
    m_nodes[child].name = m_document.GetFolderName(child);
    children.push_back(child);
    Fill(child);
  }
  // Folders of equal name stay in the document's order.
  std::stable_sort(children.begin(), children.end(), [this](const CObjectID& a, const CObjectID& b) {
    return m_nodes[a].name.Compare(m_nodes[b].name) < 0;
  });
  m_nodes[parent].children = std::move(children);
}

bool CBundrixFolderTicks::IsTicked(const CString& folder) const {
  const auto found = m_nodes.find(CObjectID(folder));
  return found != m_nodes.end() && found->second.ticked;
}

const std::vector<CObjectID>& CBundrixFolderTicks::GetChildren(const CString& folder) const {
  static const std::vector<CObjectID> none;
  const auto found = m_nodes.find(CObjectID(folder));
  return found == m_nodes.end() ? none : found->second.children;
}

// Ends because Fill gives each folder a single parent. The node reference stays valid through the
// recursion, as a std::map does not move its elements.
void CBundrixFolderTicks::TickBranch(const CObjectID& folder) {
  Node& node = m_nodes[folder];
  node.ticked = true;
  m_ticked.insert(folder);
  for (const CObjectID& child : node.children) TickBranch(child);
}

void CBundrixFolderTicks::Apply() {
  // The empty key stands for the job-level extras and the subjects without a folder: only the
  // all-folders state walks them.
  if (m_ticked.count(CObjectID()))
    m_run.SelectAllFolders();
  else
    m_run.SelectFolders(m_ticked);
}

// Ticking takes the whole branch, but unticking takes just the one folder. With All > A > A1 all
// ticked, a click on A unticks A and All and leaves A1, so the run gets {A1}. A second click on A
// ticks A and A1 again, but not All.
void CBundrixFolderTicks::Toggle(const CString& key) {
  const auto found = m_nodes.find(CObjectID(key));
  if (found == m_nodes.end()) return;
  Node& node = found->second;
  if (node.ticked) {
    node.ticked = false;
    m_ticked.erase(found->first);
    if (!key.IsEmpty() && m_ticked.count(CObjectID())) {
      m_nodes[CObjectID()].ticked = false;
      m_ticked.erase(CObjectID());
    }
  } else {
    TickBranch(found->first);
  }
  Apply();
}

// Unlike Toggle, this never unticks the folder clicked. The empty key ticks the whole tree, as
// after Open.
void CBundrixFolderTicks::SelectBranch(const CString& key) {
  const auto found = m_nodes.find(CObjectID(key));
  if (found == m_nodes.end()) return;
  for (auto& [folder, node] : m_nodes) node.ticked = false;
  m_ticked.clear();
  TickBranch(found->first);
  Apply();
}
