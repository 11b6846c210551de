/*
 * Turns output items of the open document into printable pages, describes them in words and lists
 * them for a dialog. CBundrixPrintJob makes a page through its factory if it was given one, and
 * otherwise through the switch in MakeDocumentPrintPage. CBundrixPrintSource takes the selection
 * from the run at each call and passes the walk of one subject's package to a plain callback.
 * Neither class keeps results, so each answer follows the document and the selection at the time
 * of the call.
 */
#include "shell/bundrixprintjob.h"

#include "document/thedocument.h"
#include "document/thedocumentimpl.h"
#include "pages/folderheaderpage.h"
#include "pages/grouppagedocumentadapter.h"
#include "pages/packpage.h"
#include "pages/packpagedocumentadapter.h"
#include "pages/subjectstrippage.h"
#include "shell/bundrix.h"

namespace {

// Turns the run's stream interface into a function call and drops the version, which the callback
// has no place for. It holds only a reference to the function, so it must not outlive the
// ForEachPage call that creates it. Answering true for each item asks the walk to go on to the
// end.
class BundrixPrintSourceItems : public CBundrix::PACKAGE_STREAM {
 public:
  explicit BundrixPrintSourceItems(const std::function<void(int, const CString&, int)>& visit)
      : m_visit(visit) {}
  bool OnItem(int kind, const CString& key, int count, int) override {
    m_visit(kind, key, count);
    return true;
  }

 private:
  const std::function<void(int, const CString&, int)>& m_visit;
};

}  // namespace

// The key is read as an object ID for pack, composite and group pages and handed on as plain text
// for headers and strips, the two kinds that use the design. The first three work over the pack
// page adapter, the other two over the group page adapter.
std::shared_ptr<CPage> MakeDocumentPrintPage(CTheDocument& document, int kind, const CString& key,
                                             const CString& design) {
  CPackPageDocumentAdapter& packs = CPackPageDocumentAdapter::Of(document);
  switch (kind) {
    case kPrintPackPage:
      return MakePage<CPackPage>(&packs, CObjectID(key), 0);
    case kPrintComposite:
      return PackPageMakers().composite(&packs, CTypedObjectID(), CObjectID(key), CString(), CString());
    case kPrintGroup:
      return PackPageMakers().group(&packs, CTypedObjectID(), CObjectID(key), 0, CString());
    case kPrintFolderHeader:
      return MakePage<CFolderHeaderPage>(&CGroupPageDocumentAdapter::Of(document), key, design);
    case kPrintSubjectStrip:
      return MakePage<CSubjectStripPage>(&CGroupPageDocumentAdapter::Of(document), key, design);
    default:
      return nullptr;
  }
}

CBundrixPrintJob::CBundrixPrintJob(CTheDocument& document, PageFactory factory)
    : m_document(document), m_factory(std::move(factory)) {}

std::shared_ptr<CPage> CBundrixPrintJob::MakePage(int kind, const CString& key, const CString& design) {
  return m_factory ? m_factory(kind, key, design) : MakeDocumentPrintPage(m_document, kind, key, design);
}

std::shared_ptr<void> CBundrixPrintJob::HoldImageMode(int mode) {
  // Every page kind of the job shares the final-image state of the one page seam.
  return CPage::FinalImageModeScope::Begin(&CPackPageDocumentAdapter::Of(m_document), mode);
}

void CBundrixPrintJob::SetQueuePageStatus(const CString& page, bool printed) {
  m_document.SetQueuePageStatus(page, printed);
}

bool CBundrixPrintJob::IsQueuePagePrinted(const CString& page) { return m_document.IsQueuePagePrinted(page); }

// Builds labelled lines for one item, the subject first and then what its kind has to tell. A
// value that is empty or throws adds no line, so the result can be shorter than the switch
// suggests, or empty. The values are computed inside add's try block, which is why they are passed
// as lambdas.
std::vector<CString> CBundrixPrintJob::DescribeItem(int kind, const CString& key, const CString& subject,
                                                    const CString& design) {
  std::vector<CString> lines;
  // Each line on its own: a job that cannot answer one still names the rest.
  const auto add = [&lines](const char16_t* label, const std::function<CString()>& value) {
    try {
      const CString text = value();
      if (!text.IsEmpty()) lines.push_back(CString(label) + text);
    } catch (...) {
    }
  };
  if (!subject.IsEmpty())
    add(u"Subject: ", [&] {
      // The label the job's details give, else the names, and the subject's key beside them.
      CString name = m_document.GetItemLabel(subject);
      if (name.IsEmpty() && m_document.GetImpl()) name = m_document.GetImpl()->GetItemName(subject);
      if (name.IsEmpty()) {
        // Trim removes the joining space when a name is missing: an empty first name and "Lee"
        // give "Lee", and two empty names give an empty text, which makes the key stand in below.
        name = m_document.GetItemFirstName(subject) + u" " + m_document.GetItemLastName(subject);
        name.Trim();
      }
      // This is the subject's own key and hides the item key of the outer function inside this
      // lambda.
      const CString key = m_document.GetItemKey(subject);
      if (name.IsEmpty()) return key;
      // The key is added only if the name doesn't already contain it: "Ann Lee" with key "17"
      // becomes "Ann Lee (17)", while "Ann Lee 17" stays as it is.
      if (!key.IsEmpty() && name.Find(key.GetString()) < 0) name += CString(u" (") + key + u")";
      return name;
    });
  switch (kind) {
    case kPrintPackPage:
      add(u"Queue page: ", [&] { return key; });
      add(u"Layout: ", [&] { return m_document.GetQueueEntry(key).Layout; });
      add(u"Layout item: ", [&] { return m_document.GetQueueEntry(key).Item; });
      break;
    case kPrintComposite:
      add(u"Composite: ", [&] { return m_document.GetCompositeDescription(key).first; });
      break;
    case kPrintGroup:
      add(u"Group: ", [&] { return m_document.GetGroupName(key); });
      break;
    case kPrintFolderHeader:
      add(u"Folder: ", [&] { return m_document.GetObjectString(CTypedObjectID(OBJECT_KIND_FOLDER, key)); });
      add(u"Template: ", [&] { return design; });
      break;
    case kPrintSubjectStrip:
      add(u"Template: ", [&] { return design; });
      break;
    default:
      break;
  }
  return lines;
}

int CBundrixPrintSource::GetKind() {
  const size_t selected = m_run.GetSelectedSubjects().size();
  // Only a single subject's items can be chosen one by one.
  return selected == 0 ? kNothing : selected == 1 ? kQueue : 2;
}

void CBundrixPrintSource::ForEachPage(
    const std::function<void(int kind, const CString& key, int copies)>& visit) {
  const std::vector<CString>& selected = m_run.GetSelectedSubjects();
  // The same rule as in GetKind: items are listed for exactly one subject. With none or several
  // nothing is visited, and front() below relies on the list not being empty.
  if (selected.size() != 1) return;
  BundrixPrintSourceItems items(visit);
  m_run.StreamPackages(selected.front(), items);
}

CString CBundrixPrintSource::GetPageText(int kind, const CString& key) {
  switch (kind) {
    case kPackPage:
      return m_document.GetQueuePageLayoutName(key);
    case kCompositePage:
      return m_document.GetCompositeDescription(key).first;
    case kGroupPage:
      return m_document.GetGroupName(key);
    default:
      return CString();
  }
}
