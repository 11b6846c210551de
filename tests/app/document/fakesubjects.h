// An in-memory back end that answers the subject, folder, family and match operations of the
// back-end interface, for tests of what the document computes over them and of the contract
// itself. It behaves as the job file does, or, with database set, where the two back ends differ,
// as the job database does.
#pragma once

#include <map>
#include <vector>

#include "document/cropscale.h"
#include "document/thedocument.h"

// Job data lives in the maps and lists at the end of the class, and everything in it is named by
// an ID. The one-line getters pass the ID to FolderAt, SubjectAt, FamilyAt, SetAt or MatchAt and
// read a field of the entry that comes back. Image and match questions about folders, subjects and
// families go to shared helpers that take a MATCH_ kind and an object ID, so a change to one
// helper affects all three kinds. The public fields let a test set up answers directly, without
// going through the interface.
class CFakeSubjectsBackEnd : public CTheDocumentImpl {
 public:
  // The database argument picks which back end is imitated. The field m_database has no default
  // value, so the constructor has to set it before IsDatabaseJob or IsMatchTableLocked is called.
  CFakeSubjectsBackEnd(CTheDocument* document, bool database);

  // Images, which the contract leaves to the images topic: individual images in adding order.
  CObjectID AddFakeImage(const CString& name, const CPoseSet& poses = {}, double scale = 1.0);

  // Lifecycle and core queries: a job that is always open.
  bool NewDocument(const char16_t*, DWORD, const CNewJobOptions&, bool) override { return true; }
  bool OpenDocument(const CString&, DWORD) override { return true; }
  bool Reopen(DWORD) override { return true; }
  bool SaveModified() override { return true; }
  // Reads the public m_open, which the open calls above leave alone, so a test can make the job
  // look closed by clearing the field.
  bool IsOpen() override { return m_open; }
  bool IsUntitled() override { return false; }
  bool IsReadOnly() override { return false; }
  bool HeaderFlag() override { return false; }
  bool IsSaveBlocked() override { return false; }
  bool IsModified() override { return m_modified; }
  CString GetFileKey() override { return u"JOBKEY01"; }
  // Gives the same key on every call and does not store it, so GetJobKey still answers JOBKEY01
  // afterwards. The value differs from the job's own key, which lets a test tell the two apart,
  // but two new keys cannot be told from each other.
  CString NewJobKey() override { return u"JOBKEY02"; }
  CString GetJobKey() override { return u"JOBKEY01"; }
  CStringA GetJobGID() override { return "gid"; }
  bool GetIndexedImages(int) override { return false; }
  bool GetPrimaryIsFirst() override { return m_primaryFirst; }
  CString GetPathName() override { return m_path; }
  CString GetJobName() override { return m_jobName; }
  CString GetTitle() override { return m_jobName; }
  bool IsDatabaseJob() override { return m_database; }
  bool IsValidImage(const CString& id) override;

  // Hands out a reference to the stored settings, so what a caller changes through it takes effect
  // here at once, and a reference kept by the caller also shows later calls to the setters below.
  CDetailsSettings& GetDetailFields() override { return m_details; }
  // Replaces one slot of the field table and leaves the other slots alone. This setter and the
  // field and tag setters after it do not call Changed, so they leave m_modified as it was.
  void SetJobFieldSet(const CDetailFields& f) override { m_details.fields[CDetailsSettings::FIELDS_JOB] = f; }
  void SetFolderFieldSet(const CDetailFields& f) override {
    m_details.fields[CDetailsSettings::FIELDS_FOLDERS] = f;
  }
  void SetSubjectFieldSet(const CDetailFields& f) override {
    m_details.fields[CDetailsSettings::FIELDS_SUBJECTS] = f;
  }
  void SetFamilyFieldSet(const CDetailFields& f) override {
    m_details.fields[CDetailsSettings::FIELDS_FAMILIES] = f;
  }
  void SetImageFieldSet(const CDetailFields& f) override {
    m_details.fields[CDetailsSettings::FIELDS_IMAGES] = f;
  }
  void SetFolderCodeTags(const CDetailTags& t) override { m_details.tags[CDetailsSettings::TAGS_FOLDERS] = t; }
  void SetSubjectCodeTags(const CDetailTags& t) override {
    m_details.tags[CDetailsSettings::TAGS_SUBJECTS] = t;
  }
  void SetFamilyCodeTags(const CDetailTags& t) override { m_details.tags[CDetailsSettings::TAGS_FAMILIES] = t; }
  void SetImageCodeTags(const CDetailTags& t) override { m_details.tags[CDetailsSettings::TAGS_IMAGES] = t; }
  // Returns a copy of the public m_jobValues, which a test fills in directly.
  CDetailValues GetJobDetails() override { return m_jobValues; }
  void SetTemplateFolder(const CString& folder) override { m_templateFolder = folder; }
  const CString& GetTemplateFolder() override { return m_templateFolder; }
  // This call and the two after it do nothing, so a test sees no trace in this object of their
  // having been made.
  void StripPaths() override {}
  void DropProcessedImages() override {}
  void ClearGraphicsAndMasks() override {}

