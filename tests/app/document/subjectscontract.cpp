/*
 * Runs one parameterised suite against the back end named by the test parameter, checking stored
 * results as well as the exact sequence of change events. The document sends each event to the log
 * sink, which turns it into a short text at once, so an expected sequence is a plain list of
 * strings. Take hands over the list and empties it, so a Take whose result is ignored discards the
 * events of the preparation before the step under test. SetUp opens a job and attaches the log,
 * and TearDown detaches it before the job goes. Database() picks the expected answer where the
 * back ends differ.
 */
#include "subjectscontract.h"

#include <typeinfo>

#include "core/myexception.h"
#include "document/detailsfields.h"
#include "document/detailstext.h"
#include "document/subjectevents.h"
#include "support/testsupport.h"

namespace {

// The result is built from a C string pointer, so it ends at the first null character of the
// converted text.
std::string ContractNarrow(const CString& text) { return std::string(CStringA(text).GetString()); }

// Empty trailing arguments are left out: ids 7 and 9 give "Name(7,9)", and 7 alone gives
// "Name(7)". An event whose second id is empty therefore reads the same as one described with a
// single id, which the test of RemoveItemRelationships relies on.
std::string EventText(const char* name, const CString& a, const CString& b = CString(),
                      const CString& c = CString()) {
  std::string text = std::string(name) + "(" + ContractNarrow(a);
  // An empty b is still written when c has text, which keeps c in third place: 7, empty and 9 give
  // "Name(7,,9)".
  if (!b.IsEmpty() || !c.IsEmpty()) text += "," + ContractNarrow(b);
  if (!c.IsEmpty()) text += "," + ContractNarrow(c);
  return text + ")";
}

// Matches the dynamic type itself, not its bases, so an event derived from T gives null. A
// dynamic_cast would accept derived events too, and a derived event could then be logged under its
// base's name depending on the order of the lines in ContractDescribe.
template <class T>
const T* ContractExactly(const Event& event) {
  return typeid(event) == typeid(T) ? static_cast<const T*>(&event) : nullptr;
}

// These macros work only inside a function with a parameter named event that returns a string. The
// class name is turned into text by #T, so it must equal the literal the tests write, and a match
// returns at once.
#define FIELDLESS(T) \
  if (ContractExactly<T>(event)) return #T;
// The variable e lives only within its if statement, which lets one expansion follow another
// without a name clash.
#define ONE(T, a) \
  if (auto* e = ContractExactly<T>(event)) return EventText(#T, e->a);
#define TWO(T, a, b) \
  if (auto* e = ContractExactly<T>(event)) return EventText(#T, e->a, e->b);

// An event type without a line here falls through to its typeid name, whose spelling depends on
// the compiler. Such an event still takes its place in the log, so it makes an expected list fail
// instead of passing unnoticed. A new event class needs its own line before a test can name it
// portably.
std::string ContractDescribe(const Event& event) {
  // Events without ids are logged as the bare name, without parentheses, which is why the tests
  // write "ItemEvent" directly and not through EventText.
  FIELDLESS(ItemEvent)
  ONE(AddItemEvent, subjectId)
  ONE(RemoveItemEvent, subjectId)
  ONE(ChangeItemEvent, subjectId)
  TWO(ItemFolderEvent, subjectId, folderId)
  TWO(ItemAddFolderEvent, subjectId, folderId)
  TWO(ItemRemoveFolderEvent, subjectId, folderId)
  TWO(ItemRelationshipEvent, subjectId, folderId)
  TWO(ItemAddRelationshipEvent, subjectId, folderId)
  TWO(ItemSetRelationshipEvent, subjectId, folderId)
  TWO(ItemRemoveRelationshipEvent, subjectId, folderId)
  FIELDLESS(HeightSettingsChangeEvent)
  FIELDLESS(FolderEvent)
  ONE(AddFolderEvent, folderId)
  ONE(RemoveFolderEvent, folderId)
  ONE(RenameFolderEvent, folderId)
  ONE(ChangeFolderEvent, folderId)
  ONE(FolderChangedEvent, folderId)
  ONE(FolderTagsEvent, folderId)
  if (auto* e = ContractExactly<MoveFolderEvent>(event))
    return EventText("MoveFolderEvent", e->folderId,
                     e->oldParentId.IsEmpty() ? CString(u"-") : e->oldParentId,
                     e->newParentId.IsEmpty() ? CString(u"-") : e->newParentId);
  FIELDLESS(FamilyEvent)
  ONE(AddFamilyEvent, familyId)
  ONE(RemoveFamilyEvent, familyId)
  ONE(RenameFamilyEvent, familyId)
  ONE(ChangeFamilyEvent, familyId)
  ONE(FamilyTagsEvent, familyId)
  ONE(FamilyItemsEvent, familyId)
  TWO(FamilyFolderEvent, familyId, folderId)
  TWO(FamilyAddFolderEvent, familyId, folderId)
  TWO(FamilyRemoveFolderEvent, familyId, folderId)
  ONE(AddFamilySetEvent, setId)
  ONE(RemoveFamilySetEvent, setId)
  ONE(RenameFamilySetEvent, setId)
  if (auto* e = ContractExactly<MoveFamilyEvent>(event))
    return EventText("MoveFamilyEvent", e->familyId, e->oldSetId.IsEmpty() ? CString(u"-") : e->oldSetId,
                     e->newSetId.IsEmpty() ? CString(u"-") : e->newSetId);
  // EventText would drop an empty last id, so a dash stands in for it and an entry added with no
  // successor reads "MatchAddedEvent(5,-)". The two move events above do the same for an empty
  // parent or set: a folder 8 moved from the top level below 3 reads "MoveFolderEvent(8,-,3)".
  if (auto* e = ContractExactly<MatchAddedEvent>(event))
    return EventText("MatchAddedEvent", e->matchId, e->beforeId.IsEmpty() ? CString(u"-") : e->beforeId);
  ONE(MatchChangedEvent, matchId)
  ONE(MatchRemovedEvent, matchId)
  ONE(MatchedWithEvent, matchId)
  ONE(UnmatchingWithEvent, matchId)
  FIELDLESS(MatchMovingEvent)
  FIELDLESS(MatchMovedEvent)
  FIELDLESS(MatchTableLockEvent)
  return typeid(event).name();
}

#undef FIELDLESS
#undef ONE
#undef TWO

using ContractEvents = std::vector<std::string>;

// Gives S_OK when the call returns normally and drops whatever the call returned. Only
// CMyException is caught, so an exception of another type leaves this helper and fails the test by
// itself.
HRESULT ContractFailure(const std::function<void()>& call) {
  try {
    call();
  } catch (const CMyException& e) {
    return e.GetHResult();
  }
  return S_OK;
}

// Fills in three members and leaves the others as the CDetailField constructor set them.
CDetailField ContractField(const char16_t* id, const char16_t* name, int32_t special = DETAIL_SPECIAL_NONE) {
  CDetailField field;
  field.ID = id;
  field.Name = name;
  field.Special = special;
  return field;
}

}  // namespace

// The name becomes part of the full test name, so GoogleTest needs it to be unique within an
// instantiation and made of letters, digits and underscores.
std::string SubjectsContractName(const ::testing::TestParamInfo<SubjectsContractBackEnd>& info) {
  return info.param.name;
}

// The text is made during the call, so the log keeps no reference to the event after the document
// has finished raising it.
void ContractEventLog::OnEvent(EventSource*, const Event& event) {
  events.push_back(ContractDescribe(event));
}

// The exchange leaves an empty list behind, so a second Take with nothing raised in between
// returns an empty list. The tests use this to show that a call raised no event.
std::vector<std::string> ContractEventLog::Take() { return std::exchange(events, {}); }

// The log is attached last, so events raised while the job is being opened don't appear in it.
void SubjectsContractTest::SetUp() {
  // An empty available function means the back end can run, so the function must be tested before
  // it is called.
  if (GetParam().available && !GetParam().available()) {
    // Where the test services are required, a missing one counts as a failure. FAIL returns from
    // SetUp, so the skip below is reached only where they are optional.
    if (::velmora::test::ServicesRequired()) FAIL() << GetParam().name << " back end not available here";
    GTEST_SKIP() << GetParam().name << " back end not available here";
  }
  job = GetParam().open();
  // A null job ends SetUp here as a fatal failure, and GoogleTest then leaves out the test body,
  // which would use the job through Impl().
  ASSERT_TRUE(job);
  Doc().AddSink(&log);
}

// GoogleTest also calls this after a skipped or failed SetUp, when job may still be null. The log
// has to be removed while the document exists, and it is declared after job, so without this step
// it would be destroyed while the document still held it as a sink.
void SubjectsContractTest::TearDown() {
  if (job) Doc().RemoveSink(&log);
  job.reset();
}

// ----- subjects ------------------------------------------------------------------------------

TEST_P(SubjectsContractTest, AddingSubjectsRaisesTheirEventsAndKeepsTheirRecords) {
  const CObjectID folder = Impl().AddFolderWithDetails(CString(), u"Class 4A", CDetailValues());
  log.Take();
  CDetailValues values;
  values.SetValue(u"F1", _variant_t(u"Ada"));
  const CObjectID inFolder = Impl().AddItemWithDetails(folder, u"Ada Lovelace", values);
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("AddItemEvent", inFolder), "ItemEvent", "FolderEvent"}));
  // The second argument is the flag value: this subject must answer true to GetItemFlag below, and
  // the one added with details must answer false. With no folder given, the FolderEvent is absent
  // too.
  const CObjectID loose = Impl().AddNewItem(CString(), 1);
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("AddItemEvent", loose), "ItemEvent"}));
  if (!Database()) {
    EXPECT_TRUE(Impl().IsModified());
  }

  EXPECT_TRUE(Impl().IsValidItem(inFolder));
  EXPECT_EQ(Impl().GetItemName(inFolder), CString(u"Ada Lovelace"));
  EXPECT_EQ(VariantToText(Impl().GetItemDetails(inFolder).GetValue(u"F1")), CString(u"Ada"));
  EXPECT_EQ(Impl().GetItemFolder(inFolder), folder);
  EXPECT_TRUE(Impl().GetItemFlag(loose));
  EXPECT_FALSE(Impl().GetItemFlag(inFolder));
  // The list is compared in order, so subjects must come back in the order they were added.
  EXPECT_EQ(Impl().GetAllItems(), (CIdList{inFolder, loose}));

  const CString key = Impl().GetItemKey(inFolder);
  ASSERT_EQ(key.GetLength(), 8);
  EXPECT_EQ(Impl().FindItemByKey(key), inFolder);
  // MakeLower changes the string in place, hence the copy.
  CString lower = key;
  lower.MakeLower();
  EXPECT_EQ(Impl().FindItemByKey(lower), inFolder) << "keys are found without regard to case";
  const CStringA gid = Impl().GetItemGID(inFolder);
  EXPECT_FALSE(gid.IsEmpty());
  EXPECT_EQ(Impl().FindItemByGID(gid), inFolder);
  // An unknown key gives an empty id and no exception. The text has the length of a real key but
  // contains the letter O, which is missing from the alphabet checked in
  // RemovingAndChangingSubjects, so no key made from that alphabet can equal it.
  EXPECT_TRUE(Impl().FindItemByKey(u"NOSUCHKY").IsEmpty());
}

