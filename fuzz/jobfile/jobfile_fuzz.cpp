// A whole job file: the bytes go into a temporary ".voj", which the document layer opens read-only
// without UI; the job is walked and closed. A refusal is the invalid-file or newer-file message;
// any other way out is a finding, and so is a job read that its own writers cannot write.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "afx/dialoghook.h"
#include "core/archive.h"
#include "core/myexception.h"
#include "document/documentvoj.h"
#include "document/subjects/documentnotesvoj.h"
#include "registry/profile.h"

namespace {

namespace fs = std::filesystem;

fs::path g_dir;

// No one sits at a fuzzing run: every question is answered No and counted as a finding, since
// a read-only open must not ask any.
struct NoDialogs : afx::DialogHook {
  int MessageBox(HWND, const std::u16string&, const std::u16string&, UINT) override {
    ++asked;
    return IDNO;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    ++asked;
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string&,
                                           const std::u16string&, const std::u16string&, DWORD) override {
    ++asked;
    return std::nullopt;
  }
  int asked = 0;
};

NoDialogs& dialogs() {
  static NoDialogs hook;
  return hook;
}

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "jobfile fuzz: %s\n", what);
  std::abort();
}

// Everything the job holds, through its own writers: a job that opened must be savable.
void Walk(CTheDocumentVOJ& doc) {
  ArchiveMemory ar(4096);
  for (const CDetailFields& fields : doc.GetDetailFields().fields) WriteDetailFields(ar, fields);
  for (const CDetailTags& tags : doc.GetDetailFields().tags) WriteDetailTags(ar, tags);
  WriteDetailValues(ar, doc.GetJobDetails());
  WriteDetails(ar, doc.jobDetails);
  WriteFoldersList(ar, doc.folders);
  WriteItemsList(ar, doc.subjects);
  WriteFamilySets(ar, doc.familySets);
  WriteFamiliesList(ar, doc.families);
  for (const CObjectLinksOneMany* links :
       {&doc.folderParent, &doc.imageFolder, &doc.subjectHome, &doc.familyFolder, &doc.familyHome,
        &doc.groupFolder, &doc.compositeLinks})
    WriteObjectLinksOneMany(ar, *links);
  for (const CObjectLinksManyMany* links : {&doc.subjectFolders, &doc.familyFolders, &doc.familySubjects})
    WriteObjectLinksManyMany(ar, *links);
  WriteObjectLinksOneOne(ar, doc.folderImage);
  WriteItemRelationships(ar, doc.subjectRelationships);
  WriteFamilyMemberAtts(ar, doc.subjectAttributes);
  WriteMatchTable(ar, doc.matchTable);
  WriteAspectRatios(ar, doc.aspectRatios);
  WriteUsageRecord(ar, doc.GetFirstUsage());
  WriteUsageRecord(ar, doc.GetLastUsage());
  ar.WriteString(GetJobNotesVoj(doc));

  // The lookups the views make for each record.
  for (const CFolderRecord& folder : doc.folders.GetRecords()) {
    doc.GetFolderParent(folder.ID);
    doc.IsValidFolder(folder.ID);
  }
  for (const CItemRecord& subject : doc.subjects.GetRecords()) {
    doc.GetItemFolder(subject.ID);
    doc.IsValidItem(subject.ID);
  }
  for (const CFamilyRecord& family : doc.families.GetRecords()) {
    doc.GetFamilyFolder(family.ID);
    doc.IsValidFamily(family.ID);
  }
  doc.GetJobGID();
  doc.GetJobName();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = fs::temp_directory_path() / ("velmora-fuzz-voj-" + std::to_string(::getpid()));
  fs::create_directories(g_dir);
  // The document reads the user's profile; a run keeps its own.
  const char* registry = std::getenv("VELMORA_REGISTRY_DIR");
  if (!registry || !*registry) ::setenv("VELMORA_REGISTRY_DIR", (g_dir / "registry").c_str(), 1);
  fs::create_directories(std::getenv("VELMORA_REGISTRY_DIR"));
  AfxProfile().SetRegistryKey(u"Velmora Fuzz");
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  });
  afx::SetDialogHook(&dialogs());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = g_dir / "job.voj";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));

  CTheDocumentVOJ doc(nullptr);
  bool opened = false;
  try {
    opened = doc.OpenDocument(CString(file.u16string().c_str()), 2);
  } catch (const CMyException&) {
    // The container's and the job file's refusals.
  }
  if (!opened) {
    if (doc.IsOpen()) Finding("a refused job stays open");
    return 0;
  }
  if (!doc.IsReadOnly()) Finding("a job opened read-only is writable");
  try {
    Walk(doc);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Finding("a job that opened cannot be written");
  }
  if (doc.IsModified()) Finding("opening changed the job");
  if (!doc.CloseDocument()) Finding("a read-only job does not close");
  if (dialogs().asked != 0) Finding("a read-only open asked a question");
  return 0;
}
