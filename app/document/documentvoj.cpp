// The job-file back end as an object, its child-element helpers and the model streams.
#include "document/documentvoj.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "core/archive.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "document/archivesharedbytes.h"
#include "document/documentevents.h"
#include "document/vojgatherarchive.h"
#include "win32/errors.h"

namespace {

// Structured storage opens a child element only with STGM_SHARE_EXCLUSIVE, so an element still
// held open refuses a second open. Callers therefore let go of a stream or storage before they
// open it again.
constexpr DWORD kChildWrite = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD kChildRead = STGM_SHARE_EXCLUSIVE | STGM_READ;
// STGM_CREATE replaces an element of the same name, which is why the open helpers use this mode
// only after a plain open has reported that nothing is there.
constexpr DWORD kChildCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

// The high byte of the schema word is the major version and has to match; the low byte is ignored.
// With expected 1, 0x0100 passes (0x0100 >> 8 = 1) and 0x0200 throws.
void CheckMajor(Archive& ar, int expected, const char* source, int line) {
  if ((ar.ReadSchema() >> 8) != expected) throw Archive::BadSchema(source, line);
}

bool IsDefaultTags(const CDetailTags& tags) { return tags == CDetailTags(); }

// Record readers take many small reads; they run over the stream's bytes in memory, which records
// read from them may keep.
struct LoadedStream {
  explicit LoadedStream(IStream* stream)
      : ar(std::make_shared<const std::vector<BYTE>>(VojReadWholeStream(stream))) {}
  ArchiveSharedBytes ar;
};

// Reads an optional version-1 model stream; an absent stream leaves the record in hand as it is.
// The caller's line names the stream in a refused-version error.
template <class Read>
void ReadVersion1Stream(CTheDocumentVOJ& doc, IStorage* parent, const char16_t* name, int line, Read&& read) {
  // The probe closes the stream again before it returns; otherwise the exclusive open on the next
  // line would be refused.
  if (!doc.ProbeStream(parent, name)) return;
  CComPtr<IStream> stream = doc.OpenStream(parent, name, false);
  // The whole stream is in memory before the version is checked and read runs, so the reader makes
  // no further calls on the stream.
  LoadedStream loaded(stream);
  CheckMajor(loaded.ar, 1, __FILE__, line);
  read(loaded.ar);
}
}  // namespace

// Read straight into the buffer, in one call where the stream tells its size; a stream that
// holds more than it said is read on to its end.
std::vector<BYTE> VojReadWholeStream(IStream* stream) {
  // Reading starts at the stream's current position, so callers pass a stream that has just been
  // opened. A failed read throws; a stream without data gives an empty vector.
  std::vector<BYTE> bytes;
  STATSTG stat{};
  size_t have = 0;
  // Where Stat fails or tells 0x7FFFFFFF bytes or more, the buffer stays empty and the chunk loop
  // further down reads everything.
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart < 0x7FFFFFFF)
    bytes.resize(size_t(stat.cbSize.QuadPart));
  while (have < bytes.size()) {
    ULONG got = 0;
    HRESULT hr = stream->Read(bytes.data() + have, ULONG(bytes.size() - have), &got);
    if (FAILED(hr)) throw Archive::Exception(hr, __FILE__, __LINE__);
    // The stream ended before the size it told; without this break the loop would never finish.
    if (got == 0) break;
    have += got;
  }
  // Cuts off the part that was sized but not filled. If Stat told 100 bytes and only 80 came, have
  // is 80 and the 20 zero bytes at the end go away.
  bytes.resize(have);
  BYTE buffer[0x10000];
  // Runs at least once even when the size was right: that one read gets 0 bytes and confirms the
  // end.
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr)) throw Archive::Exception(hr, __FILE__, __LINE__);
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

CTheDocumentVOJ::CTheDocumentVOJ(CTheDocument* document) : CTheDocumentImpl(document) {
  PrimaryIsFirst = false;
  aspectRatios.LoadFromProfile();
}