TEST_P(SubjectsContractTest, UnknownIdsFailExceptInValidityTests) {
  EXPECT_FALSE(Impl().IsValidItem(u"no-such-id"));
  EXPECT_FALSE(Impl().IsValidFolder(u"no-such-id"));
  EXPECT_FALSE(Impl().IsValidFamily(u"no-such-id"));
  EXPECT_FALSE(Impl().IsValidItem(CString()));
  // The flag getter answers false for an unknown id, whereas the record getters below throw.
  EXPECT_FALSE(Impl().GetItemFlag(u"no-such-id"));
  EXPECT_EQ(ContractFailure([&] { Impl().GetItemRecord(u"no-such-id"); }), E_INVALIDARG);
  EXPECT_EQ(ContractFailure([&] { Impl().GetFolderRecord(u"no-such-id"); }), E_INVALIDARG);
  EXPECT_EQ(ContractFailure([&] { Impl().GetFamilyRecord(u"no-such-id"); }), E_INVALIDARG);
  // None of the lookups above, failed ones included, may raise an event.
  EXPECT_TRUE(log.Take().empty());
}

// For subject 7 and folder 3 the first step must log ItemAddFolderEvent(7,3),
// ItemFolderEvent(7,3), ItemEvent and FolderEvent. Whole lists are compared, so an additional,
// missing or reordered event fails the test.
TEST_P(SubjectsContractTest, ExtraFoldersAndRelationshipsRaiseTheSpecificThenBaseThenSetEvents) {
  const CObjectID home = Impl().AddFolderWithDetails(CString(), u"Home", CDetailValues());
  const CObjectID team = Impl().AddFolderWithDetails(CString(), u"Team", CDetailValues());
  const CObjectID s = Impl().AddItemWithDetails(home, u"Grace", CDetailValues());
  log.Take();

  Impl().AddItemFolder(s, team);
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("ItemAddFolderEvent", s, team),
                                        EventText("ItemFolderEvent", s, team), "ItemEvent", "FolderEvent"}));
  EXPECT_TRUE(Impl().HasItemFolders(s, team));
  EXPECT_TRUE(Impl().HasItemFolders(s, home)) << "the own folder counts as well";
  Impl().AddItemFolder(s, CString());
  EXPECT_TRUE(log.Take().empty()) << "an empty folder id does nothing";
  Impl().RemoveItemFolder(s, team);
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("ItemRemoveFolderEvent", s, team),
                                        EventText("ItemFolderEvent", s, team), "ItemEvent", "FolderEvent"}));
  EXPECT_FALSE(Impl().HasItemFolders(s, team));

  Impl().AddItemRelationship(s, team);
  EXPECT_EQ(log.Take(),
            (ContractEvents{EventText("ItemAddRelationshipEvent", s, team),
                            EventText("ItemRelationshipEvent", s, team), "ItemEvent", "FolderEvent"}));
  EXPECT_TRUE(Impl().HasItemRelationship(s, team));
  // A relationship can exist with an empty text, so its presence has to be asked with
  // HasItemRelationship and can't be inferred from the text.
  EXPECT_TRUE(Impl().GetItemRelationship(s, team).IsEmpty());
  Impl().SetItemRelationship(s, team, u"Coach");
  EXPECT_EQ(log.Take(),
            (ContractEvents{EventText("ItemSetRelationshipEvent", s, team),
                            EventText("ItemRelationshipEvent", s, team), "ItemEvent", "FolderEvent"}));
  EXPECT_EQ(Impl().GetItemRelationship(s, team), CString(u"Coach"));
  EXPECT_EQ(Impl().GetFolderRelatedItems(team), (CIdList{s}));
  // Removing one relationship names ItemFolderEvent as its base event.
  Impl().RemoveItemRelationship(s, team);
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("ItemRemoveRelationshipEvent", s, team),
                                        EventText("ItemFolderEvent", s, team), "ItemEvent", "FolderEvent"}));
  EXPECT_FALSE(Impl().HasItemRelationship(s, team));
  Impl().SetItemRelationship(s, team, u"Coach");
  log.Take();
  // This call names no folder, and its two specific events carry an empty folder id, so their
  // expected texts contain the subject alone.
  Impl().RemoveItemRelationships(s);
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("ItemRemoveRelationshipEvent", s),
                                        EventText("ItemFolderEvent", s), "ItemEvent", "FolderEvent"}));
  EXPECT_TRUE(Impl().GetItemRelationshipFolders(s).empty());
}

