#include "pages/compositecontentstore.h"

#include "document/documentevents.h"
#include "document/documentsqlevents.h"
#include "document/imageevents.h"
#include "document/queues/queueevents.h"

namespace {

// What the operator looks at and how far a print run has come: nothing a fill reads. Dropping the
// kept contents on these would lose them between the preview and the print.
bool ChangesNothingFilled(const Event& event) {
  return dynamic_cast<const ObjectSelectEvent*>(&event) || dynamic_cast<const ImageSelectEvent*>(&event) ||
         dynamic_cast<const QueuesSelectedEvent*>(&event) || dynamic_cast<const PackSetSelectedEvent*>(&event) ||
         dynamic_cast<const QueueStatusEvent*>(&event) || dynamic_cast<const QueueKeyEvent*>(&event) ||
         dynamic_cast<const PrePrintEvent*>(&event) || dynamic_cast<const PostPrintEvent*>(&event);
}

}  // namespace

CCompositeContentStore::~CCompositeContentStore() = default;

CCompositeContentStore::NODE CCompositeContentStore::Take(const KEY& key, const CString& subject) {
  std::lock_guard<std::mutex> lock(m_guard);
  for (auto group = m_groups.begin(); group != m_groups.end(); ++group) {
    if (group->key != key) continue;
    // Ids that differ in text are other subjects, even where the order holds them equivalent.
    const auto it = group->contents.find(CCompositePage::SUBJECT_TEXT(subject));
    if (it == group->contents.end() || it->first.View() != subject.View()) return {};
    NODE content = group->contents.extract(it);
    if (group->contents.empty())
      m_groups.erase(group);
    else if (group != m_groups.begin())
      m_groups.splice(m_groups.begin(), m_groups, group);
    return content;
  }
  return {};
}

void CCompositeContentStore::Keep(const KEY& key, std::vector<NODE> contents) {
  if (contents.empty() || m_keys == 0) return;
  // Engine objects are released outside the lock: their release may take as long as a fill.
  std::list<GROUP> dropped;
  std::vector<NODE> replaced;
  {
    std::lock_guard<std::mutex> lock(m_guard);
    auto group = m_groups.begin();
    while (group != m_groups.end() && group->key != key) ++group;
    if (group == m_groups.end()) {
      m_groups.push_front(GROUP{key, {}});
      group = m_groups.begin();
    } else if (group != m_groups.begin()) {
      m_groups.splice(m_groups.begin(), m_groups, group);
    }
    for (NODE& content : contents) {
      if (!content) continue;
      if (const auto it = group->contents.find(content.key()); it != group->contents.end())
        replaced.push_back(group->contents.extract(it));
      // A page's contents come in the map's order: each goes in at the end.
      group->contents.insert(group->contents.end(), std::move(content));
    }
    while (m_groups.size() > m_keys) dropped.splice(dropped.begin(), m_groups, std::prev(m_groups.end()));
  }
  contents.clear();
}

std::shared_ptr<const CCompositeContentStore::READ> CCompositeContentStore::FindRead(const KEY& key) {
  std::lock_guard<std::mutex> lock(m_guard);
  for (auto it = m_reads.begin(); it != m_reads.end(); ++it) {
    if (it->first != key) continue;
    if (it != m_reads.begin()) m_reads.splice(m_reads.begin(), m_reads, it);
    return it->second;
  }
  return nullptr;
}

void CCompositeContentStore::KeepRead(const KEY& key, std::shared_ptr<const READ> read) {
  if (!read || m_keys == 0) return;
  std::list<std::pair<KEY, std::shared_ptr<const READ>>> dropped;
  std::lock_guard<std::mutex> lock(m_guard);
  for (auto it = m_reads.begin(); it != m_reads.end(); ++it)
    if (it->first == key) {
      dropped.splice(dropped.begin(), m_reads, it);
      break;
    }
  m_reads.emplace_front(key, std::move(read));
  while (m_reads.size() > 2 * m_keys) dropped.splice(dropped.begin(), m_reads, std::prev(m_reads.end()));
}

void CCompositeContentStore::Clear() {
  std::list<GROUP> dropped;
  std::list<std::pair<KEY, std::shared_ptr<const READ>>> reads;
  {
    std::lock_guard<std::mutex> lock(m_guard);
    dropped.swap(m_groups);
    reads.swap(m_reads);
  }
}

size_t CCompositeContentStore::GetCount() const {
  std::lock_guard<std::mutex> lock(m_guard);
  size_t count = 0;
  for (const GROUP& group : m_groups) count += group.contents.size();
  return count;
}

void CCompositeContentStore::OnEvent(EventSource*, const Event& event) {
  if (!ChangesNothingFilled(event)) Clear();
}