// Neither closes the job nor deletes an untitled job's temporary file; closing does that.
CTheDocumentVOJ::~CTheDocumentVOJ() = default;

// The mutex is recursive, so a method that already holds the lock can call this on the same
// thread.
bool CTheDocumentVOJ::IsValidImage(const CString& id) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return FindImageType(id) != 0;
}

// The field set setters pass what they are given through CompleteFieldIdentifiers; RepairModel
// does the same to sets read from a file in which a field has an empty ID.
void CTheDocumentVOJ::SetJobFieldSet(const CDetailFields& f) {
  details.fields[CDetailsSettings::FIELDS_JOB] = CompleteFieldIdentifiers(f);
}
void CTheDocumentVOJ::SetFolderFieldSet(const CDetailFields& f) {
  details.fields[CDetailsSettings::FIELDS_FOLDERS] = CompleteFieldIdentifiers(f);
}
// Unlike the job, folder and image sets, a new subject set also drops the item caches, as new
// subject code tags do. A new setter for subject details has to keep to this.
void CTheDocumentVOJ::SetSubjectFieldSet(const CDetailFields& f) {
  details.fields[CDetailsSettings::FIELDS_SUBJECTS] = CompleteFieldIdentifiers(f);
  InvalidateItemCaches();
}
// The unique identifiers gathered under the old family fields no longer hold. The stale flag is
// needed beside the clearing, since an empty collection alone could also mean that there are none.
void CTheDocumentVOJ::SetFamilyFieldSet(const CDetailFields& f) {
  details.fields[CDetailsSettings::FIELDS_FAMILIES] = CompleteFieldIdentifiers(f);
  familyUniqueIds.clear();
  familyUniqueIdsStale = true;
}
void CTheDocumentVOJ::SetImageFieldSet(const CDetailFields& f) {
  details.fields[CDetailsSettings::FIELDS_IMAGES] = CompleteFieldIdentifiers(f);
}
void CTheDocumentVOJ::SetFolderCodeTags(const CDetailTags& t) {
  details.tags[CDetailsSettings::TAGS_FOLDERS] = t;
}
void CTheDocumentVOJ::SetSubjectCodeTags(const CDetailTags& t) {
  details.tags[CDetailsSettings::TAGS_SUBJECTS] = t;
  InvalidateItemCaches();
}
void CTheDocumentVOJ::SetFamilyCodeTags(const CDetailTags& t) {
  details.tags[CDetailsSettings::TAGS_FAMILIES] = t;
}
void CTheDocumentVOJ::SetImageCodeTags(const CDetailTags& t) {
  details.tags[CDetailsSettings::TAGS_IMAGES] = t;
}

// Setting the same folder again fires nothing. The member is assigned before the event goes out,
// so a listener that asks the document already sees the new folder.
void CTheDocumentVOJ::SetTemplateFolder(const CString& folder) {
  if (folder == TemplateFolder) return;
  TemplateFolder = folder;
  Fire(TemplateFolderEvent(TemplateFolder));
}

namespace {

// Cuts each entry's name down to its file name, so that a name such as C:\Art\sky.jpg becomes
// sky.jpg. Entries that have no path are not touched.
template <class List>
void KeepFileNamesOnly(List& list) {
  // The flag is remembered here and put back at the end, so the list counts as modified exactly
  // when it did before, whatever the lookups for writing do to it.
  const bool modified = list.modified;
  for (auto at = list.GetFirst(); at.IsValid(); at = list.GetNext(at)) {
    const CBackgroundEntry entry = at.Get();
    const CString name = PathGetFileName(entry.name);
    if (name != entry.name) list.Lookup(entry.key).name = name;
  }
  list.modified = modified;
}

}  // namespace

// Images, then the backgrounds and the graphics; nothing is announced or marked modified.
void CTheDocumentVOJ::StripPaths() {
  if (HasImagesTopic()) ImagesTopic().StripImagePaths();
  KeepFileNamesOnly(backgrounds);
  KeepFileNamesOnly(graphics);
}