TEST_P(SubjectsContractTest, FindItemsPrefersRelationshipThenLabelInFolderThenAnyLabel) {
  const CObjectID a = Impl().AddFolderWithDetails(CString(), u"A", CDetailValues());
  const CObjectID b = Impl().AddFolderWithDetails(CString(), u"B", CDetailValues());
  const CObjectID inA = Impl().AddItemWithDetails(a, u"Sam", CDetailValues());
  const CObjectID inB = Impl().AddItemWithDetails(b, u"Sam", CDetailValues());
  const CObjectID coach = Impl().AddItemWithDetails(b, u"Pat", CDetailValues());
  // Both subjects named Sam match without regard to case, but the one in the given folder is
  // enough to end the search there.
  EXPECT_EQ(Impl().FindItems(a, u"sam"), (CIdList{inA}));
  // Nothing matches within this folder id, so the search widens to all folders and returns both
  // subjects in the order they were added.
  EXPECT_EQ(Impl().FindItems(CString(u"elsewhere"), u"Sam"), (CIdList{inA, inB}));
  // Pat sits in folder B and has another label, yet the relationship text "SAM" to folder A now
  // wins over the subject labelled Sam inside A. The relationship needs no AddItemRelationship
  // first, because setting its text creates it.
  Impl().SetItemRelationship(coach, a, u"SAM");
  EXPECT_EQ(Impl().FindItems(a, u"sam"), (CIdList{coach}));
}

