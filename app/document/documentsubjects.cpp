// What the document computes itself over its back end for subjects, folders, families and
// matches: labels, sort texts, the subject order, the image of an object, and its two commands.
#include <stdexcept>
#include <utility>

#include "document/cropscale.h"
#include "document/detailstext.h"
#include "document/documentcommands.h"
#include "document/documentinfosourceadapter.h"
#include "document/documentrecordsources.h"
#include "document/documentruntime.h"
#include "document/sorttext.h"
#include "document/thedocument.h"
#include "pages/infosource/familyinfosource.h"
#include "pages/infosource/folderinfosource.h"
#include "pages/infosource/iteminfosource.h"

namespace {

// The label template is the kind's code text, the sort template its sorting code.
constexpr int kLabelTemplateTag = 1;
constexpr int kSortTemplateTag = 3;

CString TemplateTagText(const CDetailTags& tags, int entry) {
  return tags.entries[entry].IsNull ? CString() : tags.entries[entry].Text;
}

// PrepareSortKeys accepts just these tokens, and CompareItemsWithKeys has a branch for each. A
// token added here without a branch there would make its key tie for all subjects.
const char16_t* const kSubjectSortTokens[] = {u"{label}",  u"{image:tag}",       u"{image:no}",
                                              u"{height}", u"{relative-height}", u"{sort}"};

// Texts that differ only in case tie, so later keys or tie-breakers must separate them.
int CollateSortTexts(const CString& a, const CString& b) { return a.CollateNoCase(b.GetString()); }

// Compares instead of subtracting, so large values of opposite sign cannot overflow.
template <class T>
int CompareSortNumbers(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

CString ExpandRecordTemplate(CTheDocument& document, int kind, const CObjectID& id, const CString& text) {
  std::unique_ptr<CInfoSource> source = MakeRecordInfoSource(document, kind, id);
  return source ? source->ExpandTokens(text.GetString()) : CString();
}

// A missing image or folder sorts after a present one; two missing ones tie.
int ComparePresence(bool a, bool b) { return !a ? (b ? 1 : 0) : (!b ? -1 : 0); }

}  // namespace

// ----- subjects ------------------------------------------------------------------------------

CString CTheDocument::GetItemLabel(const CString& subject) {
  if (!m_impl->IsValidItem(subject)) return CString();
  CDetailsRecord& details = m_impl->GetDetailFields();
  const CString label = TemplateTagText(details.tags[CDetailsRecord::TAGS_SUBJECTS], kLabelTemplateTag);
  // A job's own template is expanded through a record source; without one, the built-in format
  // below works on the subject's details with an empty name and the key.
  if (!label.IsEmpty()) return ExpandRecordTemplate(*this, OBJECT_KIND_SUBJECT, subject, label);
  const CString name;
  const CString key = m_impl->GetItemKey(subject);
  return FormatDetails(u"@<>[, ]", details.fields[CDetailsRecord::FIELDS_SUBJECTS],
                       m_impl->GetItemDetails(subject), &name, &key);
}

CString CTheDocument::GetItemFirstName(const CString& subject) {
  return GetFirstName(GetSubjectFieldSet(), m_impl->GetItemDetails(subject));
}

CString CTheDocument::GetItemLastName(const CString& subject) {
  return GetLastName(GetSubjectFieldSet(), m_impl->GetItemDetails(subject));
}

// Builds the subject's sort value and lets the two flags choose what is combined with it. With
// fallback 0, full 1 joins value, label and key, and full 0 takes the value alone. Otherwise the
// label replaces an empty value: with no value and the label "Smith", flags 1 and 0 sort by
// "Smith", while 0 and 0 sort by an empty text.
CString CTheDocument::GetItemSortText(const CString& subject, BYTE fallback, BYTE full) {
  if (!m_impl->IsValidItem(subject)) return CString();
  CDetailsRecord& details = m_impl->GetDetailFields();
  const CString sortTemplate = TemplateTagText(details.tags[CDetailsRecord::TAGS_SUBJECTS], kSortTemplateTag);
  CString value;
  // A sort template wins over the field that GetSortField picks; with neither, the value stays
  // empty.
  if (!sortTemplate.IsEmpty()) {
    value = ExpandRecordTemplate(*this, OBJECT_KIND_SUBJECT, subject, sortTemplate);
  } else {
    const CString field = GetSortField(details.fields[CDetailsRecord::FIELDS_SUBJECTS]);
    if (!field.IsEmpty()) value = VariantToText(m_impl->GetItemExtra(subject, field));
  }
  const CString label = GetItemLabel(subject);
  if (fallback == 0 && full == 1) return MakeSortText(value, label, m_impl->GetItemKey(subject));
  if (fallback == 0 && full == 0) return MakeSortText(value, CString(), CString());
  return MakeSortText(value.IsEmpty() ? label : value, CString(), CString());
}

// Resolves the field names of a sort once, so that comparing many pairs does not repeat it. An
// entry ends up with a field id and type, with a token, or with nothing; the comparison then falls
// back to the name for a subject key.
CItemSortKeys CTheDocument::PrepareSortKeys(const CItemsSort& sort) {
  CItemSortKeys keys;
  const CDetailFields& subjectFields = GetSubjectFieldSet();
  const CDetailFields& folderFields = GetFolderFieldSet();
  for (int i = 0; i < CObjectsSort::KeyCount; ++i) {
    const CObjectsSortKey& key = sort.keys[i];
    CItemSortKey& entry = keys[i];
    if (key.Type == CItemsSort::TYPE_SUBJECT) {
      // Fields of the job are tried before tokens, so a field that bears a token's name hides it.
      if (!key.Field.IsEmpty() && subjectFields.HasField(key.Field)) {
        const CDetailField& field = subjectFields.GetField(key.Field);
        entry.field = field.ID;
        entry.type = field.Type;
      } else {
        for (const char16_t* token : kSubjectSortTokens)
          if (key.Field == CString(token)) entry.token = token;
      }
    } else if (key.Type == CItemsSort::TYPE_FOLDER) {
      // Folder keys know no tokens; an unresolved field falls back to the folder's sort text.
      if (!key.Field.IsEmpty() && folderFields.HasField(key.Field)) {
        const CDetailField& field = folderFields.GetField(key.Field);
        entry.field = field.ID;
        entry.type = field.Type;
      }
    }
  }
  return keys;
}

int CTheDocument::CompareItems(const CString& a, const CString& b, const CItemsSort& sort,
                               CItemsComparator* comparator, bool exact) {
  return CompareItemsWithKeys(a, b, sort, PrepareSortKeys(sort), comparator, exact);
}

// Walks the sort keys in order, and the first that differs decides. If all tie, exact mode reports
// 0, while otherwise fixed tie-breakers follow that ignore the keys' direction. Negative means a
// comes first, positive means b does.
int CTheDocument::CompareItemsWithKeys(const CString& a, const CString& b, const CItemsSort& sort,
                                       const CItemSortKeys& keys, CItemsComparator* comparator, bool exact) {
  bool namesCompared = false;
  for (int i = 0; i < CObjectsSort::KeyCount; ++i) {
    const CObjectsSortKey& key = sort.keys[i];
    const CItemSortKey& entry = keys[i];
    int result = 0;
    if (key.Type == CItemsSort::TYPE_SUBJECT) {
      if (entry.token.IsEmpty() && entry.field.IsEmpty()) {
        result = CollateSortTexts(m_impl->GetItemNameSortKey(a), m_impl->GetItemNameSortKey(b));
        // Reaching the tie-breakers means this comparison tied, so they need not repeat it.
        namesCompared = true;
      } else if (entry.token.IsEmpty()) {
        result = CompareFieldValues(m_impl->GetItemExtra(a, entry.field),
                                    m_impl->GetItemExtra(b, entry.field), entry.type);
      } else if (entry.token == CString(u"{label}")) {
        result = CollateSortTexts(m_impl->GetItemName(a), m_impl->GetItemName(b));
      } else if (entry.token == CString(u"{image:tag}") || entry.token == CString(u"{image:no}") ||
                 entry.token == CString(u"{relative-height}")) {
        // The three image tokens share this test: their values are compared only when both
        // subjects have a valid image.
        const CObjectID imageA = m_impl->GetItemImage(a);
        const CObjectID imageB = m_impl->GetItemImage(b);
        const bool hasA = IsValidImage(imageA);
        const bool hasB = IsValidImage(imageB);
        if (!hasA || !hasB) {
          result = ComparePresence(hasA, hasB);
        } else if (entry.token == CString(u"{image:tag}")) {
          result = CollateSortTexts(GetImageDisplayName(imageA, 0), GetImageDisplayName(imageB, 0));
        } else if (entry.token == CString(u"{image:no}")) {
          result = CompareSortNumbers(GetImageIndex(imageA), GetImageIndex(imageB));
        } else {
          result =
              CompareSortNumbers(GetImageBaseCropScale(imageA).Scale, GetImageBaseCropScale(imageB).Scale);
        }
      } else if (entry.token == CString(u"{height}")) {
        // Texts are converted first, so 5'10" (177) sorts before 180; an empty height becomes 0
        // and sorts before positive ones.
        result =
            CompareSortNumbers(ParseHeight(m_impl->GetItemHeight(a)), ParseHeight(m_impl->GetItemHeight(b)));
      } else if (entry.token == CString(u"{sort}")) {
        result = CollateSortTexts(GetItemSortText(a, 1, 0), GetItemSortText(b, 1, 0));
      }
    } else if (key.Type == CItemsSort::TYPE_FOLDER) {
      const CObjectID folderA = m_impl->GetItemFolder(a);
      const CObjectID folderB = m_impl->GetItemFolder(b);
      // An id the job does not know is treated like no folder.
      const bool hasA = !folderA.IsEmpty() && m_impl->IsValidFolder(folderA);
      const bool hasB = !folderB.IsEmpty() && m_impl->IsValidFolder(folderB);
      if (!hasA || !hasB) {
        result = ComparePresence(hasA, hasB);
      } else if (entry.field.IsEmpty()) {
        result = CollateSortTexts(GetFolderSortText(folderA, 0), GetFolderSortText(folderB, 0));
      } else {
        result = CompareFieldValues(m_impl->GetFolderExtra(folderA, entry.field),
                                    m_impl->GetFolderExtra(folderB, entry.field), entry.type);
      }
    } else if (key.Type >= 256 && comparator) {
      // Types from 256 up belong to the caller's comparator, which gets them counted from 0: 258
      // arrives as 2. Without a comparator such a key ties.
      result = comparator->Compare(a, b, key.Type - 256, key.Field);
    }
    // A descending key also turns round the rule for missing images and folders, which then come
    // first.
    if (result != 0) return key.Ascending ? result : -result;
  }

  if (a == b || exact) return 0;
  // Ids the job does not know come first, in object-id order, then by their text, so that the
  // comparison stays antisymmetric for every sort that uses it.
  const bool knownA = m_impl->IsValidItem(a);
  const bool knownB = m_impl->IsValidItem(b);
  if (!knownA) {
    if (knownB) return -1;
    if (CObjectID(a) < CObjectID(b)) return -1;
    if (CObjectID(b) < CObjectID(a)) return 1;
    const int text = a.Compare(b.GetString());
    return text < 0 ? -1 : text > 0 ? 1 : 0;
  }
  // The mirror of the -1 above; without it, swapping the arguments would not swap the sign.
  if (!knownB) return 1;
  // From here both subjects are known. The sort value alone is compared, then the name unless a
  // key has done so, then value, label and key together.
  if (int result = CollateSortTexts(GetItemSortText(a, 0, 0), GetItemSortText(b, 0, 0)); result != 0)
    return result;
  if (!namesCompared) {
    if (int result = CollateSortTexts(m_impl->GetItemNameSortKey(a), m_impl->GetItemNameSortKey(b));
        result != 0)
      return result;
  }
  return CollateSortTexts(GetItemSortText(a, 0, 1), GetItemSortText(b, 0, 1));
}

// A shell sort: each pass compares elements a gap apart and the gap halves, so ten subjects run
// with 5, 2 and 1. The last pass is a plain insertion sort and leaves the list ordered. The bound
// on j is tested before the elements are read, and ties are not swapped.
CIdList CTheDocument::SortItems(const CIdSet& subjects, const CItemsSort& sort,
                                CItemsComparator* comparator) {
  const CItemSortKeys keys = PrepareSortKeys(sort);
  CIdList list(subjects.begin(), subjects.end());
  const int n = int(list.size());
  for (int gap = n / 2; gap > 0; gap /= 2) {
    for (int i = 0; i < n - gap; ++i) {
      for (int j = i;
           j >= 0 && CompareItemsWithKeys(list[j], list[j + gap], sort, keys, comparator, false) > 0;
           j -= gap)
        std::swap(list[j], list[j + gap]);
    }
  }
  return list;
}

int CTheDocument::ParseHeight(const CString& text) {
  if (text.IsEmpty()) return 0;
  // The qualifier is needed, since the member of the same name hides the free function.
  return ::ParseHeight(text, m_impl->GetHeightSettings());
}

// ----- folders and families ------------------------------------------------------------------

CString CTheDocument::GetFolderLabel(const CString& folder) {
  if (!m_impl->IsValidFolder(folder)) return CString();
  CDetailsRecord& details = m_impl->GetDetailFields();
  const CString label = TemplateTagText(details.tags[CDetailsRecord::TAGS_FOLDERS], kLabelTemplateTag);
  const CString name = m_impl->GetFolderName(folder);
  // Unlike subjects and families, folders show just their name when no template is set, and a
  // template goes through FormatDetails instead of a record source.
  if (label.IsEmpty()) return name;
  const CString key = m_impl->GetFolderKey(folder);
  return FormatDetails(label, details.fields[CDetailsRecord::FIELDS_FOLDERS],
                       m_impl->GetFolderDetails(folder), &name, &key);
}

// A nonzero flag joins value, label and key; zero gives the value, or the label when there is
// none. CompareItemsWithKeys uses zero, so folders without a sort value are ordered by label.
CString CTheDocument::GetFolderSortText(const CString& folder, BYTE full) {
  if (!m_impl->IsValidFolder(folder)) return CString();
  CDetailsRecord& details = m_impl->GetDetailFields();
  const CString sortTemplate = TemplateTagText(details.tags[CDetailsRecord::TAGS_FOLDERS], kSortTemplateTag);
  CString value;
  if (!sortTemplate.IsEmpty()) {
    value = ExpandRecordTemplate(*this, OBJECT_KIND_FOLDER, folder, sortTemplate);
  } else {
    const CString field = GetSortField(details.fields[CDetailsRecord::FIELDS_FOLDERS]);
    if (!field.IsEmpty()) value = VariantToText(m_impl->GetFolderExtra(folder, field));
  }
  const CString label = GetFolderLabel(folder);
  if (full != 0) return MakeSortText(value, label, m_impl->GetFolderKey(folder));
  return MakeSortText(value.IsEmpty() ? label : value, CString(), CString());
}

CString CTheDocument::GetFamilyLabel(const CString& family) {
  if (!m_impl->IsValidFamily(family)) return CString();
  CDetailsRecord& details = m_impl->GetDetailFields();
  const CString label = TemplateTagText(details.tags[CDetailsRecord::TAGS_FAMILIES], kLabelTemplateTag);
  if (!label.IsEmpty()) return ExpandRecordTemplate(*this, OBJECT_KIND_FAMILY, family, label);
  const CString name = m_impl->GetFamilyName(family);
  const CString key = m_impl->GetFamilyKey(family);
  return FormatDetails(u"@<>[, ]", details.fields[CDetailsRecord::FIELDS_FAMILIES],
                       m_impl->GetFamilyDetails(family), &name, &key);
}

// ----- images and matches --------------------------------------------------------------------

CCropScale CTheDocument::GetImageBaseCropScale(const CString& image) {
  return m_impl->GetImageBaseCropScale(image);
}

// The pose matters just for subjects and families; folders and images ignore it. An image is its
// own answer, returned without a validity check, and an unknown kind throws.
CObjectID CTheDocument::GetImageForObject(const CTypedObjectID& object, const CString& pose) {
  switch (object.kind) {
    case OBJECT_KIND_FOLDER:
      return GetFolderImage(object.id);
    case OBJECT_KIND_SUBJECT:
      return pose.IsEmpty() ? GetItemImage(object.id) : GetItemImageWithPose(object.id, pose);
    case OBJECT_KIND_FAMILY:
      return pose.IsEmpty() ? GetFamilyImage(object.id) : GetFamilyImageWithPose(object.id, pose);
    case OBJECT_KIND_IMAGE:
      return object.id;
    default:
      throw std::invalid_argument("Invalid object type in GetImageForObject()");
  }
}

// Tries the kinds in a fixed order, and the first that fits wins. A miscellaneous match has a kind
// but an empty id, so a caller must look at the kind, not the id, to tell it from an unmatched
// image.
CTypedObjectID CTheDocument::GetImageMatchObject(const CString& image) {
  if (!m_impl->IsImageMatched(image)) return CTypedObjectID();
  const CObjectID m = m_impl->GetImageMatch(image);
  if (m_impl->IsMatchSubject(m)) return CTypedObjectID(OBJECT_KIND_SUBJECT, m_impl->GetMatchSubject(m));
  if (m_impl->IsMatchFamily(m)) return CTypedObjectID(OBJECT_KIND_FAMILY, m_impl->GetMatchFamily(m));
  if (m_impl->IsMatchFolder(m)) return CTypedObjectID(OBJECT_KIND_FOLDER, m_impl->GetMatchFolder(m));
  if (m_impl->IsMatchMiscellaneous(m)) return CTypedObjectID(MATCH_MISC, CObjectID());
  return CTypedObjectID();
}

// ----- commands ------------------------------------------------------------------------------

void CTheDocument::OnNotes() {
  // The calls below use m_impl with no test of their own, so they rely on this check.
  if (!IsOpen()) return;
  const NotesDialogHook& show = GetNotesDialogHook();
  if (!show) return;
  CString notes = m_impl->GetJobNotes();
  // The dialog edits the local copy; the job gets the text only if the dialog answers true.
  if (show(notes, true)) m_impl->SetJobNotes(notes);
}

void CTheDocument::OnLookupSubject() {
  if (m_impl) m_impl->SelectObjects();
}

bool CTheDocument::OnUpdateLookupSubject() { return m_impl && m_impl->CanSelectObjects(); }

// ----- hooks ---------------------------------------------------------------------------------

namespace {

// A local static is built on first use, so a hook can be installed even while other statics are
// being initialised.
NotesDialogHook& InstalledNotesHook() {
  static NotesDialogHook hook;
  return hook;
}

RecordInfoSourceFactory& InstalledRecordSources() {
  static RecordInfoSourceFactory factory;
  return factory;
}

// The pages subsystem's record source over the document, with the adapter it reads through.
class COwnedRecordInfoSource : public CInfoSource {
 public:
  // Kinds other than folder, subject and family leave m_source empty, and both lookups then answer
  // false.
  COwnedRecordInfoSource(CTheDocument& document, int kind, const CObjectID& id) : m_adapter(document) {
    if (kind == OBJECT_KIND_FOLDER) m_source = std::make_unique<CFolderInfoSource>(&m_adapter, id);
    if (kind == OBJECT_KIND_SUBJECT) m_source = std::make_unique<CItemInfoSource>(&m_adapter, id);
    if (kind == OBJECT_KIND_FAMILY) m_source = std::make_unique<CFamilyInfoSource>(&m_adapter, id);
  }

