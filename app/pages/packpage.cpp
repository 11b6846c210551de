/*
 * Builds the page that stands behind one queue entry. The constructor reads the entry, chooses the
 * page class by its page kind and, for object pages, by the object's kind, and may wrap the result
 * in a download page. Group, composite and collage pages come from the replaceable functions in
 * PackPageMakers. CollectImages reaches the finished page through Inner, which throws when there
 * is none.
 */
#include "pages/packpage.h"

#include <stdexcept>

#include "pages/collagepage.h"
#include "pages/compositepage.h"
#include "pages/downloadpage.h"
#include "pages/grouppage.h"
#include "pages/imagepage.h"
#include "pages/packpagefamily.h"
#include "pages/packpagefolder.h"
#include "pages/packpageimage.h"
#include "pages/packpageitem.h"

namespace {

[[noreturn]] void PackPageUnavailable(const char* kind) {
  throw std::runtime_error(std::string(kind) + " pages are not available for this job");
}

CPackPageMakers PackPageDefaultMakers() {
  CPackPageMakers makers;
  makers.group = [](CPackPageDocument* document, const CTypedObjectID& owner, const CObjectID& group,
                    int32_t versionIndex, const CString& specialize) -> std::shared_ptr<CPage> {
    CGroupPageDocument* groups = document->GetGroupPageDocument();
    if (!groups) PackPageUnavailable("Group");
    const CGroupPageReference reference{group, versionIndex};
    // An owner with neither kind nor id means the page belongs to no record, and the constructor
    // without an owner is used; the composite maker makes the same choice.
    if (owner.kind == OBJECT_KIND_NONE && owner.id.IsEmpty())
      return MakePage<CGroupPage>(groups, reference, specialize, 0);
    return MakePage<CGroupPage>(groups, owner, reference, specialize, 0);
  };
  makers.composite = [](CPackPageDocument* document, const CTypedObjectID& owner, const CObjectID& composite,
                        const CString& versionKey, const CString& specialize) -> std::shared_ptr<CPage> {
    CCompositePageDocument* composites = document->GetCompositePageDocument();
    if (!composites) PackPageUnavailable("Composite");
    const CCompositePage::KEYS keys{composite, versionKey};
    if (owner.kind == OBJECT_KIND_NONE && owner.id.IsEmpty())
      return MakePage<CCompositePage>(composites, keys, specialize, 0);
    return MakePage<CCompositePage>(composites, owner, keys, specialize, 0);
  };
  makers.collage = [](CPackPageDocument* document, const CObjectID& page) -> std::shared_ptr<CPage> {
    // Collages are built on the group page document, so a job without one has no collages either.
    CGroupPageDocument* groups = document->GetGroupPageDocument();
    if (!groups) PackPageUnavailable("Collage");
    return MakePage<CPacksPageCollage>(groups, page);
  };
  return makers;
}

}  // namespace

CPackPageMakers& PackPageMakers() {
  // Created on first use and shared by the whole program: replacing a maker through the returned
  // reference affects each CPackPage built afterwards.
  static CPackPageMakers makers = PackPageDefaultMakers();
  return makers;
}

CPackPage::CPackPage(CPackPageDocument* document, const CObjectID& page, int imageSetKind) : CPage(document) {
  if (!document) _com_issue_error(E_POINTER);
  // The page id is looked up once; all choices below rest on this copy of the entry.
  const CQueueEntry entry = document->GetQueueEntry(page);
  switch (entry.PageKind) {
    case QUEUE_PAGE_OBJECT:
      switch (entry.Object.kind) {
        case OBJECT_KIND_FOLDER:
          m_inner = MakePage<CPackPageFolder>(document, page, imageSetKind);
          break;
        case OBJECT_KIND_SUBJECT:
          m_inner = MakePage<CPackPageItem>(document, page, imageSetKind);
          break;
        case OBJECT_KIND_FAMILY:
          m_inner = MakePage<CPackPageFamily>(document, page, imageSetKind);
          break;
        case OBJECT_KIND_IMAGE:
          m_inner = MakePage<CPackPageImage>(document, page, imageSetKind);
          break;
        default:
          throw std::invalid_argument("Invalid object type in CPackPage::CPackPage()");
      }
      break;
    case QUEUE_PAGE_LIST:
      m_inner = PackPageMakers().collage(document, page);
      break;
    case QUEUE_PAGE_GROUP: {
      // An entry without a version takes index 0 and skips the lookup.
      const int32_t index =
          entry.Version.IsEmpty() ? 0 : document->GetGroupVersionIndex(entry.GroupPageID, entry.Version);
      m_inner = PackPageMakers().group(document, entry.Owner, entry.GroupPageID, index, entry.Specialize);
      // The version is chosen on the finished page, with the entry's object id serving as the
      // name. The maker must therefore return a page, as it is used at once.
      m_inner->SelectVersionByName(entry.Object.id);
      break;
    }
    case QUEUE_PAGE_COMPOSITE: {
      // As with groups, no version means no lookup; the maker then gets an empty key.
      const CString key = entry.Version.IsEmpty()
                              ? CString()
                              : document->GetCompositeVersionKey(entry.CompositePageID, entry.Version);
      m_inner =
          PackPageMakers().composite(document, entry.Owner, entry.CompositePageID, key, entry.Specialize);
      m_inner->SelectVersionByName(entry.Object.id);
      break;
    }
    case QUEUE_PAGE_DIGITAL: {
      const CObjectID image = document->GetImageForObject(entry.Object, CString());
      CString title = u"Image";
      // Sizes 8 and 10 give "Image 8:10"; the plain title stays only when both are -1.
      if (entry.Digital.Size1 != -1 || entry.Digital.Size2 != -1)
        title.Format(u"Image %d:%d", entry.Digital.Size1, entry.Digital.Size2);
      double width = 0, height = 0;
      document->GetViewSize(width, height);
      // The last argument is half the shorter view side: a view of 800 by 600 gives 300.
      m_inner = MakePage<CImagePage>(document, image, entry.BackgroundID, entry.Owner, title,
                                     std::min(width, height) / 2);
      break;
    }
    default:
      throw std::invalid_argument("Invalid pack type in CPackPage::CPackPage()");
  }
  // Done after the switch so that a page of any kind can be wrapped; the download page receives
  // the page built above and takes its place in m_inner.
  if (m_inner && entry.Digital.HasDigitalPage()) m_inner = MakePage<CDownloadPage>(document, m_inner);
}

// Lets go of the inner page before the remaining members and the CPage base are destroyed.
CPackPage::~CPackPage() { m_inner.reset(); }

CPage& CPackPage::Inner() {
  if (!m_inner) throw std::runtime_error("CPackPage is invalid");
  return *m_inner;
}

std::set<CString>& CPackPage::CollectImages(std::set<CString>& ids, CPageImageRegistry& registry) {
  CPage* inner = &Inner();
  // A download page is looked through, so the images come from the page it wraps.
  if (auto* download = dynamic_cast<CDownloadPage*>(inner)) inner = download->GetInnerPage().get();
  // Pack pages collect with the caller's registry. Other pages take a visited set instead, which
  // starts empty at each call.
  if (auto* pack = dynamic_cast<CPackPage_*>(inner)) return pack->CollectImages(ids, registry);
  std::set<const CPage*> visited;
  return inner->CollectImages(ids, visited);
}