TEST_P(SubjectsContractTest, RemovingAndChangingSubjects) {
  const CObjectID s = Impl().AddItemWithDetails(CString(), u"Old", CDetailValues());
  log.Take();
  Impl().SetItemLabels(s, u"New");
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("ChangeItemEvent", s), "ItemEvent"}));
  EXPECT_EQ(Impl().GetItemName(s), CString(u"New"));
  EXPECT_EQ(Impl().FindItemsByLabel(u"new"), (CIdList{s}));
  Impl().SetItemExtra(s, u"F9", _variant_t(u"x"));
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("ChangeItemEvent", s), "ItemEvent"}));
  // The second argument is the new flag value. Both back ends raise the events, but they differ in
  // whether GetItemFlag shows the value afterwards.
  Impl().NotifyItemChanged(s, 1);
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("ChangeItemEvent", s), "ItemEvent"}));
  EXPECT_EQ(Impl().GetItemFlag(s), !Database()) << "only the job file stores the value";

  const CString before = Impl().GetItemKey(s);
  const CString key = Impl().SetItemKey(s);
  EXPECT_EQ(key.GetLength(), 8);
  EXPECT_EQ(Impl().GetItemKey(s), key);
  EXPECT_EQ(key.SpanIncluding(u"23456789ABCDEFGHJKLMNPQRSTUVWXYZ"), key);
  // A renewed key raises the specific event alone in the job file, without the ItemEvent that
  // follows the other changes, and nothing in the job database.
  EXPECT_EQ(log.Take(), Database() ? ContractEvents{} : ContractEvents{EventText("ChangeItemEvent", s)});
  (void)before;

  Impl().RemoveItem(s);
  // The FolderEvent is expected although this subject had no folder, unlike when a subject without
  // folder is added.
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("RemoveItemEvent", s), "ItemEvent", "FolderEvent"}));
  EXPECT_FALSE(Impl().IsValidItem(s));
}

TEST_P(SubjectsContractTest, SubjectsWithoutFolderDifferByBackEnd) {
  const CObjectID folder = Impl().AddFolderWithDetails(CString(), u"F", CDetailValues());
  const CObjectID loose = Impl().AddItemWithDetails(CString(), u"Loose", CDetailValues());
  const CObjectID filed = Impl().AddItemWithDetails(folder, u"Filed", CDetailValues());
  // This call gives the same answer in both back ends. Asking GetItemsInFolder with an empty id,
  // as below, does not, so shared code can't use one in place of the other.
  EXPECT_EQ(Impl().GetItemsWithoutFolder(), (CIdList{loose}));
  EXPECT_EQ(Impl().GetItemsInFolder(folder), (CIdList{filed}));
  // Expected difference: the job database answers the subjects without folder, the job file none.
  EXPECT_EQ(Impl().GetItemsInFolder(CString()), Database() ? CIdList{loose} : CIdList{});
  EXPECT_FALSE(Impl().HasItemFolder(loose));
  EXPECT_TRUE(Impl().HasItemFolder(filed));
}

