// The sample job: two classes of subjects, a photograph each (a large number on a colour patch),
// a pose and a view per photograph, a portrait pack design in the job's template folder, that
// pack queued for every subject, a group page per class with the class's group photograph and a
// copy per subject, a class photo of twelve subjects and one order; the group and class photo
// designs lie beside the pack design. The samplejob tool writes it for a new user; the tests build
// the same job to check the document and the print path on a real job of either kind.
#pragma once

#include <QColor>
#include <QImage>
#include <memory>
#include <vector>

#include "core/objectid.h"
#include "document/imageevents.h"
#include "win32/cstring.h"

class CTheDocument;
class CTheDocumentImpl;
namespace sql {
class MySql;
}

// What BuildSampleJob made, in the order it made it.
struct CSampleJob {
  // What the document opens the job by: the job file's path, the database job's name and key.
  CString jobPath;
  std::vector<CObjectID> folders;
  // Per folder, its subjects in order.
  std::vector<std::vector<CObjectID>> subjects;
  // One photograph per subject, in the order of the subjects.
  std::vector<CObjectID> images;
  CString pose;    // every photograph's pose
  CString view;    // the job's one view, as the back end names it
  CString design;  // the pack design's title, the queue pages' layout
  CString designFile;
  CString queue;  // the selected queue, which holds the pack pages
  std::vector<CString> queuePages;
  std::vector<CObjectID> groups;       // one per folder
  std::vector<CObjectID> groupImages;  // the group photograph of each group
  CString groupDesign;                 // the groups' design title
  CString groupDesignFile;
  CObjectID composite;
  CString compositeDesign;  // the class photo's page and block designs
  CString compositeBlockDesign;
  CString compositeDesignFile;
  CString compositeBlockDesignFile;
  std::vector<CObjectID> compositeSubjects;
  CString orderKey;
};

struct CSampleJobSettings {
  int subjectsPerFolder = 7;
  // Where the photographs' JPEG files go.
  CString photoFolder;
  // Where the designs go; the job file's own template folder for a job file, and for a database job
  // the "templates" folder of the folder given unless this names one.
  CString templateFolder;
  // The subjects' photographs; the group photographs are as high and half as wide again.
  int photoWidth = 480;
  int photoHeight = 600;
};

// Engine classes and the images topics of both back ends, as the program installs them.
void RegisterSampleJobServices();

// The job file's own template folder, which the job file back end scans when it opens the job:
// "<folder>/<title>#templates".
CString SampleJobTemplateFolder(const CString& jobFile);
CString SampleJobPhotoFolder(const CString& jobFile);

// The patch colour of the subject at the index (in the order of CSampleJob::images), and of the
// group photograph of the folder at the index.
QColor SampleSubjectColour(int index);
QColor SampleGroupColour(int index);

// A portrait photograph: a colour patch, the number large across it and the subject's name.
QImage MakeSamplePhotograph(int number, QColor colour, const CString& caption, int width = 480,
                            int height = 600);
// The 8x10 pack layout: three photo frames (the third of the view), the name centred, the class
// and image fields wrapped, the name fitted to its frame; with a cut position, a hard cut mark
// across the sheet there. Throws on failure.
void WriteSamplePackDesign(const CString& path, const CString& description, double cutAtInches = 0);
// The class photo's designs: a 10x8 page of one block area under the class name, and a block of
// the portrait with the name centred and fitted under it.
void WriteSampleCompositeDesigns(const CString& pagePath, const CString& pageTitle, const CString& blockPath,
                                 const CString& blockTitle);
// The group page: the group photograph over most of a 10x8 page, the class name centred under it.
void WriteSampleGroupDesign(const CString& path, const CString& title);

// An image of the picture (an individual image unless the type says otherwise), imported the
// back end's own way under the file's name.
CObjectID ImportSamplePhotograph(CTheDocumentImpl& impl, const CString& file, const QImage& picture,
                                 int32_t type = kIndividualImages);
// The pose of a matched image.
void SetSamplePose(CTheDocumentImpl& impl, const CString& image, const CString& pose);

// Fills an open, empty job of either back end. Throws what the document throws.
CSampleJob BuildSampleJob(CTheDocument& document, const CSampleJobSettings& settings);

// A new job file at the path with the sample job, saved and closed; the design goes into its
// template folder, the photographs beside it.
CSampleJob WriteSampleJobFile(const CString& path, CSampleJobSettings settings = {});
// A new database job of that name on the connection, with the photographs and the design in the
// folder given; the job is closed afterwards.
CSampleJob WriteSampleDatabaseJob(const std::shared_ptr<sql::MySql>& server, const CString& name,
                                  const CString& folder, CSampleJobSettings settings = {});