void CTheDocumentVOJ::DropProcessedImages() { ImagesTopic().DropProcessedImages(); }

// The full-size graphics and mask pictures; the drafts stay for the screen.
void CTheDocumentVOJ::ClearGraphicsAndMasks() {
  // Both caches are emptied under one hold of the lock, so another thread that takes the lock sees
  // either both filled or both empty.
  std::lock_guard<std::recursive_mutex> guard(lock);
  graphicFullCache.Clear();
  fullMaskPictures.Clear();
}

// Opens a child storage with the access the job itself has. A null parent raises _com_error, while
// a failed open or creation throws CMyException, so a caller that wants to handle both needs both
// handlers.
CComPtr<IStorage> CTheDocumentVOJ::OpenStorage(IStorage* parent, const char16_t* name, bool create) {
  if (!parent) _com_issue_error(E_POINTER);
  CComPtr<IStorage> child;
  HRESULT hr = parent->OpenStorage(name, nullptr, isReadOnly ? kChildRead : kChildWrite, nullptr, 0, &child);
  // Only a missing element leads to creation. Another error, such as a refused access, is thrown
  // as it is, because creating in its place could replace an element that exists. A read-only job
  // never creates.
  if (hr == STG_E_FILENOTFOUND && create && !isReadOnly)
    hr = parent->CreateStorage(name, kChildCreate, 0, 0, &child);
  if (FAILED(hr)) throw CMyException(hr, "hr", __FILE__, __LINE__);
  return child;
}

// Works as OpenStorage does for storages, and with create false also notes which stream is being
// read.
CComPtr<IStream> CTheDocumentVOJ::OpenStream(IStorage* parent, const char16_t* name, bool create) {
  if (!parent) _com_issue_error(E_POINTER);
  CComPtr<IStream> child;
  if (!create) {
    // Noted before the open, so that the name is right even when the open itself fails. Opens with
    // create true leave the last noted name alone.
    streamBeingRead = name;
    STATSTG stat{};
    // Below the root the parent's name is put in front, so @List inside @Folders is noted as
    // @Folders/@List. A stream directly in the root storage, or one whose parent tells no name,
    // keeps its bare name.
    if (parent != storage.p && SUCCEEDED(parent->Stat(&stat, STATFLAG_DEFAULT)) && stat.pwcsName) {
      streamBeingRead = CString(stat.pwcsName) + u"/" + name;
      // With STATFLAG_DEFAULT, Stat allocates the name and leaves it to the caller to free;
      // CString has taken its copy by then.
      CoTaskMemFree(stat.pwcsName);
    }
  }
  HRESULT hr = parent->OpenStream(name, nullptr, isReadOnly ? kChildRead : kChildWrite, 0, &child);
  if (hr == STG_E_FILENOTFOUND && create && !isReadOnly)
    hr = parent->CreateStream(name, kChildCreate, 0, 0, &child);
  if (FAILED(hr)) throw CMyException(hr, "hr", __FILE__, __LINE__);
  return child;
}

// Asks for read access even in a writable job and never creates. The child closes on return, so
// the exclusive open that usually follows can succeed.
bool CTheDocumentVOJ::ProbeStorage(IStorage* parent, const char16_t* name) {
  if (!parent) _com_issue_error(E_POINTER);
  CComPtr<IStorage> child;
  return SUCCEEDED(parent->OpenStorage(name, nullptr, kChildRead, nullptr, 0, &child));
}

bool CTheDocumentVOJ::ProbeStream(IStorage* parent, const char16_t* name) {
  if (!parent) _com_issue_error(E_POINTER);
  CComPtr<IStream> child;
  return SUCCEEDED(parent->OpenStream(name, nullptr, kChildRead, 0, &child));
}

// Answers the result instead of throwing, since the element may well not be there. A null parent
// gives S_FALSE, which SUCCEEDED counts as success.
HRESULT CTheDocumentVOJ::DestroyChildElement(IStorage* parent, const char16_t* name) {
  if (!parent) return S_FALSE;
  return parent->DestroyElement(name);
}

