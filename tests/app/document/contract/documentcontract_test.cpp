// The document contract: operations of the back-end interface called through the document on
// one real job of each back end, each checked by its value or by the documented error of a back
// end that keeps none; changes are read back from the stored job. A slot of the interface that
// has neither a case here nor a place on the list of slots not yet covered fails the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

#include "contractjob.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "oleaut/oleauto.h"

// Readable ids and texts in failure messages.
void PrintTo(const CStringT<char16_t>& text, std::ostream* out) { *out << '"' << CStringToUtf8(text) << '"'; }

namespace {

using Run = void (*)(ContractJob&);
struct Case {
  const char* slot;
  Run run;
};

#define SLOT_CASE(name) \
  {                     \
#name, [](ContractJob & j)

CString W(const char16_t* text) { return CString(text); }
CString Text(const _variant_t& value) {
  _variant_t text;
  if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || !text.bstrVal) return u"<none>";
  return CString(text.bstrVal);
}
template <class List>
std::set<std::string> AsSet(const List& list) {
  std::set<std::string> texts;
  for (const auto& id : list) texts.insert(CStringToUtf8(id));
  return texts;
}
std::set<std::string> Ids(std::initializer_list<CString> ids) { return AsSet(ids); }
// The images of the entries an object's matched-images list names (the job file names its
// matches, the job database its images, whose matches bear the images' ids).
std::set<std::string> MatchedImages(ContractJob& j, const CIdList& entries) {
  std::set<std::string> images;
  for (const CString& entry : entries) images.insert(CStringToUtf8(j.Impl().GetMatchImage(entry)));
  return images;
}

// E_NOTIMPL from a back end that keeps none of the operation.
template <class F>
void ExpectKeepsNone(F&& f) {
  try {
    f();
    ADD_FAILURE() << "answered where the back end keeps none";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_NOTIMPL);
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_NOTIMPL);
  }
}

// ----- job and lifecycle ------------------------------------------------------------------------

const Case kJobCases[] = {SLOT_CASE(IsOpen){EXPECT_TRUE(j.Impl().IsOpen());
}
}
, SLOT_CASE(IsUntitled) { EXPECT_FALSE(j.Impl().IsUntitled()); }
}
, SLOT_CASE(IsReadOnly) { EXPECT_FALSE(j.Impl().IsReadOnly()); }
}
, SLOT_CASE(IsDatabaseJob) { EXPECT_EQ(j.Impl().IsDatabaseJob(), j.Database()); }
}
, SLOT_CASE(GetPathName) { EXPECT_EQ(j.Impl().GetPathName(), j.job.jobPath); }
}
, SLOT_CASE(GetJobName) {
  const CString name = j.Impl().GetJobName();
  if (j.Database())
    EXPECT_EQ(name.Left(9), W(u"Contract "));
  else
    EXPECT_EQ(name, W(u"contract"));
}
}
, SLOT_CASE(GetTitle) { EXPECT_FALSE(j.Impl().GetTitle().IsEmpty()); }
}
, SLOT_CASE(GetJobKey) { EXPECT_EQ(j.ImplAgain().GetJobKey(), j.Impl().GetJobKey()); }
}
, SLOT_CASE(GetJobGID) {
  const CStringA gid = j.Impl().GetJobGID();
  EXPECT_FALSE(gid.IsEmpty());
  EXPECT_EQ(j.ImplAgain().GetJobGID(), gid);
}
}
, SLOT_CASE(SaveDocument) {
  if (j.Database()) return;  // every change is stored as it is made
  j.Impl().RenameFolder(j.folderB, u"Class 4C");
  EXPECT_TRUE(j.Impl().IsModified());
  EXPECT_TRUE(j.Impl().SaveDocument());
  EXPECT_FALSE(j.Impl().IsModified());
  EXPECT_EQ(j.ImplAgain().GetFolderName(j.folderB), W(u"Class 4C"));
}
}
, SLOT_CASE(IsModified) {
  j.Again();
  if (!j.Database()) {
    EXPECT_FALSE(j.Impl().IsModified());
  }
  j.Impl().SetFolderExtra(j.folderA, j.folderField, _variant_t(u"12"));
  EXPECT_EQ(j.Impl().IsModified(), !j.Database());
}
}
, SLOT_CASE(OpenDocument) { EXPECT_TRUE(j.Again().IsOpen()); }
}
, SLOT_CASE(CloseDocument) {
  CTheDocument& again = j.Again();
  EXPECT_TRUE(again.CloseDocument());
  EXPECT_FALSE(again.IsOpen());
}
}
, SLOT_CASE(SetTemplateFolder) {
  j.Impl().SetTemplateFolder(u"/srv/designs");
  EXPECT_EQ(j.Impl().GetTemplateFolder(), W(u"/srv/designs"));
}
}
, SLOT_CASE(GetTemplateFolder) { EXPECT_EQ(j.Impl().GetTemplateFolder(), W(u"")); }
}
, SLOT_CASE(GetDesignSets) { EXPECT_NE(j.Impl().GetDesignSets(), nullptr); }
}
, SLOT_CASE(GetJobNotes) {
  j.Impl().SetJobNotes(u"Retake on Friday");
  EXPECT_EQ(j.ImplAgain().GetJobNotes(), W(u"Retake on Friday"));
}
}
, SLOT_CASE(SetJobNotes) {
  j.Impl().SetJobNotes(u"a");
  j.Impl().SetJobNotes(u"");
  EXPECT_EQ(j.ImplAgain().GetJobNotes(), W(u""));
}
}
,
}
;

// ----- folders ----------------------------------------------------------------------------------

