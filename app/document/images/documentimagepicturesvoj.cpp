// Look-ups and pictures of a job file's images: digest keys, poses, file names, the display
// picture kept in the image cache and the output picture built afresh for printing.
#include "core/myexception.h"
#include "core/pathutils.h"
#include "document/details.h"
#include "document/documentruntime.h"
#include "document/images/colorcorrectlut.h"
#include "document/images/documentimagesvoj.h"

using yvoImage::IRaster;

namespace {

// Null comes back both for a null object and for one that lacks the interface, so callers test the
// result instead of an HRESULT. The reference QueryInterface adds is owned by the returned
// pointer.
template <class Interface>
CComPtr<Interface> ImgPicQuery(IUnknown* object) {
  CComPtr<Interface> out;
  if (object) object->QueryInterface(uuidof<Interface>(), reinterpret_cast<void**>(&out));
  return out;
}

// Turns a failed call into a _com_error carrying the object's error information; success codes
// other than S_OK pass too.
void ImgPicCheck(HRESULT hr, IUnknown* object) {
  if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<IRaster>());
}

// The caller owns the string and must release it with SysFreeString, also when the call it was
// made for fails.
BSTR ImgPicBstr(const CStringA& text) {
  const CString wide(text.GetString());
  return SysAllocStringLen(wide.GetString(), UINT(wide.GetLength()));
}

// The background colour a profile keys away, so that the corners a turn uncovers key with it.
COLORREF ImgPicProfileBackground(const CStringA& profile) {
  // White stands in when the profiles object cannot be created. An object that is created but
  // lacks the interface raises instead.
  COLORREF colour = 0xFFFFFF;
  CComPtr<IUnknown> made;
  if (FAILED(CoCreateInstance(yvoImage::CLSID_ChromaKeyProfiles, nullptr, CLSCTX_ALL, IID_IUnknown,
                              reinterpret_cast<void**>(&made))) ||
      !made)
    return colour;
  CComPtr<yvoImage::IChromaKeyProfiles> profiles = ImgPicQuery<yvoImage::IChromaKeyProfiles>(made);
  if (!profiles) _com_issue_error(E_POINTER);
  BSTR name = ImgPicBstr(profile);
  profiles->put_Profile(name);
  SysFreeString(name);
  profiles->get_BackgroundColor(&colour);
  return colour;
}

// Splits a tab-separated pose text, up to its end or its first empty piece.
void ImgPicAddPoses(const CString& text, CPoseSet& poses) {
  int at = 0;
  while (at < text.GetLength()) {
    int tab = text.Find(u'\t', at);
    if (tab < 0) tab = text.GetLength();
    // An empty piece ends the text: "a", tab, "b", tab, tab, "c" adds a and b but not c, and a
    // leading tab adds nothing.
    if (tab == at) break;
    poses.insert(text.Mid(at, tab - at));
    at = tab + 1;
  }
}

}  // namespace

// ----- look-ups ------------------------------------------------------------------------------------

CStringA CDocumentImagesVOJ::GetImageGID(const CString& id) {
  int32_t type = 0;
  CImagesList& list = ListOf(id, type);
  // This is a copy, so the key filled in below reaches the list only through Put.
  CImageRecord r = list.Get(id);
  if (!r.GID.IsEmpty()) return r.GID;
  CObjectID::GetDigestKey(r.ID, r.GID);
  // The digest is derived from the ID and can be worked out again, so storing it must not count as
  // an edit: the list's modified flag is put back to what it was before Put.
  const BYTE modified = list.m_modified;
  Put(list, type, r);
  list.m_modified = modified;
  return r.GID;
}

CObjectID CDocumentImagesVOJ::FindImageByGID(const CStringA& gid) {
  // The first list that knows the key decides; an empty id means that none does.
  for (auto& [type, list] : m_doc.imageLists)
    if (list.ExistsGID(gid)) return list.FindByGID(gid);
  return CObjectID();
}

// Gives the image a random key once; a key already present is returned unchanged, without marking
// anything as modified.
CString CDocumentImagesVOJ::EnsureImageKey(const CString& id) {
  const CString key = GetRecord(id).Key;
  if (!key.IsEmpty()) return key;
  int32_t type = 0;
  CImagesList& list = ListOf(id, type);
  CImageRecord r = list.Get(id);
  r.Key = MakeRandomCode();
  Put(list, type, r);
  // Unlike the digest in GetImageGID, a random key cannot be made again, so the list and the
  // document are both marked as changed.
  list.m_modified = 1;
  m_doc.SetModified();
  // Fired after Put, so that a handler reading the record finds the new key.
  Fire(ImageChangedEvent(id, r.Number));
  return r.Key;
}

CIdList CDocumentImagesVOJ::GetImagesOfType(int32_t type) {
  CIdList ids;
  CImagesList& list = m_doc.GetImagesList(type);
  for (int i = 0, n = list.GetCount(type); i < n; ++i) ids.push_back(list.GetAt(i, type).ID);
  return ids;
}