  // Images as the subject topics read them.
  int GetImageIndex(const CString& image) override;
  CString GetImageDisplayName(const CString& image, bool withExtension) override;
  CCropScale GetImageBaseCropScale(const CString& image) override;
  CPoseSet GetImagePoses(const CString& image) override;
  // Defined as the exact opposite of IsValidImage, so an ID that is not valid counts as unusable
  // and no third state exists.
  bool IsImageUnusable(const CString& image) override { return !IsValidImage(image); }

  // Folders.
  CObjectID AddFolderWithDetails(const CString& parent, const CString& name,
                                 const CDetailValues& values) override;
  void RemoveFolder(const CString& folder) override;
  void MoveFolder(const CString& folder, const CString& parent) override;
  CIdList GetAllFolders() override;
  bool IsValidFolder(const CString& id) override { return m_folders.count(id) != 0; }
  CIdList GetChildFolders(const CString& parent) override;
  // Goes up one level per call and does not look for cycles. With A's parent set to B and B's
  // parent set to A, repeated calls give B, A, B and so on without end, so code that climbs the
  // tree needs its own stop.
  CObjectID GetFolderParent(const CString& folder) override { return FolderAt(folder).parent; }
  // Returns the record by value, so changes to the result do not reach the stored folder. The
  // parent and the tags are kept beside the record in FolderEntry and have to be asked for
  // separately.
  FolderRecord GetFolderRecord(const CString& folder) override { return FolderAt(folder).record; }
  CStringA GetFolderGID(const CString& folder) override { return FolderAt(folder).record.GID; }
  CObjectID FindFolderByGID(const CStringA& gid) override;
  CString EnsureFolderKey(const CString& folder) override;
  CString SetFolderKey(const CString& folder) override;
  CString GetFolderKey(const CString& folder) override { return FolderAt(folder).record.Key; }
  CObjectID FindFolderByKey(const CString& key) override;
  CString GetFolderName(const CString& folder) override { return FolderAt(folder).record.Name; }
  CDetailValues GetFolderDetails(const CString& folder) override { return FolderAt(folder).record.Details; }
  _variant_t GetFolderExtra(const CString& folder, const CString& field) override;
  void RenameFolder(const CString& folder, const CString& name) override;
  void NotifyFolderChanged(const CString& folder, const CString& text) override;
  void SetFolderDetails(const CString& folder, const CDetailValues& values) override;
  void SetFolderExtra(const CString& folder, const CString& field, const VARIANT& value) override;
  CTagSet GetFolderTags(const CString& folder) override { return FolderAt(folder).tags; }
  void SetFolderTags(const CString& folder, const CTagSet& tags) override;
  void SetFolderExcludeOnline(const CString& folder, int32_t value) override;
  // Passes the stored integer through without reducing it to true or false, so a caller can tell
  // different nonzero values apart.
  int32_t GetFolderExcludeOnline(const CString& folder) override {
    return FolderAt(folder).record.ExcludeOnline;
  }
  // Together with the match and image queries below it, this differs from the subject and family
  // versions just in the MATCH_ kind it passes. The kind has to agree with the type of the ID,
  // since the helpers receive the ID as a plain string.
  bool HasFolderFilledMatch(const CString& folder) override { return HasFilled(MATCH_FOLDER, folder); }
  CMatchSummary GetFolderMatchSummary(const CString& folder) override {
    return Summary(MATCH_FOLDER, folder);
  }
  CObjectID GetFolderImage(const CString& folder) override { return PrimaryImage(MATCH_FOLDER, folder); }
  CIdList GetFolderImages(const CString& folder) override { return ImagesOf(MATCH_FOLDER, folder); }
  void ClearFolderPrimaryImages(const CString& folder) override { ClearPrimaries(MATCH_FOLDER, folder); }