const Case kFolderCases[] = {SLOT_CASE(IsValidFolder){EXPECT_TRUE(j.Impl().IsValidFolder(j.folderA));
EXPECT_FALSE(j.Impl().IsValidFolder(u"999999"));
}
}
, SLOT_CASE(GetFolderName) { EXPECT_EQ(j.ImplAgain().GetFolderName(j.folderA), W(u"Class 4A")); }
}
, SLOT_CASE(GetTopFolders) {
  const std::set<std::string> top = AsSet(j.ImplAgain().GetTopFolders());
  EXPECT_TRUE(top.count(CStringToUtf8(j.folderA)) && top.count(CStringToUtf8(j.folderB)));
}
}
, SLOT_CASE(GetAllFolders) { EXPECT_EQ(AsSet(j.Impl().GetAllFolders()), AsSet(j.job.folders)); }
}
, SLOT_CASE(GetChildFolders) { EXPECT_TRUE(j.Impl().GetChildFolders(j.folderA).empty()); }
}
, SLOT_CASE(GetFolderParent) { EXPECT_TRUE(j.Impl().GetFolderParent(j.folderA).IsEmpty()); }
}
, SLOT_CASE(AddFolderWithDetails) {
  const CObjectID child = j.Impl().AddFolderWithDetails(j.folderA, u"Choir", CDetailValues());
  CTheDocumentImpl& again = j.ImplAgain();
  EXPECT_EQ(again.GetFolderName(child), W(u"Choir"));
  EXPECT_EQ(again.GetFolderParent(child), j.folderA);
}
}
, SLOT_CASE(RenameFolder) {
  j.Impl().RenameFolder(j.folderA, u"Year 4A");
  EXPECT_EQ(j.ImplAgain().GetFolderName(j.folderA), W(u"Year 4A"));
}
}
, SLOT_CASE(MoveFolder) {
  const CObjectID child = j.Impl().AddFolderWithDetails(CString(), u"Band", CDetailValues());
  ASSERT_TRUE(j.Impl().CanMoveFolder(child, j.folderB));
  j.Impl().MoveFolder(child, j.folderB);
  EXPECT_EQ(j.ImplAgain().GetFolderParent(child), j.folderB);
}
}
, SLOT_CASE(CanMoveFolder) {
  EXPECT_FALSE(j.Impl().CanMoveFolder(j.folderA, j.folderA));
  EXPECT_TRUE(j.Impl().CanMoveFolder(j.folderA, j.folderB));
}
}
, SLOT_CASE(RemoveFolder) {
  const CObjectID empty = j.Impl().AddFolderWithDetails(CString(), u"Empty", CDetailValues());
  ASSERT_TRUE(j.Impl().CanRemoveFolder(empty));
  j.Impl().RemoveFolder(empty);
  EXPECT_FALSE(j.ImplAgain().IsValidFolder(empty));
}
}
, SLOT_CASE(CanRemoveFolder) {
  EXPECT_TRUE(j.Impl().CanRemoveFolder(j.Impl().AddFolderWithDetails(CString(), u"X", {})));
}
}
, SLOT_CASE(GetFolderKey) {
  const CString key = j.Impl().EnsureFolderKey(j.folderA);
  EXPECT_FALSE(key.IsEmpty());
  EXPECT_EQ(j.ImplAgain().GetFolderKey(j.folderA), key);
}
}
, SLOT_CASE(EnsureFolderKey) {
  const CString key = j.Impl().EnsureFolderKey(j.folderB);
  EXPECT_EQ(j.Impl().EnsureFolderKey(j.folderB), key);
}
}
, SLOT_CASE(SetFolderKey) {
  const CString key = j.Impl().SetFolderKey(j.folderB);
  EXPECT_EQ(j.ImplAgain().FindFolderByKey(key), j.folderB);
}
}
, SLOT_CASE(FindFolderByKey) {
  EXPECT_EQ(j.Impl().FindFolderByKey(j.Impl().EnsureFolderKey(j.folderA)), j.folderA);
  EXPECT_TRUE(j.Impl().FindFolderByKey(u"no such key").IsEmpty());
}
}
, SLOT_CASE(GetFolderGID) {
  const CStringA gid = j.Impl().GetFolderGID(j.folderA);
  EXPECT_FALSE(gid.IsEmpty());
  EXPECT_EQ(j.ImplAgain().FindFolderByGID(gid), j.folderA);
}
}
, SLOT_CASE(FindFolderByGID) { EXPECT_TRUE(j.Impl().FindFolderByGID("00000000-no-such").IsEmpty()); }
}
, SLOT_CASE(GetFolderRecord) { EXPECT_EQ(j.ImplAgain().GetFolderRecord(j.folderB).Name, W(u"Class 4B")); }
}
, SLOT_CASE(SetFolderExtra) {
  j.Impl().SetFolderExtra(j.folderA, j.folderField, _variant_t(u"12"));
  EXPECT_EQ(Text(j.ImplAgain().GetFolderExtra(j.folderA, j.folderField)), W(u"12"));
}
}
, SLOT_CASE(GetFolderExtra) { EXPECT_EQ(j.Impl().GetFolderExtra(j.folderA, u"Nothing").vt, VT_EMPTY); }
}
, SLOT_CASE(GetFolderItems) {
  EXPECT_EQ(AsSet(j.ImplAgain().GetFolderItems(j.folderA)), AsSet(j.job.subjects[0]));
}
}
, SLOT_CASE(GetItemsInFolder) {
  EXPECT_EQ(AsSet(j.Impl().GetItemsInFolder(j.folderB)), AsSet(j.job.subjects[1]));
}
}
, SLOT_CASE(GetFolderImage) { EXPECT_EQ(j.ImplAgain().GetFolderImage(j.folderA), j.folderImage); }
}
, SLOT_CASE(GetFolderImages) { EXPECT_EQ(AsSet(j.Impl().GetFolderImages(j.folderA)), Ids({j.folderImage})); }
}
, SLOT_CASE(HasFolderImages) {
  EXPECT_TRUE(j.Impl().HasFolderImages(j.folderA));
  EXPECT_FALSE(j.Impl().HasFolderImages(j.folderB));
}
}
, SLOT_CASE(GetFolderMatchedImages) {
  EXPECT_EQ(MatchedImages(j, j.Impl().GetFolderMatchedImages(j.folderA)), Ids({j.folderImage}));
}
}
, SLOT_CASE(GetFolderImageWithPose) {
  EXPECT_EQ(j.ImplAgain().GetFolderImageWithPose(j.folderA, u"Class"), j.folderImage);
  EXPECT_TRUE(j.Impl().GetFolderImageWithPose(j.folderA, u"Team").IsEmpty());
}
}
, SLOT_CASE(GetFolderImagePoses) {
  EXPECT_EQ(j.ImplAgain().GetFolderImagePoses(j.folderA), (CPoseSet{u"Class"}));
}
}
, SLOT_CASE(SetFolderTags) {
  CTagSet tags;
  tags.insert(u"Graduating");
  j.Impl().SetFolderTags(j.folderA, tags);
  EXPECT_EQ(j.ImplAgain().GetFolderTags(j.folderA), tags);
}
}
, SLOT_CASE(GetFolderTags) { EXPECT_TRUE(j.Impl().GetFolderTags(j.folderB).empty()); }
}
,
}
;

// ----- subjects ---------------------------------------------------------------------------------