CPoseSet CDocumentImagesVOJ::GetPosesOfKind(int32_t kind) {
  CPoseSet poses;
  for (const CObjectID& m : m_doc.GetAllMatches()) {
    const CMatchRecord& r = m_doc.matchTable.Lookup(m);
    if (r.Kind == kind) ImgPicAddPoses(r.ExtraText, poses);
  }
  return poses;
}

CPoseSet CDocumentImagesVOJ::GetImagePoses(const CString& id) {
  CPoseSet poses;
  const CObjectID m = m_doc.GetImageMatch(id);
  // An image without a match has no poses, so the set stays empty.
  if (!m.IsEmpty()) ImgPicAddPoses(m_doc.matchTable.Lookup(m).ExtraText, poses);
  return poses;
}

std::pair<CString, CString> CDocumentImagesVOJ::GetImageFileNames(const CString& id, bool withExtension) {
  const int32_t type = m_doc.FindImageType(id);
  // Type 0 means that no list holds the image; both names are then empty.
  if (type == 0) return {};
  const CImageRecord& r = m_doc.GetImagesList(type).Get(id);
  // For an image that is not linked, withExtension has no effect: the first name is the bare title
  // and the mask name is returned as stored.
  if (!(r.Flags & kImageLinked)) return {PathGetFileTitle(PathGetFileName(r.Path)), r.MaskFile};
  auto shown = [withExtension](const CString& path) {
    if (path.IsEmpty()) return CString();
    const CString name = PathGetFileName(path);
    return withExtension ? name : PathGetFileTitle(name);
  };
  return {shown(r.Path), shown(r.MaskFile)};
}

CIdList CDocumentImagesVOJ::GetFolderImageList(const CString& folder) {
  CIdList ids = m_doc.imageFolder.GetMany(folder);
  // The folder's own image comes last, after the images filed under it.
  const CObjectID own = GetImageForFolder(folder);
  if (!own.IsEmpty()) ids.push_back(own);
  return ids;
}

CObjectID CDocumentImagesVOJ::GetImageMask(const CString& id) { return imageMasks.GetLink(id); }

CComPtr<IRaster> CDocumentImagesVOJ::GetImageMaskImage(const CString& id, bool full) {
  // A mask that is switched off gives no picture, even if a mask is still linked.
  if (!GetImageMaskOn(id)) return nullptr;
  // The image's own orientation goes along with the request, so that the mask can match the turned
  // image.
  const IcmSettings adjustments = IcmSettings::Get(GetRecord(id));
  return m_doc.GetMaskImage(imageMasks.GetLink(id), int(adjustments.orientation), full);
}

// ----- pictures ------------------------------------------------------------------------------------

CChromaKey CDocumentImagesVOJ::ChromaKeyInEffect(const CString& id) {
  const CImageRecord& r = GetRecord(id);
  // The image's own key counts only while it is on; otherwise the default key applies, which may
  // itself be off.
  return r.ChromaKey.IsOn() ? r.ChromaKey : m_doc.GetDefaultChromaKey(id);
}

CComPtr<IRaster> CDocumentImagesVOJ::GetCachedImage(const CString& id, int kind) {
  if (IsImageUnusable(id)) return nullptr;
  const CObjectID key(id);
  CComPtr<IRaster> picture;
  switch (kind) {
    case 0:
      // Attach takes over the reference the cache hands out without adding another; plain
      // assignment would leak one.
      picture.Attach(m_cache.GetSource(key));
      break;
    case 1:
    case 3:
      picture.Attach(m_cache.GetImage(key, true));
      break;
    case 2:
    case 4:
      picture.Attach(m_cache.GetImage(key, false));
      break;
    default:
      throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", __FILE__, __LINE__);
  }
  return picture;
}

CComPtr<IRaster> CDocumentImagesVOJ::GetDisplayImage(const CString& id, int kind) {
  if (IsImageUnusable(id)) return nullptr;
  // On a miss the draft is loaded and processed into the cache, and the second look-up fetches the
  // requested kind from there.
  if (CComPtr<IRaster> cached = GetCachedImage(id, kind)) return cached;
  CComPtr<IRaster> draft = LoadImageBitmap(id, false);
  const CImageRecord& r = GetRecord(id);
  m_cache.GetProcessed(CObjectID(id), draft, r.ColorCorrect, ChromaKeyInEffect(id), r.Rotate);
  return GetCachedImage(id, kind);
}

CComPtr<IRaster> CDocumentImagesVOJ::GetFinalBitmap(const CString& id) {
  // The picture is returned as loaded, without the orientation, turn, key and colour steps of
  // GetOutputImage.
  return IsImageLinked(id) ? LoadImageFromFile(id, false) : LoadImageBitmap(id, true);
}

