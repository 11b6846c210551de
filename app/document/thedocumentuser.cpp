/*
 * Ties an event sink's subscription to its lifetime; without a document it never subscribes.
 */
#include "document/thedocumentuser.h"

#include "document/thedocument.h"

CTheDocumentUser::CTheDocumentUser(CTheDocument* document) : m_document(document) {
  if (m_document) m_document->AddSink(this);
}

CTheDocumentUser::~CTheDocumentUser() {
  if (m_document) m_document->RemoveSink(this);
}
