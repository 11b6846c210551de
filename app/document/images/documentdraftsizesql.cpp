// The draft (preview) size of an image type, chosen by the operator and kept in the program options.
#include "document/imageevents.h"
#include "document/thedocumentsql.h"

void CTheDocumentSQL::SetDraftSize(int32_t size, int32_t type) {
  if (GetDraftSizeKiB(type) == size) return;
  const ImageServices& services = GetImageServices();
  if (services.storeDraftSize) services.storeDraftSize(type, size);
  if (services.dropAllProcessed) services.dropAllProcessed(*this);
  Fire(ImageDraftSizeChanged());
}

void CTheDocumentSQL::EditImagePreviewSize(int32_t type) {
  const auto& choose = GetImageServices().chooseDraftSize;
  int32_t size = 0;
  // Without the dialog (a tool, a test) nothing is chosen.
  if (choose && choose(*this, type, size)) SetDraftSize(size, type);
}
