// The job's design registry in both back ends: made on first use and kept until the back end
// goes; the job lifecycle hands it the job's design folders.
#include "designs/designs.h"
#include "document/documentvoj.h"
#include "document/thedocumentsql.h"

CDesigns& CTheDocumentVOJ::GetDesigns() {
  if (!designs) designs = CreateDesigns();
  return *designs;
}

CDesigns& CTheDocumentSQL::GetDesigns() {
  if (!m_designs) m_designs = CreateDesigns();
  return *m_designs;
}