  // Subjects.
  CObjectID AddNewItem(const CString& folder, BYTE flag) override;
  CObjectID AddItemWithDetails(const CString& folder, const CString& label,
                               const CDetailValues& values) override;
  void AddItemFolder(const CString& subject, const CString& folder) override;
  bool HasItemFolders(const CString& subject, const CString& folder) override;
  void RemoveItemFolder(const CString& subject, const CString& folder) override;
  CIdList GetItemFolders(const CString& subject) override;
  void AddItemRelationship(const CString& subject, const CString& folder) override;
  void SetItemRelationship(const CString& subject, const CString& folder, const CString& text) override;
  bool HasItemRelationship(const CString& subject, const CString& folder) override;
  CString GetItemRelationship(const CString& subject, const CString& folder) override;
  void RemoveItemRelationship(const CString& subject, const CString& folder) override;
  void RemoveItemRelationships(const CString& subject) override;
  CIdList GetItemRelationshipFolders(const CString& subject) override;
  void RemoveItem(const CString& subject) override;
  // Copies the separate order list instead of walking m_subjects, because the map would give the
  // subjects sorted by ID.
  CIdList GetAllItems() override { return m_subjectOrder; }
  CIdList GetFolderItems(const CString& folder) override;
  CIdList GetItemsInFolder(const CString& folder) override;
  CIdList GetFolderRelatedItems(const CString& folder) override;
  CIdList GetItemsWithoutFolder() override;
  bool IsValidItem(const CString& id) override { return m_subjects.count(id) != 0; }
  void NotifyItemChanged(const CString& subject, int value) override;
  bool GetItemFlag(const CString& subject) override;
  ItemRecord GetItemRecord(const CString& subject) override { return SubjectAt(subject).record; }
  CStringA GetItemGID(const CString& subject) override { return SubjectAt(subject).record.GID; }
  CObjectID FindItemByGID(const CStringA& gid) override;
  CString SetItemKey(const CString& subject) override;
  CString GetItemKey(const CString& subject) override { return SubjectAt(subject).record.Key; }
  CObjectID FindItemByKey(const CString& key) override;
  // A subject's name is the Label of its record. Families differ: they have a Name and a Label,
  // read by GetFamilyName and GetFamilyLabel.
  CString GetItemName(const CString& subject) override { return SubjectAt(subject).record.Label; }
  CIdList FindItemsByLabel(const CString& label) override;
  CDetailValues GetItemDetails(const CString& subject) override { return SubjectAt(subject).record.Values; }
  _variant_t GetItemExtra(const CString& subject, const CString& field) override;
  void SetItemKeyText(const CString& subject, const CString& text) override;
  void SetItemLabels(const CString& subject, const CString& label) override;
  void SetItemDetails(const CString& subject, const CDetailValues& values) override;
  void SetItemExtra(const CString& subject, const CString& field, const VARIANT& value) override;
  CIdList GetItemFolderList(const CString& subject) override;
  // Gives the same answer as GetItemRelationshipFolders: the list holds folders, and the text of a
  // relationship has to be fetched with GetItemRelationship.
  CIdList GetItemRelationships(const CString& subject) override {
    return GetItemRelationshipFolders(subject);
  }
  void SetItemFolder(const CString& subject, const CString& folder) override;
  // Reads the single folder field. The entry's extraFolders list is separate and is not consulted
  // here.
  CObjectID GetItemFolder(const CString& subject) override { return SubjectAt(subject).folder; }
  bool HasItemFilledMatch(const CString& subject) override { return HasFilled(MATCH_SUBJECT, subject); }
  CMatchSummary GetItemMatchSummary(const CString& subject) override {
    return Summary(MATCH_SUBJECT, subject);
  }
  CObjectID GetItemImage(const CString& subject) override { return PrimaryImage(MATCH_SUBJECT, subject); }
  CIdList GetItemImages(const CString& subject) override { return ImagesOf(MATCH_SUBJECT, subject); }
  void ClearItemPrimaryImages(const CString& subject) override { ClearPrimaries(MATCH_SUBJECT, subject); }
  CIdList FindItemsByUniqueId(const CString& text) override;
  CCollectedItems CollectItems(const CIdList& includeFolders, const CIdList& excludeFolders,
                               const CIdList& includeItems, const CIdList& excludeItems) override;
  HeightSettings GetHeightSettings() override { return m_height; }
  void SetHeightSettings(const HeightSettings& settings) override;