void CTheDocumentVOJ::ReadLinksManyMany(IStorage* parent, const char16_t* name, CObjectLinksManyMany& table) {
  ReadVersion1Stream(*this, parent, name, __LINE__, [&](Archive& ar) { ReadObjectLinksManyMany(ar, table); });
}

void CTheDocumentVOJ::ReadLinksOneMany(IStorage* parent, const char16_t* name, CObjectLinksOneMany& table) {
  ReadVersion1Stream(*this, parent, name, __LINE__, [&](Archive& ar) { ReadObjectLinksOneMany(ar, table); });
}

void CTheDocumentVOJ::WriteLinksManyMany(IStorage* parent, const char16_t* name,
                                         const CObjectLinksManyMany& table) {
  // An empty table creates no stream, but one that exists is still written over. Returning early
  // there too would bring the removed links back at the next read.
  if (table.byFirst.empty() && !ProbeStream(parent, name)) return;
  WriteGathered(OpenStream(parent, name, true), [&](Archive& ar) {
    ar.WriteSchema(0x0100);
    WriteObjectLinksManyMany(ar, table);
  });
}

void CTheDocumentVOJ::WriteLinksOneMany(IStorage* parent, const char16_t* name,
                                        const CObjectLinksOneMany& table) {
  // The same rule as for the many-to-many tables: empty and not there yet means nothing is
  // written, empty but there means it is overwritten.
  if (table.forward.empty() && !ProbeStream(parent, name)) return;
  WriteGathered(OpenStream(parent, name, true), [&](Archive& ar) {
    ar.WriteSchema(0x0100);
    WriteObjectLinksOneMany(ar, table);
  });
}

// A job without @Details has no model: nothing is read and the repairs do not run. Otherwise the
// repairs come last, because they check the links against the lists that were read.
void CTheDocumentVOJ::ReadModelStreams() {
  if (!ProbeStorage(storage, u"@Details")) return;
  ReadModelStorage(OpenStorage(storage, u"@Details", false));
  RepairModel();
}

