#include "designs/composite.h"

#include "core/archive.h"
#include "core/objectssort.h"

CCompositeSettings::CCompositeSettings() { sort.keys[0].Type = 1; }

Archive& ReadCompositeSettings(Archive& ar, CCompositeSettings& settings) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  ReadObjectsSort(ar, settings.sort);
  return ar.ReadDword(settings.UnmatchedWhat).ReadByte(settings.UnmatchedGetCopy);
}

Archive& WriteCompositeSettings(Archive& ar, const CCompositeSettings& settings) {
  ar.WriteSchema(0x0100);
  WriteObjectsSort(ar, settings.sort);
  return ar.WriteLong(settings.UnmatchedWhat).WriteBool(settings.UnmatchedGetCopy);
}

CComposite::CComposite(const CString& code, const CString& description, const CCompositeImage& image,
                       const CCompositeImage& mainImage, const CCompositeRowImage& topRowImage,
                       const CCompositeRowImage& bottomRowImage, bool excludeOnline)
    : Code(code),
      Description(description),
      Image(image),
      MainImage(mainImage),
      ExcludeOnline(excludeOnline),
      TopRowImage(topRowImage),
      BottomRowImage(bottomRowImage) {}
