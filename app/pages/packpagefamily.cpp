/*
 * Makes the pack page whose subject is a family: it settles the page's folder, image and poses
 * once, at construction, and later calls answer from them. The digest is computed from that state,
 * so whatever alters the page's look has to be fed into it. Picture requests are resolved by pose,
 * by fill number or by the names folder and family. Lookups that name another family go from
 * LookupOtherRecord through LookupFamilyByText to LookupOtherFamily, and only a single match
 * counts.
 */
#include "pages/packpagefamily.h"

#include "pages/infosource/familyinfosource.h"
#include "pages/pagedigest.h"

CPackPageFamily::CPackPageFamily(CPackPageDocument* document, const CObjectID& page, int imageSetKind)
    : CPackPageObject(document, page, imageSetKind) {
  CInfoSourceDocument* doc = InfoDocument();
  m_familyId = m_entry.Object.id;
  m_pose = m_entry.Pose;
  m_view = m_entry.View;
  // Read before the image is chosen, because the {folder} pose and the folder pose names below
  // both depend on it.
  m_folder = doc->GetFamilyFolder(m_familyId);
  // The first rule that applies wins: the entry's own image, the family's image when no pose is
  // set, the folder's image for {folder}, then the family image carrying the pose. An entry with
  // both an image and a pose keeps its image.
  if (!m_entry.ImageID.IsEmpty())
    m_image = m_entry.ImageID;
  else if (m_pose.IsEmpty())
    m_image = doc->GetFamilyImage(m_familyId);
  else if (m_pose == u"{folder}")
    m_image = doc->GetFolderImage(m_folder);
  else
    m_image = document->GetFamilyPoseImage(m_familyId, m_pose);
  m_background = m_entry.BackgroundID;
  m_poseNames[OBJECT_KIND_FAMILY] = document->GetFamilyPoses(m_familyId);
  m_poseNames[OBJECT_KIND_FOLDER] = document->GetFolderPoses(m_folder);
  TakeEntryTexts();
  // A pose that no image carries leaves m_image empty, and an empty key must not be filed among
  // the used images.
  if (!m_image.IsEmpty()) AddUsedImage(m_image);
}

CPageDigest CPackPageFamily::GetDigest() {
  CMD5 md5;
  PageDigestPrefix(md5, "packpagefamily/");
  AddCommonDigest(md5);
  // The order is part of the digest, so moving an entry changes the key of every family page. The
  // comma closes each text, even an empty one, keeping image ab with view c apart from image a
  // with view bc.
  for (const CString& text : {CString(m_familyId), m_image, m_view, m_background, m_folder}) {
    PageDigestText(md5, text);
    PageDigestByte(md5, ',');
  }
  AddPoseNamesToDigest(md5);
  CPageDigest digest{};
  md5.Final(digest.data());
  return digest;
}

CTypedObjectID CPackPageFamily::GetTypedKey() {
  // The owner counts only when both kind and identifier are set; otherwise the page goes by its
  // family.
  if (m_owner.kind != 0 && !m_owner.id.IsEmpty()) return m_owner;
  return CTypedObjectID(OBJECT_KIND_FAMILY, m_familyId);
}

CString CPackPageFamily::GetTitle() { return FormatTitle(PackDocument()->GetFamilyLabel(m_familyId) + u":"); }

CObjectID CPackPageFamily::FindPoseImage(int32_t fillKind, const CString& pose) {
  // Tested ahead of the fill kind, so {folder} gives the folder's image even for a family fill.
  if (pose == u"{folder}") return InfoDocument()->GetFolderImage(InfoDocument()->GetFamilyFolder(m_familyId));
  if (fillKind == OBJECT_KIND_FOLDER) return PackDocument()->GetFolderPoseImage(m_folder, pose);
  return PackDocument()->GetFamilyPoseImage(m_familyId, pose);
}

// Returns whether the fill number is handled here, not whether an image was found: true can come
// with an empty image.
bool CPackPageFamily::OwnerFillImage(LONG fill, const CString& matched, const CString& matchedImage,
                                     bool posesGiven, CString& image) {
  // With poses asked for but none matched the picture is left empty; the page's own image serves
  // only when no poses were given.
  if (fill == 4) {
    if (!matched.IsEmpty())
      image = matchedImage;
    else if (posesGiven)
      image.Empty();
    else
      image = m_image;
    return true;
  }
  if (fill == 3) {
    // Here posesGiven plays no part: an unmatched pose falls back to the folder's image.
    image = matched.IsEmpty() ? CString(InfoDocument()->GetFolderImage(m_folder)) : matchedImage;
    return true;
  }
  return false;
}

bool CPackPageFamily::NamedOwnerImage(LPCWSTR name, CObjectID& image) {
  if (FieldNameEquals(name, u"folder")) {
    image = InfoDocument()->GetFolderImage(m_folder);
    return true;
  }
  if (FieldNameEquals(name, u"family")) {
    // The family's own image, not m_image, which may come from the entry or a pose.
    image = InfoDocument()->GetFamilyImage(m_familyId);
    return true;
  }
  return false;
}

std::shared_ptr<CInfoSource> CPackPageFamily::MakeImageSource(const CObjectID& image) {
  return std::make_shared<CFamilyInfoSource>(InfoDocument(), m_familyId, image);
}

bool CPackPageFamily::LookupOtherRecord(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value,
                                        int mode) {
  // With a qualifier, that names the family and name is the field: Oak and Label look up Label of
  // Oak. Without one, name itself is the family and the field stays empty.
  const CString text(qualifier ? qualifier : (name ? name : u""));
  const CString field(qualifier ? (name ? name : u"") : u"");
  bool answer = false;
  if (text.IsEmpty()) return false;
  return LookupFamilyByText(text, field, flags, value, mode, answer) && answer;
}

// Keeps two results apart: the return value says that exactly one family matched, answer says
// whether its field gave a value.
bool CPackPageFamily::LookupFamilyByText(const CString& text, const CString& field, int flags, VARIANT* value,
                                         int mode, bool& answer) {
  const std::vector<CObjectID> found = m_folder.IsEmpty() ? PackDocument()->FindFamiliesByLabel(text)
                                                          : PackDocument()->FindFamilies(m_folder, text);
  answer = false;
  // Two matches are refused just like none, so an ambiguous name never picks a family by chance.
  if (found.size() != 1) return false;
  answer = LookupOtherFamily(found.front(), field, flags, value, mode);
  return true;
}

bool CPackPageFamily::LookupOtherFamily(const CObjectID& family, const CString& field, int flags,
                                        VARIANT* value, int mode) {
  // Mode 1 is answered with the family's picture, and only an empty field or image may ask for it.
  if (mode == 1) {
    if (!field.IsEmpty() && !FieldNameEquals(field.GetString(), u"image")) return false;
    return AnswerOtherImage(InfoDocument()->GetFamilyImage(family), flags, value);
  }
  CFamilyInfoSource source(InfoDocument(), family);
  // The null qualifier makes the field one of the other family's own, looked up in a source made
  // just for this call.
  return source.LookupField(nullptr, field.GetString(), flags, value, mode);
}
