// The aspect ratios of a job file: one set for every image type, edited in its dialog.
#include "document/documentevents.h"
#include "document/documentui.h"
#include "document/documentvoj.h"

bool CTheDocumentVOJ::EditAspectRatios(HWND parent) {
  // The dialog works on a copy, so that a cancelled edit leaves the job's settings as they were.
  CAspectRatios edited(aspectRatios);
  if (!DocumentUi().EditAspectRatios(parent, edited)) return false;
  aspectRatios = edited;
  Fire(AspectRatiosChangeEvent());
  SetModified();
  return true;
}
