/*
 * Builds the page state of one folder and supplies the folder's answers to the hooks of the object
 * page. The constructor settles picture, view, background and known pose names from the page
 * entry. LayoutFill and GetValue in the base then call the overrides here while elements are
 * filled.
 */
#include "pages/packpagefolder.h"

#include "pages/infosource/folderinfosource.h"
#include "pages/pagedigest.h"

CPackPageFolder::CPackPageFolder(CPackPageDocument* document, const CObjectID& page, int imageSetKind)
    : CPackPageObject(document, page, imageSetKind) {
  m_folderId = m_entry.Object.id;
  m_pose = m_entry.Pose;
  m_view = m_entry.View;
  // An image set in the entry wins over the pose; the pose is looked up only when the entry has a
  // pose but no image.
  if (!m_entry.ImageID.IsEmpty())
    m_image = m_entry.ImageID;
  else if (m_pose.IsEmpty())
    m_image = InfoDocument()->GetFolderImage(m_folderId);
  else
    m_image = document->GetFolderPoseImage(m_folderId, m_pose);
  m_background = m_entry.BackgroundID;
  m_poseNames[OBJECT_KIND_FOLDER] = document->GetFolderPoses(m_folderId);
  TakeEntryTexts();
  if (!m_image.IsEmpty()) AddUsedImage(m_image);
}

CPageDigest CPackPageFolder::GetDigest() {
  CMD5 md5;
  PageDigestPrefix(md5, "packpagefolder/");
  AddCommonDigest(md5);
  for (const CString& text : {CString(m_folderId), m_image, m_view, m_background}) {
    PageDigestText(md5, text);
    PageDigestByte(md5, ',');
  }
  AddPoseNamesToDigest(md5);
  CPageDigest digest{};
  md5.Final(digest.data());
  return digest;
}

CTypedObjectID CPackPageFolder::GetTypedKey() {
  if (m_owner.kind != 0 && !m_owner.id.IsEmpty()) return m_owner;
  return CTypedObjectID(OBJECT_KIND_FOLDER, m_folderId);
}

CString CPackPageFolder::GetTitle() { return FormatTitle(PackDocument()->GetFolderLabel(m_folderId) + u":"); }

CObjectID CPackPageFolder::FindPoseImage(int32_t, const CString& pose) {
  return PackDocument()->GetFolderPoseImage(m_folderId, pose);
}

bool CPackPageFolder::OwnerFillImage(LONG fill, const CString& matched, const CString& matchedImage,
                                     bool posesGiven, CString& image) {
  if (fill != 3) return false;
  // Poses that were given but matched nothing leave the image empty, and LayoutFill then returns
  // no picture. With no poses the page's own picture is used, which may already be a posed one.
  if (!matched.IsEmpty())
    image = matchedImage;
  else
    image = posesGiven ? CString() : m_image;
  return true;
}

bool CPackPageFolder::NamedOwnerImage(LPCWSTR name, CObjectID& image) {
  if (!FieldNameEquals(name, u"folder")) return false;
  image = InfoDocument()->GetFolderImage(m_folderId);
  return true;
}

std::shared_ptr<CInfoSource> CPackPageFolder::MakeImageSource(const CObjectID& image) {
  return std::make_shared<CFolderInfoSource>(InfoDocument(), m_folderId, image);
}