TEST_P(SubjectsContractTest, HeightFollowsTheHeightField) {
  const CObjectID s = Impl().AddItemWithDetails(CString(), u"Tall", CDetailValues());
  // Without a field marked as the height field, setting reports false and reading gives empty
  // text; neither throws.
  EXPECT_FALSE(Impl().SetItemHeight(s, u"5'2\"")) << "no height field yet";
  EXPECT_TRUE(Impl().GetItemHeight(s).IsEmpty());
  // This is a copy, so the added field takes effect only once SetSubjectFieldSet hands the whole
  // set back.
  CDetailFields fields = Doc().GetSubjectFieldSet();
  // The special value is what marks the height field, since the name "Stature" gives no hint of
  // it.
  fields.Add(ContractField(u"H1", u"Stature", DETAIL_SPECIAL_HEIGHT));
  Impl().SetSubjectFieldSet(fields);
  log.Take();
  EXPECT_TRUE(Impl().SetItemHeight(s, u"5'2\""));
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("ChangeItemEvent", s), "ItemEvent"}));
  EXPECT_EQ(Impl().GetItemHeight(s), CString(u"5'2\""));

  // The members are filled by position, and the last one is the height2 read back below.
  HeightSettings chart{u'A', u"4'", u'K', u"6'"};
  Impl().SetHeightSettings(chart);
  EXPECT_EQ(log.Take(), (ContractEvents{"HeightSettingsChangeEvent"}));
  EXPECT_EQ(Impl().GetHeightSettings().height2, CString(u"6'"));
}

// ----- folders -------------------------------------------------------------------------------

TEST_P(SubjectsContractTest, FolderTreeOperations) {
  const CObjectID top = Impl().AddFolderWithDetails(CString(), u"School", CDetailValues());
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("AddFolderEvent", top), "FolderEvent"}));
  const CObjectID child = Impl().AddFolderWithDetails(top, u"Class", CDetailValues());
  const CObjectID grandchild = Impl().AddFolderWithDetails(child, u"Group", CDetailValues());
  const CObjectID other = Impl().AddFolderWithDetails(CString(), u"Staff", CDetailValues());
  // The tree is now School > Class > Group, with Staff as a second top folder.
  log.Take();

  // An empty parent id stands for the top level, here and in MoveFolder and CanMoveFolder.
  EXPECT_EQ(Impl().GetTopFolders(), Impl().GetChildFolders(CString()));
  EXPECT_EQ(Impl().GetChildFolders(top), (CIdList{child}));
  EXPECT_EQ(Impl().GetFolderParent(grandchild), child);
  EXPECT_TRUE(Impl().GetFolderParent(top).IsEmpty());

  EXPECT_FALSE(Impl().CanMoveFolder(top, top));
  EXPECT_FALSE(Impl().CanMoveFolder(top, grandchild)) << "under one of its descendants";
  EXPECT_FALSE(Impl().CanMoveFolder(child, top)) << "under its present parent";
  EXPECT_TRUE(Impl().CanMoveFolder(grandchild, other));
  EXPECT_TRUE(Impl().CanMoveFolder(child, CString()));
  // A folder may be removed although it still has folders below it.
  EXPECT_TRUE(Impl().CanRemoveFolder(top));

  // The event carries the old parent before the new one, so the old parent has to be known before
  // the record changes.
  Impl().MoveFolder(grandchild, other);
  EXPECT_EQ(log.Take(),
            (ContractEvents{EventText("MoveFolderEvent", grandchild, child, other), "FolderEvent"}));
  Impl().MoveFolder(grandchild, other);
  EXPECT_TRUE(log.Take().empty()) << "the parent does not change";
  EXPECT_EQ(Impl().GetFolderParent(grandchild), other);

  Impl().RenameFolder(child, u"Class 4B");
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("RenameFolderEvent", child), "FolderEvent"}));
  EXPECT_EQ(Impl().GetFolderName(child), CString(u"Class 4B"));
  Impl().SetFolderTags(child, CTagSet{u"blue", u"red"});
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("FolderTagsEvent", child), "FolderEvent"}));
  EXPECT_EQ(Impl().GetFolderTags(child), (CTagSet{u"blue", u"red"}));
  // Writing an extra value raises FolderChangedEvent alone, while the online exclusion below also
  // raises FolderEvent. A listener that waits only for FolderEvent would miss the former.
  Impl().SetFolderExtra(child, u"FF", _variant_t(u"v"));
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("FolderChangedEvent", child)}));
  EXPECT_EQ(VariantToText(Impl().GetFolderExtra(child, u"FF")), CString(u"v"));
  Impl().SetFolderExcludeOnline(child, 3);
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("FolderChangedEvent", child), "FolderEvent"}));
  EXPECT_EQ(Impl().GetFolderExcludeOnline(child), 3);

  // Group still lies below Staff after the move above, yet the removal is expected to raise just
  // this one pair of events and none for the child.
  Impl().RemoveFolder(other);
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("RemoveFolderEvent", other), "FolderEvent"}));
  EXPECT_FALSE(Impl().IsValidFolder(other));
}

