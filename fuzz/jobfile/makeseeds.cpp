// Writes the job-file harness's seeds through the document layer: an empty job and a job with a
// record of every kind, details, links, job-level settings and notes.
//   fuzz_jobfile_seeds <corpus folder>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "document/documentvoj.h"
#include "document/subjects/documentnotesvoj.h"
#include "registry/profile.h"

namespace fs = std::filesystem;

namespace {

// Creates two jobs through the document layer and saves them as complete files, with no reader
// byte, since the harness takes its whole input as the job. Make runs create, optional Fill, save
// and close; main calls it for each seed. Before that, main points the registry at a folder of its
// own and writes a setting there, and it removes that folder afterwards.
CString U(const fs::path& p) { return CString(p.u16string().c_str()); }

// The records are tied by id: folder 1, subject 10, family 20 and field F1, so the ids used in
// links and values must match those given here.
void Fill(CTheDocumentVOJ& doc) {
  CFolderRecord folder;
  folder.ID = u"1";
  folder.Name = u"Class 1";
  doc.folders.Insert(folder);
  doc.folderParent.SetLink(u"1", CObjectID());
  CItemRecord subject;
  subject.ID = u"10";
  subject.Label = u"Ann";
  subject.Values.SetValue(u"F1", _variant_t(u"4B"));
  doc.subjects.Insert(subject);
  CFamilyRecord family;
  family.ID = u"20";
  family.Label = u"Smith";
  doc.families.Insert(family);
  doc.subjectFolders.Add(u"10", u"1");
  doc.subjectHome.SetLink(u"10", u"1");
  doc.familyFolders.Add(u"20", u"1");
  doc.familyFolder.SetLink(u"20", u"1");
  doc.familySubjects.Add(u"10", u"20");
  doc.subjectRelationships.Set(u"10", u"1");
  // Image 500 exists only as an id here: no record is inserted for it, yet both directions of the
  // link and the Front view name it.
  doc.folderImage.SetLink(u"1", u"500");
  doc.imageFolder.SetLink(u"500", u"1");
  CDetailField field;
  field.ID = u"F1";
  field.Name = u"Grade";
  CDetailFields fields;
  fields.Add(field);
  doc.SetSubjectFieldSet(fields);
  doc.SetFamilyFieldSet(fields);
  // A number, where the subject's F1 holds text, so two value types are stored.
  doc.jobDetailValues.SetValue(u"F1", _variant_t(2.5));
  doc.jobTags = u"tagged";
  doc.FirstFolder = u"first";
  doc.TemplateFolder = u"templates";
  doc.ThirdFolder = u"third";
  doc.imageViews[u"Front"] = u"500";
  doc.heightSettings = {u'A', u"4'", u'K', u"6'"};
  CAspectRatio ratio;
  ratio.description = u"Wallet";
  ratio.x = 5;
  ratio.y = 7;
  doc.aspectRatios.Add(ratio);
  SetJobNotesVoj(doc, u"Retake on Friday");
  doc.SetModified();
}

bool Make(const fs::path& file, bool filled) {
  CTheDocumentVOJ doc(nullptr);
  if (!doc.NewDocument(U(file).GetString(), 0, {}, true)) return false;
  if (filled) Fill(doc);
  doc.SetModified();
  return doc.SaveDocument() && doc.CloseDocument();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const fs::path folder = argv[1];
  fs::create_directories(folder);
  // The seeds must not depend on the user's settings.
  const fs::path registry = fs::temp_directory_path() / ("velmora-seeds-" + std::to_string(::getpid()));
  fs::create_directories(registry);
  ::setenv("VELMORA_REGISTRY_DIR", registry.c_str(), 1);
  AfxProfile().SetRegistryKey(u"Velmora Seeds");
  WriteProfileInt(u"Settings", u"FileOnNew", 0);
  // The second job is made only when the first succeeded; the registry folder is removed in both
  // cases.
  const bool made = Make(folder / "empty-job.voj", false) && Make(folder / "filled-job.voj", true);
  std::error_code ec;
  fs::remove_all(registry, ec);
  return made ? 0 : 1;
}
