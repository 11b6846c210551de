#include "document/jobtransfer.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "afx/dialoghook.h"
#include "core/archive.h"
#include "core/base64.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "designs/design.h"
#include "designs/designs.h"
#include "document/compositeholder.h"
#include "document/details.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "document/graphicrecord.h"
#include "document/groupnames.h"
#include "document/imageslist.h"
#include "document/matchtable.h"
#include "document/offers/offertransfer.h"
#include "document/offers/ordertransfer.h"
#include "document/thedocumentsql.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/lasterror.h"

namespace {

// The images topic of job files keeps its two lists in these storages; the transfer reads and
// writes them itself so that it does not depend on that topic being present.
constexpr const char16_t* kImageStorages[2] = {u"@Images-Individual", u"@Images-Group"};
constexpr int32_t kGroupImageType = -1;
constexpr int32_t kIndividualImageType = -2;
// The job database's own image flag: the picture has an alpha channel.
constexpr int32_t kImageHasAlpha = 0x0800;
// No bitmaps are stored under the image's id.
constexpr int32_t kImageUnusableFlag = 0x0001;
// The picture is read from the image's file.
constexpr int32_t kImageLinkedFlag = CImageRecord::IndexByFileName;

// Read-only, and without the colour-space defaults that would ask the user.
constexpr DWORD kOpenForReading = 2 | 4;

CString IdText(int32_t id) {
  CString text;
  text.Format(u"%d", id);
  return text;
}

// Bound as text even when empty, for the NOT NULL name columns.
sql::Value Text(const CString& text) { return sql::Value(CStringToUtf8(text)); }

sql::Value TextOrNull(const CString& text) { return text.IsEmpty() ? sql::Value() : sql::Value(text); }

std::unique_ptr<sql::PreparedStmt> Prepare(CTheDocumentSQL& db, const char* text, int params) {
  return db.GetServer().Prepare(text, params);
}

// Every parameter of the query is the job's id.
int32_t CountJobQuery(CTheDocumentSQL& db, const char* query, int params) {
  auto count = Prepare(db, query, params);
  for (int i = 0; i < params; ++i) count->Bind(i, sql::Value(db.GetJobID()));
  sql::Value value;
  count->Execute()->GetScalar(value);
  return value.IsNull() ? 0 : value.ToInt();
}

int32_t CountRows(CTheDocumentSQL& db, const char* table) {
  return CountJobQuery(db, (std::string("SELECT COUNT(*) FROM ") + table + " WHERE JobID=?").c_str(), 1);
}

bool Exists(CTheDocumentSQL& db, const char* query, const CString& key) {
  auto statement = Prepare(db, query, 1);
  statement->Bind(0, sql::Value(key));
  sql::Value value;
  statement->Execute()->GetScalar(value);
  return !value.IsNull() && value.ToInt() != 0;
}

// A job file keeps the global identifier as its 16 bytes.
void StoreGID(const CStringA& gid, BYTE bytes[16]) {
  std::vector<BYTE> decoded;
  if (gid.GetLength() != 22 || !Base64Decode(gid.GetString(), size_t(gid.GetLength()), decoded) ||
      decoded.size() != 16 || Base64UrlEncode16(decoded.data()) != gid)
    throw CMyException(E_INVALIDARG, "The job's global identifier cannot be kept in a job file.");
  std::memcpy(bytes, decoded.data(), 16);
}

void WriteImageLists(CTheDocumentVOJ& file, const CImagesList (&lists)[2]) {
  IStorage* root = file.GetStorage();
  for (int group = 0; group < 2; ++group) {
    CComPtr<IStorage> images = file.OpenStorage(root, kImageStorages[group], true);
    CComPtr<IStream> stream = file.OpenStream(images, u"@List", true);
    ArchiveStream ar(stream);
    ar.WriteSchema(0x0100);
    WriteImagesList(ar, lists[group], group == 1, 0);
    ar.Truncate();
  }
  const HRESULT hr = root->Commit(STGC_DEFAULT);
  if (FAILED(hr)) THROW_MY_EXCEPTION(hr);
}

// The file's images of one list; an absent list holds none.
void ReadImageList(CTheDocumentVOJ& file, int group, CImagesList& list) {
  IStorage* root = file.GetStorage();
  if (!file.ProbeStorage(root, kImageStorages[group])) return;
  CComPtr<IStorage> images = file.OpenStorage(root, kImageStorages[group], false);
  if (!file.ProbeStream(images, u"@List")) return;
  CComPtr<IStream> stream = file.OpenStream(images, u"@List", false);
  ArchiveStream ar(stream);
  if ((ar.ReadSchema() >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  ReadImagesList(ar, list, group == 1, 0);
}

// Closes the job file on every way out, so its storage is released before the file is moved or
// deleted.
struct OpenJobFile {
  CTheDocumentVOJ file{nullptr};
  ~OpenJobFile() {
    try {
      file.CloseDocument();
    } catch (...) {
    }
  }
};

// Tags, a subject's further folders and relationships, a family's further folders and its
// members' order: what the job file keeps beside the records, each only for records it holds.
void CopyLinksToJobFile(CTheDocumentSQL& db, CTheDocumentVOJ& file) {
  const CTagSet jobTags = db.GetJobTags();
  if (!jobTags.empty()) file.SetJobTags(jobTags);
  CIdList folders, subjects, families;
  for (const CFolderRecord& folder : file.folders.GetRecords()) folders.push_back(folder.ID);
  for (const CItemRecord& subject : file.subjects.GetRecords()) subjects.push_back(subject.ID);
  for (const CFamilyRecord& family : file.families.GetRecords()) families.push_back(family.ID);
  for (const CObjectID& folder : folders) {
    const CTagSet tags = db.GetFolderTags(folder);
    if (!tags.empty()) file.SetFolderTags(folder, tags);
  }
  for (const CObjectID& subject : subjects) {
    const CObjectID home = file.subjectHome.GetLink(subject);
    for (const CObjectID& folder : db.GetItemFolders(subject))
      if (folder != home && file.folders.Exists(folder)) file.AddItemFolder(subject, folder);
    for (const CObjectID& folder : db.GetItemRelationshipFolders(subject))
      if (file.folders.Exists(folder))
        file.SetItemRelationship(subject, folder, db.GetItemRelationship(subject, folder));
  }
  for (const CObjectID& family : families) {
    const CTagSet tags = db.GetFamilyTags(family);
    if (!tags.empty()) file.SetFamilyTags(family, tags);
    const CObjectID home = file.familyHome.GetLink(family);
    for (const CObjectID& folder : db.GetFamilyFolders(family))
      if (folder != home && file.folders.Exists(folder)) file.AddFamilyFolder(family, folder);
    for (const CObjectID& member : db.GetFamilyMembers(family)) {
      const FamilyMemberInfo info = db.GetFamilyMemberInfo(family, member);
      if (file.subjects.Exists(member) && (!info.SortOrder.IsEmpty() || info.Responsibility))
        file.SetFamilyMemberOrder(family, member, info);
    }
  }
}

// The match of each individual image (by its number in the job file) with its poses, lock and
// primary mark; matches to records the file does not hold are left out.
void CopyMatchesToJobFile(CTheDocumentSQL& db, CTheDocumentVOJ& file,
                          const std::vector<std::pair<CObjectID, int32_t>>& images) {
  for (const auto& [image, number] : images) {
    if (!db.IsImageMatched(image)) continue;
    const CObjectID m = db.GetImageMatch(image);
    CMatchRecord match;
    if (db.IsMatchSubject(m)) {
      match.Kind = MATCH_SUBJECT;
      match.ObjectID = db.GetMatchSubject(m);
      if (!file.subjects.Exists(match.ObjectID)) continue;
    } else if (db.IsMatchFamily(m)) {
      match.Kind = MATCH_FAMILY;
      match.ObjectID = db.GetMatchFamily(m);
      if (!file.families.Exists(match.ObjectID)) continue;
    } else if (db.IsMatchFolder(m)) {
      match.Kind = MATCH_FOLDER;
      match.ObjectID = db.GetMatchFolder(m);
      if (!file.folders.Exists(match.ObjectID)) continue;
    } else if (db.IsMatchMiscellaneous(m)) {
      match.Kind = MATCH_MISC;
      match.Miscellaneous = db.GetMatchMiscellaneous(m);
    } else {
      continue;
    }
    match.ID = CString(NewFormattedGID());
    match.ImageNumber = number;
    if (db.IsMatchLocked(m)) match.Flags |= CMatchRecord::IsLocked;
    if (db.IsMatchPrimary(m)) match.Flags |= CMatchRecord::IsPrimary;
    // The job file keeps a match's poses as texts that each end in a tab.
    for (const CString& pose : db.GetImagePoses(image)) match.ExtraText += pose + u"\t";
    file.matchTable.Add(match);
  }
}

// Masks and backgrounds with their pictures and the images' links to them; the group pages,
// composites and graphics; the print queues with their pages; the colour settings by image type.
// Everything keeps the database's record ids, which the job file's records already carry.
void CopyPagesToJobFile(CTheDocumentSQL& db, CTheDocumentVOJ& file, const CIdList& images) {
  std::map<CObjectID, CString> masks, backgrounds;
  for (const CObjectID& mask : db.GetAllMasks())
    if (CComPtr<yvoImage::IRaster> picture = db.GetMaskImage(mask, 0, true))
      masks[mask] = file.AddMask(picture, db.GetMaskCode(mask));
  for (const CObjectID& background : db.GetAllBackgrounds())
    if (CComPtr<yvoImage::IRaster> picture = db.GetBackgroundBitmap(background))
      backgrounds[background] = file.AddBackgroundImage(picture, db.GetBackgroundCode(background), nullptr);
  for (const CObjectID& image : images) {
    if (auto mask = masks.find(db.GetImageMask(image)); mask != masks.end())
      file.maskLinks.SetLink(image, CObjectID(mask->second));
    if (auto background = backgrounds.find(db.GetImageBackground(image)); background != backgrounds.end())
      file.GetBackgroundsCache().SetLink(image, CObjectID(background->second));
  }
  file.imageViews.clear();
  for (const auto& [code, view] : db.GetImageViews()) file.imageViews[code] = view;

  for (const CObjectID& group : db.GetAllGroups()) {
    const CObjectID folder = db.GetGroupFolder(group);
    const CObjectID copy =
        file.AddGroup(file.folders.Exists(folder) ? folder : CObjectID(), db.GetGroupDescription(group),
                      db.GetGroupVersions(group), db.GetGroupCopies(group), db.GetGroupImages(group));
    file.SetGroupNames(copy, db.GetGroupNames(group));
    CGroupRecord record = file.groups.Get(copy);
    record.Key = db.GetGroupKey(group);
    file.groups.Set(copy, record);
  }
  for (const CObjectID& composite : db.GetAllComposites()) {
    const CCompositeVersions versions = db.GetCompositeVersions(composite);
    const CObjectID copy =
        file.AddComposite(db.GetCompositeDescription(composite), db.GetCompositeItems(composite), versions);
    CCompositeHolder record = file.composites.Get(copy);
    record.Key = db.GetCompositeKey(composite);
    file.composites.Set(copy, record);
    std::vector<CString> keys{CString()};
    for (const auto& version : versions.versions) keys.push_back(version.first);
    for (const CString& key : keys) {
      const CTweakMaps maps = db.GetTweakEntry({composite, key});
      if (!maps[0].empty() || !maps[1].empty()) file.compositeTweaks[{copy, key}] = maps;
    }
  }
  for (const CString& graphic : db.GetAllGraphics()) {
    const CGraphicRecord record = db.LoadGraphic(graphic, true);
    if (record.graphic.GetKind() == CGraphic::kEmpty) continue;
    const CString name = db.GetGraphicName(graphic);
    file.AddGraphic(record.graphic, name.IsEmpty() ? nullptr : &name);
  }
  // The database's default queue (the empty key) is the new file's own default queue, and the
  // queue selected in the database stays selected: the file opens on it.
  const CString fileDefault = file.GetSelectedQueue();
  std::map<CString, CString> queueCopies;
  for (const CString& queue : db.GetQueueNames()) {
    const CString copy =
        queue.IsEmpty() ? fileDefault : file.AddQueue(db.GetQueueName(queue), db.GetQueuePackSet(queue));
    queueCopies[queue] = copy;
    for (const CObjectID& page : db.GetQueuePagesOfObject(queue)) {
      CQueueEntry entry = db.GetQueueEntry(page);
      entry.QueueKey = copy;
      const CString added = file.AddQueuePage(entry);
      file.SetQueuePageHeld(added, db.IsQueuePageHeld(page));
      file.SetQueuePageStatus(added, db.IsQueuePagePrinted(page));
    }
  }
  if (auto selected = queueCopies.find(db.GetSelectedQueue()); selected != queueCopies.end())
    file.SelectQueue(selected->second);
  for (const int32_t type : {kIndividualImageType, kGroupImageType}) {
    const int code = db.GetColorProfile(type);
    if (code == -1 || (code >= 1 && code <= 9)) file.SetColorSpace(code, type);
  }
}

// Fills the job file with the database job's job-level state and records.
void FillJobFile(CTheDocumentSQL& db, CTheDocumentVOJ& file, const CJobFileExportOptions& options,
                 CImagesList (&images)[2]) {
  StoreGID(db.GetJobGID(), file.jobId);
  file.details = db.GetDetailFields();
  file.jobDetailValues = db.GetJobDetails();
  const CString notes = db.GetJobNotes();
  if (!notes.IsEmpty()) file.SetJobNotes(notes);
  file.heightSettings = db.GetHeightSettings();
  docoffers::CopyOfferToJobFile(db, file);

  const int32_t jobId = db.GetJobID();
  std::map<int32_t, CString> folderIds;
  {
    auto rows = Prepare(db, "SELECT FolderID,Name FROM Folders WHERE JobID=? ORDER BY FolderID", 1);
    rows->Bind(0, sql::Value(jobId));
    auto result = rows->Execute();
    while (result->Next()) {
      CFolderRecord folder;
      folder.ID = IdText(result->GetInt(0));
      folder.Name = result->GetText(1);
      folderIds[result->GetInt(0)] = folder.ID;
      folder.Details = db.GetFolderDetails(folder.ID);
      file.folders.Insert(folder);
    }
    // The tree, once every folder is there; a parent of another job gives a top folder.
    for (const auto& [number, id] : folderIds) {
      const CObjectID parent = db.GetFolderParent(id);
      file.folderParent.SetLink(id, file.folders.Exists(parent) ? parent : CObjectID());
    }
  }
  {
    auto rows =
        Prepare(db, "SELECT SubjectID,SubjectKey,FolderID FROM Subjects WHERE JobID=? ORDER BY SubjectID", 1);
    rows->Bind(0, sql::Value(jobId));
    auto result = rows->Execute();
    while (result->Next()) {
      CItemRecord subject;
      subject.ID = IdText(result->GetInt(0));
      subject.Key = result->GetText(1);
      subject.Label = db.GetItemName(subject.ID);
      subject.Values = db.GetItemDetails(subject.ID);
      file.subjects.Insert(subject);
      // A folder of another job, or one that is gone, gives no link.
      auto folder = folderIds.find(result->GetInt(2));
      if (result->GetValue(2) && folder != folderIds.end()) {
        file.subjectFolders.Add(subject.ID, folder->second);
        file.subjectHome.SetLink(subject.ID, folder->second);
      }
    }
  }
  {
    auto rows = Prepare(db, "SELECT FamilyID FROM Families WHERE JobID=? ORDER BY FamilyID", 1);
    rows->Bind(0, sql::Value(jobId));
    auto result = rows->Execute();
    while (result->Next()) {
      CFamilyRecord family;
      family.ID = IdText(result->GetInt(0));
      const FamilyRecord stored = db.GetFamilyRecord(family.ID);
      family.Key = stored.Key;
      family.Name = stored.Name;
      family.Label = stored.Label;
      family.Details = db.GetFamilyDetails(family.ID);
      file.families.Insert(family);
      const CObjectID set = db.GetFamilySet(family.ID);
      file.familyFolder.SetLink(family.ID, set);
      const CObjectID home = db.GetFamilyFolder(family.ID);
      if (file.folders.Exists(home)) file.familyHome.SetLink(family.ID, home);
      for (const CObjectID& member : db.GetFamilyMembers(family.ID))
        if (file.subjects.Exists(member)) file.familySubjects.Add(member, family.ID);
    }
  }
  for (const CObjectID& set : db.GetFamilySets()) file.familySets.Add(db.GetFamilySetRecord(set));
  CopyLinksToJobFile(db, file);
  if (options.includeImages) {
    auto rows = Prepare(db, "SELECT ImageID,ImageKey,Type FROM Images WHERE JobID=? ORDER BY ImageID", 1);
    rows->Bind(0, sql::Value(jobId));
    auto result = rows->Execute();
    int32_t numbers[2] = {0, 0};
    std::vector<std::pair<CObjectID, int32_t>> individual;
    while (result->Next()) {
      const int group = result->GetInt(2) == kGroupImageType ? 1 : 0;
      const CString id = IdText(result->GetInt(0));
      // The record as the job database holds it: adjustments, marks, flags and details; the job
      // file numbers its images itself, and whether an image has alpha is the database's own.
      CImageRecord image = db.GetImageRecord(id);
      image.ID = id;
      image.Type = group == 1 ? kGroupImageType : kIndividualImageType;
      image.Key = result->GetText(1);
      image.Number = ++numbers[group];
      image.Flags &= ~kImageHasAlpha;
      images[group].Insert(image, 0);
      if (group == 0) individual.emplace_back(id, image.Number);
    }
    result.reset();
    CopyMatchesToJobFile(db, file, individual);
  }
  CIdList all;
  for (int group = 0; group < 2; ++group)
    for (int i = 0; i < images[group].GetCount(0); ++i) all.push_back(images[group].GetAt(i, 0).ID);
  CopyPagesToJobFile(db, file, all);
  if (options.includeOrders) ordertransfer::CopyOrdersToJobFile(db, file);
}

// The queue a job file makes for itself when it has none: "[default]", with no pack set.
bool IsJobFileDefaultQueue(CTheDocumentVOJ& file, const CString& queue) {
  return file.GetQueueName(queue) == u"[default]" && file.GetQueuePackSet(queue).IsEmpty();
}

// A record's values under the target's fields of the same names.
CDetailValues MapValues(const CDetailValues& values, const CDetailFields& from, const CDetailFields& to) {
  CDetailValues mapped;
  for (const auto& [field, value] : values.GetMap()) {
    if (!from.Exists(field)) continue;
    const CString& name = from.Lookup(field).Name;
    if (to.HasField(name)) mapped.SetValue(to.GetField(name).ID, value);
  }
  return mapped;
}

// The file's record ids and the new database job's.
struct ImportedIds {
  const ordertransfer::CImportedRecords& records;
  std::map<CObjectID, int32_t> images;
  static CObjectID Of(const std::map<CObjectID, int32_t>& ids, const CObjectID& id) {
    auto found = ids.find(id);
    return found == ids.end() ? CObjectID() : CObjectID(IdText(found->second));
  }
  CObjectID Folder(const CObjectID& id) const { return Of(records.folders, id); }
  CObjectID Subject(const CObjectID& id) const { return Of(records.subjects, id); }
  CObjectID Family(const CObjectID& id) const { return Of(records.families, id); }
  CObjectID Image(const CObjectID& id) const { return Of(images, id); }
  CObjectID Object(int32_t kind, const CObjectID& id) const {
    switch (kind) {
      case OBJECT_KIND_FOLDER:
        return Folder(id);
      case OBJECT_KIND_SUBJECT:
        return Subject(id);
      case OBJECT_KIND_FAMILY:
        return Family(id);
      case OBJECT_KIND_IMAGE:
        return Image(id);
      default:
        return id;
    }
  }
  CTypedObjectID Object(const CTypedObjectID& object) const {
    return object.id.IsEmpty() ? object : CTypedObjectID(object.kind, Object(object.kind, object.id));
  }
  std::vector<CObjectID> Subjects(const std::vector<CObjectID>& ids) const {
    std::vector<CObjectID> mapped;
    for (const CObjectID& id : ids)
      if (id.IsEmpty() || !Subject(id).IsEmpty()) mapped.push_back(id.IsEmpty() ? id : Subject(id));
    return mapped;
  }
  std::vector<CObjectID> Folders(const std::vector<CObjectID>& ids) const {
    std::vector<CObjectID> mapped;
    for (const CObjectID& id : ids)
      if (id.IsEmpty() || !Folder(id).IsEmpty()) mapped.push_back(id.IsEmpty() ? id : Folder(id));
    return mapped;
  }
};

// A picture that the job file holds itself (the image is not linked to its file) goes into the
// database's picture columns: its file may be missing on this workstation, or the image has none.
void StorePictureHeldByJobFile(CTheDocumentSQL& db, CTheDocumentVOJ& file, const CImageRecord& record,
                               const CObjectID& image, int32_t type) {
  if (record.Flags & (kImageLinkedFlag | kImageUnusableFlag)) return;
  if (!CTheDocumentVOJ::HasImagesTopic()) return;
  CComPtr<yvoImage::IRaster> picture;
  try {
    picture = file.GetImageOriginal(record.ID);
  } catch (...) {
  }
  if (!picture) return;
  CComPtr<yvoImage::IRaster> thumbnail =
      db.MakeThumbnail(type, picture, 0, CTheDocumentSQL::ImportSettings());
  if (!thumbnail || !db.StoreImageBitmaps(image, picture, thumbnail))
    throw CMyException(E_CANNOT_CREATE_BITMAP, "E_CANNOT_CREATE_BITMAP", __FILE__, __LINE__);
}

// What the import's rows leave out, stored through the back end once the job is open: the folder
// tree, details, tags and links of folders, subjects and families, the family sets, the images'
// adjustments, marks, flags, details, masks, backgrounds and matches, the group pages,
// composites, graphics, print queues and colour settings. `queueCopies` gets the database's key of
// each of the file's queues.
void CopyFromJobFile(CTheDocumentSQL& db, CTheDocumentVOJ& file, const ImportedIds& ids,
                     const CImagesList (&images)[2], std::map<CString, CString>& queueCopies) {
  const CHeightSettings chart = file.GetHeightSettings();
  if (chart.heightCode1 || chart.heightCode2 || !chart.height1.IsEmpty() || !chart.height2.IsEmpty())
    db.SetHeightSettings(chart);
  const CDetailsSettings& from = file.details;
  const CDetailsSettings to = db.GetDetailFields();
  auto values = [&](const CDetailValues& given, int index) {
    return MapValues(given, from.fields[index], to.fields[index]);
  };
  for (const CFolderRecord& record : file.folders.GetRecords()) {
    const CObjectID folder = ids.Folder(record.ID);
    const CObjectID parent = ids.Folder(file.folderParent.GetLink(record.ID));
    if (!parent.IsEmpty()) db.MoveFolder(folder, parent);
    const CDetailValues details = values(record.Details, CDetailsSettings::FIELDS_FOLDERS);
    if (details.GetCount()) db.SetFolderDetails(folder, details);
    const CTagSet tags = file.GetFolderTags(record.ID);
    if (!tags.empty()) db.SetFolderTags(folder, tags);
  }
  for (const CItemRecord& record : file.subjects.GetRecords()) {
    const CObjectID subject = ids.Subject(record.ID);
    const CDetailValues details = values(record.Values, CDetailsSettings::FIELDS_SUBJECTS);
    if (details.GetCount()) db.SetItemDetails(subject, details);
    const CObjectID home = db.GetItemFolder(subject);
    for (const CObjectID& folder : file.subjectFolders.GetValues(record.ID))
      if (const CObjectID mapped = ids.Folder(folder); !mapped.IsEmpty() && mapped != home)
        db.AddItemFolder(subject, mapped);
    for (const CString& folder : file.subjectRelationships.GetFolders(record.ID))
      if (const CObjectID mapped = ids.Folder(folder); !mapped.IsEmpty())
        db.SetItemRelationship(subject, mapped, file.subjectRelationships.Get(record.ID, folder));
  }
  std::map<CObjectID, CObjectID> sets;
  for (const CObjectID& set : file.GetFamilySets())
    sets[set] = db.AddFamilySetNamed(file.GetFamilySetName(set));
  for (const CFamilyRecord& record : file.families.GetRecords()) {
    const CObjectID family = ids.Family(record.ID);
    if (auto set = sets.find(file.familyFolder.GetLink(record.ID)); set != sets.end())
      db.MoveFamily(family, set->second);
    const CObjectID home = ids.Folder(file.familyHome.GetLink(record.ID));
    if (!home.IsEmpty()) db.SetFamilyFolder(family, home);
    for (const CObjectID& folder : file.familyFolders.GetValues(record.ID))
      if (const CObjectID mapped = ids.Folder(folder); !mapped.IsEmpty() && mapped != home)
        db.AddFamilyFolder(family, mapped);
    const CDetailValues details = values(record.Details, CDetailsSettings::FIELDS_FAMILIES);
    if (details.GetCount()) db.SetFamilyDetails(family, details);
    const CTagSet tags = file.GetFamilyTags(record.ID);
    if (!tags.empty()) db.SetFamilyTags(family, tags);
    for (const CObjectID& member : file.familySubjects.GetKeys(record.ID)) {
      const CObjectID subject = ids.Subject(member);
      if (subject.IsEmpty()) continue;
      db.AddFamilyMember(family, subject);
      const FamilyMemberInfo info = file.subjectAttributes.Get(record.ID, member);
      if (!info.SortOrder.IsEmpty() || info.Responsibility) db.SetFamilyMemberOrder(family, subject, info);
    }
  }

  std::map<CObjectID, CObjectID> views;
  for (const auto& [code, view] : file.imageViews) views[view] = db.AddImageView(code);
  std::map<CObjectID, CString> masks, backgrounds;
  for (const CObjectID& mask : file.GetAllMasks())
    if (CComPtr<yvoImage::IRaster> picture = file.GetMaskImage(mask, 0, true))
      masks[mask] = db.AddMask(picture, file.GetMaskCode(mask));
  for (const CObjectID& background : file.GetAllBackgrounds())
    if (CComPtr<yvoImage::IRaster> picture = file.GetBackgroundBitmap(background))
      backgrounds[background] = db.AddBackgroundImage(picture, file.GetBackgroundCode(background), nullptr);
  const CDefaultImageSettings& defaults = GetDefaultImageSettings();
  for (int group = 0; group < 2; ++group)
    for (int i = 0; i < images[group].GetCount(0); ++i) {
      const CImageRecord& record = images[group].GetAt(i, 0);
      const CObjectID image = ids.Image(record.ID);
      if (image.IsEmpty()) continue;
      StorePictureHeldByJobFile(db, file, record, image, group == 1 ? kGroupImageType : kIndividualImageType);
      if (!(record.CropScale == defaults.CropScale)) db.SetImageCropScale(image, record.CropScale, CString());
      for (const auto& [view, crop] : record.ViewCropScale.Get())
        if (auto mapped = views.find(view); mapped != views.end())
          db.SetImageViewCropScale(image, mapped->second, crop);
      if (!(record.ColorCorrect == defaults.ColorCorrect))
        db.SetImageColorCorrect(image, record.ColorCorrect);
      if (!(record.ChromaKey == defaults.ChromaKey)) db.SetImageChromaKey(image, record.ChromaKey);
      if (record.Rotate != 0) db.SetImageRotation(image, record.Rotate);
      if (record.Head.Present || record.Feet.Present || record.Navel.Present)
        db.SetImageMarks(image, record.Head, record.Feet, record.Navel);
      if (record.Flags & CImageRecord::IsOff) db.SetImageOff(image, true);
      if (record.Flags & CImageRecord::IsTagged) db.SetImageTagged(image, true);
      if (record.Flags & CImageRecord::IsInLab) db.SetImageInLab(image, true);
      switch (record.GetPreference()) {
        case 1:
          db.SetImagePreference1(image);
          break;
        case 2:
          db.SetImagePreference2(image);
          break;
        case 3:
          db.SetImagePreference3(image);
          break;
        default:
          break;
      }
      const CDetailValues details = values(record.Values, CDetailsSettings::FIELDS_IMAGES);
      if (details.GetCount()) db.SetImageDetails(image, details);
      if (auto mask = masks.find(file.maskLinks.GetLink(record.ID)); mask != masks.end())
        db.SetImageMask(image, mask->second);
      if (record.Flags & CImageRecord::MaskOn) db.SetImageMaskOn(image, true);
      if (auto background = backgrounds.find(file.GetBackgroundsCache().GetLink(record.ID));
          background != backgrounds.end())
        db.SetImageBackground(image, background->second);
      if (record.Flags & CImageRecord::BackgroundOn) db.SetImageBackgroundOn(image, true);
      if (group != 0) continue;
      CMatchTable::Position at = file.matchTable.GetFirst(record.Number);
      if (!at.valid) continue;
      const CMatchRecord match = at.GetNode();
      const CObjectID m = db.GetImageMatch(image);
      const CObjectID object = ids.Object(match.Kind == MATCH_SUBJECT  ? OBJECT_KIND_SUBJECT
                                          : match.Kind == MATCH_FAMILY ? OBJECT_KIND_FAMILY
                                                                       : OBJECT_KIND_FOLDER,
                                          match.ObjectID);
      if (match.Kind == MATCH_SUBJECT && !object.IsEmpty())
        db.MatchImageToItem(m, object);
      else if (match.Kind == MATCH_FAMILY && !object.IsEmpty())
        db.MatchImageToFamily(m, object);
      else if (match.Kind == MATCH_FOLDER && !object.IsEmpty())
        db.MatchImageToFolder(m, object);
      else if (match.Kind == MATCH_MISC)
        db.MatchImageToMiscellaneous(m, match.Miscellaneous);
      else
        continue;
      if (match.Flags & CMatchRecord::IsLocked) db.SetMatchLocked(m, true);
      if (match.Flags & CMatchRecord::IsPrimary) db.SetMatchPrimary(m, true);
      for (int start = 0; start < match.ExtraText.GetLength();) {
        int tab = match.ExtraText.Find(u'\t', start);
        if (tab < 0) tab = match.ExtraText.GetLength();
        if (tab == start) break;
        db.SetImagePose(image, match.ExtraText.Mid(start, tab - start));
        start = tab + 1;
      }
    }

  for (const CObjectID& group : file.GetAllGroups()) {
    CGroupImages pictures = file.GetGroupImages(group);
    std::erase_if(pictures, [&](CGroupImage& picture) {
      picture.ImageID = ids.Image(picture.ImageID);
      picture.Extra = CObjectID();
      return picture.ImageID.IsEmpty();
    });
    const CGroupVersions versions = file.GetGroupVersions(group);
    const CObjectID copy = db.AddGroup(ids.Folder(file.GetGroupFolder(group)), file.GetGroupDescription(group),
                                       versions, file.GetGroupCopies(group), pictures);
    // A new page takes the job's default name format; the file's pages keep their own.
    if (!versions.IsEmpty()) db.SetGroupVersions(copy, versions);
    CGroupNames names = file.GetGroupNames(group);
    for (CGroupNames::Row& row : names.MutableData())
      for (CGroupNames::Name& name : row.Names)
        if (!name.Subject.IsEmpty()) name.Subject = ids.Subject(name.Subject);
    db.SetGroupNames(copy, names);
    const CString key = file.GetGroupKey(group);
    if (!key.IsEmpty() && db.FindGroupByKey(key).IsEmpty()) {
      auto update = Prepare(db, "UPDATE GroupPages SET GroupPageKey=? WHERE GroupPageID=?", 2);
      update->Bind(0, sql::Value(key));
      update->Bind(1, sql::Value(CString(copy)));
      update->Execute();
    }
  }
  for (const CObjectID& composite : file.GetAllComposites()) {
    CompositeItemLists items = file.GetCompositeItems(composite);
    items.IncludedSubjects = ids.Subjects(items.IncludedSubjects);
    items.ExcludedSubjects = ids.Subjects(items.ExcludedSubjects);
    items.IncludedFolders = ids.Folders(items.IncludedFolders);
    items.ExcludedFolders = ids.Folders(items.ExcludedFolders);
    const CCompositeVersions versions = file.GetCompositeVersions(composite);
    const CObjectID copy = db.AddComposite(file.GetCompositeDescription(composite), items, versions);
    const CString key = file.GetCompositeKey(composite);
    if (!key.IsEmpty() && db.FindCompositeByKey(key).IsEmpty()) {
      auto update = Prepare(db, "UPDATE CompositePages SET CompositePageKey=? WHERE CompositePageID=?", 2);
      update->Bind(0, sql::Value(key));
      update->Bind(1, sql::Value(CString(copy)));
      update->Execute();
    }
    // The database keeps tweaks only with a stored version: a composite with no settings stores
    // none, and tweaks of a key it no longer lists stay behind.
    const bool storesVersions = versions.base.HasSettings() || !versions.versions.isEmpty();
    for (const auto& [version, maps] : file.compositeTweaks) {
      if (!storesVersions || version.page.View() != composite.View()) continue;
      if (!version.version.IsEmpty() && !versions.map.contains(version.version)) continue;
      for (int layout : {0, 1})
        if (!maps[layout].empty()) db.StoreTweakMap({copy, version.version}, layout, maps[layout]);
    }
  }
  for (const CString& graphic : file.GetAllGraphics()) {
    const CGraphicRecord record = file.LoadGraphic(graphic, true);
    if (record.graphic.GetKind() == CGraphic::kEmpty) continue;
    const CString name = file.GetGraphicName(graphic);
    db.AddGraphic(record.graphic, name.IsEmpty() ? nullptr : &name);
  }
  // The file's default queue becomes the database job's own default queue (the empty key), which
  // every database job has, so that the job gets no second "[default]".
  CString fileDefault;
  for (const CString& queue : file.GetQueueNames())
    if (IsJobFileDefaultQueue(file, queue)) {
      fileDefault = queue;
      break;
    }
  for (const CString& queue : file.GetQueueNames()) {
    const CString copy = queue.IsEmpty() || queue == fileDefault
                             ? CString()
                             : db.AddQueue(file.GetQueueName(queue), file.GetQueuePackSet(queue));
    queueCopies[queue] = copy;
    for (const CObjectID& page : file.GetQueuePagesOfObject(queue)) {
      CQueueEntry entry = file.GetQueueEntry(page);
      entry.QueueKey = copy;
      entry.Object = ids.Object(entry.Object);
      entry.Owner = ids.Object(entry.Owner);
      entry.Featured = ids.Object(entry.Featured);
      for (CString& object : entry.Objects.ids) object = ids.Object(entry.Objects.kind, object);
      if (!entry.ImageID.IsEmpty()) entry.ImageID = ids.Image(entry.ImageID);
      const CString added = db.AddQueuePage(entry);
      if (added.IsEmpty()) continue;
      db.SetQueuePageHeld(added, file.IsQueuePageHeld(page));
      db.SetQueuePageStatus(added, file.IsQueuePagePrinted(page));
    }
  }
  for (const int32_t type : {kIndividualImageType, kGroupImageType}) {
    const int code = file.GetColorProfile(type);
    if (code == -1 || (code >= 1 && code <= 9)) db.SetColorSpace(code, type);
  }
  while (db.FlushPendingImageWrite()) {
  }
}

// Each image's picture as imported; an image whose picture the database cannot give, or that
// the file cannot store without its images topic, is marked as having none, unless it is linked
// to its file, from which either side reads it again.
void CopyPicturesToJobFile(CTheDocumentSQL& db, CTheDocumentVOJ& file, CImagesList (&images)[2]) {
  for (int group = 0; group < 2; ++group) {
    const int32_t type = group == 1 ? kGroupImageType : kIndividualImageType;
    for (int i = 0; i < images[group].GetCount(0); ++i) {
      CImageRecord record = images[group].GetAt(i, 0);
      CComPtr<yvoImage::IRaster> picture;
      try {
        picture = db.GetImageOriginal(record.ID);
      } catch (...) {
      }
      if (picture && CTheDocumentVOJ::HasImagesTopic()) {
        file.ImagesTopic().StoreImagePicture(record.ID, type, picture);
        continue;
      }
      if (record.Flags & kImageLinkedFlag) continue;
      record.Flags |= kImageUnusableFlag;
      images[group].Replace(i, record, 0);
      file.GetImagesList(type).Replace(i, record, 0);
    }
  }
}

// A job file finds its designs beside itself ("<title>#templates"); a database job only in the
// design folders of the program's options. The file's designs that those folders lack are copied
// into the first of them, so that the imported job prints with them; a design that cannot go
// there is named to the operator at once, with the folders it came from and must go to, rather
// than by the first print that needs it.
void BringJobFileDesigns(CTheDocumentSQL& db, const CString& jobFile) {
  namespace fs = std::filesystem;
  const fs::path own = fs::path(PathGetFolder(jobFile).GetStdString()) /
                       (PathGetFileTitle(jobFile) + u"#templates").GetStdString();
  std::error_code error;
  if (!fs::is_directory(own, error)) return;
  CDesigns& designs = db.GetDesigns();
  const QList<CString> folders = designs.GetCatalogueFolders();
  std::set<CString> known;
  for (int folder = 0; folder < folders.size(); ++folder)
    for (int item = 0; item < designs.GetCatalogueCount(folder); ++item)
      known.insert(PathGetFileTitle(designs.GetCataloguePath(folder, item)));
  const CString target = folders.isEmpty() ? CString() : folders.front();
  std::vector<CString> missing;
  bool copied = false;
  for (fs::recursive_directory_iterator it(own, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const CString path(it->path().u16string().c_str());
    const CString title = PathGetFileTitle(path);
    if (known.count(title)) continue;
    const DesignHeader header = ReadDesignFileHeader(path);
    if (header.kind == -1 || (header.flags & DesignHeader::NoTemplate)) continue;
    known.insert(title);
    // An existing file of that name is never overwritten: the design stays missing instead.
    if (!target.IsEmpty() && CopyFileW(path, JoinPath(target, PathGetFileName(path)), TRUE)) {
      copied = true;
      continue;
    }
    missing.push_back(title);
  }
  if (copied) designs.SelectDatabaseJobFolders();
  if (missing.empty()) return;
  CString text = u"These designs of the imported job file are not in the design folders of database jobs:\n";
  for (const CString& title : missing) text += u"\n    " + title;
  text += u"\n\nThey lie in \"" + CString(own.u16string().c_str()) + u"\". ";
  text += target.IsEmpty() ? CString(u"Name a design folder in Tools > Options and copy them into it")
                           : u"Copy them into \"" + target + u"\"";
  text += u"; until then the pages that use them cannot be printed.";
  AfxMessageBox(std::u16string(text.GetString()), MB_OK | MB_ICONEXCLAMATION);
}

CString MakeUnusedKey(CTheDocumentSQL& db, const char* query) {
  for (;;) {
    const CString key = MakeRandomCode();
    if (!Exists(db, query, key)) return key;
  }
}

}  // namespace

void CJobTransfer::ExportToJobFile(CTheDocumentSQL& source, const CString& path,
                                   const CJobFileExportOptions& options) {
  WriteJobFile(source, path, options, false);
}

bool CJobTransfer::BackupToJobFile(CTheDocumentSQL& source, const CString& path) {
  CJobFileExportOptions whole;
  whole.includeOrders = true;
  return WriteJobFile(source, path, whole, true);
}

bool CJobTransfer::WriteJobFile(CTheDocumentSQL& source, const CString& path,
                                const CJobFileExportOptions& options, bool check) {
  if (!source.IsOpen()) THROW_MY_EXCEPTION(E_UNEXPECTED);
  CString folder = PathGetFolder(path);
  // A file right in the root folder has an empty folder part; its temporary file belongs there too.
  if (folder.IsEmpty()) folder = !path.IsEmpty() && (path[0] == u'/' || path[0] == u'\\') ? u"/" : u".";
  CString temporary;
  if (!MakeTempFileName(folder, u"~vx", 0, temporary)) THROW_MY_EXCEPTION(HRESULT_FROM_WIN32(GetLastError()));
  try {
    {
      OpenJobFile out;
      CNewJobOptions properties;
      properties[u"FileKey"] = _variant_t(source.GetJobKey().GetString());
      properties[u"PrimaryIsFirst"] = _variant_t(source.GetPrimaryIsFirst());
      if (!out.file.NewDocument(temporary.GetString(), 0, properties, false)) THROW_MY_EXCEPTION(E_FAIL);
      CImagesList images[2];
      FillJobFile(source, out.file, options, images);
      // Known to the file while it saves, so the masks and links of these images are kept.
      out.file.GetImagesList(kIndividualImageType) = images[0];
      out.file.GetImagesList(kGroupImageType) = images[1];
      if (options.includeImages) CopyPicturesToJobFile(source, out.file, images);
      out.file.SetModified();
      if (!out.file.SaveDocument()) THROW_MY_EXCEPTION(E_FAIL);
      if (options.includeImages) WriteImageLists(out.file, images);
      if (!out.file.CloseDocument()) THROW_MY_EXCEPTION(E_FAIL);
    }
    if (check && !CheckJobFile(source, temporary, options.includeImages)) {
      DeleteFileW(temporary);
      return false;
    }
    if (!MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING))
      THROW_MY_EXCEPTION(HRESULT_FROM_WIN32(GetLastError()));
  } catch (...) {
    DeleteFileW(temporary);
    throw;
  }
  return true;
}

CJobRecordCounts CJobTransfer::CountDatabaseRecords(CTheDocumentSQL& source) {
  CJobRecordCounts counts;
  counts.folders = CountRows(source, "Folders");
  counts.subjects = CountRows(source, "Subjects");
  counts.families = CountRows(source, "Families");
  counts.images = CountRows(source, "Images");
  counts.orders = CountRows(source, "Orders");
  // Deleting the job takes these with it, so a backup without them is no backup. Rows without
  // items hold only a payment state or comment, which the job file keeps apart.
  counts.preOrders =
      CountJobQuery(source,
                    "SELECT COUNT(*) FROM PreOrders WHERE (SubjectID IN (SELECT SubjectID FROM "
                    "Subjects WHERE JobID=?) OR FamilyID IN (SELECT FamilyID FROM Families "
                    "WHERE JobID=?) OR FolderID IN (SELECT FolderID FROM Folders WHERE JobID=?)) AND EXISTS "
                    "(SELECT * FROM PreOrderItems WHERE PreOrderItems.PreOrderID=PreOrders.PreOrderID)",
                    3);
  // Subjects holding any detail value, as the job file's subjects hold them.
  {
    auto subjects = Prepare(source, "SELECT SubjectID FROM Subjects WHERE JobID=?", 1);
    subjects->Bind(0, sql::Value(source.GetJobID()));
    auto rows = subjects->Execute();
    CIdList ids;
    while (rows->Next()) ids.push_back(IdText(rows->GetInt(0)));
    rows.reset();
    for (const CObjectID& id : ids)
      if (source.GetItemDetails(id).GetCount() > 0) ++counts.subjectDetails;
  }
  // The job database keeps an image's folder, file name and name apart; a job file shows the
  // title of the file name as the image's name.
  auto images = Prepare(source, "SELECT Type,Filename,Name FROM Images WHERE JobID=?", 1);
  images->Bind(0, sql::Value(source.GetJobID()));
  auto rows = images->Execute();
  while (rows->Next()) {
    const int32_t type = rows->GetInt(0);
    if ((type != kGroupImageType && type != kIndividualImageType) ||
        rows->GetText(2) != PathGetFileTitle(rows->GetText(1)))
      ++counts.alteredImages;
  }
  return counts;
}

CJobRecordCounts CJobTransfer::CountJobFileRecords(const CString& path) {
  OpenJobFile in;
  if (!in.file.OpenDocument(path, kOpenForReading)) THROW_MY_EXCEPTION(E_FAIL);
  CJobRecordCounts counts;
  counts.folders = in.file.folders.GetCount();
  counts.subjects = in.file.subjects.GetCount();
  counts.families = in.file.families.GetCount();
  for (int group = 0; group < 2; ++group) {
    CImagesList list;
    ReadImageList(in.file, group, list);
    counts.images += list.GetCount(0);
  }
  counts.orders = ordertransfer::CountJobFileOrders(in.file);
  counts.preOrders = ordertransfer::CountJobFilePreOrders(in.file);
  for (const CItemRecord& subject : in.file.subjects.GetRecords())
    if (subject.Values.GetCount() > 0) ++counts.subjectDetails;
  // A job file keeps no image name apart from its path.
  counts.alteredImages = 0;
  return counts;
}

bool CJobTransfer::CheckJobFile(CTheDocumentSQL& source, const CString& path, bool withImages) {
  try {
    if (!source.IsOpen()) return false;
    CString key;
    CStringA gid;
    {
      OpenJobFile in;
      if (!in.file.OpenDocument(path, kOpenForReading)) return false;
      key = in.file.GetJobKey();
      gid = in.file.GetJobGID();
    }
    if (key != source.GetJobKey() || gid != source.GetJobGID()) return false;
    CJobRecordCounts held = CountJobFileRecords(path);
    CJobRecordCounts expected = CountDatabaseRecords(source);
    if (!withImages) held.images = expected.images = expected.alteredImages = 0;
    return held == expected;
  } catch (...) {
    return false;
  }
}

bool CJobTransfer::ImportJobFile(CTheDocumentSQL& target, const CString& path, bool independent) {
  OpenJobFile in;
  if (!in.file.OpenDocument(path, kOpenForReading)) return false;
  CTheDocumentVOJ& file = in.file;
  CImagesList images[2];
  for (int group = 0; group < 2; ++group) ReadImageList(file, group, images[group]);

  // Another job with the same key or identifier means this one is a copy: it gets its own.
  const CString key = file.GetJobKey();
  const CStringA gid = file.GetJobGID();
  bool keepIdentity = !independent && key.GetLength() == 8;
  if (keepIdentity) {
    auto taken = Prepare(target, "SELECT COUNT(*) FROM Jobs WHERE JobKey=? OR JobGID=?", 2);
    taken->Bind(0, sql::Value(key));
    taken->Bind(1, sql::Value::FromStringA(gid));
    sql::Value count;
    taken->Execute()->GetScalar(count);
    keepIdentity = count.IsNull() || count.ToInt() == 0;
  }
  CNewJobOptions properties;
  if (keepIdentity) {
    properties[u"FileKey"] = _variant_t(key.GetString());
    properties[u"GlobalID"] = _variant_t(CString(gid).GetString());
  }
  if (!target.NewDocument(BuildJobPath(file.GetJobName(), CString()).GetString(), 0, properties, true))
    return false;

  sql::MySql& server = target.GetServer();
  const int32_t jobId = target.GetJobID();
  auto recordKey = [&](const CString& kept, const char* query) -> CString {
    if (kept.IsEmpty()) return kept;
    if (!independent && !Exists(target, query, kept)) return kept;
    return MakeUnusedKey(target, query);
  };
  ordertransfer::CImportedRecords imported;
  ImportedIds ids{imported, {}};
  std::map<CObjectID, CString> preOrderIds;
  std::map<CString, CString> queueCopies;
  try {
    // Workstations writing records at the same moment can make the server give one
    // transaction up; it was rolled back whole and runs again.
    sql::RunTransaction(server, [&] {
      imported = ordertransfer::CImportedRecords();
      auto primary = Prepare(target, "UPDATE Jobs SET IsPrimaryImageFirst=? WHERE JobID=?", 2);
      primary->Bind(0, sql::Value(int16_t(file.GetPrimaryIsFirst() ? 1 : 0)));
      primary->Bind(1, sql::Value(jobId));
      primary->Execute();
      auto notes = Prepare(target, "UPDATE Jobs SET Notes=? WHERE JobID=?", 2);
      notes->Bind(0, sql::Value(file.GetJobNotes()));
      notes->Bind(1, sql::Value(jobId));
      notes->Execute();

      std::map<CObjectID, int32_t> folderIds;
      // Order items name their folders and families by key.
      auto folder = Prepare(target, "INSERT INTO Folders (JobID,Name,FolderKey) VALUES(?,?,?)", 3);
      for (const CFolderRecord& record : file.folders.GetRecords()) {
        folder->Bind(0, sql::Value(jobId));
        folder->Bind(1, Text(record.Name));
        const CString folderKey = recordKey(record.Key, "SELECT COUNT(*) FROM Folders WHERE FolderKey=?");
        folder->Bind(2, TextOrNull(folderKey));
        folder->Execute();
        folderIds[record.ID] = int32_t(server.LastInsertId());
        if (!record.Key.IsEmpty()) imported.folderKeys[record.Key] = folderKey;
      }
      imported.folders = folderIds;

      auto subject = Prepare(target, "INSERT INTO Subjects (JobID,SubjectKey,FolderID) VALUES(?,?,?)", 3);
      auto subjectLabel = Prepare(target, "INSERT INTO SubjectLabels (SubjectID,Label) VALUES(?,?)", 2);
      for (const CItemRecord& record : file.subjects.GetRecords()) {
        CObjectID home = file.subjectHome.GetLink(record.ID);
        if (home.IsEmpty()) {
          auto pair = file.subjectFolders.byFirst.find(record.ID);
          if (pair != file.subjectFolders.byFirst.end()) home = pair->second;
        }
        auto mapped = folderIds.find(home);
        const CString subjectKey = recordKey(record.Key, "SELECT COUNT(*) FROM Subjects WHERE SubjectKey=?");
        subject->Bind(0, sql::Value(jobId));
        subject->Bind(1, TextOrNull(subjectKey));
        subject->Bind(2, mapped != folderIds.end() ? sql::Value(mapped->second) : sql::Value());
        subject->Execute();
        imported.subjects[record.ID] = int32_t(server.LastInsertId());
        // The subject's name, which Find subject and every list show.
        if (!record.Label.IsEmpty()) {
          subjectLabel->Bind(0, sql::Value(imported.subjects[record.ID]));
          subjectLabel->Bind(1, Text(record.Label));
          subjectLabel->Execute();
        }
        if (!record.Key.IsEmpty()) imported.subjectKeys[record.Key] = subjectKey;
      }

      auto family = Prepare(target, "INSERT INTO Families (JobID,FamilyKey,Name) VALUES(?,?,?)", 3);
      auto familyLabel = Prepare(target, "INSERT INTO FamilyLabels (FamilyID,Label) VALUES(?,?)", 2);
      for (const CFamilyRecord& record : file.families.GetRecords()) {
        family->Bind(0, sql::Value(jobId));
        const CString familyKey = recordKey(record.Key, "SELECT COUNT(*) FROM Families WHERE FamilyKey=?");
        family->Bind(1, TextOrNull(familyKey));
        family->Bind(2, TextOrNull(record.Name));
        family->Execute();
        imported.families[record.ID] = int32_t(server.LastInsertId());
        if (!record.Label.IsEmpty()) {
          familyLabel->Bind(0, sql::Value(imported.families[record.ID]));
          familyLabel->Bind(1, Text(record.Label));
          familyLabel->Execute();
        }
        if (!record.Key.IsEmpty()) imported.familyKeys[record.Key] = familyKey;
      }
      preOrderIds = ordertransfer::StorePreOrders(target, file, imported);

      // As an import stores them: the folder, the file name and its title as the name.
      auto image = Prepare(
          target, "INSERT INTO Images (JobID,ImageKey,Type,Path,Filename,Name) VALUES(?,?,?,?,?,?)", 6);
      ids.images.clear();
      for (int group = 0; group < 2; ++group) {
        for (int i = 0; i < images[group].GetCount(0); ++i) {
          const CImageRecord& record = images[group].GetAt(i, 0);
          image->Bind(0, sql::Value(jobId));
          image->Bind(1, TextOrNull(recordKey(record.Key, "SELECT COUNT(*) FROM Images WHERE ImageKey=?")));
          image->Bind(2, sql::Value(int16_t(group == 1 ? kGroupImageType : kIndividualImageType)));
          image->Bind(3, TextOrNull(PathGetFolder(record.Path)));
          image->Bind(4, TextOrNull(PathGetFileName(record.Path)));
          image->Bind(5, Text(PathGetFileTitle(record.Path)));
          image->Execute();
          ids.images[record.ID] = int32_t(server.LastInsertId());
        }
      }
    });
    target.StoreTransferredDetails(file.details, file.jobDetailValues, file.GetJobTags());
    docoffers::StoreOfferFromJobFile(file, target);
    ordertransfer::StoreOrders(target, file, imported, preOrderIds);
    // The back end reads what the transaction stored before the rest goes through it.
    if (!target.Reopen(9)) THROW_MY_EXCEPTION(E_FAIL);
    CopyFromJobFile(target, file, ids, images, queueCopies);
  } catch (...) {
    // A job without its records is no copy of the file: it goes again.
    try {
      target.DeleteJob();
    } catch (...) {
    }
    throw;
  }
  // The job opens on the queue the file had selected. The job database keeps no selection: a
  // later open starts on its default queue, as every database job does.
  if (auto selected = queueCopies.find(file.GetSelectedQueue()); selected != queueCopies.end())
    target.SelectQueue(selected->second);
  // Opened afresh so the back end reads what the transaction stored.
  if (!target.Reopen(9)) return false;
  BringJobFileDesigns(target, path);
  return true;
}