const Case kSubjectCases[] = {SLOT_CASE(IsValidItem){EXPECT_TRUE(j.Impl().IsValidItem(j.subjectA));
EXPECT_FALSE(j.Impl().IsValidItem(u"999999"));
}
}
, SLOT_CASE(GetAllItems) {
  EXPECT_EQ(AsSet(j.ImplAgain().GetAllItems()), Ids({j.subjectA, j.subjectB, j.subjectC, j.subjectD}));
}
}
, SLOT_CASE(GetItemFolder) { EXPECT_EQ(j.ImplAgain().GetItemFolder(j.subjectC), j.folderB); }
}
, SLOT_CASE(HasItemFolder) { EXPECT_TRUE(j.Impl().HasItemFolder(j.subjectC)); }
}
, SLOT_CASE(GetItemName) { EXPECT_EQ(j.ImplAgain().GetItemName(j.subjectA), W(u"Amelia Archer")); }
}
, SLOT_CASE(GetItemFirstName) { EXPECT_EQ(j.ImplAgain().GetItemFirstName(j.subjectB), W(u"Ben")); }
}
, SLOT_CASE(GetItemLastName) { EXPECT_EQ(j.ImplAgain().GetItemLastName(j.subjectB), W(u"Brooks")); }
}
, SLOT_CASE(GetItemMiddleName) { EXPECT_EQ(j.Impl().GetItemMiddleName(j.subjectB), W(u"")); }
}
, SLOT_CASE(GetItemNameSortKey) { EXPECT_EQ(j.Impl().GetItemNameSortKey(j.subjectB), W(u"Brooks\tBen\t")); }
}
, SLOT_CASE(GetItemImage) { EXPECT_EQ(j.ImplAgain().GetItemImage(j.subjectA), j.job.images[0]); }
}
, SLOT_CASE(GetItemImages) { EXPECT_EQ(AsSet(j.Impl().GetItemImages(j.subjectB)), Ids({j.job.images[1]})); }
}
, SLOT_CASE(HasItemImages) { EXPECT_TRUE(j.Impl().HasItemImages(j.subjectB)); }
}
, SLOT_CASE(GetItemMatchedImages) {
  EXPECT_EQ(MatchedImages(j, j.Impl().GetItemMatchedImages(j.subjectC)), Ids({j.job.images[2]}));
}
}
, SLOT_CASE(GetItemImagePoses) {
  EXPECT_EQ(j.ImplAgain().GetItemImagePoses(j.subjectA), (CPoseSet{u"Portrait"}));
}
}
, SLOT_CASE(GetItemImageWithPose) {
  EXPECT_EQ(j.ImplAgain().GetItemImageWithPose(j.subjectD, u"Portrait"), j.job.images[3]);
}
}
, SLOT_CASE(AddItemWithDetails) {
  CDetailValues values;
  const CObjectID added = j.Impl().AddItemWithDetails(j.folderB, u"Zoe Zane", values);
  CTheDocumentImpl& again = j.ImplAgain();
  EXPECT_TRUE(again.IsValidItem(added));
  EXPECT_EQ(again.GetItemFolder(added), j.folderB);
}
}
, SLOT_CASE(RemoveItem) {
  const CObjectID added = j.Impl().AddItemWithDetails(j.folderB, u"Gone Soon", CDetailValues());
  j.Impl().RemoveItem(added);
  EXPECT_FALSE(j.ImplAgain().IsValidItem(added));
}
}
, SLOT_CASE(SetItemFolder) {
  j.Impl().SetItemFolder(j.subjectB, j.folderB);
  EXPECT_EQ(j.ImplAgain().GetItemFolder(j.subjectB), j.folderB);
}
}
, SLOT_CASE(SetItemExtra) {
  const CString first = j.Doc().GetSubjectFieldSet().GetBySpecial(DETAIL_SPECIAL_FIRSTNAME).ID;
  j.Impl().SetItemExtra(j.subjectA, first, _variant_t(u"Amy"));
  EXPECT_EQ(Text(j.ImplAgain().GetItemExtra(j.subjectA, first)), W(u"Amy"));
}
}
, SLOT_CASE(GetItemExtra) { EXPECT_EQ(j.Impl().GetItemExtra(j.subjectA, u"Nothing").vt, VT_EMPTY); }
}
, SLOT_CASE(SetItemDetails) {
  CDetailValues values = j.Impl().GetItemDetails(j.subjectA);
  const CString first = j.Doc().GetSubjectFieldSet().GetBySpecial(DETAIL_SPECIAL_FIRSTNAME).ID;
  values.SetValue(first, _variant_t(u"Amy"));
  j.Impl().SetItemDetails(j.subjectA, values);
  EXPECT_EQ(j.ImplAgain().GetItemFirstName(j.subjectA), W(u"Amy"));
}
}
, SLOT_CASE(GetItemDetails) {
  const CString last = j.Doc().GetSubjectFieldSet().GetBySpecial(DETAIL_SPECIAL_LASTNAME).ID;
  EXPECT_EQ(Text(j.ImplAgain().GetItemDetails(j.subjectC).GetValue(last)), W(u"Castellanos-Whitfield"));
}
}
, SLOT_CASE(GetItemKey) {
  const CString key = j.Impl().SetItemKey(j.subjectB);
  EXPECT_EQ(j.ImplAgain().GetItemKey(j.subjectB), key);
}
}
, SLOT_CASE(SetItemKey) { EXPECT_FALSE(j.Impl().SetItemKey(j.subjectD).IsEmpty()); }
}
, SLOT_CASE(FindItemByKey) {
  EXPECT_EQ(j.ImplAgain().FindItemByKey(j.Impl().GetItemKey(j.subjectA)), j.subjectA);  // made by the order
}
}
, SLOT_CASE(GetItemGID) {
  const CStringA gid = j.Impl().GetItemGID(j.subjectA);
  EXPECT_FALSE(gid.IsEmpty());
  EXPECT_EQ(j.ImplAgain().FindItemByGID(gid), j.subjectA);
}
}
, SLOT_CASE(FindItemByGID) { EXPECT_TRUE(j.Impl().FindItemByGID("no-such-gid").IsEmpty()); }
}
, SLOT_CASE(FindItemsByLabel) {
  EXPECT_EQ(AsSet(j.ImplAgain().FindItemsByLabel(u"Ben Brooks")), Ids({j.subjectB}));
}
}
, SLOT_CASE(GetItemMatchSummary) {
  const CMatchSummary summary = j.ImplAgain().GetItemMatchSummary(j.subjectA);
  EXPECT_EQ(summary.count, 1);
}
}
, SLOT_CASE(HasItemFilledMatch) { EXPECT_TRUE(j.Impl().HasItemFilledMatch(j.subjectA)); }
}
, SLOT_CASE(GetItemFamilies) {
  EXPECT_EQ(AsSet(j.ImplAgain().GetItemFamilies(j.subjectC)), Ids({j.familyA}));
}
}
, SLOT_CASE(GetItemFamily) { EXPECT_EQ(j.ImplAgain().GetItemFamily(j.subjectD), j.familyB); }
}
, SLOT_CASE(HasItemFamily) {
  EXPECT_TRUE(j.Impl().HasItemFamily(j.subjectA));
  EXPECT_FALSE(j.Impl().HasItemFamily(j.subjectB));
}
}
,
    // The job file keeps no index from subjects to their pages: it answers none.
    SLOT_CASE(GetItemGroups) {
  EXPECT_EQ(AsSet(j.ImplAgain().GetItemGroups(j.subjectA, CString())),
            j.Database() ? Ids({j.job.groups[0]}) : Ids({}));
}
}
, SLOT_CASE(GetItemGroupsAllTypes) {
  EXPECT_EQ(AsSet(j.Impl().GetItemGroupsAllTypes(j.subjectC)),
            j.Database() ? Ids({j.job.groups[1]}) : Ids({}));
}
}
, SLOT_CASE(GetItemComposites) {
  EXPECT_EQ(AsSet(j.ImplAgain().GetItemComposites(j.subjectA, CString())),
            j.Database() ? Ids({j.job.composite}) : Ids({}));
}
}
, SLOT_CASE(GetItemCompositesAllTypes) {
  EXPECT_EQ(AsSet(j.Impl().GetItemCompositesAllTypes(j.subjectD)),
            j.Database() ? Ids({j.job.composite}) : Ids({}));
}
}
,
}
;

// ----- families ---------------------------------------------------------------------------------

