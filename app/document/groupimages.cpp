/*
 * Stores the images as a counted list in which the list and each entry have a schema word of major
 * 1.
 */
#include "document/groupimages.h"

#include "core/archive.h"

Archive& ReadGroupImages(Archive& ar, std::vector<CGroupImage>& images) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  LONG count = 0;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    // Filled locally and appended once complete, so a failed read keeps the earlier images but not
    // a partial one.
    CGroupImage image;
    ReadObjectID(ar, image.ImageID);
    ar.ReadString(image.Description);
    ReadObjectID(ar, image.Extra);
    images.push_back(image);
  }
  return ar;
}

Archive& WriteGroupImages(Archive& ar, const std::vector<CGroupImage>& images) {
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(images.size()));
  for (const CGroupImage& image : images) {
    ar.WriteSchema(0x0100);
    WriteObjectID(ar, image.ImageID);
    ar.WriteString(image.Description);
    WriteObjectID(ar, image.Extra);
  }
  return ar;
}
