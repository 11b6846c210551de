// The page of one group picture: the group design filled with the group's fields, its picture
// in every picture layout and the names of the people on it written row by row into the names
// elements; the design may be resized onto another paper size.
#pragma once

#include <map>
#include <memory>

#include "pages/grouppagedocument.h"
#include "pages/page.h"

// A group and the version of it that a page prints (0: the group's own version).
struct CGroupPageReference {
  CString group;
  int32_t version = 0;
};

// Scale and offset that map the design's frame onto the requested paper.
struct CGroupPageTransform {
  double sx = 1, sy = 1, ox = 0, oy = 0;
  bool IsIdentity() const { return sx == 1 && sy == 1 && ox == 0 && oy == 0; }
};

class CGroupPage : public CPage {
 public:
  // The last argument is kept for the creators' common form; the group page does not use it.
  CGroupPage(CGroupPageDocument* document, const CTypedObjectID& owner, const CGroupPageReference& group,
             const CString& specialisation, int32_t unused);
  CGroupPage(CGroupPageDocument* document, const CGroupPageReference& group, const CString& specialisation,
             int32_t unused);
  ~CGroupPage() override;

  CPageDigest GetDigest() override;
  std::set<int32_t> GetKindSet() override { return {3}; }
  CTypedObjectID GetTypedKey() override { return m_typedKey; }
  CString GetTitle() override;
  CString GetImageNumberText() override;
  CString GetImageTagText() override;
  CString GetCorrectionsText() override;
  CString GetKey() override { return m_designKey; }
  CString GetDesignName() override;
  CString GetKindTag() override { return u"[group]"; }
  bool HasVersions() override { return true; }
  bool NeedsVersionChoice() override { return true; }
  bool IsVersionSelected() override { return false; }
  int GetVersionCount() override { return 1; }
  int GetVersionIndex() override { return 0; }
  void ClearSubject() override { m_subjectText.Empty(); }
  void SetSubject(const CString& subject) override;
  // The selection as a typed object: the title shows its text before the group's.
  void SetSubjectObject(const CTypedObjectID& subject);
  bool CanPrint() override { return true; }
  bool IsValid() override;
  CPageDesignInfo GetDesignInfo() override;
  CComPtr<yvoImage::IImage> GetImage(int kind) override;
  CDesignOptions GetDesignOptions() override;
  std::set<CString>& CollectImages(std::set<CString>& ids, std::set<const CPage*>& visited) override;

  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;

  // The page image of a kind, built afresh.
  CComPtr<yvoImage::IImage> BuildPageImage(int kind);
  // The group design in an orientation; resized on a private copy when asked and needed.
  CComPtr<yvoImage::IImage> GetDesignImage(bool resize, bool landscape, bool final);
  // The transform of the resize text onto the design in that orientation; identity without one.
  CGroupPageTransform GetResizeTransform(bool landscape);
  // Fills one names element through either of its interfaces (the older one when it has both).
  void WriteNames(IUnknown* element);

  const CString& GetResizeText() const { return m_resize; }
  const CString& GetPictureID() const { return m_picture; }

 private:
  // Whether the design is used in its landscape form: the picture's, landscape without one.
  bool IsLandscape();
  CString MakeName(const CGroupNames::Name& entry);
  // Answers for a subject the text names, when it names exactly one; handled tells whether it did.
  bool LookupSubjectByText(const CString& text, LPCWSTR field, int flags, VARIANT* value, int mode,
                           bool& handled);
  bool LookupFolderChain(LPCWSTR name, int flags, VARIANT* value, int mode);
  bool LookupDetails(const CInfoDetailsPtr& pair, LPCWSTR name, int flags, VARIANT* value, int mode,
                     bool requireValue);
  void LoadDetails();

  CGroupPageDocument* m_groupDocument;
  CTypedObjectID m_typedKey;
  CString m_group;
  int32_t m_version = 0;
  int32_t m_subjectKind = 0;
  CString m_subjectText;
  CString m_designKey;
  CString m_resize;
  CString m_picture;
  std::vector<CString> m_images;
  CGroupNames m_names;
  CString m_nameFormat;
  std::map<int32_t, CComPtr<yvoImage::IImage>> m_imageCache;
  CString m_folder;
  CInfoDetailsPtr m_folderDetails;
  CInfoDetailsPtr m_jobDetails;
  CInfoDetailsPtr m_pictureDetails;
  bool m_detailsLoaded = false;
  int m_landscape = -1;
};