  // Families.
  CIdList GetFamilySets() override;
  CObjectID AddFamilySetNamed(const CString& name) override;
  void RemoveFamilySet(const CString& set) override;
  void RenameFamilySet(const CString& set, const CString& name) override;
  CString GetFamilySetName(const CString& set) override { return SetAt(set).Name; }
  // Sets are stored as bare records with no entry struct around them, so this copy is everything
  // that is kept for a set.
  FamilySetRecord GetFamilySetRecord(const CString& set) override { return SetAt(set); }
  CString SetFamilySetKey(const CString& set) override;
  CString GetFamilySetKey(const CString& set) override { return SetAt(set).Key; }
  CObjectID FindFamilyByKey2(const CString& key) override;
  CObjectID AddFamilyWithDetails(const CString& set, const CString& folder, const CString& name,
                                 const CDetailValues& values) override;
  void RemoveFamily(const CString& family) override;
  void MoveFamily(const CString& family, const CString& set) override;
  void AddFamilyFolder(const CString& family, const CString& folder) override;
  bool HasFamilyFolders(const CString& family, const CString& folder) override;
  void RemoveFamilyFolder(const CString& family, const CString& folder) override;
  // Returns the extraFolders list as it stands. The family's single folder, which GetFamilyFolder
  // reads, is not merged in, so a caller who wants both has to ask twice.
  CIdList GetFamilyFolders(const CString& family) override { return FamilyAt(family).extraFolders; }
  CIdList GetAllFamilies() override { return m_familyOrder; }
  CIdList GetFamiliesInSet(const CString& set) override;
  CIdList GetFamiliesInFolder(const CString& folder) override;
  // An empty folder ID stands for "no folder" here. GetFamiliesInFolder therefore has to accept an
  // empty string as a real question and must not reject it as an unknown folder.
  CIdList GetFamiliesWithoutFolder() override { return GetFamiliesInFolder(CString()); }
  bool IsValidFamily(const CString& id) override { return m_families.count(id) != 0; }
  CObjectID GetFamilySet(const CString& family) override { return FamilyAt(family).set; }
  FamilyRecord GetFamilyRecord(const CString& family) override { return FamilyAt(family).record; }
  CStringA GetFamilyGID(const CString& family) override { return FamilyAt(family).record.GID; }
  CObjectID FindFamilyByGID(const CStringA& gid) override;
  CString EnsureFamilyKey(const CString& family) override;
  CString SetFamilyKey(const CString& family) override;
  CString GetFamilyKey(const CString& family) override { return FamilyAt(family).record.Key; }
  CObjectID FindFamilyByKey(const CString& key) override;
  CString GetFamilyLabel(const CString& family) override { return FamilyAt(family).record.Label; }
  CIdList FindFamilies(const CString& folder, const CString& label) override;
  CIdList FindFamiliesByLabel(const CString& label) override;
  CString GetFamilyName(const CString& family) override { return FamilyAt(family).record.Name; }
  CDetailValues GetFamilyDetails(const CString& family) override { return FamilyAt(family).record.Details; }
  _variant_t GetFamilyExtra(const CString& family, const CString& field) override;
  void RenameFamily(const CString& family, const CString& name) override;
  void NotifyFamilyChanged(const CString& family, const CString& text) override;
  void SetFamilyLabels(const CString& family, const CString& label) override;
  void SetFamilyDetails(const CString& family, const CDetailValues& values) override;
  void SetFamilyExtra(const CString& family, const CString& field, const VARIANT& value) override;
  CTagSet GetFamilyTags(const CString& family) override { return FamilyAt(family).tags; }
  void SetFamilyTags(const CString& family, const CTagSet& tags) override;
  // Gives the member list alone. The FamilyMemberInfo values sit in a separate map and are read
  // for one member at a time with GetFamilyMemberInfo.
  CIdList GetFamilyMembers(const CString& family) override { return FamilyAt(family).members; }
  void AddFamilyMember(const CString& family, const CString& subject) override;
  void RemoveFamilyMember(const CString& family, const CString& subject) override;
  FamilyMemberInfo GetFamilyMemberInfo(const CString& family, const CString& subject) override;
  void SetFamilyMemberOrder(const CString& family, const CString& subject,
                            const FamilyMemberInfo& info) override;
  CIdList GetItemFamilies(const CString& subject) override;
  CIdList GetItemFamiliesInSet(const CString& subject, const CString& set) override;
  void SetFamilyFolder(const CString& family, const CString& folder) override;
  CObjectID GetFamilyFolder(const CString& family) override { return FamilyAt(family).folder; }
  bool HasFamilyFilledMatch(const CString& family) override { return HasFilled(MATCH_FAMILY, family); }
  CMatchSummary GetFamilyMatchSummary(const CString& family) override {
    return Summary(MATCH_FAMILY, family);
  }
  CObjectID GetFamilyImage(const CString& family) override { return PrimaryImage(MATCH_FAMILY, family); }
  CIdList GetFamilyImages(const CString& family) override { return ImagesOf(MATCH_FAMILY, family); }
  void ClearFamilyPrimaryImages(const CString& family) override { ClearPrimaries(MATCH_FAMILY, family); }
  CIdList FindFamiliesByUniqueId(const CString& text) override;