const Case kFamilyCases[] = {SLOT_CASE(IsValidFamily){EXPECT_TRUE(j.Impl().IsValidFamily(j.familyA));
EXPECT_FALSE(j.Impl().IsValidFamily(u"999999"));
}
}
, SLOT_CASE(GetAllFamilies) { EXPECT_EQ(AsSet(j.ImplAgain().GetAllFamilies()), Ids({j.familyA, j.familyB})); }
}
, SLOT_CASE(GetFamilyName) { EXPECT_EQ(j.ImplAgain().GetFamilyName(j.familyB), W(u"Castellanos")); }
}
, SLOT_CASE(GetFamilyMembers) {
  EXPECT_EQ(AsSet(j.ImplAgain().GetFamilyMembers(j.familyA)), Ids({j.subjectA, j.subjectC}));
}
}
, SLOT_CASE(AddFamilyMember) {
  j.Impl().AddFamilyMember(j.familyB, j.subjectB);
  EXPECT_EQ(AsSet(j.ImplAgain().GetFamilyMembers(j.familyB)), Ids({j.subjectB, j.subjectD}));
}
}
, SLOT_CASE(RemoveFamilyMember) {
  j.Impl().RemoveFamilyMember(j.familyA, j.subjectC);
  EXPECT_EQ(AsSet(j.ImplAgain().GetFamilyMembers(j.familyA)), Ids({j.subjectA}));
}
}
, SLOT_CASE(GetFamilyFolder) { EXPECT_EQ(j.ImplAgain().GetFamilyFolder(j.familyB), j.folderB); }
}
, SLOT_CASE(HasFamilyFolder) { EXPECT_TRUE(j.Impl().HasFamilyFolder(j.familyA)); }
}
, SLOT_CASE(SetFamilyFolder) {
  j.Impl().SetFamilyFolder(j.familyA, j.folderB);
  EXPECT_EQ(j.ImplAgain().GetFamilyFolder(j.familyA), j.folderB);
}
}
, SLOT_CASE(GetFamiliesInFolder) {
  EXPECT_EQ(AsSet(j.ImplAgain().GetFamiliesInFolder(j.folderA)), Ids({j.familyA}));
}
}
, SLOT_CASE(RenameFamily) {
  j.Impl().RenameFamily(j.familyA, u"Archer-Hart");
  EXPECT_EQ(j.ImplAgain().GetFamilyName(j.familyA), W(u"Archer-Hart"));
}
}
, SLOT_CASE(GetFamilyImage) { EXPECT_EQ(j.ImplAgain().GetFamilyImage(j.familyA), j.familyImage); }
}
, SLOT_CASE(GetFamilyImages) { EXPECT_EQ(AsSet(j.Impl().GetFamilyImages(j.familyA)), Ids({j.familyImage})); }
}
, SLOT_CASE(HasFamilyImages) {
  EXPECT_TRUE(j.Impl().HasFamilyImages(j.familyA));
  EXPECT_FALSE(j.Impl().HasFamilyImages(j.familyB));
}
}
, SLOT_CASE(GetFamilyMatchedImages) {
  EXPECT_EQ(MatchedImages(j, j.Impl().GetFamilyMatchedImages(j.familyA)), Ids({j.familyImage}));
}
}
, SLOT_CASE(GetFamilyImagePoses) {
  EXPECT_EQ(j.ImplAgain().GetFamilyImagePoses(j.familyA), (CPoseSet{u"Family"}));
}
}
, SLOT_CASE(GetFamilyImageWithPose) {
  EXPECT_EQ(j.ImplAgain().GetFamilyImageWithPose(j.familyA, u"Family"), j.familyImage);
}
}
, SLOT_CASE(GetFamilyKey) {
  const CString key = j.Impl().EnsureFamilyKey(j.familyA);
  EXPECT_FALSE(key.IsEmpty());
  EXPECT_EQ(j.ImplAgain().GetFamilyKey(j.familyA), key);
}
}
, SLOT_CASE(EnsureFamilyKey) {
  const CString key = j.Impl().EnsureFamilyKey(j.familyB);
  EXPECT_EQ(j.Impl().EnsureFamilyKey(j.familyB), key);
}
}
, SLOT_CASE(SetFamilyKey) {
  EXPECT_EQ(j.ImplAgain().FindFamilyByKey(j.Impl().SetFamilyKey(j.familyB)), j.familyB);
}
}
, SLOT_CASE(FindFamilyByKey) { EXPECT_TRUE(j.Impl().FindFamilyByKey(u"no such key").IsEmpty()); }
}
, SLOT_CASE(GetFamilyGID) {
  const CStringA gid = j.Impl().GetFamilyGID(j.familyA);
  EXPECT_EQ(j.ImplAgain().FindFamilyByGID(gid), j.familyA);
}
}
, SLOT_CASE(FindFamilyByGID) { EXPECT_TRUE(j.Impl().FindFamilyByGID("no-such-gid").IsEmpty()); }
}
, SLOT_CASE(RemoveFamily) {
  ASSERT_TRUE(j.Impl().CanRemoveFamily(j.familyB));
  j.Impl().RemoveFamily(j.familyB);
  EXPECT_FALSE(j.ImplAgain().IsValidFamily(j.familyB));
}
}
, SLOT_CASE(CanRemoveFamily) { EXPECT_TRUE(j.Impl().CanRemoveFamily(j.familyA)); }
}
, SLOT_CASE(SetFamilyExtra) {
  j.Impl().SetFamilyExtra(j.familyA, j.familyField, _variant_t(u"555"));
  EXPECT_EQ(Text(j.ImplAgain().GetFamilyExtra(j.familyA, j.familyField)), W(u"555"));
}
}
, SLOT_CASE(GetFamilyExtra) { EXPECT_EQ(j.Impl().GetFamilyExtra(j.familyA, u"Nothing").vt, VT_EMPTY); }
}
,
}
;

// ----- images -----------------------------------------------------------------------------------

const Case kImageCases[] = {SLOT_CASE(IsValidImage){EXPECT_TRUE(j.Impl().IsValidImage(j.job.images[0]));
EXPECT_FALSE(j.Impl().IsValidImage(u"999999"));
}
}
, SLOT_CASE(GetImageType) {
  EXPECT_EQ(j.ImplAgain().GetImageType(j.job.images[1]), -2);
  EXPECT_EQ(j.Impl().GetImageType(u"999999"), 0);
}
}
, SLOT_CASE(GetImageIndex) {
  EXPECT_EQ(j.ImplAgain().GetImageIndex(j.job.images[0]), 1);
  EXPECT_EQ(j.Impl().GetImageIndex(j.familyImage), 6);
}
}
, SLOT_CASE(GetImageName) {
  EXPECT_EQ(PathGetFileName(j.ImplAgain().GetImageName(j.job.images[2])), W(u"IMG_0103.jpg"));
}
}
, SLOT_CASE(GetImageFilePath) {
  EXPECT_EQ(PathGetFileName(j.ImplAgain().GetImageFilePath(j.job.images[1])), W(u"IMG_0102.jpg"));
}
}
, SLOT_CASE(GetImageCropScale) {
  CTheDocumentImpl& again = j.ImplAgain();
  EXPECT_DOUBLE_EQ(again.GetImageCropScale(j.job.images[1], j.job.view).Scale, 1.6);
  // The first image's mask, background, marks and details were set after its view crop.
  EXPECT_DOUBLE_EQ(again.GetImageCropScale(j.job.images[0], j.job.view).Scale, 1.6);
  EXPECT_DOUBLE_EQ(j.Impl().GetImageCropScale(j.job.images[0], CString()).Scale, 1.0);
}
}
, SLOT_CASE(GetImageColorCorrect) {
  EXPECT_EQ(j.ImplAgain().GetImageColorCorrect(j.job.images[0]), CColorCorrect());
}
}
, SLOT_CASE(GetImageChromaKey) { EXPECT_FALSE(j.ImplAgain().GetImageChromaKey(j.job.images[0]).On); }
}
, SLOT_CASE(GetImageRotation) { EXPECT_EQ(j.ImplAgain().GetImageRotation(j.job.images[0]), 0); }
}
, SLOT_CASE(GetImageBackgroundOn) {
  EXPECT_TRUE(j.ImplAgain().GetImageBackgroundOn(j.job.images[0]));
  EXPECT_FALSE(j.Impl().GetImageBackgroundOn(j.job.images[1]));
}
}
, SLOT_CASE(GetImageBackground) {
  EXPECT_EQ(j.ImplAgain().GetImageBackground(j.job.images[0]), CObjectID(j.background));
}
}
, SLOT_CASE(GetImageDetailFields) {
  EXPECT_EQ(Text(j.ImplAgain().GetImageDetailFields(j.job.images[0]).GetValue(j.imageField)), W(u"Smile"));
}
}
, SLOT_CASE(GetImageMaskImage) {
  EXPECT_TRUE(j.ImplAgain().GetImageMaskImage(j.job.images[0], false));
  EXPECT_FALSE(j.Impl().GetImageMaskImage(j.job.images[1], false));
}
}
, SLOT_CASE(GetImageRecord) { EXPECT_EQ(j.ImplAgain().GetImageRecord(j.job.images[3]).Type, -2); }
}
, SLOT_CASE(GetImageSize) {
  const auto full = j.ImplAgain().GetImageSize(j.job.images[0], true);
  EXPECT_EQ(full, std::make_pair(480, 600));
}
}
, SLOT_CASE(GetProcessedImage) {
  CComPtr<yvoImage::IRaster> picture = j.ImplAgain().GetProcessedImage(j.job.images[0]);
  ASSERT_TRUE(picture);
  LONG width = 0;
  picture->get_Width(&width);
  EXPECT_EQ(width, 480);
}
}
, SLOT_CASE(GetProcessedThumbnail) { EXPECT_TRUE(j.ImplAgain().GetProcessedThumbnail(j.job.images[1], 1)); }
}
, SLOT_CASE(CheckImageSource) { EXPECT_EQ(j.Impl().CheckImageSource(j.job.images[0]), S_OK); }
}
, SLOT_CASE(IsImageMatched) { EXPECT_TRUE(j.ImplAgain().IsImageMatched(j.job.images[0])); }
}
, SLOT_CASE(GetImageMatch) {
  const CObjectID match = j.Impl().GetImageMatch(j.job.images[0]);
  EXPECT_EQ(j.Impl().GetMatchSubject(match), j.subjectA);
  EXPECT_EQ(j.Impl().GetMatchImage(match), j.job.images[0]);
}
}
, SLOT_CASE(GetImageGroups) { EXPECT_TRUE(j.Impl().GetImageGroups(j.job.images[0]).empty()); }
}
,
}
;

