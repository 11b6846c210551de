/*
 * Fetches a folder-header design by key, fills it with field values and keeps the result for each
 * image kind. The filling step is given this page, whose LookupField answers from the folder
 * first, then from a single matching item, then from the document. Size and cut marks are read
 * from the design itself and need no filled image. When the design sets or the key are missing,
 * the methods return an empty result, whereas a failure to load an existing design throws.
 */
#include "pages/folderheaderpage.h"

#include "core/myexception.h"
#include "designs/designs.h"
#include "pages/grouppagerender.h"
#include "pages/infosource/folderinfosource.h"
#include "pages/infosource/iteminfosource.h"

namespace {

// A unit other than inch or millimetre gives 0, the same size a missing design reports.
float FolderHeaderInches(double value, int32_t units) {
  if (units == yvoImage::Inch) return float(value);
  if (units == yvoImage::Millimetre) return float(value / 25.4);
  return 0;
}

}  // namespace

CFolderHeaderPage::CFolderHeaderPage(CGroupPageDocument* document, const CString& folder,
                                     const CString& designKey)
    : CPage(document ? &document->GetPageDocument() : nullptr),
      m_groupDocument(document),
      m_designKey(designKey),
      m_folder(folder) {
  // Without a document there is no folder source, which is why LookupField tests m_groupDocument
  // before using it.
  if (document) m_folderSource = std::make_unique<CFolderInfoSource>(&document->GetInfoDocument(), folder);
}

CFolderHeaderPage::~CFolderHeaderPage() = default;

CString CFolderHeaderPage::GetTitle() {
  return m_groupDocument ? m_groupDocument->GetFolderLabel(m_folder) : CString();
}

CPageDesignInfo CFolderHeaderPage::GetDesignInfo() {
  CDesignSets* sets = GetDesignSets();
  if (!sets || !sets->FolderHeaderDesigns().Contains(m_designKey)) return {yvoImage::Inch, 0, 0, 0};
  CComPtr<yvoImage::IImage> design = sets->FolderHeaderDesigns().GetDesignImage(m_designKey, false);
  if (!design) _com_issue_error(E_POINTER);
  yvoImage::ImageSize frame;
  const HRESULT hr = design->GetSize(&frame);
  if (FAILED(hr)) _com_issue_error(hr);
  return {yvoImage::Inch, FolderHeaderInches(frame.width, frame.units),
          FolderHeaderInches(frame.height, frame.units), 0};
}

CComPtr<yvoImage::IImage> CFolderHeaderPage::GetImage(int kind) {
  // The kind indexes m_images directly, so the range must be checked before the first access.
  if (kind < 0 || kind > 2) throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", "folderheaderpage", __LINE__);
  if (m_images[kind]) return m_images[kind];
  CDesignSets* sets = GetDesignSets();
  if (!sets || !sets->FolderHeaderDesigns().Contains(m_designKey)) return nullptr;
  const bool final = kind == 2;
  CComPtr<yvoImage::IImage> design = sets->FolderHeaderDesigns().GetDesignImage(m_designKey, final);
  if (!design) _com_issue_error(E_POINTER);
  GroupPageApplyInfoSourceTo(design, *this, final, 0);
  // Stored only once it is filled, so a failure above is not remembered and the next call tries
  // again. Later changes to the fields do not reach a stored image.
  m_images[kind] = design;
  return design;
}

CDesignOptions CFolderHeaderPage::GetDesignOptions() {
  CDesignOptions options;
  CDesignSets* sets = GetDesignSets();
  if (!sets || !sets->FolderHeaderDesigns().Contains(m_designKey)) return options;
  const CCutMarks marks = sets->FolderHeaderDesigns().GetCutMarks(m_designKey);
  options.second = marks.alongWidth ? 1 : 0;
  for (const CCutMark& mark : marks.marks) options.cuts->push_back(mark.offset);
  return options;
}

bool CFolderHeaderPage::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  if (!m_groupDocument) return false;
  if (m_folderSource->LookupField(qualifier, name, flags, value, mode)) return true;
  const CString text = qualifier ? CString(qualifier) : CString(name);
  const std::vector<CString> subjects = m_groupDocument->FindItems(m_folder, text);
  // Only an unambiguous match counts. Its answer is then final: if the item lacks the field, the
  // document is not asked.
  if (subjects.size() == 1) {
    CItemInfoSource source(&m_groupDocument->GetInfoDocument(), subjects.front());
    // Without a qualifier the name itself has selected the item, so the item is asked for its
    // empty field name.
    return source.LookupField(nullptr, qualifier ? name : u"", flags, value, mode);
  }
  return m_groupDocument->GetInfoDocument().LookupDocumentField(qualifier, name, flags, value, mode);
}