TEST_P(SubjectsContractTest, FolderKeys) {
  const CObjectID folder = Impl().AddFolderWithDetails(CString(), u"F", CDetailValues());
  log.Take();
  const CString key = Impl().EnsureFolderKey(folder);
  EXPECT_EQ(key.GetLength(), 8);
  // Expected difference: the job file makes a folder's key when it is first asked for.
  EXPECT_EQ(log.Take(),
            Database() ? ContractEvents{} : ContractEvents{EventText("FolderChangedEvent", folder)});
  // A second call must return the existing key and raise nothing, in both back ends.
  EXPECT_EQ(Impl().EnsureFolderKey(folder), key);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(Impl().FindFolderByKey(key), folder);
  // Unlike EnsureFolderKey, this makes a key for a folder that already has one, and raises the
  // change event in the job file each time.
  const CString renewed = Impl().SetFolderKey(folder);
  EXPECT_EQ(Impl().GetFolderKey(folder), renewed);
  EXPECT_EQ(log.Take(),
            Database() ? ContractEvents{} : ContractEvents{EventText("FolderChangedEvent", folder)});
  EXPECT_EQ(Impl().FindFolderByGID(Impl().GetFolderGID(folder)), folder);
}

// ----- families ------------------------------------------------------------------------------

TEST_P(SubjectsContractTest, AddingAFamilyInAFolderRaisesFolderEventOnlyInTheDatabase) {
  const CObjectID folder = Impl().AddFolderWithDetails(CString(), u"F", CDetailValues());
  const CObjectID set = Impl().AddFamilySetNamed(u"Siblings");
  // The log still holds the events of the folder added above, so only the last entry is compared.
  // That entry is AddFamilySetEvent itself, with no further event behind it.
  EXPECT_EQ(log.Take().back(), EventText("AddFamilySetEvent", set));
  const CObjectID family = Impl().AddFamilyWithDetails(set, folder, u"Curie", CDetailValues());
  ContractEvents expected{EventText("AddFamilyEvent", family), "FamilyEvent"};
  // The job file puts the family into the folder just the same, as the lookups below show, but
  // raises no FolderEvent for it.
  if (Database()) expected.push_back("FolderEvent");
  EXPECT_EQ(log.Take(), expected);
  EXPECT_EQ(Impl().GetFamilySet(family), set);
  EXPECT_EQ(Impl().GetFamilyFolder(family), folder);
  EXPECT_EQ(Impl().GetFamiliesInSet(set), (CIdList{family}));
  EXPECT_EQ(Impl().GetFamiliesInFolder(folder), (CIdList{family}));
  EXPECT_EQ(Impl().GetFamilyName(family), CString(u"Curie"));
  EXPECT_EQ(Impl().GetFamilySetName(set), CString(u"Siblings"));
}

TEST_P(SubjectsContractTest, FamilyFoldersMembersAndKeys) {
  const CObjectID folder = Impl().AddFolderWithDetails(CString(), u"F", CDetailValues());
  const CObjectID family = Impl().AddFamilyWithDetails(CString(), CString(), u"Bell", CDetailValues());
  const CObjectID a = Impl().AddItemWithDetails(CString(), u"A", CDetailValues());
  const CObjectID b = Impl().AddItemWithDetails(CString(), u"B", CDetailValues());
  log.Take();

  Impl().AddFamilyFolder(family, folder);
  EXPECT_EQ(log.Take(),
            (ContractEvents{EventText("FamilyAddFolderEvent", family, folder),
                            EventText("FamilyFolderEvent", family, folder), "FamilyEvent", "FolderEvent"}));
  EXPECT_TRUE(Impl().HasFamilyFolders(family, folder));
  Impl().RemoveFamilyFolder(family, folder);
  EXPECT_EQ(log.Take(),
            (ContractEvents{EventText("FamilyRemoveFolderEvent", family, folder),
                            EventText("FamilyFolderEvent", family, folder), "FamilyEvent", "FolderEvent"}));
  EXPECT_FALSE(Impl().HasFamilyFolders(family, folder));

  Impl().AddFamilyMember(family, a);
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("FamilyItemsEvent", family), "FamilyEvent"}));
  Impl().AddFamilyMember(family, b);
  // Both members are set as responsible in turn, and the later call must take the mark from the
  // first. Of a and b, only b keeps it, while the sort order of a stays "1".
  Impl().SetFamilyMemberOrder(family, a, FamilyMemberInfo{u"1", true});
  Impl().SetFamilyMemberOrder(family, b, FamilyMemberInfo{u"2", true});
  log.Take();
  EXPECT_FALSE(Impl().GetFamilyMemberInfo(family, a).Responsibility) << "one responsible member";
  EXPECT_TRUE(Impl().GetFamilyMemberInfo(family, b).Responsibility);
  EXPECT_EQ(Impl().GetFamilyMemberInfo(family, a).SortOrder, CString(u"1"));
  EXPECT_EQ(Impl().GetItemFamily(a), family);
  EXPECT_TRUE(Impl().HasItemFamily(b));

  const CString key = Impl().SetFamilyKey(family);
  EXPECT_EQ(Impl().FindFamilyByKey(key), family);
  EXPECT_EQ(log.Take(),
            Database() ? ContractEvents{} : ContractEvents{EventText("ChangeFamilyEvent", family)});
  // Expected difference: the job database looks the key up among the families, the job file
  // among the family sets.
  EXPECT_EQ(Impl().FindFamilyByKey2(key), Database() ? family : CObjectID());
  // The crossed lookup again, now with a key that belongs to a set: the job file finds the set and
  // the job database finds nothing.
  const CObjectID set = Impl().AddFamilySetNamed(u"S");
  const CString setKey = Impl().GetFamilySetKey(set);
  EXPECT_EQ(Impl().FindFamilyByKey2(setKey), Database() ? CObjectID() : set);

  // The events of this move are discarded, so the next comparison sees only those of the label
  // change.
  Impl().MoveFamily(family, set);
  log.Take();
  Impl().SetFamilyLabels(family, u"The Bells");
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("ChangeFamilyEvent", family), "FamilyEvent"}));
  EXPECT_EQ(Impl().FindFamiliesByLabel(u"the bells"), (CIdList{family}));
  Impl().RemoveFamily(family);
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("RemoveFamilyEvent", family), "FamilyEvent"}));
}