// ----- groups, composites, queues, orders --------------------------------------------------------

const Case kPageCases[] = {
    SLOT_CASE(GetAllGroups){EXPECT_EQ(AsSet(j.ImplAgain().GetAllGroups()), AsSet(j.job.groups));
}
}
, SLOT_CASE(GetGroupFolder) { EXPECT_EQ(j.ImplAgain().GetGroupFolder(j.job.groups[1]), j.folderB); }
}
, SLOT_CASE(FindGroupForFolder) { EXPECT_EQ(j.ImplAgain().FindGroupForFolder(j.folderA), j.job.groups[0]); }
}
, SLOT_CASE(GetGroupDescription) {
  EXPECT_EQ(j.ImplAgain().GetGroupDescription(j.job.groups[0]).Description, W(u"Class 4A group"));
}
}
, SLOT_CASE(SetGroupDescription) {
  j.Impl().SetGroupDescription(j.job.groups[0], {u"Team", u"Sport"});
  const CGroupDescription back = j.ImplAgain().GetGroupDescription(j.job.groups[0]);
  EXPECT_EQ(back.Description, W(u"Team"));
  EXPECT_EQ(back.SubType, W(u"Sport"));
}
}
, SLOT_CASE(GetGroupCopies) { EXPECT_EQ(j.ImplAgain().GetGroupCopies(j.job.groups[0]).CopiesFrom, 1); }
}
, SLOT_CASE(SetGroupCopies) {
  CGroupCopies copies;
  copies.Explicit = 3;
  copies.Extra = 1;
  j.Impl().SetGroupCopies(j.job.groups[1], copies);
  EXPECT_EQ(j.ImplAgain().GetGroupCopies(j.job.groups[1]), copies);
}
}
, SLOT_CASE(GetGroupKey) {
  const CString key = j.Impl().EnsureGroupKey(j.job.groups[0]);
  EXPECT_EQ(j.ImplAgain().FindGroupByKey(key), j.job.groups[0]);
}
}
, SLOT_CASE(EnsureGroupKey) {
  const CString key = j.Impl().EnsureGroupKey(j.job.groups[1]);
  EXPECT_EQ(j.Impl().GetGroupKey(j.job.groups[1]), key);
}
}
, SLOT_CASE(FindGroupByKey) { EXPECT_TRUE(j.Impl().FindGroupByKey(u"no such key").IsEmpty()); }
}
, SLOT_CASE(RemoveGroup) {
  j.Impl().RemoveGroup(j.job.groups[1]);
  EXPECT_EQ(AsSet(j.ImplAgain().GetAllGroups()), Ids({j.job.groups[0]}));
}
}
, SLOT_CASE(GetAllComposites) {
  EXPECT_EQ(j.ImplAgain().GetAllComposites(), std::vector<CObjectID>{j.job.composite});
}
}
, SLOT_CASE(GetCompositeDescription) {
  EXPECT_EQ(j.ImplAgain().GetCompositeDescription(j.job.composite).first, W(u"Class photo"));
}
}
, SLOT_CASE(SetCompositeDescription) {
  j.Impl().SetCompositeDescription(j.job.composite, {u"Year photo", u"Panorama"});
  EXPECT_EQ(j.ImplAgain().GetCompositeDescription(j.job.composite),
            (CCompositeDescription{u"Year photo", u"Panorama"}));
}
}
, SLOT_CASE(GetCompositeItems) {
  EXPECT_EQ(j.ImplAgain().GetCompositeItems(j.job.composite).IncludedSubjects, j.job.compositeSubjects);
}
}
, SLOT_CASE(SetCompositeItems) {
  CompositeItemLists items;
  items.IncludedFolders.push_back(j.folderB);
  j.Impl().SetCompositeItems(j.job.composite, items);
  const CompositeItemLists back = j.ImplAgain().GetCompositeItems(j.job.composite);
  EXPECT_EQ(back.IncludedFolders, items.IncludedFolders);
  EXPECT_TRUE(back.IncludedSubjects.empty());
}
}
, SLOT_CASE(GetCompositeKey) {
  const CString key = j.Impl().EnsureCompositeKey(j.job.composite);
  EXPECT_EQ(j.ImplAgain().FindCompositeByKey(key), j.job.composite);
}
}
, SLOT_CASE(EnsureCompositeKey) {
  const CString key = j.Impl().EnsureCompositeKey(j.job.composite);
  EXPECT_EQ(j.Impl().GetCompositeKey(j.job.composite), key);
}
}
, SLOT_CASE(FindCompositeByKey) { EXPECT_TRUE(j.Impl().FindCompositeByKey(u"no such key").IsEmpty()); }
}
, SLOT_CASE(RemoveComposite) {
  j.Impl().RemoveComposite(j.job.composite);
  EXPECT_TRUE(j.ImplAgain().GetAllComposites().empty());
}
}
, SLOT_CASE(GetQueueNames) {
  const std::set<std::string> names = AsSet(j.ImplAgain().GetQueueNames());
  EXPECT_TRUE(names.count(CStringToUtf8(j.job.queue)));
}
}
, SLOT_CASE(GetQueueName) { EXPECT_EQ(j.ImplAgain().GetQueueName(j.job.queue), W(u"Sample prints")); }
}
, SLOT_CASE(AddQueue) {
  const CString queue = j.Impl().AddQueue(u"Reprints", CString());
  EXPECT_EQ(j.ImplAgain().GetQueueName(queue), W(u"Reprints"));
}
}
, SLOT_CASE(GetAllQueuePages) { EXPECT_EQ(AsSet(j.ImplAgain().GetAllQueuePages()), AsSet(j.job.queuePages)); }
}
, SLOT_CASE(GetQueuePagesOfObject) {
  EXPECT_EQ(AsSet(j.ImplAgain().GetQueuePagesOfObject(j.job.queue)), AsSet(j.job.queuePages));
}
}
, SLOT_CASE(GetQueueEntry) {
  const CQueueEntry entry = j.ImplAgain().GetQueueEntry(j.job.queuePages[0]);
  EXPECT_EQ(entry.Layout, j.job.design);
  EXPECT_EQ(entry.Object, CTypedObjectID(OBJECT_KIND_SUBJECT, j.subjectA));
}
}
, SLOT_CASE(GetQueuePageLayoutName) {
  EXPECT_EQ(j.ImplAgain().GetQueuePageLayoutName(j.job.queuePages[1]), j.job.design);
}
}
, SLOT_CASE(AddQueuePage) {
  CQueueEntry entry;
  entry.QueueKey = j.job.queue;
  entry.Object = CTypedObjectID(OBJECT_KIND_FAMILY, j.familyA);
  entry.Layout = j.job.design;
  const CString page = j.Impl().AddQueuePage(entry);
  EXPECT_EQ(j.ImplAgain().GetQueueEntry(page).Object, entry.Object);
}
}
, SLOT_CASE(SetQueuePageCopies) {
  j.Impl().SetQueuePageCopies(j.job.queuePages[0], 3);
  EXPECT_EQ(j.ImplAgain().GetQueueEntry(j.job.queuePages[0]).Copies, 3);
}
}
, SLOT_CASE(SetQueuePageHeld) {
  j.Impl().SetQueuePageHeld(j.job.queuePages[1], true);
  EXPECT_TRUE(j.ImplAgain().IsQueuePageHeld(j.job.queuePages[1]));
}
}
, SLOT_CASE(IsQueuePageHeld) { EXPECT_FALSE(j.Impl().IsQueuePageHeld(j.job.queuePages[0])); }
}
, SLOT_CASE(SetQueuePageStatus) {
  j.Impl().SetQueuePageStatus(j.job.queuePages[2], true);
  EXPECT_TRUE(j.ImplAgain().IsQueuePagePrinted(j.job.queuePages[2]));
}
}
, SLOT_CASE(IsQueuePagePrinted) { EXPECT_FALSE(j.Impl().IsQueuePagePrinted(j.job.queuePages[0])); }
}
, SLOT_CASE(FindQueuePages) {
  const CIdList pages =
      j.ImplAgain().FindQueuePages(j.job.queue, CTypedObjectID(OBJECT_KIND_SUBJECT, j.subjectB), {});
  EXPECT_EQ(AsSet(pages), Ids({j.job.queuePages[1]}));
}
}
, SLOT_CASE(FindPagesInAllQueues) {
  EXPECT_EQ(AsSet(j.Impl().FindPagesInAllQueues(CTypedObjectID(OBJECT_KIND_SUBJECT, j.subjectD), {})),
            Ids({j.job.queuePages[3]}));
}
}
, SLOT_CASE(IsObjectInQueue) {
  EXPECT_TRUE(j.Impl().IsObjectInQueue(CTypedObjectID(OBJECT_KIND_SUBJECT, j.subjectA)));
  EXPECT_FALSE(j.Impl().IsObjectInQueue(CTypedObjectID(OBJECT_KIND_FAMILY, j.familyB)));
}
}
, SLOT_CASE(RemoveQueuePage) {
  j.Impl().RemoveQueuePage(j.job.queuePages[0]);
  EXPECT_EQ(j.ImplAgain().GetAllQueuePages().size(), j.job.queuePages.size() - 1);
}
}
, SLOT_CASE(GetAllOrderKeys) {
  EXPECT_EQ(j.ImplAgain().GetAllOrderKeys(), std::vector<CString>{j.job.orderKey});
}
}
, SLOT_CASE(GetOrder) {
  const COrder order = j.ImplAgain().GetOrder(j.job.orderKey);
  EXPECT_EQ(order.OrderKey, j.job.orderKey);
  EXPECT_EQ(order.GetItemKeys(), std::vector<CString>{u"SAMPLE-1001-1"});
}
}
, SLOT_CASE(FindOrderByItemKey) {
  const COrderItem item = j.ImplAgain().FindOrderByItemKey(u"SAMPLE-1001-1");
  EXPECT_EQ(item.OrderKey, j.job.orderKey);
  EXPECT_EQ(item.Copies, 2);
  EXPECT_TRUE(j.Impl().FindOrderByItemKey(u"none").OrderItemKey.IsEmpty());
}
}
, SLOT_CASE(GetOrderKeys) { EXPECT_EQ(j.Impl().GetOrderKeys(), std::vector<CString>{j.job.orderKey}); }
}
, SLOT_CASE(GetObjectOrderItems) {
  const auto items =
      j.ImplAgain().GetObjectOrderItems(CTypedObjectID(OBJECT_KIND_SUBJECT, j.subjectA), {}, {});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].second, j.job.orderKey);
}
}
, SLOT_CASE(RemoveOrders) {
  j.Impl().RemoveOrders(j.job.orderKey);
  EXPECT_TRUE(j.ImplAgain().GetAllOrderKeys().empty());
}
}
, SLOT_CASE(ProcessOrders) {
  COrder order(ORDER_SOURCE_PAPER, 46001.0, u"SAMPLE-2", CString(),
               CTypedObjectID(OBJECT_KIND_SUBJECT, j.subjectB));
  order.m_items.Append(COrderItem(u"SAMPLE-2-1", u"SAMPLE-2", ORDER_OWNER_SUBJECT,
                                  j.Impl().SetItemKey(j.subjectB), CString(), u"WALLETS", u"W8", u"Wallets",
                                  CString(), CString(), 1));
  j.Impl().ProcessOrders(order);
  EXPECT_EQ(j.ImplAgain().GetOrder(u"SAMPLE-2").GetItemKeys(), std::vector<CString>{u"SAMPLE-2-1"});
}
}
,
}
;

