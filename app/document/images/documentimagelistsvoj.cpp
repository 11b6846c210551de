// The job file's image lists by type and the plain lookups over them.
#include "document/documentvoj.h"

// Finds images by searching the lists of all types in turn. An id in none of them yields 0 or a
// null list. GetImagesList creates an empty list for a type not seen before, so GetImageByNumber
// uses find and leaves the map unchanged.
CImagesList& CTheDocumentVOJ::GetImagesList(int32_t type) { return imageLists[type]; }

int32_t CTheDocumentVOJ::FindImageType(const CString& id) {
  for (const auto& [type, list] : imageLists)
    if (list.Exists(id)) return type;
  return 0;
}

std::pair<CTheDocumentVOJ*, CImagesList*> CTheDocumentVOJ::FindImageStore(const CString& id) {
  for (auto& [type, list] : imageLists)
    if (list.Exists(id)) return {this, &list};
  return {this, nullptr};
}

CObjectID CTheDocumentVOJ::GetImageByNumber(int32_t number, int32_t type) {
  auto it = imageLists.find(type);
  if (it == imageLists.end() || !it->second.ExistsNumber(number, type)) return CObjectID();
  return it->second.GetByNumber(number, type).ID;
}

int CTheDocumentVOJ::GetImageIndex(const CString& image) {
  auto [doc, list] = FindImageStore(image);
  (void)doc;
  return list ? list->Get(image).Number : 0;
}