// Fills the model members from the storages below root. @Attributes has to be there, as OpenStream
// throws without it; the other storages are probed first and may be missing. The order of reads
// inside a stream is the file format and has to match WriteModelStreams.
void CTheDocumentVOJ::ReadModelStorage(IStorage* root) {
  {
    CComPtr<IStream> stream = OpenStream(root, u"@Attributes", false);
    LoadedStream loaded(stream);
    Archive& ar = loaded.ar;
    // Each version appends to the one before: 2 adds the image tags, 3 the family fields and
    // family tags. A 0x0200 stream thus gives the image tags and leaves the family members as they
    // are. The family fields come after the tags, not beside the other fields.
    int major = ar.ReadSchema() >> 8;
    if (major < 1 || major > 3) throw Archive::BadSchema(__FILE__, __LINE__);
    ReadDetailFields(ar, details.fields[CDetailsSettings::FIELDS_JOB]);
    ReadDetailFields(ar, details.fields[CDetailsSettings::FIELDS_FOLDERS]);
    ReadDetailFields(ar, details.fields[CDetailsSettings::FIELDS_SUBJECTS]);
    ReadDetailFields(ar, details.fields[CDetailsSettings::FIELDS_IMAGES]);
    ReadDetailTags(ar, details.tags[CDetailsSettings::TAGS_FOLDERS]);
    ReadDetailTags(ar, details.tags[CDetailsSettings::TAGS_SUBJECTS]);
    if (major >= 2) ReadDetailTags(ar, details.tags[CDetailsSettings::TAGS_IMAGES]);
    if (major >= 3) {
      ReadDetailFields(ar, details.fields[CDetailsSettings::FIELDS_FAMILIES]);
      ReadDetailTags(ar, details.tags[CDetailsSettings::TAGS_FAMILIES]);
    }
  }
  bool hasFolders = ProbeStorage(root, u"@Folders");
  // The job's own details are read only where @Folders exists as well; @File alone is passed over.
  if (hasFolders && ProbeStream(root, u"@File")) {
    CComPtr<IStream> stream = OpenStream(root, u"@File", false);
    LoadedStream loaded(stream);
    Archive& ar = loaded.ar;
    int major = ar.ReadSchema() >> 8;
    if (major < 1 || major > 2) throw Archive::BadSchema(__FILE__, __LINE__);
    ReadDetailValues(ar, jobDetailValues);
    ReadDetails(ar, jobDetails);
    // Version 1 ends before the tags, and jobTags then keeps the value it had.
    if (major >= 2) ar.ReadString(jobTags);
  }
  if (hasFolders) {
    CComPtr<IStorage> sub = OpenStorage(root, u"@Folders", false);
    ReadVersion1Stream(*this, sub, u"@List", __LINE__, [&](Archive& ar) { ReadFoldersList(ar, folders); });
    ReadLinksOneMany(sub, u"@Links", folderParent);
    ReadLinksOneMany(sub, u"@Links#ImagesFolder", imageFolder);
    ReadVersion1Stream(*this, sub, u"@Links#FolderImage", __LINE__,
                       [&](Archive& ar) { ReadObjectLinksOneOne(ar, folderImage); });
    ReadLinksManyMany(sub, u"@Links#Subjects", subjectFolders);
    ReadLinksOneMany(sub, u"@Links#SubjectsHome", subjectHome);
    ReadVersion1Stream(*this, sub, u"@Links#SubjectsRelationships", __LINE__,
                       [&](Archive& ar) { ReadItemRelationships(ar, subjectRelationships); });
    ReadLinksManyMany(sub, u"@Links#Families", familyFolders);
    ReadLinksOneMany(sub, u"@Links#FamiliesHome", familyHome);
    ReadLinksOneMany(sub, u"@Links#Groups", groupFolder);
    ReadLinksOneMany(sub, u"@Links#Composites", compositeLinks);
  }
  if (ProbeStorage(root, u"@Subjects")) {
    CComPtr<IStorage> sub = OpenStorage(root, u"@Subjects", false);
    // Only @List is read here, not the @List_copy and @List_2 that WriteModelStreams puts beside
    // it.
    ReadVersion1Stream(*this, sub, u"@List", __LINE__, [&](Archive& ar) { ReadItemsList(ar, subjects); });
  }
  if (ProbeStorage(root, u"@Families")) {
    CComPtr<IStorage> sub = OpenStorage(root, u"@Families", false);
    ReadVersion1Stream(*this, sub, u"@Sets", __LINE__, [&](Archive& ar) { ReadFamilySets(ar, familySets); });
    ReadVersion1Stream(*this, sub, u"@List", __LINE__, [&](Archive& ar) { ReadFamiliesList(ar, families); });
    ReadLinksOneMany(sub, u"@Links#Folders", familyFolder);
    ReadLinksManyMany(sub, u"@Links#Subjects", familySubjects);
    ReadVersion1Stream(*this, sub, u"@Subjects#Atts", __LINE__,
                       [&](Archive& ar) { ReadFamilyMemberAtts(ar, subjectAttributes); });
  }
  if (ProbeStorage(root, u"@Match")) {
    CComPtr<IStorage> sub = OpenStorage(root, u"@Match", false);
    ReadVersion1Stream(*this, sub, u"@Table", __LINE__, [&](Archive& ar) { ReadMatchTable(ar, matchTable); });
  }
}