  // Matches.
  bool IsMatchTableLocked() override { return !m_database && m_locked; }
  void LockMatchTable(bool lock) override;
  CIdList GetAllMatches() override;
  // Clearing is a match to MATCH_NONE with an empty object, so it takes the same path through
  // MatchAtPosition as the four calls after it.
  void ClearMatchAtPosition(int position) override { MatchAtPosition(position, MATCH_NONE, CString()); }
  void MatchPositionToFolder(int position, const CString& folder) override {
    MatchAtPosition(position, MATCH_FOLDER, folder);
  }
  void MatchPositionToItem(int position, const CString& subject) override {
    MatchAtPosition(position, MATCH_SUBJECT, subject);
  }
  void MatchPositionToFamily(int position, const CString& family) override {
    MatchAtPosition(position, MATCH_FAMILY, family);
  }
  // The last argument is free text here, not an ID. It travels in the same parameter that carries
  // a folder, subject or family ID for the other kinds.
  void MatchPositionToMiscellaneous(int position, const CString& text) override {
    MatchAtPosition(position, MATCH_MISC, text);
  }
  bool HasMatchImage(const CString& m) override { return MatchAt(m).HasImage(); }
  // Looks at the kind and not at the image. A match that has an image but kind MATCH_NONE is
  // unmatched, while one with kind MATCH_MISC counts as matched although no folder, subject or
  // family is involved.
  bool IsMatched(const CString& m) override { return MatchAt(m).Kind != MATCH_NONE; }
  bool IsMatchFolder(const CString& m) override { return MatchAt(m).Kind == MATCH_FOLDER; }
  bool IsMatchSubject(const CString& m) override { return MatchAt(m).Kind == MATCH_SUBJECT; }
  bool IsMatchFamily(const CString& m) override { return MatchAt(m).Kind == MATCH_FAMILY; }
  bool IsMatchMiscellaneous(const CString& m) override { return MatchAt(m).Kind == MATCH_MISC; }
  // Tests a single bit of Flags, so the lock on one match is independent of its primary mark and
  // of the table-wide lock that IsMatchTableLocked reports. This answer does not depend on
  // m_database.
  bool IsMatchLocked(const CString& m) override { return (MatchAt(m).Flags & MatchRecord::IsLocked) != 0; }
  bool IsMatchPrimary(const CString& m) override { return (MatchAt(m).Flags & MatchRecord::IsPrimary) != 0; }
  int GetMatchImageIndex(const CString& m) override;
  CObjectID GetMatchImage(const CString& m) override { return MatchAt(m).ImageID; }
  // Passes the expected kind along with the match ID, so that MatchObject can tell a folder from a
  // subject or family held by the match. The next two getters do the same with their own kinds.
  CObjectID GetMatchFolder(const CString& m) override { return MatchObject(m, MATCH_FOLDER); }
  CObjectID GetMatchSubject(const CString& m) override { return MatchObject(m, MATCH_SUBJECT); }
  CObjectID GetMatchFamily(const CString& m) override { return MatchObject(m, MATCH_FAMILY); }
  void SetMatchMiscellaneous(const CString& m, const CString& text) override;
  CString GetMatchMiscellaneous(const CString& m) override { return MatchAt(m).Miscellaneous; }
  // Names the match by its ID, where MatchPositionToFolder names it by position. The two routes
  // use different helpers, MatchTo and MatchAtPosition, so a rule meant for both has to be kept in
  // both.
  void MatchImageToFolder(const CString& m, const CString& folder) override {
    MatchTo(m, MATCH_FOLDER, folder);
  }
  void MatchImageToItem(const CString& m, const CString& subject) override {
    MatchTo(m, MATCH_SUBJECT, subject);
  }
  void MatchImageToFamily(const CString& m, const CString& family) override {
    MatchTo(m, MATCH_FAMILY, family);
  }
  void MatchImageToMiscellaneous(const CString& m, const CString& text) override {
    MatchTo(m, MATCH_MISC, text);
  }
  void ClearMatchImage(const CString& m) override;
  void UnmatchImage(const CString& m) override;
  void SetMatchLocked(const CString& m, bool locked) override;
  void SetMatchPrimary(const CString& m, bool primary) override;
  void RemoveUnmatchedImages() override;
  bool RemoveMatch(const CString& m) override;
  bool IsImageMatched(const CString& image) override;
  CObjectID GetImageMatch(const CString& image) override;
  // Tests the same list that GetItemMatchedImages returns, so this is true exactly when that list
  // is not empty. HasItemFilledMatch asks a different helper, HasFilled, and need not agree with
  // it. The family and folder pairs below work the same way.
  bool HasItemImages(const CString& subject) override { return !MatchesOf(MATCH_SUBJECT, subject).empty(); }
  CIdList GetItemMatchedImages(const CString& subject) override { return MatchesOf(MATCH_SUBJECT, subject); }
  bool HasFamilyImages(const CString& family) override { return !MatchesOf(MATCH_FAMILY, family).empty(); }
  CIdList GetFamilyMatchedImages(const CString& family) override { return MatchesOf(MATCH_FAMILY, family); }
  bool HasFolderImages(const CString& folder) override { return !MatchesOf(MATCH_FOLDER, folder).empty(); }
  CIdList GetFolderMatchedImages(const CString& folder) override { return MatchesOf(MATCH_FOLDER, folder); }

