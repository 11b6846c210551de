// The filled subject contents that closed class-photo pages leave behind, kept for the next page of
// the same composite: in a print run one class photo is composed many times over (the preview, the
// print, copies), and every composition would otherwise make the same holders, block copies and
// pictures again.
//
// A kept content belongs to the store alone, and a content taken belongs to the taking page
// alone: no two pages ever share its engine objects, so neither their hole placement nor their
// fitted captions can be written by one page under another, and pages on other threads only meet
// here, under the store's lock.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/eventbus.h"
#include "pages/compositepage.h"

class CCompositeContentStore : public EventSink {
 public:
  using CONTENT = CCompositePage::SUBJECT_CONTENT;
  // Everything a page's fill of a content reads besides the document: made by the page.
  using KEY = CPageDigest;

  // Keeps the contents of at most `keys` page images (about 35 MB each at 400 subjects).
  explicit CCompositeContentStore(size_t keys = 2) : m_keys(keys) {}
  ~CCompositeContentStore() override;

  // Moves the subject's content kept under the key into `content`; false when none is kept.
  bool Take(const KEY& key, const CString& subject, CONTENT& content);
  // Keeps a closing page's contents under their key, beside those kept under it already; the
  // key used least recently goes when more keys are kept than the store was made for.
  void Keep(const KEY& key, std::vector<std::pair<CString, CONTENT>> contents);
  // Drops everything kept.
  void Clear();
  size_t GetCount() const;

  // Any change announced by the document may change what a fill reads: nothing kept survives it
  // but a selection or a print's progress.
  void OnEvent(EventSource* source, const Event& event) override;

 private:
  struct GROUP {
    KEY key;
    std::unordered_map<CString, CONTENT> contents;
  };

  mutable std::mutex m_guard;
  const size_t m_keys;
  std::list<GROUP> m_groups;  // most recently used first
};
