// The base of every window or object that follows the job document's events.
#pragma once

#include "core/eventbus.h"

class CTheDocument;

class CTheDocumentUser : public EventSink {
 public:
  // Subscribes to the document when there is one.
  explicit CTheDocumentUser(CTheDocument* document);
  ~CTheDocumentUser() override;

  virtual CTheDocument* GetDocument() const { return m_document; }

 protected:
  CTheDocument* m_document;
};
