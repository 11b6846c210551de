// The job file's properties: the size imported images are adjusted to and the size of their
// stored previews.
#include "document/documentevents.h"
#include "document/documentui.h"
#include "document/documentvoj.h"

void CTheDocumentVOJ::SetJobProperties(HWND parent) {
  int importKiB = int(StoredImageSize / 1024);
  int previewKiB = int(DraftSize / 1024);
  if (!DocumentUi().EditJobFileSizes(parent, importKiB, previewKiB)) return;
  StoredImageSize = DWORD(importKiB > 0 ? importKiB : 0) * 1024;
  DraftSize = DWORD(previewKiB > 0 ? previewKiB : 0) * 1024;
  Fire(PropertiesChangeEvent());
  SetModified();
}