// Zed is created and joined before Abe, so the expected order can't come from the order of adding.
// GetItemFamily returns the first of this sorted list, which makes the name order matter to
// callers that want a single family.
TEST_P(SubjectsContractTest, ASubjectsFamiliesComeByNameThenId) {
  const CObjectID s = Impl().AddItemWithDetails(CString(), u"Kid", CDetailValues());
  const CObjectID zed = Impl().AddFamilyWithDetails(CString(), CString(), u"Zed", CDetailValues());
  const CObjectID abe = Impl().AddFamilyWithDetails(CString(), CString(), u"Abe", CDetailValues());
  Impl().AddFamilyMember(zed, s);
  Impl().AddFamilyMember(abe, s);
  EXPECT_EQ(Impl().GetItemFamiliesInSet(s, CString()), (CIdList{abe, zed}));
  EXPECT_EQ(Impl().GetItemFamily(s), abe);
}

// ----- matches -------------------------------------------------------------------------------

TEST_P(SubjectsContractTest, MatchingAnImageRaisesChangedThenMatchedWith) {
  const CObjectID s = Impl().AddItemWithDetails(CString(), u"S", CDetailValues());
  const CObjectID image = job->AddImage(u"IMG_0001.jpg");
  const CObjectID m = Impl().GetImageMatch(image);
  ASSERT_FALSE(m.IsEmpty());
  if (Database()) {
    EXPECT_EQ(m, image) << "the job database's match id is the image id";
  }
  // The image answers true as soon as its entry exists, whereas IsMatched stays false until that
  // entry is tied to an object. The two must not be swapped.
  EXPECT_TRUE(Impl().IsImageMatched(image));
  EXPECT_FALSE(Impl().IsMatched(m));
  EXPECT_EQ(Doc().GetImageMatchObject(image), CTypedObjectID()) << "unmatched image of the job";
  log.Take();

  Impl().MatchImageToItem(m, s);
  EXPECT_EQ(log.Take(),
            (ContractEvents{EventText("MatchChangedEvent", m), EventText("MatchedWithEvent", m)}));
  EXPECT_TRUE(Impl().IsMatchSubject(m));
  EXPECT_EQ(Impl().GetMatchSubject(m), s);
  EXPECT_EQ(Impl().GetMatchImage(m), image);
  // Image indexes start at 1, and an entry without image gives -1, as a later test shows.
  EXPECT_EQ(Impl().GetMatchImageIndex(m), 1);
  EXPECT_EQ(Doc().GetImageMatchObject(image), CTypedObjectID(OBJECT_KIND_SUBJECT, s));
  EXPECT_EQ(Impl().GetItemImage(s), image);
  EXPECT_EQ(Impl().GetItemImages(s), (CIdList{image}));
  EXPECT_TRUE(Impl().HasItemFilledMatch(s));
  EXPECT_EQ(Impl().GetItemMatchedImages(s), (CIdList{m}));
  // Asking a match for the wrong kind of object throws E_FAIL, where an unknown id in the record
  // getters throws E_INVALIDARG.
  EXPECT_EQ(ContractFailure([&] { Impl().GetMatchFamily(m); }), E_FAIL);
  EXPECT_EQ(ContractFailure([&] { Impl().GetMatchFolder(m); }), E_FAIL);

  // The order is the reverse of matching: UnmatchingWithEvent comes before MatchChangedEvent. The
  // entry and its image remain, so the same id can be matched again.
  Impl().UnmatchImage(m);
  EXPECT_EQ(log.Take(),
            (ContractEvents{EventText("UnmatchingWithEvent", m), EventText("MatchChangedEvent", m)}));
  EXPECT_FALSE(Impl().IsMatched(m));
  EXPECT_TRUE(Impl().HasMatchImage(m));
}

TEST_P(SubjectsContractTest, MiscellaneousAndFamilyMatchesAsTheDocumentSeesThem) {
  const CObjectID family = Impl().AddFamilyWithDetails(CString(), CString(), u"Fam", CDetailValues());
  const CObjectID first = job->AddImage(u"a.jpg");
  const CObjectID second = job->AddImage(u"b.jpg");
  Impl().MatchImageToMiscellaneous(Impl().GetImageMatch(first), u"Retakes");
  Impl().MatchImageToFamily(Impl().GetImageMatch(second), family);
  // A miscellaneous match has no object, so its typed id is empty and the text has to be read
  // through GetMatchMiscellaneous.
  EXPECT_EQ(Doc().GetImageMatchObject(first), CTypedObjectID(MATCH_MISC, CObjectID()));
  EXPECT_EQ(Impl().GetMatchMiscellaneous(Impl().GetImageMatch(first)), CString(u"Retakes"));
  EXPECT_EQ(Doc().GetImageMatchObject(second), CTypedObjectID(OBJECT_KIND_FAMILY, family));
  EXPECT_EQ(ContractFailure([&] { Impl().GetMatchSubject(Impl().GetImageMatch(second)); }), E_FAIL);
}

