// The subject, folder, family and match operations of the back-end interface: the defaults of a
// back end whose topic has not arrived, and the operations written once over the others for
// both back ends.
#include <algorithm>
#include <set>
#include <string>

#include "com/comdef.h"
#include "core/myexception.h"
#include "document/cropscale.h"
#include "document/detailstext.h"
#include "document/thedocumentimpl.h"
#include "pages/infosource/graphic.h"

namespace {

// Operations whose topic subsystem has not supplied its implementation.
[[noreturn]] void SubjectTopicMissing() { _com_issue_error(E_NOTIMPL); }

// The result is a reference, not a copy, so it holds only as long as the settings object that
// GetDetailFields hands out. The name, height and unique id operations below look up their field
// through it.
const CDetailFields& ImplSubjectFields(CTheDocumentImpl& impl) {
  return impl.GetDetailFields().fields[CDetailsSettings::FIELDS_SUBJECTS];
}

// A leading decimal number as the C library reads it; false when there are no digits.
bool PoseLeadingNumber(const CString& text, long long& value) {
  // The text is copied into a u16string so that the scan can test an index against size() at each
  // step. An empty text or one of blanks alone runs no digit step and ends in the false result.
  const std::u16string s(text.GetString());
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  // At most one sign is read, and it is consumed whichever it is: "+5" gives 5, "-12abc" gives
  // -12. A blank between sign and digits, as in "- 5", leaves no digit to read and gives false.
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  // Marks where the digits should begin, so that the test after the loop can tell a real zero such
  // as "0" from a text with no digits; value is 0 in both cases.
  size_t first = i;
  value = 0;
  // The bound is tested before each digit is added, so value is below 2^40 when it is multiplied
  // and stays under about 1.1e13, far inside a long long. Digits after that point are left unread:
  // "12345678901234" gives 1234567890123, because the first twelve digits are still under
  // 1099511627776 and the thirteenth takes the value past it.
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && value < (1LL << 40))
    value = value * 10 + (s[i++] - u'0');
  // Text after the digits is not looked at, so "3x5" counts as the number 3. Without digits the
  // caller must go by the false result, as value has already been set to 0.
  if (i == first) return false;
  if (negative) value = -value;
  return true;
}

// Asks GetImagePoses once for each image and gathers the answers in one set, so a pose shared by
// several images appears once. An empty list gives an empty set. Poses is the type each answer is
// held in; the callers below pass CPoseSet.
template <class Poses>
CPoseSet ImagePoseUnion(CTheDocumentImpl& impl, const CIdList& images) {
  CPoseSet poses;
  for (const CObjectID& image : images) {
    // The answer is held in a local because begin and end must come from the same set; two
    // separate calls would give iterators into two different temporaries.
    Poses some = impl.GetImagePoses(image);
    poses.insert(some.begin(), some.end());
  }
  return poses;
}

// The order of the list decides which image wins when several carry the pose, and the search stops
// there, so later images are not queried. An empty id means that no image has it.
CObjectID FirstImageWithPose(CTheDocumentImpl& impl, const CIdList& images, const CString& pose) {
  for (const CObjectID& image : images) {
    const CPoseSet poses = impl.GetImagePoses(image);
    // The lookup uses the ordering of the set itself, so two spellings that this ordering holds
    // equal count as the same pose.
    if (poses.count(pose)) return image;
  }
  return CObjectID();
}

}  // namespace

// Puts texts that start with a nonzero number first, by value, and the rest after them in text
// order without regard to case: "-3", "2", "10", "abc". Any change must keep this a strict weak
// ordering, as sorted containers and std::sort depend on it.
bool NumericAwareLess::operator()(const CString& a, const CString& b) const {
  long long x = 0, y = 0;
  // A number that reads as zero is treated as plain text, so "0" is ordered with "abc" and not
  // with "1".
  const bool na = PoseLeadingNumber(a, x) && x != 0;
  const bool nb = PoseLeadingNumber(b, y) && y != 0;
  // When just one side is a number, that side is the smaller. From here on both are numbers or
  // both are text.
  if (na != nb) return na;
  if (na && x != y) return x < y;
  // Two numbers reach this line only when they are equal, and then neither is less: "2a" and "2b"
  // are equivalent, and a std::set ordered by this keeps only the first one inserted. Texts that
  // differ only in case are equivalent too.
  return !na && a.CompareNoCase(b) < 0;
}

