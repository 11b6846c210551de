// What the pages filled from their own designs (group pages, folder headers, subject strips
// and collages) read of the open job beyond the page and info-source seams. The document
// answers it through CGroupPageDocumentAdapter; tests answer it with a small job of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "com/comptr.h"
#include "core/objectid.h"
#include "document/groupnames.h"
#include "document/onerror.h"
#include "imaging/yvoimage.h"
#include "pages/infosource/infosourcedocument.h"
#include "pages/pagedocument.h"
#include "win32/cstring.h"

struct CDesignOptions;

// The version of a group that a page prints: its design and its name format.
struct CGroupPageVersionInfo {
  CString designKey;
  CString nameFormat;
};

// The queue entry fields a collage is built from.
struct CCollageEntry {
  CTypedObjectID object;
  int32_t objectsKind = 0;
  std::vector<CString> objects;
  CString pose;
  int32_t collageNumber = 0;
  CString layout;
  CString item;
  CTypedObjectID owner;
};

class CGroupPageDocument {
 public:
  virtual ~CGroupPageDocument() = default;

  virtual CPageDocument& GetPageDocument() = 0;
  virtual CInfoSourceDocument& GetInfoDocument() = 0;

  // ----- images --------------------------------------------------------------------------
  // Whether the image's picture is wider than high; false without one.
  virtual bool IsImageLandscape(const CString& image) = 0;
  virtual CComPtr<IUnknown> GetImageBackgroundImage(const CString& image) = 0;
  virtual CComPtr<IUnknown> GetImageBackgroundRecord(const CString& image, OnError& onError) = 0;
  // The image chosen for a folder, and whether an image is one folder's chosen image.
  virtual CString GetImageForFolder(const CString& folder) = 0;
  virtual bool IsImageForFolder(const CString& image) = 0;

  // ----- records ---------------------------------------------------------------------------
  virtual CString GetFolderLabel(const CString& folder) = 0;
  virtual CString GetItemLabel(const CString& subject) = 0;
  virtual CString GetObjectString(const CTypedObjectID& object) = 0;
  // The subjects a text names within a folder, and those carrying a label anywhere in the job.
  virtual std::vector<CString> FindItems(const CString& folder, const CString& text) = 0;
  virtual std::vector<CString> FindItemsByLabel(const CString& label) = 0;
  // The document's fields asked through an empty details pair.
  virtual bool GetDocumentInfoValue(LPCWSTR name, int flags, VARIANT* value, int mode) = 0;
  // Images of an object carrying a pose; empty when none does.
  virtual CString GetFolderPoseImage(const CString& folder, const CString& pose) = 0;
  virtual CString GetItemPoseImage(const CString& subject, const CString& pose) = 0;
  virtual CString GetFamilyPoseImage(const CString& family, const CString& pose) = 0;
  // A member's sort position in its family, as stored (text).
  virtual CString GetFamilyMemberPosition(const CString& family, const CString& subject) = 0;
  // A subject's display name in a name form, and its name key.
  virtual CString FormatSubjectName(const CString& subject, int form) = 0;
  virtual CString GetSubjectNameKey(const CString& subject) = 0;

  // ----- group pages -------------------------------------------------------------------------
  virtual CGroupPageVersionInfo GetGroupVersion(const CString& group, int32_t index) = 0;
  virtual std::vector<CString> GetGroupImages(const CString& group) = 0;
  virtual CGroupNames GetGroupNames(const CString& group) = 0;
  virtual CString GetGroupFolder(const CString& group) = 0;
  virtual CString GetGroupTitle(const CString& group) = 0;
  virtual CString GetGroupName(const CString& group) = 0;

  // ----- queue entries and packs -----------------------------------------------------------
  virtual CCollageEntry GetCollageEntry(const CString& page) = 0;
  // The seven texts of a pack definition and the six of a named layout entry; empty when the
  // packs list does not know the name.
  virtual std::vector<CString> GetPackTexts(const CString& layout) = 0;
  virtual std::vector<CString> GetNamedEntryTexts(const CString& item) = 0;
  // The packs list's design options and design size (inches) for a layout design key.
  virtual CDesignOptions GetPackDesignOptions(const CString& designKey) = 0;
  virtual yvoImage::ImageSize GetPackDesignSize(const CString& designKey) = 0;

  // The program option "CorrectTemplateHolePlacement".
  virtual bool CorrectTemplateHolePlacement() = 0;
};