TEST_P(SubjectsContractTest, PrimaryIsExclusivePerObjectAndLockingIsReported) {
  const CObjectID s = Impl().AddItemWithDetails(CString(), u"S", CDetailValues());
  const CObjectID m1 = Impl().GetImageMatch(job->AddImage(u"1.jpg"));
  const CObjectID m2 = Impl().GetImageMatch(job->AddImage(u"2.jpg"));
  Impl().MatchImageToItem(m1, s);
  Impl().MatchImageToItem(m2, s);
  Impl().SetMatchPrimary(m1, true);
  log.Take();
  Impl().SetMatchPrimary(m2, true);
  const ContractEvents events = log.Take();
  // One event is expected for the match that loses the mark and one for the match that gains it.
  // The searches below leave their order open, so back ends may raise them either way round.
  EXPECT_EQ(events.size(), 2u);
  EXPECT_NE(std::find(events.begin(), events.end(), EventText("MatchChangedEvent", m1)), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), EventText("MatchChangedEvent", m2)), events.end());
  EXPECT_FALSE(Impl().IsMatchPrimary(m1));
  EXPECT_TRUE(Impl().IsMatchPrimary(m2));
  EXPECT_EQ(Impl().GetItemImage(s), Impl().GetMatchImage(m2));
  // Walking from the last image, the primary one ends the count.
  CMatchSummary summary = Impl().GetItemMatchSummary(s);
  // The matches were made in the order m1, m2. Counting backwards meets m2 first, which is
  // primary, so the count ends at 1.
  EXPECT_EQ(summary.count, 1);
  EXPECT_TRUE(summary.hasPrimary);
  Impl().SetMatchPrimary(m1, true);
  summary = Impl().GetItemMatchSummary(s);
  // With m1 primary the walk counts m2, goes on to m1 and ends there, giving 2.
  EXPECT_EQ(summary.count, 2);
  EXPECT_TRUE(summary.hasPrimary);
  log.Take();

  Impl().SetMatchLocked(m1, true);
  EXPECT_EQ(log.Take(), (ContractEvents{EventText("MatchChangedEvent", m1)}));
  Impl().SetMatchLocked(m1, true);
  EXPECT_TRUE(log.Take().empty()) << "no change, no event";
  EXPECT_TRUE(Impl().IsMatchLocked(m1));
  EXPECT_FALSE(Impl().RemoveMatch(m1)) << "a matched entry stays";
}

TEST_P(SubjectsContractTest, MatchingWithoutAnEntryAppendsInTheJobFileOnly) {
  const CObjectID s = Impl().AddItemWithDetails(CString(), u"S", CDetailValues());
  log.Take();
  // The job database refuses an empty match id, and the rest of the test describes entries that
  // only the job file can create, hence the early return.
  if (Database()) {
    EXPECT_EQ(ContractFailure([&] { Impl().MatchImageToItem(CString(), s); }), E_UNEXPECTED);
    return;
  }
  Impl().MatchImageToItem(CString(), s);
  const CIdList matches = Impl().GetAllMatches();
  // This must be a fatal check, since taking back() of an empty list is undefined.
  ASSERT_EQ(matches.size(), 1u);
  const CObjectID m = matches.back();
  // The dash shows that beforeId is empty, which means the new entry went to the end.
  EXPECT_EQ(log.Take(),
            (ContractEvents{EventText("MatchAddedEvent", m, u"-"), EventText("MatchedWithEvent", m)}));
  EXPECT_FALSE(Impl().HasMatchImage(m));
  EXPECT_EQ(Impl().GetMatchImageIndex(m), -1);
  EXPECT_TRUE(Impl().HasItemImages(s)) << "an entry without image counts";
  // HasItemImages and HasItemFilledMatch disagree for an entry without image, so only the latter
  // tells that an image is there to show.
  EXPECT_FALSE(Impl().HasItemFilledMatch(s));
  EXPECT_TRUE(Impl().GetItemImage(s).IsEmpty());
}

// ----- notes ---------------------------------------------------------------------------------

TEST_P(SubjectsContractTest, NotesRoundTripWithoutEvents) {
  EXPECT_TRUE(Impl().GetJobNotes().IsEmpty());
  // The line break and the non-ASCII letter must both come back unchanged.
  Impl().SetJobNotes(u"Retake row 3\r\nüber alles");
  EXPECT_EQ(Impl().GetJobNotes(), CString(u"Retake row 3\r\nüber alles"));
  // Empty notes clear the stored text, after which reading gives empty text, as in a new job.
  Impl().SetJobNotes(CString());
  EXPECT_TRUE(Impl().GetJobNotes().IsEmpty());
  EXPECT_TRUE(log.Take().empty());
}