// ----- shared over the other operations -----------------------------------------------------

bool CTheDocumentImpl::CanRemoveFolder(const CString&) { return true; }

// Refuses three moves: a folder into itself, into the parent it already has, and into a folder
// somewhere below it. It only reads the folder links and moves nothing.
bool CTheDocumentImpl::CanMoveFolder(const CString& folder, const CString& parent) {
  const CObjectID a(folder);
  if (a == CObjectID(parent)) return false;
  // This also covers a folder that is already at the top when the new parent is empty, since the
  // parent of a top folder is the empty id.
  if (GetFolderParent(folder) == CObjectID(parent)) return false;
  // Damaged or concurrently edited links may run in a cycle; a folder met twice ends the walk.
  std::set<CObjectID> seen;
  // Climbs from the new parent to the top. With A above B above C, moving A under C visits C, B
  // and A and is refused, since A would become its own ancestor. Moving C under A visits A alone
  // and is allowed. An empty parent skips the loop.
  for (CObjectID at(parent); !at.IsEmpty(); at = GetFolderParent(at)) {
    if (at == a) return false;
    // insert reports false in second when the id was there already, so one call both records the
    // folder and detects the repeat.
    if (!seen.insert(at).second) return false;
  }
  return true;
}

// The empty id stands for the level above the top folders, so they are the children of no folder.
CIdList CTheDocumentImpl::GetTopFolders() { return GetChildFolders(CString()); }

// Makes one GetImagePoses call for each image of the folder, so the cost grows with the folder;
// nothing is cached here.
CPoseSet CTheDocumentImpl::GetFolderImagePoses(const CString& folder) {
  return ImagePoseUnion<CPoseSet>(*this, GetFolderImages(folder));
}

CObjectID CTheDocumentImpl::GetFolderImageWithPose(const CString& folder, const CString& pose) {
  return FirstImageWithPose(*this, GetFolderImages(folder), pose);
}

// Creates a subject whose only detail is the value of the field that GetUniqueField picks. It does
// not look for a subject that already has this value; FindItemsByUniqueId is a separate call.
CObjectID CTheDocumentImpl::AddItemWithUniqueId(const CString& folder, const VARIANT& value,
                                                const CString& label) {
  const CString field = GetUniqueField(ImplSubjectFields(*this));
  // With no unique field set up there is nowhere to store the value, so nothing is added and the
  // caller gets an empty id.
  if (field.IsEmpty()) return CObjectID();
  CDetailValues values;
  values.SetValue(field, value);
  return AddItemWithDetails(folder, label, values);
}

// Searches in three steps, each tried only when the one before found nothing: subjects related to
// the folder by this relationship text, then subjects with this label whose own folder it is, then
// subjects with this label anywhere.
CIdList CTheDocumentImpl::FindItems(const CString& folder, const CString& text) {
  CIdList found;
  // The relationship text must match as a whole, though not in case. An empty search text
  // therefore finds the related subjects whose relationship text is empty.
  for (const CObjectID& subject : GetFolderRelatedItems(folder))
    if (GetItemRelationship(subject, folder).CompareNoCase(text) == 0) found.push_back(subject);
  if (!found.empty()) return found;
  // The label search covers more than the folder and its result is kept, since it serves both the
  // second step and the fallback.
  const CIdList labelled = FindItemsByLabel(text);
  for (const CObjectID& subject : labelled)
    if (GetItemFolder(subject) == CObjectID(folder)) found.push_back(subject);
  if (!found.empty()) return found;
  // These subjects belong to other folders or to none, so a caller must not take a result as proof
  // that the subject is in the folder. The list is empty when the label is unknown.
  return labelled;
}

// Each of the three name getters reads all the details of the subject again to pick one name.
// GetItemNameSortKey is the cheaper way to get all three for sorting.
CString CTheDocumentImpl::GetItemLastName(const CString& subject) {
  return GetLastName(ImplSubjectFields(*this), GetItemDetails(subject));
}

CString CTheDocumentImpl::GetItemFirstName(const CString& subject) {
  return GetFirstName(ImplSubjectFields(*this), GetItemDetails(subject));
}

CString CTheDocumentImpl::GetItemMiddleName(const CString& subject) {
  return GetMiddleName(ImplSubjectFields(*this), GetItemDetails(subject));
}