// Brings links and lists back into step after reading: folders and families without a link entry
// get one with an empty ID, and links that lead to unknown records are removed. It needs the
// complete model, as a list not yet read would make good links look broken.
void CTheDocumentVOJ::RepairModel() {
  for (CDetailFields& set : details.fields) {
    bool complete = true;
    // Stops at the first field without an ID; one is enough to have the whole set completed, and
    // complete sets stay untouched.
    for (int i = 0; i < set.GetCount() && complete; ++i) complete = !set.GetAt(i).ID.IsEmpty();
    if (!complete) set = CompleteFieldIdentifiers(set);
  }

  // Folder repairs.
  for (const CFolderRecord& folder : folders.GetRecords())
    if (!folderParent.HasKey(folder.ID)) folderParent.SetLink(folder.ID, CObjectID());
  // An unknown folder loses all its image links at once. In a known folder the images are checked
  // one by one and only the unknown ones lose their link.
  for (const CObjectID& folder : imageFolder.GetValues()) {
    if (IsValidFolder(folder)) {
      for (const CObjectID& image : imageFolder.GetMany(folder))
        // Without an images topic no image was read, and the links are kept.
        if (HasImagesTopic() && !IsValidImage(image)) imageFolder.RemoveKey(image);
    } else {
      imageFolder.RemoveValue(folder);
    }
  }
  for (const CObjectID& folder : subjectHome.GetValues())
    if (!IsValidFolder(folder)) subjectHome.RemoveValue(folder);
  for (const CObjectID& folder : familyHome.GetValues())
    if (!IsValidFolder(folder)) familyHome.RemoveValue(folder);

  // Subject repairs.
  {
    // The identifiers are collected before DropSubjectLinks is called, so no loop is walking a
    // table while links are taken out of it. Clearing the list between the steps keeps each pass
    // to the subjects of its own table.
    CIdList linked;
    for (auto& entry : subjectFolders.byFirst) linked.push_back(entry.first);
    DropSubjectLinks(linked);
    linked.clear();
    for (auto& entry : subjectHome.forward) linked.push_back(entry.first);
    DropSubjectLinks(linked);
    linked.clear();
    for (const CString& subject : subjectRelationships.GetRelatedSubjects())
      linked.push_back(CObjectID(subject));
    DropSubjectLinks(linked);
  }

  // Family repairs.
  for (const CFamilyRecord& family : families.GetRecords())
    if (!familyFolder.HasKey(family.ID)) familyFolder.SetLink(family.ID, CObjectID());
  {
    // Gathered first and removed afterwards, since removing from familySubjects inside the loop
    // could invalidate the loop's iterator.
    std::set<CObjectID> missing;
    for (auto& entry : familySubjects.byFirst)
      if (!IsValidItem(entry.first)) missing.insert(entry.first);
    for (const CObjectID& subject : missing) familySubjects.Remove(subject);
  }
  {
    CIdList linked;
    for (auto& entry : familyFolders.byFirst) linked.push_back(entry.first);
    DropFamilyLinks(linked);
    linked.clear();
    for (auto& entry : familyHome.forward) linked.push_back(entry.first);
    DropFamilyLinks(linked);
  }
}

namespace {
// Opens the stream, creating it where it is missing, and writes even when the record is empty.
// Records that should leave no empty stream behind are tested by the caller first.
template <class Fn>
void WriteStream(CTheDocumentVOJ& doc, IStorage* parent, const char16_t* name, Fn&& body) {
  WriteGathered(doc.OpenStream(parent, name, true), body);
}
}  // namespace

