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
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/eventbus.h"
#include "pages/compositepage.h"

class CCompositeContentStore : public EventSink {
 public:
  using CONTENT = CCompositePage::SUBJECT_CONTENT;
  // A content in the node of the page image's map that held it: kept and taken without moving
  // or allocating anything.
  using NODE = CCompositePage::SUBJECT_CONTENTS::node_type;
  // Everything a page's fill of a content reads besides the document: made by the page.
  using KEY = CPageDigest;

  // Keeps the contents of at most `keys` page images (about 35 MB each at 400 subjects).
  explicit CCompositeContentStore(size_t keys = 2) : m_keys(keys) {}
  ~CCompositeContentStore() override;

  // Hands out the content kept under the key for the subject's very text; an empty node when
  // none is kept.
  NODE Take(const KEY& key, const CString& subject);
  // Keeps a closing page's contents under their key, beside those kept under it already (one
  // kept for the same subject is replaced); the key used least recently goes when more keys are
  // kept than the store was made for.
  void Keep(const KEY& key, std::vector<NODE> contents);
  using READ = CCompositePage::TEMPLATE_READ;
  // A template reading kept under its key, shared (it is never changed); null when none is.
  std::shared_ptr<const READ> FindRead(const KEY& key);
  // Keeps a reading; the one used least recently goes when more are kept than the store was
  // made for (twice its keys: a page image of each kind).
  void KeepRead(const KEY& key, std::shared_ptr<const READ> read);

  // Drops everything kept.
  void Clear();
  size_t GetCount() const;

  // Any change announced by the document may change what a fill reads: nothing kept survives it
  // but a selection or a print's progress.
  void OnEvent(EventSource* source, const Event& event) override;

 private:
  struct GROUP {
    KEY key;
    // The nodes themselves, put in and taken out without allocating anything.
    CCompositePage::SUBJECT_CONTENTS contents;
  };

  mutable std::mutex m_guard;
  const size_t m_keys;
  std::list<GROUP> m_groups;  // most recently used first
  std::list<std::pair<KEY, std::shared_ptr<const READ>>> m_reads;  // most recently used first
};