// A turn or a key the engine refuses gives no picture, as in the job database; only the colour
// correction raises.
CComPtr<IRaster> CDocumentImagesVOJ::GetOutputImage(const CString& id) {
  if (IsImageUnusable(id)) return nullptr;
  // Copied, since loading the picture and ChromaKeyInEffect go back to the image's record while
  // the later steps still need these values.
  const CImageRecord record = GetRecord(id);
  CComPtr<IRaster> picture;
  if (record.Flags & kImageLinked) {
    picture = LoadImageFromFile(id, true);
  } else {
    picture = LoadImageBitmap(id, true);
    const IcmSettings adjustments = IcmSettings::Get(record);
    if (picture && adjustments.IsSet() && !ApplyImageOrientation(picture, adjustments)) return nullptr;
  }
  if (!picture) return nullptr;

  const CChromaKey key = ChromaKeyInEffect(id);
  const int32_t r = record.Rotate;
  if (r != 0) {
    // Rotate counts 3600 to a full turn: 900 gives 0.25.
    const float turns = float(r / 3600.0);
    CComPtr<yvoImage::IRotateBackground> turner = ImgPicQuery<yvoImage::IRotateBackground>(picture);
    // The turn comes before the keying, so that corners filled with the profile's background are
    // keyed away below. Other keys, or a picture without this interface, get the plain turn.
    const HRESULT hr = turner && key.IsOn() && key.Mode == 1
                           ? turner->RotateWithBackground(turns, 0, ImgPicProfileBackground(key.Profile))
                           : picture->Rotate(turns);
    if (FAILED(hr)) return nullptr;
  }

  if (key.IsOn()) {
    if (key.Mode == 1) {
      // A picture without the interface skips this step and carries on unkeyed; only a refused
      // call ends in no picture.
      if (CComPtr<yvoImage::IKeyByProfile> keying = ImgPicQuery<yvoImage::IKeyByProfile>(picture)) {
        BSTR name = ImgPicBstr(key.Profile);
        const HRESULT hr = keying->KeyByProfile(name);
        SysFreeString(name);
        if (FAILED(hr)) return nullptr;
      }
      if (!key.Opaque.empty() || !key.Garbage.empty()) {
        if (CComPtr<yvoImage::IKeyRegions> regions = ImgPicQuery<yvoImage::IKeyRegions>(picture)) {
          BSTR opaque = ImgPicBstr(FormatIntList5(key.Opaque));
          BSTR garbage = ImgPicBstr(FormatIntList5(key.Garbage));
          // The regions take the turn less one whole turn: Rotate 900 passes -0.75, the same
          // position as 0.25. An unturned picture passes 0, not -1.
          const HRESULT hr = regions->KeyRegions(opaque, garbage, r != 0 ? float(r / 3600.0 - 1.0) : 0.0f);
          SysFreeString(opaque);
          SysFreeString(garbage);
          if (FAILED(hr)) return nullptr;
        }
      }
    } else if (key.Param1 != 0) {
      // Param1 picks the base hue that Param2 shifts, in degrees, and the sum is wrapped: Param1 1
      // with Param2 300 gives 420, then 60, passed as about 0.167. With Param1 0 nothing is keyed.
      const int32_t hue = key.Param1 == 1 ? key.Param2 + 120 : key.Param1 == 2 ? key.Param2 + 240 : -1;
      if (FAILED(picture->KeyByHue(float(hue % 360) / 360.0f, float(key.Param3 % 360) / 360.0f,
                                   float(key.Param4 % 360) / 360.0f, key.Param5, key.Param6)))
        return nullptr;
    }
  }

  const CColorCorrect& cc = record.ColorCorrect;
  if (!IsNeutral(cc)) {
    // A plain VARIANT does not free itself, so the tables are cleared on both the normal and the
    // throwing path.
    VARIANT tables = ColorCorrectToLutVariant(cc);
    try {
      ApplyLutVariant(tables, picture);
    } catch (...) {
      VariantClear(&tables);
      throw;
    }
    VariantClear(&tables);
    // Saturation is a separate step after the tables. A picture without the interface keeps its
    // saturation, while a failed call raises.
    if (cc.saturation != 0) {
      CComPtr<yvoImage::ISaturation> saturation = ImgPicQuery<yvoImage::ISaturation>(picture);
      if (saturation) ImgPicCheck(saturation->SetSaturation(ColorCorrectSaturationFactor(cc)), picture);
    }
  }
  return picture;
}

std::pair<int32_t, int32_t> CDocumentImagesVOJ::GetImageSize(const CString& id, bool output) {
  // The output size needs the whole output picture built, on each call, since GetOutputImage keeps
  // nothing; the other size comes from the cached source.
  CComPtr<IRaster> picture = output ? GetOutputImage(id) : GetDisplayImage(id, 0);
  // No picture gives 0 by 0, whereas a picture that fails to report its size raises.
  if (!picture) return {0, 0};
  LONG width = 0, height = 0;
  ImgPicCheck(picture->get_Width(&width), picture);
  ImgPicCheck(picture->get_Height(&height), picture);
  return {width, height};
}