// Writes in the layout ReadModelStorage reads; a change to the order or to a version has to be
// made in both. OpenStorage creates the missing storages, and a failure throws, so the later parts
// are then not written.
void CTheDocumentVOJ::WriteModelStreams() {
  CComPtr<IStorage> root = OpenStorage(storage, u"@Details", true);
  const CDetailsSettings& d = details;
  // Picks the lowest version that holds what is set. With no family fields and default family
  // tags, changed image tags give 2, written as 0x0200. A single family field gives 3, and the
  // image tags are then written even if they are default, because a version 3 reader expects them.
  int attributesMajor = (d.fields[CDetailsSettings::FIELDS_FAMILIES].GetCount() > 0 ||
                         !IsDefaultTags(d.tags[CDetailsSettings::TAGS_FAMILIES]))
                            ? 3
                        : !IsDefaultTags(d.tags[CDetailsSettings::TAGS_IMAGES]) ? 2
                                                                              : 1;
  WriteStream(*this, root, u"@Attributes", [&](Archive& ar) {
    ar.WriteSchema(WORD(attributesMajor << 8));
    WriteDetailFields(ar, d.fields[CDetailsSettings::FIELDS_JOB]);
    WriteDetailFields(ar, d.fields[CDetailsSettings::FIELDS_FOLDERS]);
    WriteDetailFields(ar, d.fields[CDetailsSettings::FIELDS_SUBJECTS]);
    WriteDetailFields(ar, d.fields[CDetailsSettings::FIELDS_IMAGES]);
    WriteDetailTags(ar, d.tags[CDetailsSettings::TAGS_FOLDERS]);
    WriteDetailTags(ar, d.tags[CDetailsSettings::TAGS_SUBJECTS]);
    if (attributesMajor >= 2) WriteDetailTags(ar, d.tags[CDetailsSettings::TAGS_IMAGES]);
    if (attributesMajor >= 3) {
      WriteDetailFields(ar, d.fields[CDetailsSettings::FIELDS_FAMILIES]);
      WriteDetailTags(ar, d.tags[CDetailsSettings::TAGS_FAMILIES]);
    }
  });
  WriteStream(*this, root, u"@File", [&](Archive& ar) {
    // Without tags the stream stays at version 1 and has no string at its end; the version is what
    // tells the reader whether one follows.
    bool withTags = !jobTags.IsEmpty();
    ar.WriteSchema(withTags ? 0x0200 : 0x0100);
    WriteDetailValues(ar, jobDetailValues);
    WriteDetails(ar, jobDetails);
    if (withTags) ar.WriteString(jobTags);
  });

  {
    CComPtr<IStorage> sub = OpenStorage(root, u"@Folders", true);
    WriteStream(*this, sub, u"@List", [&](Archive& ar) {
      ar.WriteSchema(0x0100);
      WriteFoldersList(ar, folders);
    });
    WriteLinksOneMany(sub, u"@Links", folderParent);
    WriteLinksOneMany(sub, u"@Links#ImagesFolder", imageFolder);
    // Follows the rule of the link tables: an empty record is written only over a stream that is
    // already there, to clear the old links.
    if (!folderImage.forward.empty() || ProbeStream(sub, u"@Links#FolderImage"))
      WriteStream(*this, sub, u"@Links#FolderImage", [&](Archive& ar) {
        ar.WriteSchema(0x0100);
        WriteObjectLinksOneOne(ar, folderImage);
      });
    WriteLinksManyMany(sub, u"@Links#Subjects", subjectFolders);
    WriteLinksOneMany(sub, u"@Links#SubjectsHome", subjectHome);
    if (!subjectRelationships.IsEmpty() || ProbeStream(sub, u"@Links#SubjectsRelationships"))
      WriteStream(*this, sub, u"@Links#SubjectsRelationships", [&](Archive& ar) {
        ar.WriteSchema(0x0100);
        WriteItemRelationships(ar, subjectRelationships);
      });
    WriteLinksManyMany(sub, u"@Links#Families", familyFolders);
    WriteLinksOneMany(sub, u"@Links#FamiliesHome", familyHome);
    WriteLinksOneMany(sub, u"@Links#Groups", groupFolder);
    WriteLinksOneMany(sub, u"@Links#Composites", compositeLinks);
  }

  {
    CComPtr<IStorage> sub = OpenStorage(root, u"@Subjects", true);
    // "@List", its copy and "@List_2" hold the same bytes: the list is written out once.
    VojGatherArchive listed;
    // The bytes stay in memory after they are written, so that @List_2 can still be filled from
    // them if copying from stream to stream fails.
    listed.WriteSchema(0x0100);
    WriteItemsList(listed, subjects);
    CComPtr<IStream> list = OpenStream(sub, u"@List", true);
    WriteGatheredBytes(list, listed);
    // An old copy is removed first so that the new stream starts empty. At the first save there is
    // none, and the result is not looked at.
    DestroyChildElement(sub, u"@List_copy");
    CComPtr<IStream> copy = OpenStream(sub, u"@List_copy", true);
    LARGE_INTEGER zero{};
    ULARGE_INTEGER all;
    // The largest count there is, which makes CopyTo run to the end of the source.
    all.QuadPart = ~0ull;
    // CopyTo starts at the current position, which writing has left behind the last byte; without
    // the rewind nothing would be copied.
    HRESULT hr = list->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) hr = list->CopyTo(copy, all, nullptr, nullptr);
    if (FAILED(hr)) {
      // A failed copy does not stop the save. The stream is set back to length 0, so that no
      // half-written list remains in it.
      ULARGE_INTEGER empty{};
      copy->Seek(zero, STREAM_SEEK_SET, nullptr);
      copy->SetSize(empty);
    }
    DestroyChildElement(sub, u"@List_2");
    CComPtr<IStream> second = OpenStream(sub, u"@List_2", true);
    // The first copy has moved the position of list to its end again, so it is rewound once more.
    hr = list->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) hr = list->CopyTo(second, all, nullptr, nullptr);
    if (FAILED(hr)) {
      // Unlike @List_copy, this stream is not left empty: the gathered bytes are written again
      // from the start, over whatever part had arrived.
      second->Seek(zero, STREAM_SEEK_SET, nullptr);
      WriteGatheredBytes(second, listed);
    }
  }

  {
    CComPtr<IStorage> sub = OpenStorage(root, u"@Families", true);
    WriteStream(*this, sub, u"@Sets", [&](Archive& ar) {
      ar.WriteSchema(0x0100);
      WriteFamilySets(ar, familySets);
    });
    WriteStream(*this, sub, u"@List", [&](Archive& ar) {
      ar.WriteSchema(0x0100);
      WriteFamiliesList(ar, families);
    });
    // Families without a folder are left out of the stream. RepairModel gives each family without
    // an entry an empty folder ID after reading, so nothing is lost: a family linked to an empty
    // ID comes back the same way.
    CObjectLinksOneMany linked;
    for (auto& [family, folder] : familyFolder.forward)
      if (!folder.IsEmpty()) linked.SetLink(family, folder);
    WriteLinksOneMany(sub, u"@Links#Folders", linked);
    WriteLinksManyMany(sub, u"@Links#Subjects", familySubjects);
    WriteStream(*this, sub, u"@Subjects#Atts", [&](Archive& ar) {
      ar.WriteSchema(0x0100);
      WriteFamilyMemberAtts(ar, subjectAttributes);
    });
  }

  {
    CComPtr<IStorage> sub = OpenStorage(root, u"@Match", true);
    WriteStream(*this, sub, u"@Table", [&](Archive& ar) {
      ar.WriteSchema(0x0100);
      WriteMatchTable(ar, matchTable);
    });
  }
}

// Turns a caught exception into text by throwing it again and letting its type choose the handler.
// The first handler that fits wins, so the specific types stand before std::exception. The pointer
// must not be null, as std::rethrow_exception requires.
std::string JobStreamErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CMyException& e) {
    return e.what();
  } catch (const Archive::Exception& e) {
    return e.Message();
  } catch (const _com_error& e) {
    // The picture engine's own words where it left any, else the code's text.
    const _bstr_t said = e.Description();
    // The pointer reaches into said, which therefore has to live until the text is copied. A null
    // or empty description falls back to ErrorMessage.
    const WCHAR* text = static_cast<const WCHAR*>(said);
    return CStringToUtf8(CString(text && *text ? text : e.ErrorMessage()));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

// The parts are joined into one sentence, so what has to work as its subject and keptUntil as the
// words after "until", without a full stop. The error text follows on a line of its own.
void ReportUnreadJobStream(const CString& what, const char16_t* keptUntil, const std::string& error) {
  const CString text = what + u" could not be read and is shown empty; the file keeps it as it is until " +
                       keptUntil + u".\n" + CString(error.c_str());
  AfxMessageBox(std::u16string(text.GetString()), MB_OK | MB_ICONEXCLAMATION);
}