  CString GetJobNotes() override { return m_notes; }
  void SetJobNotes(const CString& notes) override;

  CObjectID AddFolder(const FolderRecord& record, const CString& parent) override;
  CObjectID AddItem(const ItemRecord& record, const CString& folder) override;
  CObjectID AddFamilySet(const FamilySetRecord& record) override;
  // The set and the folder are both strings, so swapping them compiles without complaint. The
  // order is set first, then folder, as in AddFamilyWithDetails.
  CObjectID AddFamily(const FamilyRecord& record, const CString& set, const CString& folder) override;

  // Test controls.
  bool m_open = true;
  // Public so that a test can clear it, make one call and then see through IsModified whether that
  // call marked the job as changed.
  bool m_modified = false;
  bool m_primaryFirst = true;
  CString m_path = u"C:\\Jobs\\Spring 2026.voj";
  CString m_jobName = u"Spring 2026";
  CDetailValues m_jobValues;

  // Public, unlike the other entry types, because a test that edits m_folders needs it. The parent
  // is a plain ID, and nothing in the struct ensures that such a folder exists.
  struct FolderEntry {
    FolderRecord record;
    CObjectID parent;
    CTagSet tags;
  };
  // Folder links may be damaged into cycles by a test.
  std::map<CObjectID, FolderEntry> m_folders;