// Builds last, first and middle name into one text for comparing, not for display. "Le Roy-Hill",
// "Ann" and "B." give "LeRoyHill", "Ann" and "B" with a tab between them.
CString CTheDocumentImpl::GetItemNameSortKey(const CString& subject) {
  // The subject's values are read once for its three names.
  const CDetailFields& fields = ImplSubjectFields(*this);
  const CDetailValues details = GetItemDetails(subject);
  // A tab separates the names because it sorts before letters in a plain code comparison, so the
  // shorter last name "Lee" comes before "Leeds" whatever the first names are. The tabs stay even
  // when a name is empty, which keeps each name in its place.
  CString key = GetLastName(fields, details) + u"\t" + GetFirstName(fields, details) + u"\t" +
                GetMiddleName(fields, details);
  // Each Remove takes out every occurrence, so names that differ only in blanks, dots or hyphens
  // get the same key. Case is kept, and the tab must not join this list or the names would run
  // together.
  key.Remove(u' ');
  key.Remove(u'.');
  key.Remove(u'-');
  return key;
}

// Judged by GetItemFolder alone; the folders the subject is only related to are not consulted.
bool CTheDocumentImpl::HasItemFolder(const CString& subject) { return !GetItemFolder(subject).IsEmpty(); }

CPoseSet CTheDocumentImpl::GetItemImagePoses(const CString& subject) {
  return ImagePoseUnion<CPoseSet>(*this, GetItemImages(subject));
}

CObjectID CTheDocumentImpl::GetItemImageWithPose(const CString& subject, const CString& pose) {
  return FirstImageWithPose(*this, GetItemImages(subject), pose);
}

// False means that the subject fields include no height field and nothing was stored. The text is
// passed on as given, without being parsed or checked here.
bool CTheDocumentImpl::SetItemHeight(const CString& subject, const CString& text) {
  const CString field = GetHeightField(ImplSubjectFields(*this));
  if (field.IsEmpty()) return false;
  // The variant is a temporary that is destroyed once this statement ends, so SetItemExtra has to
  // copy the value if it keeps it.
  SetItemExtra(subject, field, _variant_t(text.GetString()));
  return true;
}

CString CTheDocumentImpl::GetItemHeight(const CString& subject) {
  const CString field = GetHeightField(ImplSubjectFields(*this));
  // An empty text is also the answer when there is no height field, so it does not by itself show
  // that the subject's height was left blank.
  if (field.IsEmpty()) return CString();
  return VariantToText(GetItemExtra(subject, field));
}

// Neither this nor CanMoveFamily looks at its arguments, so a true answer does not show that the
// ids exist or that the operation itself will succeed.
bool CTheDocumentImpl::CanRemoveFamily(const CString&) { return true; }
bool CTheDocumentImpl::CanMoveFamily(const CString&, const CString&) { return true; }

// The empty set id is passed to GetItemFamiliesInSet, and the first family it lists is taken, so
// the order of that list decides the answer for a subject in several families. HasItemFamily makes
// the same query, which keeps the two in step.
CObjectID CTheDocumentImpl::GetItemFamily(const CString& subject) {
  const CIdList families = GetItemFamiliesInSet(subject, CString());
  return families.empty() ? CObjectID() : families.front();
}

bool CTheDocumentImpl::HasItemFamily(const CString& subject) {
  return !GetItemFamiliesInSet(subject, CString()).empty();
}

bool CTheDocumentImpl::HasFamilyFolder(const CString& family) { return !GetFamilyFolder(family).IsEmpty(); }

CPoseSet CTheDocumentImpl::GetFamilyImagePoses(const CString& family) {
  return ImagePoseUnion<CPoseSet>(*this, GetFamilyImages(family));
}

CObjectID CTheDocumentImpl::GetFamilyImageWithPose(const CString& family, const CString& pose) {
  return FirstImageWithPose(*this, GetFamilyImages(family), pose);
}

void CTheDocumentImpl::UnmatchAll() {
  // GetAllMatches returns its list by value and the loop holds that copy, so UnmatchImage may
  // change the matches without disturbing the iteration. An exception part of the way leaves the
  // earlier matches already cleared, as nothing here undoes them.
  for (const CObjectID& m : GetAllMatches()) UnmatchImage(m);
}

// ----- answered by the topics of the two back ends ------------------------------------------

