// The bridge from an arrangement's cache to the arrangements that the open job stores: a job
// database keeps the first text under a key, a job file keeps nothing.
#pragma once

#include "designs/compositearrangement.h"

// Document: anything with GetCompositeArrangement(key) and SetCompositeArrangement(key, text).
template <class Document>
class CCompositeArrangementCache : public CCompositeArrangement::CACHE {
 public:
  explicit CCompositeArrangementCache(Document* document) : m_document(document) {}

  ArrangementText Lookup(ArrangementKey key) override {
    return m_document ? m_document->GetCompositeArrangement(key) : ArrangementText();
  }
  void Store(ArrangementKey key, ArrangementText text) override {
    if (m_document) m_document->SetCompositeArrangement(key, text);
  }

 private:
  Document* m_document;  // not owned; may be null
};