 private:
  struct SubjectEntry {
    ItemRecord record;
    CObjectID folder;
    CIdList extraFolders;
    // Pairs of a folder and the text of the relationship. A vector keeps the order of insertion
    // but does not refuse a second pair for the same folder, so code that adds one has to look for
    // an existing pair first.
    std::vector<std::pair<CObjectID, CString>> relationships;
  };
  struct FamilyEntry {
    FamilyRecord record;
    CObjectID set;
    CObjectID folder;
    CIdList extraFolders;
    CTagSet tags;
    CIdList members;
    // Looked up by ID beside the members list, which alone carries the sequence. Removing a member
    // should drop its info too, or adding the subject again could bring back the old values.
    std::map<CObjectID, FamilyMemberInfo> info;
  };
  struct ImageEntry {
    CObjectID id;
    CString name;
    CPoseSet poses;
    double scale = 1.0;
  };

  CString NewId(const char16_t* prefix);
  void Changed();
  // Returns a reference into the map, so writing through it changes the stored folder. A std::map
  // reference survives the adding and removing of other entries and ends when its own entry is
  // erased. SubjectAt, FamilyAt and SetAt also refer to map entries.
  FolderEntry& FolderAt(const CString& id);
  SubjectEntry& SubjectAt(const CString& id);
  FamilyEntry& FamilyAt(const CString& id);
  FamilySetRecord& SetAt(const CString& id);
  // Matches are kept in a vector, so a reference to one of its records can dangle after another
  // match is added or removed. Finish with the reference, or look it up again, before changing the
  // size of m_matches.
  MatchRecord& MatchAt(const CString& m);
  int ImagePosition(const CString& image) const;
  CObjectID MatchObject(const CString& m, int kind);
  // The const helpers from here to ImagesOf cannot call MatchAt or the other entry lookups, which
  // are not const. They have to read m_matches and the other containers directly.
  CIdList MatchesOf(int kind, const CString& object) const;
  bool HasFilled(int kind, const CString& object) const;
  CMatchSummary Summary(int kind, const CString& object) const;
  CObjectID PrimaryImage(int kind, const CString& object) const;
  CIdList ImagesOf(int kind, const CString& object) const;
  void ClearPrimaries(int kind, const CString& object);
  // What object means depends on kind: an ID for MATCH_FOLDER, MATCH_SUBJECT and MATCH_FAMILY,
  // free text for MATCH_MISC, and empty for MATCH_NONE. Code that treats it as an ID has to check
  // the kind first.
  void MatchAtPosition(int position, int kind, const CString& object);
  void MatchTo(const CString& m, int kind, const CString& object);
  // Works on a record that has already been found, so it needs neither a match ID nor a position.
  // The object argument follows the kind in the same way as in MatchAtPosition.
  void SetMatchValue(MatchRecord& match, int kind, const CString& object);

  bool m_database;
  // A single counter serves the whole object, with no separate one for folders, subjects or other
  // kinds. Setting it back while objects exist could give out an ID that is already in use.
  int m_nextId = 1;
  CDetailsSettings m_details;
  CString m_templateFolder;
  CString m_notes;
  HeightSettings m_height;
  // The table-wide lock as stored. Read it through IsMatchTableLocked, since this raw value
  // ignores m_database.
  bool m_locked = false;
  std::map<CObjectID, SubjectEntry> m_subjects;
  // Has to be kept in step with m_subjects. An ID left here after its map entry is gone would
  // still be listed by GetAllItems while IsValidItem calls it invalid, and a subject missing here
  // would be valid but never listed.
  CIdList m_subjectOrder;
  std::map<CObjectID, FamilyEntry> m_families;
  // Stands to m_families as m_subjectOrder does to m_subjects, with GetAllFamilies and
  // IsValidFamily as the two calls that would disagree.
  CIdList m_familyOrder;
  std::map<CObjectID, FamilySetRecord> m_sets;
  std::vector<ImageEntry> m_images;
  // The order carries meaning, because the position calls address matches by number. Inserting,
  // removing or sorting records changes which match a given position refers to, while match IDs
  // are unaffected.
  std::vector<MatchRecord> m_matches;
};