// ----- matches ----------------------------------------------------------------------------------

const Case kMatchCases[] = {SLOT_CASE(GetAllMatches){EXPECT_EQ(j.ImplAgain().GetAllMatches().size(), 6u);
}
}
, SLOT_CASE(IsMatchSubject) { EXPECT_TRUE(j.Impl().IsMatchSubject(j.Impl().GetImageMatch(j.job.images[0]))); }
}
, SLOT_CASE(IsMatchFolder) { EXPECT_TRUE(j.Impl().IsMatchFolder(j.Impl().GetImageMatch(j.folderImage))); }
}
, SLOT_CASE(IsMatchFamily) { EXPECT_TRUE(j.Impl().IsMatchFamily(j.Impl().GetImageMatch(j.familyImage))); }
}
, SLOT_CASE(IsMatched) { EXPECT_TRUE(j.Impl().IsMatched(j.Impl().GetImageMatch(j.job.images[2]))); }
}
, SLOT_CASE(HasMatchImage) { EXPECT_TRUE(j.Impl().HasMatchImage(j.Impl().GetImageMatch(j.job.images[2]))); }
}
, SLOT_CASE(GetMatchFolder) {
  EXPECT_EQ(j.ImplAgain().GetMatchFolder(j.Impl().GetImageMatch(j.folderImage)), j.folderA);
}
}
, SLOT_CASE(GetMatchFamily) {
  EXPECT_EQ(j.ImplAgain().GetMatchFamily(j.Impl().GetImageMatch(j.familyImage)), j.familyA);
}
}
, SLOT_CASE(GetMatchSubject) {
  EXPECT_EQ(j.ImplAgain().GetMatchSubject(j.Impl().GetImageMatch(j.job.images[3])), j.subjectD);
}
}
, SLOT_CASE(GetMatchImage) {
  EXPECT_EQ(j.Impl().GetMatchImage(j.Impl().GetImageMatch(j.job.images[3])), j.job.images[3]);
}
}
, SLOT_CASE(GetMatchImageIndex) {
  EXPECT_EQ(j.Impl().GetMatchImageIndex(j.Impl().GetImageMatch(j.job.images[1])), 2);
}
}
, SLOT_CASE(MatchImageToItem) {
  j.Impl().MatchImageToItem(j.Impl().GetImageMatch(j.job.images[1]), j.subjectC);
  EXPECT_EQ(j.ImplAgain().GetItemImages(j.subjectC).size(), 2u);
}
}
, SLOT_CASE(MatchImageToMiscellaneous) {
  const CObjectID match = j.Impl().GetImageMatch(j.job.images[1]);
  j.Impl().MatchImageToMiscellaneous(match, u"Spare");
  CTheDocumentImpl& again = j.ImplAgain();
  EXPECT_TRUE(again.IsMatchMiscellaneous(again.GetImageMatch(j.job.images[1])));
  EXPECT_EQ(again.GetMatchMiscellaneous(again.GetImageMatch(j.job.images[1])), W(u"Spare"));
}
}
, SLOT_CASE(UnmatchImage) {
  j.Impl().UnmatchImage(j.Impl().GetImageMatch(j.job.images[1]));
  EXPECT_FALSE(j.ImplAgain().HasItemImages(j.subjectB));
}
}
, SLOT_CASE(SetMatchLocked) {
  j.Impl().SetMatchLocked(j.Impl().GetImageMatch(j.job.images[0]), true);
  CTheDocumentImpl& again = j.ImplAgain();
  EXPECT_TRUE(again.IsMatchLocked(again.GetImageMatch(j.job.images[0])));
}
}
, SLOT_CASE(IsMatchLocked) { EXPECT_FALSE(j.Impl().IsMatchLocked(j.Impl().GetImageMatch(j.job.images[0]))); }
}
, SLOT_CASE(IsMatchTableLocked) { EXPECT_FALSE(j.Impl().IsMatchTableLocked()); }
}
,
}
;