  bool GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value,
                int mode) override {
    return m_source && m_source->GetValue(context, qualifier, name, flags, value, mode);
  }
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override {
    return m_source && m_source->LookupField(qualifier, name, flags, value, mode);
  }

 private:
  // Must stay declared before m_source, which is given its address: members are destroyed in
  // reverse order, so the adapter outlives the source.
  CDocumentInfoSourceAdapter m_adapter;
  std::unique_ptr<CInfoSource> m_source;
};

}  // namespace

// Hands back the hook that was installed, so a caller can restore it later.
NotesDialogHook SetNotesDialogHook(NotesDialogHook hook) {
  return std::exchange(InstalledNotesHook(), std::move(hook));
}
const NotesDialogHook& GetNotesDialogHook() { return InstalledNotesHook(); }

RecordInfoSourceFactory SetRecordInfoSourceFactory(RecordInfoSourceFactory factory) {
  return std::exchange(InstalledRecordSources(), std::move(factory));
}

std::unique_ptr<CInfoSource> MakeRecordInfoSource(CTheDocument& document, int kind, const CObjectID& id) {
  // An installed factory answers for every kind; its null result is returned as it is, with no
  // fallback to the built-in source.
  if (const RecordInfoSourceFactory& factory = InstalledRecordSources()) return factory(document, kind, id);
  return std::make_unique<COwnedRecordInfoSource>(document, kind, id);
}