int CTheDocumentImpl::GetImageIndex(const CString&) { SubjectTopicMissing(); }
// The shared pose queries for folders, subjects and families call this for each image, so they
// fail with it as soon as there is an image to ask about.
CPoseSet CTheDocumentImpl::GetImagePoses(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::IsImageUnusable(const CString&) { SubjectTopicMissing(); }
// No return statement is needed in these bodies because SubjectTopicMissing is declared noreturn.
// The caller gets a _com_error that carries E_NOTIMPL.
CObjectID CTheDocumentImpl::AddFolderWithDetails(const CString&, const CString&, const CDetailValues&) {
  SubjectTopicMissing();
}
// CanRemoveFolder answers true even where this default is in force, so a caller has to be ready
// for the exception after a positive answer.
void CTheDocumentImpl::RemoveFolder(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::MoveFolder(const CString&, const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetAllFolders() { SubjectTopicMissing(); }
// A back end's own version has to accept an empty parent and answer with the top folders, because
// GetTopFolders is built on that.
CIdList CTheDocumentImpl::GetChildFolders(const CString&) { SubjectTopicMissing(); }
// For a top folder the answer has to be the empty id, since that is what ends the climb in
// CanMoveFolder with a positive result.
CObjectID CTheDocumentImpl::GetFolderParent(const CString&) { SubjectTopicMissing(); }
FolderRecord CTheDocumentImpl::GetFolderRecord(const CString&) { SubjectTopicMissing(); }
CStringA CTheDocumentImpl::GetFolderGID(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::FindFolderByGID(const CStringA&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::EnsureFolderKey(const CString&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::SetFolderKey(const CString&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::GetFolderKey(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::FindFolderByKey(const CString&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::GetFolderName(const CString&) { SubjectTopicMissing(); }
CDetailValues CTheDocumentImpl::GetFolderDetails(const CString&) { SubjectTopicMissing(); }
_variant_t CTheDocumentImpl::GetFolderExtra(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::RenameFolder(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::NotifyFolderChanged(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetFolderDetails(const CString&, const CDetailValues&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetFolderExtra(const CString&, const CString&, const VARIANT&) {
  SubjectTopicMissing();
}
CTagSet CTheDocumentImpl::GetFolderTags(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetFolderTags(const CString&, const CTagSet&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetFolderExcludeOnline(const CString&, int32_t) { SubjectTopicMissing(); }
int32_t CTheDocumentImpl::GetFolderExcludeOnline(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::HasFolderFilledMatch(const CString&) { SubjectTopicMissing(); }
CMatchSummary CTheDocumentImpl::GetFolderMatchSummary(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::GetFolderImage(const CString&) { SubjectTopicMissing(); }
// The order of this list is visible to callers: GetFolderImageWithPose returns the first image in
// it that has the pose.
CIdList CTheDocumentImpl::GetFolderImages(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::ClearFolderPrimaryImages(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::AddNewItem(const CString&, BYTE) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::AddItemWithDetails(const CString&, const CString&, const CDetailValues&) {
  SubjectTopicMissing();
}
void CTheDocumentImpl::AddItemFolder(const CString&, const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::HasItemFolders(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::RemoveItemFolder(const CString&, const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetItemFolders(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::AddItemRelationship(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetItemRelationship(const CString&, const CString&, const CString&) {
  SubjectTopicMissing();
}
bool CTheDocumentImpl::HasItemRelationship(const CString&, const CString&) { SubjectTopicMissing(); }
// The subject comes first and the folder second, as FindItems passes them. Both are plain texts to
// the compiler, so swapping them goes unnoticed.
CString CTheDocumentImpl::GetItemRelationship(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::RemoveItemRelationship(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::RemoveItemRelationships(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetItemRelationshipFolders(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::RemoveItem(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetAllItems() { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetFolderItems(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetItemsInFolder(const CString&) { SubjectTopicMissing(); }
// FindItems asks this first, so while it is unanswered the label steps are never reached.
CIdList CTheDocumentImpl::GetFolderRelatedItems(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetItemsWithoutFolder() { SubjectTopicMissing(); }
void CTheDocumentImpl::NotifyItemChanged(const CString&, int) { SubjectTopicMissing(); }
bool CTheDocumentImpl::GetItemFlag(const CString&) { SubjectTopicMissing(); }
ItemRecord CTheDocumentImpl::GetItemRecord(const CString&) { SubjectTopicMissing(); }
CStringA CTheDocumentImpl::GetItemGID(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::FindItemByGID(const CStringA&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::SetItemKey(const CString&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::GetItemKey(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::FindItemByKey(const CString&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::GetItemName(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::FindItemsByLabel(const CString&) { SubjectTopicMissing(); }
// The one source for the three name getters and the sort key, which all fail while this is
// unanswered.
CDetailValues CTheDocumentImpl::GetItemDetails(const CString&) { SubjectTopicMissing(); }
_variant_t CTheDocumentImpl::GetItemExtra(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetItemKeyText(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetItemLabels(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetItemDetails(const CString&, const CDetailValues&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetItemExtra(const CString&, const CString&, const VARIANT&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetItemFolderList(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetItemRelationships(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetItemFolder(const CString&, const CString&) { SubjectTopicMissing(); }
// An empty id has to mean that the subject has no folder, since HasItemFolder tests for exactly
// that.
CObjectID CTheDocumentImpl::GetItemFolder(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::HasItemFilledMatch(const CString&) { SubjectTopicMissing(); }
CMatchSummary CTheDocumentImpl::GetItemMatchSummary(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::GetItemImage(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetItemImages(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::ClearItemPrimaryImages(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::FindItemsByUniqueId(const CString&) { SubjectTopicMissing(); }
CCollectedItems CTheDocumentImpl::CollectItems(const CIdList&, const CIdList&, const CIdList&,
                                               const CIdList&) {
  SubjectTopicMissing();
}
HeightSettings CTheDocumentImpl::GetHeightSettings() { SubjectTopicMissing(); }
void CTheDocumentImpl::SetHeightSettings(const HeightSettings&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetFamilySets() { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::AddFamilySetNamed(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::RemoveFamilySet(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::RenameFamilySet(const CString&, const CString&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::GetFamilySetName(const CString&) { SubjectTopicMissing(); }
FamilySetRecord CTheDocumentImpl::GetFamilySetRecord(const CString&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::SetFamilySetKey(const CString&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::GetFamilySetKey(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::FindFamilyByKey2(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::AddFamilyWithDetails(const CString&, const CString&, const CString&,
                                                 const CDetailValues&) {
  SubjectTopicMissing();
}
void CTheDocumentImpl::RemoveFamily(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::MoveFamily(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::AddFamilyFolder(const CString&, const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::HasFamilyFolders(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::RemoveFamilyFolder(const CString&, const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetFamilyFolders(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetAllFamilies() { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetFamiliesInSet(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetFamiliesInFolder(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetFamiliesWithoutFolder() { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::GetFamilySet(const CString&) { SubjectTopicMissing(); }
FamilyRecord CTheDocumentImpl::GetFamilyRecord(const CString&) { SubjectTopicMissing(); }
CStringA CTheDocumentImpl::GetFamilyGID(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::FindFamilyByGID(const CStringA&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::EnsureFamilyKey(const CString&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::SetFamilyKey(const CString&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::GetFamilyKey(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::FindFamilyByKey(const CString&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::GetFamilyLabel(const CString&) { SubjectTopicMissing(); }
// Both back ends: the labelled families of the folder, else every labelled family.
CIdList CTheDocumentImpl::FindFamilies(const CString& folder, const CString& label) {
  // The labelled families are fetched once and then filtered by folder. Unlike FindItems, there is
  // no step that looks at relationships.
  const CIdList labelled = FindFamiliesByLabel(label);
  CIdList found;
  for (const CObjectID& family : labelled)
    if (GetFamilyFolder(family) == CObjectID(folder)) found.push_back(family);
  // With the label on one family in folder A and another in folder B, a search in A gives the
  // first alone, while a search in a folder C gives both. Only an unknown label gives an empty
  // list.
  return found.empty() ? labelled : found;
}
CIdList CTheDocumentImpl::FindFamiliesByLabel(const CString&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::GetFamilyName(const CString&) { SubjectTopicMissing(); }
CDetailValues CTheDocumentImpl::GetFamilyDetails(const CString&) { SubjectTopicMissing(); }
_variant_t CTheDocumentImpl::GetFamilyExtra(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::RenameFamily(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::NotifyFamilyChanged(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetFamilyLabels(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetFamilyDetails(const CString&, const CDetailValues&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetFamilyExtra(const CString&, const CString&, const VARIANT&) {
  SubjectTopicMissing();
}
CTagSet CTheDocumentImpl::GetFamilyTags(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetFamilyTags(const CString&, const CTagSet&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetFamilyMembers(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::AddFamilyMember(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::RemoveFamilyMember(const CString&, const CString&) { SubjectTopicMissing(); }
FamilyMemberInfo CTheDocumentImpl::GetFamilyMemberInfo(const CString&, const CString&) {
  SubjectTopicMissing();
}
void CTheDocumentImpl::SetFamilyMemberOrder(const CString&, const CString&, const FamilyMemberInfo&) {
  SubjectTopicMissing();
}
CIdList CTheDocumentImpl::GetItemFamilies(const CString&) { SubjectTopicMissing(); }
// GetItemFamily and HasItemFamily pass an empty set id here and take what comes back as the
// families of the subject, the first being its main answer.
CIdList CTheDocumentImpl::GetItemFamiliesInSet(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetFamilyFolder(const CString&, const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::GetFamilyFolder(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::HasFamilyFilledMatch(const CString&) { SubjectTopicMissing(); }
CMatchSummary CTheDocumentImpl::GetFamilyMatchSummary(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::GetFamilyImage(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetFamilyImages(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::ClearFamilyPrimaryImages(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::FindFamiliesByUniqueId(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::IsMatchTableLocked() { SubjectTopicMissing(); }
void CTheDocumentImpl::LockMatchTable(bool) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetAllMatches() { SubjectTopicMissing(); }
void CTheDocumentImpl::ClearMatchAtPosition(int) { SubjectTopicMissing(); }
void CTheDocumentImpl::MatchPositionToFolder(int, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::MatchPositionToItem(int, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::MatchPositionToFamily(int, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::MatchPositionToMiscellaneous(int, const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::HasMatchImage(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::IsMatched(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::IsMatchFolder(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::IsMatchSubject(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::IsMatchFamily(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::IsMatchMiscellaneous(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::IsMatchLocked(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::IsMatchPrimary(const CString&) { SubjectTopicMissing(); }
int CTheDocumentImpl::GetMatchImageIndex(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::GetMatchImage(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::GetMatchFolder(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::GetMatchSubject(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::GetMatchFamily(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetMatchMiscellaneous(const CString&, const CString&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::GetMatchMiscellaneous(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::MatchImageToFolder(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::MatchImageToItem(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::MatchImageToFamily(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::MatchImageToMiscellaneous(const CString&, const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::ClearMatchImage(const CString&) { SubjectTopicMissing(); }
// UnmatchAll passes the ids it gets from GetAllMatches, so the argument is the id of a match and
// not of an image.
void CTheDocumentImpl::UnmatchImage(const CString&) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetMatchLocked(const CString&, bool) { SubjectTopicMissing(); }
void CTheDocumentImpl::SetMatchPrimary(const CString&, bool) { SubjectTopicMissing(); }
void CTheDocumentImpl::RemoveUnmatchedImages() { SubjectTopicMissing(); }
bool CTheDocumentImpl::RemoveMatch(const CString&) { SubjectTopicMissing(); }
// The tests throw like the shifts they belong to and do not answer false, so they cannot be used
// to probe whether a back end supports shifting.
bool CTheDocumentImpl::CanShiftMatchesUp(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::CanShiftMatchesUpFromNext(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::CanShiftMatchesDown(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::CanShiftMatchesDownFromPrevious(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::ShiftMatchesUp(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::ShiftMatchesUpFromNext(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::ShiftMatchesDown(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::ShiftMatchesDownFromPrevious(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::IsImageMatched(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::GetImageMatch(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::HasItemImages(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetItemMatchedImages(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::HasFamilyImages(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetFamilyMatchedImages(const CString&) { SubjectTopicMissing(); }
bool CTheDocumentImpl::HasFolderImages(const CString&) { SubjectTopicMissing(); }
CIdList CTheDocumentImpl::GetFolderMatchedImages(const CString&) { SubjectTopicMissing(); }
CString CTheDocumentImpl::GetJobNotes() { SubjectTopicMissing(); }
void CTheDocumentImpl::SetJobNotes(const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::AddFolder(const FolderRecord&, const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::AddItem(const ItemRecord&, const CString&) { SubjectTopicMissing(); }
CObjectID CTheDocumentImpl::AddFamilySet(const FamilySetRecord&) { SubjectTopicMissing(); }
// As with the other adding defaults, the exception keeps an unanswered operation apart from an add
// that returns an empty id, as AddItemWithUniqueId does when there is no unique field.
CObjectID CTheDocumentImpl::AddFamily(const FamilyRecord&, const CString&, const CString&) {
  SubjectTopicMissing();
}