// Slots without a case yet. Each entry is a debt: writing its case removes it from here.
const std::set<std::string> kSlotsNotYetCovered = {
    // Neither back end answers these yet (E_NOTIMPL on the job file or on both); their cases come
    // with the slots' bodies.
    "GetImageCount",
    "FindImageByKey",
    "GetImageMarks",
    "GetImageFileNames",
    "AddImageView",
    "GetImagePoses",
    "IsImageUnusable",
    "FindFamilies",
    "GetItemLabel",
    "GetFolderLabel",
    "GetImageFolder",
    "GetImageDisplayName",
    "GetImageBaseCropScale",
    "GetImageLabel",
    "EditImagePreviewSize",
    // Not yet written.
    "NewDocument",
    "Reopen",
    "SaveDocumentAs",
    "CompactDocument",
    "DeleteJob",
    "SaveCopy",
    "SetJobActive",
    "Refresh",
    "SaveModified",
    "HeaderFlag",
    "IsSaveBlocked",
    "GetFileKey",
    "NewJobKey",
    "GetIndexedImages",
    "GetPrimaryIsFirst",
    "IsAvailable",
    "LookupCommonField",
    "LookupJobField",
    "SetImageCallback",
    "LoadGraphic",
    "AddGraphic",
    "RemoveGraphic",
    "GetGraphicName",
    "GetGraphicFile",
    "GetAllGraphics",
    "GetGraphicPath",
    "GetColorProfile",
    "SetColorSpace",
    "GetColorProfileData",
    "SetColorProfile",
    "SetColorProfileData",
    "GetDefaultChromaKey",
    "CanSelectImages",
    "SelectImages",
    "CanEditImagePreviews",
    "GetPrintQueues",
    "GetQueuePagesUsing",
    "RemoveImageFromGroups",
    "NotifyFolderChanged",
    "SetFolderDetails",
    "GetFolderDetails",
    "SetFolderExcludeOnline",
    "GetFolderExcludeOnline",
    "HasFolderFilledMatch",
    "GetFolderMatchSummary",
    "ClearFolderPrimaryImages",
    "AddNewItem",
    "AddItemWithUniqueId",
    "AddItemFolder",
    "HasItemFolders",
    "RemoveItemFolder",
    "GetItemFolders",
    "AddItemRelationship",
    "SetItemRelationship",
    "HasItemRelationship",
    "GetItemRelationship",
    "RemoveItemRelationship",
    "RemoveItemRelationships",
    "GetItemRelationshipFolders",
    "GetFolderRelatedItems",
    "GetItemsWithoutFolder",
    "NotifyItemChanged",
    "GetItemFlag",
    "GetItemRecord",
    "FindItems",
    "SetItemKeyText",
    "SetItemLabels",
    "GetItemFolderList",
    "GetItemRelationships",
    "ClearItemPrimaryImages",
    "FindItemsByUniqueId",
    "CollectItems",
    "GetHeightSettings",
    "SetHeightSettings",
    "SetItemHeight",
    "GetItemHeight",
    "GetFamilySets",
    "AddFamilySetNamed",
    "RemoveFamilySet",
    "RenameFamilySet",
    "GetFamilySetName",
    "GetFamilySetRecord",
    "SetFamilySetKey",
    "GetFamilySetKey",
    "FindFamilyByKey2",
    "AddFamilyWithDetails",
    "MoveFamily",
    "CanMoveFamily",
    "AddFamilyFolder",
    "HasFamilyFolders",
    "RemoveFamilyFolder",
    "GetFamilyFolders",
    "GetFamiliesInSet",
    "GetFamiliesWithoutFolder",
    "GetFamilySet",
    "GetFamilyRecord",
    "GetFamilyLabel",
    "FindFamiliesByLabel",
    "GetFamilyDetails",
    "NotifyFamilyChanged",
    "SetFamilyLabels",
    "SetFamilyDetails",
    "GetFamilyTags",
    "SetFamilyTags",
    "GetFamilyMemberInfo",
    "SetFamilyMemberOrder",
    "GetItemFamiliesInSet",
    "HasFamilyFilledMatch",
    "GetFamilyMatchSummary",
    "ClearFamilyPrimaryImages",
    "FindFamiliesByUniqueId",
    "LockMatchTable",
    "ClearMatchAtPosition",
    "MatchPositionToFolder",
    "MatchPositionToItem",
    "MatchPositionToFamily",
    "MatchPositionToMiscellaneous",
    "IsMatchMiscellaneous",
    "IsMatchPrimary",
    "SetMatchMiscellaneous",
    "GetMatchMiscellaneous",
    "MatchImageToFolder",
    "MatchImageToFamily",
    "ClearMatchImage",
    "UnmatchAll",
    "SetMatchPrimary",
    "RemoveUnmatchedImages",
    "RemoveMatch",
    "CanShiftMatchesUp",
    "CanShiftMatchesUpFromNext",
    "CanShiftMatchesDown",
    "CanShiftMatchesDownFromPrevious",
    "ShiftMatchesUp",
    "ShiftMatchesUpFromNext",
    "ShiftMatchesDown",
    "ShiftMatchesDownFromPrevious",
    "GetOrderSets",
    "GetOrderSetName",
    "GetOrderKey",
    "GetOrderItemKey",
    "GetOrderID",
    "GetOrderItemID",
    "GetObjectOrdersText",
    "GetOrderText",
    "HasPreOrders",
    "GetOrderItemComponents",
    "GetOrderItemPrice",
    "GetOrderItemProducts",
    "AddOrderSet",
    "MoveToOrderSet",
    "RenameOrderSet",
    "RemoveOrderSet",
    "RemoveObjectPreOrders",
    "SetPreOrderItems",
    "GetPreOrderObjects",
    "GetPackageProducts",
    "SetObjectPreOrder",
    "AddObjectPreOrder",
    "GetPreOrderGroups",
    "GetPreOrderItems",
    "HasUnprocessedPreOrders",
    "ArePackagesOffered",
    "GetPackageList",
    "SetPrePaid",
    "IsPrePaid",
    "SetObjectPayment",
    "GetObjectPayment",
    "SetObjectComment",
    "GetObjectComment",
    "IsRetouchPending",
    "CreateOrderItemIdentifyIterator",
    "IdentifyOrderItem",
    "GetRetouches",
    "LockRetouch",
    "CompleteRetouch",
    "AddRetouches",
    "SetRetouchPending",
    "SetOrderItemText",
    "AddIdentifiedLookup",
    "GetIdentifiedLookups",
    "GetProductDescription",
    "GetOrderedProducts",
    "SaveProducts",
    "GetOffer",
    "SetOffer",
    "GetOfferDescription",
    "GetPackageCode",
    "GetPackageName",
    "GetPackageTitle",
    "GetPackageSequence",
    "GetPackagePrice",
    "SelectObjects",
    "CanSelectObjects",
    "GetDetailFields",
    "SetJobFieldSet",
    "SetFolderFieldSet",
    "SetSubjectFieldSet",
    "SetFamilyFieldSet",
    "SetImageFieldSet",
    "SetFolderCodeTags",
    "SetSubjectCodeTags",
    "SetFamilyCodeTags",
    "SetImageCodeTags",
    "GetJobDetails",
    "SetJobDetails",
    "SetJobExtra",
    "GetJobTags",
    "SetJobTags",
    "GetBackgroundImage",
    "GetBackgroundBitmap",
    "GetBackgroundCode",
    "FindBackgroundByKey",
    "AddBackground",
    "AddBackgroundImage",
    "RemoveBackground",
    "GetBackgroundKey",
    "GetAllBackgrounds",
    "GetBackgroundKeys",
    "GetAspectRatios",
    "SetAspectRatios",
    "EditAspectRatios",
    "SetJobProperties",
    "AddMask",
    "GetMaskImage",
    "RemoveMask",
    "GetMaskCode",
    "GetAllMasks",
    "AddComposite",
    "GetCompositeVersions",
    "SetCompositeVersions",
    "GetCompositeSubjectSets",
    "SetCompositeTweaks",
    "ApplyCompositeTweaks",
    "HasCompositeTweaks",
    "ClearCompositeTweaks",
    "GetCompositeArrangement",
    "SetCompositeArrangement",
    "SetCompositeKey",
    "AddGroup",
    "SetGroupKey",
    "GetGroupImages",
    "SetGroupImages",
    "GetGroupNames",
    "SetGroupNames",
    "GetGroupVersions",
    "SetGroupVersions",
    "GetGroupImageIDs",
    "GetQueuePackSet",
    "GetSelectedQueue",
    "SelectQueue",
    "QueueReserved",
    "SetQueuePage",
    "ChangeInQueueObject",
    "AddQueuePageObject",
    "SetQueuePageObjects",
    "ClearQueuePageObjects",
    "GetQueuePagesOfOrder",
    "GetQueuePageObjects",
    "SetQueueOption",
    "GetQueueOption",
    "QueueDigitalDelivery",
    "GetSelectedPackSet",
    "SelectPackSet",
    "GetQueueSort",
    "SetQueueSort",
    "GetPacks",
    "HasPack",
    "HasNamedEntry",
    "StripPaths",
    "DropProcessedImages",
    "ClearGraphicsAndMasks",
    "GetOpenCount",
    "GetFirstUsage",
    "GetLastUsage",
    "GetFirstFolder",
    "GetSecondFolder",
    "GetThirdFolder",
    "GetFourthFolder",
    "Freeze",
    "Unfreeze",
    "AddFolder",
    "AddItem",
    "AddFamilySet",
    "AddFamily",
    "HasImageFileName",
    "GetCachedThumbnail",
    "GetImageDetails",
};

