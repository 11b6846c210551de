// The open job as group pages, folder headers, subject strips and collages read it.
#pragma once

#include <memory>

#include "pages/grouppagedocument.h"

// The class holds only a reference to the document, so this header does not need its full type.
class CTheDocument;

// Apart from the document reference, the info-source adapter and one shared option, it has no
// state. A new question in CGroupPageDocument needs an override here, or the class becomes
// abstract and Of can no longer create it.
class CGroupPageDocumentAdapter final : public CGroupPageDocument {
 public:
  // The one adapter of a document; it lives as long as the program, like the page seam it hands on.
  static CGroupPageDocumentAdapter& Of(CTheDocument& document);

  // Public because Of builds the adapter through std::make_unique, which cannot reach a private
  // constructor.
  explicit CGroupPageDocumentAdapter(CTheDocument& document);
  ~CGroupPageDocumentAdapter() override;

  CPageDocument& GetPageDocument() override;
  // This object is owned by the adapter, so the reference is good as long as the adapter lives.
  CInfoSourceDocument& GetInfoDocument() override { return *m_infos; }

  bool IsImageLandscape(const CString& image) override;
  CComPtr<IUnknown> GetImageBackgroundImage(const CString& image) override;
  CComPtr<IUnknown> GetImageBackgroundRecord(const CString& image, OnError& onError) override;
  CString GetImageForFolder(const CString& folder) override;
  bool IsImageForFolder(const CString& image) override;

  CString GetFolderLabel(const CString& folder) override;
  CString GetItemLabel(const CString& subject) override;
  CString GetObjectString(const CTypedObjectID& object) override;
  std::vector<CString> FindItems(const CString& folder, const CString& text) override;
  std::vector<CString> FindItemsByLabel(const CString& label) override;
  bool GetDocumentInfoValue(LPCWSTR name, int flags, VARIANT* value, int mode) override;
  CString GetFolderPoseImage(const CString& folder, const CString& pose) override;
  CString GetItemPoseImage(const CString& subject, const CString& pose) override;
  CString GetFamilyPoseImage(const CString& family, const CString& pose) override;
  CString GetFamilyMemberPosition(const CString& family, const CString& subject) override;
  CString FormatSubjectName(const CString& subject, int form) override;
  CString GetSubjectNameKey(const CString& subject) override;

  CGroupPageVersionInfo GetGroupVersion(const CString& group, int32_t index) override;
  std::vector<CString> GetGroupImages(const CString& group) override;
  CGroupNames GetGroupNames(const CString& group) override;
  CString GetGroupFolder(const CString& group) override;
  CString GetGroupTitle(const CString& group) override;
  CString GetGroupName(const CString& group) override;

  CCollageEntry GetCollageEntry(const CString& page) override;
  // The vector has the same length whether or not the name is known, so callers may index it
  // without testing its size first.
  std::vector<CString> GetPackTexts(const CString& layout) override;
  std::vector<CString> GetNamedEntryTexts(const CString& item) override;
  CDesignOptions GetPackDesignOptions(const CString& designKey) override;
  yvoImage::ImageSize GetPackDesignSize(const CString& designKey) override;
  bool CorrectTemplateHolePlacement() override { return s_correctHoles; }

  // The options live above the pages: the program hands the option in when it loads or changes it.
  static void SetCorrectTemplateHolePlacement(bool correct) { s_correctHoles = correct; }

 private:
  // Held by reference and not owned: the document must be alive whenever a question is asked.
  CTheDocument& m_document;
  std::unique_ptr<CInfoSourceDocument> m_infos;
  // Static, so one value serves the adapters of all documents; it is false until the program hands
  // the option in.
  static inline bool s_correctHoles = false;
};
