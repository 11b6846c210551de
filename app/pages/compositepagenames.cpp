// The composite page's name lists: the names of the subjects shown, row by row as their blocks
// stand, and the names of the subjects left out for lack of a picture.
#include <QString>
#include <QStringList>

#include "com/comdef.h"
#include "com/queryornull.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "designs/design.h"
#include "imaging/textitem.h"
#include "pages/compositepage.h"
#include "pages/compositepagerender.h"
#include "pages/pagedigest.h"

namespace {

void CompositeNamesCheck(HRESULT hr, IUnknown* object, const IID& iid) {
  if (FAILED(hr)) _com_issue_errorex(hr, object, iid);
}

// A private copy of the text object, with its text interface.
CComPtr<yvoImage::IImage> CompositeNamesCopy(yvoImage::ITextObject* text,
                                             CComPtr<yvoImage::ITextItem>& item) {
  CComPtr<yvoImage::IImage> original = QueryOrNull<yvoImage::IImage>(text);
  if (!original) _com_issue_error(E_POINTER);
  CComPtr<yvoImage::IImage> copy;
  CompositeNamesCheck(original->Clone(&copy), original, uuidof<yvoImage::IImage>());
  item = QueryOrNull<yvoImage::ITextItem>(copy);
  if (!item) throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", "compositepage", __LINE__);
  return copy;
}

void CompositeNamesSize(yvoImage::ITextItem* item, const yvoImage::TextSizeUnit& height) {
  const IID& iid = uuidof<yvoImage::ITextItem>();
  CompositeNamesCheck(item->SetSizeMode(0), item, iid);
  CompositeNamesCheck(item->SetTextHeight(&height), item, iid);
  CompositeNamesCheck(item->SetScale(0.85), item, iid);
}

void CompositeNamesReplace(yvoImage::IImageComposite* image, const CString& name, IUnknown* replacement) {
  if (!image) _com_issue_error(E_POINTER);
  const _variant_t key(reinterpret_cast<const WCHAR*>(name.GetString()));
  CompositeNamesCheck(image->ReplaceItem(key, replacement), image, uuidof<yvoImage::IImageComposite>());
}

std::vector<CString> CompositeNamesCaptions(const QStringList& captions) {
  std::vector<CString> texts;
  texts.reserve(size_t(captions.size()));
  for (const QString& caption : captions)
    texts.emplace_back(reinterpret_cast<const char16_t*>(caption.utf16()), int(caption.size()));
  return texts;
}

}  // namespace

std::vector<CString> CCompositePage::GetFeaturedRowList(const PAGE_IMAGE& state, int& rows) const {
  std::map<CString, CString> subjects;
  for (const auto& [subject, cell] : state.subjectCells)
    subjects[FormatBlockName(cell.cell, cell.group)] = subject;
  std::vector<CString> list;
  rows = 0;
  double previous = -1.0;
  for (const auto& [key, name] : state.cellIndex) {
    // Compared exactly: blocks a hair apart in height stand in different rows.
    if (key.y != previous) {
      if (previous != -1.0) list.emplace_back();
      ++rows;
    }
    auto it = subjects.find(name);
    list.push_back(it == subjects.end() ? CString() : it->second);
    previous = key.y;
  }
  return list;
}

void CCompositePage::FillUnfeaturedLists(PAGE_IMAGE& state, int mode) {
  const ARRANGEMENT& arrangement = mode == 1 ? m_featuredArrangement : m_arrangement;
  if (arrangement.placements.empty()) return;
  const double factor = GetBlockTextHeight();
  // Without a caption height the unfeatured areas stay empty.
  if (factor == 0) return;
  CComPtr<yvoImage::IImage> block = GetBlockImage(false);
  if (!block) throw CMyException(E_FAIL, "E_FAIL", "compositepage", __LINE__);
  CComPtr<yvoImage::ITextObject> text = GetUnfeaturedTextObject(block);
  CMD5 md5;
  const CPageDigest page = ElementDigest();
  md5.Update(page.data(), page.size());
  for (const CString& subject : m_unmatchedSubjects) {
    PageDigestText(md5, subject);
    AddItemToDigest(md5, subject);
  }
  const yvoImage::TYvoSize& size = arrangement.placements.front().blockSize;
  const yvoImage::TextSizeUnit height{size.units, size.height * factor};

  CComPtr<yvoImage::ITextItem> item;
  CComPtr<yvoImage::IImage> copy = CompositeNamesCopy(text, item);
  FinishIdentity(md5, copy, "unfeatured", CString(), {});
  CompositeNamesSize(item, height);
  CMultipleItemsInfoSource source(this, m_unmatchedSubjects, {});
  CompositePageApplyInfoSource(copy, source, state.kind == 2, 0);
  // One text for all the areas: the list is the same wherever it stands.
  for (int n = 0; n < state.unfeaturedCount; ++n) {
    CString name;
    name.Format(u"unfeatured/%d", n);
    CompositeNamesReplace(state.image, name, copy);
  }
}

void CCompositePage::FillFeaturedLists(PAGE_IMAGE& state, int mode) {
  const ARRANGEMENT& arrangement = mode == 1 ? m_featuredArrangement : m_arrangement;
  if (arrangement.placements.empty()) return;
  const double factor = GetBlockTextHeight();
  CComPtr<yvoImage::IImage> block = GetBlockImage(false);
  if (!block) throw CMyException(E_FAIL, "E_FAIL", "compositepage", __LINE__);
  CComPtr<yvoImage::ITextObject> text = GetFeaturedTextObject(block);
  // The elements' identities start with every subject's; a page without featured areas has none.
  CMD5 md5;
  if (state.featuredCount > 0) {
    const CPageDigest page = ElementDigest();
    md5.Update(page.data(), page.size());
    for (const CString& subject : m_subjects) {
      PageDigestText(md5, subject);
      AddItemToDigest(md5, subject);
    }
  }
  const yvoImage::TYvoSize& size = arrangement.placements.front().blockSize;
  const yvoImage::TextSizeUnit height{size.units, size.height * factor};

  int rows = 0;
  // Only the featured areas read the row list; a page without one needs none.
  const std::vector<CString> list =
      state.featuredCount > 0 ? GetFeaturedRowList(state, rows) : std::vector<CString>();
  for (int n = 0; n < state.featuredCount; ++n) {
    CComPtr<yvoImage::ITextItem> item;
    CComPtr<yvoImage::IImage> copy = CompositeNamesCopy(text, item);
    // One running digest for all elements: each continues after the previous one's closing, so
    // every element gets an identity of its own.
    FinishIdentity(md5, copy, "featured", CString(), {});
    if (factor != 0)
      CompositeNamesSize(item, height);
    else
      CompositeNamesCheck(item->SetSizeMode(1), item, uuidof<yvoImage::ITextItem>());
    const CString name = FormatFeaturedName(n);
    auto settings = state.featuredRowNames.find(name);
    if (settings == state.featuredRowNames.end())
      settings = state.featuredRowNames.emplace(name, RowNameSettings()).first;
    RowNames captions(settings->second);
    CMultipleItemsInfoSource source(this, list, CompositeNamesCaptions(captions.GetCaptions(rows)));
    CompositePageApplyInfoSource(copy, source, state.kind == 2, 0);
    CompositeNamesReplace(state.image, name, copy);
  }
}