// Cases written whose back end (true the job database, false the job file) still answers
// E_NOTIMPL although it should answer: the run reports them without failing. A case that
// answers fails until it is taken off this list.
const std::set<std::pair<std::string, bool>> kAwaitingBackEnd = {
    {"GetFolderImagePoses", false},  {"GetFolderImageWithPose", false}, {"GetItemImagePoses", false},
    {"GetItemImageWithPose", false}, {"GetFamilyImagePoses", false},    {"GetFamilyImageWithPose", false},
};

struct Table {
  const char* topic;
  const Case* cases;
  size_t count;
};
#define TABLE(name, cases) \
  Table { name, cases, std::size(cases) }
const Table kTables[] = {TABLE("job", kJobCases),          TABLE("folders", kFolderCases),
                         TABLE("subjects", kSubjectCases), TABLE("families", kFamilyCases),
                         TABLE("images", kImageCases),     TABLE("pages", kPageCases),
                         TABLE("matches", kMatchCases)};

class DocumentContractTest : public ::testing::TestWithParam<ContractBackEnd> {
 protected:
  // Each case runs on a job of its own, so a change one case makes is not another's fixture.
  void RunTable(const Table& table) {
    std::optional<velmora::test::MariaDbConnection> conn;
    if (GetParam().database) {
      conn = velmora::test::TestMariaDb();
      if (!conn) {
        if (velmora::test::RunningInCi()) FAIL() << "VELMORA_TEST_MYSQL is not set (CI)";
        GTEST_SKIP() << "no test MariaDB server (run through scripts/test)";
      }
    }
    for (size_t i = 0; i < table.count; ++i) {
      SCOPED_TRACE(table.cases[i].slot);
      ContractJob job;
      ASSERT_TRUE(job.Open(GetParam().database, conn ? &*conn : nullptr)) << job.failure;
      const bool awaiting = kAwaitingBackEnd.count({table.cases[i].slot, GetParam().database}) != 0;
      try {
        table.cases[i].run(job);
        if (awaiting) ADD_FAILURE() << table.cases[i].slot << " answers now: take it off kAwaitingBackEnd";
      } catch (const _com_error& e) {
        if (awaiting && e.Error() == E_NOTIMPL) {
          std::cout << "[  AWAITS  ] " << table.cases[i].slot << " on the " << GetParam().name << "\n";
          continue;
        }
        ADD_FAILURE() << table.cases[i].slot << ": error 0x" << std::hex << uint32_t(e.Error());
      } catch (const std::exception& e) {
        ADD_FAILURE() << table.cases[i].slot << ": " << e.what();
      }
    }
  }
};

TEST_P(DocumentContractTest, Job) { RunTable(kTables[0]); }
TEST_P(DocumentContractTest, Folders) { RunTable(kTables[1]); }
TEST_P(DocumentContractTest, Subjects) { RunTable(kTables[2]); }
TEST_P(DocumentContractTest, Families) { RunTable(kTables[3]); }
TEST_P(DocumentContractTest, Images) { RunTable(kTables[4]); }
TEST_P(DocumentContractTest, PagesQueuesAndOrders) { RunTable(kTables[5]); }
TEST_P(DocumentContractTest, Matches) { RunTable(kTables[6]); }

INSTANTIATE_TEST_SUITE_P(BackEnds, DocumentContractTest,
                         ::testing::Values(ContractBackEnd{"JobFile", false},
                                           ContractBackEnd{"Database", true}),
                         [](const ::testing::TestParamInfo<ContractBackEnd>& info) {
                           return info.param.name;
                         });

// The virtual slots the interface declares, by name (overloads count once).
std::set<std::string> InterfaceSlots() {
  std::ifstream header(DOCUMENT_IMPL_HEADER);
  std::stringstream text;
  text << header.rdbuf();
  const std::string source = text.str();
  const std::regex slot(R"(\bvirtual\s+[^;{()]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*\()");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), slot); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1].str());
  names.erase("CTheDocumentImpl");  // the destructor
  return names;
}

TEST(DocumentContractSlots, EverySlotHasACaseOrIsListedAsNotYetCovered) {
  const std::set<std::string> declared = InterfaceSlots();
  ASSERT_GT(declared.size(), 300u) << "the interface was not read from " << DOCUMENT_IMPL_HEADER;
  std::set<std::string> covered;
  for (const Table& table : kTables)
    for (size_t i = 0; i < table.count; ++i) covered.insert(table.cases[i].slot);

  std::string missing, stale, listedButCovered;
  for (const std::string& name : declared)
    if (!covered.count(name) && !kSlotsNotYetCovered.count(name)) missing += " " + name;
  for (const std::string& name : covered)
    if (!declared.count(name)) stale += " " + name;
  for (const std::string& name : kSlotsNotYetCovered) {
    if (!declared.count(name)) stale += " " + name;
    if (covered.count(name)) listedButCovered += " " + name;
  }
  EXPECT_EQ(missing, "") << "slots without a case";
  EXPECT_EQ(stale, "") << "cases or list entries naming no slot of the interface";
  EXPECT_EQ(listedButCovered, "") << "slots with a case still listed as not yet covered";
}

}  // namespace
